// When a run ends by itself: headless after a default time, a window only when asked.

#include "app.h"
#include "engine/settings_store.h"
#include "engine/stage.h"
#include "play/play_layer.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>

namespace runner {
namespace {

struct EndCase {
  const char* what;
  bool headless;
  std::optional<double> runFor;
  bool scriptQuits;
  std::optional<double> end;
};

TEST(SessionTest, EndsAtTheRunLengthItWasGiven) {
  const EndCase cases[] = {
      {"headless", true, std::nullopt, false, kDefaultRunSeconds},
      {"headless --run-for", true, 5.0, false, 5.0},
      {"headless quit", true, std::nullopt, true, kMaxRunSeconds},
      {"window", false, std::nullopt, false, std::nullopt},
      {"window --run-for", false, 8.0, false, 8.0},
      {"window quit", false, std::nullopt, true, std::nullopt},
  };
  test_support::TempDir dir;
  for (const EndCase& c : cases) {
    Options options;
    options.headless = c.headless;
    options.runFor = c.runFor;
    options.assetsDir = QUOBI_ASSETS_DIR;
    options.dataDir = dir.file("data");
    if (c.scriptQuits) options.scriptPath = dir.write("quit.txt", "at 2 quit\n");
    Session session(options);
    // The script is read at start; no game is needed to know when the run ends.
    if (c.scriptQuits) {
      ASSERT_EQ(session.start([] { return 9; }), 9) << c.what;
    }
    EXPECT_EQ(session.endTime(), c.end) << c.what;
  }
}

// A broken invariant under the random player stops the run at that frame, names the seed and
// the frame on stderr, and outweighs a failed save in the exit status.
TEST(SessionTest, AFailedMonkeyCheckStopsTheRunWithItsSeedAndFrame) {
  struct RefusingOps : engine::SettingsFileOps {
    bool writeFile(const std::string& /*path*/, const std::string& /*contents*/) override {
      return false;
    }
  };
  for (const bool saveFails : {false, true}) {
    SCOPED_TRACE(saveFails ? "the save fails too" : "the save works");
    test_support::TempDir dir;
    Options options;
    options.headless = true;
    options.assetsDir = QUOBI_ASSETS_DIR;
    options.dataDir = dir.file("data");
    options.start = game::StartScene::Play;
    options.monkeySeed = 5;
    Session session(options);
    ASSERT_EQ(session.start([] { return 0; }), 0);
    auto& stage = engine::Stage::instance();
    std::uint64_t frame = 0;
    for (; frame < 120; ++frame) {
      ASSERT_TRUE(session.beginFrame(static_cast<double>(frame) / 60, frame)) << frame;
      stage.step(1.0 / 60);
    }
    ASSERT_NE(game::currentPlayLayer, nullptr);
    game::currentPlayLayer->score -= 5;
    if (saveFails) engine::SettingsStore::instance().setFileOps(std::make_shared<RefusingOps>());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(session.beginFrame(static_cast<double>(frame) / 60, frame));
    const int status = session.finish();
    const std::string err = testing::internal::GetCapturedStderr();
    engine::SettingsStore::instance().setFileOps(nullptr);
    EXPECT_EQ(status, kMonkeyFailedStatus);
    EXPECT_NE(err.find("quobiland: monkey seed 5, frame 120: score fell from"), std::string::npos)
        << err;
  }
}

} // namespace
} // namespace runner

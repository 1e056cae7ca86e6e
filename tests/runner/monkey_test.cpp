// The random player's checks on a running play scene, its purchase thread, and whole runs of
// the built quobiland: a seed replays exactly.

#include "engine/node.h"
#include "engine/settings_store.h"
#include "engine/stage.h"
#include "monkey.h"
#include "play/quobi_sprite.h"
#include "support/game_fixture.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace {

using test_support::GameFixture;

// Adds nothing to the shared fixture; the name only groups the tests that need a live play scene.
class MonkeyTest : public GameFixture {};

// Each case damages one thing in a fresh play scene and expects the next check() to name it. The
// check before the damage must pass, so the complaint can only come from the damage. No move is
// made here, so the seed has no bearing on the result.
TEST_F(MonkeyTest, ChecksCatchEachBrokenInvariant) {
  struct Case {
    const char* name;
    std::function<void(game::PlayLayer&)> breakIt;
    const char* message;
  };
  const Case cases[] = {
      {"score falls", [](game::PlayLayer& l) { l.score -= 5; }, "score fell from 0 to -5"},
      {"negative count", [](game::PlayLayer& l) { l.rocketCount = -1; }, "rocketCount is -1"},
      {"stacked popups",
       [](game::PlayLayer& l) {
         // It takes two panels with one tag to break the rule, as a single popup is legal.
         for (int i = 0; i < 2; ++i) {
           engine::Node* panel = engine::Node::create();
           panel->setTag(1024);
           l.popupNode->addChild(panel);
         }
       },
       "two children of popupNode carry the tag 1024"},
      {"piece off its cell",
       [](game::PlayLayer& l) {
         l.grid[0]->setPosition(l.grid[0]->getPosition() + engine::Vec2{0, 1.5F});
       },
       "the piece of cell 0 stands at"},
      {"unknown kind", [](game::PlayLayer& l) { l.grid[1]->setImgIndex(12); },
       "cell 1 holds a piece of unknown kind 12"},
      {"piece in two cells", [](game::PlayLayer& l) { l.grid[12] = l.grid[2]; },
       "cells 2 and 12 hold the same piece"},
  };
  // Grid indices run in rows of ten from the bottom, so cell 12 is row 1, column 2. Both cells 2
  // and 12 are filled in this level, and the last case puts the piece of one into the other.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeLevel(1, 1, 1000, "G G P\nB B Y");
    startPlay();
    runUntilPlayable();
    runner::Monkey monkey(3);
    ASSERT_EQ(monkey.check(), std::nullopt);
    c.breakIt(play());
    const auto problem = monkey.check();
    ASSERT_TRUE(problem.has_value());
    // The messages are matched as fragments, so a case can leave out details such as the
    // coordinates.
    EXPECT_NE(problem->find(c.message), std::string::npos) << *problem;
    // Drops this case's scene, so the next one starts with an undamaged board.
    engine::Stage::instance().reset();
  }
}

TEST_F(MonkeyTest, PurchasesFromTheSecondThreadArriveOnTheMainThreadAtTheNextFrame) {
  writeLevel(1, 1, 1000, "G G P\nB B Y");
  startPlay();
  runUntilPlayable();
  // Starting from zero makes the 3 expected below exactly one grant.
  play().rocketCount = 0;
  runner::PurchaseThread purchases;
  // Kind 2 is the rocket and kind 1, below, the bomb. Only one frame is advanced afterwards, so
  // the grant must be posted by the time grant() returns.
  purchases.grant(2);
  EXPECT_EQ(play().rocketCount, 0) << "granted before the stage ran its posted functions";
  advanceFrames(1);
  EXPECT_EQ(play().rocketCount, 3);
  EXPECT_EQ(engine::SettingsStore::instance().getIntegerForKey("rocket"), 3);

  // With the scene gone there is no count to raise, but posted functions still run, and the grant
  // must still reach the settings.
  engine::Stage::instance().reset();
  ASSERT_EQ(game::currentPlayLayer, nullptr);
  purchases.grant(1);
  advanceFrames(1);
  EXPECT_TRUE(log_.contains("purchase of bomb with no play scene: stored 3"));
  EXPECT_EQ(engine::SettingsStore::instance().getIntegerForKey("bomb"), 3);
}

class MonkeyRunTest : public ::testing::Test {
protected:
  /// A run of `seed` from a fresh data folder; the dump's text.
  std::string run(std::uint32_t seed, const std::string& name) {
    const test_support::TempDir& dir = dir_;
    // Each run gets its own data folder, so nothing saved by one run can change the next.
    const int status = test_support::runProgram(
        QUOBI_RUNNER_EXE, dir,
        {"--headless", "--start", "play", "--monkey", std::to_string(seed), "--run-for", "30",
         "--data-dir", dir.file(name), "--dump", name + ".json"});
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_EQ(status, 0) << dir.read("stderr.txt");
    return dir.read(name + ".json");
  }
  test_support::TempDir dir_;
};

// The dumps are compared as whole text although the data folders differ, so a dump must not
// contain the folder's name or wall-clock times.
TEST_F(MonkeyRunTest, ASeedReplaysExactlyAndAnotherSeedPlaysAnotherGame) {
  const std::string first = run(11, "a");
  const std::string again = run(11, "b");
  const std::string other = run(12, "c");
  // Two empty dumps would compare equal and prove nothing.
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first, again);
  EXPECT_NE(first, other);
  const auto dump = nlohmann::json::parse(first);
  std::string summary;
  for (const auto& line : dump["log"]) {
    const auto text = line["text"].get<std::string>();
    // 30 s at 60 frames a second gives the 1800 frames. If no line matches, the summary stays
    // empty and the search below fails.
    if (text.rfind("monkey: seed 11, 1800 frames: ", 0) == 0) summary = text;
  }
  EXPECT_NE(summary.find("every check passed"), std::string::npos) << summary;
}

} // namespace

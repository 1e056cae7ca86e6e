// What the desktop says for a host call that does nothing visible here, and that saying it
// leaves the scene's own nodes as they are.

#include "app.h"
#include "desktop_notice.h"
#include "engine/stage.h"
#include "host/app_activity.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace runner {
namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kLeaderboard = "On a phone this opens the leaderboard";
constexpr const char* kSignIn = "On a phone this signs in to Google Play Games";
constexpr const char* kSiblingGame = "On a phone this opens another of our games in the store";

TEST(DesktopNoticeTextTest, EachPhoneOnlyCallSaysWhatItOpensWhoeverAnswers) {
  struct Case {
    const char* method;
    std::vector<int> args;
    const char* text;
  };
  const Case cases[] = {
      {"googleSignedIn", {}, kSignIn},
      {"rank", {}, kLeaderboard},
      {"goOrvo", {}, kSiblingGame},
      {"goOrvoSd", {}, kSiblingGame},
      {"goTiklo", {}, kSiblingGame},
      {"goGood", {}, "On a phone this opens the store to rate the game"},
      {"goFaceBook", {120}, "On a phone this shares your best score on Facebook"},
      {"goGAdd", {120}, "On a phone this shares your best score on Google+"},
  };
  for (const Case& c : cases) {
    for (const bool found : {false, true}) {
      const game::HostCallRecord call{0, c.method, c.args.empty() ? "()V" : "(I)V", c.args, found};
      EXPECT_EQ(desktopNoticeText(call), c.text) << c.method << (found ? " answered" : "");
    }
  }
}

TEST(DesktopNoticeTextTest, CallsNoButtonMakesAndAnsweredPurchasesSayNothing) {
  for (const char* method : {"showInterstitial", "updateScore", "isDianxinPhone"}) {
    for (const bool found : {false, true}) {
      EXPECT_EQ(desktopNoticeText({0, method, "()V", {}, found}), "") << method;
    }
  }
  for (const char* method : {"goBuyHammer", "goBuyBooms", "goBuyLightning"}) {
    EXPECT_EQ(desktopNoticeText({0, method, "()V", {}, true}), "") << method << " answered";
    const std::string unanswered = desktopNoticeText({0, method, "()V", {}, false});
    EXPECT_NE(unanswered.find("--host jvm"), std::string::npos) << method << ": " << unanswered;
  }
}

/// The running scene's children other than the notice, and the notices' texts.
struct SceneParts {
  Json own = Json::array();
  std::vector<std::string> notices;
};

SceneParts split(const Json& dump) {
  SceneParts parts;
  for (const auto& child : dump["scene"]["children"]) {
    if (child["type"] == "DesktopNotice") {
      EXPECT_EQ(child["tag"], kDesktopNoticeTag);
      parts.notices.push_back(child["text"].get<std::string>());
    } else {
      parts.own.push_back(child);
    }
  }
  return parts;
}

std::vector<std::string> noticeLines(const Json& dump) {
  std::vector<std::string> lines;
  for (const auto& line : dump["log"]) {
    const std::string text = line["text"].get<std::string>();
    if (text.rfind(kDesktopNoticeLogPrefix, 0) == 0) lines.push_back(text);
  }
  return lines;
}

/// Headless from the main menu with `script`; the dumps after the frames that start at the
/// times `at`.
std::vector<Json> runMenu(const std::string& script, const std::vector<double>& at) {
  test_support::TempDir dir;
  Options options;
  options.headless = true;
  options.assetsDir = QUOBI_ASSETS_DIR;
  options.dataDir = dir.file("data");
  options.start = game::StartScene::Menu;
  options.scriptPath = dir.write("s.txt", script);
  Session session(options);
  EXPECT_EQ(session.start(), 0);
  auto& stage = engine::Stage::instance();
  std::vector<Json> dumps;
  for (std::uint64_t frame = 0; dumps.size() < at.size(); ++frame) {
    const double time = static_cast<double>(frame) / kHeadlessFrameRate;
    EXPECT_TRUE(session.beginFrame(time, frame));
    stage.step(kHeadlessFrameSeconds);
    if (time >= at[dumps.size()]) dumps.push_back(session.makeDump());
  }
  return dumps;
}

// The leaderboard button, then the Google+ one before the first notice is gone: one notice at a
// time, the latest, over a scene whose own nodes are those of a run without the taps; a log line
// for each; nothing left once the notice has had its time.
TEST(DesktopNoticesTest, MenuButtonsShowTheirNoticeOverTheSceneAndInTheLog) {
  const double gone = 1.5 + kDesktopNoticeSeconds + kDesktopNoticeFadeSeconds + 0.1;
  const std::vector<double> at{1.1, 1.6, gone};
  const auto tapped = runMenu("at 1 tap 400 250\nat 1.5 tap 150 250\n", at);
  const auto untouched = runMenu("", at);
  ASSERT_EQ(tapped.size(), at.size());
  ASSERT_EQ(untouched.size(), at.size());

  const std::vector<std::vector<std::string>> shown{{kLeaderboard}, {kSignIn}, {}};
  for (std::size_t i = 0; i < at.size(); ++i) {
    SCOPED_TRACE("at " + std::to_string(at[i]) + " s");
    const SceneParts parts = split(tapped[i]);
    EXPECT_EQ(parts.notices, shown[i]);
    EXPECT_EQ(parts.own, split(untouched[i]).own) << "the scene's own nodes";
    EXPECT_TRUE(split(untouched[i]).notices.empty());
  }
  EXPECT_EQ(noticeLines(tapped.back()),
            (std::vector<std::string>{std::string(kDesktopNoticeLogPrefix) + kLeaderboard,
                                      std::string(kDesktopNoticeLogPrefix) + kSignIn}));
  EXPECT_TRUE(noticeLines(untouched.back()).empty());
  ASSERT_EQ(tapped.back()["host"].size(), 2U);
  EXPECT_EQ(tapped.back()["host"][0]["method"], "rank");
}

// A notice is drawn where the player looks for it: its box lies inside the visible area, above
// the bottom edge, wide enough for its text.
TEST(DesktopNoticesTest, TheNoticeSitsInsideTheVisibleArea) {
  const auto dumps = runMenu("at 1 tap 400 250\n", {1.1});
  ASSERT_EQ(dumps.size(), 1U);
  const Json& dump = dumps[0];
  const double width = dump["visible"]["w"].get<double>();
  bool found = false;
  for (const auto& child : dump["scene"]["children"]) {
    if (child["type"] != "DesktopNotice") continue;
    found = true;
    const double w = child["w"].get<double>();
    const double h = child["h"].get<double>();
    const double x = child["worldX"].get<double>();
    const double y = child["worldY"].get<double>();
    EXPECT_GE(x - w / 2, 0);
    EXPECT_LE(x + w / 2, width);
    EXPECT_GE(y - h / 2, 0);
    EXPECT_EQ(child["opacity"], 255);
    ASSERT_EQ(child["children"].size(), 2U);
    EXPECT_EQ(child["children"][1]["text"], kLeaderboard);
    EXPECT_LE(child["children"][1]["w"].get<double>(), w);
  }
  EXPECT_TRUE(found) << dump["scene"].dump(1);
}

} // namespace
} // namespace runner

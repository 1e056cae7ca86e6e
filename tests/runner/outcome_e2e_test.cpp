// The built quobiland plays fixture levels (`--levels`) to their outcome: a win followed by the
// next level (straight on, or through the main menu), a loss through the three shop offers to the
// retry that restarts the run, and a bomb bought at a dead board through the JVM host. Button
// positions come from dumps of the same deterministic run up to that moment.

#include "support/dump_tree.h"
#include "support/game_fixture.h"
#include "support/no_jvm.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

struct Point {
  float x = 0;
  float y = 0;
};

/// World centre of the menu item whose picture shows `frame`, first in draw order under `node`.
std::optional<Point> itemCentre(const nlohmann::json& node, const std::string& frame) {
  for (const auto& child : node["children"]) {
    if (child["frame"].is_string() && child["frame"].get<std::string>() == frame &&
        node["type"] == "MenuItemImage") {
      return Point{node["worldX"].get<float>(), node["worldY"].get<float>()};
    }
    if (auto found = itemCentre(child, frame)) return found;
  }
  return std::nullopt;
}

class OutcomeEndToEndTest : public ::testing::Test {
protected:
  void writeLevel(int number, int type, int target, const std::string& picture) const {
    char name[64];
    std::snprintf(name, sizeof name, "levels/%03d.xml", number);
    dir_.write(name, test_support::levelXml(type, target, test_support::parseBoard(picture)));
  }

  /// The first level's tip waits for a tap. The blues score 20, the reds fall into their place
  /// and score 20 more; the dead board G Y ends the level won: +800 before the decision, +1600
  /// after.
  static constexpr const char* kWinFirstLevel = "at 3.2 tap 400 100\nat 3.5 tapcell 1 0\n"
                                                "at 3.6 tapcell 1 0\nat 5.5 tapcell 1 0\n"
                                                "at 5.6 tapcell 1 0\n";

  /// Levels 1 (won by `kWinFirstLevel`) and 2, and the stored props they start with.
  [[nodiscard]] nlohmann::json writeWonFirstLevel() const {
    writeLevel(1, 1, 20, "R R\nB B\nG Y");
    writeLevel(2, 1, 99999, "Y Y R");
    return {{"bomb", 2}, {"rocket", 0}, {"colorful", 3}};
  }

  /// Runs `script` headless from the stored `settings`, fresh each time, with `more` flags; the
  /// dump at `dumpAt`. `environment` ("NAME=value") goes before the program.
  nlohmann::json runTo(const std::string& script, double dumpAt, const nlohmann::json& settings,
                       const std::vector<std::string>& more = {},
                       const std::vector<std::string>& environment = {}) const {
    std::filesystem::remove_all(dir_.file("data"));
    dir_.write("data/settings.json", settings.dump());
    std::ostringstream full;
    full << script << "at " << dumpAt << " dump out.json\nat " << dumpAt << " quit\n";
    dir_.write("s.txt", full.str());
    std::vector<std::string> args = environment;
    args.insert(args.end(), {QUOBI_RUNNER_EXE, "--headless", "--start", "play", "--assets",
                             QUOBI_ASSETS_DIR, "--levels", dir_.file("levels"), "--data-dir",
                             dir_.file("data"), "--script", "s.txt"});
    args.insert(args.end(), more.begin(), more.end());
    const int status = test_support::runProgram("env", dir_, args);
    EXPECT_EQ(status, 0) << dir_.read("stderr.txt");
    return nlohmann::json::parse(dir_.read("out.json"));
  }

  /// Whether the dump's host list holds a call of `method` with `args` (that a host answered,
  /// when `answered`).
  static bool hostCalled(const nlohmann::json& dump, const std::string& method,
                         const std::vector<int>& args, bool answered = false) {
    for (const auto& call : dump["host"]) {
      if (call["method"] == method && call["args"].get<std::vector<int>>() == args &&
          (!answered || call["found"] == true))
        return true;
    }
    return false;
  }

  /// A tap line at the centre of the item showing `frame` in `dump`.
  static std::string tapOn(const nlohmann::json& dump, const std::string& frame, double at) {
    const std::optional<Point> p = itemCentre(dump["scene"], frame);
    EXPECT_TRUE(p.has_value()) << frame << " not on screen";
    std::ostringstream line;
    if (p) line << "at " << at << " tap " << p->x << ' ' << p->y << '\n';
    return line.str();
  }

  test_support::TempDir dir_;
};

TEST_F(OutcomeEndToEndTest, AWonLevelGoesOnToTheNextWithScoreAndPropsCarried) {
  const nlohmann::json settings = writeWonFirstLevel();
  std::string script = kWinFirstLevel;
  const nlohmann::json won = runTo(script, 9, settings);
  EXPECT_TRUE(test_support::dumpShowsFrame(won["scene"], "levelclear.png")) << "the win panel";
  EXPECT_EQ(won["settings"]["curLevel"], 1);
  EXPECT_EQ(won["settings"]["curScore"], 2440);
  EXPECT_EQ(won["settings"]["bestscore"], 2440);

  script += tapOn(won, "next_01.png", 9.5);
  const nlohmann::json next = runTo(script, 10.5, settings);
  EXPECT_EQ(next["play"]["levelIndex"], 1);
  EXPECT_EQ(next["play"]["levelData"][1], 99999) << "level file 002.xml";
  EXPECT_EQ(next["play"]["score"], 2440);
  EXPECT_EQ(next["play"]["bombCount"], 2);
  EXPECT_EQ(next["play"]["rocketCount"], 0);
  EXPECT_EQ(next["play"]["colorfulCount"], 3);
  EXPECT_FALSE(test_support::dumpShowsFrame(next["scene"], "levelclear.png"));
  EXPECT_TRUE(hostCalled(next, "updateScore", {2440})) << next["host"].dump();
}

TEST_F(OutcomeEndToEndTest, AWonLevelThenTheMenuThenPlayResumesAtTheNextLevel) {
  // The same won first level as above, then its menu button instead of next.
  const nlohmann::json settings = writeWonFirstLevel();
  std::string script = kWinFirstLevel;
  const nlohmann::json won = runTo(script, 9, settings);
  script += tapOn(won, "menu_01.png", 9.5);
  const nlohmann::json menu = runTo(script, 10.5, settings);
  EXPECT_EQ(menu["scene"]["children"][0]["type"], "HelloWorld");
  EXPECT_FALSE(menu.contains("play"));
  EXPECT_EQ(menu["settings"]["curLevel"], 1) << "the menu resets nothing";

  script += tapOn(menu, "play_001.png", 11); // the play scene comes 0.8 s later
  const nlohmann::json next = runTo(script, 12.5, settings);
  EXPECT_EQ(next["scene"]["children"][0]["type"], "PlayLayer");
  EXPECT_EQ(next["play"]["levelIndex"], 1);
  EXPECT_EQ(next["play"]["levelData"][1], 99999) << "level file 002.xml";
  EXPECT_EQ(next["play"]["score"], 2440);
  EXPECT_EQ(next["play"]["bombCount"], 2);
  EXPECT_EQ(next["play"]["colorfulCount"], 3);
}

TEST_F(OutcomeEndToEndTest, ALostLevelRetriedRestartsTheRunAtLevelOneWithNoProps) {
  writeLevel(1, 1, 300, "Y Y G");
  writeLevel(2, 1, 99999, "B B\nG Y");
  const nlohmann::json settings = {{"curLevel", 1}, {"curScore", 500}, {"bomb", 0},
                                   {"rocket", 0},   {"colorful", 0},   {"bestscore", 9000}};
  // Level 2's tip shows its target and leaves by itself; the pair leaves a dead board.
  std::string script = "at 3.2 tap 400 100\nat 6.0 tapcell 1 0\nat 6.1 tapcell 1 0\n";
  const nlohmann::json shop = runTo(script, 8.5, settings);
  ASSERT_EQ(shop["play"]["shopOfferCount"], 1) << "the bomb offered";
  for (double at : {9.0, 10.5, 12.0})
    script += tapOn(shop, "close_01.png", at); // the three offers, declined
  const nlohmann::json notice = runTo(script, 15.5, settings);
  EXPECT_EQ(notice["play"]["shopOfferCount"], 3);
  ASSERT_TRUE(test_support::dumpShowsFrame(notice["scene"], "youfailed.png")) << "the notice";

  script += tapOn(notice, "close_01.png", 16.0);
  const nlohmann::json failed = runTo(script, 17.5, settings);
  ASSERT_TRUE(test_support::dumpShowsFrame(failed["scene"], "gameover.png")) << "failure screen";
  EXPECT_EQ(failed["settings"]["curLevel"], 1) << "kept until the retry";

  script += tapOn(failed, "retry_01.png", 18.0);
  const nlohmann::json first = runTo(script, 19.0, settings);
  EXPECT_EQ(first["play"]["levelIndex"], 0);
  EXPECT_EQ(first["play"]["levelData"][1], 300) << "level file 001.xml";
  EXPECT_EQ(first["play"]["score"], 0);
  for (const char* prop : {"bombCount", "rocketCount", "colorfulCount"})
    EXPECT_EQ(first["play"][prop], 0) << prop;
  for (const char* key : {"curLevel", "curScore", "bomb", "rocket", "colorful"})
    EXPECT_EQ(first["settings"][key], 0) << key;
  EXPECT_EQ(first["settings"]["bestscore"], 9000);
}

// Through the real host bridge: the buy button asks the JVM host, whose purchase succeeds on a
// Java thread; the grant reaches the game thread, closes the shop, and the dead board points at
// the bought bomb instead of offering the rocket.
TEST_F(OutcomeEndToEndTest, ABombBoughtAtADeadBoardThroughTheJvmHostLeadsToTheHand) {
  QUOBI_SKIP_WITHOUT_JVM();
  writeLevel(1, 1, 99999, "B B\nG Y");
  const nlohmann::json settings = {{"bomb", 0}, {"rocket", 0}, {"colorful", 0}};
  std::string script = "at 3.2 tap 400 100\nat 3.5 tapcell 1 0\nat 3.6 tapcell 1 0\n";
  const nlohmann::json shop = runTo(script, 6, settings);
  ASSERT_EQ(shop["play"]["shopOfferCount"], 1) << "the bomb offered";
  script += tapOn(shop, "money-0.png", 6.5);
  // The host's purchase succeeds a second later (wall clock) on a Java thread; the run holds
  // game time still for 1.5 s so that it lands in the next frame. LeakSanitizer cannot stop
  // the JVM's threads to scan them.
  script += "at 6.6 sleep 1500\n";
  const nlohmann::json bought =
      runTo(script, 7.5, settings, {"--host", "jvm"}, {"ASAN_OPTIONS=detect_leaks=0"});
  EXPECT_TRUE(hostCalled(bought, "goBuyHammer", {}, true)) << bought["host"].dump();
  EXPECT_EQ(bought["play"]["bombCount"], 3);
  EXPECT_EQ(bought["settings"]["bomb"], 3);
  EXPECT_EQ(bought["play"]["shopOfferCount"], 0);
  EXPECT_EQ(bought["play"]["overStarted"], false);
  EXPECT_EQ(bought["play"]["touchEnabled"], true);
  EXPECT_FALSE(test_support::dumpShowsFrame(bought["scene"], "shop.png")) << "the shop closed";
  EXPECT_TRUE(test_support::dumpShowsFrame(bought["scene"], "help_hand1.png"))
      << "the hand on the bought bomb";
}

// A purchase the host confirms while the run ends is the player's: here the end-of-run
// screenshot goes into a FIFO that is read only after the purchase has come back (1 s after
// goBuyHammer), so the grant lands while the run writes its files; it is applied and saved.
TEST_F(OutcomeEndToEndTest, APurchaseConfirmedWhileTheRunEndsIsStored) {
  writeLevel(1, 1, 99999, "B B\nG Y");
  const nlohmann::json settings = {{"bomb", 0}, {"rocket", 0}, {"colorful", 0}};
  std::string script = "at 3.2 tap 400 100\nat 3.5 tapcell 1 0\nat 3.6 tapcell 1 0\n";
  const nlohmann::json shop = runTo(script, 6, settings);
  script += tapOn(shop, "money-0.png", 6.5);
  const std::string picture = dir_.file("shot.png");
  ASSERT_EQ(::mkfifo(picture.c_str(), 0600), 0);
  std::thread reader([this, &picture] {
    // Until the host has been asked, then past its 1 s (wall clock) to the purchase.
    for (int i = 0;
         i < 400 && dir_.read("stdout.txt").find("host: goBuyHammer()") == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    std::ifstream drain(picture, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(drain)), std::istreambuf_iterator<char>());
  });
  const nlohmann::json ended =
      runTo(script, 6.6, settings, {"--host", "jvm", "--screenshot", picture},
            {"ASAN_OPTIONS=detect_leaks=0"});
  reader.join();
  EXPECT_TRUE(hostCalled(ended, "goBuyHammer", {}, true)) << ended["host"].dump();
  EXPECT_EQ(ended["settings"]["bomb"], 0) << "not yet bought when the run ended";
  const auto stored = nlohmann::json::parse(dir_.read("data/settings.json"));
  EXPECT_EQ(stored["bomb"], 3) << dir_.read("stderr.txt");
}

} // namespace

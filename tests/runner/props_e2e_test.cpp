// The built quobiland plays fixture levels to their end with scripted taps and prop drags;
// the dumps tell the board, the counts and what was stored.

#include "support/dump_tree.h"
#include "support/game_fixture.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

struct Point {
  float x = 0;
  float y = 0;
};

/// Where things are on screen, read from a dump of the running play scene.
struct Layout {
  float gridLeft = 0;
  float gridBottom = 0;
  float piece = 0;
  Point buttons[3]; // bomb, rocket, colorful

  [[nodiscard]] Point cell(int row, int col) const {
    return {gridLeft + piece * static_cast<float>(col) + piece / 2,
            gridBottom + piece * static_cast<float>(row) + piece / 2 - 6};
  }
};

void findLayout(const nlohmann::json& node, Layout& layout) {
  const auto& frame = node["frame"];
  if (frame.is_string()) {
    const std::string name = frame.get<std::string>();
    const char* names[] = {"bomb_normal.png", "rocket_normal.png", "colorful_normal.png"};
    for (int i = 0; i < 3; ++i) {
      if (name == names[i])
        layout.buttons[i] = {node["worldX"].get<float>(), node["worldY"].get<float>()};
    }
    if (node["type"] == "QuobiSprite" && layout.piece == 0) layout.piece = node["w"].get<float>();
  }
  for (const auto& child : node["children"])
    findLayout(child, layout);
}

/// An assets folder of its own: the real res files linked, the fixture level as 001.xml.
class PropsEndToEndTest : public ::testing::Test {
protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    const fs::path res = dir_.path() / "assets" / "res";
    fs::create_directories(res / "XML");
    for (const auto& entry : fs::directory_iterator(fs::path(QUOBI_ASSETS_DIR) / "res")) {
      if (entry.path().filename() == "XML") continue;
      fs::create_symlink(entry.path(), res / entry.path().filename());
    }
  }

  void writeLevel(int type, int target, const std::string& picture) const {
    dir_.write("assets/res/XML/001.xml",
               test_support::levelXml(type, target, test_support::parseBoard(picture)));
  }

  /// Runs quobiland headless on the fixture with `more` flags; returns the exit status.
  int run(const std::vector<std::string>& more) const {
    std::vector<std::string> args{"--headless",        "--start",    "play",           "--assets",
                                  dir_.file("assets"), "--data-dir", dir_.file("data")};
    args.insert(args.end(), more.begin(), more.end());
    return test_support::runProgram(QUOBI_RUNNER_EXE, dir_, args);
  }

  [[nodiscard]] nlohmann::json dump(const std::string& name) const {
    return nlohmann::json::parse(dir_.read(name));
  }

  /// The board's geometry and the buttons, from a short run of the same level.
  Layout probe() {
    EXPECT_EQ(run({"--run-for", "1", "--dump", "probe.json"}), 0) << dir_.read("stderr.txt");
    const nlohmann::json d = dump("probe.json");
    Layout layout;
    layout.gridLeft = d["play"]["gridLeft"].get<float>();
    layout.gridBottom = d["play"]["gridBottom"].get<float>();
    findLayout(d["scene"], layout);
    EXPECT_GT(layout.piece, 0) << "no piece on the probe's board";
    std::filesystem::remove_all(dir_.file("data"));
    return layout;
  }

  /// Script lines that drag prop `prop` (1-3) from its button to (row, col) from time `at`.
  static std::string dragLines(const Layout& layout, double at, int prop, int row, int col) {
    const Point from = layout.buttons[prop - 1];
    const Point to = layout.cell(row, col);
    std::ostringstream out;
    out << "at " << at << " down " << from.x << ' ' << from.y << '\n'
        << "at " << at + 0.1 << " move " << to.x << ' ' << to.y << '\n'
        << "at " << at + 0.2 << " up " << to.x << ' ' << to.y << '\n';
    return out.str();
  }

  /// Board kinds of a dump, as the fixture draws them.
  static std::string boardOf(const nlohmann::json& d) {
    test_support::BoardKinds kinds;
    for (std::size_t i = 0; i < kinds.size(); ++i)
      kinds[i] = d["play"]["grid"][i].get<int>();
    return test_support::drawBoard(kinds);
  }

  test_support::TempDir dir_;
};

TEST_F(PropsEndToEndTest, AScoreLevelPlayedToItsEndWithATapAndEveryProp) {
  writeLevel(1, 300,
             "Y Y\n"
             "G B B G\n"
             "R R G B R");
  const Layout layout = probe();
  std::ostringstream script;
  script << "at 3.2 tap 400 100\n" // closes the first level's tip
         << "at 3.5 tapcell 0 0\nat 3.6 tapcell 0 0\n"
         << "at 4.9 dump pair.json\n"
         << dragLines(layout, 5.0, 1, 0, 2) << "at 6.9 dump bomb.json\n"
         << dragLines(layout, 7.0, 2, 0, 0) << "at 9.9 dump rocket.json\n"
         << dragLines(layout, 10.0, 3, 0, 0) << "at 13 quit\n";
  dir_.write("s.txt", script.str());
  ASSERT_EQ(run({"--script", "s.txt", "--dump", "end.json"}), 0) << dir_.read("stderr.txt");

  const nlohmann::json pair = dump("pair.json");
  EXPECT_EQ(boardOf(pair), test_support::normalizeBoard("Y Y B G\nG B G B R"));
  EXPECT_EQ(pair["play"]["score"], 20);

  const nlohmann::json bomb = dump("bomb.json");
  EXPECT_EQ(boardOf(bomb), test_support::normalizeBoard("Y\nG R")) << "six pieces, columns closed";
  EXPECT_EQ(bomb["play"]["score"], 200);
  EXPECT_EQ(bomb["play"]["bombCount"], 0);
  EXPECT_EQ(bomb["settings"]["bomb"], 0);
  EXPECT_FALSE(bomb["settings"].contains("rocket"));
  EXPECT_EQ(bomb["play"]["touchEnabled"], true) << "a dead board, a prop owned: the hint";

  const nlohmann::json rocket = dump("rocket.json");
  EXPECT_EQ(boardOf(rocket), test_support::normalizeBoard("Y"));
  EXPECT_EQ(rocket["play"]["score"], 220);
  EXPECT_EQ(rocket["settings"]["rocket"], 0);
  EXPECT_EQ(rocket["play"]["rocketCount"], 0);

  // The colorful prop empties the board: the countdown adds 1000 and, the level won, 2000.
  const nlohmann::json end = dump("end.json");
  EXPECT_EQ(boardOf(end), "");
  EXPECT_EQ(end["play"]["colorfulCount"], 0);
  for (const char* key : {"bomb", "rocket", "colorful"})
    EXPECT_EQ(end["settings"][key], 0) << key;
  EXPECT_EQ(end["play"]["overStarted"], true);
  EXPECT_EQ(end["play"]["score"], 20 + 180 + 20 + 1000 + 2000 + 5);
  EXPECT_EQ(end["play"]["targetReached"], 1);
  EXPECT_TRUE(test_support::dumpShowsFrame(end["scene"], "levelclear.png")) << "the win panel";
}

TEST_F(PropsEndToEndTest, ARescueLevelPlayedToItsEnd) {
  writeLevel(2, 1,
             "d\n"
             "B B G G");
  const Layout layout = probe();
  std::ostringstream script;
  script << "at 3.2 tap 400 100\n" // closes the rescue tip
         << "at 3.5 tapcell 0 0\nat 3.6 tapcell 0 0\n"
         << "at 5.3 dump rescued.json\n"
         << dragLines(layout, 5.5, 1, 0, 1) << "at 9 quit\n";
  dir_.write("s.txt", script.str());
  ASSERT_EQ(run({"--script", "s.txt", "--dump", "end.json"}), 0) << dir_.read("stderr.txt");

  const nlohmann::json rescued = dump("rescued.json");
  EXPECT_EQ(rescued["play"]["rescuedCount"], 1);
  EXPECT_EQ(rescued["play"]["targetReached"], 1);
  EXPECT_EQ(rescued["play"]["touchEnabled"], true) << "given back 0.3 s after the rescue";
  EXPECT_EQ(boardOf(rescued), test_support::normalizeBoard(". G G"));

  const nlohmann::json end = dump("end.json");
  EXPECT_EQ(boardOf(end), "");
  EXPECT_EQ(end["settings"]["bomb"], 0);
  EXPECT_EQ(end["play"]["overStarted"], true);
  EXPECT_EQ(end["play"]["score"], 20 + 20 + 1000 + 2000);
  EXPECT_TRUE(test_support::dumpShowsFrame(end["scene"], "levelclear.png")) << "the win panel";
}

// Clearing the pair reaches the target and leaves a dead board while three props are owned:
// the level still ends, clearing the three pieces against the bonus.
TEST_F(PropsEndToEndTest, ATargetReachedByTheLastMoveEndsTheLevelWithPropsOwned) {
  writeLevel(1, 10, "0 0 1 2 3");
  dir_.write("s.txt", "at 3.2 tap 400 100\n" // closes the first level's tip
                      "at 3.5 tapcell 0 0\nat 3.6 tapcell 0 0\n"
                      "at 8.25 dump before.json\nat 8.45 dump first.json\nat 10 quit\n");
  ASSERT_EQ(run({"--script", "s.txt", "--dump", "end.json"}), 0) << dir_.read("stderr.txt");

  EXPECT_EQ(boardOf(dump("before.json")), test_support::normalizeBoard("1 2 3"));
  EXPECT_EQ(boardOf(dump("first.json")), test_support::normalizeBoard(". 2 3"))
      << "the countdown's first piece, 4.7 s after the confirming tap";
  const nlohmann::json end = dump("end.json");
  EXPECT_EQ(boardOf(end), "");
  EXPECT_EQ(end["play"]["score"], 2120);
  EXPECT_EQ(end["play"]["bombCount"], 1);
  EXPECT_TRUE(test_support::dumpShowsFrame(end["scene"], "levelclear.png")) << "the win panel";
}

// The bomb empties a rescue level's board and the dog it leaves falls and is rescued: the level
// is won the same way whether a bomb is left (its hint still shown) or not.
TEST_F(PropsEndToEndTest, APropThatEmptiesTheBoardEndsTheLevelWithMoreOfItLeft) {
  writeLevel(2, 1, "6\n1 . . . . 3 3");
  const Layout layout = probe();
  std::vector<double> wonAt;
  for (const int bombs : {1, 2}) {
    std::filesystem::remove_all(dir_.file("data"));
    dir_.write("data/settings.json", "{\"bomb\": " + std::to_string(bombs) + "}");
    dir_.write("s.txt", "at 3.2 tap 400 100\nat 3.5 tapcell 0 5\nat 3.6 tapcell 0 5\n" +
                            dragLines(layout, 6.0, 1, 0, 0) + "at 20 quit\n");
    ASSERT_EQ(run({"--script", "s.txt", "--dump", "end.json"}), 0) << dir_.read("stderr.txt");
    const nlohmann::json end = dump("end.json");
    EXPECT_EQ(boardOf(end), "") << bombs;
    EXPECT_EQ(end["play"]["rescuedCount"], 1) << bombs;
    EXPECT_EQ(end["play"]["bombCount"], bombs - 1);
    EXPECT_EQ(end["play"]["score"], 20 + 5 + 1000 + 2000) << bombs;
    EXPECT_TRUE(test_support::dumpShowsFrame(end["scene"], "levelclear.png")) << bombs;
    // The level-end report, written once by the win.
    for (const auto& line : end["log"]) {
      if (line["text"] == "over") wonAt.push_back(line["t"].get<double>());
    }
  }
  ASSERT_EQ(wonAt.size(), 2U) << "each level is won once";
  EXPECT_DOUBLE_EQ(wonAt[0], wonAt[1]);
}

/// worldY of every piece sprite in a dump.
void pieceHeights(const nlohmann::json& node, std::vector<double>& heights) {
  if (node["type"] == "QuobiSprite") heights.push_back(node["worldY"].get<double>());
  for (const auto& child : node["children"])
    pieceHeights(child, heights);
}

// The next pair is tapped while the pieces the last closing moved still bounce: every piece of
// the bottom row ends at its cell's height.
TEST_F(PropsEndToEndTest, TapsDuringTheLandingBounceLeavePiecesOnTheirCells) {
  writeLevel(1, 100000, "0 0 1 1 2 2 3 3 4 4");
  const Layout layout = probe();
  for (const int frames : {3, 6, 9, 12}) {
    std::filesystem::remove_all(dir_.file("data"));
    // The closing after the first pair comes 0.9 s after its confirmation and lands 0.1 s later.
    const double landed = 3.6 + 1.0;
    std::ostringstream script;
    script << "at 3.2 tap 400 100\nat 3.5 tapcell 0 0\nat 3.6 tapcell 0 0\n"
           << "at " << landed + frames / 60.0 << " tapcell 0 0\n"
           << "at " << landed + (frames + 1) / 60.0 << " tapcell 0 0\nat 8 quit\n";
    dir_.write("s.txt", script.str());
    ASSERT_EQ(run({"--script", "s.txt", "--dump", "end.json"}), 0) << dir_.read("stderr.txt");
    const nlohmann::json end = dump("end.json");
    EXPECT_EQ(boardOf(end), test_support::normalizeBoard("2 2 3 3 4 4")) << frames;
    std::vector<double> heights;
    pieceHeights(end["scene"], heights);
    ASSERT_EQ(heights.size(), 6U) << frames;
    for (const double y : heights)
      EXPECT_NEAR(y, layout.cell(0, 0).y, 1e-3) << frames << " frames after landing";
  }
}

} // namespace

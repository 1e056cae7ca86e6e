// The built quobiland plays fixture levels to their end with scripted taps and prop drags;
// the dumps tell the board, the counts and what was stored.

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

  static bool logged(const nlohmann::json& d, const std::string& text) {
    for (const auto& line : d["log"]) {
      if (line["text"].get<std::string>().find(text) != std::string::npos) return true;
    }
    return false;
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
  EXPECT_TRUE(logged(end, "level won"));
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
  EXPECT_TRUE(logged(end, "level won"));
}

} // namespace

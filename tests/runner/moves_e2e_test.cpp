// End to end: the headless runner plays a fixture level through scripted `tapcell` moves to its
// dead board, and the dumps show the board, the marks, the score and the outcome.

#include "support/dump_tree.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string movesData(const std::string& name) {
  return std::string(QUOBI_TEST_DATA_DIR) + "/moves/" + name;
}

/// Kinds of the dump's "grid", rows of ten from row 0.
std::vector<int> gridOf(const nlohmann::json& dump) {
  return dump.at("play").at("grid").get<std::vector<int>>();
}

std::vector<int> boardWithRow0(std::vector<int> row0) {
  row0.resize(110, -1);
  return row0;
}

class MovesEndToEndTest : public ::testing::Test {
protected:
  /// An assets root whose res/ holds the real files and `level` as XML/001.xml.
  std::string assetsWithLevel(const std::string& level) {
    const fs::path res = fs::path(dir_.path()) / "assets" / "res";
    fs::create_directories(res / "XML");
    for (const auto& entry : fs::directory_iterator(fs::path(QUOBI_ASSETS_DIR) / "res")) {
      if (entry.path().filename() == "XML") continue;
      fs::create_symlink(entry.path(), res / entry.path().filename());
    }
    fs::copy_file(movesData(level), res / "XML" / "001.xml");
    return (fs::path(dir_.path()) / "assets").string();
  }

  int run(const std::vector<std::string>& args) {
    return test_support::runProgram(QUOBI_RUNNER_EXE, dir_, args);
  }

  nlohmann::json dump(const std::string& name) { return nlohmann::json::parse(dir_.read(name)); }

  test_support::TempDir dir_;
};

TEST_F(MovesEndToEndTest, ScriptedMovesPlayALevelToItsDeadBoard) {
  const std::string assets = assetsWithLevel("two_moves.xml");
  const int status = run({"--headless", "--start", "play", "--data-dir", dir_.file("data"),
                          "--assets", assets, "--script", movesData("play_to_dead_board.txt"),
                          "--run-for", "9", "--dump", dir_.file("end.json")});
  ASSERT_EQ(status, 0) << dir_.read("stderr.txt");

  const nlohmann::json selected = dump("selected.json");
  std::vector<int> start = boardWithRow0({3, 3, 3, 0});
  start[10] = 1; // row 1: green green yellow
  start[11] = 1;
  start[12] = 4;
  EXPECT_EQ(gridOf(selected), start);
  std::vector<bool> marked(110, false);
  marked[0] = marked[1] = marked[2] = true;
  EXPECT_EQ(selected.at("play").at("marked").get<std::vector<bool>>(), marked);
  EXPECT_EQ(selected.at("play").at("score"), 0);

  const nlohmann::json first = dump("first_move.json");
  EXPECT_EQ(gridOf(first), boardWithRow0({1, 1, 4, 0})) << "the pieces above fell into the gap";
  EXPECT_EQ(first.at("play").at("score"), 45);
  EXPECT_EQ(first.at("play").at("touchEnabled"), true);

  // 45 + 20 for the moves; two pieces left on the dead board: +800 before the decision and
  // +1600 after it.
  const nlohmann::json end = dump("end.json");
  EXPECT_EQ(gridOf(end), std::vector<int>(110, -1));
  EXPECT_EQ(end.at("play").at("score"), 2465);
  EXPECT_EQ(end.at("play").at("overStarted"), true);
  std::vector<std::string> lines;
  for (const auto& line : end.at("log"))
    lines.push_back(line.at("text").get<std::string>());
  auto has = [&](const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  };
  EXPECT_TRUE(has("moveCol 2lastCol 0"));
  EXPECT_TRUE(test_support::dumpShowsFrame(end.at("scene"), "levelclear.png")) << "the win panel";
  EXPECT_FALSE(test_support::dumpShowsFrame(end.at("scene"), "youfailed.png"));
}

} // namespace

// Window shapes, headless: the dump's visible size and a click in window pixels on board cell
// (0, 0), for phone shapes, shapes beyond a phone's (letterboxed) and resizes while playing.

#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/window_shape.h"

#include <cmath>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

using test_support::WindowShape;

struct ShapeCase {
  const char* name;
  WindowShape start;
  /// The window's shape from 5.5 s on (a resize while playing when it differs from `start`).
  WindowShape played;
  int visibleHeight;
  bool letterboxed;
};

class WindowShapeTest : public ::testing::TestWithParam<ShapeCase> {
protected:
  /// A headless play run at `shape` whose script closes the level goal at 5 s, then runs
  /// `more` (script lines) and dumps at 7 s.
  nlohmann::json play(const WindowShape& shape, const std::string& more) {
    const std::string script =
        dir_.write("s.txt", "at 5 tap 400 100\n" + more + "at 7 dump d.json\nat 7 quit\n");
    const std::string frame = std::to_string(static_cast<int>(shape.width)) + "x" +
                              std::to_string(static_cast<int>(shape.height));
    const int status =
        test_support::runProgram(QUOBI_RUNNER_EXE, dir_,
                                 {"--headless", "--start", "play", "--data-dir", dir_.file("data"),
                                  "--frame", frame, "--script", script});
    EXPECT_EQ(status, 0) << dir_.read("stderr.txt");
    return nlohmann::json::parse(dir_.read("d.json"));
  }

  test_support::TempDir dir_;
};

TEST_P(WindowShapeTest, VisibleSizeFollowsTheShapeAndAClickLandsOnCellZeroZero) {
  const ShapeCase& c = GetParam();
  ASSERT_EQ(c.played.visibleHeight(), c.visibleHeight) << "the table and the rule disagree";
  ASSERT_EQ(c.played.letterboxed(), c.letterboxed) << "the table and the rule disagree";
  const std::string resize = "at 5.5 resize " + std::to_string(static_cast<int>(c.played.width)) +
                             " " + std::to_string(static_cast<int>(c.played.height)) + "\n";
  // First run: where the layout put the board (it depends on the size the scene started at).
  const nlohmann::json before = play(c.start, resize);
  ASSERT_TRUE(before.contains("play"));
  EXPECT_EQ(before["visible"]["w"].get<int>(), 800);
  EXPECT_EQ(before["visible"]["h"].get<int>(), c.visibleHeight);
  const nlohmann::json cell = test_support::cellCentre(before["play"], 0, 0);
  const nlohmann::json pixel = c.played.pixelOf(cell["x"], cell["y"]);

  // Second run: the same, plus a click on that pixel.
  const double px = std::round(pixel["x"].get<double>());
  const double py = std::round(pixel["y"].get<double>());
  const nlohmann::json after =
      play(c.start, resize + "at 6 click " + std::to_string(static_cast<int>(px)) + " " +
                        std::to_string(static_cast<int>(py)) + "\n");
  std::vector<std::string> touches;
  bool resizeLogged = false;
  for (const auto& line : after["log"]) {
    const auto text = line["text"].get<std::string>();
    if (text.rfind("touch began at", 0) == 0) touches.push_back(text);
    if (text.find("visible 800x" + std::to_string(c.visibleHeight)) != std::string::npos) {
      resizeLogged = true;
      EXPECT_EQ(text.find("letterboxed") != std::string::npos, c.letterboxed) << text;
    }
  }
  EXPECT_TRUE(resizeLogged) << after["log"].dump(1);
  ASSERT_EQ(touches.size(), 1U) << after["log"].dump(1);
  double x = 0;
  double y = 0;
  ASSERT_EQ(std::sscanf(touches[0].c_str(), "touch began at %lf %lf", &x, &y), 2) << touches[0];
  // Within the rounding of the pixel: the centre of the cell, not a neighbour's.
  const double unit = 1 / c.played.scale();
  EXPECT_NEAR(x, cell["x"].get<double>(), unit) << touches[0];
  EXPECT_NEAR(y, cell["y"].get<double>(), unit) << touches[0];
  const auto& grid = after["play"]["grid"];
  EXPECT_EQ(after["play"]["marked"][0].get<bool>(), test_support::hasSameColourNeighbour(grid, 0))
      << "the click did not select cell (0, 0)'s group";
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, WindowShapeTest,
    ::testing::Values(ShapeCase{"phone5to8", {400, 640}, {400, 640}, 1280, false},
                      ShapeCase{"tallPhone", {360, 780}, {360, 780}, 1734, false},
                      ShapeCase{"widestPhone", {768, 1024}, {768, 1024}, 1067, false},
                      ShapeCase{"wide", {800, 500}, {800, 500}, 1280, true},
                      ShapeCase{"tall", {300, 900}, {300, 900}, 1280, true},
                      ShapeCase{"resizedWide", {400, 640}, {640, 400}, 1280, true},
                      ShapeCase{"resizedTallPhone", {800, 500}, {360, 780}, 1734, false}),
    [](const ::testing::TestParamInfo<ShapeCase>& p) { return p.param.name; });

} // namespace

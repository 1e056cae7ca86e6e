// Every scene of the golden pictures (docs/screenshots/ and tests/data/golden/) taken by the
// headless runner with each renderer, the two pictures compared: the OpenGL ES backend must
// draw what the software rasteriser draws.
#if QUOBI_HAVE_GLES

#include "engine/image.h"
#include "support/backend_compare.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

const std::string kShots = std::string(QUOBI_SOURCE_DIR) + "/docs/screenshots/";

std::optional<engine::Image> readPicture(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                        std::istreambuf_iterator<char>()};
  if (bytes.empty()) return std::nullopt;
  return engine::decodePng(bytes, path);
}

struct SceneRun {
  const char* name;
  /// Flags after "--headless --renderer R --seed 1"; "DATA" becomes a data folder of the run.
  std::vector<std::string> flags;
  /// Pictures the run writes, under its folder.
  std::vector<std::string> pictures;
  /// settings.json written into the data folder first; empty: none.
  std::string settings;
};

/// The runs of docs/screenshots/make.sh, plus the settled board of tests/data/golden/.
std::vector<SceneRun> sceneRuns() {
  std::vector<SceneRun> runs = {
      {"loading scene and menu",
       {"--script", kShots + "scenes.txt"},
       {"docs/screenshots/loading_scene.png", "docs/screenshots/main_menu.png"},
       ""},
      {"level 1: goal, settled, marked group, resized",
       {"--start", "play", "--script", kShots + "shots.txt"},
       {"docs/screenshots/level_goal_popup.png", "docs/screenshots/play_settled.png",
        "docs/screenshots/marked_group.png", "docs/screenshots/resized_800x500.png"},
       ""},
      {"celebration",
       {"--start", "play", "--autoplay", "greedy", "--script", kShots + "celebration.txt"},
       {"docs/screenshots/celebration.png", "docs/screenshots/after_celebration.png"},
       ""},
      {"win, shop and failure panels",
       {"--start", "play", "--levels", kShots + "levels", "--script", kShots + "outcome_shots.txt"},
       {"docs/screenshots/win_panel.png", "docs/screenshots/shop_panel.png",
        "docs/screenshots/failure_screen.png"},
       ""},
  };
  for (const char* shape : {"400x640", "360x780", "768x1024", "800x500", "300x900"}) {
    runs.push_back({shape,
                    {"--start", "play", "--frame", shape, "--script", kShots + "start.txt",
                     "--run-for", "7", "--screenshot", std::string("shape.png")},
                    {"shape.png"},
                    ""});
  }
  for (const int level : {1, 3, 6}) {
    runs.push_back({"level start",
                    {"--start", "play", "--run-for", "5", "--screenshot", "level.png"},
                    {"level.png"},
                    "{\"curLevel\": " + std::to_string(level - 1) + "}"});
  }
  return runs;
}

/// Runs `run` with `renderer` in a folder of its own; the pictures it wrote, in order.
std::vector<engine::Image> take(const SceneRun& run, const char* renderer) {
  test_support::TempDir dir;
  std::filesystem::create_directories(dir.path() / "docs/screenshots");
  if (!run.settings.empty()) dir.write("data/settings.json", run.settings);
  std::vector<std::string> args = {"--headless", "--renderer", renderer,        "--seed",
                                   "1",          "--data-dir", dir.file("data")};
  args.insert(args.end(), run.flags.begin(), run.flags.end());
  const int status = test_support::runProgram(QUOBI_RUNNER_EXE, dir, args);
  EXPECT_EQ(status, 0) << renderer << ": " << dir.read("stderr.txt");
  std::vector<engine::Image> pictures;
  for (const std::string& file : run.pictures) {
    auto picture = readPicture(dir.file(file));
    EXPECT_TRUE(picture) << renderer << " wrote no " << file;
    if (picture) pictures.push_back(std::move(*picture));
  }
  return pictures;
}

class GlesGoldenTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(GlesGoldenTest, BothRenderersDrawTheSameScene) {
  const SceneRun run = sceneRuns()[GetParam()];
  const std::vector<engine::Image> software = take(run, "software");
  const std::vector<engine::Image> gles = take(run, "gles");
  ASSERT_EQ(software.size(), run.pictures.size());
  ASSERT_EQ(gles.size(), run.pictures.size());
  for (std::size_t i = 0; i < run.pictures.size(); ++i) {
    EXPECT_EQ(gles[i].width, software[i].width);
    EXPECT_EQ(gles[i].height, software[i].height);
    EXPECT_TRUE(test_support::backendsAgree(std::string(run.name) + ", " + run.pictures[i] +
                                                (run.settings.empty() ? "" : " " + run.settings),
                                            software[i].rgba, gles[i].rgba));
  }
}

INSTANTIATE_TEST_SUITE_P(Scenes, GlesGoldenTest,
                         ::testing::Range<std::size_t>(0, sceneRuns().size()));

/// Game seconds [from, to) of level 1 taken frame by frame: the pieces dropping in at the
/// start, then a group marked and removed (the others falling into its place).
struct Stretch {
  double from;
  double to;
};
constexpr Stretch kStretches[] = {{0.0, 2.0}, {7.4, 9.4}};
constexpr double kFrame = 1.0 / 60;

TEST(GlesFramesTest, BothRenderersDrawEveryFrameOfTheDropInAndARemoval) {
  std::string script = "at 5.5 tap 400 100\nat 7.5 tapcell 0 0\nat 8 tapcell 0 0\n";
  std::vector<std::string> pictures;
  for (const Stretch& stretch : kStretches) {
    // Half a frame in, so each picture is of its own frame.
    for (double t = stretch.from + kFrame / 2; t < stretch.to; t += kFrame) {
      pictures.push_back("f" + std::to_string(pictures.size()) + ".png");
      script += "at " + std::to_string(t) + " screenshot " + pictures.back() + "\n";
    }
  }
  script += "at 9.5 quit\n";
  test_support::TempDir scripts;
  const SceneRun run{
      "frames",
      // A small frame keeps 240 pictures a run quick; its scale (0.25) is no simple one.
      {"--start", "play", "--frame", "200x320", "--script", scripts.write("frames.txt", script)},
      pictures,
      ""};
  // Side by side: each run takes a few seconds.
  auto softwareRun = std::async(std::launch::async, [&run] { return take(run, "software"); });
  const std::vector<engine::Image> gles = take(run, "gles");
  const std::vector<engine::Image> software = softwareRun.get();
  ASSERT_EQ(software.size(), pictures.size());
  ASSERT_EQ(gles.size(), pictures.size());
  std::size_t changed = 0;
  double closest = 1;
  int largest = 0;
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    SCOPED_TRACE(pictures[i]);
    const test_support::PixelDifference difference =
        test_support::comparePixels(software[i].rgba, gles[i].rgba);
    EXPECT_GE(difference.closeFraction(), test_support::kBackendCloseFraction);
    EXPECT_LE(difference.largest, test_support::kBackendLargestDifference);
    if (i > 0 && software[i].rgba != software[i - 1].rgba) ++changed;
    closest = std::min(closest, difference.closeFraction());
    largest = std::max(largest, difference.largest);
  }
  std::printf("%zu frames (%zu changed): at worst %.3f %% within %d per channel, largest "
              "difference %d\n",
              pictures.size(), changed, closest * 100, test_support::kBackendChannelSlack, largest);
  // The stretches are of motion: a run whose frames stood still would prove little.
  EXPECT_GE(changed * 10, pictures.size() * 8) << changed << " of " << pictures.size();
}

TEST(GlesRunnerTest, UnknownRendererIsABadArgument) {
  test_support::TempDir dir;
  const int status =
      test_support::runProgram(QUOBI_RUNNER_EXE, dir, {"--headless", "--renderer", "vulkan"});
  EXPECT_EQ(status, 2);
  EXPECT_NE(dir.read("stderr.txt").find("--renderer: 'vulkan' is not software or gles"),
            std::string::npos)
      << dir.read("stderr.txt");
}

} // namespace

#endif

// Pictures compared with the committed ones in tests/data/golden/. After an intended change
// of the drawing, `QUOBI_UPDATE_GOLDENS=1 ctest -R Golden` rewrites them: look, then commit.
#if QUOBI_HAVE_SDL

#include "engine/asset_lookup.h"
#include "engine/image.h"
#include "engine/label.h"
#include "engine/layer.h"
#include "engine/sprite.h"
#include "engine/sprite_frame.h"
#include "engine/view.h"
#include "screenshot.h"
#include "software/software_renderer.h"
#include "support/engine_fixture.h"
#include "support/golden.h"
#include "support/temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

std::optional<engine::Image> readPicture(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                        std::istreambuf_iterator<char>()};
  if (bytes.empty()) return std::nullopt;
  return engine::decodePng(bytes, path);
}

/// Runs the built quobiland headless in a fresh folder; the exit status.
int runHeadless(const test_support::TempDir& dir, const std::string& flags) {
  const std::string command = "cd '" + dir.path().string() +
                              "' && '" QUOBI_RUNNER_EXE "' --headless --data-dir data " + flags +
                              " >out.txt 2>err.txt";
  const int raw = std::system(command.c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

TEST(GoldenPlayTest, SettledPlaySceneMatchesAndScriptShotIsTheSameFrame) {
  test_support::TempDir dir;
  const std::string script = dir.write("shot.txt", "at 5 screenshot script.png\n");
  // The run ends at the start of the frame at 5.0 s, where the script's event also runs.
  const int status = runHeadless(dir, "--start play --seed 1 --run-for 5 --screenshot end.png "
                                      "--script shot.txt");
  ASSERT_EQ(status, 0) << dir.read("err.txt");

  const auto end = readPicture(dir.file("end.png"));
  const auto scripted = readPicture(dir.file("script.png"));
  ASSERT_TRUE(end && scripted);
  EXPECT_EQ(end->width, 400);
  EXPECT_EQ(end->height, 640);
  EXPECT_TRUE(scripted->rgba == end->rgba) << "both pictures are of the frame at 5.0 s";
  EXPECT_TRUE(test_support::matchesGolden("play_settled", end->width, end->height, end->rgba));
}

TEST(ScreenshotRunTest, UnwritableScreenshotFailsTheRun) {
  test_support::TempDir dir;
  const int status = runHeadless(dir, "--start play --run-for 0 --screenshot no/such/dir/a.png");
  EXPECT_EQ(status, 1);
  EXPECT_NE(dir.read("err.txt").find("cannot write the screenshot no/such/dir/a.png"),
            std::string::npos)
      << dir.read("err.txt");
}

/// A scene built from the real assets, drawn by the window's code into a software target.
class SceneShotTest : public EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    engine::AssetLookup::instance().setSearchPaths({QUOBI_ASSETS_DIR});
    engine::AssetLookup::instance().setSearchResolutionsOrder({"res"});
    // Half the design resolution, like the default window.
    auto* view = engine::View::createWithRect("golden", {{0, 0}, {400, 640}});
    view->setDesignResolutionSize(800, 1280, engine::ResolutionPolicy::FixedWidth);
    stage().setView(view);
  }
};

using GoldenSceneTest = SceneShotTest;
using ScreenshotTest = SceneShotTest;

TEST_F(GoldenSceneTest, RotatedScaledHalfTransparentSpriteAndLabels) {
  ASSERT_TRUE(engine::SpriteFrameCache::instance().addSpriteFramesWithFile("effect.plist"));
  auto* root = scene();
  root->addChild(engine::LayerColor::create({40, 70, 110, 255}));
  // A bar under the sprite, so its half transparency shows against two colours.
  auto* bar = engine::LayerColor::create({230, 200, 60, 255}, 800, 160);
  bar->setPosition({0, 560});
  root->addChild(bar);

  // "arrow.png" is stored turned in its atlas: the engine must turn it back.
  auto* arrow = engine::Sprite::createWithSpriteFrameName("arrow.png");
  ASSERT_NE(arrow, nullptr);
  ASSERT_EQ(arrow->getContentSize(), (engine::Size{150, 180}));
  arrow->setPosition({400, 640});
  arrow->setAnchorPoint({0.25F, 0.75F});
  arrow->setRotation(30);
  arrow->setScale(1.5F);
  arrow->setOpacity(128);
  root->addChild(arrow, 1);

  auto* title = engine::Label::createWithTTF("Quobiland 2048", "Bold.ttf", 64);
  title->setPosition({400, 1100});
  root->addChild(title, 2);
  auto* digits = engine::Label::createWithBMFont("num1.fnt", "1234567890");
  digits->setPosition({400, 250});
  digits->setScale(1.5F);
  root->addChild(digits, 2);
  advanceFrames(1);

  const runner::StagePicture picture = runner::renderStage();
  ASSERT_EQ(picture.width, 400);
  ASSERT_EQ(picture.height, 640);
  EXPECT_TRUE(
      test_support::matchesGolden("sprite_label", picture.width, picture.height, picture.rgba));
}

TEST_F(ScreenshotTest, CrossFadeBlendsBothScenes) {
  auto* red = engine::Scene::create();
  red->addChild(engine::LayerColor::create({255, 0, 0, 255}));
  runScene(red);
  auto* blue = engine::Scene::create();
  blue->addChild(engine::LayerColor::create({0, 0, 255, 255}));
  stage().replaceScene(blue);
  // Replaced between frames, the fade counts from the next step on: 16 of its 30 frames.
  advanceFrames(16);
  ASSERT_TRUE(stage().isInTransition());

  const runner::StagePicture picture = runner::renderStage();
  ASSERT_EQ(picture.rgba.size(), 400U * 640U * 4U);
  const double t = 16.0 / 30.0;
  // The outgoing scene at 1 - t over black, then the incoming one at t over that.
  const double redLeft = 255 * (1 - t) * (1 - t);
  const double blueTop = 255 * t;
  const std::size_t middle = (320U * 400U + 200U) * 4U;
  EXPECT_NEAR(picture.rgba[middle], redLeft, 3);
  EXPECT_NEAR(picture.rgba[middle + 1], 0, 1);
  EXPECT_NEAR(picture.rgba[middle + 2], blueTop, 3);
}

} // namespace

#endif

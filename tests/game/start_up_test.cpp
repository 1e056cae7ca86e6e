// Start-up, lifecycle handlers, entry points and VisibleRect.

#include "app/game_app.h"
#include "app/game_entry.h"
#include "app/visible_rect.h"
#include "engine/application.h"
#include "engine/asset_lookup.h"
#include "engine/audio.h"
#include "engine/jni_helper.h"
#include "engine/sprite.h"
#include "engine/stage.h"
#include "engine/view.h"
#include "play/play_layer.h"
#include "scenes/hello_world.h"
#include "scenes/loading_sence.h"
#include "support/game_fixture.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>

namespace {

using test_support::GameFixture;

// Starts the game from a chosen first scene and compares what start-up leaves in the shared engine
// objects: the stage and its view, the asset lookup, the frame rate and the application. Where a
// value could be right by chance, the test first sets it wrong or takes the object away. The
// visible area is 800 units wide and its height follows from the shape of the frame, so the frame
// size has to be set before the start. The background and foreground handlers and the entry points
// are called directly, as a host would call them.
struct FrameCase {
  float frameWidth;
  float frameHeight;
  // 800 * frameHeight / frameWidth, rounded up: 1080 x 1920 gives 1422.2 and so 1423, 1200 x 1600
  // gives 1066.7 and so 1067, and 1080 x 1728 gives exactly 1280.
  float visibleHeight;
};

class FixedWidthTest : public GameFixture, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(FixedWidthTest, VisibleSizeFollowsTheFrame) {
  useFrameSize(GetParam().frameWidth, GetParam().frameHeight);
  // Kept from before the start, to show that start-up configures this view and does not replace
  // it.
  engine::View* view = stage().getView();
  startPlay();
  EXPECT_EQ(stage().getView(), view) << "start-up must keep the host's view";
  EXPECT_EQ(view->getFrameSize(), (engine::Size{GetParam().frameWidth, GetParam().frameHeight}));
  EXPECT_EQ(view->getResolutionPolicy(), engine::ResolutionPolicy::FixedWidth);
  EXPECT_EQ(stage().getVisibleSize(), (engine::Size{800, GetParam().visibleHeight}));
  EXPECT_EQ(stage().getVisibleOrigin(), (engine::Vec2{0, 0}));
  EXPECT_FLOAT_EQ(game::VisibleRect::getScale(), 1.0F);
  EXPECT_EQ(play().visibleSize, (engine::Size{800, GetParam().visibleHeight}));
}

INSTANTIATE_TEST_SUITE_P(Frames, FixedWidthTest,
                         ::testing::Values(FrameCase{1080, 1920, 1423}, FrameCase{720, 1280, 1423},
                                           FrameCase{800, 1280, 1280}, FrameCase{1440, 2560, 1423},
                                           FrameCase{1080, 1728, 1280},
                                           FrameCase{1200, 1600, 1067}),
                         [](const auto& param) {
                           // Test names may hold only letters, digits and underscores. Without the
                           // cast, 1080 would become "1080.000000", and the point is not allowed.
                           return "Frame" +
                                  std::to_string(static_cast<int>(param.param.frameWidth)) + "x" +
                                  std::to_string(static_cast<int>(param.param.frameHeight));
                         });

class StartUpTest : public GameFixture {};

TEST_F(StartUpTest, ConfiguresLookupStatsFrameRateAndSurface) {
  // This and the next three settings are all wrong on purpose, so the checks below pass only if
  // start-up writes each of them.
  engine::AssetLookup::instance().setSearchResolutionsOrder({"elsewhere"});
  stage().setDisplayStats(true);
  stage().setAnimationInterval(0.5);
  engine::View::setGLContextAttrs({0, 0, 0, 0, 0, 0});

  startPlay();

  // The order is the order of search: the empty entry stands for the root and comes last, so a
  // file under res/ hides one of the same name there.
  EXPECT_EQ(engine::AssetLookup::instance().getSearchResolutionsOrder(),
            (std::vector<std::string>{"res/", "res/XML/", ""}));
  EXPECT_FALSE(stage().isDisplayStats());
  EXPECT_DOUBLE_EQ(stage().getAnimationInterval(), 1.0 / 60);
  const engine::GLContextAttrs attrs = engine::View::getGLContextAttrs();
  EXPECT_EQ(attrs.redBits, 8);
  EXPECT_EQ(attrs.greenBits, 8);
  EXPECT_EQ(attrs.blueBits, 8);
  EXPECT_EQ(attrs.alphaBits, 8);
  EXPECT_EQ(attrs.depthBits, 24);
  EXPECT_EQ(attrs.stencilBits, 8);
  EXPECT_FALSE(log_.contains("VeltoUmeng")) << "the analytics start-up hook does nothing";
  EXPECT_NE(dynamic_cast<game::GameApp*>(engine::Application::getInstance()), nullptr);
}

TEST_F(StartUpTest, MakesItsOwnViewOnlyWhenNoneExists) {
  // Without a view, start-up has to take its other path and create one.
  stage().setView(nullptr);
  startPlay();
  engine::View* view = stage().getView();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->getViewName(), "Quobiland");
  EXPECT_EQ(view->getFrameSize(), (engine::Size{400, 640}));
  // The 400 x 640 frame gives 800 * 640 / 400 = 1280.
  EXPECT_EQ(stage().getVisibleSize(), (engine::Size{800, 1280}));
}

TEST_F(StartUpTest, AssetInResWinsOverTheRoot) {
  temp_.write("res/probe.txt", "res");
  temp_.write("probe.txt", "root");
  startPlay();
  // A file that is not found gives an empty text here, so the comparison fails and nothing is
  // thrown.
  EXPECT_EQ(engine::AssetLookup::instance().getContents("probe.txt").value_or(""), "res");
}

TEST_F(StartUpTest, EachFirstSceneRunsAloneAfterConfiguring) {
  struct Case {
    game::StartScene scene;
    const char* layer;
    // A dynamic_cast needs its type at compile time, so each case brings its own check. The
    // lambdas capture nothing and therefore convert to this plain pointer.
    bool (*isLayer)(const engine::Node*);
  };
  const Case cases[] = {
      {game::StartScene::Loading, "loadingSence",
       [](const engine::Node* n) { return dynamic_cast<const game::loadingSence*>(n) != nullptr; }},
      {game::StartScene::Menu, "HelloWorld",
       [](const engine::Node* n) { return dynamic_cast<const game::HelloWorld*>(n) != nullptr; }},
      {game::StartScene::Play, "PlayLayer",
       [](const engine::Node* n) { return dynamic_cast<const game::PlayLayer*>(n) != nullptr; }},
  };
  for (const Case& c : cases) {
    // Set again in every round, before the start that reads it, so that each scene is checked
    // against the same 1423 height.
    useFrameSize(1080, 1920);
    startWith(c.scene);
    engine::Scene* running = stage().getRunningScene();
    ASSERT_NE(running, nullptr) << c.layer;
    // Stops the test before the first child is read from what may be an empty list.
    ASSERT_EQ(running->getChildrenCount(), 1U) << c.layer;
    EXPECT_TRUE(c.isLayer(running->getChildren()[0].get())) << c.layer;
    EXPECT_FALSE(stage().isInTransition()) << c.layer << ": the first scene needs no cross-fade";
    EXPECT_EQ(stage().getVisibleSize(), (engine::Size{800, 1423})) << c.layer;
    EXPECT_EQ(game::GameApp::firstSceneProblem(), "") << c.layer;
  }
}

TEST_F(StartUpTest, BackgroundStopsFramesAndForegroundResumesWithoutAudio) {
  startPlay();
  // Short enough to leave the map still dropping; the check after the return needs a movement that
  // is not yet finished.
  advance(0.2);
  // Drops the sounds of the start, so the last check sees only what the two handlers and the
  // frames after them play.
  engine::Audio::instance().clearRecords();
  const double time = stage().getTotalTime();
  const engine::Vec2 map = play().bombButton->getParent()->getPosition();

  // Stopping the frames is all: the analytics hooks do nothing, not even a log line.
  const std::size_t lines = log_.lines().size();
  game::enterBackground();
  EXPECT_FALSE(stage().isAnimating());
  EXPECT_EQ(log_.lines().size(), lines);
  // A whole second without a frame: the clock and the map must be exactly where they were, so the
  // comparisons need no tolerance.
  advance(1.0);
  EXPECT_DOUBLE_EQ(stage().getTotalTime(), time);
  EXPECT_EQ(play().bombButton->getParent()->getPosition(), map);

  game::enterForeground();
  EXPECT_TRUE(stage().isAnimating());
  EXPECT_EQ(log_.lines().size(), lines);
  advance(0.1);
  EXPECT_GT(stage().getTotalTime(), time);
  EXPECT_NE(play().bombButton->getParent()->getPosition(), map) << "the map drop goes on";
  EXPECT_TRUE(engine::Audio::instance().records().empty());
}

TEST_F(StartUpTest, EntryPoints) {
  JavaVM vm{};
  // The number is JNI version 1.4, which the library reports to the virtual machine when it is
  // loaded.
  EXPECT_EQ(JNI_OnLoad(&vm, nullptr), 0x00010004);
  EXPECT_EQ(engine::JniHelper::getJavaVM(), &vm);
  // vm lives on this test's stack and the helper holds its address, so the pointer has to be
  // cleared before the test returns.
  engine::JniHelper::setJavaVM(nullptr);

  quobiCreateApplication(nullptr, nullptr);
  EXPECT_TRUE(log_.contains("D/main: "));
  EXPECT_NE(dynamic_cast<game::GameApp*>(engine::Application::getInstance()), nullptr);
  engine::Application* app = engine::Application::getInstance();
  // A repeated call must keep the application that is already there; a second one would replace
  // the object that others may hold.
  quobiCreateApplication(nullptr, nullptr);
  EXPECT_EQ(engine::Application::getInstance(), app);
}

TEST_F(StartUpTest, VisibleRectIsReadOnceFromTheView) {
  useFrameSize(1080, 1920);
  startPlay();
  struct Case {
    const char* name;
    engine::Vec2 (*operation)();
    engine::Vec2 expected;
  };
  // The visible area is 800 x 1423 from the origin, so the middles are 800 / 2 = 400 and 1423 / 2
  // = 711.5.
  const Case cases[] = {
      {"left", game::VisibleRect::left, {0, 711.5F}},
      {"right", game::VisibleRect::right, {800, 711.5F}},
      {"top", game::VisibleRect::top, {400, 1423}},
      {"bottom", game::VisibleRect::bottom, {400, 0}},
      {"center", game::VisibleRect::center, {400, 711.5F}},
      {"leftTop", game::VisibleRect::leftTop, {0, 1423}},
      {"rightTop", game::VisibleRect::rightTop, {800, 1423}},
      {"leftBottom", game::VisibleRect::leftBottom, {0, 0}},
      {"rightBottom", game::VisibleRect::rightBottom, {800, 0}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.operation(), c.expected) << c.name;

  // Kept for the life of the process, whatever the view does later.
  stage().getView()->setDesignResolutionSize(1600, 1280, engine::ResolutionPolicy::ExactFit);
  // The view has just been given a 1600 x 1280 area, yet the old size is returned. Code that must
  // follow a later change has to ask the stage instead.
  EXPECT_EQ(game::VisibleRect::getVisibleRect().size, (engine::Size{800, 1423}));
  EXPECT_FLOAT_EQ(game::VisibleRect::getScale(), 1.0F);
}

} // namespace

/*
 * Brings the game up and passes lifecycle changes on to the stage and VeltoUmeng. Start-up makes
 * sure the stage has a view, sets the design resolution and asset folders, and only then builds
 * the first scene, which depends on them. The scene to run and the reason it failed are kept in
 * file-level variables, so callers set the scene before start-up and read the problem after it.
 */
#include "app/game_app.h"

#include "engine/asset_lookup.h"
#include "engine/layer.h"
#include "engine/log.h"
#include "engine/stage.h"
#include "engine/view.h"
#include "host/velto_umeng.h"
#include "play/play_layer.h"
#include "scenes/hello_world.h"
#include "scenes/loading_sence.h"

namespace game {

namespace {

constexpr float kDesignWidth = 800;
constexpr float kDesignHeight = 1280;
// Half the design size in both directions, so a window made here has the same 5:8 shape as the
// design.
constexpr float kOwnViewWidth = 400;
constexpr float kOwnViewHeight = 640;

// Keeps its value after a start-up; a later one runs the same scene unless it is set again.
StartScene gFirstScene = StartScene::Loading;
std::string gFirstSceneProblem;

// Null means failure, either from the scene's own factory or because the value names no scene;
// start-up turns both into a problem text.
engine::Scene* createFirstScene(StartScene which) {
  switch (which) {
  case StartScene::Loading:
    return loadingSence::createScene();
  case StartScene::Menu:
    return HelloWorld::createScene();
  case StartScene::Play:
    return PlayLayer::createScene();
  }
  // Reached only by a value outside the enumerators, such as a cast integer.
  return nullptr;
}

const char* sceneName(StartScene which) {
  switch (which) {
  case StartScene::Loading:
    return "the loading scene";
  case StartScene::Menu:
    return "the main menu";
  case StartScene::Play:
    return "the play scene";
  }
  return "an unknown first scene";
}

} // namespace

void GameApp::setFirstScene(StartScene scene) { gFirstScene = scene; }

const std::string& GameApp::firstSceneProblem() { return gFirstSceneProblem; }

// Static, so pictures can be looked up for early decoding before any GameApp exists. Start-up
// calls it again with the same list.
void GameApp::useAssetFolders() {
  engine::AssetLookup::instance().setSearchResolutionsOrder({"res", "res/XML"});
}

void GameApp::initGLContextAttrs() {
  engine::View::setGLContextAttrs({.redBits = 8,
                                   .greenBits = 8,
                                   .blueBits = 8,
                                   .alphaBits = 8,
                                   .depthBits = 24,
                                   .stencilBits = 8});
}

bool GameApp::applicationDidFinishLaunching() {
  VeltoUmeng::init();

  auto& stage = engine::Stage::instance();
  engine::View* view = stage.getView();
  // A view that already exists keeps its frame size; only the design resolution below is applied
  // to it.
  if (view == nullptr) {
    // Only where no host made the view (on the device the host always has).
    view = engine::View::create("Quobiland");
    view->setFrameSize(kOwnViewWidth, kOwnViewHeight);
    stage.setView(view);
  }
  view->setDesignResolutionSize(kDesignWidth, kDesignHeight, engine::ResolutionPolicy::FixedWidth);
  useAssetFolders();
  stage.setDisplayStats(false);
  stage.setAnimationInterval(1.0 / 60);

  // An empty text is read as success, so a problem left from an earlier start-up must go first.
  gFirstSceneProblem.clear();
  if (engine::Scene* scene = createFirstScene(gFirstScene)) {
    stage.runWithScene(scene);
  } else {
    // For the menu this gives "the main menu could not be set up".
    gFirstSceneProblem = std::string(sceneName(gFirstScene)) + " could not be set up";
    engine::log("start-up: %s", gFirstSceneProblem.c_str());
  }
  // True even without a scene; callers learn of that failure from firstSceneProblem.
  return true;
}

void GameApp::applicationDidEnterBackground() {
  engine::Stage::instance().stopAnimation();
  VeltoUmeng::onEnterBackground();
}

void GameApp::applicationWillEnterForeground() {
  engine::Stage::instance().startAnimation();
  VeltoUmeng::onEnterForeground();
}

} // namespace game

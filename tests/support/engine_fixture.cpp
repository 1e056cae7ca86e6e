/*
 * Puts the engine's process-wide singletons into a known state before and after a test, then
 * drives the stage by hand. Set-up resets first, installs a view and the fixture's own renderer on
 * the stage, and runs an empty scene last. From there time passes through fixed-length stage
 * steps, and touches go straight to the stage's handlers without stepping a frame.
 */
#include "engine_fixture.h"

#include "engine/asset_lookup.h"
#include "engine/audio.h"
#include "engine/random.h"
#include "engine/ref.h"
#include "engine/settings_store.h"
#include "engine/sprite_frame.h"
#include "engine/texture.h"
#include "engine/view.h"

#include <cmath>

namespace test_support {

void EngineTest::resetSingletons() {
  engine::Audio::instance().resetForTests();
  engine::Stage::instance().reset();
  engine::SpriteFrameCache::instance().removeAllSpriteFrames();
  engine::TextureCache::instance().removeAllTextures();
  engine::SettingsStore::instance().resetForTests();
  engine::AssetLookup::instance().setSearchPaths({""});
  engine::AssetLookup::instance().setSearchResolutionsOrder({});
  engine::View::setGLContextAttrs({});
  engine::seedRandom(engine::kDefaultRandomSeed);
  // Drained last, so that objects autoreleased before or during the resets above get their pending
  // release here.
  engine::AutoreleasePool::instance().drain();
}

void EngineTest::SetUp() {
  resetSingletons();
  auto* view = engine::View::createWithRect("test", {{0, 0}, {kDesignWidth, kDesignHeight}});
  view->setDesignResolutionSize(kDesignWidth, kDesignHeight, engine::ResolutionPolicy::FixedWidth);
  stage().setView(view);
  stage().setRenderer(&renderer_);
  runScene(engine::Scene::create());
}

void NodeTest::SetUp() {
  // The base must run first: until it has, scene() is null and there is nothing to add the node
  // to.
  EngineTest::SetUp();
  node_ = engine::Node::create();
  scene()->addChild(node_);
}

void EngineTest::TearDown() {
  // Before the fixture's renderer goes away, and so that nodes die while the test still runs.
  resetSingletons();
  // The fixture holds a plain pointer, which must not outlast the stage's reset.
  scene_ = nullptr;
}

void EngineTest::runScene(engine::Scene* scene) {
  scene_ = scene;
  stage().runWithScene(scene);
}

void EngineTest::advance(double seconds) {
  // Rounds rather than truncates, so a quotient just under a whole number does not lose a frame:
  // 0.5 s gives 30 frames.
  advanceFrames(static_cast<int>(std::lround(seconds / kFrame)));
}

void EngineTest::advanceFrames(int frames) {
  for (int i = 0; i < frames; ++i)
    stage().step(kFrame);
}

void EngineTest::touchDown(float x, float y) { stage().handleTouchBegan({x, y}); }
void EngineTest::touchMove(float x, float y) { stage().handleTouchMoved({x, y}); }
void EngineTest::touchUp(float x, float y) { stage().handleTouchEnded({x, y}); }

void EngineTest::tap(float x, float y) {
  touchDown(x, y);
  touchUp(x, y);
}

} // namespace test_support

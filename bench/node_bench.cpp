// One frame of the scene graph: update (actions, timers) plus the headless render traversal,
// and the cost of scheduling timers. Build in Release:
//   cmake -S . -B build/core-rel -DCMAKE_BUILD_TYPE=Release && cmake --build build/core-rel
//   build/core-rel/bench/node_bench

#include "engine/actions.h"
#include "engine/layer.h"
#include "engine/log.h"
#include "engine/scheduler.h"
#include "engine/sprite.h"
#include "engine/sprite_frame.h"
#include "engine/stage.h"
#include "engine/texture.h"
#include "engine/view.h"
#include "headless/headless_renderer.h"

#include <benchmark/benchmark.h>
#include <string>
#include <vector>

namespace {

constexpr double kFrame = 1.0 / 60.0;

/// A running stage with an 800 x 1280 view and the headless renderer; torn down on destruction.
class BenchStage {
public:
  BenchStage() {
    engine::Log::instance().setEcho(false);
    auto& stage = engine::Stage::instance();
    stage.reset();
    auto* view = engine::View::createWithRect("bench", {{0, 0}, {800, 1280}});
    view->setDesignResolutionSize(800, 1280, engine::ResolutionPolicy::FixedWidth);
    stage.setView(view);
    stage.setRenderer(&renderer_);
    scene_ = engine::Scene::create();
    stage.runWithScene(scene_);
  }
  ~BenchStage() { engine::Stage::instance().reset(); }
  BenchStage(const BenchStage&) = delete;
  BenchStage& operator=(const BenchStage&) = delete;

  [[nodiscard]] engine::Scene* scene() const { return scene_; }
  [[nodiscard]] const engine::HeadlessRenderer& renderer() const { return renderer_; }

private:
  engine::HeadlessRenderer renderer_;
  engine::Scene* scene_ = nullptr;
};

void BM_FrameOf150AnimatedSprites(benchmark::State& state) {
  const BenchStage stage;
  auto* texture =
      engine::Texture::create(76, 76, std::vector<std::uint8_t>(76 * 76 * 4, 255), "piece");
  auto* frame =
      engine::SpriteFrame::create(texture, {{0, 0}, {76, 76}}, false, {}, {76, 76}, "piece.png");
  for (int i = 0; i < 150; ++i) {
    auto* sprite = engine::Sprite::createWithSpriteFrame(frame);
    const int row = i / 10;
    const int col = i % 10;
    sprite->setPosition(static_cast<float>(40 + col * 76), static_cast<float>(100 + row * 76));
    sprite->runAction(engine::RepeatForever::create(engine::Sequence::create(
        {engine::MoveBy::create(0.5, {0, 10}), engine::MoveBy::create(0.5, {0, -10})})));
    stage.scene()->addChild(sprite, i % 3);
  }
  auto& engineStage = engine::Stage::instance();
  engineStage.step(kFrame);
  for (auto _ : state)
    engineStage.step(kFrame);
  state.counters["quads"] = static_cast<double>(stage.renderer().getLastFrameQuadCount());
  state.counters["binds"] = static_cast<double>(stage.renderer().getLastFrameTextureSwitches());
}
BENCHMARK(BM_FrameOf150AnimatedSprites);

void BM_Schedule1000Timers(benchmark::State& state) {
  const BenchStage stage;
  std::vector<engine::Node*> nodes;
  for (int i = 0; i < 100; ++i) {
    auto* node = engine::Node::create();
    stage.scene()->addChild(node);
    nodes.push_back(node);
  }
  std::vector<std::string> keys;
  keys.reserve(10);
  for (int i = 0; i < 10; ++i)
    keys.push_back("tick" + std::to_string(i));
  auto& scheduler = engine::Stage::instance().getScheduler();
  int fired = 0;
  for (auto _ : state) {
    for (engine::Node* node : nodes) {
      for (const std::string& key : keys)
        node->schedule(
            key, [&fired](float) { ++fired; }, 0.1F);
    }
    benchmark::DoNotOptimize(scheduler.getTimerCount());
    state.PauseTiming();
    scheduler.unscheduleAll();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_Schedule1000Timers);

void BM_UpdateOf1000Timers(benchmark::State& state) {
  const BenchStage stage;
  int fired = 0;
  for (int i = 0; i < 1000; ++i) {
    auto* node = engine::Node::create();
    stage.scene()->addChild(node);
    node->schedule(
        "tick", [&fired](float) { ++fired; }, 0.1F);
  }
  auto& scheduler = engine::Stage::instance().getScheduler();
  for (auto _ : state)
    scheduler.update(kFrame);
  benchmark::DoNotOptimize(fired);
}
BENCHMARK(BM_UpdateOf1000Timers);

// A layer gaining children in mixed z while it is searched by tag, as the prop buttons are when
// purchases arrive in a burst: each round adds a top-most flash and a low halo, then swaps the
// halo by its tag.
void BM_TagLookupWhileChildrenArrive(benchmark::State& state) {
  const BenchStage stage;
  const auto rounds = static_cast<int>(state.range(0));
  for (auto _ : state) {
    auto* layer = engine::Layer::create();
    stage.scene()->addChild(layer);
    for (int i = 0; i < rounds; ++i) {
      layer->removeChildByTag(7);
      layer->addChild(engine::Node::create(), 1000);
      layer->addChild(engine::Node::create(), 1, 7);
    }
    benchmark::DoNotOptimize(layer->getChildByTag(7));
    stage.scene()->removeChild(layer);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_TagLookupWhileChildrenArrive)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

} // namespace

#pragma once

#include "engine/geometry.h"
#include "engine/layer.h"
#include "engine/stage.h"
#include "headless/headless_renderer.h"

#include <gtest/gtest.h>

namespace test_support {

/// A fresh engine for every test: every engine singleton reset, an 800 x 1280 view (fixed
/// width), the headless renderer installed and an empty scene running. Time moves only
/// through `advance`, in 1/60 s frames.
class EngineTest : public ::testing::Test {
public:
  static constexpr double kFrame = 1.0 / 60.0;
  static constexpr float kDesignWidth = 800;
  static constexpr float kDesignHeight = 1280;

protected:
  void SetUp() override;
  void TearDown() override;

  [[nodiscard]] engine::Stage& stage() const { return engine::Stage::instance(); }
  /// The scene made by SetUp (or the one passed to `runScene`).
  [[nodiscard]] engine::Scene* scene() const { return scene_; }
  [[nodiscard]] engine::HeadlessRenderer& renderer() { return renderer_; }
  /// Runs `scene` at once in place of the current one (no cross-fade).
  void runScene(engine::Scene* scene);

  /// Steps whole frames until `seconds` of game time have passed (rounded to the nearest frame).
  void advance(double seconds);
  void advanceFrames(int frames);

  /// Touches in design units, origin bottom left, y up.
  void touchDown(float x, float y);
  void touchMove(float x, float y);
  void touchUp(float x, float y);
  /// Down and up at the same point, with no frame in between.
  void tap(float x, float y);

private:
  static void resetSingletons();

  engine::HeadlessRenderer renderer_;
  engine::Scene* scene_ = nullptr;
};

/// An EngineTest whose scene holds one plain node, `node_`, to run actions and timers on.
class NodeTest : public EngineTest {
protected:
  void SetUp() override;
  engine::Node* node_ = nullptr;
};

} // namespace test_support

using test_support::EngineTest;
using test_support::NodeTest;

#pragma once

// Headless reference renderer.
// Supports: counting quads and texture binds per frame, the last frame's numbers, optional
//   recording of the last frame's quads (global alpha already multiplied in), visible size.
// Does not support: pixels, blending, clipping, screenshots (use the SDL software target).

#include "engine/renderer.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace engine {

class HeadlessRenderer : public Renderer {
public:
  void beginFrame(Size visibleSize) override;
  using Renderer::drawQuad;
  void drawQuad(const Quad& quad) override;
  void endFrame() override;

  /// Completed frames.
  [[nodiscard]] std::uint64_t getFrameCount() const { return frames_; }
  /// Quads of the last completed frame.
  [[nodiscard]] std::size_t getLastFrameQuadCount() const { return lastQuads_; }
  /// Texture binds of the last completed frame: the first quad binds, then every change of
  /// texture (a flat quad counts as the null texture).
  [[nodiscard]] std::size_t getLastFrameTextureSwitches() const { return lastSwitches_; }
  [[nodiscard]] Size getLastVisibleSize() const { return visibleSize_; }
  /// When on, `getLastFrameQuads` holds the last completed frame's quads.
  void setRecordQuads(bool record) { record_ = record; }
  [[nodiscard]] const std::vector<Quad>& getLastFrameQuads() const { return lastFrame_; }

private:
  std::uint64_t frames_ = 0;
  std::size_t quads_ = 0;
  std::size_t switches_ = 0;
  std::size_t lastQuads_ = 0;
  std::size_t lastSwitches_ = 0;
  const Texture* boundTexture_ = nullptr;
  bool anyBound_ = false;
  Size visibleSize_;
  bool record_ = false;
  std::vector<Quad> currentFrame_;
  std::vector<Quad> lastFrame_;
};

} // namespace engine

/*
 * Tallies quads and texture changes from beginFrame on, drawing nothing, and publishes the totals
 * at endFrame.
 */
#include "headless/headless_renderer.h"

#include <algorithm>
#include <cmath>

namespace engine {

void HeadlessRenderer::beginFrame(Size visibleSize) {
  visibleSize_ = visibleSize;
  quads_ = 0;
  switches_ = 0;
  anyBound_ = false;
  boundTexture_ = nullptr;
  currentFrame_.clear();
}

void HeadlessRenderer::drawQuad(const Quad& quad) {
  ++quads_;
  // Null is a real binding for flat quads, so the flag makes a first flat quad count.
  if (!anyBound_ || quad.texture != boundTexture_) {
    ++switches_;
    anyBound_ = true;
    boundTexture_ = quad.texture;
  }
  if (!record_) return;
  Quad recorded = quad;
  const float alpha = static_cast<float>(quad.color.a) * getGlobalAlpha();
  // Alpha 255 at global alpha 0.5 gives 127.5, stored as 128.
  recorded.color.a = static_cast<std::uint8_t>(std::lround(std::clamp(alpha, 0.0F, 255.0F)));
  currentFrame_.push_back(recorded);
}

void HeadlessRenderer::endFrame() {
  ++frames_;
  lastQuads_ = quads_;
  lastSwitches_ = switches_;
  // With recording off, this leaves lastFrame_ empty.
  lastFrame_.swap(currentFrame_);
  currentFrame_.clear();
}

} // namespace engine

#pragma once

#include "engine/geometry.h"
#include "engine/texture.h"

#include <cstdint>

namespace engine {

/// One textured (or flat, when `texture` is null) quad in design units, y up.
/// Corners: 0 bottom-left, 1 bottom-right, 2 top-right, 3 top-left of the source picture.
/// `uv` are normalised texture coordinates with v = 0 at the top row of the texture.
struct Quad {
  const Texture* texture = nullptr;
  Vec2 corners[4];
  Vec2 uv[4];
  /// Tint and opacity; alpha already includes every cascading opacity.
  Color4B color;
};

/// Receives the quads of one frame in draw order (back to front). Backends: the headless one
/// counts them; the software one rasterises them into pixels (screenshots, window frames); the
/// SDL one has the software one rasterise them and presents the pixels in the window.
class Renderer {
public:
  virtual ~Renderer() = default;
  /// `visibleSize` is the design-unit area the frame shows.
  virtual void beginFrame(Size visibleSize) = 0;
  virtual void drawQuad(const Quad& quad) = 0;
  /// `quad` given in a node's space, moved to design units by `transform` first.
  void drawQuad(Quad quad, const Affine& transform) {
    for (auto& corner : quad.corners)
      corner = transform.apply(corner);
    drawQuad(quad);
  }
  virtual void endFrame() = 0;
  /// Multiplies the alpha of every quad that follows (scene cross-fades); 1 by default.
  void setGlobalAlpha(float alpha) { globalAlpha_ = alpha; }
  [[nodiscard]] float getGlobalAlpha() const { return globalAlpha_; }

private:
  float globalAlpha_ = 1;
};

} // namespace engine

#pragma once

#include "engine/actions.h"
#include "engine/node.h"
#include "engine/renderer.h"
#include "engine/sprite_frame.h"
#include "engine/texture.h"

#include <string>

namespace engine {

/// A node showing one sprite frame: a rectangle of a texture, possibly trimmed and stored
/// rotated. Content size is the frame's original size; the anchor is (0.5, 0.5). A missing
/// frame or file is logged once and gives an empty, zero-sized sprite that draws nothing.
class Sprite : public Node, public FrameDisplay {
public:
  /// Empty: no frame, zero size.
  static Sprite* create();
  /// The whole image file, loaded through the TextureCache.
  static Sprite* create(const std::string& fileName);
  /// A frame of the SpriteFrameCache.
  static Sprite* createWithSpriteFrameName(const std::string& frameName);
  static Sprite* createWithSpriteFrame(SpriteFrame* frame);
  /// The whole texture; null gives an empty sprite.
  static Sprite* createWithTexture(Texture* texture);
  /// `rect` in texture pixels, top-left origin, not rotated.
  static Sprite* createWithTexture(Texture* texture, Rect rect);

  // Set-up for subclasses' factories; each always succeeds (falling back to an empty sprite).
  bool init() override;
  bool initWithFile(const std::string& fileName);
  bool initWithSpriteFrameName(const std::string& frameName);
  bool initWithSpriteFrame(SpriteFrame* frame);
  bool initWithTexture(Texture* texture);
  bool initWithTexture(Texture* texture, Rect rect);

  /// Shows `frame` and takes its original size as content size; null empties the sprite.
  void setSpriteFrame(SpriteFrame* frame);
  /// An unknown name is logged once by the cache and leaves the current frame shown.
  void setSpriteFrame(const std::string& frameName);
  [[nodiscard]] SpriteFrame* getSpriteFrame() const { return frame_.get(); }
  void setDisplayFrame(SpriteFrame* frame) override { setSpriteFrame(frame); }
  [[nodiscard]] SpriteFrame* getDisplayFrame() const override { return frame_.get(); }
  [[nodiscard]] bool isFrameDisplayed(const SpriteFrame* frame) const {
    return frame != nullptr && frame == frame_.get();
  }

  /// Null for an empty sprite.
  [[nodiscard]] Texture* getTexture() const;
  /// Shows `rect` (texture pixels, top-left origin, not rotated) of the current texture, untrimmed;
  /// the content size becomes the rectangle's size. Ignored (logged) on an empty sprite.
  void setTextureRect(Rect rect);
  /// The frame's rectangle in the texture as stored; zero for an empty sprite.
  [[nodiscard]] Rect getTextureRect() const;

  /// Mirrors the picture inside the content rectangle.
  void setFlippedX(bool flipped) { flippedX_ = flipped; }
  [[nodiscard]] bool isFlippedX() const { return flippedX_; }
  void setFlippedY(bool flipped) { flippedY_ = flipped; }
  [[nodiscard]] bool isFlippedY() const { return flippedY_; }

  /// The frame name, else the image file name (also the name asked for when it was missing).
  [[nodiscard]] std::string getDebugFrameName() const override;

  /// The sprite's quad in node space (before any transform), coloured with the tint and
  /// `opacity` (0 to 1, the displayed opacity). False when there is nothing to draw.
  bool getLocalQuad(Quad& quad, float opacity) const;
  void draw(Renderer& renderer, const Affine& transform, float opacity) override;

protected:
  Sprite();

private:
  RefPtr<SpriteFrame> frame_;
  std::string requestedName_;
  bool flippedX_ = false;
  bool flippedY_ = false;
};

/// A node whose children are sprites of one texture, so backends can draw them without texture
/// switches. It draws its children like any node; it adds no look of its own.
class SpriteBatchNode : public Node {
public:
  /// A missing texture is logged (once, by the TextureCache) and gives a batch that accepts
  /// only empty sprites.
  /// `capacity` is the number of children it makes room for at once; it grows past it as needed.
  static SpriteBatchNode* create(const std::string& textureFile, std::size_t capacity = 29);
  static SpriteBatchNode* createWithTexture(Texture* texture);
  [[nodiscard]] Texture* getTexture() const { return texture_.get(); }

  // These check the child before adding it: anything but a Sprite of this texture (or an empty
  // Sprite) is refused with a log line. Adding through a plain Node pointer skips the check.
  void addChild(Node* child);
  void addChild(Node* child, int localZOrder);
  void addChild(Node* child, int localZOrder, int tag);

protected:
  SpriteBatchNode() = default;

private:
  [[nodiscard]] bool accepts(Node* child) const;
  RefPtr<Texture> texture_;
  std::string textureName_;
};

} // namespace engine

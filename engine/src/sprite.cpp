/*
 * Turns sprite frames into textured quads and groups sprites that share one texture. The
 * initializers all go through setSpriteFrame(SpriteFrame*), which holds the frame, clears the
 * requested name and resizes the node. A sprite without a frame is legal: it has zero size and
 * draws nothing. draw rebuilds the quad through getLocalQuad on each call, so a new frame, flip or
 * colour needs no cache to be refreshed. SpriteBatchNode compares textures only when a child is
 * added.
 */
#include "engine/sprite.h"

#include "engine/log.h"

#include <cmath>
#include <utility>

namespace engine {

namespace {

// Clamps before scaling so the cast cannot wrap: 1.2 gives 255 instead of 306 cut down to 50, and
// 0.5 rounds to 128.
std::uint8_t toByte(float unit) {
  const float clamped = unit < 0 ? 0 : (unit > 1 ? 1 : unit);
  return static_cast<std::uint8_t>(std::lround(clamped * 255.0F));
}

} // namespace

Sprite::Sprite() { setAnchorPoint({0.5F, 0.5F}); }

// As in the other factories, the result belongs to the autorelease pool, which Stage::step drains;
// a caller who keeps the sprite must take a reference before then.
Sprite* Sprite::create() {
  auto* sprite = new Sprite();
  sprite->init();
  sprite->autorelease();
  return sprite;
}

Sprite* Sprite::create(const std::string& fileName) {
  auto* sprite = new Sprite();
  sprite->initWithFile(fileName);
  sprite->autorelease();
  return sprite;
}

Sprite* Sprite::createWithSpriteFrameName(const std::string& frameName) {
  auto* sprite = new Sprite();
  sprite->initWithSpriteFrameName(frameName);
  sprite->autorelease();
  return sprite;
}

Sprite* Sprite::createWithSpriteFrame(SpriteFrame* frame) {
  auto* sprite = new Sprite();
  sprite->initWithSpriteFrame(frame);
  sprite->autorelease();
  return sprite;
}

Sprite* Sprite::createWithTexture(Texture* texture) {
  auto* sprite = new Sprite();
  sprite->initWithTexture(texture);
  sprite->autorelease();
  return sprite;
}

Sprite* Sprite::createWithTexture(Texture* texture, Rect rect) {
  auto* sprite = new Sprite();
  sprite->initWithTexture(texture, rect);
  sprite->autorelease();
  return sprite;
}

bool Sprite::init() {
  setSpriteFrame(nullptr);
  return true;
}

// Returns true even for a missing file: the sprite is then empty but remembers the name for log
// messages.
bool Sprite::initWithFile(const std::string& fileName) {
  Texture* texture = TextureCache::instance().addImage(fileName); // logs a missing file once
  if (texture == nullptr) {
    setSpriteFrame(nullptr);
    // Must follow setSpriteFrame, which clears this name.
    requestedName_ = fileName;
    return true;
  }
  const Size size{static_cast<float>(texture->getWidth()),
                  static_cast<float>(texture->getHeight())};
  // The whole texture becomes an unrotated, untrimmed frame, so the quad fills the content size
  // exactly.
  setSpriteFrame(SpriteFrame::create(texture, Rect{{0, 0}, size}, false, {0, 0}, size, fileName));
  return true;
}

bool Sprite::initWithSpriteFrameName(const std::string& frameName) {
  SpriteFrame* frame = SpriteFrameCache::instance().getSpriteFrameByName(frameName);
  setSpriteFrame(frame);
  // Stored even when the frame was found, but getDebugFrameName prefers the frame's own name. A
  // sprite made through an alias therefore reports the name the frame was created with.
  requestedName_ = frameName;
  return true;
}

bool Sprite::initWithSpriteFrame(SpriteFrame* frame) {
  if (frame == nullptr) log("Sprite: null sprite frame; the sprite is empty");
  setSpriteFrame(frame);
  return true;
}

bool Sprite::initWithTexture(Texture* texture) {
  if (texture == nullptr) return initWithSpriteFrame(nullptr);
  const Size size{static_cast<float>(texture->getWidth()),
                  static_cast<float>(texture->getHeight())};
  return initWithTexture(texture, Rect{{0, 0}, size});
}

// The rectangle is in texture pixels, counted down from the top row, and becomes the content size
// as well.
bool Sprite::initWithTexture(Texture* texture, Rect rect) {
  if (texture == nullptr) return initWithSpriteFrame(nullptr);
  setSpriteFrame(SpriteFrame::create(texture, rect, false, {0, 0}, rect.size, texture->getName()));
  return true;
}

// The content size is the untrimmed original size, not the stored rectangle. Frames trimmed
// differently but cut from equal originals therefore keep their place when swapped.
void Sprite::setSpriteFrame(SpriteFrame* frame) {
  frame_ = frame;
  requestedName_.clear();
  setContentSize(frame != nullptr ? frame->getOriginalSize() : Size{});
}

// An unknown name leaves the current frame in place, whereas initWithSpriteFrameName empties the
// sprite.
void Sprite::setSpriteFrame(const std::string& frameName) {
  if (SpriteFrame* frame = SpriteFrameCache::instance().getSpriteFrameByName(frameName)) {
    setSpriteFrame(frame);
  }
}

Texture* Sprite::getTexture() const { return frame_ ? frame_->getTexture() : nullptr; }

void Sprite::setTextureRect(Rect rect) {
  Texture* texture = getTexture();
  if (texture == nullptr) {
    log("Sprite %s: setTextureRect on an empty sprite ignored", getDebugFrameName().c_str());
    return;
  }
  // A texture implies a frame, so frame_ can be read here. The new frame keeps the old name but
  // drops its rotation, offset and original size.
  setSpriteFrame(SpriteFrame::create(texture, rect, false, {0, 0}, rect.size, frame_->getName()));
}

Rect Sprite::getTextureRect() const { return frame_ ? frame_->getRect() : Rect{}; }

std::string Sprite::getDebugFrameName() const {
  if (frame_) return frame_->getName();
  return requestedName_;
}

// Gives the quad in the node's own coordinates, with corners running bottom-left, bottom-right,
// top-right, top-left and uv in the same order. On false the quad is untouched; a texture without
// area is refused because its sides are divisors below.
bool Sprite::getLocalQuad(Quad& quad, float opacity) const {
  const Texture* texture = getTexture();
  if (texture == nullptr || texture->getWidth() <= 0 || texture->getHeight() <= 0) return false;
  const Rect& rect = frame_->getRect();
  const bool rotated = frame_->isRotated();
  const Size content = getContentSize();
  // The trimmed picture upright, centred in the original size and moved by the offset (y up).
  const float width = rotated ? rect.size.height : rect.size.width;
  const float height = rotated ? rect.size.width : rect.size.height;
  const Vec2 offset = frame_->getOffset();
  // For a 40 wide picture in a content width of 100 with offset 10, left is 30 + 10 = 40.
  float left = (content.width - width) / 2 + offset.x;
  float bottom = (content.height - height) / 2 + offset.y;
  // The flip mirrors about the centre of the content, so trim margins change sides too: left 40 in
  // the example becomes 100 - 40 - 40 = 20.
  if (flippedX_) left = content.width - left - width;
  if (flippedY_) bottom = content.height - bottom - height;
  const float right = left + width;
  const float top = bottom + height;

  // Corners follow the source picture, so a flip just swaps where they land.
  const float pictureLeft = flippedX_ ? right : left;
  const float pictureRight = flippedX_ ? left : right;
  const float pictureBottom = flippedY_ ? top : bottom;
  const float pictureTop = flippedY_ ? bottom : top;
  quad.corners[0] = {pictureLeft, pictureBottom};
  quad.corners[1] = {pictureRight, pictureBottom};
  quad.corners[2] = {pictureRight, pictureTop};
  quad.corners[3] = {pictureLeft, pictureTop};

  const auto textureWidth = static_cast<float>(texture->getWidth());
  const auto textureHeight = static_cast<float>(texture->getHeight());
  const float u0 = rect.getMinX() / textureWidth;
  const float u1 = rect.getMaxX() / textureWidth;
  const float v0 = rect.getMinY() / textureHeight; // top row of the stored rectangle
  const float v1 = rect.getMaxY() / textureHeight;
  if (rotated) {
    // Stored turned 90 degrees clockwise: the picture's left edge is the stored top edge.
    quad.uv[0] = {u0, v0};
    quad.uv[1] = {u0, v1};
    quad.uv[2] = {u1, v1};
    quad.uv[3] = {u1, v0};
  } else {
    quad.uv[0] = {u0, v1};
    quad.uv[1] = {u1, v1};
    quad.uv[2] = {u1, v0};
    quad.uv[3] = {u0, v0};
  }
  const Color3B tint = getColor();
  quad.color = {tint.r, tint.g, tint.b, toByte(opacity)};
  quad.texture = texture;
  return true;
}

void Sprite::draw(Renderer& renderer, const Affine& transform, float opacity) {
  Quad quad;
  if (getLocalQuad(quad, opacity)) renderer.drawQuad(quad, transform);
}

// If the texture cannot be loaded the batch still exists, but it then takes only sprites that have
// no texture.
SpriteBatchNode* SpriteBatchNode::create(const std::string& textureFile, std::size_t capacity) {
  auto* batch = new SpriteBatchNode();
  batch->reserveChildren(capacity);
  batch->texture_ = TextureCache::instance().addImage(textureFile);
  batch->textureName_ = textureFile;
  batch->autorelease();
  return batch;
}

SpriteBatchNode* SpriteBatchNode::createWithTexture(Texture* texture) {
  auto* batch = new SpriteBatchNode();
  batch->texture_ = texture;
  batch->textureName_ = texture != nullptr ? texture->getName() : std::string();
  batch->autorelease();
  return batch;
}

// Empty sprites pass because they have no texture to conflict. A frame set after the child was
// added is not compared again.
bool SpriteBatchNode::accepts(Node* child) const {
  if (child == nullptr) return true; // Node::addChild logs it
  const auto* sprite = dynamic_cast<const Sprite*>(child);
  if (sprite == nullptr) {
    log("SpriteBatchNode %s: only sprites can be children; refused", textureName_.c_str());
    return false;
  }
  const Texture* texture = sprite->getTexture();
  if (texture != nullptr && texture != texture_.get()) {
    log("SpriteBatchNode %s: sprite %s uses texture %s; refused", textureName_.c_str(),
        sprite->getDebugFrameName().c_str(), texture->getName().c_str());
    return false;
  }
  return true;
}

// All three overloads filter first, so a refused child is never attached.
void SpriteBatchNode::addChild(Node* child) {
  if (accepts(child)) Node::addChild(child);
}

void SpriteBatchNode::addChild(Node* child, int localZOrder) {
  if (accepts(child)) Node::addChild(child, localZOrder);
}

void SpriteBatchNode::addChild(Node* child, int localZOrder, int tag) {
  if (accepts(child)) Node::addChild(child, localZOrder, tag);
}

} // namespace engine

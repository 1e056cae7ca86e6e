#pragma once

#include "engine/geometry.h"
#include "engine/node.h"

namespace engine {

/// Root of a screen. Fills the visible area: content size = visible size, anchor (0, 0).
class Scene : public Node {
public:
  static Scene* create();
  /// A scene holding `content` as its one child; null when `content` is null (its set-up
  /// failed). Autoreleased.
  static Scene* createWith(Node* content);

protected:
  Scene();
};

/// A full-screen container: content size = visible size (taken when constructed), anchor (0, 0).
class Layer : public Node {
public:
  static Layer* create();

protected:
  Layer();
};

/// A layer drawn as one flat quad of its colour; its alpha is the node's opacity.
class LayerColor : public Layer {
public:
  /// Full-screen.
  static LayerColor* create(Color4B color);
  /// Width and height in design units.
  static LayerColor* create(Color4B color, float width, float height);
  virtual bool init(Color4B color, float width, float height);
  using Node::init;
  void draw(Renderer& renderer, const Affine& transform, float opacity) override;

protected:
  LayerColor() = default;
};

} // namespace engine

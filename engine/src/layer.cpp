/*
 * Provides screen-sized container nodes and a rectangle filled with one colour. The constructors
 * take their size from the stage, so its visible size must be set up before such a node is made.
 * The coloured layer keeps its colour and alpha in the ordinary node properties and builds its
 * quad from them at each draw.
 */
#include "engine/layer.h"

#include "engine/renderer.h"
#include "engine/stage.h"

#include <algorithm>
#include <cmath>

namespace engine {

// Sized when constructed, so subclasses get the full screen whether or not their init chains up.
Scene::Scene() { setContentSize(Stage::instance().getVisibleSize()); }

Scene* Scene::create() { return initAndAutorelease(new Scene()); }

Scene* Scene::createWith(Node* content) {
  // Without content no scene is made, so the caller gets null instead of an empty scene.
  if (content == nullptr) return nullptr;
  Scene* scene = create();
  if (scene != nullptr) scene->addChild(content);
  return scene;
}

Layer::Layer() { setContentSize(Stage::instance().getVisibleSize()); }

Layer* Layer::create() { return initAndAutorelease(new Layer()); }

LayerColor* LayerColor::create(Color4B color) {
  const Size visible = Stage::instance().getVisibleSize();
  return create(color, visible.width, visible.height);
}

LayerColor* LayerColor::create(Color4B color, float width, float height) {
  return initAndAutorelease(new LayerColor(), color, width, height);
}

bool LayerColor::init(Color4B color, float width, float height) {
  setContentSize(Size{width, height});
  setColor(Color3B{color.r, color.g, color.b});
  // Storing alpha as node opacity lets later opacity changes and fades act on the fill.
  setOpacity(color.a);
  return true;
}

void LayerColor::draw(Renderer& renderer, const Affine& transform, float opacity) {
  const Size size = getContentSize();
  if (size.width <= 0 || size.height <= 0) return;
  Quad quad;
  // The corners are put into world space here, so drawQuad() is called without a transform.
  quad.corners[0] = transform.apply({0, 0});
  quad.corners[1] = transform.apply({size.width, 0});
  quad.corners[2] = transform.apply({size.width, size.height});
  quad.corners[3] = transform.apply({0, size.height});
  const Color3B color = getColor();
  // The opacity passed in already includes the node's own. Alpha 128 under a parent at 0.5 gives
  // 0.251, or 64.
  const long alpha = std::lround(std::clamp(opacity, 0.0F, 1.0F) * 255.0F);
  quad.color = Color4B{color.r, color.g, color.b, static_cast<std::uint8_t>(alpha)};
  renderer.drawQuad(quad);
}

} // namespace engine

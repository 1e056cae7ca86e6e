/*
 * Implements buttons and the menu that feeds them touches. A menu owns one touch listener and
 * follows one pressed item at a time in selectedItem_: touchBegan() picks it, touchMoved()
 * switches its pressed look, and touchEnded() activates it if the finger is still on it. Picture
 * items hold up to three child nodes and show the one that fits their enabled and selected state.
 * Call-backs may tear down the item or the whole menu, so references are held around them.
 */
#include "engine/menu.h"

#include "engine/log.h"
#include "engine/sprite.h"
#include "engine/sprite_frame.h"
#include "engine/stage.h"
#include "engine/touch.h"

namespace engine {

namespace {

// Atlas frames win over image files of the same name.
Node* pictureNamed(const std::string& name) {
  // An empty name means no picture, which leaves that slot of the item empty.
  if (name.empty()) return nullptr;
  if (SpriteFrameCache::instance().hasFrame(name)) return Sprite::createWithSpriteFrameName(name);
  return Sprite::create(name);
}

constexpr int kNormalZ = 0;
constexpr int kSelectedZ = 1;
constexpr int kDisabledZ = 2;

} // namespace

// --- MenuItem ---

MenuItem::MenuItem() {
  setAnchorPoint({0.5F, 0.5F});
  // Fading the item must fade its pictures too; without cascading, children are drawn as if the
  // item were fully opaque.
  setCascadeOpacityEnabled(true);
}

MenuItem* MenuItem::create(Callback callback) {
  auto* item = initAndAutorelease(new MenuItem());
  if (item != nullptr) item->setCallback(std::move(callback));
  return item;
}

// A disabled item, or one without a call-back, ignores the call silently.
void MenuItem::activate() {
  if (!enabled_ || !callback_) return;
  // The call-back may remove this item (closing its popup) or replace its own call-back.
  const RefPtr<MenuItem> keep(this);
  const Callback callback = callback_;
  callback(this);
}

// --- MenuItemSprite ---

MenuItemSprite* MenuItemSprite::create(Node* normal, Node* selected, Callback callback) {
  return create(normal, selected, nullptr, std::move(callback));
}

MenuItemSprite* MenuItemSprite::create(Node* normal, Node* selected, Node* disabled,
                                       Callback callback) {
  auto* item = initAndAutorelease(new MenuItemSprite());
  if (item == nullptr) return nullptr;
  item->initImages(normal, selected, disabled);
  item->setCallback(std::move(callback));
  return item;
}

void MenuItemSprite::initImages(Node* normal, Node* selected, Node* disabled) {
  setNormalImage(normal);
  setSelectedImage(selected);
  setDisabledImage(disabled);
}

// The slot is a plain pointer to a child; the child list holds the reference that keeps the
// picture alive. Slot and child list must therefore change together. Passing null empties the
// slot.
void MenuItemSprite::replaceImage(Node*& slot, Node* image, int zOrder) {
  // Must come before the parent check: the current picture has this item as its parent and would
  // be reported as a mistake.
  if (image == slot) return;
  if (image != nullptr && image->getParent() != nullptr) {
    log("MenuItemSprite: the picture already has a parent; ignored");
    // The slot keeps its old picture when the new one is refused.
    return;
  }
  if (slot != nullptr) removeChild(slot, true);
  slot = image;
  if (image != nullptr) {
    // Places the picture's lower left corner on the item's own, so the normal picture covers
    // exactly the item's content rectangle.
    image->setAnchorPoint({0, 0});
    image->setPosition(0, 0);
    addChild(image, zOrder);
  }
}

void MenuItemSprite::setNormalImage(Node* image) {
  replaceImage(normal_, image, kNormalZ);
  // Only the normal picture sets the size, so the item does not change size while pressed.
  // Removing that picture leaves the last size in force.
  if (normal_ != nullptr) setContentSize(normal_->getContentSize());
  updateShown();
}

void MenuItemSprite::setSelectedImage(Node* image) {
  replaceImage(selectedImage_, image, kSelectedZ);
  updateShown();
}

void MenuItemSprite::setDisabledImage(Node* image) {
  replaceImage(disabled_, image, kDisabledZ);
  updateShown();
}

void MenuItemSprite::selected() {
  // The base class records the state first, since updateShown() reads it back. The two methods
  // below rely on the same order.
  MenuItem::selected();
  updateShown();
}

void MenuItemSprite::unselected() {
  MenuItem::unselected();
  updateShown();
}

void MenuItemSprite::setEnabled(bool enabled) {
  MenuItem::setEnabled(enabled);
  updateShown();
}

// Disabled wins over selected, and a missing picture falls back to the normal one. A disabled item
// without a disabled picture thus looks normal even when selected. Every method that changes a
// picture or a state must end here, or two pictures could show at once.
void MenuItemSprite::updateShown() {
  Node* shown = normal_;
  if (!isEnabled()) {
    if (disabled_ != nullptr) shown = disabled_;
  } else if (isSelected() && selectedImage_ != nullptr) {
    shown = selectedImage_;
  }
  for (Node* image : {normal_, selectedImage_, disabled_}) {
    if (image != nullptr) image->setVisible(image == shown);
  }
}

// --- MenuItemImage ---

MenuItemImage* MenuItemImage::create() { return initAndAutorelease(new MenuItemImage()); }

MenuItemImage* MenuItemImage::create(const std::string& normalImage,
                                     const std::string& selectedImage, Callback callback) {
  return create(normalImage, selectedImage, std::string(), std::move(callback));
}

MenuItemImage* MenuItemImage::create(const std::string& normalImage,
                                     const std::string& selectedImage,
                                     const std::string& disabledImage, Callback callback) {
  auto* item = initAndAutorelease(new MenuItemImage());
  if (item == nullptr) return nullptr;
  item->initImages(pictureNamed(normalImage), pictureNamed(selectedImage),
                   pictureNamed(disabledImage));
  item->setCallback(std::move(callback));
  return item;
}

// --- Menu ---

Menu::Menu() {
  const Stage& stage = Stage::instance();
  const Size visible = stage.getVisibleSize();
  const Vec2 origin = stage.getVisibleOrigin();
  setContentSize(visible);
  setPosition(origin.x + visible.width / 2, origin.y + visible.height / 2);
  setCascadeOpacityEnabled(true);
  auto* listener = TouchListener::create();
  // A touch taken by an item should not also reach listeners behind the menu.
  listener->setSwallowTouches(true);
  // The listener dies with this node, so capturing `this` is safe.
  listener->onTouchBegan = [this](Touch* touch) { return touchBegan(touch); };
  listener->onTouchMoved = [this](Touch* touch) { touchMoved(touch); };
  listener->onTouchEnded = [this](Touch* touch) { touchEnded(touch); };
  listener->onTouchCancelled = [this](Touch* touch) { touchCancelled(touch); };
  addTouchListener(listener);
}

Menu* Menu::create() { return initAndAutorelease(new Menu()); }

Menu* Menu::create(std::initializer_list<MenuItem*> items) {
  auto* menu = create();
  if (menu == nullptr) return nullptr;
  for (MenuItem* item : items) {
    if (item == nullptr) {
      log("Menu::create: null item skipped");
      continue;
    }
    // An item that already has a parent is refused and logged by addChild(), and the rest are
    // still added.
    menu->addChild(item);
  }
  return menu;
}

Menu* Menu::createWithItem(MenuItem* item) { return create({item}); }

void Menu::onExit() {
  // A menu leaving mid-touch may not get the end of that touch, so the item is released here.
  // Otherwise it would still look pressed on return.
  if (selectedItem_) {
    selectedItem_->unselected();
    selectedItem_.reset();
  }
  Node::onExit();
}

// The item can be removed, hidden or disabled while the finger is down, and selectedItem_ still
// keeps it alive. So its parent and state are checked on each call. The touch is converted to the
// menu's space because the item's rectangle is compared there.
bool Menu::touchIsOn(const MenuItem* item, const Touch* touch) const {
  if (item == nullptr || item->getParent() != this || !item->isVisible() || !item->isEnabled()) {
    return false;
  }
  return item->rect().containsPoint(convertToNodeSpace(touch->getLocation()));
}

MenuItem* Menu::itemForTouch(const Touch* touch) const {
  const auto& children = getChildren();
  // Children are sorted in drawing order, so going backwards finds the topmost item first where
  // items overlap.
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    auto* item = dynamic_cast<MenuItem*>(it->get());
    if (item != nullptr && touchIsOn(item, touch)) return item;
  }
  return nullptr;
}

bool Menu::touchBegan(Touch* touch) {
  if (!enabled_ || !isVisible()) return false;
  // A new touch takes over from one that never ended, so the earlier item does not stay pressed.
  if (selectedItem_) {
    selectedItem_->unselected();
    selectedItem_.reset();
  }
  MenuItem* item = itemForTouch(touch);
  if (item == nullptr) return false;
  // The reference keeps the item alive until the touch ends, even if it is removed from the menu.
  selectedItem_ = item;
  item->selected();
  return true;
}

// The touch stays bound to the item it began on. Sliding off releases the look and sliding back
// restores it, but sliding onto a neighbour does not press that one. The isSelected() checks make
// the notifications fire on changes alone.
void Menu::touchMoved(Touch* touch) {
  if (!selectedItem_) return;
  const bool on = touchIsOn(selectedItem_.get(), touch);
  if (on && !selectedItem_->isSelected()) {
    selectedItem_->selected();
  } else if (!on && selectedItem_->isSelected()) {
    selectedItem_->unselected();
  }
}

void Menu::touchEnded(Touch* touch) {
  // The member is emptied before any item code runs, so a call-back that removes the menu or
  // starts a new selection finds no stale item.
  const RefPtr<MenuItem> item = std::move(selectedItem_);
  selectedItem_.reset();
  if (!item) return;
  // Tested before unselected(), which is item code and could change the item's state.
  const bool on = touchIsOn(item.get(), touch);
  item->unselected();
  // The menu may have been disabled since the touch began.
  if (!on || !enabled_) return;
  // The call-back may remove the menu, whose listener is still running this method.
  const RefPtr<Menu> keep(this);
  item->activate();
}

void Menu::touchCancelled(Touch* /*touch*/) {
  if (!selectedItem_) return;
  selectedItem_->unselected();
  selectedItem_.reset();
}

// Stacks the children downwards around the menu's origin, in drawing order. It sets positions to
// centres, so it expects children anchored in the middle, as items are by default.
void Menu::alignItemsVerticallyWithPadding(float padding) {
  // Starting at minus one padding cancels the extra gap the loop adds. Heights 40 and 20 with
  // padding 10 give 70; y starts at 35, so the centres are 15 and -25 and the stack ends at -35.
  float height = -padding;
  for (const auto& child : getChildren()) {
    height += child->getContentSize().height * child->getScaleY() + padding;
  }
  float y = height / 2;
  for (const auto& child : getChildren()) {
    const float h = child->getContentSize().height * child->getScaleY();
    child->setPosition(0, y - h / 2);
    y -= h + padding;
  }
}

void Menu::alignItemsHorizontallyWithPadding(float padding) {
  float width = -padding;
  for (const auto& child : getChildren()) {
    width += child->getContentSize().width * child->getScaleX() + padding;
  }
  // Widths 100 and 50 with padding 10 give 160, so x starts at -80 and the centres are -30 and 55.
  float x = -width / 2;
  for (const auto& child : getChildren()) {
    const float w = child->getContentSize().width * child->getScaleX();
    child->setPosition(x + w / 2, 0);
    x += w + padding;
  }
}

} // namespace engine

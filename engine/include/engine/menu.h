#pragma once

#include "engine/geometry.h"
#include "engine/node.h"
#include "engine/ref.h"

#include <functional>
#include <initializer_list>
#include <string>

namespace engine {

class Touch;

/// A tappable child of a Menu; with a content size and no picture it is an invisible tap
/// catcher. Anchor (0.5, 0.5).
class MenuItem : public Node {
public:
  /// Gets the item itself.
  using Callback = std::function<void(Ref*)>;

  static MenuItem* create(Callback callback = {});
  void setCallback(Callback callback) { callback_ = std::move(callback); }
  /// Fires the call-back when enabled.
  virtual void activate();
  virtual void selected() { selected_ = true; }
  virtual void unselected() { selected_ = false; }
  [[nodiscard]] bool isSelected() const { return selected_; }
  virtual void setEnabled(bool enabled) { enabled_ = enabled; }
  [[nodiscard]] bool isEnabled() const { return enabled_; }
  /// The tap area: the bounding box, in the menu's space.
  [[nodiscard]] Rect rect() const { return getBoundingBox(); }

protected:
  MenuItem();

private:
  Callback callback_;
  bool selected_ = false;
  bool enabled_ = true;
};

/// An item showing one of up to three nodes: normal, selected (while pressed, if given) and
/// disabled (if given). Content size = the normal picture's.
class MenuItemSprite : public MenuItem {
public:
  static MenuItemSprite* create(Node* normal, Node* selected, Callback callback = {});
  static MenuItemSprite* create(Node* normal, Node* selected, Node* disabled, Callback callback);
  void setNormalImage(Node* image);
  void setSelectedImage(Node* image);
  void setDisabledImage(Node* image);
  [[nodiscard]] Node* getNormalImage() const { return normal_; }
  [[nodiscard]] Node* getSelectedImage() const { return selectedImage_; }
  [[nodiscard]] Node* getDisabledImage() const { return disabled_; }
  void selected() override;
  void unselected() override;
  void setEnabled(bool enabled) override;

protected:
  MenuItemSprite() = default;
  void initImages(Node* normal, Node* selected, Node* disabled);

private:
  void replaceImage(Node*& slot, Node* image, int zOrder);
  void updateShown();

  // Children of this item, so owned by the tree.
  Node* normal_ = nullptr;
  Node* selectedImage_ = nullptr;
  Node* disabled_ = nullptr;
};

/// An item made from pictures named by atlas frame name (SpriteFrameCache) or else by image file.
/// An empty name gives no picture; a missing one is logged and shows nothing.
class MenuItemImage : public MenuItemSprite {
public:
  /// No pictures: give it a content size to catch taps.
  static MenuItemImage* create();
  static MenuItemImage* create(const std::string& normalImage, const std::string& selectedImage,
                               Callback callback = {});
  static MenuItemImage* create(const std::string& normalImage, const std::string& selectedImage,
                               const std::string& disabledImage, Callback callback);

protected:
  MenuItemImage() = default;
};

/// A swallowing touch target whose children are its items. Taps go to the topmost enabled,
/// visible item under the finger; the item fires when the touch ends on it. Content size =
/// visible size, anchor (0, 0), placed at the visible centre by default.
class Menu : public Node {
public:
  static Menu* create();
  static Menu* create(std::initializer_list<MenuItem*> items);
  static Menu* createWithItem(MenuItem* item);
  void addItem(MenuItem* item) { addChild(item); }
  void setEnabled(bool enabled) { enabled_ = enabled; }
  [[nodiscard]] bool isEnabled() const { return enabled_; }
  /// The item being pressed, or null.
  [[nodiscard]] MenuItem* getSelectedItem() const { return selectedItem_.get(); }

  /// Stacks the items top to bottom around y = 0, `padding` design units apart.
  void alignItemsVertically() { alignItemsVerticallyWithPadding(kDefaultPadding); }
  void alignItemsVerticallyWithPadding(float padding);
  /// Lines the items up left to right around x = 0.
  void alignItemsHorizontally() { alignItemsHorizontallyWithPadding(kDefaultPadding); }
  void alignItemsHorizontallyWithPadding(float padding);
  static constexpr float kDefaultPadding = 5;

  void onExit() override;

protected:
  Menu();

private:
  bool touchBegan(Touch* touch);
  void touchMoved(Touch* touch);
  void touchEnded(Touch* touch);
  void touchCancelled(Touch* touch);
  [[nodiscard]] MenuItem* itemForTouch(const Touch* touch) const;
  [[nodiscard]] bool touchIsOn(const MenuItem* item, const Touch* touch) const;

  RefPtr<MenuItem> selectedItem_;
  bool enabled_ = true;
};

} // namespace engine

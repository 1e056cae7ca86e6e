/*
 * Drives menus with simulated touches and checks which item fires, how pressed items look and
 * where items are laid out. A test adds a Menu to the fixture's scene, sends touchDown, touchMove,
 * touchUp or tap, and then reads item state or counters raised by the call-backs. Items start
 * centred on the menu's origin at (400, 640), so points near it hit and kOutside misses a 100 x
 * 100 item.
 */
#include "engine/image.h"
#include "engine/log.h"
#include "engine/menu.h"
#include "engine/sprite.h"
#include "engine/sprite_frame.h"
#include "engine/texture.h"
#include "engine/touch.h"
#include "support/engine_fixture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using engine::Menu;
using engine::MenuItem;
using engine::Vec2;

/// An item of `size` centred on the menu's origin, counting its call-backs.
MenuItem* countingItem(int* fired, engine::Size size = {100, 100}) {
  // The call-back keeps the bare pointer, so the counter has to outlive any tap that may reach the
  // item.
  auto* item = MenuItem::create([fired](engine::Ref*) { ++*fired; });
  item->setContentSize(size);
  return item;
}

engine::Sprite* picture(const std::string& name) {
  // No texture is needed: the picture tests read just size and visibility, and 30 x 20 comes from
  // the frame.
  auto* frame = engine::SpriteFrame::create(nullptr, {{0, 0}, {30, 20}}, false, {}, {30, 20}, name);
  return engine::Sprite::createWithSpriteFrame(frame);
}

// The menu sits at the visible centre (400, 640); a 100 x 100 item covers 350..450 x 590..690.
constexpr Vec2 kInside{400, 640};
constexpr Vec2 kOutside{600, 640};

// moves are sent between the press at kInside and the release at up; selectedBeforeUp is the
// item's state after the last move.
struct Gesture {
  const char* name;
  std::vector<Vec2> moves;
  Vec2 up;
  bool selectedBeforeUp;
  bool fires;
};

class MenuGestureTest : public EngineTest, public ::testing::WithParamInterface<Gesture> {};

TEST_P(MenuGestureTest, FiresOnlyWhenTheTouchEndsOnThePressedItem) {
  const Gesture& g = GetParam();
  int fired = 0;
  auto* item = countingItem(&fired);
  scene()->addChild(Menu::create({item}));
  touchDown(kInside.x, kInside.y);
  EXPECT_TRUE(item->isSelected());
  for (const Vec2 p : g.moves)
    touchMove(p.x, p.y);
  EXPECT_EQ(item->isSelected(), g.selectedBeforeUp);
  touchUp(g.up.x, g.up.y);
  EXPECT_FALSE(item->isSelected());
  EXPECT_EQ(fired, g.fires ? 1 : 0);
}

// leavesAndComesBack shows that leaving deselects the item without ending the gesture: (410, 650)
// lies within 350..450 x 590..690, so the item is selected again and fires. releasedOutside has no
// move, so the release point itself must be checked, not just the selected state.
INSTANTIATE_TEST_SUITE_P(
    Table, MenuGestureTest,
    ::testing::Values(Gesture{"tapInside", {}, kInside, true, true},
                      Gesture{"slideWithin", {{420, 660}}, {440, 600}, true, true},
                      Gesture{"leaves", {kOutside}, kOutside, false, false},
                      Gesture{"leavesAndComesBack", {kOutside, {410, 650}}, {410, 650}, true, true},
                      Gesture{"releasedOutside", {}, kOutside, true, false}),
    [](const ::testing::TestParamInfo<Gesture>& p) { return p.param.name; });

TEST_F(EngineTest, MenuPicksTheTopmostEnabledVisibleItem) {
  int bottom = 0;
  int middle = 0;
  int top = 0;
  auto* topItem = countingItem(&top);
  auto* middleItem = countingItem(&middle);
  scene()->addChild(Menu::create({countingItem(&bottom), middleItem, topItem}));
  // Later entries in the list lie above earlier ones, and a disabled item lets the touch through
  // to the next one down.
  topItem->setEnabled(false);
  tap(kInside.x, kInside.y);
  EXPECT_EQ((std::vector<int>{bottom, middle, top}), (std::vector<int>{0, 1, 0}));
  middleItem->setVisible(false);
  tap(kInside.x, kInside.y);
  EXPECT_EQ((std::vector<int>{bottom, middle, top}), (std::vector<int>{1, 1, 0}));
}

TEST_F(EngineTest, MenuDeclinesTouchesOnNoItemSoTheyReachListenersBelow) {
  int below = 0;
  auto* listener = engine::TouchListener::create();
  listener->onTouchBegan = [&below](engine::Touch*) {
    ++below;
    return true;
  };
  // Added before the menu, so the menu is asked first and this listener hears the touches that the
  // menu declines.
  auto* under = engine::Node::create();
  under->addTouchListener(listener);
  scene()->addChild(under);
  int fired = 0;
  auto* menu = Menu::create({countingItem(&fired)});
  scene()->addChild(menu);
  tap(kOutside.x, kOutside.y);
  EXPECT_EQ(below, 1);
  menu->setEnabled(false);
  tap(kInside.x, kInside.y);
  EXPECT_EQ(below, 2);
  EXPECT_EQ(fired, 0);
}

TEST_F(EngineTest, MenuItemSpriteShowsNormalSelectedAndDisabledPictures) {
  auto* normal = picture("normal");
  auto* selected = picture("selected");
  auto* disabled = picture("disabled");
  auto* item = engine::MenuItemSprite::create(normal, selected, disabled, nullptr);
  EXPECT_EQ(item->getContentSize(), (engine::Size{30, 20}));
  const auto shown = [&] {
    return std::vector<bool>{normal->isVisible(), selected->isVisible(), disabled->isVisible()};
  };
  EXPECT_EQ(shown(), (std::vector<bool>{true, false, false}));
  scene()->addChild(Menu::create({item}));
  touchDown(kInside.x, kInside.y);
  EXPECT_EQ(shown(), (std::vector<bool>{false, true, false}));
  touchUp(kInside.x, kInside.y);
  EXPECT_EQ(shown(), (std::vector<bool>{true, false, false}));
  item->setEnabled(false);
  EXPECT_EQ(shown(), (std::vector<bool>{false, false, true}));

  // Without a selected picture the normal one stays while pressed.
  auto* lone = picture("lone");
  auto* plain = engine::MenuItemSprite::create(lone, nullptr);
  plain->selected();
  EXPECT_TRUE(lone->isVisible());
}

TEST_F(EngineTest, MenuItemImageTakesAtlasFramesFirstThenImageFiles) {
  const test_support::TempDir dir;
  const std::vector<std::uint8_t> rgba(8 * 6 * 4, 200);
  const std::string file = dir.file("button.png");
  ASSERT_TRUE(engine::writePng(file, 8, 6, rgba));
  auto* texture = engine::Texture::create(2, 2, std::vector<std::uint8_t>(16, 255), "atlas");
  // The frame's rectangle is 2 x 2 but its original size is 40 x 40, and the item must take the
  // latter. The selected picture is named by a path that was not added to the frame cache, so it
  // comes from disk at 8 x 6.
  auto* frame =
      engine::SpriteFrame::create(texture, {{0, 0}, {2, 2}}, false, {}, {40, 40}, "btn_on.png");
  engine::SpriteFrameCache::instance().addSpriteFrame(frame, "btn_on.png");

  int fired = 0;
  auto* item =
      engine::MenuItemImage::create("btn_on.png", file, [&fired](engine::Ref*) { ++fired; });
  ASSERT_NE(item, nullptr);
  auto* normal = dynamic_cast<engine::Sprite*>(item->getNormalImage());
  auto* selected = dynamic_cast<engine::Sprite*>(item->getSelectedImage());
  ASSERT_NE(normal, nullptr);
  ASSERT_NE(selected, nullptr);
  EXPECT_EQ(normal->getSpriteFrame(), frame);
  EXPECT_EQ(item->getContentSize(), (engine::Size{40, 40}));
  EXPECT_EQ(selected->getContentSize(), (engine::Size{8, 6}));
  EXPECT_EQ(item->getDisabledImage(), nullptr);
  scene()->addChild(Menu::create({item}));
  tap(kInside.x, kInside.y);
  EXPECT_EQ(fired, 1);
}

TEST_F(EngineTest, MenuItemImageWithMissingOrNoPicturesStaysSafe) {
  engine::LogCapture log;
  auto* missing = engine::MenuItemImage::create("nowhere.png", "");
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(missing->getContentSize(), (engine::Size{0, 0}));
  EXPECT_EQ(missing->getSelectedImage(), nullptr);
  EXPECT_FALSE(log.lines().empty());

  // The start blocker: no pictures, no handler, a full-screen content size.
  auto* blocker = engine::MenuItemImage::create();
  blocker->setContentSize(stage().getVisibleSize());
  scene()->addChild(Menu::create({missing, blocker}));
  // The blocker is centred at (400, 640), so covering both (10, 10) and (790, 1270) takes at least
  // 780 x 1260. It has no handler, so the tap also runs the path with nothing to call.
  tap(10, 10);
  touchDown(790, 1270);
  EXPECT_TRUE(blocker->isSelected());
  touchUp(790, 1270);
}

TEST_F(EngineTest, AlignItemsStacksThemAroundTheMenusOrigin) {
  int unused = 0;
  auto* a = countingItem(&unused, {10, 10});
  auto* b = countingItem(&unused, {20, 20});
  auto* c = countingItem(&unused, {30, 30});
  auto* menu = Menu::create({a, b, c});
  // The total height is 10 + 20 + 30 + 2 x 5 = 70, laid out from +35 down: the centres are 35 - 5
  // = 30, 20 - 10 = 10 and -5 - 15 = -20. The horizontal layout runs the same sum from -35 to the
  // right.
  menu->alignItemsVerticallyWithPadding(5);
  EXPECT_EQ((std::vector<float>{a->getPositionY(), b->getPositionY(), c->getPositionY()}),
            (std::vector<float>{30, 10, -20}));
  EXPECT_EQ(a->getPositionX(), 0.0F);
  // This also puts y back to 0, where c was at -20 after the vertical layout.
  menu->alignItemsHorizontallyWithPadding(5);
  EXPECT_EQ((std::vector<float>{a->getPositionX(), b->getPositionX(), c->getPositionX()}),
            (std::vector<float>{-30, -10, 20}));
  EXPECT_EQ(c->getPositionY(), 0.0F);
}

TEST_F(EngineTest, CallBackMayRemoveItsOwnMenu) {
  auto* popup = engine::Node::create();
  scene()->addChild(popup);
  // The call-back drops the tree's reference to the menu while its item is still handling the
  // touch, so the engine has to keep both alive until the call returns.
  auto* item = MenuItem::create([popup](engine::Ref*) { popup->removeAllChildren(); });
  item->setContentSize({100, 100});
  popup->addChild(Menu::create({item}));
  advanceFrames(1); // only the tree holds the menu and the item now
  tap(kInside.x, kInside.y);
  EXPECT_EQ(popup->getChildrenCount(), 0U);
  advanceFrames(1);
  tap(kInside.x, kInside.y);
}

} // namespace

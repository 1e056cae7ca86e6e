// The prop shop: its panel for every offer, the buy button that hands the purchase to the host,
// the closing that walks a dead board through its offers, and the grants that end a purchase,
// also when no panel is open to close.

#include "engine/layer.h"
#include "engine/menu.h"
#include "engine/settings_store.h"
#include "engine/sprite.h"
#include "play/node_tags.h"
#include "play/play_layer.h"
#include "support/move_fixture.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using moves_test::MoveFixture;
using moves_test::nodesWithFrame;

// Drives the shop through the play layer's own calls and reads the outcome back from the node
// tree, the prop counts, the settings store and the recorded host calls and sounds. buyPropLayer
// puts a shade and a panel under propPopupNode; a tap on the buy button only reaches the host, and
// grantProp, called here in the host's place, sets the count and closes an open panel. A closing
// takes 0.65 s, and at its end a dead board is decided: the next offer, a hand at an owned prop,
// or the end of the level. So the tests wait 0.75 s after an opening before they tap.
class ShopTest : public MoveFixture {
protected:
  // Props are numbered 1 bomb, 2 rocket, 3 colorful, as in offers and grants. The counts are
  // written directly, past grantProp, so the buttons have to be told afterwards.
  void setProps(int bomb, int rocket, int colorful) {
    play().bombCount = bomb;
    play().rocketCount = rocket;
    play().colorfulCount = colorful;
    for (int prop = 1; prop <= 3; ++prop)
      play().setPropGray(prop);
  }
  // Null once the panel is removed. A leaving panel is still found, so a result does not mean that
  // the shop is open.
  [[nodiscard]] engine::Node* panel() const { return play().propPopupNode->getChildByTag(10242); }
  // Counts the children because a lookup by tag gives one node even when a second panel carries
  // the same tag.
  [[nodiscard]] std::size_t panels() const {
    std::size_t n = 0;
    for (const auto& child : play().propPopupNode->getChildren())
      n += child->getTag() == 10242 ? 1 : 0;
    return n;
  }
  /// Pointing hands on the three prop buttons.
  [[nodiscard]] std::size_t hands() const {
    // A hand is a child of the button it points at, so the search starts at the buttons' common
    // parent to cover all three.
    return nodesWithFrame(play().bombButton->getParent(), "help_hand1.png").size();
  }
  // Needs a panel in the tree. It also works on one that is already leaving, which the exit test
  // uses for its second tap.
  void tapClose() { tapAnchor(itemShowing(panel(), "close_01.png")); }
  [[nodiscard]] int stored(const char* key) const {
    // The default of -1 tells a key that was never written from a stored 0.
    return engine::SettingsStore::instance().getIntegerForKey(key, -1);
  }

  /// A score level whose target is missed, on a dead board, no props owned: the decision has
  /// offered the bomb.
  game::PlayLayer& deadBoardAtFirstOffer() {
    // Two single pieces of different colours leave no group to play, and 100000 points are out of
    // reach. The props must be emptied before the decision runs, since an owned prop would get the
    // hand instead of an offer.
    game::PlayLayer& layer = startBoard("B G", 1, 100000);
    setProps(0, 0, 0);
    layer.gameFaidlIsUseProp();
    EXPECT_EQ(shopOffer(), 1);
    advance(0.75); // the panel has arrived
    return layer;
  }
};

// Offers 0 and 4 lie just outside the three props. Their names are all null, and the test then
// checks the bare panel only.
struct OfferCase {
  int offer;
  const char* picture; // null: no offer
  const char* propPicture;
  const char* buyFrame;
  const char* hostMethod;
};

class ShopPanelTest : public ShopTest, public ::testing::WithParamInterface<OfferCase> {};

TEST_P(ShopPanelTest, ThePanelDropsInOverAShadeWithItsOffer) {
  const OfferCase& c = GetParam();
  game::PlayLayer& layer = startBoard("B B G");
  layer.propPopupNode->setPosition({30, 40}); // left elsewhere by a preview, say
  layer.buyPropLayer(c.offer);
  const float w = layer.visibleSize.width;
  const float h = layer.visibleSize.height;

  // The shade and the panel are placed relative to this node, so an offset left at {30, 40} would
  // shift both.
  EXPECT_EQ(layer.propPopupNode->getPosition(), (engine::Vec2{0, 0}));
  auto* shade = dynamic_cast<engine::LayerColor*>(layer.propPopupNode->getChildByTag(10241));
  ASSERT_NE(shade, nullptr);
  EXPECT_EQ(shade->getContentSize(), (engine::Size{w, 4 * h}));
  EXPECT_EQ(shade->getOpacity(), 180);
  ASSERT_EQ(shade->getChildrenCount(), 1U);
  // The item inside the shade is as large as the shade itself; it is what takes the taps beside
  // the panel.
  const engine::Node* catcher = shade->getChildren()[0]->getChildren().at(0).get();
  EXPECT_EQ(catcher->getContentSize(), (engine::Size{w, 4 * h}));

  engine::Node* shop = panel();
  ASSERT_NE(shop, nullptr);
  EXPECT_EQ(shop->getDebugFrameName(), "shop.png");
  EXPECT_EQ(shop->getLocalZOrder(), 10);
  const float pw = shop->getContentSize().width;
  const float ph = shop->getContentSize().height;
  // Read before any frame runs, while the panel still waits above the screen. It then drops for
  // 0.5 s, rises 20 units in 0.15 s and settles in 0.1 s, 0.75 s in all. At a visible height of
  // 1280 it rests at 853.3 and peaks at 873.3.
  EXPECT_EQ(shop->getPosition(), (engine::Vec2{w / 2, h + ph}));
  advance(0.5);
  EXPECT_NEAR(shop->getPositionY(), h / 1.5F, 1e-3);
  advance(0.15);
  EXPECT_NEAR(shop->getPositionY(), h / 1.5F + 20, 1e-3);
  advance(0.1);
  EXPECT_NEAR(shop->getPositionY(), h / 1.5F, 1e-3);
  EXPECT_EQ(shop->getNumberOfRunningActions(), 0U);

  engine::MenuItem* close = itemShowing(shop, "close_01.png");
  ASSERT_NE(close, nullptr);
  // The menu around the item carries the position, so the parent is measured, here and for the buy
  // button.
  EXPECT_EQ(close->getParent()->getPosition(), (engine::Vec2{pw / 1.1F - 40, ph / 1.3F + 80}));

  // An offer outside 1 to 3 still opens a panel that can be closed. Returning here keeps the null
  // names away from the lookups below.
  if (c.picture == nullptr) {
    EXPECT_EQ(shop->getChildrenCount(), 1U) << "only the close button";
    return;
  }
  const std::vector<engine::Node*> picture = nodesWithFrame(shop, c.picture);
  const std::vector<engine::Node*> prop = nodesWithFrame(shop, c.propPicture);
  ASSERT_EQ(picture.size(), 1U);
  ASSERT_EQ(prop.size(), 1U);
  EXPECT_EQ(picture[0]->getPosition(), (engine::Vec2{pw / 2, ph / 4 + 150}));
  EXPECT_EQ(prop[0]->getPosition(), (engine::Vec2{pw / 2 - 50, ph / 2 + 70}));
  EXPECT_EQ(picture[0]->getLocalZOrder(), 2);
  EXPECT_EQ(prop[0]->getLocalZOrder(), 2);
  auto* buy = dynamic_cast<engine::MenuItemSprite*>(itemShowing(shop, c.buyFrame));
  ASSERT_NE(buy, nullptr);
  EXPECT_EQ(buy->getTag(), c.offer);
  EXPECT_EQ(buy->getSelectedImage()->getDebugFrameName(), c.buyFrame);
  EXPECT_EQ(buy->getParent()->getPosition(), (engine::Vec2{pw / 2 + 10, ph / 5 + 30}));
  EXPECT_EQ(buy->getNumberOfRunningActions(), 1U) << "the breathing pulse";

  tapAnchor(buy);
  tapAnchor(buy);
  const auto calls = hostCallsTo(c.hostMethod);
  ASSERT_EQ(calls.size(), 2U) << "each tap asks the host";
  // The JNI signature for no arguments and no result: the host learns which prop is wanted from
  // the method name alone.
  EXPECT_EQ(calls[0].signature, "()V");
  EXPECT_EQ(effects("btn.mp3"), 2U);
  EXPECT_EQ(panel(), shop) << "the panel stays open";
  // The board starts with 3 props in total. A tap on buy only passes the wish on; the counts move
  // in grantProp.
  EXPECT_EQ(layer.bombCount + layer.rocketCount + layer.colorfulCount, 3) << "nothing granted";
}

// The host's method names do not follow the props: the bomb asks goBuyHammer and the rocket
// goBuyBooms. Keep the pairs as they are listed here.
INSTANTIATE_TEST_SUITE_P(
    Offers, ShopPanelTest,
    ::testing::Values(OfferCase{0, nullptr, nullptr, nullptr, nullptr},
                      OfferCase{1, "bomb_work.png", "bomb.png", "money-0.png", "goBuyHammer"},
                      OfferCase{2, "rocket_work.png", "rocket.png", "money-0.png", "goBuyBooms"},
                      OfferCase{3, "colorful_work.png", "colorful.png", "money-1.png",
                                "goBuyLightning"},
                      OfferCase{4, nullptr, nullptr, nullptr, nullptr}),
    [](const ::testing::TestParamInfo<OfferCase>& test) {
      return "Offer" + std::to_string(test.param.offer);
    });

TEST_F(ShopTest, WhileOpenTheShadeTakesTheTapsThatMissThePanel) {
  game::PlayLayer& layer = startBoard("B B G");
  layer.buyPropLayer(1);
  advance(0.75);
  // This cell belongs to a pair, so a tap that got through the shade would mark both pieces.
  tapCell(0, 0);
  EXPECT_TRUE(markedCells().empty());
  tap(layer.visibleSize.width / 2, 20); // below the panel
  EXPECT_NE(panel(), nullptr);
  EXPECT_EQ(effects("btn.mp3"), 0U);
}

TEST_F(ShopTest, ClosingUnboughtAtADeadBoardWalksTheOffersThenEndsTheLevel) {
  game::PlayLayer& layer = deadBoardAtFirstOffer();
  for (int offer = 1; offer <= 3; ++offer) {
    SCOPED_TRACE("offer " + std::to_string(offer));
    ASSERT_EQ(shopOffer(), offer);
    tapClose();
    EXPECT_TRUE(layer.touchEnabled) << "a dead board is handed back at the close";
    EXPECT_EQ(layer.bombButton->getDebugFrameName(), "bomb_gray.png");
    // Taken after the tap but before a frame runs, as the starting height for the exit, which
    // first dips 20 units in 0.15 s.
    const float y = panel()->getPositionY();
    advance(0.15);
    EXPECT_NEAR(panel()->getPositionY(), y - 20, 1e-3);
    // 0.15 s plus 0.5 s less one frame stops just short of 0.65 s. The single frame that follows
    // must both remove the panel and make the decision.
    advance(0.5 - kFrame);
    EXPECT_EQ(panels(), 1U) << "still leaving";
    advanceFrames(1);
    // The third close has no next offer to wait for. After the others, 0.75 s brings the new panel
    // to rest before its close button is tapped.
    if (offer < 3) {
      EXPECT_EQ(shopOffer(), offer + 1) << "0.65 s after the close, the next offer";
      EXPECT_FALSE(layer.overStarted);
      advance(0.75);
    }
  }
  EXPECT_EQ(shopOffer(), -1);
  EXPECT_EQ(layer.propPopupNode->getChildrenCount(), 0U) << "panel and shade gone";
  EXPECT_TRUE(layer.overStarted) << "the third close ends the level";
  EXPECT_FALSE(layer.touchEnabled);
  EXPECT_EQ(hands(), 0U);
  EXPECT_EQ(effects("btn.mp3"), 3U);
}

TEST_F(ShopTest, ABombBoughtAtADeadBoardLeadsToTheHandInsteadOfTheEnd) {
  game::PlayLayer& layer = deadBoardAtFirstOffer();
  tapAnchor(itemShowing(panel(), "money-0.png"));
  ASSERT_EQ(hostCallsTo("goBuyHammer").size(), 1U);

  layer.grantProp(1); // the host's call-back, on the game thread
  // Count, store and button change within the call, before a frame runs; only the panel's exit
  // takes time. No close tap is needed, since the grant closes the panel itself.
  EXPECT_EQ(layer.bombCount, 3);
  EXPECT_EQ(stored("bomb"), 3);
  EXPECT_EQ(layer.bombButton->getDebugFrameName(), "bomb_normal.png");
  engine::Node* map = layer.bombButton->getParent();
  EXPECT_NE(map->getChildByTag(123), nullptr) << "its halo";
  EXPECT_EQ(nodesWithFrame(map, "enProp_0.png").size(), 1U) << "its flash";
  EXPECT_EQ(layer.rocketButton->getDebugFrameName(), "rocket_gray.png");
  advance(0.65);
  EXPECT_EQ(layer.propPopupNode->getChildrenCount(), 0U);
  EXPECT_FALSE(layer.overStarted);
  EXPECT_NE(layer.bombButton->getChildByTag(game::kPropHintTag), nullptr)
      << "the hand points at the bomb";
  EXPECT_EQ(hands(), 1U);
  // Showing the hand resets the count of offers, so the walk does not go on from the bomb to the
  // rocket.
  EXPECT_EQ(layer.shopOfferCount, 0);
  EXPECT_TRUE(layer.touchEnabled);
}

TEST_F(ShopTest, ClosingAShopOpenedInPlayDecidesNothing) {
  game::PlayLayer& layer = startBoard("B B G");
  // The rocket is used up but the pair of B can still be played. The board is not dead, and the
  // closing must bring neither a hand nor another offer.
  layer.rocketCount = 0;
  layer.setPropGray(2);
  layer.buyPropLayer(2);
  advance(0.75);
  tapClose();
  advance(0.65);
  EXPECT_EQ(layer.propPopupNode->getChildrenCount(), 0U);
  EXPECT_EQ(layer.rocketCount, 0);
  EXPECT_EQ(layer.rocketButton->getDebugFrameName(), "rocket_gray.png");
  EXPECT_EQ(hands(), 0U);
  EXPECT_EQ(layer.shopOfferCount, 0);
  tapCell(0, 0);
  EXPECT_EQ(markedCells(), (std::vector<int>{0, 1})) << "the board takes taps again";
}

// --- Grants ------------------------------------------------------------------------------------

struct GrantCase {
  const char* name;
  int prop;
  // A start at 3 or 1 tells setting from adding, which would give 6 or 4 after one grant.
  int before;
  bool shopOpen;
};

class GrantTest : public ShopTest, public ::testing::WithParamInterface<GrantCase> {};

TEST_P(GrantTest, AGrantSetsTheCountToThreeAndStoresIt) {
  const GrantCase& c = GetParam();
  game::PlayLayer& layer = startBoard("B B G");
  // The four arrays run in prop order and are indexed by prop - 1, so a case must stay within 1 to
  // 3. This one holds addresses, so that the live count is written and read again after the
  // grants.
  int* counts[] = {&layer.bombCount, &layer.rocketCount, &layer.colorfulCount};
  const char* keys[] = {"bomb", "rocket", "colorful"};
  const char* normal[] = {"bomb_normal.png", "rocket_normal.png", "colorful_normal.png"};
  engine::Sprite* buttons[] = {layer.bombButton, layer.rocketButton, layer.colorfulButton};
  const auto i = static_cast<std::size_t>(c.prop - 1);
  *counts[i] = c.before;
  layer.setPropGray(c.prop);
  if (c.shopOpen) {
    layer.buyPropLayer(c.prop);
    advance(0.75);
  }

  // With the shop open, the second grant meets a panel that is already leaving; it must neither
  // add to the count nor close again.
  layer.grantProp(c.prop);
  layer.grantProp(c.prop);
  EXPECT_EQ(*counts[i], 3) << "set to 3, not raised";
  EXPECT_EQ(stored(keys[i]), 3);
  EXPECT_EQ(buttons[i]->getDebugFrameName(), normal[i]);
  // Halo tags are 122 plus the prop number: 123 bomb, 124 rocket, 125 colorful. The halo hangs
  // beside the button, on its parent.
  EXPECT_NE(buttons[i]->getParent()->getChildByTag(122 + c.prop), nullptr) << "halo";
  advance(0.7);
  EXPECT_EQ(layer.propPopupNode->getChildrenCount(), 0U);
  EXPECT_TRUE(layer.touchEnabled);
  EXPECT_EQ(hands(), 0U) << "a live board: no decision";
}

INSTANTIATE_TEST_SUITE_P(Props, GrantTest,
                         ::testing::Values(GrantCase{"BombInItsShop", 1, 0, true},
                                           GrantCase{"RocketInItsShop", 2, 0, true},
                                           GrantCase{"ColorfulInItsShop", 3, 0, true},
                                           GrantCase{"BombAtThreeNoShop", 1, 3, false},
                                           GrantCase{"RocketAtZeroNoShop", 2, 0, false},
                                           GrantCase{"ColorfulAtOneNoShop", 3, 1, false}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(ShopTest, AGrantForNoPropChangesNothing) {
  game::PlayLayer& layer = startBoard("B B G");
  layer.buyPropLayer(1);
  for (int prop : {0, 4, -1})
    layer.grantProp(prop);
  EXPECT_EQ(layer.bombCount + layer.rocketCount + layer.colorfulCount, 3);
  // Asks for the key itself, since a rejected grant must not write even an unchanged count.
  EXPECT_FALSE(engine::SettingsStore::instance().hasKey("bomb"));
  EXPECT_TRUE(log_.contains("grantProp: no prop 4"));
  // Longer than the 0.65 s exit, so a closing started by mistake would have removed the panel by
  // now.
  advance(1);
  EXPECT_NE(panel(), nullptr) << "still open";
}

// A grant with no panel open must not run the closing: at a dead board with the hand shown it
// would run the decision again (a second hand), and mid-move it would hand the board back.
TEST_F(ShopTest, AGrantWithNoPanelOpenDecidesNothingAndLeavesAMoveAlone) {
  // With one bomb owned, the decision at this dead board shows the hand and opens no panel.
  game::PlayLayer& layer = startBoard("B G", 1, 100000);
  setProps(1, 0, 0);
  layer.gameFaidlIsUseProp();
  ASSERT_EQ(hands(), 1U);
  layer.grantProp(2);
  // Past the moment when an exit would have ended and decided again.
  advance(0.7);
  EXPECT_EQ(hands(), 1U) << "no second decision";
  EXPECT_EQ(layer.rocketCount, 3);
  EXPECT_EQ(layer.rocketButton->getDebugFrameName(), "rocket_normal.png");
  EXPECT_EQ(layer.propPopupNode->getChildrenCount(), 0U);
  EXPECT_EQ(effects("btn.mp3"), 0U) << "no close button sound";

  // The last line of the picture is row 0, so the taps hit the upper pair. Once it starts to go,
  // only G and Y are left and isOver turns true while the move still holds the board.
  placeBoard("B B\nG Y");
  tapCell(1, 0);
  tapCell(1, 0); // confirmed: the board is dead while the pair goes
  ASSERT_FALSE(layer.touchEnabled);
  advance(0.05);
  ASSERT_TRUE(layer.isOver());
  layer.grantProp(3);
  EXPECT_FALSE(layer.touchEnabled) << "the move keeps the board";
  EXPECT_EQ(layer.colorfulCount, 3);
  EXPECT_EQ(nodesWithFrame(layer.colorfulButton->getParent(), "enProp_0.png").size(), 1U);
}

// The panel counts as closed from the first close: a second tap of the close button, or a
// grant, during the 0.65 s exit closes nothing twice.
TEST_F(ShopTest, DuringItsExitThePanelClosesOnceAndDecidesOnce) {
  struct Case {
    const char* name;
    bool secondTap;
    // 0 stands for no grant.
    int grant;
  };
  for (const Case& c :
       {Case{"SecondTap", true, 0}, Case{"Grant", false, 2}, Case{"TapAndGrant", true, 3}}) {
    SCOPED_TRACE(c.name);
    game::PlayLayer& layer = deadBoardAtFirstOffer();
    tapClose();
    advance(0.3);
    ASSERT_EQ(panels(), 1U);
    if (c.secondTap) tapClose();
    if (c.grant != 0) layer.grantProp(c.grant);
    // 0.3 s and 0.35 s make 0.65 s from the first close. Had the second tap or the grant restarted
    // the exit, nothing would be decided yet.
    advance(0.35);
    if (c.grant == 0) {
      EXPECT_EQ(shopOffer(), 2) << "one decision: the second offer";
      // A second decision would have moved on to offer 3.
      EXPECT_EQ(layer.shopOfferCount, 2);
      EXPECT_EQ(effects("btn.mp3"), 1U);
    } else {
      EXPECT_EQ(shopOffer(), -1) << "the granted prop is pointed at";
      EXPECT_EQ(hands(), 1U);
      EXPECT_EQ(layer.shopOfferCount, 0);
      const engine::Sprite* button = game::propButton(layer, c.grant);
      // The cases grant only the rocket and the colorful; a bomb case would need its own picture
      // here.
      EXPECT_EQ(button->getDebugFrameName(),
                c.grant == game::kRocket ? "rocket_normal.png" : "colorful_normal.png")
          << "the granted prop's button is lit";
    }
    EXPECT_FALSE(layer.overStarted);
    // Leaves time for a second exit begun at 0.3 s to finish and show itself. The two children
    // allowed are the shade and panel of the second offer.
    advance(0.7);
    EXPECT_LE(layer.propPopupNode->getChildrenCount(), 2U);
    EXPECT_EQ(hands(), c.grant != 0 ? 1U : 0U);
    // Each case needs a fresh game. Tearing down first and setting up last leaves a live fixture
    // for the framework's own TearDown; layer must not be used after this point.
    TearDown();
    SetUp();
  }
}

TEST_F(ShopTest, TheAdvertRequestIsOneHostCall) {
  game::PlayLayer& layer = startBoard("B B G");
  layer.showAd();
  const auto calls = hostCallsTo("showInterstitial");
  ASSERT_EQ(calls.size(), 1U);
  EXPECT_EQ(calls[0].signature, "()V");
  EXPECT_TRUE(calls[0].args.empty());
  // The text is compared byte for byte, so this source must keep the encoding of the one that logs
  // it.
  EXPECT_TRUE(log_.contains("jni-java函数执行完毕"));
}

} // namespace

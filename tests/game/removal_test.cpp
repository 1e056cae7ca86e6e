// A confirmed group: its points, prop award, removal effect, praise and the removal timeline;
// taking one piece off the board; digit rows.

#include "engine/label.h"
#include "engine/settings_store.h"
#include "engine/sprite.h"
#include "play/node_tags.h"
#include "support/move_fixture.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace {

using moves_test::digitRowValue;
using moves_test::framesAt;
using moves_test::MoveFixture;
using moves_test::nodesWithFrame;

// Plays confirmed groups on small drawn boards and checks what follows, from the effects at the
// confirmation to the score figure's arrival. The first tap on a group selects it and the second
// confirms it; from there the tests advance the clock and watch the piece count, the scheduled
// fall and the score, which run on separate timers. Other tests call explodeQuobi and the
// digit-row methods directly, without a move. Expected times are seconds after the confirmation,
// turned into frames by framesAt.
enum class Effect { None, Arrows, Broadsword };

struct BandCase {
  int n;
  int points;
  Effect effect;
  int prop;            // awarded prop, 0 none
  int propCountBefore; // its count before the move
  int propCountAfter;
  const char* praise; // word picture, "" for none
  const char* praiseSound;
  double firstRemoval; // s after the confirmation; one piece each 0.1 s from there
  double fall;         // the fall step
};

// n reds filling the cells 0 .. n - 1, bottom row first.
std::string redsPicture(int n) {
  test_support::BoardKinds kinds;
  // -1 marks an empty cell, so whatever lies beyond the first n cells stays free; 3 is the red
  // kind.
  kinds.fill(-1);
  for (int i = 0; i < n; ++i)
    kinds[static_cast<std::size_t>(i)] = 3;
  return test_support::drawBoard(kinds);
}

// Tells the figure from other overlay children by its digits: digitRowValue is negative for a node
// that is no digit row. The node tree keeps ownership, so the pointer is good just while the
// figure is still on the layer. Null means none was found.
engine::Node* scoreFigure(game::PlayLayer& layer) {
  for (const auto& child : layer.getChildren()) {
    if (child->getLocalZOrder() == game::kOverlayZ && digitRowValue(child.get()) >= 0)
      return child.get();
  }
  return nullptr;
}

void PrintTo(const BandCase& c, std::ostream* os) { *os << "n=" << c.n; }

class BandTest : public MoveFixture, public ::testing::WithParamInterface<BandCase> {};

TEST_P(BandTest, GroupSizeDecidesPointsEffectAwardPraiseAndTimeline) {
  const BandCase& c = GetParam();
  game::PlayLayer& layer = startBoard(redsPicture(c.n));
  // Set through the returned reference before the tap, because the award is already counted at the
  // confirmation.
  if (c.prop != 0) game::propCount(layer, c.prop) = c.propCountBefore;
  tapCell(0, 0);
  ASSERT_EQ(layer.selectedCount, c.n);
  tapCell(0, 0);

  // At the confirmation.
  EXPECT_EQ(nodesWithFrame(&layer, "arrow.png").size(),
            c.effect == Effect::Arrows ? static_cast<std::size_t>(c.n) : 0U);
  EXPECT_EQ(nodesWithFrame(&layer, "broadsword.png").size(),
            c.effect == Effect::Broadsword ? 1U : 0U);
  if (c.prop != 0) {
    EXPECT_EQ(game::propCount(layer, c.prop), c.propCountAfter);
    EXPECT_EQ(nodesWithFrame(&layer, "enProp_0.png").size(), 1U) << "the availability flash";
  } else {
    // A fresh game owns one of each prop, so a sum of 3 means that nothing was awarded.
    EXPECT_EQ(layer.bombCount + layer.rocketCount + layer.colorfulCount, 3);
    EXPECT_TRUE(nodesWithFrame(&layer, "enProp_0.png").empty());
  }
  const std::string praise = c.praise;
  EXPECT_EQ(nodesWithFrame(layer.popupNode, "light.png").size(), praise.empty() ? 0U : 1U);
  for (const char* word : {"good.png", "wonderful.png", "perfect.png"})
    EXPECT_EQ(nodesWithFrame(layer.popupNode, word).size(), praise == word ? 1U : 0U) << word;
  for (const char* sound : {"good.mp3", "wonderful.mp3", "perfet.mp3"})
    EXPECT_EQ(effects(sound), std::string(c.praiseSound) == sound ? 1U : 0U) << sound;
  engine::Node* figure = scoreFigure(layer);
  ASSERT_NE(figure, nullptr);
  EXPECT_EQ(digitRowValue(figure), c.points);
  EXPECT_EQ(figure->getPosition(), layer.positionOfItem(0, 0))
      << "starts at the first marked piece";

  // The timeline, frame by frame.
  std::vector<int> removals;
  int fall = -1;
  int scored = -1;
  int left = c.n;
  // Past the fall and the figure's arrival, before the settle check 0.3 s after the fall.
  const int last = std::max(framesAt(c.fall), framesAt(1.0)) + 5;
  for (int frame = 1; frame <= last; ++frame) {
    advanceFrames(1);
    // Enters the frame once for each missing piece, so two pieces lost in the same frame would
    // give two equal entries and fail the comparison with the 0.1 s spacing.
    for (int now = pieceCount(); left > now; --left)
      removals.push_back(frame);
    if (fall < 0 && layer.isScheduled("moveColSche")) fall = frame;
    if (scored < 0 && layer.score != 0) scored = frame;
  }
  std::vector<int> expected;
  expected.reserve(static_cast<std::size_t>(c.n));
  for (int k = 0; k < c.n; ++k)
    expected.push_back(framesAt(c.firstRemoval + 0.1 * k));
  EXPECT_EQ(removals, expected);
  EXPECT_EQ(fall, framesAt(c.fall));
  // The figure needs 1.0 s whatever the group's size. For 20 pieces the points therefore arrive
  // while removals, which run until 2.3 s, are still going on.
  EXPECT_EQ(scored, framesAt(1.0));
  EXPECT_EQ(layer.score, c.points);
  EXPECT_EQ(layer.scoreLabel->getString(), std::to_string(c.points));
}

// Points are 5 * n * n, so 12 pieces give 720. The fall comes 0.4 s after the last removal: for 12
// pieces that is 0.4 + 11 * 0.1 + 0.4 = 1.9 s. Groups of 6 and 9 wait 0.7 s for the arrows and
// those from 11 up 0.4 s for the broadsword, while 10 has neither. The group of 12 also shows that
// a bomb count already at 3 does not grow.
INSTANTIATE_TEST_SUITE_P(
    Bands, BandTest,
    ::testing::Values(
        BandCase{2, 20, Effect::None, 0, 0, 0, "", "", 0.1, 0.6},
        BandCase{5, 125, Effect::None, 0, 0, 0, "", "", 0.1, 0.9},
        BandCase{6, 180, Effect::Arrows, 0, 0, 0, "", "", 0.7, 1.6},
        BandCase{9, 405, Effect::Arrows, 0, 0, 0, "", "", 0.7, 1.9},
        BandCase{10, 500, Effect::None, 0, 0, 0, "", "", 0.1, 1.4},
        BandCase{11, 605, Effect::Broadsword, 0, 0, 0, "good.png", "good.mp3", 0.4, 1.8},
        BandCase{12, 720, Effect::Broadsword, 1, 3, 3, "good.png", "good.mp3", 0.4, 1.9},
        BandCase{15, 1125, Effect::Broadsword, 2, 1, 2, "wonderful.png", "wonderful.mp3", 0.4, 2.2},
        BandCase{20, 2000, Effect::Broadsword, 3, 1, 2, "perfect.png", "perfet.mp3", 0.4, 2.7}),
    [](const ::testing::TestParamInfo<BandCase>& test) {
      return "Group" + std::to_string(test.param.n);
    });

class RemovalTest : public MoveFixture {};

TEST_F(RemovalTest, TheFigureKeepsItsOwnCountWhenATapComesBeforeItLands) {
  // The pair lies on top of the others: nothing falls and no column closes after it.
  game::PlayLayer& layer = startBoard("B B\nG Y R R R");
  tapCell(1, 0);
  tapCell(1, 0);
  // framesUntil gives a negative number if the condition is never met. Touch has to return while
  // the pair's figure is still flying, or the next selection could not overlap with it.
  ASSERT_GE(framesUntil([&] { return layer.touchEnabled; }), 0);
  ASSERT_LT(layer.score, 20) << "the board comes back before the figure lands";

  tapCell(0, 3);
  ASSERT_EQ(layer.selectedCount, 3);
  EXPECT_EQ(layer.hintLabel->getString(), "3 pirate 45 points");
  ASSERT_GE(framesUntil([&] { return layer.score != 0; }), 0);
  EXPECT_EQ(layer.score, 20) << "the pair's points, not the new selection's";

  // The three reds are still selected, so one tap confirms them; 20 + 45 makes 65.
  tapCell(0, 3);
  advance(1.2);
  EXPECT_EQ(layer.score, 65);
}

TEST_F(RemovalTest, ScoreReachingTheTargetStartsTheCelebrationOnce) {
  // Three pairs side by side; each move closes the columns and brings the next pair to (0, 0).
  game::PlayLayer& layer = startBoard("B B G G Y Y", 1, 30);
  // The score goes 20, 40, 60 against a target of 30, so the second move crosses it and the third
  // must not start the celebration again.
  for (int move = 1; move <= 3; ++move) {
    SCOPED_TRACE("move " + std::to_string(move));
    tapCell(0, 0);
    tapCell(0, 0);
    advance(1.0);
    EXPECT_EQ(layer.score, 20 * move);
    EXPECT_EQ(layer.targetReached, move >= 2 ? 1 : 0);
  }
  EXPECT_EQ(effects("targetComplite.mp3"), 1U) << "the third move finds the target already reached";
}

TEST_F(RemovalTest, WithSoundOffEveryStepHappensSilently) {
  engine::SettingsStore::instance().setBoolForKey("sound", false);
  // A group of 11 brings the broadsword and praise as well as the removals, so more than one kind
  // of sound has to stay silent. The last piece goes at 0.4 + 10 * 0.1 = 1.4 s, before the 1.6 s
  // checked.
  game::PlayLayer& layer = startBoard(redsPicture(11));
  tapCell(0, 0);
  tapCell(0, 0);
  advance(1.6);
  EXPECT_EQ(pieceCount(), 0);
  EXPECT_EQ(layer.score, 605);
  EXPECT_TRUE(audio("effect").empty());
}

struct ExplodeCase {
  const char* name;
  char piece; // board letter
  bool marked;
  bool overStarted;
  const char* sound;
  bool burst;
};

void PrintTo(const ExplodeCase& c, std::ostream* os) { *os << c.name; }

class ExplodeTest : public MoveFixture, public ::testing::WithParamInterface<ExplodeCase> {};

// Finds the ghost by its order alone. A marked piece still on the board would match too, so this
// is meant for use after explodeQuobi; null then says that the ghost has ended.
game::QuobiSprite* ghostOf(game::PlayLayer& layer) {
  for (const auto& child : layer.pieceBatch->getChildren()) {
    auto* piece = dynamic_cast<game::QuobiSprite*>(child.get());
    if (piece != nullptr && piece->getLocalZOrder() == game::kMarkedZ) return piece;
  }
  return nullptr;
}

TEST_P(ExplodeTest, APieceLeavesWithItsSoundGhostAndBurst) {
  const ExplodeCase& c = GetParam();
  game::PlayLayer& layer = startBoard(std::string(1, c.piece));
  game::QuobiSprite* piece = layer.grid[0];
  // Kind and position are read now because the piece is gone after explodeQuobi.
  const int kind = piece->getImgIndex();
  if (c.marked) piece->setSelectedForProp();
  layer.overStarted = c.overStarted;
  // A value other than 0, so that the reset can be seen.
  layer.removeTimer = 0.2F;
  const engine::Vec2 at = piece->getPosition();

  layer.explodeQuobi(piece);
  EXPECT_EQ(layer.grid[0], nullptr);
  EXPECT_FLOAT_EQ(layer.removeTimer, 0);
  EXPECT_EQ(effects(c.sound), 1U);
  EXPECT_EQ(audio("effect").size(), 1U);
  game::QuobiSprite* ghost = ghostOf(layer);
  ASSERT_NE(ghost, nullptr);
  EXPECT_EQ(ghost->getImgIndex(), kind);
  EXPECT_EQ(ghost->getPosition(), at);
  EXPECT_EQ(layer.pieceBatch->getChildrenCount(), 1U) << "the piece itself is gone";
  const std::vector<engine::Node*> bursts = nodesWithFrame(&layer, "romve_0.png");
  ASSERT_EQ(bursts.size(), c.burst ? 1U : 0U);
  if (c.burst) {
    EXPECT_EQ(bursts[0]->getParent(), &layer);
    EXPECT_EQ(bursts[0]->getLocalZOrder(), game::kMarkedZ);
    EXPECT_EQ(bursts[0]->getPosition(), at);
  }

  // Growing takes both an animal and a mark: the unmarked chicken shrinks like a colour.
  const bool grows = kind > 4 && c.marked;
  if (grows) {
    // Cuts the pattern at its placeholder: ox_%d.png leaves ox_, and the last frame expected is
    // ox_4.png.
    const std::string pattern = ghost->getImageStr();
    const std::string stem = pattern.substr(0, pattern.find('%'));
    advance(0.5);
    // 1 + 0.5 / 0.8 = 1.625. Growth ends at 0.8 s and frame 4 stays until 1.3 s, so the ghost is
    // still there at 1.25 s and gone at 1.35 s.
    EXPECT_FLOAT_EQ(ghost->getScale(), 1.625F) << "growing to twice its size over 0.8 s";
    advance(0.3);
    EXPECT_FLOAT_EQ(ghost->getScale(), 1.0F) << "snapped back";
    EXPECT_EQ(ghost->getDebugFrameName(), stem + "4.png");
    advance(0.45);
    EXPECT_EQ(ghostOf(layer), ghost) << "frame 4 shows for 0.5 s";
    advance(0.1);
  } else {
    advance(0.25);
    EXPECT_FLOAT_EQ(ghost->getScale(), 0.5F) << "shrinking to nothing over 0.5 s";
    advance(0.3);
  }
  EXPECT_EQ(ghostOf(layer), nullptr);
  advance(0.2);
  EXPECT_TRUE(nodesWithFrame(&layer, "romve_6.png").empty()) << "the burst removes itself";
}

// The burst needs a mark or overStarted, as the unmarked Y shows. The sound depends on the kind
// alone: the chicken is heard without a mark, and the sheep's file is sleep.mp3.
INSTANTIATE_TEST_SUITE_P(
    Pieces, ExplodeTest,
    ::testing::Values(ExplodeCase{"UnmarkedColour", 'B', false, false, "quobidie.mp3", false},
                      ExplodeCase{"MarkedColour", 'G', true, false, "quobidie.mp3", true},
                      ExplodeCase{"UnmarkedColourWhileEnding", 'Y', false, true, "quobidie.mp3",
                                  true},
                      ExplodeCase{"MarkedOx", 'o', true, false, "ox.mp3", true},
                      ExplodeCase{"UnmarkedChicken", 'c', false, false, "chicken.mp3", false},
                      ExplodeCase{"MarkedDog", 'd', true, false, "dog.mp3", true},
                      ExplodeCase{"MarkedPig", 'p', true, false, "pig.mp3", true},
                      ExplodeCase{"MarkedSheep", 's', true, false, "sleep.mp3", true}),
    [](const ::testing::TestParamInfo<ExplodeCase>& test) { return std::string(test.param.name); });

// The timer is reset even for a null piece; the board and the sound are left alone.
TEST_F(RemovalTest, ExplodingNothingOnlyResetsTheTimer) {
  game::PlayLayer& layer = startBoard("B");
  layer.removeTimer = 0.3F;
  layer.explodeQuobi(nullptr);
  EXPECT_FLOAT_EQ(layer.removeTimer, 0);
  EXPECT_EQ(pieceCount(), 1);
  EXPECT_TRUE(audio("effect").empty());
}

struct DigitCase {
  int value;
  bool prefixed;                                       // setScoreSpriteA
  std::vector<std::pair<std::string, float>> children; // frame, x (y is always 25)
  int tag;
};

// The sprite itself shows the units, and further digits become children at steps of 32 to the
// left. The prefix a.png goes 30 beyond the last digit: for 20 that is 2 at -32 and a at -62. A
// single digit gets no children, not even the prefix. The tag holds the number of digits.
TEST_F(RemovalTest, DigitRowsPutTheUnitsOnTheSpriteAndTheRestToItsLeft) {
  game::PlayLayer& layer = startBoard("");
  const DigitCase cases[] = {
      {20, true, {{"2.png", -32}, {"a.png", -62}}, 2},
      {2000, true, {{"0.png", -32}, {"0.png", -64}, {"2.png", -96}, {"a.png", -126}}, 4},
      {7, false, {}, 1},
      {5, true, {}, 1},
      {305, false, {{"0.png", -32}, {"3.png", -64}}, 3},
  };
  engine::Sprite* row = engine::Sprite::createWithSpriteFrameName("0.png");
  layer.addChild(row);
  // Leaves four digits and a prefix behind, so the first case already has to clear old children;
  // later, 7 follows the four children of 2000.
  layer.setScoreSpriteA(98765, row); // rebuilt in place by every case below
  for (const DigitCase& c : cases) {
    SCOPED_TRACE(c.value);
    if (c.prefixed) {
      layer.setScoreSpriteA(c.value, row);
    } else {
      layer.setScoreSprite(c.value, row);
    }
    EXPECT_EQ(row->getDebugFrameName(), std::to_string(c.value % 10) + ".png");
    EXPECT_EQ(row->getTag(), c.tag);
    ASSERT_EQ(row->getChildrenCount(), c.children.size());
    for (std::size_t i = 0; i < c.children.size(); ++i) {
      engine::Node* child = row->getChildren()[i].get();
      EXPECT_EQ(child->getDebugFrameName(), c.children[i].first) << i;
      EXPECT_EQ(child->getPosition(), (engine::Vec2{c.children[i].second, 25})) << i;
      EXPECT_EQ(child->getAnchorPoint(), (engine::Vec2{0, 0.5F})) << i;
    }
  }
}

} // namespace

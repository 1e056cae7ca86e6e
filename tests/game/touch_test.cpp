// Touches on the board: group selection and its hint, confirmation, which touches are claimed,
// and the drag icon of an armed prop.

#include "engine/label.h"
#include "engine/sprite.h"
#include "play/node_tags.h"
#include "support/move_fixture.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace {

using moves_test::MoveFixture;
using moves_test::nodesWithFrame;

// Turns a board position into its index in layer.grid, ten columns to a row with row 0 at the
// bottom, so (9, 1) is 91. Nothing checks the range: a column of 10 would name column 0 of the row
// above.
constexpr int cell(int row, int col) { return row * 10 + col; }

// Eleven rows, top first: the two top rows as given, the rest empty.
std::string topRows(const std::string& row10, const std::string& row9) {
  std::string picture = row10 + "\n" + row9 + "\n";
  // Rows 8 down to 0 add nine lines to the two given, which makes eleven, so row10 really lands on
  // row 10. A picture with fewer lines would place it lower, because the last line is row 0.
  for (int row = 8; row >= 0; --row)
    picture += ".\n";
  return picture;
}

struct SelectionCase {
  const char* name;
  std::string picture;
  int row;
  int col;
  // Cell indices in ascending order, because the test compares them with markedCells() element by
  // element. An empty list means that the tap must select nothing.
  std::vector<int> marked;
  // The points are five times the square of the group size: 2 pieces give 20, 3 give 45 and 10
  // give 500. It is empty when nothing is selected.
  const char* hint;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SelectionCase. A failing case then prints its name instead of the raw bytes of the struct.
void PrintTo(const SelectionCase& c, std::ostream* os) { *os << c.name; }

class SelectionTest : public MoveFixture, public ::testing::WithParamInterface<SelectionCase> {};

TEST_P(SelectionTest, TapMarksTheGroupAndShowsItsPoints) {
  const SelectionCase& c = GetParam();
  game::PlayLayer& layer = startBoard(c.picture);
  tapCell(c.row, c.col);

  EXPECT_EQ(markedCells(), c.marked);
  EXPECT_EQ(layer.hintLabel->getString(), c.hint);
  EXPECT_EQ(layer.selectedCount, static_cast<int>(c.marked.size()));
  EXPECT_TRUE(layer.touchEnabled);
  // The sound belongs to a selection, not to a tap: a lone piece that marks nothing must stay
  // silent.
  EXPECT_EQ(effects("exit.mp3"), c.marked.empty() ? 0U : 1U);
  for (int i : c.marked) {
    const game::QuobiSprite* piece = layer.grid[static_cast<std::size_t>(i)];
    // A marked piece is both raised to the marked z-order and switched to its "_1.png" frame;
    // checking one alone would miss a half-applied mark.
    EXPECT_EQ(piece->getLocalZOrder(), game::kMarkedZ) << "cell " << i;
    EXPECT_NE(piece->getDebugFrameName().find("_1.png"), std::string::npos) << "cell " << i;
  }
}

// The odd cases guard the neighbour rules. From the top row, a tap on (10, 0) marks 100, 90 and 91
// but not 101, while a tap on (9, 0) leaves row 10 alone. The two column cases put equal pieces at
// indices 9 and 10, which follow each other as numbers but lie at opposite edges of the board, so
// a search by index must stop at the edge.
INSTANTIATE_TEST_SUITE_P(
    Groups, SelectionTest,
    ::testing::Values(
        // Row 0: red red blue; row 1: red blue blue; (2, 0) empty.
        SelectionCase{"ThreeReds",
                      "R B B\nR R B",
                      0,
                      0,
                      {cell(0, 0), cell(0, 1), cell(1, 0)},
                      "3 pirate 45 points"},
        SelectionCase{"Pair", "B B", 0, 1, {cell(0, 0), cell(0, 1)}, "2 pirate 20 points"},
        SelectionCase{"Ten",
                      "B B B B B B B B B B",
                      0,
                      4,
                      {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
                      "10 pirate 500 points"},
        SelectionCase{"LonePiece", "B G", 0, 0, {}, ""},
        SelectionCase{"DiagonalIsNoNeighbour", "B G\nG B", 0, 1, {}, ""},
        SelectionCase{"AnimalsBesideEachOther", "d d", 0, 0, {}, ""},
        SelectionCase{"TopRowStepsDownButNotSideways",
                      topRows("B B", "B B"),
                      10,
                      0,
                      {cell(9, 0), cell(9, 1), cell(10, 0)},
                      "3 pirate 45 points"},
        SelectionCase{"BelowTheTopRowNeverStepsUp",
                      topRows("B B", "B B"),
                      9,
                      0,
                      {cell(9, 0), cell(9, 1)},
                      "2 pirate 20 points"},
        SelectionCase{"TopRowPairAlone", topRows("B B", "G G"), 10, 1, {}, ""},
        SelectionCase{"Column9IsNotBesideColumn0Above", "B\n. . . . . . . . . B", 0, 9, {}, ""},
        SelectionCase{"Column0IsNotBesideColumn9Below", "B\n. . . . . . . . . B", 1, 0, {}, ""}),
    [](const ::testing::TestParamInfo<SelectionCase>& test) {
      // GoogleTest builds the test name from this, so each case name must be unique and free of
      // spaces and punctuation.
      return std::string(test.param.name);
    });

class TouchTest : public MoveFixture {};

TEST_F(TouchTest, TappingAnyPieceOfTheMarkedGroupConfirmsIt) {
  game::PlayLayer& layer = startBoard("G\nR R R");
  tapCell(0, 0);
  ASSERT_EQ(markedCells().size(), 3U);
  // The second tap hits another red than the first, so confirming depends on the piece being
  // marked, not on it being the one tapped before.
  tapCell(0, 2);

  EXPECT_FALSE(layer.touchEnabled);
  EXPECT_EQ(layer.hintLabel->getString(), "");
  EXPECT_EQ(effects("squobi.mp3"), 1U);
  // The removal is only scheduled at this point. The test does not advance the time, so the pieces
  // are still there and still marked below.
  EXPECT_TRUE(layer.isScheduled("removeQuobi"));
  EXPECT_EQ(markedCells().size(), 3U) << "the marks stay for the removal";
}

TEST_F(TouchTest, OnlyTouchesThatSelectOrClearAreClaimed) {
  game::PlayLayer& layer = startBoard("R R R");
  const engine::Vec2 red = cellCentre(0, 1);
  const engine::Vec2 empty = cellCentre(5, 5);

  // The order of these four touches matters: each relies on the state left by the one before, from
  // nothing marked, to marked, to confirmed and disabled.
  EXPECT_TRUE(beginTouch(empty)) << "an enabled board claims a touch on nothing";
  EXPECT_TRUE(beginTouch(red)) << "the selecting touch";
  EXPECT_FALSE(beginTouch(red)) << "the confirming touch";
  EXPECT_FALSE(layer.touchEnabled);
  // Counted after the confirming touch, so the last check shows that the ignored touch did not
  // clear the marks, as it would on an enabled board.
  const std::size_t marks = markedCells().size();
  EXPECT_FALSE(beginTouch(empty)) << "a disabled board ignores touches";
  EXPECT_EQ(markedCells().size(), marks);
}

TEST_F(TouchTest, ANewSelectionOrATapOnNothingClearsTheOldMarks) {
  game::PlayLayer& layer = startBoard("G G\nR R");
  tapCell(0, 0);
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  ASSERT_EQ(markedCells(), (std::vector<int>{cell(0, 0), cell(0, 1)}));

  tapCell(1, 1);
  EXPECT_EQ(markedCells(), (std::vector<int>{cell(1, 0), cell(1, 1)}));
  // The old group must also get its plain frame back; an empty place in markedCells() alone would
  // not show that.
  EXPECT_EQ(layer.grid[cell(0, 0)]->getDebugFrameName(), "red_0.png");

  tap(cellCentre(6, 6));
  EXPECT_TRUE(markedCells().empty());
  EXPECT_EQ(layer.hintLabel->getString(), "");
  EXPECT_TRUE(layer.touchEnabled);
}

TEST_F(TouchTest, TheHitTestIncludesThePieceEdges) {
  game::PlayLayer& layer = startBoard("B B");
  const float half = layer.grid[0]->getContentSize().width / 2;
  const engine::Vec2 centre = cellCentre(0, 0);

  EXPECT_EQ(layer.quobiOfPoint2({centre.x - half, centre.y}), layer.grid[0]);
  // The shared edge belongs to both; the grid order gives it to column 0.
  EXPECT_EQ(layer.quobiOfPoint2({centre.x + half, centre.y}), layer.grid[0]);
  // Half a unit past the left edge of column 0 there is no piece, so the hit area ends at the edge
  // itself.
  EXPECT_EQ(layer.quobiOfPoint2({centre.x - half - 0.5F, centre.y}), nullptr);
}

engine::Vec2 buttonCentre(engine::Sprite* button) {
  // The position of a button is relative to its parent, so the parent does the conversion; touches
  // are given in world coordinates.
  return button->getParent()->convertToWorldSpace(button->getPosition());
}

TEST_F(TouchTest, AnArmedPropShowsADragIconThatFollowsTheFinger) {
  game::PlayLayer& layer = startBoard("B B");
  // A group is marked first so that the clearing by the button touch can be seen.
  tapCell(0, 0);
  ASSERT_EQ(markedCells().size(), 2U);

  // The finger stays down until touchUp() below, since the drag icon exists only between the two.
  touchDown(buttonCentre(layer.bombButton));
  EXPECT_EQ(layer.activeProp, 1);
  EXPECT_TRUE(markedCells().empty()) << "a touch on a button clears the marks";
  ASSERT_NE(layer.touchState, nullptr);
  EXPECT_EQ(layer.touchState->getDebugFrameName(), "bomb_normal.png");
  EXPECT_EQ(layer.touchState->getParent(), &layer);
  EXPECT_EQ(layer.touchState->getLocalZOrder(), game::kTopmostZ);
  EXPECT_FLOAT_EQ(layer.touchState->getScale(), 1.5F);
  EXPECT_EQ(layer.touchState->getOpacity(), 188);
  EXPECT_EQ(effects("btn.mp3"), 1U);

  const engine::Vec2 over = cellCentre(4, 4);
  touchMove(over);
  // The icon is a child of the layer, so the world position of the finger has to be converted
  // before the two can be compared.
  EXPECT_EQ(layer.touchState->getPosition(), layer.convertToNodeSpace(over));

  // Released over no piece: nothing fires and the board takes taps again.
  touchUp(over);
  EXPECT_EQ(layer.touchState, nullptr);
  // The icon uses the same frame as the button, so a leftover icon would make this 2.
  EXPECT_EQ(nodesWithFrame(&layer, "bomb_normal.png").size(), 1U) << "only the button is left";
  EXPECT_TRUE(layer.touchEnabled);
  EXPECT_EQ(layer.activeProp, 1) << "kept until the next touch begins";
}

TEST_F(TouchTest, APropButtonWithNothingLeftOffersTheShopAndArmsNothing) {
  game::PlayLayer& layer = startBoard("B B");
  // Set before the touch, because the count decides whether the button arms the prop or opens the
  // offer.
  layer.rocketCount = 0;
  touchDown(buttonCentre(layer.rocketButton));

  EXPECT_EQ(layer.activeProp, 0);
  EXPECT_EQ(layer.touchState, nullptr);
  EXPECT_EQ(shopOffer(), 2);
  touchUp(buttonCentre(layer.rocketButton));
  EXPECT_TRUE(layer.touchEnabled);
}

} // namespace

// The board-rules library on its own: group search, falling and closing, props, awards, the
// clear bonus and a level played to its end.

#include "board_rules.h"
#include "support/game_fixture.h"

#include <climits>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

namespace {

using board_rules::Board;
using board_rules::Carry;
using board_rules::Game;
using board_rules::Move;
using board_rules::Phase;
using board_rules::Prop;

// Pictures list rows from the top down, so the last row written is row 0. Cells a short row leaves
// out on its right are empty.
Board boardOf(std::string_view picture) {
  const auto kinds = test_support::parseBoard(picture);
  Board board{};
  std::copy(kinds.begin(), kinds.end(), board.begin());
  return board;
}

// The way back from boardOf. Expected pictures pass through normalizeBoard before they are
// compared with this text, so they may be written in short form.
std::string draw(const Board& board) {
  test_support::BoardKinds kinds{};
  std::copy(board.begin(), board.end(), kinds.begin());
  return test_support::drawBoard(kinds);
}

// The cells of a set drawn as a board: '1' marked, '.' not (pieces outside drawn empty).
std::string drawCells(const board_rules::CellSet& cells) {
  // Kind 1 stands for a cell in the set and -1 for the others, so a set goes through the same
  // drawing as a board.
  Board marks{};
  for (int cell = 0; cell < board_rules::kCells; ++cell)
    marks[static_cast<std::size_t>(cell)] = cells.test(static_cast<std::size_t>(cell)) ? 1 : -1;
  return draw(marks);
}

// Row 0 is the bottom row and each row holds ten cells: cell(1, 0) is 10, and cell(10, 0) is 100,
// the left end of the top row.
constexpr int cell(int row, int col) { return row * 10 + col; }

struct GroupCase {
  const char* name;
  const char* board;
  int tap;
  const char* marked; ///< picture of the group, 1 per marked cell ("" none)
};

class GroupTest : public ::testing::TestWithParam<GroupCase> {};

TEST_P(GroupTest, TapMarksTheGroupTheSearchReaches) {
  const GroupCase& c = GetParam();
  const Board board = boardOf(c.board);
  EXPECT_EQ(drawCells(board_rules::groupAt(board, c.tap)), test_support::normalizeBoard(c.marked));
  // hasMove must agree with groupAt: the tap is a move exactly when the expected picture marks
  // something.
  EXPECT_EQ(board_rules::hasMove(board, c.tap),
            std::string(c.marked).find('1') != std::string::npos);
}

// In the no-wrap case the two reds are cells 9 and 10, next to each other by index but at opposite
// ends of two rows, so a search that only added 1 to the index would join them. The tall red
// columns show that the search depends on where it starts: from cell 100 it marks 11 cells, from
// cell 0 only the 10 below the top row.
INSTANTIATE_TEST_SUITE_P(
    Cases, GroupTest,
    ::testing::Values(GroupCase{"Pair", "R R B", cell(0, 0), "1 1"},
                      GroupCase{"LoneBlue", "R B R / B R B", cell(0, 1), ""},
                      GroupCase{"AnimalsNeverGroup", "o o", cell(0, 0), ""},
                      GroupCase{"AnLShapeOfThree", "R B B / R R B", cell(0, 0), "1 . . / 1 1"},
                      GroupCase{"NoWrapFromColumnNineToZero",
                                "R . . . . . . . . . / B B B B B B B B B R", cell(0, 9), ""},
                      // Row 9 never steps up into row 10; row 10 steps down and never sideways.
                      GroupCase{"TopRowReachesDown", "R R / R / R / R / R / R / R / R / R / R / R",
                                cell(10, 0), "1 / 1 / 1 / 1 / 1 / 1 / 1 / 1 / 1 / 1 / 1"},
                      GroupCase{"NothingReachesUpIntoTheTopRow",
                                "R R / R / R / R / R / R / R / R / R / R / R", cell(0, 0),
                                ". / 1 / 1 / 1 / 1 / 1 / 1 / 1 / 1 / 1 / 1"},
                      GroupCase{"TopRowNeighboursAreNoGroup",
                                "R R / B G / G B / B G / G B / B G / G B / B G / G B / B G / G B",
                                cell(10, 0), ""}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(BoardRulesTest, DistinctGroupsOnePerMarkedSet) {
  // The top-row red marks more than the reds below it: two moves.
  const Board board = boardOf("R / R / R / R / R / R / R / R / R / R / R B B");
  // The ten reds in rows 0 to 9 all mark the same set, so they give one entry, tapped at the
  // lowest cell. The blue pair is the second, and the top red, which also marks itself, the third.
  // The indexes below rely on this order by tap cell: 0, 1, 100.
  const auto groups = board_rules::groups(board);
  ASSERT_EQ(groups.size(), 3U);
  EXPECT_EQ(groups[0].tapCell, cell(0, 0));
  EXPECT_EQ(groups[0].cells.count(), 10U);
  EXPECT_EQ(groups[1].tapCell, cell(0, 1));
  EXPECT_EQ(groups[2].tapCell, cell(10, 0));
  EXPECT_EQ(groups[2].cells.count(), 11U);
  EXPECT_FALSE(board_rules::isDead(board));
  // A board is dead when no two neighbours match, and an empty board counts as dead too.
  EXPECT_TRUE(board_rules::isDead(boardOf("R B R / B R B")));
  EXPECT_TRUE(board_rules::isDead(boardOf("")));
}

struct SettleCase {
  const char* name;
  const char* before;
  const char* after;
};

class FallAndCloseTest : public ::testing::TestWithParam<SettleCase> {};

// The steps run in this order on one board, each changing it in place, and only the final picture
// is compared.
TEST_P(FallAndCloseTest, PiecesDropThenColumnsCloseLeft) {
  Board board = boardOf(GetParam().before);
  board_rules::fall(board);
  board_rules::closeColumns(board);
  EXPECT_EQ(draw(board), test_support::normalizeBoard(GetParam().after));
}

// Closing moves whole columns and keeps their order: with several gaps, B goes from column 5 to 1
// and G from column 7 to 2. An empty board must pass through both steps unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, FallAndCloseTest,
    ::testing::Values(SettleCase{"DropIntoGap", "R / . / B", "R / B"},
                      SettleCase{"ColumnOrderKept", "Y / R / . / B", "Y / R / B"},
                      SettleCase{"OneEmptyColumn", "R R . B", "R R B"},
                      SettleCase{"SeveralEmptyColumns", "R . . . . B . G", "R B G"},
                      SettleCase{"EmptyBoard", "", ""}),
    [](const auto& test) { return std::string(test.param.name); });

struct PropCase {
  const char* name;
  const char* board;
  Prop prop;
  int target;
  const char* taken;
};

class PropCellsTest : public ::testing::TestWithParam<PropCase> {};

TEST_P(PropCellsTest, PropTakesItsColourPieces) {
  const PropCase& c = GetParam();
  EXPECT_EQ(drawCells(board_rules::propCells(boardOf(c.board), c.prop, c.target)),
            test_support::normalizeBoard(c.taken));
}

// The bomb covers the 3 x 3 block around its target, cut off at the board's edges: six cells at
// the left edge, four in the bottom right corner, where cell 10 must stay although it follows cell
// 9 by index. Animals inside the area are left, and an animal as target gives an empty set. The
// top row is out of reach for the colorful prop, and a rocket aimed there takes nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, PropCellsTest,
    ::testing::Values(
        PropCase{"BombOnTheLeftEdgeTakesSix", "R G B Y / G B R Y / B R G Y", Prop::Bomb, cell(1, 0),
                 "1 1 / 1 1 / 1 1"},
        PropCase{"BombOnTheRightEdgeNoWrap", "R G B Y R G B Y R G / G B R Y G B R Y G B",
                 Prop::Bomb, cell(0, 9), ". . . . . . . . 1 1 / . . . . . . . . 1 1"},
        PropCase{"BombLeavesAnimals", "R o B / G B R", Prop::Bomb, cell(0, 1), "1 . 1 / 1 1 1"},
        PropCase{"RocketTakesItsRow", "R G / B Y o R", Prop::Rocket, cell(0, 0), ". / 1 1 . 1"},
        PropCase{"ColorfulTakesItsColour", "R G R / G R B", Prop::Colorful, cell(0, 1),
                 "1 . 1 / . 1"},
        PropCase{"ColorfulSkipsTheTopRow", "R / R / R / R / R / R / R / R / R / R / R",
                 Prop::Colorful, cell(0, 0), ". / 1 / 1 / 1 / 1 / 1 / 1 / 1 / 1 / 1 / 1"},
        PropCase{"RocketInTheTopRowTakesNothing", "R / R / R / R / R / R / R / R / R / R / R",
                 Prop::Rocket, cell(10, 0), ""},
        PropCase{"AnAnimalIsNoTarget", "o R", Prop::Bomb, cell(0, 0), ""}),
    [](const auto& test) { return std::string(test.param.name); });

// Counts are in the order bomb, rocket, colorful. The sizes sit on both sides of each step: 11
// gives nothing, 12 and 14 a bomb, 15 and 19 a rocket, 20 and 40 a colorful prop. A count already
// at 3 stays there, and the award isn't passed on to another prop.
TEST(BoardRulesTest, AwardsByGroupSizeNeverAboveThree) {
  const struct {
    int n;
    board_rules::PropCounts before;
    board_rules::PropCounts after;
  } cases[] = {
      {11, {1, 1, 1}, {1, 1, 1}}, {12, {1, 1, 1}, {2, 1, 1}}, {14, {2, 0, 0}, {3, 0, 0}},
      {15, {0, 0, 0}, {0, 1, 0}}, {19, {0, 2, 0}, {0, 3, 0}}, {20, {0, 0, 0}, {0, 0, 1}},
      {40, {0, 0, 3}, {0, 0, 3}}, {12, {3, 0, 0}, {3, 0, 0}},
  };
  for (const auto& c : cases) {
    board_rules::PropCounts counts = c.before;
    board_rules::awardProp(counts, c.n);
    EXPECT_EQ(counts, c.after) << "group of " << c.n;
  }
  // Both values fit 5 * n * n: 5 * 4 = 20 and 5 * 400 = 2000.
  EXPECT_EQ(board_rules::movePoints(2), 20);
  EXPECT_EQ(board_rules::movePoints(20), 2000);
}

// The first part is 100 for each piece fewer than ten, the second twice that: 3 left give 700 and
// 1400. From ten pieces up both are 0, not negative.
TEST(BoardRulesTest, ClearBonusBeforeAndAfterTheOutcome) {
  const struct {
    int left;
    int before;
    int after;
  } cases[] = {{0, 1000, 2000}, {3, 700, 1400}, {9, 100, 200}, {10, 0, 0}, {12, 0, 0}};
  for (const auto& c : cases) {
    const auto bonus = board_rules::clearBonus(c.left);
    EXPECT_EQ(bonus.beforeOutcome, c.before) << c.left << " left";
    EXPECT_EQ(bonus.afterOutcome, c.after) << c.left << " left";
  }
}

// The target is a number of animals on a rescue level and a score on a score level.
board_rules::Level level(int type, int target, std::string_view picture) {
  return {type, target, boardOf(picture)};
}

TEST(GameTest, RescuedAnimalsLetThePiecesAboveFallAndCount) {
  // Taking the two blues drops the ox to the bottom row; the red above it falls after the
  // rescue, and the next rescue check finds nothing more.
  Game game(level(board_rules::kRescueType, 1, "R / o Y / B B G"), Carry{0, {0, 0, 0}});
  ASSERT_TRUE(game.play({Prop::None, cell(0, 0)}));
  EXPECT_EQ(game.rescued(), 1);
  EXPECT_EQ(draw(game.board()), test_support::normalizeBoard("R Y G"));
  EXPECT_EQ(game.phase(), Phase::Ended);
  const auto outcome = game.outcome();
  EXPECT_TRUE(outcome.won);
  EXPECT_EQ(outcome.movePoints, 20);
  // Three unmatched pieces remain, so the clear bonus is 700 and 1400 on top of the pair's 20.
  EXPECT_EQ(outcome.carry.score, 20 + 700 + 1400);
}

TEST(GameTest, AnAnimalOnTheBottomRowOfAScoreLevelStopsTheDeadBoardTest) {
  // The pair's 20 points already pass the target of 1, yet the phase isn't Ended: the animal drops
  // to row 0 and, on a score level, stays there.
  Game game(level(board_rules::kScoreType, 1, "o / B B"), Carry{0, {0, 0, 0}});
  ASSERT_TRUE(game.play({Prop::None, cell(0, 0)}));
  EXPECT_EQ(draw(game.board()), test_support::normalizeBoard("o"));
  EXPECT_EQ(game.phase(), Phase::Stuck) << "the level never ends";
}

TEST(GameTest, ADeadBoardWithTheTargetMissedWaitsForAProp) {
  // Taking the red pair drops the G beside an empty cell and leaves no matching neighbours, with
  // 20 points against a target of 5000. The rocket in hand is what makes the phase PropRequired
  // instead of Ended.
  const auto missed = level(board_rules::kScoreType, 5000, "G / R R B / B G R");
  Game fires(missed, Carry{0, {0, 1, 0}});
  ASSERT_TRUE(fires.play({Prop::None, cell(1, 0)}));
  EXPECT_EQ(fires.phase(), Phase::PropRequired);
  EXPECT_TRUE(fires.groupMoves().empty());
  EXPECT_FALSE(fires.play({Prop::None, cell(0, 0)}));
  ASSERT_TRUE(fires.play({Prop::Rocket, cell(0, 0)}));
  EXPECT_EQ(fires.props().rocket, 0);
  // The rocket clears B G R from the bottom row for 45 points, the upper G and B fall, and the
  // empty middle column closes. Two pieces left make the bonus 800 and 1600.
  EXPECT_EQ(draw(fires.board()), test_support::normalizeBoard("G B"));
  EXPECT_EQ(fires.phase(), Phase::Ended) << "no prop left";
  EXPECT_EQ(fires.outcome().carry.score, 20 + 45 + 800 + 1600);

  // With false as the third argument the rocket still in hand doesn't hold the level open.
  Game ignores(missed, Carry{0, {0, 1, 0}}, false);
  ASSERT_TRUE(ignores.play({Prop::None, cell(1, 0)}));
  EXPECT_EQ(ignores.phase(), Phase::Ended) << "a player who never fires props ends here";
  EXPECT_FALSE(ignores.outcome().won);
}

TEST(GameTest, ThePartOfTheBonusBeforeTheOutcomeCanWinAScoreLevel) {
  // 4500 carried, a pair for 20 and 4 pieces left: 600 before the outcome reaches 5000.
  Game game(level(board_rules::kScoreType, 5000, "R R B G Y P"), Carry{4500, {0, 0, 0}});
  ASSERT_TRUE(game.play({Prop::None, cell(0, 0)}));
  ASSERT_EQ(game.phase(), Phase::Ended);
  const auto outcome = game.outcome();
  EXPECT_TRUE(outcome.won);
  // 4520 alone misses the target and 5120 reaches it. The later 1200 still goes into the carried
  // score.
  EXPECT_EQ(outcome.carry.score, 4520 + 600 + 1200);
}

// A stored score at the top of the range: the moves' points and the bonus hold it there, as the
// game does, instead of wrapping below zero.
TEST(GameTest, AScoreNearTheTopSaturates) {
  // The pair is worth 20, but the first start has room for none of it and the second for 10. The
  // outcome's movePoints must therefore be 0 and 10, the points really added.
  for (const int carried : {INT_MAX, INT_MAX - 10}) {
    SCOPED_TRACE(carried);
    Game game(level(board_rules::kScoreType, 5000, "R R B G Y P"), Carry{carried, {0, 0, 0}});
    ASSERT_TRUE(game.play({Prop::None, cell(0, 0)}));
    EXPECT_EQ(game.score(), INT_MAX);
    const auto outcome = game.outcome();
    EXPECT_TRUE(outcome.won);
    EXPECT_EQ(outcome.carry.score, INT_MAX);
    EXPECT_EQ(outcome.movePoints, INT_MAX - carried);
  }
}

// All three refused moves go to the same game, so a change made by one would show in the checks at
// the end: no move counted, and the bomb aimed at an empty cell not spent.
TEST(GameTest, IllegalMovesChangeNothing) {
  Game game(level(board_rules::kScoreType, 10, "R B R"), Carry{0, {1, 0, 0}});
  EXPECT_FALSE(game.play({Prop::None, cell(0, 0)})) << "no group";
  EXPECT_FALSE(game.play({Prop::Rocket, cell(0, 0)})) << "no rocket owned";
  EXPECT_FALSE(game.play({Prop::Bomb, cell(3, 0)})) << "empty cell";
  EXPECT_EQ(game.movesMade(), 0);
  EXPECT_EQ(game.props().bomb, 1);
}

} // namespace

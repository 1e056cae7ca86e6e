// After the pieces of a move have gone: the fall into the gaps, the closing of empty columns
// and the settle check that ends the move.

#include "engine/log.h"
#include "support/move_fixture.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace {

using moves_test::framesAt;
using moves_test::MoveFixture;
using moves_test::nodesWithFrame;

void expectNear(engine::Vec2 actual, engine::Vec2 expected, int cell) {
  EXPECT_NEAR(actual.x, expected.x, 0.01) << "cell " << cell;
  EXPECT_NEAR(actual.y, expected.y, 0.01) << "cell " << cell;
}

class FallingTest : public MoveFixture {
protected:
  /// Confirms the group at (row, col) and runs until the move's settle check, `settle` s later.
  void playMove(int row, int col, double settle) {
    tapCell(row, col);
    ASSERT_FALSE(markedCells().empty());
    tapCell(row, col);
    advance(settle);
  }

  /// Every piece stands in its own cell: fields, grid and (once the slides end) position.
  void expectPiecesInTheirCells() {
    for (int i = 0; i < game::kGridCells; ++i) {
      const game::QuobiSprite* piece = play().grid[static_cast<std::size_t>(i)];
      if (piece == nullptr) continue;
      EXPECT_EQ(piece->getRow() * 10 + piece->getCol(), i);
      expectNear(piece->getPosition(), play().positionOfItem(i / 10, i % 10), i);
    }
  }

  [[nodiscard]] std::vector<std::string> moveColLines() const {
    std::vector<std::string> lines;
    for (const std::string& line : log_.lines()) {
      if (line.rfind("moveCol", 0) == 0) lines.push_back(line);
    }
    return lines;
  }
};

TEST_F(FallingTest, AnEmptiedColumnIsClosedFromTheRight) {
  game::PlayLayer& layer = startBoard("R R . B\n"
                                      "G Y G B Y G Y G Y G");
  playMove(0, 3, 0.9);

  EXPECT_EQ(board(), test_support::normalizeBoard("R R\n"
                                                  "G Y G Y G Y G Y G ."));
  EXPECT_EQ(moveColLines(), (std::vector<std::string>{"moveCol lastCol 0", "moveCol 2lastCol 0"}));
  EXPECT_TRUE(layer.touchEnabled) << "given back while the columns still slide";
  advance(0.35);
  expectPiecesInTheirCells();
}

TEST_F(FallingTest, AdjacentEmptiedColumnsTakeSeveralPasses) {
  game::PlayLayer& layer = startBoard("R R\n"
                                      "G Y G Y G B B B B Y");
  playMove(0, 5, 1.1);
  EXPECT_EQ(board(), test_support::normalizeBoard("R R\n"
                                                  "G Y G Y G Y"));
  EXPECT_EQ(moveColLines(), (std::vector<std::string>{"moveCol lastCol 0", "moveCol lastCol 2",
                                                      "moveCol lastCol 3", "moveCol 2lastCol 3"}));
  EXPECT_TRUE(layer.touchEnabled);
  advance(0.35);
  expectPiecesInTheirCells();
}

TEST_F(FallingTest, EmptyingTheWholeBoardGoesToTheDeadBoardDecision) {
  game::PlayLayer& layer = startBoard("B B");
  playMove(0, 0, 0.9);

  EXPECT_EQ(pieceCount(), 0);
  EXPECT_EQ(moveColLines(), (std::vector<std::string>{"moveCol lastCol 0", "moveCol 2lastCol 0"}));
  EXPECT_TRUE(layer.overStarted) << "an empty board ends the level";
  EXPECT_FALSE(layer.touchEnabled);
}

TEST_F(FallingTest, TheFirstPieceToMoveAlwaysLands) {
  game::PlayLayer& layer = startBoard("G\n"
                                      "Y\n"
                                      "B B");
  game::QuobiSprite* yellow = layer.grid[10];
  game::QuobiSprite* green = layer.grid[20];
  for (game::QuobiSprite* piece : layer.grid) {
    if (piece != nullptr) piece->setIsMusic(false);
  }
  tapCell(0, 0);
  tapCell(0, 0);
  const double confirmed = stage().getTotalTime();
  advance(0.6);
  ASSERT_TRUE(layer.isScheduled("moveColSche")) << "the fall step has run";
  EXPECT_EQ(layer.grid[0], yellow);
  EXPECT_EQ(layer.grid[10], green);
  EXPECT_EQ(layer.grid[20], nullptr);
  EXPECT_TRUE(yellow->getIsMusic());
  EXPECT_FALSE(green->getIsMusic());

  advance(0.1);
  expectNear(yellow->getPosition(), layer.positionOfItem(0, 0), 0); // one row down in 0.1 s
  expectNear(green->getPosition(), layer.positionOfItem(1, 0), 10);
  advance(0.5);
  const auto landings = audio("effect", "quobidown.mp3");
  ASSERT_EQ(landings.size(), 1U) << "only the first mover";
  EXPECT_NEAR(landings[0].time - confirmed, 0.85, kFrame / 2);
}

TEST_F(FallingTest, PraiseOutlivesAMoveWhileTheRatingPromptWaits) {
  game::PlayLayer& layer = startBoard("R G G\n"
                                      "R R R R R R R R R R");
  layer.tipPending = false;
  playMove(0, 0, 2.1);
  EXPECT_EQ(board(), test_support::normalizeBoard("G G"));
  EXPECT_EQ(nodesWithFrame(layer.popupNode, "good.png").size(), 1U);
  EXPECT_TRUE(layer.tipPending);

  advance(0.4); // the closing slides end
  playMove(0, 0, 0.9);
  EXPECT_EQ(layer.popupNode->getChildrenCount(), 0U) << "the next move's settle clears it";
}

struct AnimalCase {
  const char* name;
  int levelType;
  bool rescueTick;
  bool enabled;
};

void PrintTo(const AnimalCase& c, std::ostream* os) { *os << c.name; }

class AnimalOnBottomTest : public MoveFixture, public ::testing::WithParamInterface<AnimalCase> {};

TEST_P(AnimalOnBottomTest, AnAnimalOnTheBottomRowSkipsTheDeadBoardTest) {
  const AnimalCase& c = GetParam();
  game::PlayLayer& layer = startBoard("d\nB B", c.levelType, 5);
  tapCell(0, 1);
  tapCell(0, 1);
  advance(0.9);

  EXPECT_EQ(board(), test_support::normalizeBoard("d"));
  EXPECT_EQ(layer.isScheduled("removeDoc"), c.rescueTick);
  EXPECT_EQ(layer.touchEnabled, c.enabled);
  EXPECT_FALSE(layer.overStarted);
  EXPECT_TRUE(nodesWithFrame(&layer, "help_hand1.png").empty()) << "no dead-board decision";
}

INSTANTIATE_TEST_SUITE_P(Levels, AnimalOnBottomTest,
                         ::testing::Values(AnimalCase{"ScoreLevel", 1, false, true},
                                           AnimalCase{"RescueLevel", 2, true, false}),
                         [](const ::testing::TestParamInfo<AnimalCase>& test) {
                           return std::string(test.param.name);
                         });

// --- Taps while pieces still move ---------------------------------------------------------------

/// Every piece of the bottom row stands exactly at its cell, as the dump and the hit test see it.
void expectBottomRowOnItsCells(const game::PlayLayer& layer) {
  for (int col = 0; col < game::kGridWidth; ++col) {
    const game::QuobiSprite* piece = layer.grid[static_cast<std::size_t>(col)];
    if (piece == nullptr) continue;
    EXPECT_EQ(piece->getPosition(), layer.positionOfItem(0, col)) << "column " << col;
  }
}

class TapDuringLandingTest : public FallingTest, public ::testing::WithParamInterface<int> {};

// The next pair is marked and confirmed while the pieces moved by the last closing still slide
// (the first 6 frames) or bounce.
TEST_P(TapDuringLandingTest, PiecesEndOnTheirCells) {
  const int frames = GetParam();
  game::PlayLayer& layer = startBoard("0 0 1 1 2 2 3 3 4 4");
  playMove(0, 0, 0.9); // the closing starts the slides; they land 0.1 s later
  ASSERT_EQ(board(), test_support::normalizeBoard("1 1 2 2 3 3 4 4"));
  advanceFrames(frames);
  // Where the piece is now: in the first frames it is still on its way to the cell.
  const auto tapFirstPiece = [&] {
    const game::QuobiSprite* first = layer.grid[0];
    tap(first->getParent()->convertToWorldSpace(first->getPosition()));
  };
  tapFirstPiece();
  ASSERT_EQ(markedCells(), (std::vector<int>{0, 1}));
  advanceFrames(1);
  tapFirstPiece();
  advance(2.0);
  ASSERT_EQ(board(), test_support::normalizeBoard("2 2 3 3 4 4"));
  expectBottomRowOnItsCells(layer);
  EXPECT_TRUE(boardConsistent());
}

// The pair hops when marked while it still slides, then the marks move to the next pair: the
// first pair stays on the board and must come to rest on its cells.
TEST_P(TapDuringLandingTest, MarkedAndLeftPiecesEndOnTheirCells) {
  const int frames = GetParam();
  game::PlayLayer& layer = startBoard("0 0 1 1 2 2 3 3 4 4");
  playMove(0, 0, 0.9);
  ASSERT_EQ(board(), test_support::normalizeBoard("1 1 2 2 3 3 4 4"));
  advanceFrames(frames);
  const game::QuobiSprite* first = layer.grid[0];
  tap(first->getParent()->convertToWorldSpace(first->getPosition()));
  ASSERT_EQ(markedCells(), (std::vector<int>{0, 1}));
  advance(0.5);
  tapCell(0, 2);
  ASSERT_EQ(markedCells(), (std::vector<int>{2, 3}));
  advance(1.0);
  expectBottomRowOnItsCells(layer);
  EXPECT_TRUE(boardConsistent());
}

INSTANTIATE_TEST_SUITE_P(FramesAfterTheClosing, TapDuringLandingTest,
                         ::testing::Values(1, 2, 4, 9, 12, 15, 18));

// A second hop starts while the first still runs; both come down, and a tap low in the bottom
// cell still finds the group.
TEST_F(FallingTest, ReselectingAGroupMidHopLeavesItOnItsCells) {
  game::PlayLayer& layer = startBoard("0 0 1 2 3");
  tapCell(0, 0);
  advance(0.05);
  tapCell(0, 4); // a lone piece: the marks go
  ASSERT_TRUE(markedCells().empty());
  advance(0.05);
  tapCell(0, 0);
  advance(1.0);
  expectBottomRowOnItsCells(layer);
  tapCell(0, 4);
  const engine::Vec2 low =
      cellCentre(0, 1) - engine::Vec2{0, 0.4F * layer.grid[1]->getContentSize().height};
  tap(low);
  EXPECT_EQ(markedCells(), (std::vector<int>{0, 1}));
}

} // namespace

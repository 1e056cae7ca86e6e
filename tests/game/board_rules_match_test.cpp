// The level tool's board-rules library against the real play layer: seeded random boards and
// move sequences (groups and props) played in both, compared after every settled move.

#include "board_rules.h"
#include "support/move_fixture.h"

#include <gtest/gtest.h>
#include <random>
#include <string>

namespace {

using board_rules::Game;
using board_rules::Move;
using board_rules::Phase;
using board_rules::Prop;

constexpr int kBoards = 200;
constexpr int kMovesPerBoard = 8;
constexpr int kUnreachable = 1000000;

struct Case {
  board_rules::Level level;
  board_rules::Carry carry;
};

// Low boards of 3 or 4 colours, so sequences reach dead boards and ends; every third a rescue
// level with animals anywhere above the bottom row (pieces may stand on them).
Case randomCase(std::uint32_t seed) {
  std::mt19937 random(seed);
  auto below = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  Case c;
  const bool rescue = seed % 3 == 0;
  c.level.type = rescue ? board_rules::kRescueType : board_rules::kScoreType;
  c.level.cells.fill(board_rules::kEmpty);
  const int colours = 3 + below(2);
  const int columns = 4 + below(7);
  int animals = 0;
  for (int col = 0; col < columns; ++col) {
    const int height = 2 + below(6);
    for (int row = 0; row < height; ++row) {
      int kind = below(colours);
      if (rescue && row > 0 && below(9) == 0) {
        kind = 5 + below(5);
        ++animals;
      }
      c.level.cells[static_cast<std::size_t>(row * board_rules::kWidth + col)] = kind;
    }
  }
  if (rescue) {
    c.level.target = std::max(1, animals - below(2));
  } else {
    c.level.target = below(2) == 0 ? 1 : kUnreachable;
  }
  c.carry.props = {below(3), below(3), below(3)};
  return c;
}

std::string picture(const board_rules::Board& board) {
  test_support::BoardKinds kinds{};
  std::copy(board.begin(), board.end(), kinds.begin());
  return test_support::drawBoard(kinds);
}

static_assert(static_cast<int>(Prop::Bomb) == game::kBomb &&
                  static_cast<int>(Prop::Rocket) == game::kRocket &&
                  static_cast<int>(Prop::Colorful) == game::kColorful,
              "the level tool numbers its props as the game does");

class BoardRulesMatchTest : public moves_test::MoveFixture,
                            public ::testing::WithParamInterface<int> {
protected:
  void playMove(const Move& move) {
    const int row = move.cell / board_rules::kWidth;
    const int col = move.cell % board_rules::kWidth;
    if (move.prop == Prop::None) {
      tapCell(row, col);
      tapCell(row, col);
      return;
    }
    touchDown(propButtonCentre(static_cast<int>(move.prop)));
    touchMove(cellCentre(row, col));
    touchUp(cellCentre(row, col));
  }

  // Nothing left that changes the board by itself: no move, fall, rescue or prop effect
  // running, no score figure in flight, no gap waiting for the celebration's closing.
  [[nodiscard]] bool idle() {
    game::PlayLayer& layer = play();
    if (layer.overStarted) return outcomeShown() == "won" || outcomeShown() == "notice";
    if (!layer.boardIdle()) return false;
    board_rules::Board board{};
    const auto kinds = test_support::boardOf(layer);
    std::copy(kinds.begin(), kinds.end(), board.begin());
    board_rules::Board packed = board;
    board_rules::fall(packed);
    board_rules::closeColumns(packed);
    return packed == board;
  }

  // Steps until idle and still idle 1.2 s later (a pair's points land after the board is
  // handed back).
  bool settle() {
    for (int round = 0; round < 20; ++round) {
      if (framesUntil([&] { return idle(); }, 900) < 0) return false;
      advanceFrames(72);
      if (idle()) return true;
    }
    return false;
  }
};

TEST_P(BoardRulesMatchTest, SameBoardScoreRescuesAndPropsAfterEveryMove) {
  const auto seed = static_cast<std::uint32_t>(GetParam());
  const Case c = randomCase(seed);
  std::string start = picture(c.level.cells);
  SCOPED_TRACE("seed " + std::to_string(seed) + ", type " + std::to_string(c.level.type) +
               ", target " + std::to_string(c.level.target) + ", board\n" + start);
  game::PlayLayer& layer = startBoard(start, c.level.type, c.level.target);
  layer.bombCount = c.carry.props.bomb;
  layer.rocketCount = c.carry.props.rocket;
  layer.colorfulCount = c.carry.props.colorful;
  layer.touchEnabled = true;

  Game model(c.level, c.carry);
  std::mt19937 random(seed * 31U + 7U);
  for (int step = 0; step < kMovesPerBoard && model.phase() != Phase::Ended; ++step) {
    const auto groups = model.groupMoves();
    const auto props = model.propMoves();
    if (groups.empty() && props.empty()) break;
    const bool useProp =
        groups.empty() || (!props.empty() && std::uniform_int_distribution<int>(0, 3)(random) == 0);
    Move move;
    if (useProp) {
      move = props[std::uniform_int_distribution<std::size_t>(0, props.size() - 1)(random)].move;
    } else {
      move = {
          Prop::None,
          groups[std::uniform_int_distribution<std::size_t>(0, groups.size() - 1)(random)].tapCell};
    }
    SCOPED_TRACE("move " + std::to_string(step) + ": prop " +
                 std::to_string(static_cast<int>(move.prop)) + " at cell " +
                 std::to_string(move.cell));
    ASSERT_TRUE(model.play(move));
    playMove(move);
    ASSERT_TRUE(settle()) << "the play layer does not settle";
    // A dead board without props: decline the three shop offers, as the model does.
    for (int offer = 0; offer < 3 && model.phase() == Phase::Ended && !layer.overStarted; ++offer) {
      layer.PropLayerRemove();
      ASSERT_TRUE(settle());
    }

    ASSERT_EQ(layer.rescuedCount, model.rescued());
    ASSERT_EQ(layer.bombCount, model.props().bomb);
    ASSERT_EQ(layer.rocketCount, model.props().rocket);
    ASSERT_EQ(layer.colorfulCount, model.props().colorful);
    if (model.phase() == Phase::Ended) {
      const auto outcome = model.outcome();
      ASSERT_TRUE(layer.overStarted);
      EXPECT_EQ(layer.score, outcome.carry.score) << "score after the clear bonus";
      EXPECT_EQ(outcomeShown(), outcome.won ? "won" : "notice");
      EXPECT_EQ(test_support::drawBoard(test_support::boardOf(layer)), "") << "the bonus clears it";
    } else {
      ASSERT_EQ(test_support::drawBoard(test_support::boardOf(layer)), picture(model.board()));
      ASSERT_EQ(layer.score, model.score());
      ASSERT_FALSE(layer.overStarted);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(SeededBoards, BoardRulesMatchTest, ::testing::Range(1, kBoards + 1));

} // namespace

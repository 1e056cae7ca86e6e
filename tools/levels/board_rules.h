#pragma once

// The game's board rules without the engine: the neighbour probe and group flood, move points,
// falling and column closing, the rescue of animals, the dead-board test and the clear bonus,
// prop awards and the cells each prop takes. `Game` plays one level by these rules, settling
// every move at once where the play scene runs timers. Plain values, no threads.

#include <algorithm>
#include <array>
#include <bitset>
#include <climits>
#include <cstdint>
#include <vector>

namespace board_rules {

inline constexpr int kWidth = 10;
inline constexpr int kHeight = 11;
inline constexpr int kCells = kWidth * kHeight;
/// The group search steps up or sideways, and props reach, only into cells 0..99.
inline constexpr int kLastReachCell = 99;
inline constexpr int kEmpty = -1;
inline constexpr int kLastColour = 4;
inline constexpr int kLastKind = 9;
inline constexpr int kRescueType = 2;
inline constexpr int kScoreType = 1;

/// Kinds by cell index row x 10 + col, row 0 at the bottom; -1 empty.
using Board = std::array<int, kCells>;
using CellSet = std::bitset<kCells>;

[[nodiscard]] constexpr bool isColour(int kind) { return kind >= 0 && kind <= kLastColour; }
[[nodiscard]] constexpr bool isAnimal(int kind) { return kind > kLastColour; }
/// Points of a move of n pieces, groups and props alike: 5 x n^2.
[[nodiscard]] constexpr int movePoints(int n) { return ((n - 2) * 5 + 10) * n; }
/// `score` + `points`, held to 0..INT_MAX as the game holds its score: a stored score near the
/// top saturates instead of wrapping.
[[nodiscard]] constexpr int addPoints(int score, long long points) {
  return static_cast<int>(
      std::clamp<long long>(static_cast<long long>(score) + points, 0, INT_MAX));
}

/// Whether the piece in `cell` is a colour with a side neighbour of its colour that the
/// search may step into (down from any row; up and sideways only into cells 0..99).
[[nodiscard]] bool hasMove(const Board& board, int cell);
/// The group a tap on `cell` marks (empty when the piece has no move). The search is directed:
/// a top-row piece reaches down, nothing reaches up into the top row.
[[nodiscard]] CellSet groupAt(const Board& board, int cell);
/// Every distinct group a tap can mark, each with the first cell (grid order) that marks it.
struct Group {
  int tapCell = 0;
  CellSet cells;
};
[[nodiscard]] std::vector<Group> groups(const Board& board);
/// No piece has a move (an empty board too).
[[nodiscard]] bool isDead(const Board& board);
[[nodiscard]] int pieceCount(const Board& board);
[[nodiscard]] int animalCount(const Board& board);

/// Removes the cells of `cells`.
void removeCells(Board& board, const CellSet& cells);
/// Every piece drops into the gaps below it; columns stay in order.
void fall(Board& board);
/// Columns whose bottom cell is empty close up to the left until all empty columns stand at
/// the right.
void closeColumns(Board& board);
/// Takes every animal of the bottom row; returns how many.
int rescueBottomRow(Board& board);
[[nodiscard]] bool animalOnBottomRow(const Board& board);

enum class Prop { None = 0, Bomb = 1, Rocket = 2, Colorful = 3 };
inline constexpr std::array<Prop, 3> kProps = {Prop::Bomb, Prop::Rocket, Prop::Colorful};

struct PropCounts {
  int bomb = 1;
  int rocket = 1;
  int colorful = 1;
  [[nodiscard]] int& operator[](Prop prop);
  [[nodiscard]] int operator[](Prop prop) const;
  [[nodiscard]] bool any() const { return bomb > 0 || rocket > 0 || colorful > 0; }
  bool operator==(const PropCounts&) const = default;
};

/// The prop a group of n earns (None below 12).
[[nodiscard]] Prop awardFor(int n);
/// Raises the earned prop's count by one while it is 2 or less.
void awardProp(PropCounts& counts, int n);
/// The colour pieces `prop` fired at `target` takes (none when the target is empty, an animal
/// or out of the board).
[[nodiscard]] CellSet propCells(const Board& board, Prop prop, int target);

/// The clear bonus for `piecesLeft` pieces at the end of a level: the part added before the
/// outcome is decided and the part added after it.
struct ClearBonus {
  int beforeOutcome = 0;
  int afterOutcome = 0;
};
[[nodiscard]] ClearBonus clearBonus(int piecesLeft);

struct Level {
  int type = kScoreType;
  int target = 0;
  Board cells{};
  [[nodiscard]] bool rescue() const { return type == kRescueType; }
};

/// What a level carries in from the one before: score and prop counts.
struct Carry {
  int score = 0;
  PropCounts props;
};

/// A tap on `cell` confirmed (prop None), or a prop fired at `cell`.
struct Move {
  Prop prop = Prop::None;
  int cell = 0;
  bool operator==(const Move&) const = default;
};

enum class Phase {
  Playing,      ///< the board takes taps
  PropRequired, ///< dead board, target missed, a prop owned: only a prop goes on
  Ended,        ///< the clear bonus runs; `outcome` is known
  Stuck,        ///< an animal on the bottom row of a score level and no move: never ends
};

struct Outcome {
  bool won = false;
  int movePoints = 0; ///< points of the level's moves, before the dead board
  ClearBonus bonus;
  int rescued = 0;
  int moves = 0;
  Carry carry; ///< score (bonus included) and props after the level
};

/// One level played move by move. With `fireProps` false the player never fires a prop: a
/// dead board ends the level even while props are owned (the game would wait for one).
class Game {
public:
  Game(const Level& level, Carry carry, bool fireProps = true);

  [[nodiscard]] Phase phase() const { return phase_; }
  [[nodiscard]] const Board& board() const { return board_; }
  [[nodiscard]] int score() const { return score_; }
  [[nodiscard]] int rescued() const { return rescued_; }
  [[nodiscard]] const PropCounts& props() const { return props_; }
  [[nodiscard]] int movePointsSoFar() const { return score_ - carriedScore_; }
  [[nodiscard]] int movesMade() const { return moves_; }
  [[nodiscard]] const Level& level() const { return level_; }
  [[nodiscard]] bool targetReached() const;

  /// Group moves (Playing only), one per distinct group.
  [[nodiscard]] std::vector<Group> groupMoves() const;
  /// Prop moves with distinct effects, when a prop is owned and the board takes taps.
  struct PropMove {
    Move move;
    CellSet cells;
  };
  [[nodiscard]] std::vector<PropMove> propMoves() const;

  /// Plays `move` and settles the board. False (nothing changes) when it is not legal now.
  bool play(const Move& move);
  /// Valid once the phase is Ended (or Stuck, which counts as lost).
  [[nodiscard]] Outcome outcome() const;

private:
  void settle();

  Level level_;
  Board board_{};
  int carriedScore_ = 0;
  int score_ = 0;
  int rescued_ = 0;
  int moves_ = 0;
  PropCounts props_;
  Phase phase_ = Phase::Playing;
  bool fireProps_ = true;
};

} // namespace board_rules

/*
 * Works out what taps and props do to a board of plain ints. A single directed neighbour probe
 * decides both whether a piece has a move and how far a group spreads, so the dead-board test and
 * the group moves agree. Game builds on these helpers: play checks a move, scores and removes its
 * cells, then settle drops pieces, closes columns, takes rescued animals and picks the next phase.
 * That phase gates what play accepts next, and outcome adds the clear bonus once it is Ended.
 */
#include "board_rules.h"

#include <algorithm>

namespace board_rules {

namespace {

std::size_t at(int cell) { return static_cast<std::size_t>(cell); }

// The neighbours the search may step into, in the game's order: below, above, right, left.
template <typename Visit> bool forEachStep(int cell, Visit&& visit) {
  const int col = cell % kWidth;
  // Down is the one step open to a top-row piece: 105 steps to 95. The other three steps stop at
  // cell 99, so 95 cannot step back to 105.
  if (cell - kWidth >= 0 && visit(cell - kWidth)) return true;
  if (cell + kWidth <= kLastReachCell && visit(cell + kWidth)) return true;
  if (col != kWidth - 1 && cell + 1 <= kLastReachCell && visit(cell + 1)) return true;
  if (col != 0 && cell - 1 <= kLastReachCell && visit(cell - 1)) return true;
  return false;
}

bool onBoard(int cell) { return cell >= 0 && cell < kCells; }

constexpr std::array<int, 9> kBombOffsets = {0, +10, -10, -1, +1, +9, +11, -11, -9};

// Offsets that would wrap round a side edge: from target 20, -1 lands on 19, at the far right of
// the row below. Rows outside the board are left to the range test in propCells.
bool bombSkips(int target, int offset) {
  const int col = target % kWidth;
  if (col == 0 && (offset == -1 || offset == +9 || offset == -11)) return true;
  if (col == kWidth - 1 && (offset == +1 || offset == -9 || offset == +11)) return true;
  return false;
}

} // namespace

bool hasMove(const Board& board, int cell) {
  if (!onBoard(cell)) return false;
  const int kind = board[at(cell)];
  if (!isColour(kind)) return false;
  return forEachStep(cell, [&](int next) { return board[at(next)] == kind; });
}

CellSet groupAt(const Board& board, int cell) {
  CellSet cells;
  if (!hasMove(board, cell)) return cells;
  const int kind = board[at(cell)];
  // A cell is marked before it is pushed and so enters the stack once at most; kCells entries are
  // enough.
  std::array<int, kCells> stack{};
  int top = 0;
  cells.set(at(cell));
  stack[at(top++)] = cell;
  while (top > 0) {
    const int from = stack[at(--top)];
    forEachStep(from, [&](int next) {
      if (board[at(next)] == kind && !cells.test(at(next))) {
        cells.set(at(next));
        stack[at(top++)] = next;
      }
      return false;
    });
  }
  return cells;
}

std::vector<Group> groups(const Board& board) {
  std::vector<Group> found;
  CellSet covered;
  for (int cell = 0; cell < kCells; ++cell) {
    // A cell inside an earlier group can only mark that group again, except from the top
    // row, which reaches down into groups that do not reach it.
    if (covered.test(at(cell)) || !hasMove(board, cell)) continue;
    // With one colour in 80, 90 and 100 and nothing else near, tapping 80 marks 80 and 90, while
    // tapping 100 marks all three, so both groups are listed.
    CellSet cells = groupAt(board, cell);
    const bool seen = std::any_of(found.begin(), found.end(),
                                  [&](const Group& group) { return group.cells == cells; });
    if (!seen) found.push_back({cell, cells});
    if (cell <= kLastReachCell) covered |= cells;
  }
  return found;
}

bool isDead(const Board& board) {
  for (int cell = 0; cell < kCells; ++cell) {
    if (hasMove(board, cell)) return false;
  }
  return true;
}

int pieceCount(const Board& board) {
  return static_cast<int>(
      std::count_if(board.begin(), board.end(), [](int kind) { return kind != kEmpty; }));
}

int animalCount(const Board& board) {
  return static_cast<int>(std::count_if(board.begin(), board.end(), isAnimal));
}

void removeCells(Board& board, const CellSet& cells) {
  for (int cell = 0; cell < kCells; ++cell) {
    if (cells.test(at(cell))) board[at(cell)] = kEmpty;
  }
}

void fall(Board& board) {
  for (int col = 0; col < kWidth; ++col) {
    // The next free cell of the column, counting up from the bottom. With pieces in rows 0 and 2
    // it stands at row 1 when row 2 is read, so that piece drops one row.
    int to = col;
    for (int cell = col; cell < kCells; cell += kWidth) {
      if (board[at(cell)] == kEmpty) continue;
      if (cell != to) {
        board[at(to)] = board[at(cell)];
        board[at(cell)] = kEmpty;
      }
      to += kWidth;
    }
  }
}

void closeColumns(Board& board) {
  // A column counts as empty by its bottom cell, as the play scene tests it; after a fall
  // that is the same as having no piece.
  Board closed;
  closed.fill(kEmpty);
  int to = 0;
  for (int col = 0; col < kWidth; ++col) {
    // A column skipped here is lost whole, so pieces hanging over an empty bottom cell must fall
    // first.
    if (board[at(col)] == kEmpty) continue;
    for (int row = 0; row < kHeight; ++row)
      closed[at(row * kWidth + to)] = board[at(row * kWidth + col)];
    ++to;
  }
  board = closed;
}

int rescueBottomRow(Board& board) {
  int rescued = 0;
  for (int col = 0; col < kWidth; ++col) {
    if (!isAnimal(board[at(col)])) continue;
    board[at(col)] = kEmpty;
    ++rescued;
  }
  return rescued;
}

bool animalOnBottomRow(const Board& board) {
  return std::any_of(board.begin(), board.begin() + kWidth, isAnimal);
}

// Any prop other than Bomb and Rocket gets colorful, None included, so callers must rule None out
// first.
int& PropCounts::operator[](Prop prop) {
  return prop == Prop::Bomb ? bomb : prop == Prop::Rocket ? rocket : colorful;
}

int PropCounts::operator[](Prop prop) const {
  return prop == Prop::Bomb ? bomb : prop == Prop::Rocket ? rocket : colorful;
}

Prop awardFor(int n) {
  if (n >= 20) return Prop::Colorful;
  if (n >= 15) return Prop::Rocket;
  if (n >= 12) return Prop::Bomb;
  return Prop::None;
}

void awardProp(PropCounts& counts, int n) {
  const Prop prop = awardFor(n);
  if (prop == Prop::None) return;
  int& count = counts[prop];
  if (count <= 2) ++count;
}

CellSet propCells(const Board& board, Prop prop, int target) {
  CellSet cells;
  if (!onBoard(target) || !isColour(board[at(target)])) return cells;
  // Limits each prop to colour pieces in cells 0..99: empties, animals and the top row stay, so a
  // rocket at a top-row piece takes nothing.
  auto take = [&](int cell) {
    if (cell >= 0 && cell <= kLastReachCell && isColour(board[at(cell)])) cells.set(at(cell));
  };
  switch (prop) {
  case Prop::Bomb:
    for (int offset : kBombOffsets) {
      if (!bombSkips(target, offset)) take(target + offset);
    }
    break;
  case Prop::Rocket:
    for (int col = 0; col < kWidth; ++col)
      take(target / kWidth * kWidth + col);
    break;
  case Prop::Colorful:
    for (int cell = 0; cell <= kLastReachCell; ++cell) {
      if (board[at(cell)] == board[at(target)]) take(cell);
    }
    break;
  case Prop::None:
    break;
  }
  return cells;
}

// With 3 pieces left there are 7 steps: 700 points before the outcome and 1400 after. From 10
// pieces up both are 0.
ClearBonus clearBonus(int piecesLeft) {
  const int steps = std::max(0, 10 - piecesLeft);
  return {steps * 100, steps * 200};
}

// A dead start board with a prop to fire keeps the phase at Playing, its default, so propMoves can
// still offer a way on.
Game::Game(const Level& level, Carry carry, bool fireProps)
    : level_(level), board_(level.cells), carriedScore_(carry.score), score_(carry.score),
      props_(carry.props), fireProps_(fireProps) {
  // The start board is played as it stands: no rescue and no dead-board test before a move.
  if (isDead(board_) && !(fireProps_ && props_.any())) phase_ = Phase::Stuck;
}

bool Game::targetReached() const { return (level_.rescue() ? rescued_ : score_) >= level_.target; }

std::vector<Group> Game::groupMoves() const {
  if (phase_ != Phase::Playing) return {};
  return groups(board_);
}

std::vector<Game::PropMove> Game::propMoves() const {
  std::vector<PropMove> found;
  if (!fireProps_ || (phase_ != Phase::Playing && phase_ != Phase::PropRequired)) return found;
  for (Prop prop : kProps) {
    if (props_[prop] <= 0) continue;
    std::vector<CellSet> seen;
    for (int cell = 0; cell <= kLastReachCell; ++cell) {
      CellSet cells = propCells(board_, prop, cell);
      if (cells.none() || std::find(seen.begin(), seen.end(), cells) != seen.end()) continue;
      seen.push_back(cells);
      found.push_back({{prop, cell}, cells});
    }
  }
  return found;
}

bool Game::play(const Move& move) {
  if (move.prop == Prop::None) {
    if (phase_ != Phase::Playing) return false;
    const CellSet cells = groupAt(board_, move.cell);
    if (cells.none()) return false;
    const int n = static_cast<int>(cells.count());
    // Only groups earn props. A group of 12 adds a bomb while fewer than 3 are held, and scores
    // (10 x 5 + 10) x 12 = 720.
    awardProp(props_, n);
    score_ = addPoints(score_, movePoints(n));
    removeCells(board_, cells);
  } else {
    if (!fireProps_ || (phase_ != Phase::Playing && phase_ != Phase::PropRequired)) return false;
    if (props_[move.prop] <= 0) return false;
    const CellSet cells = propCells(board_, move.prop, move.cell);
    // A release over an empty cell or an animal spends nothing.
    if (!onBoard(move.cell) || !isColour(board_[at(move.cell)])) return false;
    --props_[move.prop];
    score_ = addPoints(score_, movePoints(static_cast<int>(cells.count())));
    removeCells(board_, cells);
  }
  ++moves_;
  settle();
  return true;
}

void Game::settle() {
  fall(board_);
  closeColumns(board_);
  if (level_.rescue()) {
    // Pieces above a rescued animal fall before the columns close again.
    while (animalOnBottomRow(board_)) {
      rescued_ += rescueBottomRow(board_);
      fall(board_);
      closeColumns(board_);
    }
  } else if (animalOnBottomRow(board_)) {
    // The board is handed back without a dead-board test.
    phase_ = isDead(board_) && !(fireProps_ && props_.any()) ? Phase::Stuck : Phase::Playing;
    return;
  }
  // A level goes on while a move is left, even with its target already met.
  if (!isDead(board_)) {
    phase_ = Phase::Playing;
    return;
  }
  // The score is tested here without the clear bonus, so a board that the bonus would carry over
  // the target still waits for a prop.
  if (targetReached() || pieceCount(board_) == 0 || !fireProps_ || !props_.any()) {
    phase_ = Phase::Ended;
  } else {
    phase_ = Phase::PropRequired;
  }
}

Outcome Game::outcome() const {
  Outcome result;
  result.movePoints = score_ - carriedScore_;
  result.rescued = rescued_;
  result.moves = moves_;
  result.carry.props = props_;
  result.carry.score = score_;
  if (phase_ != Phase::Ended) return result;
  result.bonus = clearBonus(pieceCount(board_));
  const int decided = addPoints(score_, result.bonus.beforeOutcome);
  // Only the first part of the bonus can decide a score level: 900 points and 3 pieces left give
  // 1600, which wins at target 1500, and the carried score then becomes 3000.
  result.won = (level_.rescue() ? rescued_ : decided) >= level_.target;
  result.carry.score = addPoints(decided, result.bonus.afterOutcome);
  return result;
}

} // namespace board_rules

/*
 * Plays one level to its end with a chosen strategy and records the moves made. playLevel builds a
 * single Game and hands it to a greedy, random or beam routine. Each routine repeatedly asks its
 * game for group or prop moves, plays one and logs it, and finish turns the last state and the log
 * into a LevelPlay. The greedy and random routines advance one game, while the beam copies the
 * game for every move it tries.
 */
#include "players.h"

#include "draws.h"

#include <algorithm>
#include <random>
#include <unordered_set>

namespace levels {

using board_rules::CellSet;
using board_rules::Game;
using board_rules::Move;
using board_rules::Phase;
using board_rules::Prop;

namespace {

// A lower rank is preferred. biggestPropMove consults it only after rescues and pieces taken are
// equal.
int propRank(Prop prop) { return prop == Prop::Bomb ? 0 : prop == Prop::Colorful ? 1 : 2; }

// Stuck counts as finished, so the play loops stop there too.
bool finished(const Game& game) {
  return game.phase() == Phase::Ended || game.phase() == Phase::Stuck;
}

// No group move left: only a prop goes on (forced at a dead board, or an animal blocking a
// score level's dead-board test).
bool onlyProps(const Game& game) {
  return game.phase() == Phase::PropRequired || game.groupMoves().empty();
}

// Every phase other than Ended is reported as stuck, including a loop left early because no move
// could be made.
LevelPlay finish(const Game& game, std::vector<Move> moves) {
  return {game.outcome(), std::move(moves), game.phase() != Phase::Ended};
}

// With group sizes 3, 5, 5 the strict comparison keeps the second group, and lastOnTies moves on
// to the third.
LevelPlay playGreedy(Game game, bool lastOnTies) {
  std::vector<Move> moves;
  while (!finished(game)) {
    Move move;
    if (onlyProps(game)) {
      // Leaving here keeps biggestPropMove from returning its empty default move, which would then
      // be played.
      if (game.propMoves().empty()) break;
      move = biggestPropMove(game);
    } else {
      const auto groups = game.groupMoves();
      auto best = groups.begin();
      for (auto it = groups.begin(); it != groups.end(); ++it) {
        const auto n = it->cells.count();
        if (n > best->cells.count() || (lastOnTies && n == best->cells.count())) best = it;
      }
      move = {Prop::None, best->tapCell};
    }
    game.play(move);
    moves.push_back(move);
  }
  return finish(game, std::move(moves));
}

// The generator is local and seeded here, so the same seed and start give the same play.
LevelPlay playRandom(Game game, std::uint32_t seed) {
  std::mt19937 random(seed);
  auto pick = [&](std::size_t count) {
    return static_cast<std::size_t>(
        board_rules::drawBelow(random, static_cast<std::uint32_t>(count)));
  };
  std::vector<Move> moves;
  while (!finished(game)) {
    Move move;
    if (onlyProps(game)) {
      // A random owned prop at a random colour piece.
      std::vector<Prop> owned;
      for (Prop prop : board_rules::kProps) {
        if (game.props()[prop] > 0) owned.push_back(prop);
      }
      std::vector<int> targets;
      for (int cell = 0; cell <= board_rules::kLastReachCell; ++cell) {
        if (board_rules::isColour(game.board()[static_cast<std::size_t>(cell)]))
          targets.push_back(cell);
      }
      // pick needs a count above zero, so an empty list ends the play.
      if (owned.empty() || targets.empty()) break;
      // Braces evaluate left to right, so the prop is drawn before the target. Swapping the draws
      // would change the play for a given seed.
      move = {owned[pick(owned.size())], targets[pick(targets.size())]};
    } else {
      const auto groups = game.groupMoves();
      move = {Prop::None, groups[pick(groups.size())].tapCell};
    }
    game.play(move);
    moves.push_back(move);
  }
  return finish(game, std::move(moves));
}

// Beam search: every state of the beam is expanded by every move, the best `width` distinct
// boards go on. Rescue levels rank by animals rescued and how low the rest stand, score
// levels by points plus what the groups on the board are worth now.
struct Node {
  Game game;
  std::vector<Move> moves;
  double value = 0;
  std::uint64_t hash = 0; ///< distinct within one step of the beam, so it breaks ties
};

// Squaring favours many pieces of one colour, wherever they lie: counts 4 and 2 add 24 + 6 = 30,
// while 6 of a single colour add 54.
double potential(const Game& game) {
  const auto& board = game.board();
  double value = game.score();
  std::array<int, board_rules::kLastColour + 1> colours{};
  for (int kind : board) {
    if (board_rules::isColour(kind)) ++colours[static_cast<std::size_t>(kind)];
  }
  for (int count : colours)
    value += 1.5 * count * count;
  if (game.level().rescue()) {
    int rows = 0; // rows of pieces still under the animals
    for (int cell = 0; cell < board_rules::kCells; ++cell) {
      if (board_rules::isAnimal(board[static_cast<std::size_t>(cell)]))
        rows += cell / board_rules::kWidth;
    }
    const double height = rows;
    // One rescue weighs as much as 50 rows of height, since 50 * 2e4 = 1e6.
    value += 1e6 * game.rescued() - 2e4 * height;
  }
  return value;
}

// Ranks finished plays only, so it has no height or colour terms, unlike potential.
double finalValue(const board_rules::Outcome& outcome) {
  return (outcome.won ? 1e9 : 0) + 1e6 * outcome.rescued + outcome.carry.score;
}

/// FNV-1a over the board, the props and the score; 64 bits on every target.
std::uint64_t boardHash(const Game& game) {
  std::uint64_t hash = 1469598103934665603ULL;
  for (int kind : game.board())
    hash = (hash ^ static_cast<std::uint64_t>(kind + 2)) * 1099511628211ULL;
  const auto& props = game.props();
  // Packs the prop counts into one number: bomb 1, rocket 2, colorful 3 gives 16 + 8 + 3 = 27.
  hash = (hash ^ static_cast<std::uint64_t>(props.bomb * 16 + props.rocket * 4 + props.colorful)) *
         1099511628211ULL;
  return hash ^ static_cast<std::uint64_t>(static_cast<std::uint32_t>(game.score()));
}

// Works in steps, so all nodes in the beam have made equally many moves. The search goes on after
// a first finished play and stops when no unfinished child is left.
LevelPlay playBeam(const Game& start, int width, bool optionalProps) {
  std::vector<Node> beam{{start, {}, potential(start)}};
  LevelPlay best;
  double bestValue = -1;
  auto consider = [&](const Node& node) {
    LevelPlay play = finish(node.game, node.moves);
    // A stuck play scores -0.5: above the initial -1, so it is kept if nothing better turns up,
    // but below an ended play worth 0 or more.
    const double value = play.stuck ? -0.5 : finalValue(play.outcome);
    if (value > bestValue) {
      bestValue = value;
      best = std::move(play);
    }
  };
  while (!beam.empty()) {
    std::vector<Node> next;
    std::unordered_set<std::uint64_t> seen;
    for (const Node& node : beam) {
      std::vector<Move> options;
      if (!onlyProps(node.game)) {
        for (const auto& group : node.game.groupMoves())
          options.push_back({Prop::None, group.tapCell});
      }
      if (optionalProps || onlyProps(node.game)) {
        for (const auto& prop : node.game.propMoves())
          options.push_back(prop.move);
      }
      // A node without moves has no children, so it must be considered now or its play would be
      // lost.
      if (options.empty()) consider(node);
      for (const Move& move : options) {
        Node child{node.game, node.moves, 0};
        child.game.play(move);
        child.moves.push_back(move);
        if (finished(child.game)) {
          consider(child);
          continue;
        }
        child.hash = boardHash(child.game);
        // Of several routes to the same hash within a step, the first one found survives.
        if (!seen.insert(child.hash).second) continue;
        child.value = potential(child.game);
        next.push_back(std::move(child));
      }
    }
    // A width below 1 is treated as 1, so the search can still advance.
    const auto keep = std::min(next.size(), static_cast<std::size_t>(std::max(width, 1)));
    std::partial_sort(next.begin(), next.begin() + static_cast<std::ptrdiff_t>(keep), next.end(),
                      [](const Node& a, const Node& b) {
                        if (a.value != b.value) return a.value > b.value;
                        // The hash settles equal values, so the cut does not depend on how the
                        // sort orders ties.
                        return a.hash < b.hash;
                      });
    next.erase(next.begin() + static_cast<std::ptrdiff_t>(keep), next.end());
    beam = std::move(next);
  }
  return best;
}

} // namespace

std::string PlayerChoice::name() const {
  std::string base = "?";
  switch (kind) {
  case Kind::Greedy:
    base = "greedy";
    break;
  case Kind::Random:
    base = "random";
    break;
  case Kind::Beam:
    base = "beam " + std::to_string(width);
    if (!optionalProps && fireProps) base += " (props where insisted)";
    break;
  }
  return fireProps || optionalProps ? base : base + " (no props)";
}

// The braces fill kind, width and optionalProps by position, so reordering those fields in
// PlayerChoice would break this.
PlayerChoice beamPlayer(int width) {
  PlayerChoice player{PlayerChoice::Kind::Beam, width, true};
  player.fireProps = true;
  return player;
}

// Plays each prop move on a copy of the game to count its rescues. Without any prop move it
// returns a default Move, so callers check first.
Move biggestPropMove(const Game& game) {
  struct Option {
    Move move;
    int rescues = 0;
    std::size_t takes = 0;
  };
  std::vector<Option> options;
  for (const auto& prop : game.propMoves()) {
    Game after = game;
    after.play(prop.move);
    options.push_back({prop.move, after.rescued() - game.rescued(), prop.cells.count()});
  }
  // The comparison puts the better option first, so the minimum is the best move.
  const auto best =
      std::min_element(options.begin(), options.end(), [](const Option& a, const Option& b) {
        if (a.rescues != b.rescues) return a.rescues > b.rescues;
        if (a.takes != b.takes) return a.takes > b.takes;
        if (a.move.prop != b.move.prop) return propRank(a.move.prop) < propRank(b.move.prop);
        return a.move.cell < b.move.cell;
      });
  return best == options.end() ? Move{} : best->move;
}

LevelPlay playLevel(const PlayerChoice& player, const board_rules::Level& level,
                    const board_rules::Carry& carry) {
  // Either flag enables props in the game, so optionalProps works even with fireProps off.
  const Game game(level, carry, player.fireProps || player.optionalProps);
  switch (player.kind) {
  case PlayerChoice::Kind::Greedy:
    return playGreedy(game, player.lastOnTies);
  case PlayerChoice::Kind::Random:
    return playRandom(game, player.seed);
  case PlayerChoice::Kind::Beam:
    return playBeam(game, player.width, player.optionalProps);
  }
  return {};
}

} // namespace levels

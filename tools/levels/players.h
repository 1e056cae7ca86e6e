#pragma once

// Players that play levels by the board rules: biggest group first, random groups, and a beam
// search. Each plays a level to its end and reports the moves it made, so the same moves can
// be replayed in the real game.

#include "board_rules.h"

#include <cstdint>
#include <string>
#include <vector>

namespace levels {

struct PlayerChoice {
  enum class Kind { Greedy, Random, Beam };
  Kind kind = Kind::Greedy;
  int width = 1;              ///< beam width
  bool optionalProps = false; ///< beam: also fire props while groups are left
  std::uint32_t seed = 1;     ///< random
  bool lastOnTies = false;    ///< greedy: of equal groups the last in grid order
  /// Fires a prop where the game insists on one (a dead board with the target missed and a
  /// prop owned). Without, such a board ends the level, as for a player who ignores props.
  bool fireProps = true;
  [[nodiscard]] std::string name() const;
};

struct LevelPlay {
  board_rules::Outcome outcome;
  std::vector<board_rules::Move> moves;
  bool stuck = false; ///< the level would never end
};

/// Plays `level` from `carry` to its end.
[[nodiscard]] LevelPlay playLevel(const PlayerChoice& player, const board_rules::Level& level,
                                  const board_rules::Carry& carry);

/// The campaign's strong player: a beam of `width` that fires props wherever it likes.
[[nodiscard]] PlayerChoice beamPlayer(int width);

/// The prop move a player must make at a dead board: the one rescuing most animals, then
/// taking most pieces, props in the order the game's hint points at them (bomb, colorful,
/// rocket), then the lowest cell.
[[nodiscard]] board_rules::Move biggestPropMove(const board_rules::Game& game);

} // namespace levels

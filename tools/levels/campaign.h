#pragma once

// The carried 40-level run: each player plays level after level with the score and props the
// game carries over, until it loses one. Also the rules a designed campaign must meet.

#include "board_rules.h"
#include "players.h"

#include <optional>
#include <string>
#include <vector>

namespace levels {

/// One player's carried run; `plays` stops after the first lost level.
struct PlayerRun {
  std::vector<board_rules::Carry> before; ///< what each played level started with
  std::vector<LevelPlay> plays;
  [[nodiscard]] std::optional<int> firstLoss() const; ///< 1-based level
};

[[nodiscard]] PlayerRun playRun(const PlayerChoice& player,
                                const std::vector<board_rules::Level>& campaign);

/// Share of `runs` random plays of `level` from `carry` that rescue every animal of the
/// level's target (rescue levels) or reach its target (score levels).
[[nodiscard]] double randomWinShare(const board_rules::Level& level,
                                    const board_rules::Carry& carry, int runs, std::uint32_t seed);

/// Widths and run counts the checks use.
struct RunSettings {
  int beamWidth = 24;
  int narrowBeamWidth = 8;
  int randomRuns = 100;
  std::uint32_t seed = 1;
};

/// The table of docs/levels.md and the rules the campaign must meet, measured.
struct RunReport {
  RunSettings settings;
  std::vector<board_rules::Level> campaign;
  PlayerRun beam;
  PlayerRun greedy;
  std::vector<PlayerRun> randoms;
  /// The same players firing a prop wherever the game insists on one: information only.
  PlayerRun greedyFiring;
  int randomFiringEarlyLosses = 0;
  std::vector<double> rescueShare;   ///< per level: random all-rescued share (rescue levels)
  std::vector<double> scoreRoom;     ///< per level: beam points / points the level needs
  std::vector<double> narrowRoom;    ///< the same for a beam of width 8, information only
  std::vector<std::string> failures; ///< broken rules, one line each
  [[nodiscard]] std::string markdown() const;
};

[[nodiscard]] RunReport measureRun(const std::vector<board_rules::Level>& campaign,
                                   const RunSettings& settings);

/// Points a score level needs on its own: its target minus the previous score level's
/// target (0 before the first).
[[nodiscard]] int pointsNeeded(const std::vector<board_rules::Level>& campaign, std::size_t index);

/// The margins: beam wins all with room >= 1.1 on score levels; greedy first loses within
/// 10..30; random first loses before 8 in at least 90% of runs; random all-rescued share in
/// 20%..80% on rescue levels.
inline constexpr double kMinRoom = 1.1;
inline constexpr int kGreedyFirstLossFrom = 10;
inline constexpr int kGreedyFirstLossTo = 30;
inline constexpr int kRandomLossBefore = 8;
inline constexpr double kRandomEarlyLossShare = 0.9;
inline constexpr double kRescueShareLow = 0.2;
inline constexpr double kRescueShareHigh = 0.8;

} // namespace levels

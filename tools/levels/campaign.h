#pragma once

// The carried 40-level run: each player plays level after level with the score and props the
// game carries over, until it loses one. Also the bands a designed campaign must meet. Every
// player fires a prop where the game insists on one; the figures of players that never do are
// shown beside, for information only.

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

/// The random player's carried run number `run` (0-based) of a measurement seeded `seed`.
[[nodiscard]] PlayerChoice randomPlayer(std::uint32_t seed, int run, bool fireProps = true);

/// Share of `runs` random plays (firing props) of `level` from `carry` that rescue every animal
/// of the level's target (rescue levels) or reach its target (score levels).
[[nodiscard]] double randomWinShare(const board_rules::Level& level,
                                    const board_rules::Carry& carry, int runs, std::uint32_t seed);

/// The props a rescue level's random tries start with: one of each kind.
inline constexpr board_rules::PropCounts kRescueTryProps{1, 1, 1};

/// Widths and run counts of a measurement.
struct RunSettings {
  int beamWidth = 24;
  int wideBeamWidth = 200;
  int randomRuns = 200;
  int rescueTries = 200;
  std::uint32_t seed = 1;
};

/// Where the random runs stop, as the bands count them.
struct RandomSummary {
  int runs = 0;
  int loseFirst = 0; ///< runs that lose level 1
  int pastBand = 0;  ///< runs still going after level kRandomPastLevel
  int winAll = 0;    ///< runs that win every level
  int median = 0;    ///< median first lost level (a run winning all counts as one past the end)
  int tenth = 0;     ///< 10th and 90th percentile
  int ninetieth = 0;
  int worst = 0; ///< the latest first loss
};
[[nodiscard]] RandomSummary summarize(const std::vector<PlayerRun>& runs, int levelCount);

/// The table of docs/levels.md and the bands the campaign must meet, measured.
struct RunReport {
  RunSettings settings;
  std::vector<board_rules::Level> campaign;
  PlayerRun beam;
  PlayerRun wideBeam;
  PlayerRun greedy;
  std::vector<PlayerRun> randoms;
  /// Players that never fire a prop (a dead board ends the level): information only.
  PlayerRun greedyNoProps;
  std::vector<PlayerRun> randomsNoProps;
  std::vector<double> rescueShare;   ///< per level: random all-rescued share (rescue levels)
  std::vector<double> scoreRoom;     ///< per level: beam points / points the level needs
  std::vector<double> wideRoom;      ///< the same for the wide beam
  std::vector<std::string> failures; ///< broken bands, one line each
  [[nodiscard]] std::string markdown() const;
};

[[nodiscard]] RunReport measureRun(const std::vector<board_rules::Level>& campaign,
                                   const RunSettings& settings);

/// Points a score level needs on its own: its target minus the previous score level's
/// target (0 before the first).
[[nodiscard]] int pointsNeeded(const std::vector<board_rules::Level>& campaign, std::size_t index);

/// The bands: both beams win all with room >= 1.1 on score levels; of the random runs at most
/// 10% lose level 1, the median first loss is level 10 or earlier, at most 10% get past level
/// 20 and none wins all; on rescue levels 20%..80% of random tries rescue every animal.
inline constexpr double kMinRoom = 1.1;
inline constexpr double kRandomLoseFirstShare = 0.1;
inline constexpr int kRandomMedianLossBy = 10;
inline constexpr int kRandomPastLevel = 20;
inline constexpr double kRandomPastShare = 0.1;
inline constexpr double kRescueShareLow = 0.2;
inline constexpr double kRescueShareHigh = 0.8;

} // namespace levels

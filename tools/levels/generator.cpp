#include "generator.h"

#include "draws.h"
#include "level_file.h"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <random>

namespace levels {

using board_rules::Board;
using board_rules::Carry;
using board_rules::kCells;
using board_rules::kHeight;
using board_rules::kWidth;
using board_rules::Level;

namespace {

// The room a score level's need leaves under the weakest beam's gain, at the tightest.
constexpr double kRoomFloor = 1.25;
// The random runs the targets and rescue boards are tuned on, level by level.
constexpr int kTuningRuns = 600;
constexpr std::uint32_t kTuningSeed = 900;
// Below this many runs still going, a share of them says little: the level goes by its plan.
constexpr int kTuningMinRuns = 4;
// Level 1 is gentle by its target: about this share of random tries miss it.
constexpr double kLevelOneMissShare = 0.03;
// Rescues come thicker from level 13 and every other level past 21: lucky runs carry a
// cushion over score needs that the beams' room caps, but a rescue stops them. Two rescues in
// a row would be a wall: the first spends the props the second needs.
constexpr std::array<int, 18> kRescueLevels = {2,  4,  7,  10, 13, 15, 17, 19, 21,
                                               23, 25, 27, 29, 31, 33, 35, 37, 39};
// Every fifth level is a breather: a colour fewer and more room on the target.
bool breather(int number) { return number % 5 == 0; }

bool rescueLevel(int number) {
  return std::find(kRescueLevels.begin(), kRescueLevels.end(), number) != kRescueLevels.end();
}

// How far through the run a level is, 0 to 1.
double progress(int number) { return (number - 1) / double(kLevelCount - 1); }

// The share of the random runs reaching a level that it should stop: rising gently so that
// no level is a wall, and steeper once the run is past the band's level.
double stopAim(int number) {
  if (number <= 1) return 0;
  if (number <= kRandomPastLevel) return 0.12 + 0.09 * (number - 2) / (kRandomPastLevel - 2);
  return 0.25;
}

// The share of random runs still going after `number` levels, as the aims plan it.
double survivalAim(int number) {
  double share = 1;
  for (int level = 2; level <= number; ++level)
    share *= 1 - stopAim(level);
  return share;
}

std::uint32_t below(std::mt19937& random, int count) {
  return board_rules::drawBelow(random, static_cast<std::uint32_t>(count));
}
int between(std::mt19937& random, int low, int high) {
  return low + static_cast<int>(below(random, high - low + 1));
}

struct Plan {
  int colours = 4;
  int lowest = 11; ///< column heights lie in lowest..11
  double cluster = 0.5;
  int animals = 0;
  /// Banded board: stripes of one main colour split by rows of other colours. Taking the
  /// dividing rows first joins the stripes into one huge group, which only planning sees.
  bool banded = false;
  double noise = 0;       ///< banded: share of cells of a random colour
  double rescueAim = 0.5; ///< share of random tries that should rescue every animal
};

Plan planFor(int number) {
  const double d = progress(number);
  Plan plan;
  // Three colours hand out big groups and props to any tapper; four from the start, five
  // once the run is under way.
  plan.colours = number <= 6 ? 4 : 5;
  if (breather(number)) plan.colours = 4;
  // Columns of different heights: boards that are not full.
  plan.lowest = number <= 10 ? 7 : 8;
  plan.cluster = (number <= 9 ? 0.62 : 0.55 - 0.2 * d) + (breather(number) ? 0.08 : 0);
  // Banded boards pay the planner far more than the clear bonus any tapper collects.
  plan.banded = true;
  // Noise stops rising early: noisier boards narrow the beam's lead over lucky taps.
  plan.noise = 0.04 + 0.12 * std::min(d, 0.4);
  if (rescueLevel(number)) {
    plan.banded = false;
    plan.animals = std::min(7, 3 + static_cast<int>(std::lround(4 * d)));
    plan.colours = 5;
    plan.cluster = 0.35 - 0.15 * d;
    // Kind rescues up to the band's level, as arriving runs own few props; harder past it,
    // to end the lucky runs.
    plan.rescueAim = number <= kRandomPastLevel ? 0.6 - 0.1 * d : 0.4;
  }
  return plan;
}

std::size_t at(int cell) { return static_cast<std::size_t>(cell); }

int pick(const std::vector<int>& palette, std::mt19937& random, std::size_t from = 0) {
  return palette[from + below(random, static_cast<int>(palette.size() - from))];
}

Board makeBandedBoard(const Plan& plan, const std::vector<int>& palette, std::mt19937& random) {
  Board board;
  board.fill(board_rules::kEmpty);
  // Rows from the bottom: a stripe of the main colour, one dividing row, and so on.
  std::vector<int> rowColour;
  while (static_cast<int>(rowColour.size()) < kHeight) {
    for (int i = between(random, 2, 3); i > 0; --i)
      rowColour.push_back(-1);
    rowColour.push_back(pick(palette, random, 1));
  }
  std::array<int, kWidth> heights{};
  for (int& height : heights)
    height = between(random, plan.lowest, kHeight);
  for (int row = 0; row < kHeight; ++row) {
    // A dividing row changes colour now and then along its length.
    int colour = rowColour[at(row)];
    for (int col = 0; col < kWidth; ++col) {
      if (rowColour[at(row)] >= 0 && board_rules::drawUnit(random) < 0.25)
        colour = pick(palette, random, 1);
      int kind = rowColour[at(row)] < 0 ? palette[0] : colour;
      if (board_rules::drawUnit(random) < plan.noise) kind = pick(palette, random);
      if (row < heights[at(col)]) board[at(row * kWidth + col)] = kind;
    }
  }
  return board;
}

Board makeBoard(const Plan& plan, std::mt19937& random) {
  std::vector<int> palette = {0, 1, 2, 3, 4};
  board_rules::drawShuffle(palette.begin(), palette.end(), random);
  palette.resize(static_cast<std::size_t>(plan.colours));
  if (plan.banded) return makeBandedBoard(plan, palette, random);
  Board board;
  board.fill(board_rules::kEmpty);
  for (int col = 0; col < kWidth; ++col) {
    const int top = between(random, plan.lowest, kHeight);
    for (int row = 0; row < top; ++row) {
      const int cell = row * kWidth + col;
      std::vector<int> near;
      if (row > 0) near.push_back(board[at(cell - kWidth)]);
      if (col > 0 && board[at(cell - 1)] != board_rules::kEmpty)
        near.push_back(board[at(cell - 1)]);
      board[at(cell)] = !near.empty() && board_rules::drawUnit(random) < plan.cluster
                            ? pick(near, random)
                            : pick(palette, random);
    }
  }
  return board;
}

// Each animal tops its own column, so nothing ever stands on it and a rescue leaves no piece
// hanging over the emptied cell. `reach` is how high in its column it stands: 1 the full
// column, lower cuts the column down (an easier rescue).
void placeAnimals(Board& board, int animals, double reach, std::mt19937& random) {
  std::vector<int> columns(kWidth);
  for (int col = 0; col < kWidth; ++col)
    columns[at(col)] = col;
  board_rules::drawShuffle(columns.begin(), columns.end(), random);
  for (int i = 0; i < animals && i < kWidth; ++i) {
    const int col = columns[at(i)];
    int top = 0;
    while (top < kHeight && board[at(top * kWidth + col)] != board_rules::kEmpty)
      ++top;
    const double share = std::clamp(reach + 0.3 * (board_rules::drawUnit(random) - 0.5), 0.0, 1.0);
    const int height = std::clamp(static_cast<int>(std::lround(share * top)), 3, top);
    for (int row = height; row < kHeight; ++row)
      board[at(row * kWidth + col)] = board_rules::kEmpty;
    board[at((height - 1) * kWidth + col)] = between(random, 5, board_rules::kLastKind);
  }
}

// The tuning's random runs, each where the carried run has brought it.
struct Population {
  std::vector<Carry> carries = std::vector<Carry>(kTuningRuns);
  std::vector<bool> going = std::vector<bool>(kTuningRuns, true);
  [[nodiscard]] int count() const {
    return static_cast<int>(std::count(going.begin(), going.end(), true));
  }

  // Plays `level` (0-based `index`) for every run still going, as playRun does; returns how
  // many lose it and, when `keep`, moves the runs on.
  int play(const Level& level, std::size_t index, bool keep) {
    int lost = 0;
    for (std::size_t run = 0; run < carries.size(); ++run) {
      if (!going[run]) continue;
      PlayerChoice player = randomPlayer(kTuningSeed, static_cast<int>(run));
      player.seed = player.seed * 1000003U + static_cast<std::uint32_t>(index);
      const auto outcome = playLevel(player, level, carries[run]).outcome;
      lost += outcome.won ? 0 : 1;
      if (!keep) continue;
      carries[run] = outcome.carry;
      going[run] = outcome.won;
    }
    return lost;
  }
};

// The share of the runs reaching level `number` that it should stop, so the runs still going
// follow the planned curve: a level lags or leads, the next ones make it up, within bounds.
double stopShareFor(int number, const Population& runs) {
  const double going = static_cast<double>(runs.count()) / kTuningRuns;
  const double share = 1 - survivalAim(number) / std::max(1e-9, going);
  const double high = number <= kRandomPastLevel ? 0.22 : 0.35;
  return std::clamp(share, 0.05, high);
}

// The largest need (in tens, at most `cap`) that stops no more than `aim` of the runs.
int needFor(Level level, int lastTarget, int cap, double aim, Population& runs, std::size_t index) {
  if (runs.count() < kTuningMinRuns) return cap;
  const int reaching = runs.count();
  int low = 1;
  int high = cap / 10;
  while (low < high) {
    const int mid = (low + high + 1) / 2;
    level.target = lastTarget + mid * 10;
    if (runs.play(level, index, false) <= aim * reaching)
      low = mid;
    else
      high = mid - 1;
  }
  return low * 10;
}

PlayerChoice noPropsBeam(int width) {
  PlayerChoice player{PlayerChoice::Kind::Beam, width};
  player.fireProps = false;
  return player;
}

// Points (with the part of the clear bonus counted before the outcome) a random try reaches
// on level 1, from a fresh start.
int levelOneTarget(const Level& level, int maxTarget) {
  std::vector<int> points;
  for (int i = 0; i < 400; ++i) {
    const auto outcome = playLevel(randomPlayer(5000, i), level, {}).outcome;
    points.push_back(outcome.carry.score - outcome.bonus.afterOutcome);
  }
  std::sort(points.begin(), points.end());
  const int low = points[static_cast<std::size_t>(kLevelOneMissShare * 400)];
  return std::max(10, std::min(low, maxTarget) / 10 * 10);
}

} // namespace

std::vector<Level> generateCampaign(const GeneratorSettings& settings, std::ostream& log) {
  std::vector<Level> campaign;
  const PlayerChoice beam = beamPlayer(settings.run.beamWidth);
  const PlayerChoice wideBeam = beamPlayer(settings.run.wideBeamWidth);
  // The rescue boards must be won by a small search that never fires a prop.
  const PlayerChoice rescueBeam = noPropsBeam(8);
  const PlayerChoice pointsBeam = noPropsBeam(8);
  Carry beamCarry;
  Carry wideCarry;
  Population runs;
  int lastTarget = 0;
  for (int number = 1; number <= kLevelCount; ++number) {
    const Plan plan = planFor(number);
    const auto index = static_cast<std::size_t>(number - 1);
    const double stopAimHere = stopShareFor(number, runs);
    std::mt19937 random(settings.seed * 7919U + static_cast<std::uint32_t>(number));
    Level level;
    if (plan.animals == 0) {
      // Of a few boards, the one on which the beam's points are furthest ahead of what lucky
      // random taps collect, the clear bonus included.
      double bestGap = -1;
      // Past the band's level, survivors carry a cushion: only the widest gaps still bite.
      const int attempts = number <= kRandomPastLevel ? 8 : 24;
      for (int attempt = 0; attempt < attempts; ++attempt) {
        Level candidate;
        candidate.type = board_rules::kScoreType;
        candidate.target = 1;
        candidate.cells = makeBoard(plan, random);
        if (board_rules::isDead(candidate.cells)) continue;
        const int best = playLevel(beam, candidate, beamCarry).outcome.movePoints;
        std::vector<int> tries;
        // The luckiest tries are the runs that outlast the curve; level 1 keeps its first
        // measure, so its board (in the golden pictures) stays.
        const int tryCount = number > 1 ? 40 : 20;
        for (int i = 0; i < tryCount; ++i) {
          const auto outcome = playLevel(randomPlayer(300, i), candidate, beamCarry).outcome;
          tries.push_back(outcome.carry.score - beamCarry.score);
        }
        std::sort(tries.begin(), tries.end());
        const double gap =
            static_cast<double>(best) /
            std::max(1, tries[number > 1 ? tries.size() * 19 / 20 : tries.size() * 3 / 4]);
        if (gap > bestGap) {
          bestGap = gap;
          level = candidate;
        }
      }
    } else {
      // Of the boards whose fresh random tries rescue about as often as the plan aims, the
      // one that stops the arriving runs closest to the curve's share.
      double bestDistance = 2;
      double reach = 0.8;
      int kept = 0;
      double fallbackDistance = 2;
      Level fallback;
      const bool tuned = runs.count() >= kTuningMinRuns;
      for (int attempt = 0; attempt < 3000 && kept < (tuned ? 30 : 1); ++attempt) {
        Level candidate;
        candidate.type = board_rules::kRescueType;
        candidate.cells = makeBoard(plan, random);
        placeAnimals(candidate.cells, plan.animals, reach, random);
        candidate.target = board_rules::animalCount(candidate.cells);
        if (candidate.target == 0 || board_rules::isDead(candidate.cells)) continue;
        if (!playLevel(rescueBeam, candidate, {}).outcome.won) {
          reach = std::max(0.0, reach - 0.02);
          continue;
        }
        const Carry tryStart{0, kRescueTryProps};
        const double share =
            randomWinShare(candidate, tryStart, 200, 99U + static_cast<std::uint32_t>(attempt));
        if (share > plan.rescueAim + 0.12) reach = std::min(1.0, reach + 0.03);
        if (share < plan.rescueAim - 0.12) reach = std::max(0.0, reach - 0.03);
        if (std::abs(share - plan.rescueAim) < fallbackDistance &&
            playLevel(beam, candidate, beamCarry).outcome.won &&
            playLevel(wideBeam, candidate, wideCarry).outcome.won) {
          fallbackDistance = std::abs(share - plan.rescueAim);
          fallback = candidate;
        }
        // The window widens by a step every 1000 attempts, if no board falls in it for long.
        const int widenings = attempt / 1000;
        if (std::abs(share - plan.rescueAim) > 0.05 + 0.03 * widenings) continue;
        // A second, larger measure, so the kept board's share is not one lucky count.
        const double again =
            randomWinShare(candidate, tryStart, 400, 5000U + static_cast<std::uint32_t>(attempt));
        if (std::abs(again - plan.rescueAim) > 0.06 + 0.03 * widenings) continue;
        if (!playLevel(beam, candidate, beamCarry).outcome.won ||
            !playLevel(wideBeam, candidate, wideCarry).outcome.won)
          continue;
        ++kept;
        // Past the band's level the run should end: the board stopping most is kept.
        const double stops = tuned ? runs.play(candidate, index, false) / double(runs.count()) : 0;
        const double distance = !tuned                      ? std::abs(share - plan.rescueAim)
                                : number > kRandomPastLevel ? 1 - stops
                                                            : std::abs(stops - stopAimHere);
        if (distance < bestDistance) {
          bestDistance = distance;
          level = candidate;
        }
      }
      if (bestDistance > 1) {
        log << "level " << number << ": no board in the window, the closest kept\n";
        level = fallback;
      }
    }
    const LevelPlay play = playLevel(beam, level, beamCarry);
    const LevelPlay wide = playLevel(wideBeam, level, wideCarry);
    if (!level.rescue()) {
      // Needs follow the weakest of the searches, so other strong players have room too.
      const int gain = std::min({play.outcome.movePoints, wide.outcome.movePoints,
                                 playLevel(pointsBeam, level, beamCarry).outcome.movePoints});
      const int cap = std::max(10, static_cast<int>(gain / kRoomFloor) / 10 * 10);
      const int need = number == 1 ? levelOneTarget(level, cap)
                                   : needFor(level, lastTarget, cap, stopAimHere, runs, index);
      lastTarget += need;
      level.target = lastTarget;
    }
    const int reaching = runs.count();
    const int lost = runs.play(level, index, true);
    beamCarry = play.outcome.carry;
    wideCarry = wide.outcome.carry;
    campaign.push_back(level);
    log << "level " << number << (level.rescue() ? " rescue" : " score") << ": beam "
        << play.outcome.movePoints << " wide " << wide.outcome.movePoints << " target "
        << level.target << "; random runs stopped " << lost << " of " << reaching << " (aim "
        << stopAimHere << ")\n";
  }
  return campaign;
}

} // namespace levels

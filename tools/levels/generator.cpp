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
// The random runs' median first loss the targets aim at, and how many runs measure it.
constexpr int kRandomMedianAim = 6;
constexpr int kTuningRuns = 120;
// Level 1 is gentle by its target: about this share of random tries miss it.
constexpr double kLevelOneMissShare = 0.03;
constexpr std::array<int, 12> kRescueLevels = {2, 4, 7, 10, 13, 16, 19, 23, 27, 31, 35, 38};
// Every fifth level is a breather: a colour fewer and more room on the target.
bool breather(int number) { return number % 5 == 0; }

bool rescueLevel(int number) {
  return std::find(kRescueLevels.begin(), kRescueLevels.end(), number) != kRescueLevels.end();
}

// How far through the run a level is, 0 to 1.
double progress(int number) { return (number - 1) / double(kLevelCount - 1); }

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
  plan.noise = 0.04 + 0.12 * d;
  if (rescueLevel(number)) {
    plan.banded = false;
    plan.animals = std::min(7, 3 + static_cast<int>(std::lround(4 * d)));
    plan.colours = 5;
    plan.cluster = 0.35 - 0.15 * d;
    // Rescues get harder through the run.
    plan.rescueAim = 0.45 - 0.13 * d;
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

// The room a score level's need leaves under the weakest beam's gain: wide at the start and
// on breathers, narrowing through the run, squeezed by `tightness` towards the floor.
double roomFor(int number, double tightness) {
  const double wide = (breather(number) ? 2.6 : 2.2) - 0.8 * progress(number);
  return kRoomFloor + (wide - kRoomFloor) * tightness;
}

struct ScorePlan {
  std::vector<int> gains; ///< per level: the weakest beam's points (score levels)
  int levelOneTarget = 0;
};

void setTargets(std::vector<Level>& campaign, const ScorePlan& plan, double tightness) {
  int last = 0;
  for (std::size_t i = 0; i < campaign.size(); ++i) {
    if (campaign[i].rescue()) continue;
    const int number = static_cast<int>(i) + 1;
    const int need =
        number == 1
            ? plan.levelOneTarget
            : std::max(10, static_cast<int>(plan.gains[i] / roomFor(number, tightness)) / 10 * 10);
    last += need;
    campaign[i].target = last;
  }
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

// How far a campaign's random runs are from where the bands want them; lower is better.
double randomDistance(const std::vector<Level>& campaign, std::ostream& log, double tightness) {
  std::vector<PlayerRun> runs;
  for (int i = 0; i < kTuningRuns; ++i)
    runs.push_back(playRun(randomPlayer(900, i), campaign));
  const RandomSummary summary = summarize(runs, kLevelCount);
  log << "tightness " << tightness << ": random median first loss " << summary.median
      << ", past level 20 " << summary.pastBand << ", all won " << summary.winAll << "\n";
  double distance = std::abs(summary.median - kRandomMedianAim);
  distance += 10.0 * std::max(0, summary.pastBand - kTuningRuns / 40);
  distance += 100.0 * summary.winAll;
  return distance;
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
  ScorePlan scores;
  scores.gains.assign(kLevelCount, 0);
  for (int number = 1; number <= kLevelCount; ++number) {
    const Plan plan = planFor(number);
    std::mt19937 random(settings.seed * 7919U + static_cast<std::uint32_t>(number));
    Level level;
    if (plan.animals == 0) {
      // Of a few boards, the one on which the beam's points are furthest ahead of what lucky
      // random taps collect, the clear bonus included.
      double bestGap = -1;
      for (int attempt = 0; attempt < 8; ++attempt) {
        Level candidate;
        candidate.type = board_rules::kScoreType;
        candidate.target = 1;
        candidate.cells = makeBoard(plan, random);
        if (board_rules::isDead(candidate.cells)) continue;
        const int best = playLevel(beam, candidate, beamCarry).outcome.movePoints;
        std::vector<int> tries;
        for (int i = 0; i < 20; ++i) {
          const auto outcome = playLevel(randomPlayer(300, i), candidate, beamCarry).outcome;
          tries.push_back(outcome.carry.score - beamCarry.score);
        }
        std::sort(tries.begin(), tries.end());
        const double gap = static_cast<double>(best) / std::max(1, tries[tries.size() * 3 / 4]);
        if (gap > bestGap) {
          bestGap = gap;
          level = candidate;
        }
      }
    } else {
      double bestDistance = 2;
      double reach = 0.8;
      for (int attempt = 0; attempt < 2000 && bestDistance > 0.04; ++attempt) {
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
            randomWinShare(candidate, tryStart, 120, 99U + static_cast<std::uint32_t>(attempt));
        if (share > plan.rescueAim + 0.12) reach = std::min(1.0, reach + 0.03);
        if (share < plan.rescueAim - 0.12) reach = std::max(0.0, reach - 0.03);
        const double distance = std::abs(share - plan.rescueAim);
        if (distance < bestDistance && playLevel(beam, candidate, beamCarry).outcome.won &&
            playLevel(wideBeam, candidate, wideCarry).outcome.won) {
          bestDistance = distance;
          level = candidate;
        }
      }
      if (bestDistance > 1) log << "level " << number << ": no rescue board found\n";
    }
    const LevelPlay play = playLevel(beam, level, beamCarry);
    const LevelPlay wide = playLevel(wideBeam, level, wideCarry);
    if (!level.rescue()) {
      // Targets follow the weakest of the searches, so other strong players have room too.
      scores.gains[at(number - 1)] =
          std::min({play.outcome.movePoints, wide.outcome.movePoints,
                    playLevel(pointsBeam, level, beamCarry).outcome.movePoints});
    }
    if (number == 1)
      scores.levelOneTarget = levelOneTarget(level, static_cast<int>(scores.gains[0] / kRoomFloor));
    beamCarry = play.outcome.carry;
    wideCarry = wide.outcome.carry;
    campaign.push_back(level);
    log << "level " << number << (level.rescue() ? " rescue" : " score") << ": beam "
        << play.outcome.movePoints << " wide " << wide.outcome.movePoints << " weakest "
        << scores.gains[at(number - 1)] << "\n";
  }
  double bestTightness = 1;
  double bestDistance = 1e9;
  for (int step = 40; step >= 0; --step) {
    const double tightness = step * 0.05;
    setTargets(campaign, scores, tightness);
    const double distance = randomDistance(campaign, log, tightness);
    if (distance < bestDistance) {
      bestDistance = distance;
      bestTightness = tightness;
    }
  }
  setTargets(campaign, scores, bestTightness);
  log << "tightness " << bestTightness << " chosen\n";
  return campaign;
}

} // namespace levels

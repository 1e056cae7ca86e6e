#include "generator.h"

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

// The beam's room never goes below this on a score level (the rule asks 1.1).
constexpr double kRoomFloor = 1.22;
constexpr std::array<int, 11> kRescueLevels = {3, 6, 9, 12, 16, 19, 23, 26, 30, 33, 37};
// Every fifth level is a breather: a colour fewer and more room on the target.
bool breather(int number) { return number % 5 == 0; }

bool rescueLevel(int number) {
  return std::find(kRescueLevels.begin(), kRescueLevels.end(), number) != kRescueLevels.end();
}

// How far through the run a level is, 0 to 1.
double progress(int number) { return (number - 1) / double(kLevelCount - 1); }

struct Plan {
  int colours = 3;
  int lowest = 11; ///< column heights lie in lowest..11
  double cluster = 0.5;
  int animals = 0;
};

Plan planFor(int number) {
  const double d = progress(number);
  Plan plan;
  plan.colours = number <= 4 ? 3 : number <= 17 ? 4 : 5;
  if (breather(number) && plan.colours > 3) --plan.colours;
  plan.lowest = number <= 2 ? 8 : number <= 10 ? 9 : 10;
  plan.cluster = 0.45 - 0.2 * d + (breather(number) ? 0.1 : 0);
  if (rescueLevel(number)) plan.animals = std::min(7, 2 + static_cast<int>(std::lround(5 * d)));
  return plan;
}

std::size_t at(int cell) { return static_cast<std::size_t>(cell); }

Board makeBoard(const Plan& plan, std::mt19937& random) {
  std::vector<int> palette = {0, 1, 2, 3, 4};
  std::shuffle(palette.begin(), palette.end(), random);
  palette.resize(static_cast<std::size_t>(plan.colours));
  std::uniform_real_distribution<double> unit(0, 1);
  std::uniform_int_distribution<int> height(plan.lowest, kHeight);
  std::uniform_int_distribution<std::size_t> colour(0, palette.size() - 1);
  Board board;
  board.fill(board_rules::kEmpty);
  for (int col = 0; col < kWidth; ++col) {
    const int top = height(random);
    for (int row = 0; row < top; ++row) {
      const int cell = row * kWidth + col;
      std::vector<int> near;
      if (row > 0) near.push_back(board[at(cell - kWidth)]);
      if (col > 0 && board[at(cell - 1)] != board_rules::kEmpty)
        near.push_back(board[at(cell - 1)]);
      if (!near.empty() && unit(random) < plan.cluster) {
        board[at(cell)] =
            near[std::uniform_int_distribution<std::size_t>(0, near.size() - 1)(random)];
      } else {
        board[at(cell)] = palette[colour(random)];
      }
    }
  }
  return board;
}

// Animals stand in distinct columns, off the bottom row, deeper the later the level.
void placeAnimals(Board& board, int animals, double depth, std::mt19937& random) {
  std::vector<int> columns(kWidth);
  for (int col = 0; col < kWidth; ++col)
    columns[at(col)] = col;
  std::shuffle(columns.begin(), columns.end(), random);
  std::uniform_int_distribution<int> kind(5, board_rules::kLastKind);
  std::uniform_real_distribution<double> unit(0, 1);
  for (int i = 0; i < animals && i < kWidth; ++i) {
    const int col = columns[at(i)];
    int top = 0;
    while (top < kHeight && board[at(top * kWidth + col)] != board_rules::kEmpty)
      ++top;
    if (top < 3) continue;
    // depth 0 puts the animal on its column's top, 1 just above the bottom row.
    const double share = std::clamp(depth + 0.25 * (unit(random) - 0.5), 0.0, 1.0);
    const int row = std::max(1, top - 1 - static_cast<int>(std::lround(share * (top - 2))));
    board[at(row * kWidth + col)] = kind(random);
  }
}

// Room the beam player gets on a score level before `tightness` squeezes it towards the
// floor: wide at the start and on breathers, narrowing through the run.
double roomFor(int number, double tightness) {
  if (number == 1) return 2.6;
  const double wide = 1.75 - 0.45 * progress(number) + (breather(number) ? 0.35 : 0);
  return kRoomFloor + (wide - kRoomFloor) * tightness;
}

void setTargets(std::vector<Level>& campaign, const std::vector<int>& beamPoints,
                double tightness) {
  int last = 0;
  for (std::size_t i = 0; i < campaign.size(); ++i) {
    if (campaign[i].rescue()) continue;
    const double room = roomFor(static_cast<int>(i) + 1, tightness);
    const int need = std::max(10, static_cast<int>(beamPoints[i] / room) / 10 * 10);
    last += need;
    campaign[i].target = last;
  }
}

bool greedyRescuesAll(const Level& level, const Carry& carry) {
  return playLevel({PlayerSpec::Kind::Greedy}, level, carry).outcome.won;
}

} // namespace

std::vector<Level> generateCampaign(const GeneratorSettings& settings, std::ostream& log) {
  std::vector<Level> campaign;
  Carry beamCarry;
  const PlayerSpec beam{PlayerSpec::Kind::Beam, settings.run.beamWidth, false, 1};
  std::vector<int> beamPoints;
  for (int number = 1; number <= kLevelCount; ++number) {
    const Plan plan = planFor(number);
    std::mt19937 random(settings.seed * 7919U + static_cast<std::uint32_t>(number));
    Level level;
    if (plan.animals == 0) {
      // Of a few boards, the one on which the beam is furthest ahead of the greedy player.
      double bestGap = -1;
      for (int attempt = 0; attempt < 6; ++attempt) {
        Level candidate;
        candidate.type = board_rules::kScoreType;
        candidate.target = 1;
        candidate.cells = makeBoard(plan, random);
        if (board_rules::isDead(candidate.cells)) continue;
        const int best = playLevel(beam, candidate, beamCarry).outcome.movePoints;
        const int greedy =
            playLevel({PlayerSpec::Kind::Greedy}, candidate, beamCarry).outcome.movePoints;
        const double gap = static_cast<double>(best) / std::max(1, greedy);
        if (gap > bestGap) {
          bestGap = gap;
          level = candidate;
        }
      }
    } else {
      double bestDistance = 2;
      double depth = 0.3 + 0.4 * progress(number);
      for (int attempt = 0; attempt < 400 && bestDistance > 0.08; ++attempt) {
        Level candidate;
        candidate.type = board_rules::kRescueType;
        candidate.cells = makeBoard(plan, random);
        placeAnimals(candidate.cells, plan.animals, depth, random);
        candidate.target = board_rules::animalCount(candidate.cells);
        if (candidate.target == 0 || board_rules::isDead(candidate.cells)) continue;
        if (!playLevel(beam, candidate, beamCarry).outcome.won) {
          depth = std::max(0.0, depth - 0.02);
          continue;
        }
        if (number < kGreedyFirstLossFrom && !greedyRescuesAll(candidate, beamCarry)) continue;
        const double share =
            randomWinShare(candidate, beamCarry, 60, 99U + static_cast<std::uint32_t>(attempt));
        const double bare = randomWinShare(candidate, {beamCarry.score, {0, 0, 0}}, 60, 5U);
        if (share > 0.7) depth = std::min(1.0, depth + 0.03);
        if (share < 0.3) depth = std::max(0.0, depth - 0.03);
        if (bare < 0.22 || bare > 0.78) continue;
        const double distance = std::abs(share - 0.5);
        if (distance < bestDistance) {
          bestDistance = distance;
          level = candidate;
        }
      }
      if (bestDistance > 1) log << "level " << number << ": no rescue board within the band\n";
    }
    const LevelPlay play = playLevel(beam, level, beamCarry);
    beamPoints.push_back(play.outcome.movePoints);
    beamCarry = play.outcome.carry;
    campaign.push_back(level);
    log << "level " << number << (level.rescue() ? " rescue" : " score") << ": beam "
        << play.outcome.movePoints << "\n";
  }
  // The tightness whose greedy run first loses nearest the middle of its band, among those
  // where random runs lose early.
  double bestTightness = 1;
  int bestDistance = 1000;
  for (double tightness = 1.6; tightness > 0.05; tightness -= 0.05) {
    setTargets(campaign, beamPoints, tightness);
    const auto greedyLoss = playRun({PlayerSpec::Kind::Greedy}, campaign).firstLoss();
    int early = 0;
    constexpr int kRuns = 40;
    for (int i = 0; i < kRuns; ++i) {
      const auto loss =
          playRun({PlayerSpec::Kind::Random, 1, false, 1U + static_cast<std::uint32_t>(i)},
                  campaign)
              .firstLoss();
      early += loss && *loss < kRandomLossBefore ? 1 : 0;
    }
    const int loss = greedyLoss.value_or(99);
    log << "tightness " << tightness << ": greedy first loses " << loss << ", random early "
        << early << "/" << kRuns << "\n";
    const int distance = std::abs(loss - 19) + (early < kRuns ? 50 : 0);
    if (distance < bestDistance) {
      bestDistance = distance;
      bestTightness = tightness;
    }
  }
  setTargets(campaign, beamPoints, bestTightness);
  log << "tightness " << bestTightness << " chosen\n";
  return campaign;
}

} // namespace levels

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
// Where the greedy player should first lose a score level: mid-band, so that players that
// break ties between groups differently still lose within 10..30.
constexpr int kGreedyAim = 19;
// Narrower searches the targets and the rescue boards are also made for.
constexpr int kPointsBeamWidth = 8;
constexpr int kRescueBeamWidth = 4;
// Four rescue levels before the eighth: each stops about half of the random runs.
constexpr std::array<int, 12> kRescueLevels = {2, 4, 6, 7, 11, 14, 18, 22, 26, 31, 35, 38};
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
  /// Banded board: stripes of one main colour split by rows of other colours. Taking the
  /// dividing rows first joins the stripes into one huge group, which only planning sees.
  bool banded = false;
  double noise = 0; ///< banded: share of cells of a random colour
};

Plan planFor(int number) {
  const double d = progress(number);
  Plan plan;
  // Early boards hold big groups ready to take, which a greedy eye finds and random taps
  // break up; later ones have more colours and smaller groups that only planning joins.
  plan.colours = number <= 7 ? 3 : number <= 20 ? 4 : 5;
  if (breather(number) && plan.colours > 3) --plan.colours;
  plan.lowest = number <= 2 ? 8 : number <= 10 ? 9 : 10;
  plan.cluster = (number <= 9 ? 0.7 : 0.55 - 0.2 * d) + (breather(number) ? 0.08 : 0);
  if (number >= 8 && !breather(number)) {
    plan.banded = true;
    plan.noise = 0.04 + 0.12 * d;
  }
  if (rescueLevel(number)) {
    plan.banded = false;
    // Mixed boards go dead with pieces left under the animals unless the moves are planned.
    plan.animals = std::min(7, 2 + static_cast<int>(std::lround(5 * d)));
    plan.colours = number <= 7 ? 4 : 5;
    plan.cluster = 0.4 - 0.15 * d;
  }
  return plan;
}

std::size_t at(int cell) { return static_cast<std::size_t>(cell); }

Board makeBandedBoard(const Plan& plan, const std::vector<int>& palette, std::mt19937& random) {
  std::uniform_real_distribution<double> unit(0, 1);
  std::uniform_int_distribution<std::size_t> divider(1, palette.size() - 1);
  std::uniform_int_distribution<std::size_t> any(0, palette.size() - 1);
  std::uniform_int_distribution<int> stripe(2, 3);
  Board board;
  board.fill(board_rules::kEmpty);
  // Rows from the bottom: a stripe of the main colour, one dividing row, and so on.
  std::vector<int> rowColour;
  while (static_cast<int>(rowColour.size()) < kHeight) {
    for (int i = stripe(random); i > 0; --i)
      rowColour.push_back(-1);
    rowColour.push_back(palette[divider(random)]);
  }
  for (int row = 0; row < kHeight; ++row) {
    // A dividing row changes colour now and then along its length.
    int colour = rowColour[at(row)];
    for (int col = 0; col < kWidth; ++col) {
      if (rowColour[at(row)] >= 0 && unit(random) < 0.25) colour = palette[divider(random)];
      int kind = rowColour[at(row)] < 0 ? palette[0] : colour;
      if (unit(random) < plan.noise) kind = palette[any(random)];
      board[at(row * kWidth + col)] = kind;
    }
  }
  return board;
}

Board makeBoard(const Plan& plan, std::mt19937& random) {
  std::vector<int> palette = {0, 1, 2, 3, 4};
  std::shuffle(palette.begin(), palette.end(), random);
  palette.resize(static_cast<std::size_t>(plan.colours));
  if (plan.banded) return makeBandedBoard(plan, palette, random);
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

// Each animal tops its own column, so nothing ever stands on it and a rescue leaves no piece
// hanging over the emptied cell. `reach` is how high in its column it stands: 1 the full
// column, lower cuts the column down (an easier rescue).
void placeAnimals(Board& board, int animals, double reach, std::mt19937& random) {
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
    const double share = std::clamp(reach + 0.3 * (unit(random) - 0.5), 0.0, 1.0);
    const int height = std::clamp(static_cast<int>(std::lround(share * top)), 3, top);
    for (int row = height; row < kHeight; ++row)
      board[at(row * kWidth + col)] = board_rules::kEmpty;
    board[at((height - 1) * kWidth + col)] = kind(random);
  }
}

// Room the beam player gets on a score level before `tightness` squeezes it towards the
// floor: wide at the start and on breathers, narrowing through the run.
double roomFor(int number, double tightness) {
  if (number == 1) return 2.6;
  // Breathers keep their room whatever the squeeze.
  if (breather(number)) return 1.9 - 0.3 * progress(number);
  const double wide = 1.75 - 0.45 * progress(number);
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

// Whichever way a greedy player breaks ties between equal groups.
bool greedyRescuesAll(const Level& level, const Carry& carry) {
  PlayerChoice greedy{PlayerChoice::Kind::Greedy};
  if (!playLevel(greedy, level, carry).outcome.won) return false;
  greedy.lastOnTies = true;
  return playLevel(greedy, level, carry).outcome.won;
}

} // namespace

std::vector<Level> generateCampaign(const GeneratorSettings& settings, std::ostream& log) {
  std::vector<Level> campaign;
  Carry beamCarry;
  const PlayerChoice beam{PlayerChoice::Kind::Beam, settings.run.beamWidth, false, 1};
  const PlayerChoice pointsBeam{PlayerChoice::Kind::Beam, kPointsBeamWidth, false, 1};
  const PlayerChoice rescueBeam{PlayerChoice::Kind::Beam, kRescueBeamWidth, false, 1};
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
            playLevel({PlayerChoice::Kind::Greedy}, candidate, beamCarry).outcome.movePoints;
        const double gap = static_cast<double>(best) / std::max(1, greedy);
        if (gap > bestGap) {
          bestGap = gap;
          level = candidate;
        }
      }
    } else {
      double bestDistance = 2;
      Level fallback; // a board the beam wins, should none fall within the band
      fallback.target = 0;
      const double aim = number < kRandomLossBefore ? 0.4 : 0.5;
      double reach = 0.5 + 0.3 * progress(number);
      for (int attempt = 0; attempt < 1500 && bestDistance > 0.06; ++attempt) {
        Level candidate;
        candidate.type = board_rules::kRescueType;
        candidate.cells = makeBoard(plan, random);
        placeAnimals(candidate.cells, plan.animals, reach, random);
        candidate.target = board_rules::animalCount(candidate.cells);
        if (candidate.target == 0 || board_rules::isDead(candidate.cells)) continue;
        if (!playLevel(beam, candidate, beamCarry).outcome.won ||
            !playLevel(rescueBeam, candidate, beamCarry).outcome.won) {
          reach = std::max(0.0, reach - 0.02);
          continue;
        }
        if (fallback.target == 0) fallback = candidate;
        if (number < kGreedyAim && !greedyRescuesAll(candidate, beamCarry)) continue;
        const double share =
            randomWinShare(candidate, beamCarry, 60, 99U + static_cast<std::uint32_t>(attempt));
        if (share > aim + 0.15) reach = std::min(1.0, reach + 0.04);
        if (share < aim - 0.15) reach = std::max(0.0, reach - 0.04);
        const double distance = std::abs(share - aim);
        if (distance < bestDistance) {
          bestDistance = distance;
          level = candidate;
        }
      }
      if (bestDistance > 1) {
        log << "level " << number << ": no rescue board within the band\n";
        level = fallback;
      }
    }
    const LevelPlay play = playLevel(beam, level, beamCarry);
    // Targets follow what a narrower search scores, so other strong players have room too.
    beamPoints.push_back(std::min(play.outcome.movePoints,
                                  playLevel(pointsBeam, level, beamCarry).outcome.movePoints));
    beamCarry = play.outcome.carry;
    campaign.push_back(level);
    const int greedy = playLevel({PlayerChoice::Kind::Greedy}, level, beamCarry).outcome.movePoints;
    const int randomPoints =
        playLevel({PlayerChoice::Kind::Random, 1, false, 3}, level, beamCarry).outcome.movePoints;
    log << "level " << number << (level.rescue() ? " rescue" : " score") << ": beam "
        << play.outcome.movePoints << " greedy " << greedy << " random " << randomPoints << "\n";
  }
  // The tightness at which the greedy player, passed through every rescue level, first loses
  // a score level nearest the middle of its band.
  double bestTightness = 1;
  int bestDistance = 1000;
  for (double tightness = 1.6; tightness > -0.01; tightness -= 0.05) {
    setTargets(campaign, beamPoints, tightness);
    std::vector<Level> scoresOnly = campaign;
    for (Level& level : scoresOnly) {
      if (level.rescue()) level.target = 0;
    }
    const int loss = playRun({PlayerChoice::Kind::Greedy}, scoresOnly).firstLoss().value_or(99);
    log << "tightness " << tightness << ": greedy first loses score level " << loss << "\n";
    const int distance = std::abs(loss - kGreedyAim);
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

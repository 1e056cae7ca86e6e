// The campaign's bands as the level tool checks them: the committed levels meet every band,
// and each band breaks when the levels are made too easy or too hard for it.

#include "campaign.h"
#include "draws.h"
#include "level_file.h"
#include "players.h"
#include "support/game_fixture.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <numeric>
#include <string>
#include <vector>

namespace {

using board_rules::Level;

std::vector<Level> committedLevels() {
  std::vector<Level> levels;
  for (int number = 1; number <= levels::kLevelCount; ++number) {
    const auto file = levels::readLevelFile(
        (std::filesystem::path(QUOBI_ASSETS_DIR) / "res" / "XML" / levels::levelFileName(number))
            .string());
    EXPECT_TRUE(file.ok()) << number;
    levels.push_back(file.level);
  }
  return levels;
}

// Fewer runs than CI's run check: these cases test the checks, not the levels.
levels::RunSettings quickSettings() {
  levels::RunSettings settings;
  settings.wideBeamWidth = 24;
  settings.randomRuns = 100;
  settings.rescueTries = 100;
  return settings;
}

bool anyFailureHas(const levels::RunReport& report, const std::string& fragment) {
  return std::any_of(report.failures.begin(), report.failures.end(), [&](const std::string& line) {
    return line.find(fragment) != std::string::npos;
  });
}

// Scales every score level's need, keeping the targets cumulative.
void scaleNeeds(std::vector<Level>& campaign, double factor) {
  std::vector<int> needs(campaign.size(), 0);
  for (std::size_t i = 0; i < campaign.size(); ++i) {
    if (!campaign[i].rescue()) needs[i] = levels::pointsNeeded(campaign, i);
  }
  int target = 0;
  for (std::size_t i = 0; i < campaign.size(); ++i) {
    if (campaign[i].rescue()) continue;
    target += static_cast<int>(needs[i] * factor);
    campaign[i].target = target;
  }
}

std::size_t firstRescue(const std::vector<Level>& campaign) {
  return static_cast<std::size_t>(
      std::find_if(campaign.begin(), campaign.end(), [](const Level& l) { return l.rescue(); }) -
      campaign.begin());
}

struct BandCase {
  const char* name;
  std::function<void(std::vector<Level>&)> change;
  const char* failure; ///< a fragment of the failure line the change must cause
};

class CampaignBandTest : public ::testing::TestWithParam<BandCase> {};

TEST(CampaignBandTest, CommittedLevelsMeetEveryBand) {
  const auto report = levels::measureRun(committedLevels(), quickSettings());
  EXPECT_TRUE(report.failures.empty()) << report.markdown();
}

TEST_P(CampaignBandTest, ChangedLevelsBreakTheBand) {
  auto campaign = committedLevels();
  GetParam().change(campaign);
  const auto report = levels::measureRun(campaign, quickSettings());
  EXPECT_TRUE(anyFailureHas(report, GetParam().failure)) << report.markdown();
}

INSTANTIATE_TEST_SUITE_P(
    Bands, CampaignBandTest,
    ::testing::Values(
        BandCase{"BeamRoom",
                 [](std::vector<Level>& c) {
                   // The last score level's need raised until the beam has no room left.
                   c.back().target += levels::pointsNeeded(c, c.size() - 1) * 2;
                 },
                 "gains"},
        BandCase{"GentleStart", [](std::vector<Level>& c) { c.front().target *= 2; },
                 "losing level 1"},
        BandCase{"MedianLoss",
                 [](std::vector<Level>& c) {
                   scaleNeeds(c, 0.3);
                   for (Level& level : c) {
                     if (level.rescue()) level.target = 1;
                   }
                 },
                 "median first loss"},
        BandCase{"PastLevel20", [](std::vector<Level>& c) { scaleNeeds(c, 0.6); }, "past level 20"},
        BandCase{"NoneWinsAll", [](std::vector<Level>& c) { scaleNeeds(c, 0.6); }, "winning all"},
        BandCase{"RescueTooEasy", [](std::vector<Level>& c) { c[firstRescue(c)].target = 1; },
                 "rescue every animal in"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(PlayersTest, GreedyFiresThePropThatRescuesMostThenTakesMost) {
  // A dead rescue board: the bomb at the animal's column takes the piece under it.
  Level level;
  level.type = board_rules::kRescueType;
  level.target = 1;
  level.cells = test_support::parseBoard(R"(
    . . . 5
    R G B Y
    G B Y R
  )");
  board_rules::Game game(level, {0, {1, 1, 1}});
  ASSERT_EQ(game.phase(), board_rules::Phase::Playing);
  const auto move = levels::biggestPropMove(game);
  board_rules::Game after = game;
  ASSERT_TRUE(after.play(move));
  EXPECT_EQ(after.rescued(), 1) << "the chosen prop rescues the animal";
  for (const auto& other : game.propMoves()) {
    board_rules::Game tried = game;
    tried.play(other.move);
    if (tried.rescued() == after.rescued()) {
      EXPECT_LE(other.cells.count(),
                board_rules::propCells(game.board(), move.prop, move.cell).count());
    }
  }
}

TEST(DrawsTest, ShuffleIsAPermutationFixedByTheSeed) {
  std::vector<int> first(20);
  std::iota(first.begin(), first.end(), 0);
  std::vector<int> second = first;
  std::mt19937 a(7);
  std::mt19937 b(7);
  board_rules::drawShuffle(first.begin(), first.end(), a);
  board_rules::drawShuffle(second.begin(), second.end(), b);
  EXPECT_EQ(first, second);
  std::vector<int> sorted = first;
  std::sort(sorted.begin(), sorted.end());
  std::vector<int> identity(20);
  std::iota(identity.begin(), identity.end(), 0);
  EXPECT_EQ(sorted, identity);
  EXPECT_NE(first, identity);
  // The same values with every standard library: the engine's output is fixed by the standard.
  std::vector<int> five = {0, 1, 2, 3, 4};
  std::mt19937 c(1);
  board_rules::drawShuffle(five.begin(), five.end(), c);
  std::vector<int> expected = {0, 1, 2, 3, 4};
  std::mt19937 d(1);
  for (std::uint32_t count = 5; count > 1; --count)
    std::swap(expected[count - 1], expected[board_rules::drawBelow(d, count)]);
  EXPECT_EQ(five, expected);
}

} // namespace

// End to end: `--autoplay beam` plays the real levels through touches, and each level ends as
// the level tool predicts from the same files: won, with the carried score and props.

#include "campaign.h"
#include "level_file.h"
#include "support/dump_tree.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kLevelsPlayed = 3;
constexpr int kBeamWidth = 24;

std::vector<board_rules::Level> campaign() {
  std::vector<board_rules::Level> levels;
  for (int number = 1; number <= levels::kLevelCount; ++number) {
    const auto file = levels::readLevelFile(
        (fs::path(QUOBI_ASSETS_DIR) / "res" / "XML" / levels::levelFileName(number)).string());
    EXPECT_TRUE(file.ok()) << number;
    levels.push_back(file.level);
  }
  return levels;
}

bool logHas(const nlohmann::json& dump, const std::string& fragment) {
  for (const auto& line : dump.at("log")) {
    if (line.at("text").get<std::string>().find(fragment) != std::string::npos) return true;
  }
  return false;
}

class AutoplayEndToEndTest : public ::testing::TestWithParam<int> {
protected:
  test_support::TempDir dir_;
};

// Each level starts from the progress the tool's carried run predicts before it, as the win
// screen would have saved it; the level must end won with the predicted score and props, and
// the bot goes on to the next level through the win panel's next button.
TEST_P(AutoplayEndToEndTest, BeamWinsTheLevelWithThePredictedScoreAndProps) {
  const int number = GetParam();
  const auto run = levels::playRun(levels::beamPlayer(kBeamWidth), campaign());
  ASSERT_GE(run.plays.size(), static_cast<std::size_t>(number));
  const auto& before = run.before[static_cast<std::size_t>(number - 1)];
  const auto& outcome = run.plays[static_cast<std::size_t>(number - 1)].outcome;
  ASSERT_TRUE(outcome.won);

  nlohmann::json settings = {{"curLevel", number - 1},
                             {"curScore", before.score},
                             {"bomb", before.props.bomb},
                             {"rocket", before.props.rocket},
                             {"colorful", before.props.colorful}};
  dir_.write("data/settings.json", settings.dump());
  const int status =
      test_support::runProgram(QUOBI_RUNNER_EXE, dir_,
                               {"--headless", "--start", "play", "--autoplay", "beam", "--data-dir",
                                dir_.file("data"), "--run-for", "150", "--dump", "end.json"});
  ASSERT_EQ(status, 0) << dir_.read("stderr.txt");
  const auto dump = nlohmann::json::parse(dir_.read("end.json"));

  const std::string level = "autoplay: level " + std::to_string(number);
  EXPECT_TRUE(logHas(dump, level + ", beam 24 predicts won"));
  EXPECT_FALSE(logHas(dump, "differs from the prediction"));
  const auto& carry = outcome.carry;
  const std::string won = level + " won: score " + std::to_string(carry.score) + ", rescued " +
                          std::to_string(outcome.rescued) + ", props " +
                          std::to_string(carry.props.bomb) + " " +
                          std::to_string(carry.props.rocket) + " " +
                          std::to_string(carry.props.colorful) + "; next level";
  EXPECT_TRUE(logHas(dump, won)) << won;
  EXPECT_TRUE(logHas(dump, "autoplay: level " + std::to_string(number + 1) + ", beam 24 predicts"));
  EXPECT_GE(dump.at("play").at("levelIndex"), number) << "the next level is played";
}

// From a fresh start (the intro, then the main menu's play button), through every win panel's
// next button, to the panel after the last level; each level ends as the tool's carried run
// predicts.
TEST(AutoplayRunTest, BeamPlaysTheWholeRunToTheAllLevelsPanel) {
  const auto run = levels::playRun(levels::beamPlayer(kBeamWidth), campaign());
  ASSERT_EQ(run.plays.size(), static_cast<std::size_t>(levels::kLevelCount));
  test_support::TempDir dir;
  const int status =
      test_support::runProgram(QUOBI_RUNNER_EXE, dir,
                               {"--headless", "--autoplay", "beam", "--data-dir", dir.file("data"),
                                "--run-for", "3000", "--dump", "end.json"});
  ASSERT_EQ(status, 0) << dir.read("stderr.txt");
  const auto dump = nlohmann::json::parse(dir.read("end.json"));
  EXPECT_FALSE(logHas(dump, "differs from the prediction"));
  EXPECT_TRUE(logHas(dump, "autoplay: play from the main menu"));
  for (int number = 1; number < levels::kLevelCount; ++number) {
    const auto& outcome = run.plays[static_cast<std::size_t>(number - 1)].outcome;
    ASSERT_TRUE(outcome.won) << number;
    const std::string won = "autoplay: level " + std::to_string(number) + " won: score " +
                            std::to_string(outcome.carry.score) + ", rescued " +
                            std::to_string(outcome.rescued);
    EXPECT_TRUE(logHas(dump, won)) << won;
  }
  EXPECT_TRUE(test_support::dumpShowsFrame(dump.at("scene"), "alllevel_bg.png"));
  EXPECT_EQ(dump.at("play").at("levelIndex"), levels::kLevelCount - 1);
  EXPECT_EQ(dump.at("play").at("score"), run.plays.back().outcome.carry.score);
}

// A random run, firing props where the game insists, from the intro to the failure screen of
// the level the tool's random run of the same seed first loses.
TEST(AutoplayRunTest, RandomLosesWhereTheToolPredictsAndShowsTheFailureScreen) {
  const auto levels = campaign();
  std::uint32_t seed = 1;
  int loss = 0;
  for (; seed < 100; ++seed) {
    loss = levels::playRun({levels::PlayerChoice::Kind::Random, 1, false, seed}, levels)
               .firstLoss()
               .value_or(0);
    if (loss > 1 && loss <= 3) break;
  }
  ASSERT_GT(loss, 1) << "no early-losing seed";
  test_support::TempDir dir;
  const int status = test_support::runProgram(QUOBI_RUNNER_EXE, dir,
                                              {"--headless", "--autoplay", "random", "--seed",
                                               std::to_string(seed), "--data-dir", dir.file("data"),
                                               "--run-for", "600", "--dump", "end.json"});
  ASSERT_EQ(status, 0) << dir.read("stderr.txt");
  const auto dump = nlohmann::json::parse(dir.read("end.json"));
  EXPECT_FALSE(logHas(dump, "differs from the prediction"));
  for (int number = 1; number < loss; ++number)
    EXPECT_TRUE(logHas(dump, "autoplay: level " + std::to_string(number) + " won")) << number;
  EXPECT_TRUE(logHas(dump, "autoplay: level " + std::to_string(loss) + ", random predicts lost"));
  EXPECT_TRUE(logHas(dump, "autoplay: level " + std::to_string(loss) + " lost: score"));
  EXPECT_TRUE(test_support::dumpShowsFrame(dump.at("scene"), "gameover.png"));
  EXPECT_EQ(dump.at("play").at("levelIndex"), loss - 1);
}

INSTANTIATE_TEST_SUITE_P(FirstLevels, AutoplayEndToEndTest, ::testing::Range(1, kLevelsPlayed + 1));

TEST(AutoplayOptionTest, UnknownPlayerIsAUsageError) {
  test_support::TempDir dir;
  EXPECT_EQ(test_support::runProgram(QUOBI_RUNNER_EXE, dir,
                                     {"--headless", "--autoplay", "clever", "--run-for", "0"}),
            2);
  EXPECT_NE(dir.read("stderr.txt").find("--autoplay: 'clever' is not greedy, beam or random"),
            std::string::npos)
      << dir.read("stderr.txt");
}

} // namespace

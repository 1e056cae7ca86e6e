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
// screen would have saved it; the level must end won with the predicted score and props.
TEST_P(AutoplayEndToEndTest, BeamWinsTheLevelWithThePredictedScoreAndProps) {
  const int number = GetParam();
  const auto run = levels::playRun({levels::PlayerChoice::Kind::Beam, kBeamWidth}, campaign());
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

  EXPECT_TRUE(logHas(dump, "autoplay: level " + std::to_string(number) + ", beam 24 predicts won"));
  EXPECT_FALSE(logHas(dump, "differs from the prediction"));
  EXPECT_TRUE(test_support::dumpShowsFrame(dump.at("scene"), "levelclear.png")) << "the win panel";
  const auto& play = dump.at("play");
  EXPECT_EQ(play.at("levelIndex"), number - 1);
  EXPECT_EQ(play.at("score"), outcome.carry.score);
  EXPECT_EQ(play.at("rescuedCount"), outcome.rescued);
  EXPECT_EQ(play.at("bombCount"), outcome.carry.props.bomb);
  EXPECT_EQ(play.at("rocketCount"), outcome.carry.props.rocket);
  EXPECT_EQ(play.at("colorfulCount"), outcome.carry.props.colorful);
}

INSTANTIATE_TEST_SUITE_P(FirstLevels, AutoplayEndToEndTest, ::testing::Range(1, kLevelsPlayed + 1));

TEST(AutoplayOptionTest, UnknownPlayerIsAUsageError) {
  test_support::TempDir dir;
  EXPECT_EQ(test_support::runProgram(QUOBI_RUNNER_EXE, dir,
                                     {"--headless", "--autoplay", "clever", "--run-for", "0"}),
            2);
  EXPECT_NE(dir.read("stderr.txt").find("--autoplay: 'clever' is not greedy or beam"),
            std::string::npos)
      << dir.read("stderr.txt");
}

} // namespace

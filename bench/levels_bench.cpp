// The level tool's players on the committed level files: how long one level takes to solve.

#include "campaign.h"
#include "level_file.h"
#include "players.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <vector>

namespace {

std::vector<board_rules::Level> committedLevels() {
  std::vector<board_rules::Level> levels;
  for (int number = 1; number <= levels::kLevelCount; ++number) {
    levels.push_back(levels::readLevelFile((std::filesystem::path(QUOBI_ASSETS_DIR) / "res" /
                                            "XML" / levels::levelFileName(number))
                                               .string())
                         .level);
  }
  return levels;
}

// One level, the arguments naming it and the beam width; the time is per level.
void BM_BeamSolveLevel(benchmark::State& state) {
  static const auto levels = committedLevels();
  const auto& level = levels[static_cast<std::size_t>(state.range(0) - 1)];
  const levels::PlayerChoice beam{levels::PlayerChoice::Kind::Beam,
                                  static_cast<int>(state.range(1))};
  for (auto _ : state)
    benchmark::DoNotOptimize(levels::playLevel(beam, level, {}));
}
BENCHMARK(BM_BeamSolveLevel)
    ->ArgsProduct({{1, 8, 19, 33, 38}, {8, 24, 64}})
    ->Unit(benchmark::kMillisecond);

void BM_GreedySolveLevel(benchmark::State& state) {
  static const auto levels = committedLevels();
  const auto& level = levels[static_cast<std::size_t>(state.range(0) - 1)];
  for (auto _ : state)
    benchmark::DoNotOptimize(levels::playLevel({levels::PlayerChoice::Kind::Greedy}, level, {}));
}
BENCHMARK(BM_GreedySolveLevel)->Arg(19)->Unit(benchmark::kMicrosecond);

// The whole carried run as CI measures it: beam 24, greedy and 100 random runs.
void BM_WholeRunTable(benchmark::State& state) {
  static const auto levels = committedLevels();
  for (auto _ : state)
    benchmark::DoNotOptimize(levels::measureRun(levels, {}));
}
BENCHMARK(BM_WholeRunTable)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

// The runner's dump of a settings store of 300,000 keys (about 8 MB of JSON): building the dump
// and writing its text. Dumps must stay linear in their size; quadratic building once took 49 s
// here. Build in Release:
//   cmake --preset release && cmake --build --preset release --target dump_bench
//   build/release/bench/dump_bench

#include "dump.h"
#include "engine/log.h"
#include "engine/settings_store.h"
#include "engine/stage.h"

#include <benchmark/benchmark.h>
#include <string>
#include <vector>

namespace {

constexpr int kKeys = 300'000;

void fillStore() {
  auto& store = engine::SettingsStore::instance();
  store.resetForTests();
  store.setFilePath("/nonexistent-quobiland-dump-bench/settings.json");
  for (int i = 0; i < kKeys; ++i) {
    const std::string key = "key" + std::to_string(i);
    if (i % 3 == 0) {
      store.setBoolForKey(key, i % 2 == 0);
    } else {
      store.setIntegerForKey(key, i);
    }
  }
}

void BM_DumpOf300000SettingsKeys(benchmark::State& state) {
  engine::Log::instance().setEcho(false);
  fillStore();
  const std::vector<runner::LogLine> log;
  std::size_t bytes = 0;
  for (auto _ : state) {
    const auto dump = runner::dumpStage(runner::DumpContext{0, 0, &log});
    const std::string text = runner::dumpText(dump);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  engine::Stage::instance().reset();
  engine::SettingsStore::instance().resetForTests();
}

} // namespace

BENCHMARK(BM_DumpOf300000SettingsKeys)->Unit(benchmark::kMillisecond)->Iterations(3);

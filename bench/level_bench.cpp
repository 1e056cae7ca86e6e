// Reading hostile level files: one element with many attributes, and many elements, through the
// level reader. A record keeps at most its limit, so the cost grows with the file, not its square.

#include "engine/log.h"
#include "engine/xml_reader.h"
#include "level/saxmdl.h"

#include <benchmark/benchmark.h>
#include <string>

namespace {

std::string manyAttributes(int count) {
  std::string xml = "<L><Data><v";
  for (int i = 0; i < count; ++i)
    xml += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
  return xml + "/></Data></L>";
}

std::string manyElements(int count) {
  std::string xml = "<L><Data>";
  for (int i = 0; i < count; ++i) {
    const std::string name = "v" + std::to_string(i);
    xml += "<" + name + ">" + std::to_string(i) + "</" + name + ">";
  }
  return xml + "</Data></L>";
}

void parseLevel(benchmark::State& state, const std::string& xml) {
  engine::Log::instance().setEcho(false);
  for (auto _ : state) {
    game::saxmdl reader;
    benchmark::DoNotOptimize(engine::XmlReader::parse(xml, reader));
    benchmark::DoNotOptimize(reader.records.size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(xml.size()));
}

void BM_LevelWith100000Attributes(benchmark::State& state) {
  parseLevel(state, manyAttributes(100000));
}
BENCHMARK(BM_LevelWith100000Attributes)->Unit(benchmark::kMillisecond);

void BM_LevelWith437000Elements(benchmark::State& state) {
  parseLevel(state, manyElements(437000));
}
BENCHMARK(BM_LevelWith437000Elements)->Unit(benchmark::kMillisecond);

} // namespace

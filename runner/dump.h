#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace engine {
class Node;
}

namespace runner {

/// One captured log line; `time` in seconds of game time.
struct LogLine {
  double time = 0;
  std::string text;
};

/// What the dump takes from the runner rather than from the engine.
struct DumpContext {
  /// Seconds of game time.
  double time = 0;
  std::uint64_t frame = 0;
  const std::vector<LogLine>* log = nullptr;
};

/// `value` rounded to 4 decimals (no negative zero), the precision of every dumped float.
double roundForDump(double value);

/// The class name of `node`'s dynamic type without its namespaces ("Sprite", "PlayLayer").
std::string nodeTypeName(const engine::Node& node);

/// NODE of the dump format (docs/runner.md), with its subtree in draw order.
nlohmann::ordered_json dumpNode(const engine::Node& node);

/// The whole dump: time, frame, visible, scene (the running one), settings, audio, host, log and,
/// while a play layer runs, play.
nlohmann::ordered_json dumpStage(const DumpContext& context);

/// The text written to dump files: pretty-printed with 1-space indent, newline at the end.
std::string dumpText(const nlohmann::ordered_json& dump);

/// Writes `dump` to `path`. False, with `error` set, when the file cannot be written.
bool writeDump(const std::string& path, const nlohmann::ordered_json& dump, std::string& error);

} // namespace runner

#pragma once

// What the fuzz targets share: a private scratch folder, the engine's log kept off stderr, and
// a check that aborts with a message (so libFuzzer keeps the input as a crash).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace fuzz_support {

/// A folder of its own for this process, made at the first call and kept until exit.
const std::string& scratchDir();

/// Creates or replaces `path` with `bytes`; aborts when it cannot (the run would test nothing).
void writeFile(const std::string& path, std::string_view bytes);

/// The engine's log lines are still built and sent to sinks, but not echoed.
void quietLog();

[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

inline void check(bool condition, const char* what) {
  if (!condition) fail(what);
}

} // namespace fuzz_support

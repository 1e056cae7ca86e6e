// The runner's script parser: any text gives sorted events or one error per bad line.

#include "fuzz_support.h"
#include "script.h"

#include <algorithm>
#include <cmath>

// Checks that hold for failed parses too: events kept beside a list of errors go through the same
// tests.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Built from pointer and length, so zero bytes in the input reach the parser instead of ending
  // the text.
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<runner::ScriptEvent> events;
  std::vector<std::string> errors;
  const bool ok = runner::parseScript(text, "fuzz", events, errors);
  fuzz_support::check(ok == errors.empty(), "result disagrees with the error list");
  // Equal times pass, since only a strictly smaller later time breaks the order: 1, 1, 2 is
  // sorted, 2, 1 is not. NaN compares false both ways and could slip through here, which the
  // finite check below catches.
  fuzz_support::check(std::is_sorted(events.begin(), events.end(),
                                     [](const auto& a, const auto& b) { return a.time < b.time; }),
                      "events not sorted by time");
  for (const auto& event : events) {
    fuzz_support::check(std::isfinite(event.time) && event.time >= 0, "bad event time");
    fuzz_support::check(std::isfinite(event.x) && std::isfinite(event.y), "bad coordinate");
    fuzz_support::check(event.line >= 1, "event without a line");
  }
  return 0;
}

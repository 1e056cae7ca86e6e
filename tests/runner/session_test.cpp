// When a run ends by itself: headless after a default time, a window only when asked.

#include "app.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace runner {
namespace {

struct EndCase {
  const char* what;
  bool headless;
  std::optional<double> runFor;
  bool scriptQuits;
  std::optional<double> end;
};

TEST(SessionTest, EndsAtTheRunLengthItWasGiven) {
  const EndCase cases[] = {
      {"headless", true, std::nullopt, false, kDefaultRunSeconds},
      {"headless --run-for", true, 5.0, false, 5.0},
      {"headless quit", true, std::nullopt, true, std::nullopt},
      {"window", false, std::nullopt, false, std::nullopt},
      {"window --run-for", false, 8.0, false, 8.0},
      {"window quit", false, std::nullopt, true, std::nullopt},
  };
  test_support::TempDir dir;
  for (const EndCase& c : cases) {
    Options options;
    options.headless = c.headless;
    options.runFor = c.runFor;
    options.assetsDir = QUOBI_ASSETS_DIR;
    options.dataDir = dir.file("data");
    if (c.scriptQuits) options.scriptPath = dir.write("quit.txt", "at 2 quit\n");
    Session session(options);
    // The script is read at start; no game is needed to know when the run ends.
    if (c.scriptQuits) {
      ASSERT_EQ(session.start([] { return 9; }), 9) << c.what;
    }
    EXPECT_EQ(session.endTime(), c.end) << c.what;
  }
}

} // namespace
} // namespace runner

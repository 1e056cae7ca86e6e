/*
 * Feeds argument lists to parseOptions and checks what comes back: the result, the filled Options,
 * and the error or notice text. The tests are mostly tables, and each row is parsed into a fresh
 * Options and error string, so rows do not depend on one another. Between them they fix the
 * defaults, the accepted spellings, the reasons given for refusals, and the limits. A frame beyond
 * its limit is refused, while a run that is too long is shortened and reported in a notice.
 */
#include "options.h"

#include <functional>
#include <gtest/gtest.h>

namespace runner {
namespace {

TEST(OptionsTest, DefaultsWithNoArguments) {
  Options o;
  std::string error;
  ASSERT_TRUE(parseOptions({}, o, error)) << error;
  EXPECT_FALSE(o.headless);
  EXPECT_FALSE(o.help);
  // Optional, because 0 is a valid run time: an absent flag must differ from --run-for=0.
  EXPECT_FALSE(o.runFor.has_value());
  EXPECT_FALSE(o.seed.has_value());
  EXPECT_FALSE(o.monkeySeed.has_value());
  EXPECT_EQ(o.frameWidth, 400);
  EXPECT_EQ(o.frameHeight, 640);
  EXPECT_EQ(o.start, game::StartScene::Loading);
  // The default comes from the build, so the runner finds its assets without a flag.
  EXPECT_EQ(o.assetsDir, QUOBI_ASSETS_DIR);
  EXPECT_TRUE(o.dataDir.empty());
  EXPECT_TRUE(o.scriptPath.empty());
  EXPECT_TRUE(o.dumpPath.empty());
  // No --host at all stays distinct from an explicit --host auto, which stores HostMode::Auto.
  EXPECT_FALSE(o.host.has_value());
}

struct GoodCase {
  // The arguments as typed, without the program's name.
  std::vector<std::string> args;
  std::function<bool(const Options&)> check;
  const char* what;
};

// Values are accepted both as a separate argument and after an equals sign, and the rows mix the
// two forms. The seed row uses 4294967295, the largest 32-bit unsigned value, to show that it is
// stored whole.
TEST(OptionsTest, ParsesEachFlag) {
  const GoodCase cases[] = {
      {{"--headless"}, [](const Options& o) { return o.headless; }, "headless"},
      {{"--help"}, [](const Options& o) { return o.help; }, "help"},
      {{"-h"}, [](const Options& o) { return o.help; }, "short help"},
      {{"--verbose"}, [](const Options& o) { return o.verbose; }, "verbose"},
      {{"--version"}, [](const Options& o) { return o.version; }, "version"},
      {{"--log-file", "q.log"}, [](const Options& o) { return o.logFilePath == "q.log"; }, "log"},
      {{"--run-for", "2.5"}, [](const Options& o) { return o.runFor == 2.5; }, "run-for"},
      {{"--run-for=0"}, [](const Options& o) { return o.runFor == 0.0; }, "run-for ="},
      {{"--frame-times", "f.txt"},
       [](const Options& o) { return o.frameTimesPath == "f.txt"; },
       "frame-times"},
      {{"--script", "a.txt"}, [](const Options& o) { return o.scriptPath == "a.txt"; }, "script"},
      {{"--dump", "d.json"}, [](const Options& o) { return o.dumpPath == "d.json"; }, "dump"},
      {{"--screenshot=a.png"},
       [](const Options& o) { return o.screenshotPath == "a.png"; },
       "screenshot"},
      {{"--data-dir", "/tmp/q"}, [](const Options& o) { return o.dataDir == "/tmp/q"; }, "data"},
      {{"--assets=/a"}, [](const Options& o) { return o.assetsDir == "/a"; }, "assets"},
      {{"--levels", "lv"}, [](const Options& o) { return o.levelsDir == "lv"; }, "levels"},
      {{"--frame", "800x1280"},
       [](const Options& o) { return o.frameWidth == 800 && o.frameHeight == 1280; },
       "frame"},
      {{"--seed", "4294967295"}, [](const Options& o) { return o.seed == 4294967295U; }, "seed"},
      {{"--monkey", "17"}, [](const Options& o) { return o.monkeySeed == 17U; }, "monkey"},
      {{"--start", "menu"},
       [](const Options& o) { return o.start == game::StartScene::Menu; },
       "start menu"},
      {{"--start", "play"},
       [](const Options& o) { return o.start == game::StartScene::Play; },
       "start play"},
      {{"--host", "jvm"}, [](const Options& o) { return o.host == HostMode::Jvm; }, "host jvm"},
      {{"--host=none"}, [](const Options& o) { return o.host == HostMode::None; }, "host none"},
      {{"--host", "auto"}, [](const Options& o) { return o.host == HostMode::Auto; }, "host auto"},
      {{"--headless", "--start", "play", "--run-for", "1", "--seed", "7"},
       [](const Options& o) {
         return o.headless && o.start == game::StartScene::Play && o.runFor == 1.0 && o.seed == 7U;
       },
       "several"},
  };
  for (const auto& c : cases) {
    // A new Options for each row, so a value left by an earlier row cannot satisfy a later check.
    Options o;
    std::string error;
    ASSERT_TRUE(parseOptions(c.args, o, error)) << c.what << ": " << error;
    EXPECT_TRUE(c.check(o)) << c.what;
  }
}

TEST(OptionsTest, RejectsBadArgumentsWithAReason) {
  // The near misses matter most. A seed of -1 must not wrap round to 4294967295, and 4294967296 is
  // one past the range. In 0x640 the width is zero, not the start of a hexadecimal number.
  // Infinity is refused, unlike a huge finite run time, which is capped. A missing value and an
  // empty one give different reasons: --log-file needs a value, while --log-file= is not a file
  // name.
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"--fullscreen"}, "unknown argument '--fullscreen'"},
      {{"headless"}, "unknown argument 'headless'"},
      {{"--run-for"}, "--run-for needs a value"},
      {{"--run-for", "-1"}, "'-1' is not a number of seconds"},
      {{"--run-for", "soon"}, "'soon' is not a number of seconds"},
      {{"--run-for", "inf"}, "'inf' is not a number of seconds"},
      {{"--frame", "400"}, "'400' is not WIDTHxHEIGHT"},
      {{"--frame", "0x640"}, "'0x640' is not WIDTHxHEIGHT"},
      {{"--frame", "400x640x2"}, "is not WIDTHxHEIGHT"},
      {{"--frame", "99999x640"}, "is not WIDTHxHEIGHT"},
      {{"--seed", "-1"}, "'-1' is not an integer"},
      {{"--seed", "4294967296"}, "is not an integer"},
      {{"--monkey", "x"}, "--monkey: 'x' is not an integer"},
      {{"--monkey"}, "--monkey needs a value"},
      {{"--start", "credits"}, "'credits' is not loading, menu or play"},
      {{"--host", "android"}, "'android' is not none, jvm or auto"},
      {{"--host"}, "--host needs a value"},
      {{"--headless=yes"}, "--headless takes no value"},
      {{"--script", ""}, "is not a file name"},
      {{"--dump"}, "--dump needs a value"},
      {{"--log-file"}, "--log-file needs a value"},
      {{"--log-file="}, "is not a file name"},
      {{"--version=2"}, "--version takes no value"},
      {{"--levels", ""}, "is not a folder"},
  };
  for (const auto& [args, message] : cases) {
    Options o;
    std::string error;
    EXPECT_FALSE(parseOptions(args, o, error)) << message;
    // A fragment is enough, so several rows give only the part of the message that matters.
    EXPECT_NE(error.find(message), std::string::npos) << "got: " << error;
  }
}

// What outside input may ask for is bounded where it is parsed: a frame the rasteriser can draw,
// a run that ends.
struct LimitCase {
  std::vector<std::string> args;
  bool accepted;
  const char* message; // in the error when refused, in the notice when accepted and changed
  // Null in refused rows, where there are no options to check; calling an empty std::function
  // would throw.
  std::function<bool(const Options&)> check;
};

// The rows sit on both sides of each limit: 8192 passes and 8193 does not, for width and height
// alike. Exactly 3600 s passes without a notice, while 3600.5 s becomes 3600 with one.
TEST(OptionsTest, KeepsFramesAndRunsWithinTheirLimits) {
  const LimitCase cases[] = {
      {{"--frame", "8192x8192"},
       true,
       "",
       [](const Options& o) { return o.frameWidth == 8192 && o.frameHeight == 8192; }},
      {{"--frame", "8193x640"}, false, "(1 to 8192 each)", nullptr},
      {{"--frame", "400x16384"}, false, "(1 to 8192 each)", nullptr},
      {{"--run-for", "3600"}, true, "", [](const Options& o) { return o.runFor == 3600.0; }},
      {{"--run-for", "1e12"},
       true,
       "--run-for 1e12 is capped at 3600 s",
       [](const Options& o) { return o.runFor == 3600.0; }},
      {{"--run-for=3600.5"},
       true,
       "capped at 3600 s",
       [](const Options& o) { return o.runFor == 3600.0; }},
  };
  for (const auto& c : cases) {
    Options o;
    std::string error;
    const std::string what = c.args.back();
    // Fatal, since the checks below depend on which way the parse went.
    ASSERT_EQ(parseOptions(c.args, o, error), c.accepted) << what << ": " << error;
    if (!c.accepted) {
      EXPECT_NE(error.find(c.message), std::string::npos) << what << ": " << error;
      // Must come before the call to check, which is null for these rows.
      continue;
    }
    EXPECT_TRUE(c.check(o)) << what;
    // An empty message means that no notice is expected. It needs its own branch because searching
    // for an empty string always succeeds.
    if (c.message[0] == '\0') {
      EXPECT_TRUE(o.notices.empty()) << what;
    } else {
      // Exactly one notice, and fatal because the next line reads the first element.
      ASSERT_EQ(o.notices.size(), 1U) << what;
      EXPECT_NE(o.notices[0].find(c.message), std::string::npos) << o.notices[0];
    }
  }
}

} // namespace
} // namespace runner

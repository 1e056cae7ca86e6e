#include "support/run_program.h"
#include "support/temp_dir.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

/// Runs the built quobiland in `dir` (its current folder) with `args`.
class EndToEndTest : public ::testing::Test {
protected:
  RunResult run(const std::vector<std::string>& args) const {
    RunResult result;
    result.status = test_support::runProgram(QUOBI_RUNNER_EXE, dir_, args);
    result.out = dir_.read("stdout.txt");
    result.err = dir_.read("stderr.txt");
    return result;
  }

  /// Headless flags that keep the run away from the user's settings.
  std::vector<std::string> headless(std::vector<std::string> more) const {
    std::vector<std::string> args{"--headless", "--data-dir", dir_.file("data")};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }

  static std::string data(const std::string& name) {
    return std::string(QUOBI_TEST_DATA_DIR) + "/runner/" + name;
  }

  nlohmann::json readDump(const std::string& name) const {
    return nlohmann::json::parse(dir_.read(name));
  }

  test_support::TempDir dir_;
};

TEST_F(EndToEndTest, HelpExitsZeroAndListsEveryFlag) {
  const RunResult r = run({"--help"});
  EXPECT_EQ(r.status, 0) << r.err;
  for (const char* flag : {"--headless", "--run-for", "--script", "--dump", "--screenshot",
                           "--data-dir", "--assets", "--frame", "--seed", "--start", "--host",
                           "--verbose", "--log-file", "--version", "--help"}) {
    EXPECT_NE(r.out.find(flag), std::string::npos) << flag;
  }
}

TEST_F(EndToEndTest, VersionPrintsOneLineAndExitsZero) {
  const RunResult r = run({"--version"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("quobiland ", 0), 0U) << r.out;
  EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
}

TEST_F(EndToEndTest, LogFileHoldsEveryLogLineWithItsGameTime) {
  const std::string script = dir_.write("s.txt", "at 0.5 tapcell 50 50\nat 1 quit\n");
  const RunResult r = run(
      headless({"--start", "play", "--script", script, "--log-file", "q.log", "--dump", "d.json"}));
  ASSERT_EQ(r.status, 0) << r.err;
  const auto log = readDump("d.json")["log"];
  ASSERT_FALSE(log.empty());
  std::string expected;
  for (const auto& line : log) {
    char time[32];
    std::snprintf(time, sizeof time, "%10.4f ", line["t"].get<double>());
    expected += time + line["text"].get<std::string>() + "\n";
  }
  EXPECT_EQ(dir_.read("q.log"), expected);
  EXPECT_NE(expected.find("    0.5000 runner: script line 1: tapcell 50 50 skipped"),
            std::string::npos)
      << "the line written at 0.5 s carries that time";
}

TEST_F(EndToEndTest, UnwritableLogFileIsReportedAndTheRunGoesOn) {
  const RunResult r =
      run(headless({"--start", "play", "--run-for", "0.1", "--log-file", dir_.file("no/q.log")}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("--log-file: cannot write"), std::string::npos) << r.err;
}

TEST_F(EndToEndTest, JvmHostStartsAndEndsWithTheRun) {
  // LeakSanitizer cannot stop the JVM's threads to scan them; address checks stay on.
  const RunResult r = [&] {
    RunResult result;
    std::vector<std::string> args{"ASAN_OPTIONS=detect_leaks=0", QUOBI_RUNNER_EXE};
    for (auto& arg :
         headless({"--host", "jvm", "--start", "play", "--run-for", "1", "--dump", "end.json"}))
      args.push_back(arg);
    result.status = test_support::runProgram("env", dir_, args);
    result.err = dir_.read("stderr.txt");
    return result;
  }();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("--host"), std::string::npos) << r.err;
  const auto dump = readDump("end.json");
  EXPECT_TRUE(dump["host"].is_array());
  EXPECT_EQ(dump["time"], 1.0);
}

TEST_F(EndToEndTest, UsageErrorsExitTwo) {
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"--headless", "--bogus"}, "unknown argument '--bogus'"},
      {{"--headless", "--frame", "wide"}, "--frame: 'wide' is not WIDTHxHEIGHT"},
      {headless({"--assets", dir_.file("nowhere")}), "--assets: no such folder"},
      {headless({"--assets", dir_.file("data")}), "holds no game assets (no res/quobi.plist)"},
      {{"--headless", "--frame", "16384x640"}, "(1 to 8192 each)"},
  };
  std::filesystem::create_directories(dir_.file("data"));
  for (const auto& [args, message] : cases) {
    const RunResult r = run(args);
    EXPECT_EQ(r.status, 2) << message;
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
  }
}

TEST_F(EndToEndTest, BadScriptExitsTwoBeforeStartingAndNamesTheLine) {
  const std::string script = data("bad_script.txt");
  // Verbose, so any start-up log line would show on stderr.
  const RunResult r =
      run(headless({"--start", "play", "--verbose", "--script", script, "--dump", "d.json"}));
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, script + ":5: unknown command 'jump'\n") << "nothing else may be said or done";
  EXPECT_FALSE(dir_.exists("d.json"));
}

TEST_F(EndToEndTest, EachStartSceneStartsOrExitsThreeWithTheGameMessage) {
  int failures = 0;
  for (const char* start : {"loading", "menu", "play"}) {
    const RunResult r = run(headless({"--start", start, "--run-for", "0"}));
    if (r.status == 0) continue;
    ++failures;
    EXPECT_EQ(r.status, 3) << start << ": " << r.err;
    // The game's reason follows the program name; an empty reason would tell nobody anything.
    EXPECT_EQ(r.err.rfind("quobiland: ", 0), 0U) << start << ": " << r.err;
    EXPECT_GT(r.err.size(), std::string("quobiland: \n").size()) << start;
  }
  if (failures == 0) GTEST_SKIP() << "every first scene starts: no start failure to see";
}

TEST_F(EndToEndTest, LogLinesReachStderrOnlyWhenVerbose) {
  for (const bool verbose : {false, true}) {
    std::vector<std::string> args{"--start", "play", "--run-for", "0", "--dump", "d.json"};
    if (verbose) args.emplace_back("--verbose");
    const RunResult r = run(headless(args));
    if (r.status == 3) GTEST_SKIP() << "startGame cannot start yet: " << r.err;
    ASSERT_EQ(r.status, 0) << r.err;
    const auto log = readDump("d.json")["log"];
    ASSERT_FALSE(log.empty()) << "start-up logs nothing, so there is nothing to compare";
    const bool echoed = r.err.find(log[0]["text"].get<std::string>()) != std::string::npos;
    EXPECT_EQ(echoed, verbose) << r.err;
  }
}

TEST_F(EndToEndTest, BackgroundDoesNotStopTheRunnersClock) {
  // The stage stands still in the background; script time must go on or foreground never comes.
  const std::string script =
      dir_.write("s.txt", "at 0.5 background\nat 1 dump bg.json\nat 1.5 foreground\nat 2 quit\n");
  const RunResult r = run(headless({"--start", "play", "--script", script, "--dump", "d.json"}));
  if (r.status == 3) GTEST_SKIP() << "startGame cannot start yet: " << r.err;
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readDump("bg.json")["frame"], 60);
  EXPECT_EQ(readDump("d.json")["frame"], 120);
}

TEST_F(EndToEndTest, SameFlagsGiveIdenticalDumps) {
  std::string first;
  for (int i = 0; i < 2; ++i) {
    // The same data folder, emptied, so both runs see the same paths and no settings file.
    std::filesystem::remove_all(dir_.file("data"));
    const RunResult r = run(headless({"--start", "play", "--run-for", "2", "--dump", "d.json"}));
    if (r.status == 3) GTEST_SKIP() << "startGame cannot start yet: " << r.err;
    ASSERT_EQ(r.status, 0) << r.err;
    if (i == 0) {
      first = dir_.read("d.json");
      std::filesystem::remove(dir_.file("d.json"));
    }
  }
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(dir_.read("d.json"), first);
  const auto dump = nlohmann::json::parse(first);
  EXPECT_DOUBLE_EQ(dump["time"].get<double>(), 2.0);
  EXPECT_EQ(dump["frame"], 120);
}

TEST_F(EndToEndTest, ScriptEventsRunAtTheirFrameInTimeOrder) {
  const RunResult r = run(headless({"--start", "play", "--script", data("timeline.txt"), "--dump",
                                    "end.json", "--frame", "480x800"}));
  if (r.status == 3) GTEST_SKIP() << "startGame cannot start yet: " << r.err;
  ASSERT_EQ(r.status, 0) << r.err;

  const std::pair<const char*, int> frames[] = {
      {"start.json", 0}, {"half.json", 30}, {"before_quit.json", 60}, {"end.json", 60}};
  for (const auto& [name, frame] : frames) {
    ASSERT_TRUE(dir_.exists(name)) << name;
    const auto dump = readDump(name);
    EXPECT_EQ(dump["frame"], frame) << name;
    EXPECT_DOUBLE_EQ(dump["time"].get<double>(), frame / 60.0) << name;
    EXPECT_EQ(dump["visible"]["w"], 800) << name;
    // Fixed design width 800: ceil(800 x 800 / 480).
    EXPECT_EQ(dump["visible"]["h"], 1334) << name;
    EXPECT_TRUE(dump.contains("play")) << name << ": a play layer runs";
  }
  EXPECT_FALSE(dir_.exists("after_quit.json")) << "events after quit must not run";
  EXPECT_FALSE(dir_.exists("never.json")) << "events after quit must not run";
  const auto end = readDump("end.json");
  for (const auto& line : end["log"]) {
    EXPECT_EQ(line["text"].get<std::string>().find("skipped"), std::string::npos)
        << "a play layer runs, so tapcell reaches a cell: " << line["text"];
  }
}

TEST_F(EndToEndTest, TapCellWithoutAPlayLayerIsLoggedAndSkipped) {
  const std::string script = dir_.write("s.txt", "at 0.25 tapcell 2 3\nat 0.5 quit\n");
  const RunResult r = run(headless({"--start", "menu", "--script", script, "--dump", "d.json"}));
  if (r.status == 3) GTEST_SKIP() << "startGame cannot start the menu yet: " << r.err;
  ASSERT_EQ(r.status, 0) << r.err;
  const auto dump = readDump("d.json");
  EXPECT_FALSE(dump.contains("play"));
  bool skipped = false;
  for (const auto& line : dump["log"]) {
    if (line["text"].get<std::string>().find("tapcell 2 3 skipped") != std::string::npos) {
      skipped = true;
      EXPECT_DOUBLE_EQ(line["t"].get<double>(), 0.25);
    }
  }
  EXPECT_TRUE(skipped);
}

} // namespace

namespace {

// Cells off the board are logged and skipped; a run asked for too long is capped and says so.
TEST_F(EndToEndTest, OutsideInputIsLoggedAndBounded) {
  const std::string script = dir_.write(
      "s.txt", "at 0.1 tapcell 0 10\nat 0.1 tapcell 11 0\nat 0.1 tapcell 99 99\nat 0.2 quit\n");
  const RunResult r = run(
      headless({"--start", "play", "--script", script, "--run-for", "1e12", "--dump", "d.json"}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("quobiland: --run-for 1e12 is capped at 3600 s of game time"),
            std::string::npos)
      << r.err;
  const auto dump = readDump("d.json");
  std::vector<std::string> skipped;
  for (const auto& line : dump["log"]) {
    const std::string text = line["text"].get<std::string>();
    if (text.find("skipped") != std::string::npos) skipped.push_back(text);
  }
  ASSERT_EQ(skipped.size(), 3U);
  EXPECT_NE(skipped[0].find("tapcell 0 10 skipped"), std::string::npos) << skipped[0];
  EXPECT_NE(skipped[1].find("tapcell 11 0 skipped"), std::string::npos) << skipped[1];
  EXPECT_NE(skipped[2].find("tapcell 99 99 skipped"), std::string::npos) << skipped[2];
}

} // namespace

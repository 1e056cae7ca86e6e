/*
 * Starts the built runner as a child process and judges it from outside: by its exit status, its
 * stdout and stderr, and the files it leaves, above all the JSON dump. A test writes a script or
 * settings into its temporary folder, calls run with headless flags (or runWithJvmHost when the
 * desktop host class should answer) and reads the dump back. Headless game time advances by 1/60 s
 * a frame, so script times translate into exact frame numbers. Runs within a test share one
 * folder, so files that could mislead a later run are removed in between.
 */
#include "support/no_jvm.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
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

  /// Headless with `--host jvm`: the desktop host class answers the host calls.
  RunResult runWithJvmHost(const std::vector<std::string>& more) const {
    // LeakSanitizer cannot stop the JVM's threads to scan them; address checks stay on.
    std::vector<std::string> args{"ASAN_OPTIONS=detect_leaks=0", QUOBI_RUNNER_EXE, "--host", "jvm"};
    for (auto& arg : headless(more))
      args.push_back(arg);
    RunResult result;
    // env sets ASAN_OPTIONS for this child alone and then becomes the runner with the remaining
    // arguments, so the runner's status is the one returned.
    result.status = test_support::runProgram("env", dir_, args);
    result.out = dir_.read("stdout.txt");
    result.err = dir_.read("stderr.txt");
    return result;
  }

  static std::string data(const std::string& name) {
    return std::string(QUOBI_TEST_DATA_DIR) + "/runner/" + name;
  }

  // Text that is not valid JSON makes parse throw, which GoogleTest reports as a failure of the
  // calling test.
  nlohmann::json readDump(const std::string& name) const {
    return nlohmann::json::parse(dir_.read(name));
  }

  test_support::TempDir dir_;
};

TEST_F(EndToEndTest, HelpExitsZeroAndListsEveryFlag) {
  const RunResult r = run({"--help"});
  EXPECT_EQ(r.status, 0) << r.err;
  for (const char* flag :
       {"--headless", "--run-for", "--script", "--dump", "--screenshot", "--data-dir", "--assets",
        "--levels", "--frame", "--seed", "--start", "--host", "--monkey", "--verbose", "--log-file",
        "--version", "--help"}) {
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
  // Cell 50 50 is off the board, so the tap gives a log line at a known time, half a second into
  // the run.
  const std::string script = dir_.write("s.txt", "at 0.5 tapcell 50 50\nat 1 quit\n");
  const RunResult r = run(
      headless({"--start", "play", "--script", script, "--log-file", "q.log", "--dump", "d.json"}));
  ASSERT_EQ(r.status, 0) << r.err;
  const auto log = readDump("d.json")["log"];
  ASSERT_FALSE(log.empty());
  std::string expected;
  for (const auto& line : log) {
    // Rebuilds the file's line format from the dump: the time right-aligned in ten columns with
    // four decimals, then a space. 0.5 gives four spaces and 0.5000.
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

// A log file that opens but takes no line (a full disk) is said once on stderr, at the first
// line that fails; the run goes on and ends as it would.
TEST_F(EndToEndTest, ALogFileThatFailsToWriteIsReportedOnce) {
  // On Linux /dev/full opens normally and fails each write with ENOSPC, which separates a failing
  // write from a failing open.
  const RunResult r =
      run(headless({"--start", "play", "--run-for", "1", "--log-file", "/dev/full"}));
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string said =
      "quobiland: --log-file: cannot write /dev/full (No space left on device)";
  const auto first = r.err.find(said);
  ASSERT_NE(first, std::string::npos) << r.err;
  // The second search starts one character past the first match, so it finds a repeat and not the
  // same message again.
  EXPECT_EQ(r.err.find(said, first + 1), std::string::npos) << "once: " << r.err;
}

// A dump or picture whose write fails half-way (here a file size limit of 512 bytes, far below
// either) leaves no file, neither a cut one nor a temporary one; an older file stays whole.
TEST_F(EndToEndTest, ADumpOrScreenshotThatFailsToWriteLeavesNoFile) {
  dir_.write("old.json", "{}");
  // sh runs the string with the runner as $0 and the flags as $@. Ignoring XFSZ makes a write past
  // the limit return an error where the signal would otherwise kill the process; exec keeps both
  // the ignored signal and the limit for the runner.
  std::vector<std::string> args{"-c", "trap '' XFSZ; ulimit -f 1; exec \"$0\" \"$@\"",
                                QUOBI_RUNNER_EXE};
  for (const auto& arg : headless({"--start", "play", "--run-for", "0.5", "--script",
                                   dir_.write("s.txt", "at 0.2 dump d1.json\n"), "--dump",
                                   "old.json", "--screenshot", "s.png"}))
    args.push_back(arg);
  const int status = test_support::runProgram("sh", dir_, args);
  const std::string err = dir_.read("stderr.txt");
  EXPECT_EQ(status, 1) << err;
  EXPECT_NE(err.find("cannot write the dump file old.json"), std::string::npos) << err;
  EXPECT_NE(err.find("cannot write the screenshot s.png"), std::string::npos) << err;
  EXPECT_EQ(dir_.read("old.json"), "{}");
  // Goes through whatever is in the folder, since a leftover temporary file could have a name this
  // test does not know. d1.json from the script and s.png are not among the allowed names, as
  // those writes hit the limit too.
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "old.json" || name == "s.txt" || name == "data" || name == "stdout.txt" ||
                name == "stderr.txt")
        << name << " was left";
  }
}

// A second run on a data folder in use (its lock held, here by the test as a first run holds
// it) says so and starts nothing, so it cannot touch the first one's files; once the lock is let
// go, a run starts again.
TEST_F(EndToEndTest, ASecondRunOnADataFolderInUseStartsNothing) {
  const std::string settings = dir_.write("data/settings.json", "{\"curLevel\": 2}\n");
  dir_.write("data/settings.json.tmp", "a first run's save under way");
  // flock ties the lock to this open of the file, so another open of the same path, as a run
  // makes, meets the conflict. Close-on-exec keeps the descriptor out of the started program,
  // which would otherwise hold the same lock along with the test.
  const int lock = ::open((settings + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
  const RunResult second = run(headless({"--start", "play", "--run-for", "1"}));
  EXPECT_EQ(second.status, 8) << second.err;
  EXPECT_NE(second.err.find("quobiland: the data folder of " + settings +
                            " is in use by another quobiland"),
            std::string::npos)
      << second.err;
  // Both files must be unchanged byte for byte: a run that saved or tidied up before it tested the
  // lock would have touched one of them.
  EXPECT_EQ(dir_.read("data/settings.json"), "{\"curLevel\": 2}\n");
  EXPECT_EQ(dir_.read("data/settings.json.tmp"), "a first run's save under way");
  ::close(lock);
  const RunResult after = run(headless({"--start", "play", "--run-for", "1"}));
  EXPECT_EQ(after.status, 0) << after.err;
  // Once a run owns the folder, an unfinished save left there by another run is gone by the time
  // it ends.
  EXPECT_FALSE(dir_.exists("data/settings.json.tmp"));
}

// A signal ends a headless run as a quit does, with the settings saved and the dump written:
// SIGTERM with status 0, SIGHUP (the session that ran it went away) with the lost-display 9.
TEST_F(EndToEndTest, ASignalEndsTheRunWithItsSaveAndItsStatus) {
  struct Case {
    const char* signal;
    int status;
    const char* line;
  };
  for (const Case c :
       {Case{"HUP", 9, "runner: HUP ends the run"}, Case{"TERM", 0, "runner: TERM ends the run"}}) {
    SCOPED_TRACE(c.signal);
    std::filesystem::remove_all(dir_.file("data"));
    // early.json is the sign the shell waits for. One left from the first case would end the wait
    // at once and let the signal arrive before the game runs.
    std::filesystem::remove(dir_.file("early.json"));
    std::filesystem::remove(dir_.file("out.json"));
    dir_.write("s.txt", "at 1 dump early.json\n");
    // The shell starts the runner in the background, polls for early.json every 0.05 s up to 600
    // times (some 30 s), sends the signal and waits. wait returns the runner's exit status, which
    // becomes the shell's own because it is the last command.
    std::vector<std::string> args{
        "-c",
        "\"$0\" \"$@\" & pid=$!; i=0; while [ ! -e early.json ] && [ $i -lt 600 ]; do "
        "sleep 0.05; i=$((i+1)); done; kill -" +
            std::string(c.signal) + " $pid; wait $pid",
        QUOBI_RUNNER_EXE};
    for (const auto& arg : headless(
             {"--start", "play", "--run-for", "3600", "--script", "s.txt", "--dump", "out.json"}))
      args.push_back(arg);
    EXPECT_EQ(test_support::runProgram("sh", dir_, args), c.status) << dir_.read("stderr.txt");
    EXPECT_TRUE(dir_.exists("data/settings.json")) << "saved";
    const auto dump = nlohmann::json::parse(dir_.read("out.json"));
    // Left alone the run would end at 3600 s of game time, so a time below 3000 shows that the
    // signal ended it.
    EXPECT_LT(dump["time"].get<double>(), 3000.0) << "ended at the signal";
    bool logged = false;
    for (const auto& line : dump["log"])
      logged = logged || line["text"] == c.line;
    EXPECT_TRUE(logged) << c.line;
  }
}

TEST_F(EndToEndTest, JvmHostStartsAndEndsWithTheRun) {
  QUOBI_SKIP_WITHOUT_JVM();
  const RunResult r = runWithJvmHost({"--start", "play", "--run-for", "1", "--dump", "end.json"});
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
      {headless({"--levels", dir_.file("nowhere")}), "--levels: no such folder"},
  };
  // The case that passes data as the assets folder needs it to exist, so that the missing
  // res/quobi.plist is the complaint; nowhere is not created and gives the "no such folder"
  // message.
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

TEST_F(EndToEndTest, EachStartSceneRunsItsLayer) {
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{}, "loadingSence"},
      {{"--start", "loading"}, "loadingSence"},
      {{"--start", "menu"}, "HelloWorld"},
      {{"--start", "play"}, "PlayLayer"},
  };
  for (const auto& [start, layer] : cases) {
    std::vector<std::string> args{"--run-for", "0", "--dump", "d.json"};
    args.insert(args.end(), start.begin(), start.end());
    const RunResult r = run(headless(args));
    ASSERT_EQ(r.status, 0) << layer << ": " << r.err;
    const auto scene = readDump("d.json")["scene"];
    ASSERT_EQ(scene["children"].size(), 1U) << layer;
    EXPECT_EQ(scene["children"][0]["type"], layer);
  }
}

TEST_F(EndToEndTest, LogLinesReachStderrOnlyWhenVerbose) {
  for (const bool verbose : {false, true}) {
    std::vector<std::string> args{"--start", "play", "--run-for", "0", "--dump", "d.json"};
    if (verbose) args.emplace_back("--verbose");
    const RunResult r = run(headless(args));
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
  ASSERT_EQ(r.status, 0) << r.err;
  // 1 s x 60 frames = 60 and 2 s x 60 = 120, the same numbers as without the background from 0.5
  // to 1.5 s.
  EXPECT_EQ(readDump("bg.json")["frame"], 60);
  EXPECT_EQ(readDump("d.json")["frame"], 120);
}

TEST_F(EndToEndTest, SameFlagsGiveIdenticalDumps) {
  std::string first;
  for (int i = 0; i < 2; ++i) {
    // The same data folder, emptied, so both runs see the same paths and no settings file.
    std::filesystem::remove_all(dir_.file("data"));
    const RunResult r = run(headless({"--start", "play", "--run-for", "2", "--dump", "d.json"}));
    ASSERT_EQ(r.status, 0) << r.err;
    if (i == 0) {
      first = dir_.read("d.json");
      // Without this, a second run that wrote no dump would be compared with the first run's file
      // and pass.
      std::filesystem::remove(dir_.file("d.json"));
    }
  }
  ASSERT_FALSE(first.empty());
  // The bytes can match because the times in the dump are game time counted in frames, not the
  // wall clock.
  EXPECT_EQ(dir_.read("d.json"), first);
  const auto dump = nlohmann::json::parse(first);
  EXPECT_DOUBLE_EQ(dump["time"].get<double>(), 2.0);
  EXPECT_EQ(dump["frame"], 120);
}

TEST_F(EndToEndTest, ScriptEventsRunAtTheirFrameInTimeOrder) {
  const RunResult r = run(headless({"--start", "play", "--script", data("timeline.txt"), "--dump",
                                    "end.json", "--frame", "480x800"}));
  ASSERT_EQ(r.status, 0) << r.err;

  // before_quit.json and end.json share frame 60, 1 s into the game: the quit ends the run in the
  // frame in which it falls, and the final dump is taken there.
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
  ASSERT_EQ(r.status, 0) << r.err;
  const auto dump = readDump("d.json");
  EXPECT_FALSE(dump.contains("play"));
  bool skipped = false;
  for (const auto& line : dump["log"]) {
    if (line["text"].get<std::string>().find("tapcell 2 3 skipped") != std::string::npos) {
      skipped = true;
      // 0.25 s is frame 15, and 15 / 60 is exact in binary, so the logged time can be compared
      // directly.
      EXPECT_DOUBLE_EQ(line["t"].get<double>(), 0.25);
    }
  }
  EXPECT_TRUE(skipped);
}

/// Every node of a dump's tree, depth first.
void collectNodes(const nlohmann::json& node, std::vector<nlohmann::json>& out) {
  out.push_back(node);
  for (const auto& child : node["children"])
    collectNodes(child, out);
}

/// Whether the dump's tree holds a node of `type` showing `frame` (any frame when empty) with
/// `tag` (any tag when -2).
bool hasNode(const nlohmann::json& dump, const std::string& type, const std::string& frame,
             int tag = -2) {
  std::vector<nlohmann::json> nodes;
  collectNodes(dump["scene"], nodes);
  for (const auto& node : nodes) {
    if (node["type"] != type) continue;
    if (!frame.empty() && node["frame"] != frame) continue;
    // A caller can still search for tag -1, as -2 is the value that turns the tag check off.
    if (tag != -2 && node["tag"] != tag) continue;
    return true;
  }
  return false;
}

TEST_F(EndToEndTest, StartUpRunsTheIntroThenTheMenuThenPlayAtTheStoredLevel) {
  dir_.write("data/settings.json", "{\"curLevel\": 2, \"curScore\": 1234}\n");
  // The times follow the start-up: at 6 s the loading screen is up and the intro has ended, at 14
  // s the menu runs, the tap at 14.5 s leaves it, and by 16.5 s the play scene is in. The last
  // dump stands before the quit, which would otherwise drop it.
  const std::string script = dir_.write("s.txt", "at 6 dump six.json\n"
                                                 "at 14 dump fourteen.json\n"
                                                 "at 14.5 tap 400 620\n" // the play button
                                                 "at 16.5 dump play.json\n"
                                                 "at 16.5 quit\n");
  const RunResult r = run(headless({"--script", script}));
  ASSERT_EQ(r.status, 0) << r.err;

  const auto six = readDump("six.json");
  EXPECT_EQ(six["scene"]["children"][0]["type"], "loadingSence");
  for (const auto& [type, frame] :
       {std::pair{"Sprite", "jiazaibj.png"}, std::pair{"Sprite", "velto.png"},
        std::pair{"Sprite", "upload-0.png"}, std::pair{"Sprite", "upload-2.png"},
        std::pair{"ProgressTimer", "upload-1.png"}}) {
    EXPECT_TRUE(hasNode(six, type, frame)) << frame;
  }
  EXPECT_TRUE(hasNode(six, "MenuItemImage", "", 1001)) << "the first start's advert";
  EXPECT_TRUE(hasNode(six, "Sprite", "ad_orvo.png"));
  EXPECT_FALSE(hasNode(six, "Sprite", "pirate-0.png")) << "the intro is over by 5.25 s";
  // The settings file written above has no showADL, so this value comes from the run itself.
  EXPECT_EQ(six["settings"]["showADL"], true);
  EXPECT_FALSE(six.contains("play"));

  const auto fourteen = readDump("fourteen.json");
  EXPECT_EQ(fourteen["scene"]["children"][0]["type"], "HelloWorld");
  EXPECT_TRUE(hasNode(fourteen, "Menu", "", 10002));
  EXPECT_TRUE(hasNode(fourteen, "Menu", "", 10003));
  EXPECT_TRUE(hasNode(fourteen, "Sprite", "moregame_001.PNG"));
  EXPECT_FALSE(fourteen.contains("play"));
  for (const auto& line : fourteen["log"]) {
    const std::string text = line["text"].get<std::string>();
    for (const char* complaint : {"not found", "unknown frame", "cannot read", "missing"})
      EXPECT_EQ(text.find(complaint), std::string::npos) << "the assets are all there: " << text;
  }
  const auto& audio = fourteen["audio"];
  ASSERT_FALSE(audio.empty());
  // The last audio call up to 14 s is the looping menu track, so it is what plays when the button
  // is tapped.
  EXPECT_EQ(audio.back()["file"], "bg.mp3");
  EXPECT_EQ(audio.back()["loop"], true);

  const auto play = readDump("play.json");
  EXPECT_EQ(play["scene"]["children"][0]["type"], "PlayLayer");
  ASSERT_TRUE(play.contains("play"));
  // The stored curLevel is used as the index unchanged, and the index counts from zero, so 2 is
  // the third level.
  EXPECT_EQ(play["play"]["levelIndex"], 2);
  EXPECT_EQ(play["play"]["score"], 1234);
  bool buttonSound = false;
  bool menuMusicStopped = false;
  for (const auto& call : play["audio"]) {
    const double t = call["t"].get<double>();
    // A frame lasts 1/60 s, about 0.0167, so 0.02 allows a call to be one frame off and no more.
    if (call["op"] == "effect" && call["file"] == "btn.mp3" && std::abs(t - 14.5) < 0.02)
      buttonSound = true;
    if (call["op"] == "stopMusic" && std::abs(t - 15.3) < 0.02) menuMusicStopped = true;
  }
  EXPECT_TRUE(buttonSound);
  EXPECT_TRUE(menuMusicStopped) << "0.8 s after the tap";
}

TEST_F(EndToEndTest, AdvertAndMenuButtonsReachTheHostClass) {
  QUOBI_SKIP_WITHOUT_JVM();
  // The advert shows on the loading screen, so it is tapped at 6 s; the other four buttons belong
  // to the menu, which is up by 14 s.
  const std::string script = dir_.write("s.txt", "at 6 tap 400 740\n"    // the advert
                                                 "at 14 tap 150 250\n"   // Google+
                                                 "at 14.2 tap 400 250\n" // leaderboard
                                                 "at 14.4 tap 650 250\n" // first sibling game
                                                 "at 14.6 tap 60 1220\n" // second sibling game
                                                 "at 15 quit\n");
  const RunResult r = runWithJvmHost({"--script", script, "--dump", "d.json"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The host class prints one line per call, in tap order; the exact match also rules out calls
  // that the taps did not ask for.
  EXPECT_EQ(r.out, "host: goOrvo()\nhost: googleSignedIn()\nhost: rank()\nhost: goOrvoSd()\n"
                   "host: goTiklo()\n");
  const auto dump = readDump("d.json");
  ASSERT_EQ(dump["host"].size(), 5U);
  for (const auto& call : dump["host"]) {
    // found tells that the host class answered the call. Calls are recorded without a host too,
    // with found false, so the size of the array alone would not prove it.
    EXPECT_EQ(call["found"], true) << call["method"];
    EXPECT_EQ(call["signature"], "()V") << call["method"];
  }
  int buttonSounds = 0;
  for (const auto& call : dump["audio"])
    buttonSounds += call["op"] == "effect" && call["file"] == "btn.mp3" ? 1 : 0;
  EXPECT_EQ(buttonSounds, 4) << "the menu's buttons click, the advert does not";
  EXPECT_EQ(dump["scene"]["children"][0]["type"], "HelloWorld") << "the menu stays";
}

/// A copy of the assets (links, not bytes) whose first level file is `level`: written as it
/// is, or made by `make` in its place. Returns the assets root.
std::string assetsWithLevel(const test_support::TempDir& dir, const std::string& level,
                            const std::function<void(const std::string&)>& make = {}) {
  namespace fs = std::filesystem;
  const fs::path real = fs::path(QUOBI_ASSETS_DIR) / "res";
  const fs::path root = dir.path() / "assets";
  // XML is made as a real folder while its siblings are linked. Linking it whole would make the
  // changed 001.xml land in the real assets.
  fs::create_directories(root / "res" / "XML");
  for (const auto& entry : fs::directory_iterator(real)) {
    if (entry.path().filename() != "XML") {
      fs::create_symlink(entry.path(), root / "res" / entry.path().filename());
    }
  }
  for (const auto& entry : fs::directory_iterator(real / "XML")) {
    // No link for 001.xml either: writing to that path would follow the link and overwrite the
    // real level.
    if (entry.path().filename() != "001.xml") {
      fs::create_symlink(entry.path(), root / "res" / "XML" / entry.path().filename());
    }
  }
  const std::string levelPath = (root / "res" / "XML" / "001.xml").string();
  // make is for level files that plain text cannot produce, such as a FIFO or a huge file; level
  // is ignored then.
  if (make) {
    make(levelPath);
  } else {
    dir.write("assets/res/XML/001.xml", level);
  }
  return root.string();
}

TEST_F(EndToEndTest, BrokenSettingsAndLevelFilesKeepTheRunSafeAndSayWhy) {
  namespace fs = std::filesystem;
  // One broken input: arrange puts it in place, then the run's exit status and its joined log
  // lines are checked against status and logFragment.
  struct Case {
    const char* name;
    /// Puts the broken input in place: the settings file path and the assets root to use.
    std::function<std::string(const test_support::TempDir&, const std::string& settings)> arrange;
    int status;
    const char* logFragment;
  };
  // Keeps the bare pointer, which works for string literals as they live as long as the program; a
  // pointer into a local string would dangle by the time arrange is called.
  const auto settingsText = [](const char* text) {
    return [text](const test_support::TempDir& dir, const std::string&) {
      dir.write("data/settings.json", text);
      return std::string(QUOBI_ASSETS_DIR);
    };
  };
  // Takes a std::string and copies it into the returned function, so temporary text may be passed.
  const auto level = [](const std::string& text) {
    return [text](const test_support::TempDir& dir, const std::string&) {
      return assetsWithLevel(dir, text);
    };
  };
  const Case cases[] = {
      {"GarbageSettings", settingsText("{\"curLevel\": 3, \"mus"), 0, "moved it to"},
      {"SettingsOutOfRange",
       settingsText(R"({"curLevel": 2147483647, "curScore": 2147483647, "bomb": -4})"), 0,
       "settings: \"curLevel\" 2147483647 is outside"},
      {"SettingsFifo",
       [](const test_support::TempDir&, const std::string& settings) {
         // Opening a FIFO for reading normally blocks until a writer turns up, and there is none
         // here, so a plain open would hang the run.
         EXPECT_EQ(::mkfifo(settings.c_str(), 0600), 0);
         return std::string(QUOBI_ASSETS_DIR);
       },
       0, "is not a regular file"},
      {"SettingsFolderCannotBeSaved",
       [](const test_support::TempDir&, const std::string& settings) {
         // A folder stands where the settings file belongs. A file cannot be renamed onto a
         // folder, so the save fails, and this is the one case that expects a status other than 0,
         // namely 6.
         fs::create_directories(settings);
         return std::string(QUOBI_ASSETS_DIR);
       },
       6, "rename of"},
      {"LevelNotWellFormed", level("<Level><Data><type>1</type><target>"), 0,
       "is not well-formed XML"},
      {"LevelUnknownKinds",
       level("<L><Data><type>1</type><target>50</target><c0>42</c0>"
             "<c1>-9</c1><c2>99999999999</c2></Data></L>"),
       0, "has kind 42"},
      {"LevelOf100Megabytes",
       [](const test_support::TempDir& dir, const std::string&) {
         return assetsWithLevel(dir, "", [](const std::string& path) {
           std::ofstream(path) << "<L/>";
           // resize_file needs an existing file, hence the write before it. It extends the file to
           // 100 x 1048576 = 104857600 bytes, a hundred times the limit, without writing them
           // where the file system has sparse files.
           fs::resize_file(path, 100u << 20);
         });
       },
       0, "more than the 1048576 allowed"},
      {"LevelFifo",
       [](const test_support::TempDir& dir, const std::string&) {
         return assetsWithLevel(
             dir, "", [](const std::string& path) { EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0); });
       },
       0, "001.xml not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a folder of its own, so a FIFO, folder or moved settings file from one cannot
    // reach the next.
    test_support::TempDir dir;
    // mkfifo does not create parent folders, so data must exist before arrange runs.
    fs::create_directories(dir.path() / "data");
    const std::string settings = dir.file("data/settings.json");
    const std::string assets = c.arrange(dir, settings);
    const int status =
        test_support::runProgram(QUOBI_RUNNER_EXE, dir,
                                 {"--headless", "--data-dir", dir.file("data"), "--assets", assets,
                                  "--start", "play", "--run-for", "4", "--dump", "d.json"});
    const std::string err = dir.read("stderr.txt");
    ASSERT_EQ(status, c.status) << err;
    // The dump is expected for status 6 too: a failed save does not keep the run from writing its
    // output.
    const auto dump = nlohmann::json::parse(dir.read("d.json"));
    ASSERT_TRUE(dump.contains("play")) << "the play scene should run whatever the input";
    std::string log;
    for (const auto& line : dump["log"])
      log += line["text"].get<std::string>() + "\n";
    EXPECT_NE(log.find(c.logFragment), std::string::npos) << log;
    if (c.status == 6) {
      EXPECT_NE(err.find("could not be saved"), std::string::npos) << err;
    }
  }
}

} // namespace

namespace {

// Cells off the board are logged and skipped; a run asked for too long is capped and says so.
TEST_F(EndToEndTest, OutsideInputIsLoggedAndBounded) {
  // The quit at 0.2 s ends the run early, so the cap of 3600 s can be checked through its message
  // without running that long.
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
  // All three taps fall at 0.1 s, so the fixed indices also check that events of equal time run in
  // the order of the script.
  ASSERT_EQ(skipped.size(), 3U);
  EXPECT_NE(skipped[0].find("tapcell 0 10 skipped"), std::string::npos) << skipped[0];
  EXPECT_NE(skipped[1].find("tapcell 11 0 skipped"), std::string::npos) << skipped[1];
  EXPECT_NE(skipped[2].find("tapcell 99 99 skipped"), std::string::npos) << skipped[2];
}

} // namespace

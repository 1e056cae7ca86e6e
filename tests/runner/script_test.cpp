/*
 * Runs script text through parseScript, or a file on disk through loadScript, and checks the
 * events and error messages that come back. Two tables hold the single-line cases: lines that must
 * give exactly one event, and lines that must give exactly one error. The separate tests cover
 * what a lone line cannot show, such as the sort by time, several errors in one script, empty
 * input and the escaping of odd bytes. The last test hands parsed events to a ScriptPlayer and
 * asks at rising times which are due.
 */
#include "script.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace runner {
namespace {

// Fields a command does not carry keep their zero or empty default here. The test compares them
// all, so a parser that writes to a field foreign to the command fails too.
struct GoodLine {
  const char* text;
  double time;
  CommandKind kind;
  float x = 0, y = 0;
  int row = 0, col = 0;
  const char* file = "";
  int milliseconds = 0;
};

class ScriptGoodLineTest : public ::testing::TestWithParam<GoodLine> {};

TEST_P(ScriptGoodLineTest, ParsesIntoOneEvent) {
  const GoodLine& c = GetParam();
  std::vector<ScriptEvent> events;
  std::vector<std::string> errors;
  // The streamed message is evaluated only when the assertion fails, so errors.front() is not
  // reached on the empty vector of a passing case.
  ASSERT_TRUE(parseScript(c.text, "s.txt", events, errors)) << errors.front();
  ASSERT_EQ(events.size(), 1U);
  const ScriptEvent& e = events[0];
  EXPECT_DOUBLE_EQ(e.time, c.time);
  EXPECT_EQ(e.kind, c.kind);
  EXPECT_FLOAT_EQ(e.x, c.x);
  EXPECT_FLOAT_EQ(e.y, c.y);
  EXPECT_EQ(e.row, c.row);
  EXPECT_EQ(e.col, c.col);
  EXPECT_EQ(e.file, c.file);
  EXPECT_EQ(e.milliseconds, c.milliseconds);
  EXPECT_EQ(e.line, 1);
}

// Besides the commands, the rows cover spacing and number forms: a leading tab, runs of blanks, a
// trailing carriage return, a comment behind the command, 1e2 read as 100. Resize fills x and y,
// while tapcell fills row and col and leaves x and y at 0.
INSTANTIATE_TEST_SUITE_P(
    Commands, ScriptGoodLineTest,
    ::testing::Values(
        GoodLine{"at 0 down 10 20", 0, CommandKind::Down, 10, 20},
        GoodLine{"at 1.25 move -3.5 400", 1.25, CommandKind::Move, -3.5F, 400},
        GoodLine{"at 2 up 1e2 0.5", 2, CommandKind::Up, 100, 0.5F},
        GoodLine{"\tat  3   tap 400 640  ", 3, CommandKind::Tap, 400, 640},
        GoodLine{"at 4 tapcell 9 10", 4, CommandKind::TapCell, 0, 0, 9, 10},
        GoodLine{"at 5 background", 5, CommandKind::Background},
        GoodLine{"at 5.5 foreground # back again", 5.5, CommandKind::Foreground},
        GoodLine{"at 6 dump out/a.json", 6, CommandKind::Dump, 0, 0, 0, 0, "out/a.json"},
        GoodLine{"at 7 screenshot shot.png", 7, CommandKind::Screenshot, 0, 0, 0, 0, "shot.png"},
        GoodLine{"at 7.5 sleep 1500", 7.5, CommandKind::Sleep, 0, 0, 0, 0, "", 1500},
        GoodLine{"at 8 quit\r", 8, CommandKind::Quit},
        GoodLine{"at 9 click 12.5 640", 9, CommandKind::Click, 12.5F, 640},
        GoodLine{"at 10 resize 800 500", 10, CommandKind::Resize, 800, 500},
        GoodLine{"at 11 back", 11, CommandKind::Back}));

// The message is only a part of the expected error; the file and line prefix is checked apart from
// it.
struct BadLine {
  const char* text;
  const char* message;
};

class ScriptBadLineTest : public ::testing::TestWithParam<BadLine> {};

TEST_P(ScriptBadLineTest, ReportsFileLineAndReason) {
  const BadLine& c = GetParam();
  // Good lines and comments around the bad one make the line number meaningful.
  const std::string text = "# header\nat 0 tap 1 1\n\n" + std::string(c.text) + "\nat 1 quit\n";
  std::vector<ScriptEvent> events;
  std::vector<std::string> errors;
  EXPECT_FALSE(parseScript(text, "dir/s.txt", events, errors));
  // One bad line gives one error: the parser stops at its first complaint about the line, and the
  // good lines around it add none.
  ASSERT_EQ(errors.size(), 1U);
  EXPECT_EQ(errors[0].rfind("dir/s.txt:4: ", 0), 0U) << errors[0];
  EXPECT_NE(errors[0].find(c.message), std::string::npos) << errors[0];
}

// Several rows sit just past a limit: resize takes 1 to 8192, so 0 and 8193 both fail. 1e39 is a
// number but exceeds the largest float, about 3.4e38, hence "out of range". Names are
// case-sensitive, and nan and inf are refused although common number parsers accept them.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ScriptBadLineTest,
    ::testing::Values(BadLine{"tap 1 1", "expected 'at TIME COMMAND"},
                      BadLine{"at", "missing time and command"}, BadLine{"at 1", "missing command"},
                      BadLine{"at 1 jump 1 1", "unknown command 'jump'"},
                      BadLine{"at 1 TAP 1 1", "unknown command 'TAP'"},
                      BadLine{"at soon tap 1 1", "time 'soon' is not a number"},
                      BadLine{"at 1s tap 1 1", "time '1s' is not a number"},
                      BadLine{"at nan tap 1 1", "time 'nan' is not a number"},
                      BadLine{"at -0.5 tap 1 1", "time -0.5 is negative"},
                      BadLine{"at 1 tap 1", "'tap' takes 2 arguments (X Y), got 1"},
                      BadLine{"at 1 down 1 2 3", "'down' takes 2 arguments (X Y), got 3"},
                      BadLine{"at 1 quit now", "'quit' takes 0 arguments, got 1"},
                      BadLine{"at 1 dump", "'dump' takes 1 argument (FILE), got 0"},
                      BadLine{"at 1 screenshot a b", "'screenshot' takes 1 argument (FILE), got 2"},
                      BadLine{"at 1 move x 2", "X 'x' is not a number"},
                      BadLine{"at 1 up 2 inf", "Y 'inf' is not a number"},
                      BadLine{"at 0.5 down 1e39 10", "X '1e39' is out of range"},
                      BadLine{"at 0.5 down 10 -1e60", "Y '-1e60' is out of range"},
                      BadLine{"at 1 tapcell 1.5 2", "ROW '1.5' is not a whole number"},
                      BadLine{"at 1 tapcell 1 -2", "COL '-2' is not a whole number"},
                      BadLine{"at 1 click 3", "'click' takes 2 arguments (X Y), got 1"},
                      BadLine{"at 1 resize 0 500", "W '0' is not a whole number in 1..8192"},
                      BadLine{"at 1 resize 800 50.5", "H '50.5' is not a whole number"},
                      BadLine{"at 1 resize 800 8193", "H '8193' is not a whole number"},
                      BadLine{"at 1 back now", "'back' takes 0 arguments, got 1"},
                      BadLine{"at 1 sleep", "'sleep' takes 1 argument (MS), got 0"},
                      BadLine{"at 1 sleep 0.5", "MS '0.5' is not a whole number of milliseconds"},
                      BadLine{"at 1 sleep 60001", "MS '60001' is not a whole number"}));

// A script is outside input: a message repeats at most 80 characters of a word, and bytes a
// terminal would act on only as \xNN.
TEST(ScriptTest, RepeatsABadWordCutAndEscaped) {
  // Exactly 80 characters are repeated whole; the 81st is replaced by "...".
  const std::string eighty(80, 'w');
  // The limit counts characters as written out, after escaping: \x1b takes four, [2J three, which
  // leaves room for 73 of the A's. The bell byte is a literal of its own because a following 'a'
  // is a hex digit and would be read as part of the escape.
  const std::pair<std::string, std::string> cases[] = {
      {"at 1 " + eighty, "unknown command '" + eighty + "'"},
      {"at 1 " + eighty + "w", "unknown command '" + eighty + "...'"},
      {"at 1 \x1b[2J" + std::string(5000, 'A'),
       "unknown command '\\x1b[2J" + std::string(73, 'A') + "...'"},
      {"at 1 tap \x7f\xff 1", "X '\\x7f\\xff' is not a number"},
      {"at 1 jump\x01" + std::string(76, 'j'),
       "unknown command 'jump\\x01" + std::string(72, 'j') + "...'"},
      {"\x07" + std::string(100, 'a') + " 1 quit",
       "expected 'at TIME COMMAND ...', got '\\x07" + std::string(76, 'a') + "...'"},
      {"at " + std::string(200, '1') + "x tap 1 1",
       "time '" + std::string(80, '1') + "...' is not a number"},
  };
  for (const auto& [line, message] : cases) {
    std::vector<ScriptEvent> events;
    std::vector<std::string> errors;
    EXPECT_FALSE(parseScript(line + "\n", "s", events, errors));
    ASSERT_EQ(errors.size(), 1U) << message;
    // The whole message is compared here, so a missing or an extra "..." shows.
    EXPECT_EQ(errors[0], "s:1: " + message);
  }
}

TEST(ScriptTest, SortsByTimeKeepingFileOrderForEqualTimes) {
  std::vector<ScriptEvent> events;
  std::vector<std::string> errors;
  ASSERT_TRUE(parseScript("at 2 quit\nat 1 down 1 1\nat 0.5 tap 0 0\nat 1 up 1 1\n"
                          "at 1 move 2 2\n",
                          "s", events, errors));
  std::vector<int> lines;
  lines.reserve(events.size());
  for (const auto& e : events)
    lines.push_back(e.line);
  EXPECT_EQ(lines, (std::vector<int>{3, 2, 4, 5, 1}));
}

TEST(ScriptTest, ReportsEveryBadLineAndKeepsNone) {
  std::vector<ScriptEvent> events;
  // An entry from before the call must survive, since errors are appended: one old entry plus two
  // bad lines make three.
  std::vector<std::string> errors{"earlier"};
  EXPECT_FALSE(parseScript("at 1 fly\nat 2 tap 1 1\nat x quit\n", "s", events, errors));
  ASSERT_EQ(errors.size(), 3U);
  EXPECT_EQ(errors[1].rfind("s:1: ", 0), 0U);
  EXPECT_EQ(errors[2].rfind("s:3: ", 0), 0U);
}

TEST(ScriptTest, EmptyAndCommentOnlyScriptsHaveNoEvents) {
  std::vector<ScriptEvent> events;
  std::vector<std::string> errors;
  EXPECT_TRUE(parseScript("", "s", events, errors));
  EXPECT_TRUE(parseScript("# only\n   \n\t# comments\n", "s", events, errors));
  // Both calls wrote to the same vectors, so one check covers both scripts.
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(errors.empty());
}

TEST(ScriptTest, LoadsFromFileAndNamesAMissingOne) {
  test_support::TempDir dir;
  const std::string path = dir.write("s.txt", "at 1 tap 2 3\nat 0 jump\n");
  std::vector<ScriptEvent> events;
  std::vector<std::string> errors;
  EXPECT_FALSE(loadScript(path, events, errors));
  ASSERT_EQ(errors.size(), 1U);
  EXPECT_EQ(errors[0], path + ":2: unknown command 'jump'");

  // Cleared so that the size check after the next call counts that call's message alone.
  errors.clear();
  EXPECT_FALSE(loadScript(dir.file("missing.txt"), events, errors));
  ASSERT_EQ(errors.size(), 1U);
  EXPECT_NE(errors[0].find("missing.txt: cannot read"), std::string::npos);

  errors.clear();
  // On Linux a folder can often be opened for reading and fails only at the read, so testing the
  // open alone would not be enough.
  EXPECT_FALSE(loadScript(dir.path().string(), events, errors)) << "a folder is no script";
}

TEST(ScriptPlayerTest, HandsOutDueEventsOnceInOrder) {
  std::vector<ScriptEvent> events;
  std::vector<std::string> errors;
  ASSERT_TRUE(parseScript("at 0 tap 1 1\nat 0.1 down 1 1\nat 0.1 up 1 1\nat 0.5 quit\n", "s",
                          events, errors));
  ScriptPlayer player(events);
  // Asked before anything is handed out, so it looks at events that are still to come.
  EXPECT_TRUE(player.hasCommand(CommandKind::Quit));
  EXPECT_FALSE(player.hasCommand(CommandKind::Dump));

  // Drains the player for one moment: nextDue gives one event a call and null once nothing more is
  // due, which ends the loop.
  auto due = [&](double now) {
    std::vector<CommandKind> kinds;
    while (const ScriptEvent* e = player.nextDue(now))
      kinds.push_back(e->kind);
    return kinds;
  };
  EXPECT_EQ(due(0), (std::vector<CommandKind>{CommandKind::Tap}));
  // 5/60 is about 0.083, still short of 0.1.
  EXPECT_TRUE(due(5.0 / 60).empty());
  // Frame 6 of the headless clock starts at 6/60, which must meet a script time of 0.1.
  EXPECT_EQ(due(6.0 / 60), (std::vector<CommandKind>{CommandKind::Down, CommandKind::Up}));
  EXPECT_EQ(player.remaining(), 1U);
  EXPECT_EQ(due(10), (std::vector<CommandKind>{CommandKind::Quit}));
  // The same time asked again gives nothing, as the quit has already been handed out.
  EXPECT_TRUE(due(10).empty());
}

} // namespace
} // namespace runner

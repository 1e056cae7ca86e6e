/*
 * Turns script text into a time-ordered list of events and hands them out as game time passes.
 * `loadScript` passes a file's text to `parseScript`, which cuts it into lines and words, and
 * `parseLine` looks the command up in a constant table whose row gives the argument count and the
 * reader for each argument. A bad line adds an error without ending the parse, so one pass reports
 * all bad lines and the good ones still become events. `ScriptPlayer` walks the result with a
 * single index and therefore depends on the sort done at the end of parsing.
 */
#include "script.h"

#include "engine/numbers.h"
#include "options.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string_view>

namespace runner {

namespace {

// `readMilliseconds` spells this limit out as text in its message, so the two must change
// together.
constexpr int kMaxSleepMilliseconds = 60000;

/// Longest part of a word a message repeats: a script may hold a line of any length.
constexpr std::size_t kMaxShownWord = 80;

/// The word for a message, quoted: bytes that are not printable as \xNN, and at most
/// `kMaxShownWord` characters of it, "..." marking a cut.
std::string shown(std::string_view word) {
  std::string text;
  for (const char c : word) {
    // Where char is signed, a byte such as 0xc3 would be negative and fail both the range test and
    // the index into `kHex`; as unsigned it is 195.
    const auto byte = static_cast<unsigned char>(c);
    std::string piece(1, c);
    if (byte < 0x20 || byte >= 0x7f) {
      constexpr char kHex[] = "0123456789abcdef";
      // High half first: byte 0x1b gives 1 and b, shown as \x1b.
      piece = {'\\', 'x', kHex[byte >> 4], kHex[byte & 0xf]};
    }
    // Tested before appending, so an escape is never cut in half. The dots come on top of the
    // limit, which makes the longest result 83 characters.
    if (text.size() + piece.size() > kMaxShownWord) {
      text += "...";
      break;
    }
    text += piece;
  }
  return text;
}

std::string quotedWord(std::string_view word) { return "'" + shown(word) + "'"; }

/// Reads the argument at `index` (0 is the first after the command word) into `event`; false,
/// with what is wrong with the word ("is not a number"), when it does not parse.
using ReadArgument = bool (*)(const std::string& word, int index, ScriptEvent& event,
                              std::string& problem);

bool readNothing(const std::string&, int, ScriptEvent&, std::string&) { return true; }

/// Design units or window pixels (down, move, up, tap, click).
bool readCoordinate(const std::string& word, int index, ScriptEvent& event, std::string& problem) {
  double value = 0;
  if (!engine::parseNumber(word, value)) {
    problem = "is not a number";
    return false;
  }
  // Touches travel as floats; a larger value would become infinite there.
  if (std::fabs(value) > std::numeric_limits<float>::max()) {
    problem = "is out of range";
    return false;
  }
  (index == 0 ? event.x : event.y) = static_cast<float>(value);
  return true;
}

bool readCell(const std::string& word, int index, ScriptEvent& event, std::string& problem) {
  int& cell = index == 0 ? event.row : event.col;
  // The number is parsed straight into the event, so a refused value may stay there; `parseScript`
  // drops the event of a failed line.
  if (engine::parseInteger(word, cell) && cell >= 0) return true;
  problem = "is not a whole number >= 0";
  return false;
}

bool readFrameSide(const std::string& word, int index, ScriptEvent& event, std::string& problem) {
  int side = 0;
  if (!engine::parseInteger(word, side) || side <= 0 || side > kMaxFrameSide) {
    problem = "is not a whole number in 1.." + std::to_string(kMaxFrameSide);
    return false;
  }
  (index == 0 ? event.x : event.y) = static_cast<float>(side);
  return true;
}

// Takes the word as it stands. Words end at whitespace and the line at `#`, so a file name in a
// script can hold neither.
bool readFile(const std::string& word, int, ScriptEvent& event, std::string&) {
  event.file = word;
  return true;
}

bool readMilliseconds(const std::string& word, int, ScriptEvent& event, std::string& problem) {
  if (engine::parseInteger(word, event.milliseconds) && event.milliseconds >= 0 &&
      event.milliseconds <= kMaxSleepMilliseconds) {
    return true;
  }
  problem = "is not a whole number of milliseconds 0 to 60000";
  return false;
}

struct CommandSyntax {
  CommandKind kind;
  const char* name;
  /// The names of what follows the command word, for messages; empty when nothing does.
  const char* arguments;
  int argumentCount;
  ReadArgument read;
};

// One row per command. `arguments` must hold exactly `argumentCount` names, since `parseLine`
// indexes the names by argument, and a kind without a row makes `commandName` return "?".
constexpr CommandSyntax kCommands[] = {
    {CommandKind::Down, "down", "X Y", 2, readCoordinate},
    {CommandKind::Move, "move", "X Y", 2, readCoordinate},
    {CommandKind::Up, "up", "X Y", 2, readCoordinate},
    {CommandKind::Tap, "tap", "X Y", 2, readCoordinate},
    {CommandKind::TapCell, "tapcell", "ROW COL", 2, readCell},
    {CommandKind::Click, "click", "X Y", 2, readCoordinate},
    {CommandKind::Resize, "resize", "W H", 2, readFrameSide},
    {CommandKind::Back, "back", "", 0, readNothing},
    {CommandKind::Background, "background", "", 0, readNothing},
    {CommandKind::Foreground, "foreground", "", 0, readNothing},
    {CommandKind::Dump, "dump", "FILE", 1, readFile},
    {CommandKind::Screenshot, "screenshot", "FILE", 1, readFile},
    {CommandKind::Sleep, "sleep", "MS", 1, readMilliseconds},
    {CommandKind::Quit, "quit", "", 0, readNothing},
};

// The match is exact, case included. The result points into the constant table, so it stays valid
// for the whole run; null means an unknown word.
const CommandSyntax* findCommand(std::string_view word) {
  for (const auto& syntax : kCommands) {
    if (word == syntax.name) return &syntax;
  }
  return nullptr;
}

std::vector<std::string> splitWords(std::string_view line) {
  std::vector<std::string> words;
  std::istringstream stream{std::string(line)};
  std::string word;
  while (stream >> word)
    words.push_back(word);
  return words;
}

/// Fills `event` from the words of one line; the message of the first problem otherwise.
bool parseLine(const std::vector<std::string>& words, ScriptEvent& event, std::string& message) {
  // `words` must not be empty here; `parseScript` skips blank lines before calling.
  if (words[0] != "at") {
    message = "expected 'at TIME COMMAND ...', got " + quotedWord(words[0]);
    return false;
  }
  if (words.size() < 3) {
    message = words.size() < 2 ? "missing time and command" : "missing command";
    return false;
  }
  if (!engine::parseNumber(words[1], event.time)) {
    message = "time " + quotedWord(words[1]) + " is not a number";
    return false;
  }
  if (event.time < 0) {
    message = "time " + shown(words[1]) + " is negative";
    return false;
  }
  const CommandSyntax* syntax = findCommand(words[2]);
  if (syntax == nullptr) {
    message = "unknown command " + quotedWord(words[2]);
    return false;
  }
  event.kind = syntax->kind;
  // The first three words are "at", the time and the command: "at 1.5 tap 10 20" has five words,
  // so two arguments are given.
  const auto given = static_cast<int>(words.size()) - 3;
  if (given != syntax->argumentCount) {
    message = std::string("'") + syntax->name + "' takes " + std::to_string(syntax->argumentCount) +
              (syntax->argumentCount == 1 ? " argument" : " arguments") +
              (syntax->argumentCount > 0 ? std::string(" (") + syntax->arguments + ")" : "") +
              ", got " + std::to_string(given);
    return false;
  }
  // Splitting "ROW COL" yields the name for each position, so a bad second argument of tapcell is
  // reported as COL followed by the quoted word.
  const auto names = splitWords(syntax->arguments);
  for (int i = 0; i < given; ++i) {
    const auto at = static_cast<std::size_t>(i);
    const std::string& word = words[3 + at];
    std::string problem;
    if (!syntax->read(word, i, event, problem)) {
      message = names[at] + " " + quotedWord(word) + " " + problem;
      return false;
    }
  }
  return true;
}

} // namespace

const char* commandName(CommandKind kind) {
  for (const auto& syntax : kCommands) {
    if (syntax.kind == kind) return syntax.name;
  }
  return "?";
}

bool parseScript(const std::string& text, const std::string& name, std::vector<ScriptEvent>& events,
                 std::vector<std::string>& errors) {
  // `events` is replaced but `errors` is added to, so success is judged by the growth of `errors`,
  // and messages from an earlier call do not fail this one.
  events.clear();
  const std::size_t errorsBefore = errors.size();
  std::istringstream stream(text);
  std::string raw;
  int lineNumber = 0;
  while (std::getline(stream, raw)) {
    // Counted before blank and comment lines are skipped, so the number matches the line in the
    // file.
    ++lineNumber;
    std::string_view line(raw);
    // Cuts at the first `#` wherever it stands: "at 2 quit # done" is parsed as "at 2 quit", and a
    // line that starts with one becomes empty.
    if (const auto hash = line.find('#'); hash != std::string_view::npos) {
      line = line.substr(0, hash);
    }
    const auto words = splitWords(line);
    if (words.empty()) continue;
    ScriptEvent event;
    event.line = lineNumber;
    std::string message;
    if (parseLine(words, event, message)) {
      events.push_back(std::move(event));
    } else {
      errors.push_back(name + ":" + std::to_string(lineNumber) + ": " + message);
    }
  }
  // Stability matters: a down and an up written for the same time must not swap.
  std::stable_sort(events.begin(), events.end(),
                   [](const ScriptEvent& a, const ScriptEvent& b) { return a.time < b.time; });
  return errors.size() == errorsBefore;
}

bool loadScript(const std::string& path, std::vector<ScriptEvent>& events,
                std::vector<std::string>& errors) {
  std::error_code ec;
  std::ifstream file;
  // The error code overload reports a missing path by returning false instead of throwing. The
  // stream then stays closed, and the check below turns that into an error.
  if (std::filesystem::is_regular_file(path, ec)) file.open(path, std::ios::binary);
  std::ostringstream contents;
  // An empty file sets the fail bit on `contents`, not on `file`, so it counts as a valid script
  // without events.
  if (file.is_open()) contents << file.rdbuf();
  if (!file.is_open() || file.bad()) {
    events.clear();
    errors.push_back(path + ": cannot read the script file");
    return false;
  }
  return parseScript(contents.str(), path, events, errors);
}

const ScriptEvent* ScriptPlayer::nextDue(double now) {
  // Gives at most one event per call, so a caller repeats until null. With times 1, 1 and 3 and
  // `now` at 2, two calls return events and the third returns null.
  if (next_ >= events_.size() || events_[next_].time > now) return nullptr;
  return &events_[next_++];
}

// Searches the whole script, including events already handed out.
bool ScriptPlayer::hasCommand(CommandKind kind) const {
  return std::any_of(events_.begin(), events_.end(),
                     [kind](const ScriptEvent& event) { return event.kind == kind; });
}

} // namespace runner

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

struct CommandSyntax {
  CommandKind kind;
  const char* name;
  /// What follows the command word, for messages; empty when nothing does.
  const char* arguments;
  int argumentCount;
};

constexpr int kMaxSleepMilliseconds = 60000;

constexpr CommandSyntax kCommands[] = {
    {CommandKind::Down, "down", "X Y", 2},
    {CommandKind::Move, "move", "X Y", 2},
    {CommandKind::Up, "up", "X Y", 2},
    {CommandKind::Tap, "tap", "X Y", 2},
    {CommandKind::TapCell, "tapcell", "ROW COL", 2},
    {CommandKind::Click, "click", "X Y", 2},
    {CommandKind::Resize, "resize", "W H", 2},
    {CommandKind::Back, "back", "", 0},
    {CommandKind::Background, "background", "", 0},
    {CommandKind::Foreground, "foreground", "", 0},
    {CommandKind::Dump, "dump", "FILE", 1},
    {CommandKind::Screenshot, "screenshot", "FILE", 1},
    {CommandKind::Sleep, "sleep", "MS", 1},
    {CommandKind::Quit, "quit", "", 0},
};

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

bool parseNumber(const std::string& text, double& value) {
  return engine::parseNumber(text, value);
}

bool parseInteger(const std::string& text, int& value) { return engine::parseInteger(text, value); }

/// Fills `event` from the words of one line; the message of the first problem otherwise.
bool parseLine(const std::vector<std::string>& words, ScriptEvent& event, std::string& message) {
  if (words[0] != "at") {
    message = "expected 'at TIME COMMAND ...', got '" + words[0] + "'";
    return false;
  }
  if (words.size() < 3) {
    message = words.size() < 2 ? "missing time and command" : "missing command";
    return false;
  }
  if (!parseNumber(words[1], event.time)) {
    message = "time '" + words[1] + "' is not a number";
    return false;
  }
  if (event.time < 0) {
    message = "time " + words[1] + " is negative";
    return false;
  }
  const CommandSyntax* syntax = findCommand(words[2]);
  if (syntax == nullptr) {
    message = "unknown command '" + words[2] + "'";
    return false;
  }
  event.kind = syntax->kind;
  const auto given = static_cast<int>(words.size()) - 3;
  if (given != syntax->argumentCount) {
    message = std::string("'") + syntax->name + "' takes " + std::to_string(syntax->argumentCount) +
              (syntax->argumentCount == 1 ? " argument" : " arguments") +
              (syntax->argumentCount > 0 ? std::string(" (") + syntax->arguments + ")" : "") +
              ", got " + std::to_string(given);
    return false;
  }
  switch (syntax->kind) {
  case CommandKind::Down:
  case CommandKind::Move:
  case CommandKind::Up:
  case CommandKind::Tap:
  case CommandKind::Click: {
    double x = 0;
    double y = 0;
    for (int i = 0; i < 2; ++i) {
      const std::string& word = words[static_cast<std::size_t>(3 + i)];
      double& value = i == 0 ? x : y;
      if (!parseNumber(word, value)) {
        message = std::string(i == 0 ? "X" : "Y") + " '" + word + "' is not a number";
        return false;
      }
      // Touches travel as floats; a larger value would become infinite there.
      if (std::fabs(value) > std::numeric_limits<float>::max()) {
        message = std::string(i == 0 ? "X" : "Y") + " '" + word + "' is out of range";
        return false;
      }
    }
    event.x = static_cast<float>(x);
    event.y = static_cast<float>(y);
    break;
  }
  case CommandKind::TapCell:
    for (int i = 0; i < 2; ++i) {
      const std::string& word = words[static_cast<std::size_t>(3 + i)];
      int& cell = i == 0 ? event.row : event.col;
      if (!parseInteger(word, cell) || cell < 0) {
        message =
            std::string(i == 0 ? "ROW" : "COL") + " '" + word + "' is not a whole number >= 0";
        return false;
      }
    }
    break;
  case CommandKind::Resize:
    for (int i = 0; i < 2; ++i) {
      const std::string& word = words[static_cast<std::size_t>(3 + i)];
      int side = 0;
      if (!parseInteger(word, side) || side <= 0 || side > kMaxFrameSide) {
        message = std::string(i == 0 ? "W" : "H") + " '" + word + "' is not a whole number in 1.." +
                  std::to_string(kMaxFrameSide);
        return false;
      }
      (i == 0 ? event.x : event.y) = static_cast<float>(side);
    }
    break;
  case CommandKind::Dump:
  case CommandKind::Screenshot:
    event.file = words[3];
    break;
  case CommandKind::Sleep:
    if (!parseInteger(words[3], event.milliseconds) || event.milliseconds < 0 ||
        event.milliseconds > kMaxSleepMilliseconds) {
      message = "MS '" + words[3] + "' is not a whole number of milliseconds 0 to 60000";
      return false;
    }
    break;
  case CommandKind::Back:
  case CommandKind::Background:
  case CommandKind::Foreground:
  case CommandKind::Quit:
    break;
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
  events.clear();
  const std::size_t errorsBefore = errors.size();
  std::istringstream stream(text);
  std::string raw;
  int lineNumber = 0;
  while (std::getline(stream, raw)) {
    ++lineNumber;
    std::string_view line(raw);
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
  std::stable_sort(events.begin(), events.end(),
                   [](const ScriptEvent& a, const ScriptEvent& b) { return a.time < b.time; });
  return errors.size() == errorsBefore;
}

bool loadScript(const std::string& path, std::vector<ScriptEvent>& events,
                std::vector<std::string>& errors) {
  std::error_code ec;
  std::ifstream file;
  if (std::filesystem::is_regular_file(path, ec)) file.open(path, std::ios::binary);
  std::ostringstream contents;
  if (file.is_open()) contents << file.rdbuf();
  if (!file.is_open() || file.bad()) {
    events.clear();
    errors.push_back(path + ": cannot read the script file");
    return false;
  }
  return parseScript(contents.str(), path, events, errors);
}

const ScriptEvent* ScriptPlayer::nextDue(double now) {
  if (next_ >= events_.size() || events_[next_].time > now) return nullptr;
  return &events_[next_++];
}

bool ScriptPlayer::hasCommand(CommandKind kind) const {
  return std::any_of(events_.begin(), events_.end(),
                     [kind](const ScriptEvent& event) { return event.kind == kind; });
}

} // namespace runner

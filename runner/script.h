#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace runner {

enum class CommandKind {
  Down,
  Move,
  Up,
  Tap,
  TapCell,
  Click,
  Resize,
  Back,
  Background,
  Foreground,
  Dump,
  Screenshot,
  Sleep,
  Quit,
};

/// The command word of a script line ("tapcell").
const char* commandName(CommandKind kind);

/// One timed input of a script.
struct ScriptEvent {
  /// Seconds of game time from the start of the run.
  double time = 0;
  CommandKind kind = CommandKind::Quit;
  /// Design units, origin bottom left of the visible area, y up (down, move, up, tap); window
  /// pixels, origin top left, y down (click); the new frame size in pixels (resize).
  float x = 0;
  float y = 0;
  /// Board cell (tapcell).
  int row = 0;
  int col = 0;
  /// Output file (dump, screenshot).
  std::string file;
  /// Wall-clock milliseconds, 0 to 60000 (sleep).
  int milliseconds = 0;
  /// 1-based line in the script file.
  int line = 0;
};

/// Parses a whole script. `#` starts a comment; blank lines are skipped. Events come back
/// sorted by time, file order kept for equal times. Each bad line adds "NAME:LINE: message"
/// to `errors`; the result is true only when there is none.
bool parseScript(const std::string& text, const std::string& name, std::vector<ScriptEvent>& events,
                 std::vector<std::string>& errors);

/// Reads and parses the script file at `path` (errors as above, or one for an unreadable file).
bool loadScript(const std::string& path, std::vector<ScriptEvent>& events,
                std::vector<std::string>& errors);

/// Hands out the events of a parsed script as game time passes, each once.
class ScriptPlayer {
public:
  ScriptPlayer() = default;
  /// `events` sorted by time (as `parseScript` returns them).
  explicit ScriptPlayer(std::vector<ScriptEvent> events) : events_(std::move(events)) {}

  /// The next event whose time is <= `now` (seconds), or null when none is due yet.
  const ScriptEvent* nextDue(double now);
  [[nodiscard]] bool hasCommand(CommandKind kind) const;
  /// Time of the next event not handed out yet (seconds); nullopt when none is left.
  [[nodiscard]] std::optional<double> nextTime() const {
    if (next_ >= events_.size()) return std::nullopt;
    return events_[next_].time;
  }
  [[nodiscard]] std::size_t remaining() const { return events_.size() - next_; }

private:
  std::vector<ScriptEvent> events_;
  std::size_t next_ = 0;
};

} // namespace runner

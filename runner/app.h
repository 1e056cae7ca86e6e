#pragma once

#include "autoplay.h"
#include "desktop_notice.h"
#include "dump.h"
#include "engine/geometry.h"
#include "monkey.h"
#include "options.h"
#include "script.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace runner {

/// Frames per second of the headless manual clock.
inline constexpr int kHeadlessFrameRate = 60;
/// Frame length of the headless manual clock, seconds.
inline constexpr double kHeadlessFrameSeconds = 1.0 / kHeadlessFrameRate;
/// The widest and the tallest window shapes (width : height) a phone has: the visible height
/// follows the window between them; beyond them the view shows the whole 800 x 1280 design
/// area, letterboxed.
inline constexpr engine::Size kWidestShape{3, 4};
inline constexpr engine::Size kTallestShape{9, 21};
/// Exit status of a run whose settings could not be saved at its end.
inline constexpr int kSaveFailedStatus = 6;
/// Exit status of a --monkey run whose checks failed.
inline constexpr int kMonkeyFailedStatus = 7;
/// Exit status of a run whose data folder another running quobiland holds (nothing was started).
inline constexpr int kDataInUseStatus = 8;
/// Exit status of a run whose display went away: the X connection broke or the window was
/// killed, or SIGHUP came (the session that showed it ended). The settings were saved.
inline constexpr int kDisplayLostStatus = 9;
/// Headless run length when neither --run-for nor a script `quit` ends the run, seconds of game
/// time.
inline constexpr double kDefaultRunSeconds = 60.0;

/// What every platform shares: engine set-up from the options, the script, captured log
/// lines and dumps. A platform calls `start`, then `beginFrame` before each engine step until
/// it returns false, then `finish`. One session at a time (it installs engine-wide hooks).
/// Main thread only.
class Session {
public:
  explicit Session(Options options);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  /// Loads the script, prepares the engine (view, settings file, asset path, random seed, audio
  /// clock), runs `beforeGame` (a platform opens its window there) and starts the game. 0 when
  /// the game runs; otherwise the exit status (a non-zero one from `beforeGame` as it is), with
  /// the reason already printed on stderr.
  int start(const std::function<int()>& beforeGame = {});
  /// Checks the monkey's invariants (with --monkey), applies the script events due at `time`
  /// (seconds of game time since the start, `frame` engine steps done so far) in order, then
  /// the monkey's inputs, then shows a desktop notice for host calls that do nothing visible
  /// here (see DesktopNotices). False when the run should end before stepping again.
  bool beginFrame(double time, std::uint64_t frame);
  /// Applies the purchases posted so far, flushes the settings store, then writes the
  /// --screenshot and --dump files if they were asked for; then stops the host (see
  /// `setHostStop`), applies what it posted meanwhile and, when anything was, flushes again.
  /// The exit status of the run: kMonkeyFailedStatus when a monkey check failed,
  /// else kSaveFailedStatus when the flush failed, else 1 when a dump or screenshot failed,
  /// else 0.
  int finish();

  /// Seconds of game time at which the run ends; nullopt when only `quit` ends it.
  [[nodiscard]] std::optional<double> endTime() const;
  /// Seconds of game time from now until `beginFrame` has something to do (the next script
  /// event, or the end of the run): 0 when it has now, infinity when never. A real-time loop
  /// may sleep that long.
  [[nodiscard]] double getTimeUntilDue() const;
  /// Takes the pictures of `screenshot` and --screenshot; until set, they log
  /// "screenshot not available". The handler returns false when the picture failed.
  void setScreenshotHandler(std::function<bool(const std::string& file)> handler);
  /// Ends the host's calls into the game (the JVM host: stops its VM) once `finish` has written
  /// its files; afterwards no purchase entry point is called. `finish` then applies the
  /// purchases that arrived meanwhile and saves again, so a confirmed purchase is never lost.
  void setHostStop(std::function<void()> stop);
  /// Carries out a script's resize (pixels); until set, the view's frame size changes alone.
  void setResizeHandler(std::function<void(engine::Size frame)> handler);

  [[nodiscard]] const Options& options() const { return options_; }
  /// Seconds of game time of the current frame.
  [[nodiscard]] double time() const { return time_; }
  [[nodiscard]] std::uint64_t frame() const { return frame_; }
  [[nodiscard]] const std::vector<LogLine>& logLines() const { return log_; }
  /// The dump of the stage as it is now.
  [[nodiscard]] nlohmann::ordered_json makeDump() const;

private:
  void apply(const ScriptEvent& event);
  void touchAt(const ScriptEvent& event, engine::Vec2 designPoint);
  bool writeDumpFile(const std::string& path);
  int lockDataFolder(const std::string& settingsFile);

  Options options_;
  ScriptPlayer script_;
  std::vector<LogLine> log_;
  int logSink_ = 0;
  std::FILE* logFile_ = nullptr;
  /// Holds the data folder's lock (flock) while the session lives; -1 when none is held.
  int lockFd_ = -1;
  bool started_ = false;
  bool quit_ = false;
  bool dumpFailed_ = false;
  double time_ = 0;
  std::uint64_t frame_ = 0;
  std::function<bool(const std::string&)> screenshot_;
  std::unique_ptr<Autoplay> autoplay_;
  std::function<void(engine::Size)> resize_;
  std::function<void()> hostStop_;
  std::unique_ptr<Monkey> monkey_;
  bool monkeyFailed_ = false;
  DesktopNotices notices_;
};

/// Window pixels to design units; the point unchanged when there is no view yet.
[[nodiscard]] engine::Vec2 windowToDesign(engine::Vec2 pixel);
/// Logs a touch began at `designPoint` that came from `windowPixel`, the line the window and a
/// script's click write.
void logTouchBegan(engine::Vec2 designPoint, engine::Vec2 windowPixel);
/// Gives the stage's view a new frame size (pixels, both > 0), keeping its resolution policy,
/// and logs the visible size that follows.
void resizeFrame(engine::Size frame);

/// Drives a session's frames: the headless loop below, or a real-time window loop.
class Platform {
public:
  virtual ~Platform() = default;
  /// Runs the started session until it ends; the exit status (that of `Session::finish`).
  virtual int run(Session& session) = 0;
};

/// Fixed 1/60 s frames, as fast as the machine goes; no window, no audio device.
class HeadlessPlatform final : public Platform {
public:
  int run(Session& session) override;
};

/// The whole program: flags, platform choice, the run. Returns the exit status.
int runMain(int argc, char** argv);

} // namespace runner

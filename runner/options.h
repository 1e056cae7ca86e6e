#pragma once

#include "app/game_entry.h"
#include "autoplay.h"
#include "engine/image.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace runner {

/// Longest side of a frame, pixels (--frame, a script's resize): the software rasteriser draws
/// every frame and screenshot, and takes no larger picture.
inline constexpr int kMaxFrameSide = engine::kMaxImageDimension;

/// Who answers the game's host calls: nobody (each call is recorded and skipped), the
/// project's host class in a JVM of this process, or that JVM when it can be found.
enum class HostMode { None, Jvm, Auto };

/// Everything the command line says; defaults are those of `quobiland` with no flags.
struct Options {
  bool help = false;
  bool version = false;
  bool headless = false;
  bool verbose = false;
  /// Seconds of game time, at most `kMaxRunSeconds`; unset: until `quit`, headless 60 s when
  /// the script has no `quit`, in a window until it is closed.
  std::optional<double> runFor;
  std::string scriptPath;
  std::string dumpPath;
  /// PNG of the last frame, written when the run ends; empty: none.
  std::string screenshotPath;
  /// Window mode: one line per frame stepped (game time, frame time, presented); empty: none.
  std::string frameTimesPath;
  /// Every log line with its game time, written as it comes; empty: none.
  std::string logFilePath;
  /// Folder of "settings.json"; empty: the user's data folder.
  std::string dataDir;
  std::string assetsDir;
  /// Folder searched for level files ("%03d.xml") before the assets; empty: none.
  std::string levelsDir;
  /// Pixels.
  int frameWidth = 400;
  int frameHeight = 640;
  /// Unset: 1 when headless, time-based in a window.
  std::optional<std::uint32_t> seed;
  game::StartScene start = game::StartScene::Loading;
  /// Unset: none headless; in a window jvm when a JVM is found, none otherwise.
  std::optional<HostMode> host;
  /// Values that were taken but changed (a capped --run-for), one line each for stderr.
  std::vector<std::string> notices;
  /// The bot that plays the game through touches; None: only the script touches it.
  AutoplayPlayer autoplay = AutoplayPlayer::None;
  /// Seed of the random player (--monkey); unset: no random player.
  std::optional<std::uint32_t> monkeySeed;
};

/// Longest --run-for, seconds of game time: an hour of frames is still a bounded run.
inline constexpr double kMaxRunSeconds = 3600.0;

/// Reads the arguments after the program name. False, with a one-line `error`, on an unknown
/// flag, a missing value or a value that does not parse.
bool parseOptions(const std::vector<std::string>& args, Options& options, std::string& error);

/// The `--help` text, one line per flag.
std::string usageText();

/// The `--version` line, "quobiland VERSION".
std::string versionText();

} // namespace runner

#include "options.h"

#include "engine/image.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#ifndef QUOBI_VERSION
#define QUOBI_VERSION "unknown"
#endif

#ifndef QUOBI_DEFAULT_ASSETS
#define QUOBI_DEFAULT_ASSETS "assets"
#endif

namespace runner {

namespace {

template <class T> bool parseWhole(std::string_view text, T& value) {
  if (text.empty()) return false;
  const auto* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end;
}

bool parseSeconds(const std::string& text, double& seconds) {
  return parseWhole(text, seconds) && std::isfinite(seconds) && seconds >= 0;
}

bool parseFrame(const std::string& text, int& width, int& height) {
  const auto x = text.find('x');
  if (x == std::string::npos) return false;
  const std::string_view all(text);
  return parseWhole(all.substr(0, x), width) && parseWhole(all.substr(x + 1), height) &&
         width > 0 && height > 0 && width <= kMaxFrameSide && height <= kMaxFrameSide;
}

bool parseStart(const std::string& text, game::StartScene& start) {
  if (text == "loading") {
    start = game::StartScene::Loading;
  } else if (text == "menu") {
    start = game::StartScene::Menu;
  } else if (text == "play") {
    start = game::StartScene::Play;
  } else {
    return false;
  }
  return true;
}

bool parseHost(const std::string& text, HostMode& host) {
  if (text == "none") {
    host = HostMode::None;
  } else if (text == "jvm") {
    host = HostMode::Jvm;
  } else if (text == "auto") {
    host = HostMode::Auto;
  } else {
    return false;
  }
  return true;
}

} // namespace

bool parseOptions(const std::vector<std::string>& args, Options& options, std::string& error) {
  options = Options{};
  options.assetsDir = QUOBI_DEFAULT_ASSETS;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string flag = args[i];
    std::optional<std::string> inlineValue;
    if (const auto eq = flag.find('='); flag.rfind("--", 0) == 0 && eq != std::string::npos) {
      inlineValue = flag.substr(eq + 1);
      flag.resize(eq);
    }
    auto noValue = [&]() {
      if (!inlineValue) return true;
      error = flag + " takes no value";
      return false;
    };
    // Fetches the flag's value from "--flag=value" or the next argument.
    auto value = [&](std::string& out) {
      if (inlineValue) {
        out = *inlineValue;
        return true;
      }
      if (i + 1 >= args.size()) {
        error = flag + " needs a value";
        return false;
      }
      out = args[++i];
      return true;
    };
    auto bad = [&](const std::string& text, const char* expected) {
      error = flag + ": '" + text + "' is not " + expected;
      return false;
    };

    std::string text;
    if (flag == "--help" || flag == "-h") {
      if (!noValue()) return false;
      options.help = true;
    } else if (flag == "--version") {
      if (!noValue()) return false;
      options.version = true;
    } else if (flag == "--headless") {
      if (!noValue()) return false;
      options.headless = true;
    } else if (flag == "--verbose") {
      if (!noValue()) return false;
      options.verbose = true;
    } else if (flag == "--run-for") {
      if (!value(text)) return false;
      double seconds = 0;
      if (!parseSeconds(text, seconds)) return bad(text, "a number of seconds >= 0");
      if (seconds > kMaxRunSeconds) {
        options.notices.push_back("--run-for " + text + " is capped at " +
                                  std::to_string(static_cast<int>(kMaxRunSeconds)) +
                                  " s of game time");
        seconds = kMaxRunSeconds;
      }
      options.runFor = seconds;
    } else if (flag == "--script") {
      if (!value(options.scriptPath)) return false;
      if (options.scriptPath.empty()) return bad(text, "a file name");
    } else if (flag == "--dump") {
      if (!value(options.dumpPath)) return false;
      if (options.dumpPath.empty()) return bad(text, "a file name");
    } else if (flag == "--screenshot") {
      if (!value(options.screenshotPath)) return false;
      if (options.screenshotPath.empty()) return bad(text, "a file name");
    } else if (flag == "--frame-times") {
      if (!value(options.frameTimesPath)) return false;
      if (options.frameTimesPath.empty()) return bad(text, "a file name");
    } else if (flag == "--log-file") {
      if (!value(options.logFilePath)) return false;
      if (options.logFilePath.empty()) return bad(text, "a file name");
    } else if (flag == "--data-dir") {
      if (!value(options.dataDir)) return false;
      if (options.dataDir.empty()) return bad(text, "a folder");
    } else if (flag == "--assets") {
      if (!value(options.assetsDir)) return false;
      if (options.assetsDir.empty()) return bad(text, "a folder");
    } else if (flag == "--levels") {
      if (!value(options.levelsDir)) return false;
      if (options.levelsDir.empty()) return bad(text, "a folder");
    } else if (flag == "--frame") {
      if (!value(text)) return false;
      if (!parseFrame(text, options.frameWidth, options.frameHeight)) {
        return bad(
            text,
            ("WIDTHxHEIGHT in pixels (1 to " + std::to_string(kMaxFrameSide) + " each)").c_str());
      }
    } else if (flag == "--seed") {
      if (!value(text)) return false;
      std::uint32_t seed = 0;
      if (!parseWhole(std::string_view(text), seed)) return bad(text, "an integer 0 to 4294967295");
      options.seed = seed;
    } else if (flag == "--monkey") {
      if (!value(text)) return false;
      std::uint32_t seed = 0;
      if (!parseWhole(std::string_view(text), seed)) return bad(text, "an integer 0 to 4294967295");
      options.monkeySeed = seed;
    } else if (flag == "--start") {
      if (!value(text)) return false;
      if (!parseStart(text, options.start)) return bad(text, "loading, menu or play");
    } else if (flag == "--host") {
      if (!value(text)) return false;
      HostMode host = HostMode::None;
      if (!parseHost(text, host)) return bad(text, "none, jvm or auto");
      options.host = host;
    } else if (flag == "--autoplay") {
      if (!value(text)) return false;
      if (text == "greedy") {
        options.autoplay = AutoplayPlayer::Greedy;
      } else if (text == "beam") {
        options.autoplay = AutoplayPlayer::Beam;
      } else {
        return bad(text, "greedy or beam");
      }
    } else {
      error = "unknown argument '" + args[i] + "'";
      return false;
    }
  }
  return true;
}

std::string usageText() {
  return "usage: quobiland [flags]\n"
         "  --headless           no window, no audio device; manual clock at 1/60 s per frame\n"
         "                       (without it: a window, real time at 60 frames per second)\n"
         "  --run-for SECONDS    stop after that much game time, at most 3600 (default: at\n"
         "                       the script's quit; headless without one after 60 s; a\n"
         "                       window runs until it is closed)\n"
         "  --script FILE        timed inputs, one per line (see docs/runner.md)\n"
         "  --dump FILE          write a JSON dump of the stage when the run ends\n"
         "  --screenshot FILE    save the last frame as a PNG when the run ends\n"
         "  --frame-times FILE   window: write each frame's game time, frame time and whether\n"
         "                       it changed the window, one line per frame\n"
         "  --data-dir DIR       folder of settings.json (default: the user's data folder)\n"
         "  --assets DIR         assets root holding res/ (default: " QUOBI_DEFAULT_ASSETS ")\n"
         "  --levels DIR         level files (001.xml ...) found here before the assets'\n"
         "  --frame WxH          frame size in pixels, 1 to 8192 a side (default 400x640)\n"
         "  --seed N             random seed (default: 1 headless, time-based in a window)\n"
         "  --start loading|menu|play\n"
         "                       first scene (default loading; menu or play skip the intro)\n"
         "  --host none|jvm|auto who answers the host calls: nobody, the project's host class\n"
         "                       in a JVM, or that JVM when it is found (default none)\n"
         "  --autoplay greedy|beam\n"
         "                       a bot plays every level through touches, with the moves\n"
         "                       the level tool's player finds (biggest group first, or a\n"
         "                       beam search of width 24); the log gives its predictions\n"
         "  --monkey SEED        random taps, prop drags, trips to the background and purchase\n"
         "                       grants from a second thread, from SEED (also the game's seed\n"
         "                       unless --seed is given); the game's invariants are checked\n"
         "                       every frame and the first failure ends the run (status 7)\n"
         "  --verbose            echo the game's log lines to stderr as they are written\n"
         "  --log-file FILE      write every log line to FILE with its game time in seconds\n"
         "  --version            print the version and exit\n"
         "  --help               this text\n"
         "exit status: 0 done, 1 a dump or screenshot could not be written, 2 bad arguments\n"
         "or script, 3 the first scene could not be started, 4 no window could be opened,\n"
         "5 the JVM host could not be started, 6 the settings (the player's progress) could\n"
         "not be saved at the end, 7 a --monkey check failed (stderr names the seed, the frame\n"
         "and the check), 8 the data folder is in use by another quobiland, 9 the display went\n"
         "away (or SIGHUP)\n";
}

std::string versionText() { return "quobiland " QUOBI_VERSION "\n"; }

} // namespace runner

/*
 * Turns command line arguments into an Options value and builds the help text from the same flag
 * table. parseOptions splits an argument into flag and value, finds the flag in kFlags and calls
 * the function stored there, which checks the value and writes the field. Switches, files, folders
 * and seeds use templates over a member pointer, so one body serves several fields. The first
 * failure ends the parse, with an error built from the flag, the value and what the setter
 * expected.
 */
#include "options.h"

#include "engine/image.h"
#include "engine/numbers.h"

#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#ifndef QUOBI_VERSION
// Must be a string literal, because versionText joins it to its neighbours at compile time.
#define QUOBI_VERSION "unknown"
#endif

#ifndef QUOBI_DEFAULT_ASSETS
// Used as the starting value of assetsDir and pasted into the --assets help line, so it has to be
// a string literal as well.
#define QUOBI_DEFAULT_ASSETS "assets"
#endif

namespace runner {

namespace {

// The comparison also turns down a NaN, since NaN >= 0 is false. The output may already be written
// when this returns false, so callers pass a local.
bool parseSeconds(const std::string& text, double& seconds) {
  return engine::parseNumber(text, seconds) && seconds >= 0;
}

// Splits at the first x: "400x640" gives 400 and 640, while "400x" leaves an empty height for
// parseInteger. The outputs may be changed even when the result is false.
bool parseFrame(const std::string& text, int& width, int& height) {
  const auto x = text.find('x');
  if (x == std::string::npos) return false;
  const std::string_view all(text);
  return engine::parseInteger(all.substr(0, x), width) &&
         engine::parseInteger(all.substr(x + 1), height) && width > 0 && height > 0 &&
         width <= kMaxFrameSide && height <= kMaxFrameSide;
}

// Matches are exact and case-sensitive, and start keeps its value when nothing matches.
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

/// Stores a flag's value into the options; false, with what the value should have been, when
/// it does not parse. A flag without a value gets an empty one.
using ApplyFlag = bool (*)(const std::string& value, Options& options, std::string& expected);

// The field is a template argument, so each instantiation is a plain function that fits ApplyFlag
// and can sit in a constexpr table. A switch cannot fail, so expected is left alone.
template <bool Options::*Field> bool setSwitch(const std::string&, Options& options, std::string&) {
  options.*Field = true;
  return true;
}

// Only emptiness is checked here, not whether the file exists. An empty name is refused because an
// empty path in Options means the flag was not given.
template <std::string Options::*Field>
bool setFile(const std::string& value, Options& options, std::string& expected) {
  options.*Field = value;
  expected = "a file name";
  return !value.empty();
}

// Same rule as setFile; only the wording of the error differs.
template <std::string Options::*Field>
bool setFolder(const std::string& value, Options& options, std::string& expected) {
  options.*Field = value;
  expected = "a folder";
  return !value.empty();
}

template <std::optional<std::uint32_t> Options::*Field>
bool setSeed(const std::string& value, Options& options, std::string& expected) {
  // Parsed into a local so that the optional stays unset on failure. Seed 0 is a real seed,
  // distinct from no seed.
  std::uint32_t seed = 0;
  expected = "an integer 0 to 4294967295";
  if (!engine::parseInteger(value, seed)) return false;
  options.*Field = seed;
  return true;
}

bool setRunFor(const std::string& value, Options& options, std::string& expected) {
  double seconds = 0;
  expected = "a number of seconds >= 0";
  if (!parseSeconds(value, seconds)) return false;
  // Too long a run is shortened rather than refused: 7200 is stored as 3600 and leaves a notice. A
  // value of 0 is accepted and differs from an unset runFor.
  if (seconds > kMaxRunSeconds) {
    options.notices.push_back("--run-for " + value + " is capped at " +
                              std::to_string(static_cast<int>(kMaxRunSeconds)) + " s of game time");
    seconds = kMaxRunSeconds;
  }
  options.runFor = seconds;
  return true;
}

// Writes straight into the options, so a bad size can leave one side changed; parseOptions stops
// on that failure.
bool setFrame(const std::string& value, Options& options, std::string& expected) {
  expected = "WIDTHxHEIGHT in pixels (1 to " + std::to_string(kMaxFrameSide) + " each)";
  return parseFrame(value, options.frameWidth, options.frameHeight);
}

bool setStart(const std::string& value, Options& options, std::string& expected) {
  expected = "loading, menu or play";
  return parseStart(value, options.start);
}

bool setHost(const std::string& value, Options& options, std::string& expected) {
  // Options::host is an optional, which parseHost's plain reference cannot bind to, hence the
  // local.
  HostMode host = HostMode::None;
  expected = "none, jvm or auto";
  if (!parseHost(value, host)) return false;
  options.host = host;
  return true;
}

// There is no word for AutoplayPlayer::None; leaving the flag out is how to get it.
bool setAutoplay(const std::string& value, Options& options, std::string& expected) {
  expected = "greedy, beam or random";
  if (value == "greedy") {
    options.autoplay = AutoplayPlayer::Greedy;
  } else if (value == "beam") {
    options.autoplay = AutoplayPlayer::Beam;
  } else if (value == "random") {
    options.autoplay = AutoplayPlayer::Random;
  } else {
    return false;
  }
  return true;
}

bool setRenderer(const std::string& value, Options& options, std::string& expected) {
  expected = "software or gles";
  if (value == "software") {
    options.renderer = RendererKind::Software;
  } else if (value == "gles") {
    options.renderer = RendererKind::Gles;
  } else {
    return false;
  }
  return true;
}

/// One flag: its name, whether a value follows it ("--flag VALUE" or "--flag=VALUE"), how the
/// value is stored, and its lines of the --help text (none for an alias).
struct Flag {
  // Compared whole, with its leading dashes.
  std::string_view name;
  // When false, an inline value is an error and the setter receives an empty string.
  bool takesValue;
  ApplyFlag apply;
  // Appended as it stands by usageText, so it must end in a line break and must not be null; an
  // alias uses "".
  const char* help;
};

// In the order of the --help text.
constexpr Flag kFlags[] = {
    {"--headless", false, setSwitch<&Options::headless>,
     "  --headless           no window, no audio device; manual clock at 1/60 s per frame\n"
     "                       (without it: a window, real time at 60 frames per second)\n"},
    {"--run-for", true, setRunFor,
     "  --run-for SECONDS    stop after that much game time, at most 3600 (default: at\n"
     "                       the script's quit; headless without one after 60 s; a\n"
     "                       window runs until it is closed)\n"},
    {"--script", true, setFile<&Options::scriptPath>,
     "  --script FILE        timed inputs, one per line (see docs/runner.md)\n"},
    {"--dump", true, setFile<&Options::dumpPath>,
     "  --dump FILE          write a JSON dump of the stage when the run ends\n"},
    {"--screenshot", true, setFile<&Options::screenshotPath>,
     "  --screenshot FILE    save the last frame as a PNG when the run ends\n"},
    {"--frame-times", true, setFile<&Options::frameTimesPath>,
     "  --frame-times FILE   window: write each frame's game time, frame time and whether\n"
     "                       it changed the window, one line per frame\n"},
    {"--data-dir", true, setFolder<&Options::dataDir>,
     "  --data-dir DIR       folder of settings.json (default: the user's data folder)\n"},
    {"--assets", true, setFolder<&Options::assetsDir>,
     "  --assets DIR         assets root holding res/ (default: " QUOBI_DEFAULT_ASSETS ")\n"},
    {"--levels", true, setFolder<&Options::levelsDir>,
     "  --levels DIR         level files (001.xml ...) found here before the assets'\n"},
    {"--frame", true, setFrame,
     "  --frame WxH          frame size in pixels, 1 to 8192 a side (default 400x640)\n"},
    {"--seed", true, setSeed<&Options::seed>,
     "  --seed N             random seed (default: 1 headless, time-based in a window)\n"},
    {"--start", true, setStart,
     "  --start loading|menu|play\n"
     "                       first scene (default loading; menu or play skip the intro)\n"},
    {"--host", true, setHost,
     "  --host none|jvm|auto who answers the host calls: nobody, the project's host class\n"
     "                       in a JVM, or that JVM when it is found (default none)\n"},
    {"--autoplay", true, setAutoplay,
     "  --autoplay greedy|beam|random\n"
     "                       a bot plays every level through touches, with the moves\n"
     "                       the level tool's player finds (biggest group first, a beam\n"
     "                       search of width 24, or random taps from --seed, which stop\n"
     "                       at the failure screen of the first lost level); the log gives\n"
     "                       its predictions\n"},
    {"--monkey", true, setSeed<&Options::monkeySeed>,
     "  --monkey SEED        random taps, prop drags, trips to the background and purchase\n"
     "                       grants from a second thread, from SEED (also the game's seed\n"
     "                       unless --seed is given); the game's invariants are checked\n"
     "                       every frame and the first failure ends the run (status 7)\n"},
    {"--renderer", true, setRenderer,
     "  --renderer software|gles\n"
     "                       what draws frames and screenshots: the software rasteriser\n"
     "                       (default) or OpenGL ES 2.0 (headless: a surfaceless EGL\n"
     "                       context; in a window: an SDL GL ES 2.0 context)\n"},
    {"--verbose", false, setSwitch<&Options::verbose>,
     "  --verbose            echo the game's log lines to stderr as they are written\n"},
    {"--log-file", true, setFile<&Options::logFilePath>,
     "  --log-file FILE      write every log line to FILE with its game time in seconds\n"},
    {"--version", false, setSwitch<&Options::version>,
     "  --version            print the version and exit\n"},
    {"--help", false, setSwitch<&Options::help>, "  --help               this text\n"},
    {"-h", false, setSwitch<&Options::help>, ""},
};

// Names must match in full, so abbreviations are unknown. The pointer refers to the constant table
// and stays valid for the whole run.
const Flag* findFlag(std::string_view name) {
  for (const auto& flag : kFlags) {
    if (flag.name == name) return &flag;
  }
  return nullptr;
}

} // namespace

// Starts from fresh defaults, so anything the caller had set is lost. If a flag is repeated, the
// later value replaces the earlier one, though notices add up. On false the options are partly
// filled.
bool parseOptions(const std::vector<std::string>& args, Options& options, std::string& error) {
  options = Options{};
  options.assetsDir = QUOBI_DEFAULT_ASSETS;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> inlineValue;
    // Only arguments starting with two dashes are split, and at the first equals sign:
    // "--data-dir=a=b" gives the value "a=b", while "-h=1" stays whole and is unknown.
    if (const auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
      // The value has to be copied before the name is cut short.
      inlineValue = name.substr(eq + 1);
      name.resize(eq);
    }
    const Flag* flag = findFlag(name);
    if (flag == nullptr) {
      // Quotes the original argument, because name may have lost its value by now.
      error = "unknown argument '" + args[i] + "'";
      return false;
    }
    std::string value;
    if (!flag->takesValue) {
      // The optional tells "--headless=" from "--headless": the first has a value, though an empty
      // one, and is refused.
      if (inlineValue) {
        error = name + " takes no value";
        return false;
      }
    } else if (inlineValue) {
      value = *inlineValue;
    } else if (i + 1 < args.size()) {
      // The next argument is taken as the value even if it starts with dashes; the increment keeps
      // the loop from reading it again as a flag.
      value = args[++i];
    } else {
      error = name + " needs a value";
      return false;
    }
    std::string expected;
    if (!flag->apply(value, options, expected)) {
      // For "--start=end" this reads: --start: 'end' is not loading, menu or play.
      error = name + ": '" + value + "' is not " + expected;
      return false;
    }
  }
  return true;
}

std::string usageText() {
  std::string text = "usage: quobiland [flags]\n";
  for (const auto& flag : kFlags)
    text += flag.help;
  // The statuses are written out by hand, so a changed constant such as kNoJvmHostStatus needs the
  // same change here.
  return text +
         "exit status: 0 done, 1 a dump or screenshot could not be written, 2 bad arguments\n"
         "or script, 3 the first scene could not be started, 4 no window (or, with --renderer\n"
         "gles, no GL context) could be opened,\n"
         "5 the JVM host could not be started, 6 the settings (the player's progress) could\n"
         "not be saved at the end, 7 a --monkey check failed (stderr names the seed, the frame\n"
         "and the check), 8 the data folder is in use by another quobiland, 9 the display went\n"
         "away (or SIGHUP)\n";
}

std::string versionText() { return "quobiland " QUOBI_VERSION "\n"; }

} // namespace runner

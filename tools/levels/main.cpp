// quobiland-levels: checks, solves, runs and generates the level files.

#include "board_rules.h"
#include "campaign.h"
#include "generator.h"
#include "level_file.h"
#include "players.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using board_rules::Carry;
using board_rules::Level;
using levels::PlayerChoice;

// Printed for help and after bad arguments alike. The defaults quoted for run repeat those in
// RunSettings, so change both together.
constexpr const char* kUsage =
    R"(usage: quobiland-levels COMMAND ...

  check FILE...                  checks level files: 112 values, type 1 or 2, target, kinds
                                 -1..9, a packed board, animals only in rescue levels (none on
                                 the bottom row), a first move; prints pieces, animals, colours
  solve FILE [PLAYER] [CARRY]    plays one level; PLAYER is greedy (default), random N or
                                 beam W; every player fires a prop where the game insists on
                                 one (dead board, target missed, a prop owned), the beam also
                                 wherever it likes; --no-props never fires one (such a board
                                 ends the level); CARRY is --score S --bomb B --rocket R
                                 --colorful C (default 0 1 1 1); --moves lists the moves
  run [--levels DIR] [--beam W] [--wide-beam W] [--random N] [--tries N] [--out FILE]
                                 the carried 40-level run with every player (beams of width
                                 24 and 200, 200 random runs, 200 random tries of each rescue
                                 level); writes the table (markdown) to FILE or stdout; exits 1
                                 when a band is broken
  generate [--seed S] [--out DIR]
                                 writes 001.xml..040.xml of a new campaign into DIR

Exit status: 0 fine, 1 a file or rule is broken, 2 bad arguments.
)";

#ifndef QUOBI_LEVELS_DIR
// A build may define another directory; this fallback is relative to the working directory. It is
// both where run reads and where generate writes, so generate without --out replaces the levels
// that run measures.
#define QUOBI_LEVELS_DIR "assets/res/XML"
#endif

// Returns the exit status for bad arguments, so a command can report and leave in one statement.
// Writing to the error stream keeps the text out of redirected results.
int usage(const std::string& message) {
  std::cerr << "quobiland-levels: " << message << "\n" << kUsage;
  return 2;
}

// Accepts the text only if std::stoi used all of it. For "12x" it returns false but has already
// set the value to 12, so callers must not use the value after a failure. Text without a number,
// or with one too large for an int, makes std::stoi throw and also ends as false.
bool number(const std::string& text, int& value) {
  try {
    std::size_t used = 0;
    value = std::stoi(text, &used);
    return used == text.size();
  } catch (...) {
    return false;
  }
}

// Names the colours present, in order of kind and once each. The table is indexed by kind, so it
// needs a name for every kind from 0 to kLastColour.
std::string colourList(const Level& level) {
  static constexpr std::array<const char*, 5> kNames = {"blue", "green", "purple", "red", "yellow"};
  std::string names;
  for (int kind = 0; kind <= board_rules::kLastColour; ++kind) {
    if (std::find(level.cells.begin(), level.cells.end(), kind) == level.cells.end()) continue;
    names += (names.empty() ? "" : ",") + std::string(kNames[static_cast<std::size_t>(kind)]);
  }
  return names;
}

// Goes through all files even after a broken one, so one call shows every problem; a single broken
// file is enough for status 1.
int check(const std::vector<std::string>& files) {
  if (files.empty()) return usage("check needs at least one FILE");
  int broken = 0;
  for (const auto& file : files) {
    const levels::LevelFile read = levels::readLevelFile(file);
    if (!read.ok()) {
      for (const auto& error : read.errors)
        std::cout << error << "\n";
      ++broken;
      continue;
    }
    const Level& level = read.level;
    std::cout << file << ": ok, " << (level.rescue() ? "rescue" : "score") << " level, target "
              << level.target << ", " << board_rules::pieceCount(level.cells) << " pieces, "
              << board_rules::animalCount(level.cells) << " animals, colours " << colourList(level)
              << "\n";
  }
  return broken == 0 ? 0 : 1;
}

// The prop's enum value is the index into the names, so the table has to keep the order of the
// enum. With ten columns, value 0 at cell 23 gives "tap 2,3", row before column.
std::string moveText(const board_rules::Move& move) {
  static constexpr std::array<const char*, 4> kNames = {"tap", "bomb", "rocket", "colorful"};
  return std::string(kNames[static_cast<std::size_t>(move.prop)]) + " " +
         std::to_string(move.cell / board_rules::kWidth) + "," +
         std::to_string(move.cell % board_rules::kWidth);
}

// The bonus is split because the carried score includes both parts, while the part after the
// outcome comes too late to count towards it.
void printPlay(const levels::LevelPlay& play, bool listMoves) {
  const auto& outcome = play.outcome;
  std::cout << "points before the dead board " << outcome.movePoints << ", clear bonus "
            << outcome.bonus.beforeOutcome + outcome.bonus.afterOutcome << " ("
            << outcome.bonus.beforeOutcome << " before the outcome), rescued " << outcome.rescued
            << ", moves " << outcome.moves << ", " << (outcome.won ? "won" : "lost")
            << (play.stuck ? " (the level never ends)" : "") << "; carries score "
            << outcome.carry.score << ", props " << outcome.carry.props.bomb << " "
            << outcome.carry.props.rocket << " " << outcome.carry.props.colorful << "\n";
  if (!listMoves) return;
  for (const auto& move : play.moves)
    std::cout << "  " << moveText(move) << "\n";
}

// Reads all arguments before opening the file, so a bad argument gives status 2 even if the file
// is broken too. Options may come in any order, and a repeated one takes its last value. A lost
// level still returns 0: the status tells whether the level could be played, not how it went.
int solve(const std::vector<std::string>& args) {
  if (args.empty()) return usage("solve needs a FILE");
  PlayerChoice player;
  Carry carry;
  bool listMoves = false;
  bool noProps = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Moves the loop index on to the value, so the loop does not take it for an option. When
    // nothing follows, the index stays put and the result is false.
    auto value = [&](int& out) { return i + 1 < args.size() && number(args[++i], out); };
    if (arg == "greedy") {
      player.kind = PlayerChoice::Kind::Greedy;
    } else if (arg == "random" || arg == "beam") {
      player.kind = arg == "random" ? PlayerChoice::Kind::Random : PlayerChoice::Kind::Beam;
      // The width holds the beam's width or, for the random player, the number of runs.
      if (!value(player.width) || player.width < 1) return usage(arg + " needs a number >= 1");
    } else if (arg == "--no-props") {
      noProps = true;
    } else if (arg == "--moves") {
      listMoves = true;
    } else if (arg == "--score") {
      if (!value(carry.score)) return usage("--score needs a number");
    } else if (arg == "--bomb" || arg == "--rocket" || arg == "--colorful") {
      // Bound to the chosen prop's counter, so one check and one assignment serve all three
      // options.
      int& count = arg == "--bomb"     ? carry.props.bomb
                   : arg == "--rocket" ? carry.props.rocket
                                       : carry.props.colorful;
      if (!value(count) || count < 0) return usage(arg + " needs a number >= 0");
    } else {
      return usage("unknown solve argument " + arg);
    }
  }
  // Replaces the whole choice, so it has to come before the prop settings below, which it would
  // otherwise overwrite.
  if (player.kind == PlayerChoice::Kind::Beam) player = levels::beamPlayer(player.width);
  player.fireProps = !noProps;
  // --no-props also rules out the props a beam fires by its own choice. Without the flag, the
  // setting the player came with stays.
  player.optionalProps = player.optionalProps && !noProps;
  const levels::LevelFile read = levels::readLevelFile(args[0]);
  for (const auto& error : read.errors)
    std::cerr << error << "\n";
  if (!read.ok()) return 1;

  std::cout << args[0] << ": " << (read.level.rescue() ? "rescue" : "score") << " level, target "
            << read.level.target << "\n";
  if (player.kind != PlayerChoice::Kind::Random) {
    // Only the play itself is timed, not the reading of the file; a steady clock is unaffected by
    // changes to the system time.
    const auto start = std::chrono::steady_clock::now();
    const levels::LevelPlay play = levels::playLevel(player, read.level, carry);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::cout << player.name() << ": ";
    printPlay(play, listMoves);
    // Mixing this with std::cout keeps its order because the C++ streams are synchronised with
    // stdio by default.
    std::fprintf(stdout, "solved in %.1f ms\n", ms);
    return 0;
  }
  const int runs = player.width;
  std::vector<int> points;
  std::vector<int> rescued;
  int wins = 0;
  // Each run starts from the same carry, so these are separate tries of one level and not a
  // carried run. Seed 1 is fixed and the index picks the player, so repeating the command asks for
  // the same players.
  for (int i = 0; i < runs; ++i) {
    const auto play =
        levels::playLevel(levels::randomPlayer(1, i, player.fireProps), read.level, carry);
    points.push_back(play.outcome.movePoints);
    rescued.push_back(play.outcome.rescued);
    wins += play.outcome.won ? 1 : 0;
  }
  std::sort(points.begin(), points.end());
  std::sort(rescued.begin(), rescued.end());
  // Needs sorted, non-empty values; the check for at least one run guarantees the latter. The
  // position is rounded down: for 200 runs p10 is index 19 (19.9), the median index 99 (99.5) and
  // p90 index 179 (179.1).
  auto at = [&](const std::vector<int>& values, double p) {
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
  };
  // The win percentage is an integer division, so 2 wins of 3 print as 66%.
  std::cout << "random " << runs << " runs: points before the dead board p10 " << at(points, 0.1)
            << ", median " << at(points, 0.5) << ", p90 " << at(points, 0.9) << "; rescued median "
            << at(rescued, 0.5) << "; won " << wins << " of " << runs << " (" << 100 * wins / runs
            << "%)\n";
  return 0;
}

// Reads all levels even after a failure, to show every error at once. Broken levels are added as
// well, which keeps level N at index N - 1, so the caller must not use the campaign when this
// returns false.
bool loadCampaign(const std::string& dir, std::vector<Level>& campaign) {
  bool ok = true;
  for (int number = 1; number <= levels::kLevelCount; ++number) {
    const auto read =
        levels::readLevelFile((fs::path(dir) / levels::levelFileName(number)).string());
    for (const auto& error : read.errors)
      std::cerr << error << "\n";
    ok = ok && read.ok();
    campaign.push_back(read.level);
  }
  return ok;
}

// Measures only when every level file was read without errors. Status 1 covers unreadable levels,
// an output file that cannot be written and broken bands.
int run(const std::vector<std::string>& args) {
  std::string dir = QUOBI_LEVELS_DIR;
  std::string out;
  levels::RunSettings settings;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // An option at the end of the line without its value matches no branch below and is reported
    // as unknown.
    const bool hasValue = i + 1 < args.size();
    if (arg == "--levels" && hasValue) {
      dir = args[++i];
    } else if (arg == "--out" && hasValue) {
      out = args[++i];
    } else if (arg == "--beam" && hasValue) {
      if (!number(args[++i], settings.beamWidth) || settings.beamWidth < 1)
        return usage("--beam needs a number >= 1");
    } else if (arg == "--wide-beam" && hasValue) {
      if (!number(args[++i], settings.wideBeamWidth) || settings.wideBeamWidth < 1)
        return usage("--wide-beam needs a number >= 1");
    } else if (arg == "--random" && hasValue) {
      if (!number(args[++i], settings.randomRuns) || settings.randomRuns < 1)
        return usage("--random needs a number >= 1");
    } else if (arg == "--tries" && hasValue) {
      if (!number(args[++i], settings.rescueTries) || settings.rescueTries < 1)
        return usage("--tries needs a number >= 1");
    } else {
      return usage("unknown run argument " + arg);
    }
  }
  std::vector<Level> campaign;
  if (!loadCampaign(dir, campaign)) return 1;
  const auto report = levels::measureRun(campaign, settings);
  const std::string md = report.markdown();
  if (out.empty()) {
    std::cout << md;
  } else {
    std::ofstream file(out);
    // Only the file gets this heading; standard output carries the bare table.
    file << "# The 40-level run\n\nMade by `quobiland-levels run --out docs/levels.md` from the "
            "level files in assets/res/XML (regenerate after changing them).\n\n"
         << md;
    if (!file) {
      std::cerr << "quobiland-levels: cannot write " << out << "\n";
      return 1;
    }
  }
  // Listed after the table has been written, so a campaign that breaks a band still leaves its
  // figures to look at. The error stream keeps these lines out of a table sent to standard output.
  for (const auto& failure : report.failures)
    std::cerr << failure << "\n";
  return report.failures.empty() ? 0 : 1;
}

int generate(const std::vector<std::string>& args) {
  levels::GeneratorSettings settings;
  std::string out = QUOBI_LEVELS_DIR;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool hasValue = i + 1 < args.size();
    int value = 0;
    // The seed is parsed as an int, so it ends at 2147483647. A negative or malformed one falls
    // through to the usage message.
    if (arg == "--seed" && hasValue && number(args[i + 1], value) && value >= 0) {
      settings.seed = static_cast<std::uint32_t>(value);
      ++i;
    } else if (arg == "--out" && hasValue) {
      out = args[++i];
    } else {
      return usage("bad generate argument " + arg);
    }
  }
  // Progress goes to the error stream. The whole campaign is made before the first file is
  // touched, and the beam widths are the RunSettings defaults, as no option changes them.
  const auto campaign = levels::generateCampaign(settings, std::cerr);
  // Creates missing parent directories too and accepts a directory that already exists.
  fs::create_directories(out);
  for (std::size_t i = 0; i < campaign.size(); ++i) {
    const int number = static_cast<int>(i) + 1;
    // The name comes from the same function loadCampaign uses, so run finds these files. Binary
    // mode keeps the line ends the same on every platform.
    std::ofstream file(fs::path(out) / levels::levelFileName(number), std::ios::binary);
    file << levels::levelXml(number, campaign[i]);
    // Stops at the first failure; files written before it stay in place, so the directory may then
    // hold levels of two campaigns.
    if (!file) {
      std::cerr << "quobiland-levels: cannot write into " << out << "\n";
      return 1;
    }
  }
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usage("no command");
  // A copy, not a reference: the erase below shifts the arguments, and a reference would then show
  // the next one. Removing the command lets each handler count its own arguments from 0.
  const std::string command = args.front();
  args.erase(args.begin());
  // Help that was asked for goes to standard output with status 0, unlike the same text after a
  // mistake.
  if (command == "--help" || command == "help") {
    std::cout << kUsage;
    return 0;
  }
  if (command == "check") return check(args);
  if (command == "solve") return solve(args);
  if (command == "run") return run(args);
  if (command == "generate") return generate(args);
  return usage("unknown command " + command);
}

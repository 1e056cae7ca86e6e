#include "campaign.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

namespace levels {

using board_rules::Carry;
using board_rules::Level;

std::optional<int> PlayerRun::firstLoss() const {
  for (std::size_t i = 0; i < plays.size(); ++i) {
    if (!plays[i].outcome.won) return static_cast<int>(i) + 1;
  }
  return std::nullopt;
}

PlayerRun playRun(const PlayerChoice& player, const std::vector<Level>& campaign) {
  PlayerRun run;
  Carry carry; // a fresh install: score 0, one prop of each kind
  for (std::size_t i = 0; i < campaign.size(); ++i) {
    PlayerChoice levelPlayer = player;
    levelPlayer.seed = player.seed * 1000003U + static_cast<std::uint32_t>(i);
    LevelPlay play = playLevel(levelPlayer, campaign[i], carry);
    run.before.push_back(carry);
    carry = play.outcome.carry;
    const bool won = play.outcome.won;
    run.plays.push_back(std::move(play));
    if (!won) break;
  }
  return run;
}

double randomWinShare(const Level& level, const Carry& carry, int runs, std::uint32_t seed) {
  int wins = 0;
  for (int i = 0; i < runs; ++i) {
    PlayerChoice player{PlayerChoice::Kind::Random, 1, false, seed + static_cast<std::uint32_t>(i)};
    wins += playLevel(player, level, carry).outcome.won ? 1 : 0;
  }
  return runs > 0 ? static_cast<double>(wins) / runs : 0;
}

int pointsNeeded(const std::vector<Level>& campaign, std::size_t index) {
  int previous = 0;
  for (std::size_t i = index; i-- > 0;) {
    if (!campaign[i].rescue()) {
      previous = campaign[i].target;
      break;
    }
  }
  return campaign[index].target - previous;
}

RunReport measureRun(const std::vector<Level>& campaign, const RunSettings& settings) {
  RunReport report;
  report.settings = settings;
  report.campaign = campaign;
  report.beam = playRun({PlayerChoice::Kind::Beam, settings.beamWidth, false, 1}, campaign);
  report.greedy = playRun({PlayerChoice::Kind::Greedy}, campaign);
  for (int i = 0; i < settings.randomRuns; ++i) {
    report.randoms.push_back(playRun(
        {PlayerChoice::Kind::Random, 1, false, settings.seed + static_cast<std::uint32_t>(i)},
        campaign));
  }
  auto fail = [&](const std::string& text) { report.failures.push_back(text); };
  PlayerChoice firing{PlayerChoice::Kind::Greedy};
  firing.fireProps = true;
  report.greedyFiring = playRun(firing, campaign);
  firing.kind = PlayerChoice::Kind::Random;
  for (int i = 0; i < settings.randomRuns; ++i) {
    firing.seed = settings.seed + static_cast<std::uint32_t>(i);
    const auto loss = playRun(firing, campaign).firstLoss();
    report.randomFiringEarlyLosses += loss && *loss < kRandomLossBefore ? 1 : 0;
  }

  report.rescueShare.assign(campaign.size(), -1);
  report.scoreRoom.assign(campaign.size(), -1);
  report.narrowRoom.assign(campaign.size(), -1);
  for (std::size_t i = 0; i < campaign.size(); ++i) {
    const std::string name = "level " + std::to_string(i + 1);
    if (i >= report.beam.plays.size()) break;
    const auto& play = report.beam.plays[i];
    if (!play.outcome.won) fail(name + ": the beam player loses it");
    if (campaign[i].rescue()) {
      const double share = randomWinShare(campaign[i], report.beam.before[i], settings.randomRuns,
                                          settings.seed + 7777U);
      report.rescueShare[i] = share;
      if (share < kRescueShareLow || share > kRescueShareHigh) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "%s: random play rescues every animal in %.0f%% of tries, not 20-80%%",
                      name.c_str(), share * 100);
        fail(text);
      }
    } else {
      const int need = pointsNeeded(campaign, i);
      const double room = need > 0 ? static_cast<double>(play.outcome.movePoints) / need : 99;
      report.scoreRoom[i] = room;
      const PlayerChoice narrow{PlayerChoice::Kind::Beam, settings.narrowBeamWidth, false, 1};
      const int narrowPoints =
          playLevel(narrow, campaign[i], report.beam.before[i]).outcome.movePoints;
      report.narrowRoom[i] = need > 0 ? static_cast<double>(narrowPoints) / need : 99;
      if (room < kMinRoom) {
        char text[160];
        std::snprintf(text, sizeof text, "%s: beam room %.2f below %.1f", name.c_str(), room,
                      kMinRoom);
        fail(text);
      }
      if (need <= 0) fail(name + ": its target does not rise above the last score target");
    }
  }
  const auto greedyLoss = report.greedy.firstLoss();
  if (!greedyLoss || *greedyLoss < kGreedyFirstLossFrom || *greedyLoss > kGreedyFirstLossTo)
    fail("greedy first loses level " + (greedyLoss ? std::to_string(*greedyLoss) : "none") +
         ", not 10-30");
  int early = 0;
  for (const auto& run : report.randoms) {
    const auto loss = run.firstLoss();
    early += loss && *loss < kRandomLossBefore ? 1 : 0;
  }
  if (!report.randoms.empty() &&
      early < kRandomEarlyLossShare * static_cast<double>(report.randoms.size()))
    fail("random loses before level 8 in only " + std::to_string(early) + " of " +
         std::to_string(report.randoms.size()) + " runs");
  return report;
}

namespace {

std::string cellOf(const PlayerRun& run, std::size_t i) {
  if (i >= run.plays.size()) return "-";
  const auto& outcome = run.plays[i].outcome;
  char text[96];
  std::snprintf(text, sizeof text, "%d%s %s", outcome.movePoints,
                outcome.rescued > 0 ? (" r" + std::to_string(outcome.rescued)).c_str() : "",
                outcome.won ? "win" : "**loss**");
  return text;
}

} // namespace

std::string RunReport::markdown() const {
  std::string md;
  char line[512];
  std::snprintf(line, sizeof line,
                "Players: beam (width %d), greedy (biggest group first), random (%d seeded "
                "runs). Each plays the carried run: score and props go on from level to level, "
                "starting from score 0 and one prop of each kind; a player stops at its first "
                "lost level.\n\n",
                settings.beamWidth, settings.randomRuns);
  md += line;
  const auto greedyLoss = greedy.firstLoss();
  std::vector<int> randomLosses;
  for (const auto& run : randoms)
    randomLosses.push_back(run.firstLoss().value_or(static_cast<int>(campaign.size()) + 1));
  std::sort(randomLosses.begin(), randomLosses.end());
  auto percentile = [&](double p) {
    if (randomLosses.empty()) return 0;
    return randomLosses[static_cast<std::size_t>(p * static_cast<double>(randomLosses.size() - 1))];
  };
  const auto beamLoss = beam.firstLoss();
  std::snprintf(line, sizeof line,
                "First lost level: beam %s, greedy %s, random median %d (10th percentile %d, "
                "90th %d, worst run %d).\n\n",
                beamLoss ? std::to_string(*beamLoss).c_str() : "none (wins all)",
                greedyLoss ? std::to_string(*greedyLoss).c_str() : "none", percentile(0.5),
                percentile(0.1), percentile(0.9), randomLosses.empty() ? 0 : randomLosses.back());
  md += line;
  const auto firingLoss = greedyFiring.firstLoss();
  std::snprintf(line, sizeof line,
                "These players never fire a prop: a dead board ends the level. The game itself "
                "waits for a prop at a dead board with the target missed while one is owned; "
                "players that fire one there (the biggest take, or a random one) do better: "
                "greedy first loses level %s, and %d of %d random runs lose before level 8.\n\n",
                firingLoss ? std::to_string(*firingLoss).c_str() : "none", randomFiringEarlyLosses,
                settings.randomRuns);
  md += line;
  md += "Columns: target (points, or animals to rescue); need, the points a score level adds to "
        "the last score target; the beam's carried score before the level, its points from "
        "moves, its room (points / need) and result; the room of a beam of width 8 from the same "
        "carried "
        "score; greedy's points and result (r: animals "
        "rescued); the share of random runs still going after the level; on rescue levels the "
        "share of random tries that rescue every animal.\n\n";
  md += "| level | type | colours | animals | target | need | beam carried | beam | room | "
        "room w8 | greedy | random through | random all-rescued |\n";
  md += "|---|---|---|---|---|---|---|---|---|---|---|---|---|\n";
  for (std::size_t i = 0; i < campaign.size(); ++i) {
    const Level& level = campaign[i];
    std::array<bool, board_rules::kLastColour + 1> colours{};
    for (int kind : level.cells) {
      if (board_rules::isColour(kind)) colours[static_cast<std::size_t>(kind)] = true;
    }
    const int through =
        static_cast<int>(std::count_if(randoms.begin(), randoms.end(), [&](auto& r) {
          return r.plays.size() > i && r.plays[i].outcome.won;
        }));
    const std::string carried = i < beam.before.size() ? std::to_string(beam.before[i].score) : "-";
    std::string room = "-";
    if (scoreRoom[i] >= 0) {
      std::snprintf(line, sizeof line, "%.2f", scoreRoom[i]);
      room = line;
    }
    std::string narrow = "-";
    if (narrowRoom[i] >= 0) {
      std::snprintf(line, sizeof line, "%.2f", narrowRoom[i]);
      narrow = line;
    }
    std::string share = "-";
    if (rescueShare[i] >= 0) {
      std::snprintf(line, sizeof line, "%.0f%%", rescueShare[i] * 100);
      share = line;
    }
    std::snprintf(line, sizeof line,
                  "| %zu | %s | %d | %d | %d | %s | %s | %s | %s | %s | %s | %.0f%% | %s |\n",
                  i + 1, level.rescue() ? "rescue" : "score",
                  static_cast<int>(std::count(colours.begin(), colours.end(), true)),
                  board_rules::animalCount(level.cells), level.target,
                  level.rescue() ? "-" : std::to_string(pointsNeeded(campaign, i)).c_str(),
                  carried.c_str(), cellOf(beam, i).c_str(), room.c_str(), narrow.c_str(),
                  cellOf(greedy, i).c_str(),
                  randoms.empty() ? 0.0 : 100.0 * through / static_cast<double>(randoms.size()),
                  share.c_str());
    md += line;
  }
  md += "\n";
  if (failures.empty()) {
    md += "Every rule holds.\n";
  } else {
    md += "Broken rules:\n\n";
    for (const auto& failure : failures)
      md += "- " + failure + "\n";
  }
  return md;
}

} // namespace levels

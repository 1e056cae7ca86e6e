/*
 * Plays a whole campaign with several kinds of player and checks the results against fixed bands.
 * playRun takes one player from level to level, passing score and props on, and stops at the first
 * loss, so a run can be shorter than the campaign and code that reads it by level index must check
 * its length. measureRun gathers the runs, works out rooms and shares and turns broken bands into
 * failure lines. markdown then prints that report and relies on its per-level vectors being
 * filled, with -1 for a level that has no value.
 */
#include "campaign.h"

#include <algorithm>
#include <cstdio>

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
    // Each level gets a seed of its own, worked out in wrapping unsigned arithmetic: player seed 2
    // at index 3 gives 2000009. Neighbouring player seeds start 1000003 apart, so their levels do
    // not share seeds in a campaign shorter than that.
    levelPlayer.seed = player.seed * 1000003U + static_cast<std::uint32_t>(i);
    LevelPlay play = playLevel(levelPlayer, campaign[i], carry);
    // Stores the carry the level began with; this must come before the next line overwrites it,
    // and it keeps before[i] matched to plays[i].
    run.before.push_back(carry);
    carry = play.outcome.carry;
    const bool won = play.outcome.won;
    run.plays.push_back(std::move(play));
    if (!won) break;
  }
  return run;
}

// Run 4 of seed 100 plays with seed 104. fireProps leaves the seed alone, so runs with and without
// props come in pairs on the same seeds.
PlayerChoice randomPlayer(std::uint32_t seed, int run, bool fireProps) {
  PlayerChoice player{PlayerChoice::Kind::Random, 1, false, seed + static_cast<std::uint32_t>(run)};
  player.fireProps = fireProps;
  return player;
}

// Each try starts from the same carry with the next seed; no score or props pass from one try to
// another. With no runs the share is 0 instead of a division by zero.
double randomWinShare(const Level& level, const Carry& carry, int runs, std::uint32_t seed) {
  int wins = 0;
  for (int i = 0; i < runs; ++i)
    wins += playLevel(randomPlayer(seed, i), level, carry).outcome.won ? 1 : 0;
  return runs > 0 ? static_cast<double>(wins) / runs : 0;
}

RandomSummary summarize(const std::vector<PlayerRun>& runs, int levelCount) {
  RandomSummary summary;
  summary.runs = static_cast<int>(runs.size());
  std::vector<int> losses;
  for (const auto& run : runs) {
    // A run that wins everything counts as losing one level past the end, so it sorts after all
    // real losses.
    const int loss = run.firstLoss().value_or(levelCount + 1);
    losses.push_back(loss);
    summary.loseFirst += loss == 1 ? 1 : 0;
    summary.pastBand += loss > kRandomPastLevel ? 1 : 0;
    summary.winAll += loss > levelCount ? 1 : 0;
  }
  // An empty set must leave here: size() - 1 would wrap round and back() would have no element.
  if (losses.empty()) return summary;
  std::sort(losses.begin(), losses.end());
  // The index is cut to a whole number: for 200 runs, 0.1 x 199 = 19.9 reads entry 19. The losses
  // must be sorted by now.
  auto percentile = [&](double p) {
    return losses[static_cast<std::size_t>(p * static_cast<double>(losses.size() - 1))];
  };
  // The upper middle of an even count, so the band holds for either reading of the median.
  summary.median = losses[losses.size() / 2];
  summary.tenth = percentile(0.1);
  summary.ninetieth = percentile(0.9);
  summary.worst = losses.back();
  return summary;
}

int pointsNeeded(const std::vector<Level>& campaign, std::size_t index) {
  int previous = 0;
  // Steps back over rescue levels, whose targets count animals. After a score target of 1000 and a
  // rescue level, target 2500 needs 1500. For index 0 the loop body never runs and the whole
  // target is needed.
  for (std::size_t i = index; i-- > 0;) {
    if (!campaign[i].rescue()) {
      previous = campaign[i].target;
      break;
    }
  }
  return campaign[index].target - previous;
}

namespace {

std::string percent(double share) {
  char text[16];
  std::snprintf(text, sizeof text, "%.0f%%", share * 100);
  return text;
}

std::string ratio(double value) {
  if (value < 0) return "-";
  char text[16];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

std::string lossText(const PlayerRun& run) {
  const auto loss = run.firstLoss();
  return loss ? "level " + std::to_string(*loss) : "none (wins all)";
}

// Checks one beam's run: it wins every level with room on every score level.
void checkBeam(const PlayerRun& run, const std::vector<Level>& campaign, const std::string& name,
               std::vector<double>& rooms, std::vector<std::string>& failures) {
  // -1 marks a level without a measured room, which ratio prints as a dash; rescue levels and
  // those after a break keep it.
  rooms.assign(campaign.size(), -1);
  for (std::size_t i = 0; i < campaign.size(); ++i) {
    const std::string level = "level " + std::to_string(i + 1);
    if (i >= run.plays.size()) {
      // Reported once: a loss at level 5 gives a line for level 5 and one for level 6, then the
      // check ends.
      failures.push_back(level + ": " + name + " never gets there");
      break;
    }
    const auto& outcome = run.plays[i].outcome;
    if (!outcome.won) failures.push_back(level + ": " + name + " loses it");
    if (campaign[i].rescue()) continue;
    const int need = pointsNeeded(campaign, i);
    // Also keeps the division below away from zero and from negative needs, whose room would look
    // like the -1 mark.
    if (need <= 0) {
      failures.push_back(level + ": its target does not rise above the last score target");
      continue;
    }
    // Counts points from moves alone, without carried score or clear bonus: 3000 points for a need
    // of 1500 make a room of 2.00.
    rooms[i] = static_cast<double>(outcome.movePoints) / need;
    if (rooms[i] < kMinRoom) {
      char text[160];
      std::snprintf(text, sizeof text, "%s: %s gains %.2f x its need, below %.1f", level.c_str(),
                    name.c_str(), rooms[i], kMinRoom);
      failures.emplace_back(text);
    }
  }
}

} // namespace

RunReport measureRun(const std::vector<Level>& campaign, const RunSettings& settings) {
  RunReport report;
  report.settings = settings;
  report.campaign = campaign;
  report.beam = playRun(beamPlayer(settings.beamWidth), campaign);
  report.wideBeam = playRun(beamPlayer(settings.wideBeamWidth), campaign);
  report.greedy = playRun({PlayerChoice::Kind::Greedy}, campaign);
  PlayerChoice greedyNoProps{PlayerChoice::Kind::Greedy};
  greedyNoProps.fireProps = false;
  report.greedyNoProps = playRun(greedyNoProps, campaign);
  for (int i = 0; i < settings.randomRuns; ++i) {
    report.randoms.push_back(playRun(randomPlayer(settings.seed, i), campaign));
    report.randomsNoProps.push_back(playRun(randomPlayer(settings.seed, i, false), campaign));
  }

  auto& failures = report.failures;
  checkBeam(report.beam, campaign, beamPlayer(settings.beamWidth).name(), report.scoreRoom,
            failures);
  checkBeam(report.wideBeam, campaign, beamPlayer(settings.wideBeamWidth).name(), report.wideRoom,
            failures);

  report.rescueShare.assign(campaign.size(), -1);
  for (std::size_t i = 0; i < campaign.size(); ++i) {
    if (!campaign[i].rescue()) continue;
    // Rescue levels are tried from this fixed start, not from the carry of a run, so changes to
    // earlier levels do not move the share.
    const Carry start{0, kRescueTryProps};
    const double share =
        randomWinShare(campaign[i], start, settings.rescueTries, settings.seed + 7777U);
    report.rescueShare[i] = share;
    if (share < kRescueShareLow || share > kRescueShareHigh) {
      failures.push_back("level " + std::to_string(i + 1) +
                         ": random tries rescue every animal in " + percent(share) +
                         ", not 20-80%");
    }
  }

  const int levelCount = static_cast<int>(campaign.size());
  const RandomSummary random = summarize(report.randoms, levelCount);
  // At least 1 even with no runs. The limits below are counts: a 10% share of 200 runs lets 20
  // pass and fails 21.
  const double runs = std::max(1, random.runs);
  if (random.loseFirst > kRandomLoseFirstShare * runs)
    failures.push_back("random runs losing level 1: " + std::to_string(random.loseFirst) + " of " +
                       std::to_string(random.runs) + ", more than 10%");
  if (random.median > kRandomMedianLossBy)
    failures.push_back("random runs' median first loss: level " + std::to_string(random.median) +
                       ", later than 10");
  if (random.pastBand > kRandomPastShare * runs)
    failures.push_back("random runs past level 20: " + std::to_string(random.pastBand) + " of " +
                       std::to_string(random.runs) + ", more than 10%");
  if (random.winAll > 0)
    failures.push_back("random runs winning all: " + std::to_string(random.winAll));
  return report;
}

std::string RunReport::markdown() const {
  std::string md;
  const int levelCount = static_cast<int>(campaign.size());
  const RandomSummary random = summarize(randoms, levelCount);
  const RandomSummary randomNoProps = summarize(randomsNoProps, levelCount);
  const std::string beamName = beamPlayer(settings.beamWidth).name();
  const std::string wideName = beamPlayer(settings.wideBeamWidth).name();
  // snprintf cuts whatever does not fit, so a paragraph or table row that outgrows this buffer
  // loses its end, newline included. Longer texts or names need a larger size.
  char line[768];
  std::snprintf(line, sizeof line,
                "Players: %s and %s (beam searches that fire props wherever they like), greedy "
                "(biggest group first) and random (%d seeded runs of a random group at each "
                "move). Greedy and random fire a prop where the game insists on one, at a dead "
                "board with the target missed and a prop owned: greedy the prop move that "
                "rescues most, then takes most; random a random owned prop at a random colour "
                "piece. Each plays the carried run: score and props go on from level to level, "
                "starting from score 0 and one prop of each kind; a player stops at its first "
                "lost level.\n\n",
                beamName.c_str(), wideName.c_str(), settings.randomRuns);
  md += line;
  // A level number one above the campaign's length stands for a run that won everything, so the
  // median or the latest can show it.
  std::snprintf(line, sizeof line,
                "Where each player stops (first lost level): %s %s, %s %s, greedy %s; random "
                "median level %d (10th percentile %d, 90th %d, latest %d); %d of %d random runs "
                "lose level 1, %d get past level 20, %d win all 40.\n\n",
                beamName.c_str(), lossText(beam).c_str(), wideName.c_str(),
                lossText(wideBeam).c_str(), lossText(greedy).c_str(), random.median, random.tenth,
                random.ninetieth, random.worst, random.loseFirst, random.runs, random.pastBand,
                random.winAll);
  md += line;
  std::snprintf(line, sizeof line,
                "Players that never fire a prop (a dead board ends the level, though the game "
                "would wait for a prop there), for comparison: greedy first loses %s; random "
                "median level %d, %d of %d runs get past level 20.\n\n",
                lossText(greedyNoProps).c_str(), randomNoProps.median, randomNoProps.pastBand,
                randomNoProps.runs);
  md += line;
  std::snprintf(
      line, sizeof line,
      "Columns: target (points, or animals to rescue); need, the points a score level adds to "
      "the last score target; the %s player's carried score before the level, its points from "
      "moves (r: animals rescued) and result, and its room (points / need); the same for %s "
      "from its own carried run; greedy's points and result; the share of random runs still "
      "going after the level, firing props and not; on rescue levels the share of %d random "
      "tries, starting with one prop of each kind, that rescue every animal.\n\n",
      beamName.c_str(), wideName.c_str(), settings.rescueTries);
  md += line;
  md += "| level | type | colours | animals | target | need | beam carried | beam | room | "
        "wide beam | wide room | greedy | random through | no props through | random "
        "all-rescued |\n";
  // The header, this rule and the row format below each hold 15 columns; a column added to one
  // must go into all three.
  md += "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n";
  auto cellOf = [](const PlayerRun& run, std::size_t i) -> std::string {
    if (i >= run.plays.size()) return "-";
    const auto& outcome = run.plays[i].outcome;
    return std::to_string(outcome.movePoints) +
           (outcome.rescued > 0 ? " r" + std::to_string(outcome.rescued) : "") +
           (outcome.won ? " win" : " **loss**");
  };
  // The share is taken of all runs, not of those that reached the level, so it never rises from
  // one row to the next: 30 of 200 still winning gives 15%.
  auto through = [](const std::vector<PlayerRun>& runs, std::size_t i) {
    const auto count = std::count_if(runs.begin(), runs.end(), [&](const PlayerRun& run) {
      return run.plays.size() > i && run.plays[i].outcome.won;
    });
    return runs.empty() ? 0.0 : static_cast<double>(count) / static_cast<double>(runs.size());
  };
  for (std::size_t i = 0; i < campaign.size(); ++i) {
    const Level& level = campaign[i];
    std::array<bool, board_rules::kLastColour + 1> colours{};
    for (int kind : level.cells) {
      if (board_rules::isColour(kind)) colours[static_cast<std::size_t>(kind)] = true;
    }
    const std::string carried = i < beam.before.size() ? std::to_string(beam.before[i].score) : "-";
    // The c_str() pointers come from strings, some of them temporaries that live until the end of
    // this statement, so they hold through the call.
    std::snprintf(line, sizeof line,
                  "| %zu | %s | %d | %d | %d | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n",
                  i + 1, level.rescue() ? "rescue" : "score",
                  static_cast<int>(std::count(colours.begin(), colours.end(), true)),
                  board_rules::animalCount(level.cells), level.target,
                  level.rescue() ? "-" : std::to_string(pointsNeeded(campaign, i)).c_str(),
                  carried.c_str(), cellOf(beam, i).c_str(), ratio(scoreRoom[i]).c_str(),
                  cellOf(wideBeam, i).c_str(), ratio(wideRoom[i]).c_str(),
                  cellOf(greedy, i).c_str(), percent(through(randoms, i)).c_str(),
                  percent(through(randomsNoProps, i)).c_str(),
                  rescueShare[i] < 0 ? "-" : percent(rescueShare[i]).c_str());
    md += line;
  }
  md += "\n";
  if (failures.empty()) {
    md += "Every band holds.\n";
  } else {
    md += "Broken bands:\n\n";
    for (const auto& failure : failures)
      md += "- " + failure + "\n";
  }
  return md;
}

} // namespace levels

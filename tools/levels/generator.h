#pragma once

// The seeded campaign generator: boards by a plan of colours, heights, clustering and animals
// that rises through the run with breathers. Level by level, a population of random runs plays
// the carried run so far: of the rescue boards whose fresh random tries (firing props, one of
// each kind) rescue every animal about as often as the plan aims, the one stopping the arriving
// runs closest to a gently rising curve is kept, and each score level's need is the largest
// that stops no more of them than the curve asks, never above the weakest beam's gain / 1.25.
// Draws come from draws.h only, so every target makes the same files.

#include "board_rules.h"
#include "campaign.h"

#include <cstdint>
#include <iosfwd>
#include <vector>

namespace levels {

struct GeneratorSettings {
  std::uint32_t seed = 2027;
  RunSettings run;
};

/// The 40 levels. Progress lines go to `log`.
[[nodiscard]] std::vector<board_rules::Level> generateCampaign(const GeneratorSettings& settings,
                                                               std::ostream& log);

} // namespace levels

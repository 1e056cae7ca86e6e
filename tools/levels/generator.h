#pragma once

// The seeded campaign generator: boards by a plan of colours, heights, clustering and animals
// that rises through the run with breathers; rescue boards kept when random tries (firing
// props, one of each kind) rescue every animal about as often as the plan aims; cumulative
// score targets set from the beams' gains and squeezed until the random runs stop where the
// bands of campaign.h ask. Draws come from draws.h only, so every target makes the same files.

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

#pragma once

// The seeded campaign generator: boards by a plan of colours, heights, clustering and animals
// that rises through the run with breathers, rescue boards kept only when random play rescues
// every animal about half of the time, and cumulative score targets set from what the beam
// player scores, so the margins of campaign.h hold.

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

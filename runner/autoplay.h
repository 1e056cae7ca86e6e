#pragma once

// The autoplay bot: plays the running game through the stage's touch path as a player would
// (a tap to close the level-goal panel, two taps per group, a drag from the prop button to the
// cell), with the moves the level tool's player finds for the level as it starts. Each level's
// prediction and every deviation from it go to the log. Main thread only.

#include "board_rules.h"
#include "players.h"

#include <cstdint>
#include <vector>

namespace game {
class PlayLayer;
}

namespace runner {

enum class AutoplayPlayer { None, Greedy, Beam, Random };

/// The beam width of `--autoplay beam`, the level tool's default.
inline constexpr int kAutoplayBeamWidth = 24;

class Autoplay {
public:
  /// `seed` picks the random player's taps (the tool's random run of that seed).
  explicit Autoplay(AutoplayPlayer player, std::uint32_t seed = 1);

  /// Looks at the running scene and touches it when a step is due; `time` in seconds of game
  /// time. Call once per frame before the stage steps.
  void beginFrame(double time);

private:
  void startLevel(game::PlayLayer& layer);
  void planFrom(game::PlayLayer& layer, const board_rules::Level& level,
                const board_rules::Carry& carry);
  void touchMove(game::PlayLayer& layer, double time);

  levels::PlayerChoice player_;
  game::PlayLayer* layer_ = nullptr;
  board_rules::Level level_;
  std::vector<board_rules::Move> moves_;
  std::size_t next_ = 0;
  board_rules::Board expected_{};
  double idleSince_ = -1;
  double nextTouchAt_ = 0;
  /// A confirming tap or the rest of a prop drag still to come.
  int pendingStep_ = 0;
  board_rules::Move current_;
  bool reported_ = false;
  std::uint32_t seed_ = 1;
  bool failureShown_ = false;
};

} // namespace runner

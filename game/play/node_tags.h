#pragma once

// Z-orders, tags and timer names of the play layer's nodes.

#include <array>

namespace game {

/// A piece at rest in the board's batch.
inline constexpr int kPieceZ = 4;
/// A marked piece; a removed piece's ghost and its burst stay at this height too.
inline constexpr int kMarkedZ = 999;
/// The ghost a removed piece leaves under `pieceBatch` (unmarked) until its burst ends.
inline constexpr int kGhostZ = kMarkedZ;
/// What plays over the board: score figures, the hint line, prop effects, tips and stars.
inline constexpr int kOverlayZ = 30;
/// Above everything: the dragged prop icon and the prop blasts.
inline constexpr int kTopmostZ = 9999999;

/// The screens' panels under `popupNode`, over their dark overlay.
inline constexpr int kPopupZ = 40;
/// The popups found again under `popupNode`: the failure notice, the result background, the
/// pause panel and the rating panel.
inline constexpr int kPopupTag = 1024;
/// The shop's shade under `propPopupNode`, which swallows every tap while the shop is open.
inline constexpr int kShopShadeTag = 10241;
/// The shop's panel under `propPopupNode`.
inline constexpr int kShopPanelTag = 10242;
/// The celebration's delayed closing, an action on the play layer while it waits.
inline constexpr int kCelebrationClosingTag = 10251;
/// The pointing hand on a prop button that the dead board suggests.
inline constexpr int kPropHintTag = 109;
/// The rocket's row line on the play layer, while a rocket is dragged.
inline constexpr int kRocketLineTag = 10221;
/// The rescued count under the top board's target, in rescue levels.
inline constexpr int kRescuedCountTag = 10261;
/// A prop effect's end timer on the play layer: an empty node that hands the board back.
inline constexpr int kPropEndTimerTag = 1;
/// The turning halo on a prop button whose count is above 0, one tag per prop.
inline constexpr int kBombHaloTag = 123;
inline constexpr int kRocketHaloTag = 124;
inline constexpr int kColorfulHaloTag = 125;
/// The pause panel's cross-promotion button (either game) and the rating prompt's rate
/// button; `goGoogleStore` tells the host call by them.
inline constexpr int kOrvoTag = 1001;
inline constexpr int kTikloTag = 1002;
inline constexpr int kRateTag = 1003;
/// The in-play music button's menu, by the state it shows.
inline constexpr int kMusicOnTag = 10002;
inline constexpr int kMusicOffTag = 10001;
/// The shop panel's exit sequence: from the first close the panel counts as closed.
inline constexpr int kShopExitActionTag = 10243;
/// The hop of a piece being marked, found again by the end of a drop-in.
inline constexpr int kMarkHopTag = 7101;

/// Keys of the play layer's timers.
/// The removal tick of a move, every 0.1 s.
inline constexpr const char* kRemovalTimer = "removeQuobi";
/// The column closing, 0.3 s after the fall step.
inline constexpr const char* kColumnTimer = "moveColSche";
/// The rescue tick, every 0.3 s while animals stand on the bottom row.
inline constexpr const char* kRescueTimer = "removeDoc";
/// The clear-bonus countdown, every 0.2 s.
inline constexpr const char* kCountdownTimer = "setOverLastExpload";
/// The timers that settle the board by themselves while they run.
inline constexpr std::array<const char*, 4> kSettlingTimers = {kRemovalTimer, kColumnTimer,
                                                               kRescueTimer, kCountdownTimer};

} // namespace game

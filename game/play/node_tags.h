#pragma once

// Z-orders and tags of the play layer's nodes that more than one file (or a test) relies on.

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

} // namespace game

#pragma once

// Keys of the player's settings that the game reads and writes; the prop counts' keys come from
// `propKey`.

namespace game {

/// Whether the background music plays (default true).
inline constexpr const char* kMusicKey = "music";
/// Whether sound effects play (default true).
inline constexpr const char* kSoundKey = "sound";
/// The best score of any level (default 0).
inline constexpr const char* kBestScoreKey = "bestscore";
/// The level the play scene starts, 0-based (default 0).
inline constexpr const char* kCurrentLevelKey = "curLevel";
/// The score carried into that level (default 0).
inline constexpr const char* kCurrentScoreKey = "curScore";
/// Which cross-promotion the pause panel shows; flips with every pause.
inline constexpr const char* kShowAdKey = "showAD";
/// Which advert the loading scene shows; flips with every start.
inline constexpr const char* kShowAdLoadingKey = "showADL";

} // namespace game

#pragma once

#include "engine/actions.h"
#include "engine/geometry.h"
#include "engine/menu.h"
#include "engine/scheduler.h"

#include <algorithm>
#include <array>
#include <climits>
#include <functional>
#include <string>

namespace engine {
class Node;
class Sprite;
} // namespace engine

namespace game {

/// The atlases the menu and the play scene draw from, in the order the loading scene loads them.
inline constexpr std::array<const char*, 8> kGameAtlases{
    "quobi.plist",       "game_ui.plist", "prop.plist",         "effect.plist",
    "game_failed.plist", "play_ui.plist", "game_success.plist", "prop_effect.plist",
};

/// The play scene's background picture.
inline constexpr const char* kPlayBackground = "game_star.jpg";

/// Loads every atlas of `kGameAtlases` into the sprite-frame cache, in order (the cache skips
/// those it holds). Main thread only.
void loadGameAtlases();

/// Whether a frame animation puts back, when it ends, the frame its node showed before it.
/// Only the piece's copy restores; the play layer's, the loading scene's and the menu's keep
/// the last frame showing.
enum class FrameRestore { KeepLast, RestoreOriginal };

/// One pass over the frames `pattern` % 0 .. frameCount - 1 (looked up in the sprite-frame
/// cache, which must already hold them), `delay` seconds each. Autoreleased.
engine::Animate* makeFrameAnimation(const char* pattern, int frameCount, float delay,
                                    FrameRestore restore);

/// Scale to 0.9 in 2 s, then to 1.1 in 2 s, forever. Autoreleased.
engine::RepeatForever* makeBreathing();

/// The settings key "sound" (default true), read afresh on every call.
[[nodiscard]] bool soundEffectsOn();

/// Plays `name` once at pitch 1, pan 0, gain 1 when "sound" is true; otherwise nothing.
void playGatedEffect(const std::string& name);

/// `pattern` formatted with one integer (frame-name patterns such as "blue_%d.png").
[[nodiscard]] std::string formatFrameName(const char* pattern, int number);

/// A duration written as a float, in seconds as it was written (0.15F is 0.15 s), so delays land
/// on the frames the timelines expect.
[[nodiscard]] inline double seconds(float value) {
  return engine::Scheduler::secondsFromFloat(value);
}

/// A pause of `duration` seconds (as written, see `seconds`) inside a sequence. Autoreleased.
engine::MoveBy* wait(float duration);

/// A sprite of the cached frame `frame` at `position` (its parent's space). Autoreleased.
engine::Sprite* frameSprite(const char* frame, engine::Vec2 position);

/// A button: one image item (frames `normal`, `selected`) alone in a menu placed at `position`
/// on `parent` at z `z`. Returns the item.
engine::MenuItemImage* addButton(engine::Node* parent, const char* normal, const char* selected,
                                 engine::Vec2 position, int z, engine::MenuItem::Callback callback);

/// A popup's entrance: down by `drop` in 0.5 s, then bounces of 40 (0.15 s each way) and 20
/// (0.05 s each way), then `arrived`. Autoreleased.
[[nodiscard]] engine::Sequence* popupEntrance(float drop, std::function<void()> arrived);

/// Points of a move of n pieces, groups and props alike: ((n - 2) x 5 + 10) x n = 5 x n^2.
[[nodiscard]] constexpr int movePoints(int n) { return ((n - 2) * 5 + 10) * n; }

/// The hint line of a marked group or a prop's preview of n pieces: "N pirate P points".
[[nodiscard]] std::string moveHint(int n);

/// `score` + `points`, held to 0..INT_MAX: a long run saturates instead of wrapping.
[[nodiscard]] constexpr int addPoints(int score, long long points) {
  return static_cast<int>(
      std::clamp<long long>(static_cast<long long>(score) + points, 0, INT_MAX));
}

/// Levels of the run; "curLevel" counts them from 0.
inline constexpr int kLevelCount = 40;

/// Flushes the settings store; when that fails, logs that `what` was not saved (the store's own
/// line says why) and returns false. Main thread only.
bool saveSettings(const char* what);

/// The integer stored under `key` (`fallback` when absent), held to low..high: a value outside
/// is logged in one line and stored back in range.
[[nodiscard]] int storedIntInRange(const char* key, int fallback, int low, int high);

} // namespace game

/*
 * Shared building blocks for the scenes: sprites, buttons, frame animations and timed actions,
 * along with checked access to stored settings. The makers return engine objects ready to be added
 * or run, and `makeFrameAnimation` builds its names with `formatFrameName`. Settings go through
 * the one `SettingsStore` instance, where changing a value and flushing it are separate steps.
 */
#include "play/helpers.h"

#include "engine/audio.h"
#include "engine/log.h"
#include "engine/node.h"
#include "engine/scheduler.h"
#include "engine/settings_store.h"
#include "engine/sprite.h"
#include "engine/sprite_frame.h"
#include "play/settings_keys.h"

#include <cstdio>
#include <iterator>

namespace game {

// A move by nothing takes up time in a sequence without shifting the node.
engine::MoveBy* wait(float duration) { return engine::MoveBy::create(seconds(duration), {0, 0}); }

engine::Sprite* frameSprite(const char* frame, engine::Vec2 position) {
  engine::Sprite* sprite = engine::Sprite::createWithSpriteFrameName(frame);
  sprite->setPosition(position);
  return sprite;
}

std::string formatFrameName(const char* pattern, int number) {
  if (pattern == nullptr) return {};
  char buffer[128];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  // The pattern is known only at run time, hence the silenced warning; it must hold a single
  // integer conversion. "blue_%d.png" with 3 gives "blue_3.png", and a result over 127 characters
  // is cut to fit.
  const int n = std::snprintf(buffer, sizeof buffer, pattern, number);
#pragma GCC diagnostic pop
  if (n < 0) return {};
  return buffer;
}

void loadGameAtlases() {
  engine::SpriteFrameCache::instance().addSpriteFramesWithFiles(
      {std::begin(kGameAtlases), std::end(kGameAtlases)});
}

engine::Animate* makeFrameAnimation(const char* pattern, int frameCount, float delay,
                                    FrameRestore restore) {
  auto* animation = engine::Animation::create();
  // Numbering starts at 0: "big-%d.png" with a count of 4 uses big-0.png to big-3.png.
  for (int i = 0; i < frameCount; ++i)
    animation->addSpriteFrameWithName(formatFrameName(pattern, i));
  // Seconds as written (0.15F is 0.15), so frame timings land on whole 1/60 s frames.
  animation->setDelayPerUnit(engine::Scheduler::secondsFromFloat(delay));
  animation->setRestoreOriginalFrame(restore == FrameRestore::RestoreOriginal);
  return engine::Animate::create(animation);
}

// The scales are absolute, so a node with a scale of its own loses it to the 0.9 to 1.1 swing.
engine::RepeatForever* makeBreathing() {
  return engine::RepeatForever::create(engine::Sequence::create(
      {engine::ScaleTo::create(2, 0.9F), engine::ScaleTo::create(2, 1.1F)}));
}

int storedIntInRange(const char* key, int fallback, int low, int high) {
  auto& settings = engine::SettingsStore::instance();
  const int stored = settings.getIntegerForKey(key, fallback);
  // `low` must not exceed `high`, as `std::clamp` requires. The fallback is clamped too: with a
  // range of 0 to 39, a stored 57 gives 39.
  const int kept = std::clamp(stored, low, high);
  if (kept != stored) {
    engine::log("settings: \"%s\" %d is outside %d..%d; %d is used", key, stored, low, high, kept);
    // The corrected value is set but not flushed here; a later `saveSettings` does that.
    settings.setIntegerForKey(key, kept);
  }
  return kept;
}

bool saveSettings(const char* what) {
  if (engine::SettingsStore::instance().flush()) return true;
  engine::log("settings: %s not saved; kept for the next save", what);
  return false;
}

bool soundEffectsOn() { return engine::SettingsStore::instance().getBoolForKey(kSoundKey, true); }

// Three pieces give "3 pirate 45 points". Two integers of the longest form still fit the buffer.
std::string moveHint(int n) {
  char text[64];
  std::snprintf(text, sizeof text, "%d pirate %d points", n, movePoints(n));
  return text;
}

void playGatedEffect(const std::string& name) {
  if (soundEffectsOn()) engine::Audio::instance().playEffect(name, 1.0F, 0.0F, 1.0F);
}

// The position goes to the menu, not the item, so callers can run an action such as breathing on
// the returned item without disturbing the placement.
engine::MenuItemImage* addButton(engine::Node* parent, const char* normal, const char* selected,
                                 engine::Vec2 position, int z,
                                 engine::MenuItem::Callback callback) {
  engine::MenuItemImage* item =
      engine::MenuItemImage::create(normal, selected, std::move(callback));
  engine::Menu* menu = engine::Menu::createWithItem(item);
  menu->setPosition(position);
  parent->addChild(menu, z);
  return item;
}

// The bounces cancel out, so the node ends exactly `drop` below its start and must be placed that
// far above its resting place. `arrived` runs after 0.5 + 0.3 + 0.1 = 0.9 s.
engine::Sequence* popupEntrance(float drop, std::function<void()> arrived) {
  return engine::Sequence::create({engine::MoveBy::create(seconds(0.5F), {0, -drop}),
                                   engine::MoveBy::create(seconds(0.15F), {0, 40}),
                                   engine::MoveBy::create(seconds(0.15F), {0, -40}),
                                   engine::MoveBy::create(seconds(0.05F), {0, 20}),
                                   engine::MoveBy::create(seconds(0.05F), {0, -20}),
                                   engine::CallFunc::create(std::move(arrived))});
}

} // namespace game

#pragma once

#include "engine/actions.h"
#include "engine/geometry.h"
#include "engine/layer.h"

namespace engine {
class MenuItem;
class Ref;
class Scene;
} // namespace engine

namespace game {

/// Main-menu tags.
inline constexpr int kPlayButtonTag = 100;
/// The play button once tapped: its tap action is gone and the play scene is on its way.
inline constexpr int kPlayButtonTappedTag = 99;
inline constexpr int kPlayDecorationTag = 123;
inline constexpr int kMenuMusicOffTag = 10001;
inline constexpr int kMenuMusicOnTag = 10002;
inline constexpr int kMenuSoundOnTag = 10003;
inline constexpr int kMenuSoundOffTag = 10004;

/// What the main menu's first frame shows: its atlas and its background.
inline constexpr const char* kMenuAtlas = "play_ui.plist";
inline constexpr const char* kMenuBackground = "strat.jpg";

/// The main menu: title, play button, host buttons and the music and sound toggles on the rope.
/// It resets nothing; play continues the run saved in the settings store. Main thread only.
class HelloWorld : public engine::Layer {
public:
  /// A new scene holding one HelloWorld; null when the layer cannot be set up. Autoreleased.
  static engine::Scene* createScene();
  /// Constructs and sets up the layer; null when the engine's layer set-up fails. Autoreleased.
  static HelloWorld* create();

  /// Builds the menu and starts "bg.mp3" (or stops the music) as "music" says.
  bool init() override;

  /// The play button: the first tap spins the decoration and, 0.8 s later, calls again with
  /// the item (tag 99), which opens the play scene. Null does nothing.
  void goPlay(engine::Ref* sender);
  // Host buttons: the button sound, then the host's page.
  void goGadd(engine::Ref* sender);
  void goRank(engine::Ref* sender);
  void goMore(engine::Ref* sender);
  void goMoreTiklo(engine::Ref* sender);
  // The toggles, named after the state their item shows: each switches to the other state.
  void musicOn(engine::Ref* sender);
  void musicOff(engine::Ref* sender);
  void soundOn(engine::Ref* sender);
  void soundOff(engine::Ref* sender);
  /// The menu's button sound: "btn.mp3" once while "sound" is true.
  void playMusic();

  /// Frame animation that leaves its last frame showing. Autoreleased.
  engine::Animate* returnAniamte(const char* pattern, int frameCount, float delay);
  /// The endless breathing pulse. Autoreleased.
  engine::RepeatForever* breating();

  engine::Size visibleSize;

protected:
  HelloWorld() = default;

private:
  /// A button alone in its own menu at `position`, z 1, breathing.
  engine::MenuItem* addButton(const char* normal, const char* selected, engine::Vec2 position,
                              void (HelloWorld::*handler)(engine::Ref*));
  void addMusicToggle(bool on);
  void addSoundToggle(bool on);
};

/// Replaces the running scene with a new main menu through the 0.5 s cross-fade; nothing
/// changes when the menu cannot be built. Main thread only.
void showMainMenu();

} // namespace game

#pragma once

#include "engine/actions.h"
#include "engine/geometry.h"
#include "engine/layer.h"

namespace engine {
class Node;
class ProgressTimer;
class Ref;
class Scene;
} // namespace engine

namespace game {

/// Advert item tags: which sibling game the advert promotes.
inline constexpr int kAdvertOrvoTag = 1001;
inline constexpr int kAdvertOrvoSdTag = 1002;

/// What the loading scene's first frame shows: its atlas and its background.
inline constexpr const char* kLoadingAtlas = "loading.plist";
inline constexpr const char* kLoadingBackground = "jiazaibj.png";

/// The first scene of a start: the maker's logo with a short intro, then (at 5 s) the atlases,
/// an advert and a filling bar, and at 13 s the cross-fade to the main menu. Every step is a
/// timed action, so the timeline does not depend on the machine. Main thread only.
class loadingSence : public engine::Layer {
public:
  /// A new scene holding one loadingSence; null when the layer cannot be set up. Autoreleased.
  static engine::Scene* createScene();
  /// Constructs and sets up the layer; null when the engine's layer set-up fails. Autoreleased.
  static loadingSence* create();

  /// Loads "loading.plist" and starts the intro: background, logo, mascot, arrow, second
  /// character.
  bool init() override;

  /// End of the mascot's sequence (5 s): the eight atlases, the advert (flipping "showADL") and
  /// the progress bar.
  void goPlayStore();
  /// One bar step: 2 % more, every 0.1 s, stopping at 100. `sender` is the bar; null or any
  /// other node does nothing.
  void percentLoading(engine::Node* sender);
  /// The advert's tap: the host store page its tag names. No sound; the countdown goes on.
  void playStore(engine::Ref* sender);
  /// End of the advert's 8 s: the cross-fade to the main menu (the scene stays if the menu
  /// cannot be built).
  void setUp();

  /// Frame animation that leaves its last frame showing. Autoreleased.
  engine::Animate* returnAniamte(const char* pattern, int frameCount, float delay);

  engine::Size visibleSize;
  engine::Vec2 visibleOrigin;
  /// Made by `goPlayStore`; owned by the layer's children.
  engine::ProgressTimer* progressBar = nullptr;

protected:
  loadingSence() = default;
};

} // namespace game

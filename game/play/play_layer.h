#pragma once

#include "engine/actions.h"
#include "engine/geometry.h"
#include "engine/layer.h"

#include <array>
#include <nlohmann/json.hpp>
#include <string>

namespace engine {
class Label;
class Ref;
class Scene;
class Sprite;
class SpriteBatchNode;
class Touch;
} // namespace engine

namespace game {

class QuobiSprite;

/// Board size: columns, rows and cells.
inline constexpr int kGridWidth = 10;
inline constexpr int kGridHeight = 11;
inline constexpr int kGridCells = kGridWidth * kGridHeight;
/// Entries of `levelData`: type, target, 110 cells, then values nobody reads.
inline constexpr int kLevelDataSize = 442;

/// The play scene's one layer: board, level data, score, prop counts, head-up display and the
/// two overlays. Fields keep the game's own names and are used by every part of the play
/// scene. Pointers to nodes do not own them (the scene graph does). Main thread only.
// NOLINTBEGIN(readability-identifier-naming): the system's own names.
class PlayLayer : public engine::Layer {
public:
  /// A new scene holding one PlayLayer, which becomes `currentPlayLayer`. Autoreleased.
  static engine::Scene* createScene();
  /// Constructs and sets up the layer; null when the engine's layer set-up fails. Autoreleased.
  static PlayLayer* create();
  ~PlayLayer() override;

  /// The creation hook: atlases, settings, level file, head-up display, prop bar, map drop-in.
  bool init() override;

  // Touch handlers (the listener is wired at set-up; it does not swallow).
  bool onTouchBegan(engine::Touch* touch);
  void onTouchMoved(engine::Touch* touch);
  void onTouchEnded(engine::Touch* touch);

  /// End of the map's drop-in: fills the board.
  void setUp();
  /// Fills the board from `levelData`, places the 2.5 s start blocker and enables the board.
  void initMatrix();
  /// Makes the piece of one cell (kind -1 leaves it empty) and starts its drop.
  void createXML(int row, int col, int kind, bool music);
  /// Centre of cell (row, col) in the layer's space; any row or column, even off the board.
  [[nodiscard]] engine::Vec2 positionOfItem(int row, int col) const;
  /// Reads level file "%03d.xml" of `levelNumber` into `levelData`; a missing file or one
  /// without "Data" leaves it as it was.
  void getlevxmdl(int levelNumber);

  // Prop bar.
  /// Normal look with a turning halo while the prop's count is above 0, gray otherwise.
  /// Ids other than 1-3 do nothing.
  void setPropGray(int prop);
  /// Refreshes the three count labels, pulsing those whose count changed; `dt` is ignored.
  void updateProp(float dt);

  // Animation and sound helpers.
  /// Frame animation that leaves its last frame showing. Autoreleased.
  engine::Animate* returnAniamte(const char* pattern, int frameCount, float delay);
  /// The endless breathing pulse. Autoreleased.
  engine::RepeatForever* breating();
  /// The play scene's sound gate: plays `name` once while "sound" is true.
  void playMusic(const std::string& name);
  /// "exit.mp3" through the sound gate.
  void playMusicIn();

  // Handlers the set-up wires; their behaviour comes with the pause menu, the music toggle
  // and the level-target tip.
  void game_pause(engine::Ref* sender);
  void musicOn(engine::Ref* sender);
  void musicOff(engine::Ref* sender);
  /// The start blocker's call-back: removes the blocker.
  void gameTagget();

  // Fields, in declaration order.
  engine::SpriteBatchNode* pieceBatch = nullptr;
  std::array<QuobiSprite*, kGridCells> grid{};
  int gridWidth = 0;
  int gridHeight = 0;
  float gridLeft = 0;
  float gridBottom = 0;
  bool touchEnabled = false;
  engine::Size visibleSize;
  engine::Vec2 visibleOrigin;
  int levelIndex = 0;
  std::array<int, kLevelDataSize> levelData{};
  engine::Label* scoreLabel = nullptr;
  engine::Sprite* bombButton = nullptr;
  engine::Sprite* rocketButton = nullptr;
  engine::Sprite* colorfulButton = nullptr;
  int bombCount = 0;
  int rocketCount = 0;
  int colorfulCount = 0;
  int score = 0;
  engine::Label* bombCountLabel = nullptr;
  engine::Label* rocketCountLabel = nullptr;
  engine::Label* colorfulCountLabel = nullptr;
  bool overStarted = false;
  int selectedCount = 0;
  int bonusLeft = 10;
  float removeTimer = 0;
  engine::Node* popupNode = nullptr;
  int rescuedCount = 0;
  engine::Label* hintLabel = nullptr;
  engine::Sprite* bonusSprite = nullptr;
  int targetReached = 0;
  int activeProp = 0;
  engine::Sprite* touchState = nullptr;
  engine::Node* propPopupNode = nullptr;
  int shopOfferCount = 0;
  bool tipPending = true;
  engine::Label* targetLabel = nullptr;
  bool goodShown = false;

protected:
  PlayLayer() = default;

private:
  void buildBackdropAndMap();
  void buildPropBar(engine::Node* map);
  void buildTopBoard();
  void buildMusicToggle(engine::Node* topBoard, engine::Vec2 position);
  void buildHintLabel();
  [[nodiscard]] std::string levelFileName() const;
};
// NOLINTEND(readability-identifier-naming)

/// The play layer of the latest play scene; cleared when that layer is destroyed. Not owning.
extern PlayLayer* currentPlayLayer; // NOLINT(readability-identifier-naming)

/// Every int, bool and float field of `layer` by its own name, "levelData" (first 112 values),
/// "grid" (110 kinds, -1 for empty) and "marked" (110 booleans).
[[nodiscard]] nlohmann::json dumpPlayLayer(const PlayLayer& layer);

} // namespace game

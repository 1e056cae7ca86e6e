#pragma once

#include "engine/actions.h"
#include "engine/geometry.h"
#include "engine/layer.h"
#include "play/props.h"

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

  // Pause menu, rating prompt and the in-play music button. Handlers ignore `sender` unless
  // said otherwise.
  /// The pause button: "btn.mp3", then the pause panel.
  void game_pause(engine::Ref* sender);
  /// The pause panel with its cross-promotion button (alternating with every pause), menu,
  /// retry and continue buttons.
  void gamePause();
  /// Music button while music is on: stores "music" false, stops the music; `sender` is the
  /// button's item, which gets the "off" look and `musicOff`.
  void musicOn(engine::Ref* sender);
  /// The reverse of `musicOn`.
  void musicOff(engine::Ref* sender);
  /// The rating prompt, at most once per play scene.
  void gameGood();
  /// By the sender's tag: host "goOrvo" (1001), "goTiklo" (1002) or "goGood" (1003).
  void goGoogleStore(engine::Ref* sender);
  /// The start blocker's call-back: shows the level-target tip in the blocker's place.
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

  // Move resolution: touch and group selection, removal and scoring, falling, dead board.
  // Points are layer coordinates unless said otherwise.
  /// The tap logic: marks the group under `p`, confirms a marked one, or clears the marks.
  QuobiSprite* quobiOfPoint(engine::Vec2 p);
  /// The first piece, in grid order, whose unscaled rectangle holds `p` (edges included).
  QuobiSprite* quobiOfPoint2(engine::Vec2 p);
  /// probeOnly: whether `piece` has an unmarked side neighbour of its colour. Otherwise marks
  /// the unmarked rest of its group (the caller has marked `piece`); the result is unused.
  bool selectedQuobi(QuobiSprite* piece, bool probeOnly);
  void setAllQuobiNormal();
  /// `selectedCount` <- the number of marked pieces on the board.
  void getRemoveCount();
  /// Arms the prop whose button holds `point` (world coordinates), or offers the shop.
  void useProp(engine::Vec2 point);
  /// Prop 1-3 at `piece` (null: none): a preview, or the effect when `fire` is true.
  void exploadWithProp(int prop, QuobiSprite* piece, bool fire);
  /// Starts a confirmed move: prop award, score figure, removal effect, praise.
  void removeEffect();
  /// Removal tick every 0.1 s from now.
  void beginRemove();
  /// One removal tick; `dt` is ignored.
  void removeQuobi(float dt);
  void arrowRemoveQuobi();
  void BroadWorkBack();
  /// Position of the k-th marked piece in grid order; (0, 0) when there is none.
  engine::Vec2 RemoveIndexPoint(int k);
  /// Takes `piece` off the board with its sound, ghost and (when marked or ending) burst.
  void explodeQuobi(QuobiSprite* piece);
  /// Adds the points of the piece count in `node`'s tag (null node: `selectedCount`), then
  /// checks the level target.
  void AddScore(engine::Node* node);
  /// Makes `sprite` (made from "0.png") the digit row of `value` >= 0; tag <- digit count.
  void setScoreSprite(int value, engine::Sprite* sprite);
  /// The same with the prefix glyph "a.png" before rows of two digits or more.
  void setScoreSpriteA(int value, engine::Sprite* sprite);
  /// Praise level 1-3 on `popupNode`, kept until the overlay is cleared.
  void GoodTips(int level);
  /// The availability flash over a prop's button (count above 0), then `setPropGray`.
  void propEnabel(int prop);
  /// The fall step; the column closing follows 0.3 s later.
  void setOrderForDisapper();
  /// Moves `piece` into (row, col) from the cell `offset` indices higher and animates it.
  void setRowColMove(int row, int col, QuobiSprite* piece, int offset);
  /// Runs once, 0.3 s after the fall step; `dt` is ignored.
  void moveColSche(float dt);
  /// Closes empty columns (leaving out the `lastCol` known empty at the right), then settles.
  void moveCol(int lastCol);
  /// True when no piece has a groupable neighbour (an empty board too).
  bool isOver();
  /// Nothing runs that will settle the board by itself: no move, fall, prop effect, rescue or
  /// countdown, no prop being dragged, and the board takes taps. An open shop waits for a tap,
  /// so it does not count.
  [[nodiscard]] bool boardIdle() const;
  /// The dead-board decision: end the level, point at a prop, or offer the shop.
  void gameFaidlIsUseProp();
  void tipsUseProp();
  /// Starts the clear-bonus countdown, once per play scene.
  void goOver();
  /// One countdown tick; `dt` is ignored.
  void setOverLastExpload(float dt);
  /// Empties `popupNode` so the result is the only panel there.
  void clearPopupsBeforeResult();

  // Win screen and failure flow.
  /// A won level: saves the run (levels 1-39) before any host call, then the win panel, or the
  /// all-levels panel after the 40th level.
  void gameWin();
  /// The dark overlay on `popupNode` that takes every tap no popup button above it takes.
  void bgMenuColor();
  /// `bgMenuColor`, then the result background (tag 1024) dropping in, with its share buttons.
  void winOrFailedBg();
  /// A new play scene at the stored "curLevel" (after a win the next level; from the pause
  /// panel the same one).
  void goNext(engine::Ref* sender);
  /// Back to the main menu; progress stays as last stored.
  void goMenu(engine::Ref* sender);
  void goRank(engine::Ref* sender);
  /// Host "goFaceBook" with the stored best score.
  void goFacebook(engine::Ref* sender);
  /// Host "goGAdd" with the stored best score.
  void goGAdd(engine::Ref* sender);
  /// A lost level: the overlay and the failure notice.
  void gameFailedBegain();
  /// The notice's close button: the notice leaves, then `gameFailed`. Once per notice.
  void gameFailedAction(engine::Ref* sender);
  /// The failure screen: score, target, best score, menu and retry.
  void gameFailed();
  /// Wipes the run (level 1, score 0, no props) and starts a new play scene.
  void goRetry(engine::Ref* sender);
  /// Closes the pause panel or the rating prompt: it moves up, then `popupNode` is cleared.
  void goContinue(engine::Ref* sender);

  // Prop shop.
  /// The shop panel; offer 1-3 is the prop it offers, any other value shows only its close
  /// button.
  void buyPropLayer(int offer);
  /// Buy button: asks the host to start the purchase of the prop in the sender's tag.
  void buyProp(engine::Ref* sender);
  /// Closes the open shop panel (close button, or the end of a purchase grant); once per
  /// panel. A dead board gets its decision again when the panel has gone.
  void PropLayerRemove();
  /// A purchase of prop 1-3 succeeded: its count becomes 3 (stored and flushed); an open shop
  /// closes, otherwise only that prop's button is redrawn. Main thread only.
  void grantProp(int prop);
  /// Asks the host for an interstitial advert.
  void showAd();
  /// The target celebration, once; true only the time it runs.
  bool successTarget();
  /// The rescue tick; `dt` is ignored.
  void removeDoc(float dt);

  // Targets and props.
  /// Closes the level-target tip (a tap on it, or its own exit): clears `popupNode`; the
  /// rating prompt follows on the 5th, 10th, 16th, 22nd and 31st levels. `sender` is ignored.
  void removeGameTipsChildren(engine::Ref* sender);
  /// 2 s after a rescue, or from `closeAfterCelebration`: the fall step where a rescue left a
  /// hole (the column closing follows 0.3 s later), otherwise the column closing and the settle
  /// check at once.
  void calDocBack();
  /// 3.5 s after the celebration began: `calDocBack` while the board is idle and has a gap or
  /// no move left (its dead-board decision then ends the level); nothing otherwise. A prop drag
  /// that meets it calls it again when let go over nothing.
  void closeAfterCelebration();
  /// Three stars, at 0.8 s, 1.4 s and 2.0 s from now, 1.5 s each.
  void setStarEffect();
  /// The rocket reaching `node`, a piece it takes: removes it with the blast.
  void recketBack(engine::Node* node);
  /// The colorful prop reaching `node`, a piece it takes: the halo, then the removal.
  void colorfulBack(engine::Node* node);
  /// End timer of a prop effect: removes `node` (null: nothing happens), then the fall step.
  void PropBack(engine::Node* node);
  /// "Colorful.mp3" through the sound gate.
  void playMusicColor();

protected:
  PlayLayer() = default;

private:
  /// A digit row of `value` on `parent` at z `z`: made at `first`, then moved to `second` plus
  /// (digits - 1) x 16 to the right and scaled to 0.8.
  engine::Sprite* addDigitRow(engine::Node* parent, int value, engine::Vec2 first,
                              engine::Vec2 second, int z);
  /// The result background of `winOrFailedBg`.
  engine::Sprite* addResultBackground();
  void showAllLevelsPanel();
  /// "bestscore" after this level: `score` when greater (then stored and flushed), else the
  /// stored value.
  int updateBestScore();
  /// The one place the play scene hands over to another scene.
  void replaceWith(engine::Scene* scene);
  /// The dark overlay, then the panel of `frame` dropping in from above the visible area with
  /// its bounce and the interstitial request at its end. Returns the panel.
  engine::Sprite* dropInPanel(const char* frame);
  void buildBackdropAndMap();
  void buildPropBar(engine::Node* map);
  void buildTopBoard();
  void buildMusicToggle(engine::Node* topBoard, engine::Vec2 position);
  void buildHintLabel();
  /// Rescue levels: an animal beside the target and the rescued count under it.
  void buildRescueCount(engine::Node* topBoard, engine::Vec2 plate);
  /// Shows `rescuedCount` against the target under the top board's target (rescue levels;
  /// nothing otherwise).
  void showRescuedCount();
  [[nodiscard]] std::string levelFileName() const;
};

/// Level types, the first value of a level's data.
inline constexpr int kScoreLevelType = 1;
inline constexpr int kRescueLevelType = 2;

/// What the hint label says, besides a group's or a prop's points, when the board waits for
/// something the player may not see: a dead board that only a prop can mend, a prop let go
/// where it takes nothing.
inline constexpr const char* kNoMovesMessage = "No moves left: use a prop";
inline constexpr const char* kPropOnAnimalMessage = "Props do nothing to animals";
inline constexpr const char* kPropOffPieceMessage = "Let go over a coloured piece";

/// Whether the level played is won by rescuing animals rather than by points.
[[nodiscard]] bool isRescueLevel(const PlayLayer& layer);
/// What the level's target is measured against: animals rescued, or the score.
[[nodiscard]] int levelProgress(const PlayLayer& layer);

/// The count field of prop 1-3. Other ids are a programmer error (asserted in debug builds;
/// release builds read the colorful prop's).
[[nodiscard]] int& propCount(PlayLayer& layer, int prop);
[[nodiscard]] int propCount(const PlayLayer& layer, int prop);
/// The prop bar button of prop 1-3 (null before the set-up); other ids as for `propCount`.
[[nodiscard]] engine::Sprite* propButton(const PlayLayer& layer, int prop);
/// The play layer of the latest play scene; cleared when that layer is destroyed. Not owning.
extern PlayLayer* currentPlayLayer;

/// How strictly `boardProblems` checks where pieces stand.
enum class PiecePlaces {
  /// Not at all: pieces may be on their way.
  Moving,
  /// A piece with no running action (an animal: none but its idle animation) stands at its
  /// cell.
  Idle,
  /// Every piece in a cell stands at that cell.
  Settled,
};

/// What is wrong with the board, one line each; empty when nothing is. Every cell holds no
/// piece or a piece of a known kind that names that cell, under `pieceBatch`, in no other cell;
/// every piece under the batch is in a cell, except the ghosts of removed pieces (unmarked,
/// z 999); and pieces stand at their cells as `places` says.
[[nodiscard]] std::string boardProblems(const PlayLayer& layer, PiecePlaces places);

/// Every int, bool and float field of `layer` by its own name, "levelData" (first 112 values),
/// "grid" (110 kinds, -1 for empty) and "marked" (110 booleans).
[[nodiscard]] nlohmann::ordered_json dumpPlayLayer(const PlayLayer& layer);

} // namespace game

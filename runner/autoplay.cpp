#include "autoplay.h"

#include "engine/action_manager.h"
#include "engine/layer.h"
#include "engine/log.h"
#include "engine/menu.h"
#include "engine/sprite.h"
#include "engine/stage.h"
#include "play/play_layer.h"
#include "play/quobi_sprite.h"

#include <optional>
#include <string>

namespace runner {

namespace {

using board_rules::Move;
using board_rules::Prop;

// Stable idle this long before the next move: a pair's points land 0.1 s after the board is
// handed back, a colorful prop's 0.7 s after.
constexpr double kIdleSeconds = 1.1;
// Between the two taps of a group, and between the steps of a prop drag.
constexpr double kTouchGapSeconds = 0.2;
constexpr const char* kNextButtonFrame = "next_01.png";
// The main menu's play button.
constexpr const char* kPlayButtonFrame = "play_001.png";
// The rating prompt, and its "later" button, which closes it.
constexpr const char* kRatingFrame = "doyoulikeit.png";
constexpr const char* kLaterButtonFrame = "retry_01.png";
// A lost level's notice, its close button, and the failure screen behind it.
constexpr const char* kFailedFrame = "youfailed.png";
constexpr const char* kCloseButtonFrame = "close_01.png";
constexpr const char* kGameOverFrame = "gameover.png";
// The shop a dead board offers when no prop is owned.
constexpr const char* kShopFrame = "shop.png";

board_rules::Board boardOf(const game::PlayLayer& layer) {
  board_rules::Board board{};
  for (int cell = 0; cell < board_rules::kCells; ++cell) {
    const game::QuobiSprite* piece = layer.grid[static_cast<std::size_t>(cell)];
    board[static_cast<std::size_t>(cell)] =
        piece == nullptr ? board_rules::kEmpty : piece->getImgIndex();
  }
  return board;
}

// The level-goal panel (and any popup over its dimming layer) waits for a tap.
bool dimmed(const game::PlayLayer& layer) {
  if (layer.popupNode == nullptr) return false;
  for (const auto& child : layer.popupNode->getChildren()) {
    if (dynamic_cast<const engine::LayerColor*>(child.get()) != nullptr) return true;
  }
  return false;
}

// Nothing runs that changes the board by itself, and the board takes taps.
bool idle(const game::PlayLayer& layer) {
  if (!layer.boardIdle()) return false;
  if (layer.popupNode != nullptr) {
    // The start blocker (a menu over the whole board) swallows taps until the panel comes.
    for (const auto& child : layer.popupNode->getChildren()) {
      if (dynamic_cast<const engine::Menu*>(child.get()) != nullptr) return false;
    }
  }
  // A rescue that reaches the target hands the board back with its gap; the celebration
  // closes it a little later.
  board_rules::Board board = boardOf(layer);
  board_rules::Board packed = board;
  board_rules::fall(packed);
  board_rules::closeColumns(packed);
  return packed == board;
}

engine::Vec2 worldOfCell(const game::PlayLayer& layer, int cell) {
  return layer.convertToWorldSpace(
      layer.positionOfItem(cell / board_rules::kWidth, cell % board_rules::kWidth));
}

// The rules model numbers its props as the game does.
int gameProp(Prop prop) { return static_cast<int>(prop); }
static_assert(static_cast<int>(Prop::Bomb) == game::kBomb &&
              static_cast<int>(Prop::Rocket) == game::kRocket &&
              static_cast<int>(Prop::Colorful) == game::kColorful);

std::optional<engine::Vec2> buttonOf(const game::PlayLayer& layer, Prop prop) {
  const engine::Sprite* button = game::propButton(layer, gameProp(prop));
  if (button == nullptr || button->getParent() == nullptr) return std::nullopt;
  return button->getParent()->convertToWorldSpace(button->getPosition());
}

// The node under `root`, at any depth, showing `frame`; null when there is none.
const engine::Node* findFrame(const engine::Node* root, const std::string& frame) {
  if (root == nullptr) return nullptr;
  for (const auto& child : root->getChildren()) {
    if (child->getDebugFrameName() == frame) return child.get();
    if (const engine::Node* found = findFrame(child.get(), frame)) return found;
  }
  return nullptr;
}

// Whether `node` or any parent is still on its way (a panel dropping in); a button that only
// breathes has arrived.
bool moving(const engine::Node* node) {
  const engine::ActionManager& actions = engine::Stage::instance().getActionManager();
  for (; node != nullptr; node = node->getParent()) {
    if (actions.getActivityOf(node).finite && dynamic_cast<const game::PlayLayer*>(node) == nullptr)
      return true;
  }
  return false;
}

// A tap on the middle of `node`.
void tapCentre(const engine::Node* node) {
  const engine::Size size = node->getContentSize();
  const engine::Vec2 at = node->convertToWorldSpace({size.width / 2, size.height / 2});
  engine::Stage::instance().handleTouchBegan(at);
  engine::Stage::instance().handleTouchEnded(at);
}

const char* propName(Prop prop) { return game::propKey(gameProp(prop)); }

} // namespace

Autoplay::Autoplay(AutoplayPlayer player, std::uint32_t seed) : seed_(seed) {
  if (player == AutoplayPlayer::Beam) {
    player_ = levels::beamPlayer(kAutoplayBeamWidth);
  } else {
    player_.kind = player == AutoplayPlayer::Greedy ? levels::PlayerChoice::Kind::Greedy
                                                    : levels::PlayerChoice::Kind::Random;
  }
  // The game insists on a prop at a dead board with the target missed while one is owned.
  player_.fireProps = true;
}

void Autoplay::planFrom(game::PlayLayer& layer, const board_rules::Level& level,
                        const board_rules::Carry& carry) {
  // The seed of the tool's carried random run for this level.
  player_.seed = seed_ * 1000003U + static_cast<std::uint32_t>(layer.levelIndex);
  const levels::LevelPlay play = levels::playLevel(player_, level, carry);
  moves_ = play.moves;
  next_ = 0;
  expected_ = boardOf(layer);
  const auto& outcome = play.outcome;
  engine::log("autoplay: level %d, %s predicts %s: points %d, rescued %d, moves %d, score after "
              "%d, props %d %d %d",
              layer.levelIndex + 1, player_.name().c_str(), outcome.won ? "won" : "lost",
              outcome.movePoints, outcome.rescued, outcome.moves, outcome.carry.score,
              outcome.carry.props.bomb, outcome.carry.props.rocket, outcome.carry.props.colorful);
}

void Autoplay::startLevel(game::PlayLayer& layer) {
  layer_ = &layer;
  level_.type = layer.levelData[0];
  level_.target = layer.levelData[1];
  for (int cell = 0; cell < board_rules::kCells; ++cell) {
    const int kind = layer.levelData[static_cast<std::size_t>(cell + 2)];
    level_.cells[static_cast<std::size_t>(cell)] =
        kind >= board_rules::kEmpty && kind <= board_rules::kLastKind ? kind : board_rules::kEmpty;
  }
  planFrom(layer, level_, {layer.score, {layer.bombCount, layer.rocketCount, layer.colorfulCount}});
  idleSince_ = -1;
  pendingStep_ = 0;
  reported_ = false;
}

void Autoplay::touchMove(game::PlayLayer& layer, double time) {
  auto& stage = engine::Stage::instance();
  const Move& move = current_;
  const engine::Vec2 cell = worldOfCell(layer, move.cell);
  nextTouchAt_ = time + kTouchGapSeconds;
  if (move.prop == Prop::None) {
    stage.handleTouchBegan(cell);
    stage.handleTouchEnded(cell);
    pendingStep_ = pendingStep_ == 0 ? 1 : 0;
    return;
  }
  switch (pendingStep_) {
  case 0:
    if (const auto button = buttonOf(layer, move.prop)) {
      stage.handleTouchBegan(*button);
      pendingStep_ = 1;
    } else {
      engine::log("autoplay: no %s button to drag from; move skipped", propName(move.prop));
    }
    break;
  case 1:
    stage.handleTouchMoved(cell);
    pendingStep_ = 2;
    break;
  default:
    stage.handleTouchEnded(cell);
    pendingStep_ = 0;
    break;
  }
}

void Autoplay::beginFrame(double time) {
  game::PlayLayer* layer = game::currentPlayLayer;
  if (layer == nullptr) {
    layer_ = nullptr;
    // From the main menu, once it has come in, into the game.
    auto& stage = engine::Stage::instance();
    if (time < nextTouchAt_ || stage.isInTransition()) return;
    const engine::Node* play = findFrame(stage.getRunningScene(), kPlayButtonFrame);
    if (play == nullptr || moving(play)) return;
    engine::log("autoplay: play from the main menu");
    tapCentre(play);
    nextTouchAt_ = time + 1.0;
    return;
  }
  if (layer != layer_) startLevel(*layer);
  if (pendingStep_ > 0) {
    if (time >= nextTouchAt_) touchMove(*layer, time);
    return;
  }
  if (time < nextTouchAt_) return;
  if (layer->overStarted) {
    if (findFrame(layer->popupNode, kFailedFrame) != nullptr) {
      // A lost level: past the notice to the failure screen, where the run ends.
      const engine::Node* close = findFrame(layer->popupNode, kCloseButtonFrame);
      if (close == nullptr || moving(close)) return;
      tapCentre(close);
      nextTouchAt_ = time + 1.0;
      return;
    }
    if (findFrame(layer->popupNode, kGameOverFrame) != nullptr) {
      if (!failureShown_) {
        engine::log("autoplay: level %d lost: score %d against the target %d; the failure screen",
                    layer->levelIndex + 1, layer->score, layer->levelData[1]);
        failureShown_ = true;
      }
      return;
    }
    // After a win the result panel's next button starts the following level.
    const engine::Node* next = findFrame(layer->popupNode, kNextButtonFrame);
    if (next == nullptr || moving(next)) return;
    engine::log("autoplay: level %d won: score %d, rescued %d, props %d %d %d; next level",
                layer->levelIndex + 1, layer->score, layer->rescuedCount, layer->bombCount,
                layer->rocketCount, layer->colorfulCount);
    tapCentre(next);
    nextTouchAt_ = time + 1.0;
    return;
  }
  if (const engine::Node* shop = findFrame(layer->propPopupNode, kShopFrame)) {
    // Nothing bought: closed, so the game decides the dead board.
    const engine::Node* close = findFrame(shop, kCloseButtonFrame);
    if (close == nullptr || moving(close)) return;
    tapCentre(close);
    nextTouchAt_ = time + 1.0;
    return;
  }
  if (findFrame(layer->popupNode, kRatingFrame) != nullptr) {
    // Rated later, so the level can be played.
    const engine::Node* later = findFrame(layer->popupNode, kLaterButtonFrame);
    if (later == nullptr || moving(later)) return;
    tapCentre(later);
    nextTouchAt_ = time + 1.0;
    return;
  }
  if (dimmed(*layer)) {
    // Close the level-goal panel with a tap in the left margin, clear of board and buttons.
    const engine::Vec2 origin = engine::Stage::instance().getVisibleOrigin();
    const engine::Size size = engine::Stage::instance().getVisibleSize();
    engine::Stage::instance().handleTouchBegan({origin.x + 8, origin.y + size.height / 2});
    engine::Stage::instance().handleTouchEnded({origin.x + 8, origin.y + size.height / 2});
    nextTouchAt_ = time + kTouchGapSeconds;
    return;
  }
  if (!idle(*layer)) {
    idleSince_ = -1;
    return;
  }
  if (idleSince_ < 0) idleSince_ = time;
  if (time - idleSince_ < kIdleSeconds) return;
  idleSince_ = -1;

  const board_rules::Board now = boardOf(*layer);
  if (next_ > 0 && now != expected_) {
    engine::log("autoplay: level %d: the board differs from the prediction after move %zu; "
                "planning again",
                layer->levelIndex + 1, next_);
    board_rules::Level rest = level_;
    rest.cells = now;
    planFrom(*layer, rest,
             {layer->score, {layer->bombCount, layer->rocketCount, layer->colorfulCount}});
  }
  if (next_ >= moves_.size()) {
    if (!reported_) {
      engine::log("autoplay: level %d: no move left, waiting for the game", layer->levelIndex + 1);
      reported_ = true;
    }
    return;
  }
  current_ = moves_[next_++];
  // What the board looks like once this move has settled.
  board_rules::Level after = level_;
  after.cells = now;
  board_rules::Game model(
      after, {layer->score, {layer->bombCount, layer->rocketCount, layer->colorfulCount}}, true);
  model.play(current_);
  expected_ = model.board();
  if (current_.prop != Prop::None) {
    engine::log("autoplay: %s at row %d col %d", propName(current_.prop),
                current_.cell / board_rules::kWidth, current_.cell % board_rules::kWidth);
  }
  touchMove(*layer, time);
}

} // namespace runner

/*
 * Plays the game at random from one generator and checks its rules. A call of act either carries
 * on an input that spans frames (a drag or a stay in the background) or makes a draw that may
 * start a new one; touches go through the stage, the rest through the game's entry points. Grants
 * run on a second thread but are waited for, so its timing does not change the order of draws.
 * check reads the stage and the current play layer, and keeps the last score between calls to
 * notice a drop.
 */
#include "monkey.h"

#include "app/game_entry.h"
#include "draws.h"
#include "engine/menu.h"
#include "engine/node.h"
#include "engine/sprite.h"
#include "engine/stage.h"
#include "host/purchase_entry_points.h"
#include "play/node_tags.h"
#include "play/play_layer.h"

#include <map>
#include <sstream>
#include <vector>

namespace runner {

namespace {

/// Chances per frame, in thousandths, of starting each input when none is under way.
constexpr int kTapChance = 60;
constexpr int kDragChance = 8;
constexpr int kTripChance = 2;
constexpr int kGrantChance = 2;
constexpr int kBackChance = 2;

/// Cells (row, col) where a tap marks a group, by the game's own neighbour probe.
std::vector<std::pair<int, int>> groupCells(game::PlayLayer& layer) {
  std::vector<std::pair<int, int>> cells;
  for (int cell = 0; cell < game::kGridCells; ++cell) {
    // The grid is one flat array in row order: if rows were 10 cells wide, cell 23 would become
    // (2, 3).
    if (layer.selectedQuobi(layer.grid[static_cast<std::size_t>(cell)], true))
      cells.emplace_back(cell / game::kGridWidth, cell % game::kGridWidth);
  }
  return cells;
}

/// Whether the play board is idle, with no popup over it.
bool boardOpen(const game::PlayLayer* layer) {
  return layer != nullptr && layer->boardIdle() && layer->popupNode != nullptr &&
         layer->popupNode->getChildrenCount() == 0 && layer->propPopupNode != nullptr &&
         layer->propPopupNode->getChildrenCount() == 0;
}

// A node is drawn only if its ancestors are visible too, so one hidden parent is enough for false.
bool shownInTree(const engine::Node* node) {
  for (; node != nullptr; node = node->getParent()) {
    if (!node->isVisible()) return false;
  }
  return true;
}

/// World centres of the enabled, visible menu items under `node`.
void collectMenuItems(const engine::Node* node, std::vector<engine::Vec2>& out) {
  // Returning here skips the whole subtree, so items in a hidden menu are not offered even if they
  // are visible themselves.
  if (!node->isVisible()) return;
  if (const auto* item = dynamic_cast<const engine::MenuItem*>(node);
      item != nullptr && item->isEnabled()) {
    const engine::Size size = item->getContentSize();
    // The centre is given in the item's own coordinates, so its position, scale and parents are
    // accounted for by the conversion.
    out.push_back(item->convertToWorldSpace({size.width / 2, size.height / 2}));
  }
  for (const auto& child : node->getChildren())
    collectMenuItems(child.get(), out);
}

/// Children of `parent` that share a tag other than the default one.
void findStackedTags(const engine::Node* parent, const char* what, std::ostringstream& problems,
                     bool onlyPopupTag) {
  if (parent == nullptr) return;
  std::map<int, int> counts;
  for (const auto& child : parent->getChildren()) {
    const int tag = child->getTag();
    if (tag == engine::Node::kInvalidTag || (onlyPopupTag && tag != game::kPopupTag)) continue;
    // Testing for exactly 2 reports a tag once, however many children carry it.
    if (++counts[tag] == 2)
      problems << "two children of " << what << " carry the tag " << tag << "; ";
  }
}

} // namespace

// The thread starts in the constructor and uses the other members at once, so thread_ has to stay
// the last member declared.
PurchaseThread::PurchaseThread() : thread_([this] { run(); }) {}

// The flag is set under the mutex so that the thread cannot miss it between testing its condition
// and going to sleep. The join must come before the mutex and the condition variable are
// destroyed.
PurchaseThread::~PurchaseThread() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

// Zero in pending_ means no request, so it both marks the thread idle and signals completion here.
// A prop of 0 would return at once and grant nothing.
void PurchaseThread::grant(int prop) {
  std::unique_lock lock(mutex_);
  pending_ = prop;
  changed_.notify_all();
  changed_.wait(lock, [this] { return pending_ == 0; });
}

void PurchaseThread::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || pending_ != 0; });
    // Testing pending_ rather than stopping_ lets a request that is already waiting be served
    // before the thread ends.
    if (pending_ == 0) return;
    const int prop = pending_;
    // The host's own entry points, from a thread that is not the main one, as billing calls them.
    switch (prop) {
    case game::kBomb:
      Java_com_vemk_game_tarvok_AppActivity_buyHammer(nullptr, nullptr);
      break;
    case game::kRocket:
      Java_com_vemk_game_tarvok_AppActivity_buyBooms(nullptr, nullptr);
      break;
    default:
      Java_com_vemk_game_tarvok_AppActivity_buyLightning(nullptr, nullptr);
      break;
    }
    // Cleared only after the entry point has returned, which is what releases the caller of grant.
    // The mutex stays held during the call, so an entry point must not call back into grant.
    pending_ = 0;
    changed_.notify_all();
  }
}

Monkey::Monkey(std::uint32_t seed) : seed_(seed), random_(seed) {}

// Callers use the result as an index and as an offset, so it has to stay in 0 to below - 1, and
// below must be positive.
int Monkey::roll(int below) {
  return static_cast<int>(board_rules::drawBelow(random_, static_cast<std::uint32_t>(below)));
}

engine::Vec2 Monkey::randomVisiblePoint() {
  const auto& stage = engine::Stage::instance();
  const engine::Vec2 origin = stage.getVisibleOrigin();
  const engine::Size size = stage.getVisibleSize();
  // Every draw moves the shared generator on, so swapping x and y, or adding a draw, changes the
  // rest of the run for a given seed.
  const float px = board_rules::drawUnitFloat(random_) * size.width;
  const float py = board_rules::drawUnitFloat(random_) * size.height;
  return {origin.x + px, origin.y + py};
}

engine::Vec2 Monkey::tapTarget() {
  game::PlayLayer* layer = game::currentPlayLayer;
  // With an open board three in four taps take this branch; the roll is not made when the board is
  // closed.
  if (boardOpen(layer) && roll(4) > 0) {
    // Mostly groups, each tapped twice, so levels get played to their end and the screens
    // after it; the buttons and stray taps still come through the branches below.
    const auto cells = groupCells(*layer);
    if (!cells.empty()) {
      // Half the time the previous cell is kept, which gives the second tap that clears a group.
      if (!lastCell_ || roll(2) == 0)
        lastCell_ = cells[static_cast<std::size_t>(roll(static_cast<int>(cells.size())))];
      if (const auto cell = game::cellWorldPosition(lastCell_->first, lastCell_->second))
        return *cell;
    }
  }
  // Of 20 values, 0 to 11 tap a board cell, 12 to 15 a menu item and 16 to 19 any point. A branch
  // that finds no target falls through to the random point.
  const int choice = roll(20);
  if (choice < 12) {
    // A group is cleared by a second tap on it, so board taps often repeat the last cell.
    if (!lastCell_ || roll(10) >= 6) lastCell_ = {roll(game::kGridHeight), roll(game::kGridWidth)};
    if (const auto cell = game::cellWorldPosition(lastCell_->first, lastCell_->second))
      return *cell;
  } else if (choice < 16) {
    std::vector<engine::Vec2> items;
    if (const auto* scene = engine::Stage::instance().getRunningScene()) {
      collectMenuItems(scene, items);
    }
    if (!items.empty())
      return items[static_cast<std::size_t>(roll(static_cast<int>(items.size())))];
  }
  return randomVisiblePoint();
}

void Monkey::startDrag() {
  // Both ends are drawn even if a button and a cell replace them below; without a play layer the
  // drag runs between these two points.
  engine::Vec2 from = randomVisiblePoint();
  engine::Vec2 to = randomVisiblePoint();
  if (const game::PlayLayer* layer = game::currentPlayLayer; layer != nullptr) {
    const engine::Node* buttons[] = {layer->bombButton, layer->rocketButton, layer->colorfulButton};
    if (const engine::Node* button = buttons[roll(3)]; button != nullptr && shownInTree(button)) {
      const engine::Size size = button->getContentSize();
      from = button->convertToWorldSpace({size.width / 2, size.height / 2});
    }
    if (const auto cell = game::cellWorldPosition(roll(game::kGridHeight), roll(game::kGridWidth)))
      to = *cell;
  }
  // A drag lasts 5 to 34 further frames. With 5, the step is a fifth of the way: four moves
  // follow, then the touch ends at the target.
  dragFramesLeft_ = 5 + roll(30);
  dragAt_ = from;
  dragStep_ = (to - from) * (1.0F / static_cast<float>(dragFramesLeft_));
  engine::Stage::instance().handleTouchBegan(from);
  ++drags_;
}

void Monkey::act() {
  auto& stage = engine::Stage::instance();
  if (backgroundFramesLeft_ > 0) {
    // The frame that brings the game back gives no other input.
    if (--backgroundFramesLeft_ == 0) game::enterForeground();
    return;
  }
  if (dragFramesLeft_ > 0) {
    dragAt_ = dragAt_ + dragStep_;
    if (--dragFramesLeft_ > 0) {
      stage.handleTouchMoved(dragAt_);
    } else {
      stage.handleTouchEnded(dragAt_);
    }
    return;
  }
  // One draw picks the input: each chance is subtracted before the next test, so 0-59 taps, 60-67
  // drags, 68-69 goes to the background, 70-71 grants, 72-73 presses back and 74-999 does nothing.
  // A draw of 61 becomes 1 after the tap chance and starts a drag.
  int r = roll(1000);
  if (r < kTapChance) {
    const engine::Vec2 at = tapTarget();
    stage.handleTouchBegan(at);
    stage.handleTouchEnded(at);
    ++taps_;
    return;
  }
  r -= kTapChance;
  if (r < kDragChance) {
    startDrag();
    return;
  }
  r -= kDragChance;
  if (r < kTripChance) {
    game::enterBackground();
    backgroundFramesLeft_ = 1 + roll(120);
    ++trips_;
    return;
  }
  r -= kTripChance;
  if (r < kGrantChance) {
    purchases_.grant(1 + roll(3));
    ++grants_;
    return;
  }
  r -= kGrantChance;
  if (r < kBackChance) {
    game::pressBack();
    ++backs_;
  }
}

std::optional<std::string> Monkey::check() {
  std::ostringstream problems;
  const auto& stage = engine::Stage::instance();
  const engine::Node* scene = stage.getRunningScene();
  if (scene == nullptr) problems << "no scene runs; ";
  if (stage.getOutgoingScene() != nullptr && stage.getOutgoingScene() == scene)
    problems << "the running scene is also the one fading out; ";
  findStackedTags(scene, "the running scene", problems, true);

  const game::PlayLayer* layer = game::currentPlayLayer;
  // A new layer starts its own score, so the baseline is reset instead of reporting a fall from
  // the previous level.
  if (layer != watched_) {
    watched_ = layer;
    lastScore_ = layer != nullptr ? layer->score : 0;
  }
  if (layer != nullptr) {
    if (const std::string board = game::boardProblems(*layer, game::PiecePlaces::Idle);
        !board.empty()) {
      std::string oneLine = board;
      // The report is kept to one line, so line breaks in the board's text become semicolons.
      for (char& c : oneLine) {
        if (c == '\n') c = ';';
      }
      problems << "board: " << oneLine << " ";
    }
    if (layer->score < lastScore_)
      problems << "score fell from " << lastScore_ << " to " << layer->score << "; ";
    lastScore_ = layer->score;
    const std::pair<const char*, int> counts[] = {{"bombCount", layer->bombCount},
                                                  {"rocketCount", layer->rocketCount},
                                                  {"colorfulCount", layer->colorfulCount}};
    for (const auto& [name, count] : counts) {
      if (count < 0) problems << name << " is " << count << "; ";
    }
    findStackedTags(layer->popupNode, "popupNode", problems, false);
    findStackedTags(layer->propPopupNode, "propPopupNode", problems, false);
  }
  std::string text = problems.str();
  if (text.empty()) return std::nullopt;
  // Each problem ends with a separator; trimming turns "no scene runs; " into "no scene runs".
  while (!text.empty() && (text.back() == ' ' || text.back() == ';'))
    text.pop_back();
  return text;
}

} // namespace runner

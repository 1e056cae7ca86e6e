#pragma once

// Shared by the move-resolution suites: a running play layer with a board from a picture, the
// start blocker lifted and every record cleared, so a test sees only its own move.

#include "engine/audio.h"
#include "engine/menu.h"
#include "engine/node.h"
#include "engine/sprite.h"
#include "engine/touch.h"
#include "host/app_activity.h"
#include "play/play_layer.h"
#include "play/quobi_sprite.h"
#include "scenes/hello_world.h"
#include "support/game_fixture.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace moves_test {

inline std::vector<engine::Node*> nodesWithFrame(engine::Node* root, const std::string& frame);

/// A level (type, target) whose board is `picture`, ready for taps at time 0 of the test.
class MoveFixture : public test_support::GameFixture {
protected:
  game::PlayLayer& startBoard(std::string_view picture, int type = 1, int target = 1000000) {
    writeLevel(1, type, target, "");
    startPlay();
    runUntilBoardFilled();
    // Lifting the blocker with clean-up also drops its call-back: no tip covers the board.
    play().popupNode->removeAllChildren();
    placeBoard(picture);
    engine::Audio::instance().clearRecords();
    log_.clear();
    return play();
  }

  void tapCell(int row, int col) { tap(cellCentre(row, col)); }

  /// World centre of the button of prop 1-3 (bomb, rocket, colorful).
  [[nodiscard]] engine::Vec2 propButtonCentre(int prop) const {
    const engine::Sprite* button = game::propButton(play(), prop);
    return button->getParent()->convertToWorldSpace(button->getPosition());
  }

  /// Drags prop 1-3 from its button onto (row, col) and lets go there.
  void dropProp(int prop, int row, int col) {
    touchDown(propButtonCentre(prop));
    touchMove(cellCentre(row, col));
    touchUp(cellCentre(row, col));
  }

  /// The touch-begin handler's answer for a touch at `world`, as the dispatcher would get it.
  bool beginTouch(engine::Vec2 world) {
    engine::Touch touch;
    touch.begin(1, world);
    return play().onTouchBegan(&touch);
  }

  [[nodiscard]] std::string board() const {
    return test_support::drawBoard(test_support::boardOf(play()));
  }

  [[nodiscard]] int pieceCount() const {
    int n = 0;
    for (const auto* piece : play().grid)
      n += piece != nullptr ? 1 : 0;
    return n;
  }

  /// Cells (row * 10 + col) whose piece is marked.
  [[nodiscard]] std::vector<int> markedCells() const {
    std::vector<int> cells;
    for (int i = 0; i < game::kGridCells; ++i) {
      const auto* piece = play().grid[static_cast<std::size_t>(i)];
      if (piece != nullptr && piece->getIsNeedRemove()) cells.push_back(i);
    }
    return cells;
  }

  [[nodiscard]] std::size_t effects(const std::string& file) const {
    return audio("effect", file).size();
  }

  /// The menu item under `root` whose normal picture shows `frame`; null when there is none.
  [[nodiscard]] static engine::MenuItem* itemShowing(engine::Node* root, const std::string& frame) {
    for (engine::Node* picture : nodesWithFrame(root, frame)) {
      auto* item = dynamic_cast<engine::MenuItemSprite*>(picture->getParent());
      if (item != nullptr && item->getNormalImage() == picture) return item;
    }
    return nullptr;
  }

  /// Whether the main menu is the running scene, its cross-fade over.
  [[nodiscard]] bool menuRunning() const {
    engine::Scene* running = stage().getRunningScene();
    if (running == nullptr || stage().isInTransition()) return false;
    for (const auto& child : running->getChildren()) {
      if (dynamic_cast<game::HelloWorld*>(child.get()) != nullptr) return true;
    }
    return false;
  }

  /// Host calls made to `method` so far.
  [[nodiscard]] static std::vector<game::HostCallRecord> hostCallsTo(const std::string& method) {
    std::vector<game::HostCallRecord> calls;
    for (const auto& call : game::hostCalls()) {
      if (call.method == method) calls.push_back(call);
    }
    return calls;
  }

  /// The offer of the open shop panel: 1-3 by its picture, 0 for a panel without an offer, -1
  /// when no panel is there. Fails the test when more than one panel is there.
  [[nodiscard]] int shopOffer() const {
    int panels = 0;
    int offer = -1;
    for (const auto& child : play().propPopupNode->getChildren()) {
      if (child->getTag() != 10242) continue;
      ++panels;
      offer = 0;
      const char* pictures[] = {"bomb_work.png", "rocket_work.png", "colorful_work.png"};
      for (int prop = 1; prop <= 3; ++prop) {
        if (!nodesWithFrame(child.get(), pictures[prop - 1]).empty()) offer = prop;
      }
    }
    EXPECT_LE(panels, 1) << "shop panels stacked";
    return offer;
  }

  /// The outcome popup on `popupNode`: "won" (win panel), "all levels", "notice" (the failure
  /// notice), "failed" (the failure screen), or "" when none is there.
  [[nodiscard]] std::string outcomeShown() const {
    engine::Node* popup = play().popupNode->getChildByTag(1024);
    if (popup == nullptr) return "";
    const std::string frame = popup->getDebugFrameName();
    if (frame == "alllevel_bg.png") return "all levels";
    if (frame == "board-1.png" && !nodesWithFrame(popup, "youfailed.png").empty()) return "notice";
    if (frame == "gamewin_bg.png" && !nodesWithFrame(popup, "levelclear.png").empty()) return "won";
    if (frame == "gamewin_bg.png" && !nodesWithFrame(popup, "gameover.png").empty())
      return "failed";
    return "";
  }

  /// Steps frame by frame until `done` holds; returns the frame count, or -1 after `limit`.
  int framesUntil(const std::function<bool()>& done, int limit = 600) {
    for (int frame = 1; frame <= limit; ++frame) {
      advanceFrames(1);
      if (done()) return frame;
    }
    return -1;
  }
};

/// Children of `root`, at any depth, showing `frame`.
inline std::vector<engine::Node*> nodesWithFrame(engine::Node* root, const std::string& frame) {
  std::vector<engine::Node*> found;
  std::function<void(engine::Node*)> walk = [&](engine::Node* node) {
    if (node->getDebugFrameName() == frame) found.push_back(node);
    for (const auto& child : node->getChildren())
      walk(child.get());
  };
  for (const auto& child : root->getChildren())
    walk(child.get());
  return found;
}

/// The number a digit row shows: its own frame is the units digit, each child digit at
/// x = -32 j is the digit of 10^j; -1 when a picture is not a digit.
inline int digitRowValue(const engine::Node* row, bool* hasPrefix = nullptr) {
  auto digitOf = [](const std::string& frame) {
    if (frame.size() == 5 && frame[0] >= '0' && frame[0] <= '9' && frame.substr(1) == ".png")
      return frame[0] - '0';
    return -1;
  };
  int value = digitOf(row->getDebugFrameName());
  if (value < 0) return -1;
  if (hasPrefix != nullptr) *hasPrefix = false;
  for (const auto& child : row->getChildren()) {
    if (child->getDebugFrameName() == "a.png") {
      if (hasPrefix != nullptr) *hasPrefix = true;
      continue;
    }
    const int digit = digitOf(child->getDebugFrameName());
    if (digit < 0) return -1;
    const auto j = static_cast<int>(std::lround(-child->getPositionX() / 32));
    value += digit * static_cast<int>(std::lround(std::pow(10.0, j)));
  }
  return value;
}

/// Frames from a tap to a moment `seconds` later.
inline int framesAt(double seconds) { return static_cast<int>(std::lround(seconds * 60)); }

} // namespace moves_test

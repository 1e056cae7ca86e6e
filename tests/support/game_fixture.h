#pragma once

// Scenario fixture for the game: a fresh headless stage, settings, audio and log per test, level
// files written on the fly, and the board picture helpers every play-scene test builds on.

#include "app/game_entry.h"
#include "engine/audio.h"
#include "engine/geometry.h"
#include "engine/layer.h"
#include "engine/log.h"
#include "play/play_layer.h"
#include "support/engine_fixture.h"
#include "support/temp_dir.h"

#include <array>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

/// Kinds of the 110 cells by index row x 10 + col (row 0 at the bottom); -1 empty. Values
/// outside -1..9 are allowed, for level files that break the rules.
using BoardKinds = std::array<int, game::kGridCells>;

/// A board from a text picture, rows top first, one character per cell:
///   B G P R Y  blue green purple red yellow (kinds 0-4)
///   c d p s o  chicken dog pig sheep ox    (kinds 5-9)
///   0-9        the kind itself
///   .          empty
/// Spaces and tabs are ignored; rows are separated by '\n' or '/'. A picture with fewer than 11
/// rows describes the bottom rows (its last row is row 0); a short row leaves the cells to its
/// right empty. Blank lines at either end are dropped. Anything else fails the test.
[[nodiscard]] BoardKinds parseBoard(std::string_view picture);

/// The canonical picture of `kinds`: cells joined by single spaces, rows top first, from the
/// highest row holding a piece down to row 0 ("" for an empty board); kinds outside 0-9 as '?'.
[[nodiscard]] std::string drawBoard(const BoardKinds& kinds);

/// `drawBoard(parseBoard(picture))`: compare a layer's board with a hand-written picture.
[[nodiscard]] std::string normalizeBoard(std::string_view picture);

/// The kinds now in `layer.grid` (-1 for empty cells).
[[nodiscard]] BoardKinds boardOf(const game::PlayLayer& layer);

/// A level file: root "Level", one "Data" holding "type", "target" and one element per cell
/// ("c<row>_<col>") for rows 0-10, columns 0-9, the value written as it is.
[[nodiscard]] std::string levelXml(int type, int target, const BoardKinds& cells);

/// A fresh engine (EngineTest) plus what the game needs: the test's temporary directory first on
/// the asset search path and the real assets after it, start-up's resolution order, an empty
/// settings store in the temporary directory, the visible-rectangle cache and the host-call
/// records emptied.
class GameFixture : public EngineTest {
protected:
  void SetUp() override;
  void TearDown() override;

  /// Replaces the view by one with this frame size (pixels); do it before `startPlay`.
  void useFrameSize(float width, float height);

  /// Writes level file `number` ("%03d.xml") into the temporary "res/XML".
  void writeLevel(int number, const std::string& xml);
  /// Same from a type, a target and a board picture.
  void writeLevel(int number, int type, int target, std::string_view picture);

  /// Runs start-up with `first` as the first scene; the test fails when start-up refuses.
  void startWith(game::StartScene first);
  /// Runs start-up with the play scene first; returns `currentPlayLayer` (the test fails when
  /// start-up refuses).
  game::PlayLayer* startPlay();
  /// The running scene's layer of type T (the incoming scene's during a cross-fade); null when
  /// it has none.
  template <class T> [[nodiscard]] T* runningLayer() const {
    engine::Scene* running = stage().getRunningScene();
    if (running == nullptr) return nullptr;
    for (const auto& child : running->getChildren()) {
      if (auto* layer = dynamic_cast<T*>(child.get())) return layer;
    }
    return nullptr;
  }
  /// World position of the centre of `node`'s bounding box: where a finger taps it.
  [[nodiscard]] static engine::Vec2 worldCentre(const engine::Node& node);
  /// A tap on the centre of `node`.
  void tapNode(const engine::Node& node) { tap(worldCentre(node)); }
  /// Frames until the map has dropped in and `initMatrix` has filled the board.
  void runUntilBoardFilled();
  /// Frames until the start blocker is gone and every piece has landed: the board takes taps.
  void runUntilPlayable();

  using EngineTest::tap;
  using EngineTest::touchDown;
  using EngineTest::touchMove;
  using EngineTest::touchUp;
  /// Touches at a world (design) point.
  void tap(engine::Vec2 point) { tap(point.x, point.y); }
  void touchDown(engine::Vec2 point) { EngineTest::touchDown(point.x, point.y); }
  void touchMove(engine::Vec2 point) { EngineTest::touchMove(point.x, point.y); }
  void touchUp(engine::Vec2 point) { EngineTest::touchUp(point.x, point.y); }
  /// A tap at the world position of `node`'s anchor point (a menu item's centre); the test
  /// fails when `node` is null.
  void tapAnchor(const engine::Node* node);
  /// World position of the centre of a cell of the running play layer.
  [[nodiscard]] engine::Vec2 cellCentre(int row, int col) const;

  /// Puts `picture` on the running play layer's board at once: the old pieces go, the new
  /// ones stand unmarked in their cells (no drop). Later moves see it as any board.
  void placeBoard(std::string_view picture);

  /// Audio records of one kind ("effect", "music", "stopMusic"), optionally of one file.
  [[nodiscard]] std::vector<engine::AudioRecord> audio(const std::string& op,
                                                       const std::string& file = {}) const;

  /// Every piece sprite under `pieceBatch` is in `grid` exactly once, in the cell its row and
  /// column name and, when `settled`, standing at that cell's position; no cell holds a piece
  /// that has left the batch. Ghosts of removed pieces (unmarked, at the marked height) are passed
  /// over.
  [[nodiscard]] ::testing::AssertionResult boardConsistent(bool settled = true) const;

  /// The running play layer; aborts the test binary when there is none.
  [[nodiscard]] game::PlayLayer& play() const;

  TempDir temp_;
  engine::LogCapture log_;
};

} // namespace test_support

// What an armed prop does to the board: the preview while it is dragged, and the bomb, the
// rocket and the colorful prop when it is released, up to the board coming back.

#include "engine/label.h"
#include "engine/settings_store.h"
#include "engine/sprite.h"
#include "play/node_tags.h"
#include "support/move_fixture.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace {

using moves_test::digitRowValue;
using moves_test::framesAt;
using moves_test::MoveFixture;
using moves_test::nodesWithFrame;

// Turns a row and column into the index used for layer.grid, ten columns to a row. Row 0 is the
// bottom row, which is the last line of a board picture, so cell(1, 3) is 13 and the eleventh row
// starts at 100.
constexpr int cell(int row, int col) { return row * 10 + col; }

/// The value stored under `key` as a fresh store reads it back from the file.
int storedCount(const char* key) {
  // A second store on the same path reads what is really in the file, so a count changed in memory
  // but not written out would show up here. The default of -1 keeps a missing key apart from a
  // stored 0.
  engine::SettingsStore reread(engine::SettingsStore::instance().filePath());
  return reread.getIntegerForKey(key, -1);
}

class PropEffectTest : public MoveFixture {
protected:
  /// Arms `prop` and drags it over the cells given, without letting go.
  void drag(int prop, const std::vector<std::pair<int, int>>& over) {
    // Pressing the button arms the prop, and the moves after it build the preview. The assertion
    // sits in a void helper: when it fails it leaves drag() without the moves, and the calling
    // test carries on.
    touchDown(propButtonCentre(prop));
    ASSERT_EQ(play().activeProp, prop);
    for (auto [row, col] : over)
      touchMove(cellCentre(row, col));
  }

  /// Arms `prop`, drags it to (row, col) and lets go there.
  void fire(int prop, int row, int col) {
    drag(prop, {{row, col}});
    touchUp(cellCentre(row, col));
  }

  /// The score figure on the layer (a digit row at the overlay height), or null.
  [[nodiscard]] engine::Sprite* figure() const {
    // The height alone does not identify the figure, because the rocket's preview line lies at
    // kOverlayZ too. Asking for a digit value of 0 or more tells the two apart.
    for (const auto& child : play().getChildren()) {
      if (child->getLocalZOrder() == game::kOverlayZ && digitRowValue(child.get()) >= 0)
        return dynamic_cast<engine::Sprite*>(child.get());
    }
    return nullptr;
  }

  /// The end timer: the plain node tagged 1 on the layer (the score figure of a one-piece
  /// move is tagged 1 too), or null.
  [[nodiscard]] engine::Node* endTimer() const {
    for (const auto& child : play().getChildren()) {
      if (child->getTag() == 1 && dynamic_cast<engine::Sprite*>(child.get()) == nullptr)
        return child.get();
    }
    return nullptr;
  }

  /// Steps until the move is over and every slide has ended; fails after 10 s.
  void settle() {
    // framesUntil gives a negative number when the condition is not met in time. Touches come back
    // before the last slides have finished, so the extra 0.4 s is needed before a test compares
    // positions or calls boardConsistent().
    ASSERT_GE(framesUntil([&] { return play().touchEnabled; }), 0) << "board never came back";
    advance(0.4);
  }
};

// --- The bomb ----------------------------------------------------------------------------------

struct BombCase {
  // One board and one bomb target. The picture lists rows from the top down while `row` counts
  // from the bottom. `points` is the score for the whole group, 5 x n x n for n taken pieces.
  const char* name;
  const char* picture;
  int row, col;
  std::vector<int> taken; // cells, in the order the bomb visits them
  int points;
};

// GoogleTest finds this overload by argument type and prints the case name in a failure, in place
// of the raw bytes of the struct.
void PrintTo(const BombCase& c, std::ostream* os) { *os << c.name; }

// The fixture already brings in testing::Test, so the parameter comes from WithParamInterface.
// TestWithParam would add a second Test base.
class BombTest : public PropEffectTest, public ::testing::WithParamInterface<BombCase> {};

TEST_P(BombTest, TakesTheColourPiecesOfTheBlockAroundTheTarget) {
  const BombCase& c = GetParam();
  game::PlayLayer& layer = startBoard(c.picture);
  const int n = static_cast<int>(c.taken.size());
  // markedCells() lists cells in ascending order, while `taken` is in visiting order. The sorted
  // copy makes the two comparable; the visiting order itself is not checked here.
  std::vector<int> sorted = c.taken;
  std::sort(sorted.begin(), sorted.end());
  const std::string hint = std::to_string(n) + " pirate " + std::to_string(c.points) + " points";

  drag(1, {{c.row, c.col}});
  EXPECT_EQ(markedCells(), sorted) << "the preview";
  EXPECT_EQ(layer.hintLabel->getString(), hint);
  EXPECT_EQ(layer.selectedCount, n);

  // This record has to be made before the release, which empties the cells at once. It lets the
  // loop below also check that cells empty at the start stay empty and that untouched pieces
  // remain.
  std::vector<int> before(game::kGridCells);
  for (int i = 0; i < game::kGridCells; ++i)
    before[static_cast<std::size_t>(i)] = layer.grid[static_cast<std::size_t>(i)] != nullptr;
  // The position is read now because the release removes the target from the grid in most cases.
  // All five pictures have a piece at the target; the zero vector merely keeps an empty cell from
  // being dereferenced.
  const engine::Vec2 target =
      layer.grid[static_cast<std::size_t>(cell(c.row, c.col))] != nullptr
          ? layer.grid[static_cast<std::size_t>(cell(c.row, c.col))]->getPosition()
          : engine::Vec2{};
  const int score = layer.score;
  touchUp(cellCentre(c.row, c.col));

  // No frame has been stepped since touchUp, so this holds the bomb to removing its pieces within
  // the release itself. The rocket and the colorful prop take theirs later.
  for (int i = 0; i < game::kGridCells; ++i) {
    const bool taken = std::find(c.taken.begin(), c.taken.end(), i) != c.taken.end();
    EXPECT_EQ(layer.grid[static_cast<std::size_t>(i)] != nullptr,
              before[static_cast<std::size_t>(i)] != 0 && !taken)
        << "cell " << i << " at once";
  }
  EXPECT_TRUE(markedCells().empty());
  EXPECT_EQ(layer.hintLabel->getString(), "");
  // The count outlives the marks and the hint text, which are already cleared at this point.
  EXPECT_EQ(layer.selectedCount, n);
  // One explosion for the bomb, but one removal sound per piece: a full block of nine gives nine.
  EXPECT_EQ(effects("bomb.mp3"), 1U);
  EXPECT_EQ(effects("quobidie.mp3"), static_cast<std::size_t>(n));
  const std::vector<engine::Node*> blast = nodesWithFrame(&layer, "bomb_0.png");
  ASSERT_EQ(blast.size(), 1U);
  EXPECT_EQ(blast[0]->getLocalZOrder(), game::kTopmostZ);
  EXPECT_EQ(blast[0]->getPosition(), target);
  engine::Sprite* flying = figure();
  ASSERT_NE(flying, nullptr);
  EXPECT_EQ(digitRowValue(flying), c.points);
  EXPECT_EQ(flying->getTag(), n) << "tagged with the piece count";
  EXPECT_EQ(flying->getOpacity(), 255) << "the bomb's figure shows at once";
  EXPECT_EQ(layer.bombCount, 0);
  EXPECT_EQ(storedCount("bomb"), 0);
  EXPECT_EQ(layer.bombButton->getDebugFrameName(), "bomb_gray.png");
  ASSERT_NE(endTimer(), nullptr) << "the end timer";
  EXPECT_FALSE(layer.touchEnabled);

  // The figure lands and the end timer fires at the same 1.0 s mark. The score is compared with
  // the value saved before the release, so the points may not be added earlier than that read nor
  // twice.
  advance(1.0);
  EXPECT_EQ(layer.score, score + c.points);
  EXPECT_EQ(endTimer(), nullptr);
  EXPECT_TRUE(layer.isScheduled("moveColSche")) << "the fall step ran at 1.0 s";
  settle();
  EXPECT_TRUE(boardConsistent());
}

// Points follow 5 x n x n: six pieces give 180, nine give 405, four give 80 and three give 45. The
// side columns guard against index wrap. From cell 10, one step left is index 9, a real piece at
// the far end of the row below, and from cell 19 one step right is index 20. Both boards are ten
// wide, so a wrapped step would hit a piece and fail the test. The names become part of the test
// names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Targets, BombTest,
    ::testing::Values(
        // No wrap at the left side: target, above, below, right, above-right, below-right.
        BombCase{"LeftColumn",
                 "R G B Y R G B Y R G\nG B Y R G B Y R G B\nB Y R G B Y R G B Y",
                 1,
                 0,
                 {cell(1, 0), cell(2, 0), cell(0, 0), cell(1, 1), cell(2, 1), cell(0, 1)},
                 180},
        BombCase{"RightColumn",
                 "R G B Y R G B Y R G\nG B Y R G B Y R G B\nB Y R G B Y R G B Y",
                 1,
                 9,
                 {cell(1, 9), cell(2, 9), cell(0, 9), cell(1, 8), cell(2, 8), cell(0, 8)},
                 180},
        BombCase{"FullBlock",
                 "R G B Y R\nG B Y R G\nB Y R G B",
                 1,
                 2,
                 {cell(1, 2), cell(2, 2), cell(0, 2), cell(1, 1), cell(1, 3), cell(2, 1),
                  cell(2, 3), cell(0, 1), cell(0, 3)},
                 405},
        // Empty cells and an animal are passed over.
        BombCase{"NextToEmptyCellsAndAnAnimal",
                 ". B . \nd G R\n. Y .",
                 1,
                 1,
                 {cell(1, 1), cell(2, 1), cell(0, 1), cell(1, 2)},
                 80},
        // In the eleventh row even the target stays; only the row below goes.
        BombCase{"EleventhRow",
                 "G B G\nB G B\nG B G\nB G B\nG B G\nB G B\nG B G\nB G B\nG B G\nB G B\nG B G",
                 10,
                 1,
                 {cell(9, 1), cell(9, 0), cell(9, 2)},
                 45}),
    [](const ::testing::TestParamInfo<BombCase>& test) { return std::string(test.param.name); });

// --- The rocket --------------------------------------------------------------------------------

TEST_F(PropEffectTest, RocketTakesItsRowColumnByColumnAndSparesAnimals) {
  // The picture's second line is row 0, with the animal in column 3. Crossing row 1 first gives
  // the preview marks that must vanish when the target moves to row 0. Nine coloured pieces then
  // make 5 x 9 x 9 = 405.
  game::PlayLayer& layer = startBoard("G G G G G G G G G G\n"
                                      "R B Y d B G R Y B R");
  const engine::Vec2 target = layer.grid[cell(0, 5)]->getPosition();
  drag(2, {{1, 2}, {0, 5}});
  EXPECT_EQ(markedCells(), (std::vector<int>{0, 1, 2, 4, 5, 6, 7, 8, 9}))
      << "marks of the first row are gone";
  EXPECT_EQ(layer.hintLabel->getString(), "9 pirate 405 points");
  engine::Node* line = layer.getChildByTag(game::kRocketLineTag);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->getDebugFrameName(), "line_0.png");
  // The line takes just its height from the target; across the screen it is centred, whichever
  // column the finger is over.
  EXPECT_EQ(line->getPosition(), (engine::Vec2{layer.visibleSize.width / 2, target.y}));
  EXPECT_EQ(line->getLocalZOrder(), game::kOverlayZ);

  touchUp(cellCentre(0, 5));
  EXPECT_EQ(layer.getChildByTag(game::kRocketLineTag), nullptr)
      << "the preview line goes at the release";
  EXPECT_EQ(effects("rocket.mp3"), 1U);
  EXPECT_EQ(layer.rocketCount, 0);
  EXPECT_EQ(storedCount("rocket"), 0);
  EXPECT_EQ(layer.rocketButton->getDebugFrameName(), "rocket_gray.png");
  // The count of 20 includes the animal: ten greens above and ten figures in the bottom row.
  EXPECT_EQ(pieceCount(), 20) << "nothing goes before 1.0 s";
  const std::vector<engine::Node*> flyer = nodesWithFrame(&layer, "rocket_fly.png");
  ASSERT_EQ(flyer.size(), 1U);
  EXPECT_EQ(flyer[0]->getLocalZOrder(), 31);
  // The rocket starts one full width left of the screen edge, out of sight.
  EXPECT_FLOAT_EQ(flyer[0]->getPositionX(), -flyer[0]->getContentSize().width);
  engine::Sprite* flying = figure();
  ASSERT_NE(flying, nullptr);
  EXPECT_EQ(flying->getOpacity(), 0) << "hidden until its 1.0 s delay";
  EXPECT_TRUE(flying->isCascadeOpacityEnabled()) << "the digits hide with it";
  EXPECT_EQ(flying->getTag(), 9);

  // Column k goes 1.0 + 0.1 k s after the release; the animal in column 3 stays.
  const engine::Vec2 first = layer.grid[0]->getPosition();
  // -1 means the cell has not been seen empty. The first empty frame is kept and not overwritten,
  // so later falling pieces cannot change the result.
  std::vector<int> gone(10, -1);
  // Single frames are stepped because the test compares exact frame numbers; one long advance
  // would show that the pieces went, but not when.
  for (int frame = 1; frame <= framesAt(2.1); ++frame) {
    advanceFrames(1);
    if (frame == framesAt(1.0)) {
      const std::vector<engine::Node*> blast = nodesWithFrame(&layer, "rocket_0.png");
      ASSERT_EQ(blast.size(), 1U) << "the blast where column 0's piece was";
      EXPECT_EQ(blast[0]->getPosition(), first);
      EXPECT_EQ(blast[0]->getLocalZOrder(), game::kTopmostZ);
    }
    for (int col = 0; col < 10; ++col) {
      if (gone[static_cast<std::size_t>(col)] < 0 &&
          layer.grid[static_cast<std::size_t>(col)] == nullptr)
        gone[static_cast<std::size_t>(col)] = frame;
    }
    // `flying` is still in the air here, as it lands at 2.0 s. The pointer is not used after this
    // check.
    if (frame == framesAt(1.0)) {
      EXPECT_EQ(flying->getOpacity(), 255);
    }
    if (frame == framesAt(2.0) + 1) {
      EXPECT_EQ(layer.score, 405) << "the figure landed at 2.0 s";
    }
  }
  for (int col = 0; col < 10; ++col) {
    // Column 0 goes at 1.0 s and column 9 at 1.9 s. Column 3 keeps -1, and its turn still passes:
    // column 4 goes at 1.4 s, not at 1.3 s.
    const int expected = col == 3 ? -1 : framesAt(1.0 + 0.1 * col);
    EXPECT_EQ(gone[static_cast<std::size_t>(col)], expected) << "column " << col;
  }
  EXPECT_TRUE(layer.isScheduled("moveColSche")) << "the end timer fired at 2.1 s";
  settle();
  // Nine greens drop into the gaps. The green of column 3 still rests on the animal, so it is the
  // one piece left in row 1.
  EXPECT_EQ(board(), test_support::normalizeBoard(". . . G\n"
                                                  "G G G d G G G G G G"));
  EXPECT_EQ(layer.grid[cell(0, 3)]->getImgIndex(), 6) << "the dog still stands there";
  EXPECT_TRUE(boardConsistent());
}

TEST_F(PropEffectTest, RocketInTheEleventhRowTakesNothingButIsStillSpent) {
  game::PlayLayer& layer = startBoard("Y\nB\nG\nB\nG\nB\nG\nB\nG\nB\nG");
  // Row 10 is the top line of the picture, the Y. It is a coloured piece, so the release counts as
  // a use even though nothing qualifies, unlike a release over an empty cell or an animal.
  drag(2, {{10, 0}});
  EXPECT_TRUE(markedCells().empty());
  EXPECT_EQ(layer.hintLabel->getString(), "0 pirate 0 points");
  EXPECT_EQ(layer.getChildByTag(game::kRocketLineTag), nullptr) << "no qualifying piece, no line";
  touchUp(cellCentre(10, 0));
  EXPECT_EQ(layer.rocketCount, 0);
  EXPECT_EQ(storedCount("rocket"), 0);
  EXPECT_EQ(layer.selectedCount, 0);
  ASSERT_NE(endTimer(), nullptr) << "the end timer still runs";
  // The wait is the same 2.1 s as for a full row; it does not shrink with the number of pieces
  // taken.
  advance(2.1);
  EXPECT_EQ(endTimer(), nullptr);
  EXPECT_EQ(pieceCount(), 11);
  EXPECT_EQ(layer.score, 0);
  settle();
  EXPECT_TRUE(boardConsistent());
}

// --- The colorful prop -------------------------------------------------------------------------

TEST_F(PropEffectTest, ColorfulAloneInItsColourFinishesAfterSixTenths) {
  // The blue at cell 0 has no partner, so n is 1: 5 points and the shortest run of this prop.
  game::PlayLayer& layer = startBoard("G Y\nB R R");
  drag(3, {{0, 0}});
  EXPECT_EQ(markedCells(), (std::vector<int>{0}));
  EXPECT_EQ(layer.hintLabel->getString(), "1 pirate 5 points");
  touchUp(cellCentre(0, 0));
  EXPECT_EQ(layer.colorfulCount, 0);
  EXPECT_EQ(storedCount("colorful"), 0);
  EXPECT_EQ(layer.colorfulButton->getDebugFrameName(), "colorful_gray.png");

  const int frames = framesUntil([&] { return layer.grid[0] == nullptr; });
  EXPECT_EQ(frames, framesAt(0.6)) << "the target goes after 0.1 + 0.5 s";
  EXPECT_EQ(nodesWithFrame(&layer, "guanyun-0.png").size(), 1U);
  // This count starts where the previous one stopped, at 0.6 s, so 0.1 s more gives the 0.7 s
  // total.
  EXPECT_EQ(framesUntil([&] { return endTimer() == nullptr; }), framesAt(0.1))
      << "the end timer fires at 0.1 x 1 + 0.6 s";
  EXPECT_TRUE(nodesWithFrame(&layer, "colorful.png").empty()) << "the spinner is gone too";
  settle();
  // The green falls into the gap left in column 0; column 1 is untouched.
  EXPECT_EQ(board(), test_support::normalizeBoard(". Y\nG R R"));
  advance(1.0);
  EXPECT_EQ(layer.score, 5);
  EXPECT_TRUE(boardConsistent());
}

TEST_F(PropEffectTest, ColorfulTakesEveryPieceOfTheTargetsColourWithTurnedBeams) {
  // Blues below, left of, at, right of and above the target (1, 1); one more in the top row.
  game::PlayLayer& layer = startBoard("B\n"
                                      "G\nG\nG\nG\nG\nG\n"
                                      "Y B Y\n"
                                      "Y G Y\n"
                                      "B B R B\n"
                                      "R B R R");
  const engine::Vec2 target = layer.grid[cell(1, 1)]->getPosition();
  // Kept as a pointer, not a cell: column 0 loses the blue at (1, 0), so the top one can slide
  // down before it is looked for.
  const game::QuobiSprite* topBlue = layer.grid[cell(10, 0)];
  touchDown(propButtonCentre(3));
  touchMove(cellCentre(1, 1));
  // In ascending cell order, which is also the order of the beams and the removals below.
  const std::vector<int> blues = {cell(0, 1), cell(1, 0), cell(1, 1), cell(1, 3), cell(3, 1)};
  EXPECT_EQ(markedCells(), blues) << "the top-row blue is never taken";
  touchUp(cellCentre(1, 1));

  std::vector<engine::Node*> beams = nodesWithFrame(&layer, "color_fly.png");
  ASSERT_EQ(beams.size(), 5U);
  // An unturned beam points up and rotation runs clockwise: right is 90, below 180, left 270.
  // Straight above comes out as 360 and not 0, and the target, which has no direction from itself,
  // gets 270.
  const float expected[] = {180, 270, 270, 90, 360}; // below, left, the target, right, above
  for (std::size_t m = 0; m < beams.size(); ++m) {
    EXPECT_FLOAT_EQ(beams[m]->getRotation(), expected[m]) << "beam " << m + 1;
    EXPECT_EQ(beams[m]->getPosition(), target);
    EXPECT_EQ(beams[m]->getOpacity(), 0);
    EXPECT_EQ(beams[m]->getAnchorPoint(), (engine::Vec2{0.5F, 0.9F}));
  }
  const std::vector<engine::Node*> spinner = nodesWithFrame(&layer, "colorful.png");
  ASSERT_EQ(spinner.size(), 1U);

  // The m-th blue goes 0.1 m + 0.5 s after the release; its beam shows at 0.1 m + 0.1 s.
  std::vector<int> gone(blues.size(), -1);
  std::size_t sounds = 0;
  std::vector<int> soundFrames;
  // Five blues give 0.5 + 0.6 = 1.1 s, a tenth after the last one goes at 1.0 s.
  const int end = framesAt(0.1 * 5 + 0.6);
  for (int frame = 1; frame <= end; ++frame) {
    advanceFrames(1);
    for (std::size_t m = 0; m < blues.size(); ++m) {
      if (gone[m] < 0 && layer.grid[static_cast<std::size_t>(blues[m])] == nullptr) gone[m] = frame;
    }
    // effects() gives a running total, so a rise marks a new sound. One frame is noted per rise,
    // which is enough because the beams are 0.1 s apart.
    if (effects("Colorful.mp3") > sounds) {
      sounds = effects("Colorful.mp3");
      soundFrames.push_back(frame);
    }
    // Together with the check after the loop this pins the finish to one frame: the timer is still
    // pending one frame before the end, and the fall step is scheduled at the end.
    if (frame == end - 1) {
      EXPECT_NE(endTimer(), nullptr);
      EXPECT_FALSE(layer.isScheduled("moveColSche"));
    }
  }
  for (std::size_t m = 0; m < blues.size(); ++m) {
    EXPECT_EQ(gone[m], framesAt(0.1 * static_cast<double>(m + 1) + 0.5)) << "blue " << m + 1;
    // `m` counts from 0 here, hence m + 1. The first blue sounds at 0.2 s and goes at 0.6 s, the
    // fifth at 0.6 s and 1.0 s. at() throws if fewer sounds were noted, which fails the test.
    EXPECT_EQ(soundFrames.at(m), framesAt(0.1 * static_cast<double>(m + 1) + 0.1));
  }
  EXPECT_TRUE(layer.isScheduled("moveColSche")) << "finished after 0.1 x 5 + 0.6 s";
  EXPECT_NE(std::find(layer.grid.begin(), layer.grid.end(), topBlue), layer.grid.end());
  EXPECT_TRUE(nodesWithFrame(&layer, "colorful.png").empty());
  settle();
  advance(1.0);
  // Five pieces, 5 x 5 x 5. The blue in the top row is not counted.
  EXPECT_EQ(layer.score, 125);
  EXPECT_TRUE(boardConsistent());
}

// --- What every prop has in common -------------------------------------------------------------

struct MissCase {
  const char* name;
  int prop;
  int row, col; // released over this cell: empty or an animal
};

void PrintTo(const MissCase& c, std::ostream* os) { *os << c.name; }

class PropMissTest : public PropEffectTest, public ::testing::WithParamInterface<MissCase> {};

TEST_P(PropMissTest, ReleasedOverNoColourPieceSpendsNothing) {
  const MissCase& c = GetParam();
  // The bottom row is R R d, so (0, 2) is the animal and (0, 0) a red that each prop can preview.
  game::PlayLayer& layer = startBoard("B G\nR R d");
  drag(c.prop, {{0, 0}}); // a preview first: marks (and the rocket's line) to clear
  // Without marks here, the later check that they are gone would prove nothing.
  ASSERT_FALSE(markedCells().empty());
  touchMove(cellCentre(c.row, c.col));
  touchUp(cellCentre(c.row, c.col));

  EXPECT_TRUE(layer.touchEnabled);
  EXPECT_TRUE(markedCells().empty());
  EXPECT_EQ(layer.getChildByTag(game::kRocketLineTag), nullptr);
  EXPECT_EQ(endTimer(), nullptr) << "no end timer";
  EXPECT_EQ(game::propCount(layer, c.prop), 1);
  // The count is 1 with no stored value behind it. A key appearing now would mean that the miss
  // had been written as a use.
  EXPECT_FALSE(engine::SettingsStore::instance().hasKey(game::propKey(c.prop)));
  EXPECT_EQ(pieceCount(), 5);
  // Nothing happened, and the hint line says why.
  EXPECT_EQ(layer.hintLabel->getString(), c.row == 0 && c.col == 2
                                              ? "Props do nothing to animals"
                                              : "Let go over a coloured piece");
  tapCell(0, 0);
  // The two neighbouring reds of the bottom row form the tapped group.
  EXPECT_EQ(markedCells().size(), 2U) << "the board takes taps again";
}

INSTANTIATE_TEST_SUITE_P(Releases, PropMissTest,
                         ::testing::Values(MissCase{"BombOverAnEmptyCell", 1, 5, 5},
                                           MissCase{"RocketOverAnEmptyCell", 2, 3, 0},
                                           MissCase{"ColorfulOverAnEmptyCell", 3, 1, 2},
                                           MissCase{"BombOverAnAnimal", 1, 0, 2},
                                           MissCase{"RocketOverAnAnimal", 2, 0, 2},
                                           MissCase{"ColorfulOverAnAnimal", 3, 0, 2}),
                         [](const ::testing::TestParamInfo<MissCase>& test) {
                           return std::string(test.param.name);
                         });

TEST_F(PropEffectTest, PreviewMarksFollowTheTargetAndNeverAccumulate) {
  game::PlayLayer& layer = startBoard("B G B G\nG B G B");
  drag(1, {{0, 0}});
  const std::vector<int> first = markedCells();
  EXPECT_EQ(first, (std::vector<int>{cell(0, 0), cell(0, 1), cell(1, 0), cell(1, 1)}));
  const std::string hint = layer.hintLabel->getString();
  // Further moves inside the same cell must rebuild the same preview, neither adding to the marks
  // and the count nor switching them off.
  for (int i = 0; i < 3; ++i)
    touchMove(cellCentre(0, 0));
  EXPECT_EQ(markedCells(), first);
  EXPECT_EQ(layer.hintLabel->getString(), hint);
  touchMove(cellCentre(1, 3));
  // The two blocks share no cell, so a mark left over from the first target would show here. Four
  // pieces give 5 x 4 x 4 = 80.
  EXPECT_EQ(markedCells(), (std::vector<int>{cell(0, 2), cell(0, 3), cell(1, 2), cell(1, 3)}));
  EXPECT_EQ(layer.hintLabel->getString(), "4 pirate 80 points");
  EXPECT_EQ(pieceCount(), 8) << "a preview takes nothing";
  EXPECT_EQ(layer.bombCount, 1);
}

TEST_F(PropEffectTest, EachUseIsStoredAndAButtonTurnsGrayOnlyAtZero) {
  // Must come before startBoard(), as the layer takes its count from the store when the board
  // starts.
  engine::SettingsStore::instance().setIntegerForKey("bomb", 2);
  // Three full rows leave a target for the second bomb: the first takes two pieces from column 0,
  // and the third one falls to (0, 0).
  game::PlayLayer& layer = startBoard("B G B G B G\nG B G B G B\nB G B G B G");
  ASSERT_EQ(layer.bombCount, 2);
  fire(1, 0, 0);
  EXPECT_EQ(layer.bombCount, 1);
  EXPECT_EQ(storedCount("bomb"), 1);
  EXPECT_EQ(layer.bombButton->getDebugFrameName(), "bomb_normal.png");
  EXPECT_NE(layer.bombButton->getParent()->getChildByTag(123), nullptr) << "the halo stays";
  // Touches are off until the first move is over, so the next fire() could not arm the prop
  // without this wait.
  settle();
  fire(1, 0, 0);
  EXPECT_EQ(layer.bombCount, 0);
  EXPECT_EQ(storedCount("bomb"), 0);
  EXPECT_EQ(layer.bombButton->getDebugFrameName(), "bomb_gray.png");
  EXPECT_EQ(layer.bombButton->getParent()->getChildByTag(123), nullptr);
  settle();
  EXPECT_TRUE(boardConsistent());

  touchDown(propButtonCentre(1));
  EXPECT_EQ(layer.activeProp, 0) << "none left: the shop instead";
  EXPECT_EQ(shopOffer(), 1);
  touchUp(propButtonCentre(1));
}

TEST_F(PropEffectTest, FiringOutsideOneToThreeOrWithNoneLeftIsSafe) {
  game::PlayLayer& layer = startBoard("B B R\nG G Y");
  // Called directly, because the buttons arm just props 1 to 3. An unknown number must leave
  // marks, pieces and timer alone.
  layer.exploadWithProp(7, layer.grid[0], true);
  EXPECT_TRUE(markedCells().empty());
  EXPECT_EQ(pieceCount(), 6);
  EXPECT_EQ(endTimer(), nullptr);

  layer.bombCount = 0;
  // Touches are switched off by hand, as they are during a move. settle() below therefore passes
  // only if the board takes touches again after a call with a count of 0.
  layer.touchEnabled = false;
  layer.exploadWithProp(1, layer.grid[0], true);
  EXPECT_EQ(layer.bombCount, 0) << "never below 0";
  EXPECT_TRUE(log_.contains("prop 1 fired with a count of 0"));
  settle();
  EXPECT_TRUE(boardConsistent());
}

} // namespace

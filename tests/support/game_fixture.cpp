/*
 * Drives the real game start-up and play layer from tests, with boards written and compared as
 * text pictures. A picture is parsed into an array of kinds, which can go into a level file or
 * straight onto the running layer; the way back reads the layer's grid and draws it as text.
 * Set-up builds on the engine reset and then points assets and settings at the test's temporary
 * directory. Level files have to be written before start-up, and the helpers that touch the board
 * need a running play layer. Waiting is done by stepping single frames up to a limit, so a stuck
 * game fails the test instead of hanging it.
 */
#include "support/game_fixture.h"

#include "app/game_entry.h"
#include "app/visible_rect.h"
#include "engine/asset_lookup.h"
#include "engine/menu.h"
#include "engine/random.h"
#include "engine/ref.h"
#include "engine/settings_store.h"
#include "engine/sprite.h"
#include "engine/stage.h"
#include "engine/view.h"
#include "host/app_activity.h"
#include "host/purchases.h"
#include "play/node_tags.h"
#include "play/quobi_sprite.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace test_support {

namespace {

// Returns -1 for an empty cell but -2 for an unknown character, so that the parser can report the
// second. Case matters: 'P' is kind 2 and 'p' is kind 7, which can also be written '7'.
int kindOfLetter(char c) {
  switch (c) {
  case 'B':
    return 0;
  case 'G':
    return 1;
  case 'P':
    return 2;
  case 'R':
    return 3;
  case 'Y':
    return 4;
  case 'c':
    return 5;
  case 'd':
    return 6;
  case 'p':
    return 7;
  case 's':
    return 8;
  case 'o':
    return 9;
  case '.':
    return -1;
  default:
    if (c >= '0' && c <= '9') return c - '0';
    return -2;
  }
}

// Indexed by kind, the inverse of kindOfLetter: kLetters[7] is 'p'. The two must keep the same
// order, or a drawn board no longer parses back to itself.
constexpr char kLetters[] = "BGPRYcdpso";

// Splits at line ends and slashes, dropping blanks inside a row: "B G/P R" gives "BG" and "PR".
// Blank rows go only at the two ends; one in the middle stays as an empty row, so the rows above
// it keep their height.
std::vector<std::string> splitRows(std::string_view picture) {
  std::vector<std::string> rows;
  std::string current;
  for (char c : picture) {
    if (c == '\n' || c == '/') {
      rows.push_back(current);
      current.clear();
    } else if (c != ' ' && c != '\t' && c != '\r') {
      current.push_back(c);
    }
  }
  // The last row has no separator after it, so it is added here.
  rows.push_back(current);
  while (!rows.empty() && rows.front().empty())
    rows.erase(rows.begin());
  while (!rows.empty() && rows.back().empty())
    rows.pop_back();
  return rows;
}

} // namespace

BoardKinds parseBoard(std::string_view picture) {
  BoardKinds kinds;
  kinds.fill(-1);
  const std::vector<std::string> rows = splitRows(picture);
  if (rows.size() > static_cast<std::size_t>(game::kGridHeight)) {
    ADD_FAILURE() << "board picture has " << rows.size() << " rows, at most 11:\n" << picture;
    return kinds;
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // The picture lists the top row first while the grid counts from the bottom: of three rows,
    // the first becomes row 2 and the last row 0.
    const int row = static_cast<int>(rows.size() - 1 - i);
    const std::string& cells = rows[i];
    if (cells.size() > static_cast<std::size_t>(game::kGridWidth)) {
      ADD_FAILURE() << "board picture row " << row << " has " << cells.size()
                    << " cells, at most 10: \"" << cells << "\"";
      // A row that is too long stays empty as a whole, while the other rows are still read.
      continue;
    }
    for (std::size_t col = 0; col < cells.size(); ++col) {
      const int kind = kindOfLetter(cells[col]);
      if (kind == -2) {
        ADD_FAILURE() << "board picture: unknown cell '" << cells[col] << "' in row " << row;
        continue;
      }
      // Row 2, column 3 lands at index 2 * 10 + 3 = 23.
      kinds[static_cast<std::size_t>(row * game::kGridWidth) + col] = kind;
    }
  }
  return kinds;
}

std::string drawBoard(const BoardKinds& kinds) {
  int top = -1;
  for (int i = 0; i < game::kGridCells; ++i) {
    // Indexes rise row by row, so the last filled cell sets the highest row: index 23 gives 2. On
    // an empty board top stays -1 and nothing is drawn.
    if (kinds[static_cast<std::size_t>(i)] != -1) top = i / game::kGridWidth;
  }
  std::string out;
  for (int row = top; row >= 0; --row) {
    for (int col = 0; col < game::kGridWidth; ++col) {
      const int kind = kinds[static_cast<std::size_t>(row * game::kGridWidth + col)];
      if (col > 0) out.push_back(' ');
      if (kind == -1) {
        out.push_back('.');
      } else if (kind >= 0 && kind <= 9) {
        out.push_back(kLetters[kind]);
      } else {
        out.push_back('?');
      }
    }
    if (row > 0) out.push_back('\n');
  }
  return out;
}

std::string normalizeBoard(std::string_view picture) { return drawBoard(parseBoard(picture)); }

BoardKinds boardOf(const game::PlayLayer& layer) {
  BoardKinds kinds;
  for (std::size_t i = 0; i < kinds.size(); ++i)
    kinds[i] = layer.grid[i] != nullptr ? layer.grid[i]->getImgIndex() : -1;
  return kinds;
}

std::string levelXml(int type, int target, const BoardKinds& cells) {
  std::ostringstream xml;
  xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Level>\n  <Data>\n";
  xml << "    <type>" << type << "</type>\n    <target>" << target << "</target>\n";
  for (int row = 0; row < game::kGridHeight; ++row) {
    xml << "   ";
    for (int col = 0; col < game::kGridWidth; ++col) {
      xml << " <c" << row << '_' << col << '>'
          << cells[static_cast<std::size_t>(row * game::kGridWidth + col)] << "</c" << row << '_'
          << col << '>';
    }
    xml << '\n';
  }
  xml << "  </Data>\n</Level>\n";
  return xml.str();
}

void GameFixture::SetUp() {
  // Has to come first, because the engine reset overwrites the search paths and resolution order
  // and resets the settings store, which are all set up below.
  EngineTest::SetUp();
  game::VisibleRect::resetForTests();
  auto& lookup = engine::AssetLookup::instance();
  lookup.setSearchPaths({temp_.path().string(), QUOBI_ASSETS_DIR});
  lookup.setSearchResolutionsOrder({"res", "res/XML"});
  engine::SettingsStore::instance().setFilePath(temp_.file("settings.json"));
  game::clearHostCalls();
  game::clearPurchaseGrants();
}

void GameFixture::TearDown() {
  EngineTest::TearDown();
  game::VisibleRect::resetForTests();
}

void GameFixture::useFrameSize(float width, float height) {
  stage().setView(engine::View::createWithRect("test", engine::Rect{{0, 0}, {width, height}}));
  // The cached rectangle belongs to the old view and has to be worked out again for the new one.
  game::VisibleRect::resetForTests();
}

void GameFixture::writeLevel(int number, const std::string& xml) {
  char name[32];
  // Level 1 becomes "res/XML/001.xml" under the temporary directory, which stands ahead of the
  // real assets on the search path.
  std::snprintf(name, sizeof name, "res/XML/%03d.xml", number);
  temp_.write(name, xml);
}

void GameFixture::writeLevel(int number, int type, int target, std::string_view picture) {
  writeLevel(number, levelXml(type, target, parseBoard(picture)));
}

void GameFixture::startWith(game::StartScene first) {
  std::string message;
  EXPECT_TRUE(game::startGame(first, message)) << message;
}

game::PlayLayer* GameFixture::startPlay() {
  startWith(game::StartScene::Play);
  // A fatal assertion cannot be used in a function that returns a value, so after a failure the
  // caller can still receive null.
  EXPECT_NE(game::currentPlayLayer, nullptr);
  return game::currentPlayLayer;
}

engine::Vec2 GameFixture::worldCentre(const engine::Node& node) {
  const engine::Rect box = node.getBoundingBox();
  // The box is in the parent's coordinates, hence the conversion through the parent below. An
  // origin of (10, 20) and a size of 40 x 60 give (30, 50).
  const engine::Vec2 centre{box.origin.x + box.size.width / 2, box.origin.y + box.size.height / 2};
  const engine::Node* parent = node.getParent();
  return parent != nullptr ? parent->convertToWorldSpace(centre) : centre;
}

void GameFixture::runUntilBoardFilled() {
  // The layer turning its touches on is the sign that the board is filled. The limit of 600 frames
  // is 10 s of game time.
  for (int frame = 0; frame < 600 && !play().touchEnabled; ++frame)
    advanceFrames(1);
  ASSERT_TRUE(play().touchEnabled) << "initMatrix did not run within 10 s";
}

void GameFixture::runUntilPlayable() {
  runUntilBoardFilled();
  // Start blocker 2.5 s (a menu alone in popupNode), then the level-target tip, closed by a
  // tap anywhere. The top row lands 1.6 s + its fall + the bounce after initMatrix.
  auto blockerUp = [this] {
    const auto& children = play().popupNode->getChildren();
    // Exactly one child that is a menu counts as the blocker; an empty node or the tip ends the
    // wait.
    return children.size() == 1 && dynamic_cast<engine::Menu*>(children[0].get()) != nullptr;
  };
  for (int frame = 0; frame < 600 && blockerUp(); ++frame)
    advanceFrames(1);
  ASSERT_FALSE(blockerUp()) << "start blocker still there";
  if (play().popupNode->getChildrenCount() > 0)
    tap(play().visibleSize.width / 2, play().visibleSize.height / 2);
  // Checked with no frame in between, so the tap itself has to remove the tip.
  ASSERT_EQ(play().popupNode->getChildrenCount(), 0U) << "level-target tip still there";
  for (int frame = 0; frame < 600; ++frame) {
    // A block of kind 3 with one running action is still landing; an animal of kind 7 needs two,
    // since one is its idle animation.
    bool landing = false;
    for (const game::QuobiSprite* piece : play().grid) {
      // The idle animation of an animal is its one endless action.
      if (piece != nullptr &&
          piece->getNumberOfRunningActions() > (piece->getImgIndex() > 4 ? 1U : 0U))
        landing = true;
    }
    if (!landing) return;
    advanceFrames(1);
  }
  FAIL() << "pieces still dropping after 10 s";
}

// Aims at the node's position, not at the middle of its bounding box as worldCentre does; the two
// differ when the anchor is off centre.
void GameFixture::tapAnchor(const engine::Node* node) {
  ASSERT_NE(node, nullptr);
  const engine::Node* parent = node->getParent();
  const engine::Vec2 at =
      parent != nullptr ? parent->convertToWorldSpace(node->getPosition()) : node->getPosition();
  tap(at);
}

engine::Vec2 GameFixture::cellCentre(int row, int col) const {
  return play().convertToWorldSpace(play().positionOfItem(row, col));
}

void GameFixture::placeBoard(std::string_view picture) {
  game::PlayLayer& layer = play();
  const BoardKinds kinds = parseBoard(picture);
  // Taken by reference, so that the grid's own slot is emptied along with the sprite's removal
  // from its parent.
  for (auto& piece : layer.grid) {
    if (piece != nullptr) piece->removeFromParent();
    piece = nullptr;
  }
  for (int row = 0; row < game::kGridHeight; ++row) {
    for (int col = 0; col < game::kGridWidth; ++col) {
      const int kind = kinds[static_cast<std::size_t>(row * game::kGridWidth + col)];
      if (kind == -1) continue;
      game::QuobiSprite* piece = game::QuobiSprite::create(row, col, kind);
      ASSERT_NE(piece, nullptr);
      piece->setPosition(layer.positionOfItem(row, col));
      piece->setNormal();
      layer.pieceBatch->addChild(piece, 4);
      // The piece has to be in both the batch and the grid, under the row and column it was
      // created with, or boardConsistent reports it.
      layer.grid[static_cast<std::size_t>(row * game::kGridWidth + col)] = piece;
    }
  }
}

std::vector<engine::AudioRecord> GameFixture::audio(const std::string& op,
                                                    const std::string& file) const {
  std::vector<engine::AudioRecord> out;
  for (const auto& record : engine::Audio::instance().records()) {
    // An empty file name matches every file. Matches are copied in the order they were recorded.
    if (record.op == op && (file.empty() || record.file == file)) out.push_back(record);
  }
  return out;
}

::testing::AssertionResult GameFixture::boardConsistent(bool settled) const {
  const game::PlayLayer& layer = play();
  // boardProblems answers with text, and an empty text means that the board is consistent. The
  // drawn board is added to a failure to show where the trouble is.
  const std::string text =
      game::boardProblems(layer, settled ? game::PiecePlaces::Settled : game::PiecePlaces::Moving);
  if (text.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << text << "board:\n" << drawBoard(boardOf(layer));
}

game::PlayLayer& GameFixture::play() const {
  if (game::currentPlayLayer == nullptr) {
    std::fprintf(stderr, "GameFixture::play: no play layer is running\n");
    // The function returns a reference, so without a layer there is nothing it could return after
    // a mere test failure.
    std::abort();
  }
  return *game::currentPlayLayer;
}

} // namespace test_support

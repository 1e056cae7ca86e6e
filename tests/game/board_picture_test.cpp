// The board-picture helper every play-scene test relies on.

#include "support/game_fixture.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace {

using test_support::BoardKinds;
using test_support::drawBoard;
using test_support::normalizeBoard;
using test_support::parseBoard;

TEST(BoardPictureTest, RowsTopFirstBottomAligned) {
  // The line breaks at both ends of the raw string add no rows: the last written line becomes
  // cells 0 to 9, the one above it cells 10 to 19.
  const BoardKinds kinds = parseBoard(R"(
    B G . R
    c d p s o Y
  )");
  const int row1[] = {0, 1, -1, 3};
  const int row0[] = {5, 6, 7, 8, 9, 4};
  for (int col = 0; col < 4; ++col)
    EXPECT_EQ(kinds[static_cast<std::size_t>(10 + col)], row1[col]);
  for (int col = 0; col < 6; ++col)
    EXPECT_EQ(kinds[static_cast<std::size_t>(col)], row0[col]);
  // Cells to the right of a short row and in rows above the picture are empty.
  EXPECT_EQ(kinds[6], -1);
  EXPECT_EQ(kinds[20], -1);
}

TEST(BoardPictureTest, DigitsSlashesAndSpacingAreTheSameBoard) {
  EXPECT_EQ(parseBoard("BG./cd"), parseBoard("B G .\nc d"));
  EXPECT_EQ(parseBoard("0 1 . / 5 6"), parseBoard("B G .\nc d"));
  // A blank line between two rows does count, as an empty row, so B ends up in the third row from
  // the bottom.
  EXPECT_EQ(normalizeBoard("B\n\n."),
            "B . . . . . . . . .\n. . . . . . . . . .\n. . . . . . . . . .");
}

TEST(BoardPictureTest, DrawIsCanonicalAndRoundTrips) {
  const char* picture = "d . . . . . . . . .\nB G P R Y c d p s o";
  EXPECT_EQ(drawBoard(parseBoard(picture)), picture);
  EXPECT_EQ(normalizeBoard("  BGPRY cdpso \n"), "B G P R Y c d p s o");
  EXPECT_EQ(normalizeBoard(""), "");
  // No letter stands for kind 12, so it is set directly.
  BoardKinds odd = parseBoard("B");
  odd[1] = 12;
  EXPECT_EQ(drawBoard(odd), "B ? . . . . . . . .");
}

TEST(BoardPictureTest, BadPicturesFailTheTest) {
  // The macro passes only for exactly one non-fatal failure containing this text.
  EXPECT_NONFATAL_FAILURE((void)parseBoard("B X"), "unknown cell 'X'");
  EXPECT_NONFATAL_FAILURE((void)parseBoard("BBBBBBBBBBB"), "at most 10");
  EXPECT_NONFATAL_FAILURE((void)parseBoard("B/B/B/B/B/B/B/B/B/B/B/B"), "at most 11");
}

} // namespace

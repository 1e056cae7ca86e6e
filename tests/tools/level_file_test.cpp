// Level files as the level tool reads and checks them, and the shape it writes.

#include "level_file.h"
#include "support/game_fixture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using test_support::levelXml;
using test_support::parseBoard;

// One case of the suite: the xml to write out and what reading it must report. The name becomes
// part of the generated test's name, so it must be unique in the list and hold only letters,
// digits or underscores.
struct FileCase {
  const char* name;
  std::string xml;
  const char* error; ///< a fragment of the first error line; "" for a sound file
};

std::string level(int type, int target, const char* picture) {
  return levelXml(type, target, parseBoard(picture));
}

// The fixture's file with one cell element's text replaced.
std::string withCell(const char* picture, const std::string& cell, const std::string& text) {
  std::string xml = level(1, 100, picture);
  const std::string open = "<" + cell + ">";
  // The cell must be an element the fixture writes, since the result of find goes on unchecked;
  // `at` is the first character after the opening tag.
  const auto at = xml.find(open) + open.size();
  xml.replace(at, xml.find('<', at) - at, text);
  return xml;
}

class LevelFileTest : public ::testing::TestWithParam<FileCase> {
protected:
  test_support::TempDir dir_;
};

TEST_P(LevelFileTest, ChecksShapeKindsAndBoard) {
  const FileCase& c = GetParam();
  const std::string path = dir_.write("001.xml", c.xml);
  const levels::LevelFile file = levels::readLevelFile(path);
  if (std::string(c.error).empty()) {
    EXPECT_TRUE(file.ok()) << (file.errors.empty() ? "" : file.errors.front());
    return;
  }
  // Stops here on a sound result, because the lines below read the first error and there would be
  // none.
  ASSERT_FALSE(file.ok());
  // A backward search from position 0 can match only at the start, so this tests that the line
  // begins with the path.
  EXPECT_EQ(file.errors.front().rfind(path + ": ", 0), 0U) << "names the file";
  EXPECT_NE(file.errors.front().find(c.error), std::string::npos) << file.errors.front();
}

// The value numbers in the messages count type as 0 and target as 1, then the cells row by row
// from the bottom: 2 + row x 10 + col. Row 3, col 4 is therefore value 36, and a full record has 2
// + 110 = 112 values.
INSTANTIATE_TEST_SUITE_P(
    Cases, LevelFileTest,
    ::testing::Values(
        FileCase{"Sound", level(1, 100, "R R B"), ""},
        FileCase{"SoundRescue", level(2, 1, "o / R R B"), ""},
        FileCase{"NotXml", "<level><Data>", "not well-formed XML"},
        FileCase{"NoData", "<level><type>1</type></level>", "holds 0 \"Data\" elements"},
        FileCase{"ShortRecord", "<level><Data><a>1</a><b>5</b><c>0</c></Data></level>",
                 "holds 3 values, not 112"},
        FileCase{"TypeThree", level(3, 100, "R R"), "value 0: type 3"},
        FileCase{"TargetZero", level(1, 0, "R R"), "value 1: target 0"},
        FileCase{"KindTwelve", withCell("R R", "c0_1", "12"),
                 "value 3 (cell row 0, col 1): kind 12 outside -1..9"},
        FileCase{"NotANumber", withCell("R R", "c3_4", "x"),
                 "value 36 (cell row 3, col 4) (<c3_4>): \"x\" is not a whole number"},
        FileCase{"Floating", level(1, 100, "R / . R / R R"), "a piece over an empty cell"},
        FileCase{"EmptyColumnFirst", level(1, 100, ". R R"), "right of an empty column"},
        FileCase{"AnimalInAScoreLevel", level(1, 100, "o / R R"), "a score level holds 1 animals"},
        FileCase{"AnimalOnTheBottomRow", level(2, 1, "R R / o B"), "an animal on the bottom row"},
        FileCase{"RescueTargetTooHigh", level(2, 3, "o / R R"), "rescue target 3 but only 1"},
        FileCase{"NoFirstMove", level(1, 100, "R B R"), "no first move"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(LevelFileWriteTest, WrittenFilesReadBackTheSameLevel) {
  test_support::TempDir dir;
  board_rules::Level written;
  written.type = board_rules::kRescueType;
  written.target = 2;
  // Two animals for a target of 2, both above the bottom row, and columns of equal colours that
  // give a first move: the file must pass the reader's checks before its cells can be compared.
  const auto kinds = parseBoard("d . o / R G B / R G B");
  std::copy(kinds.begin(), kinds.end(), written.cells.begin());
  const std::string path = dir.write("012.xml", levels::levelXml(12, written));
  const levels::LevelFile read = levels::readLevelFile(path);
  ASSERT_TRUE(read.ok()) << read.errors.front();
  EXPECT_EQ(read.level.type, written.type);
  EXPECT_EQ(read.level.target, written.target);
  EXPECT_EQ(read.level.cells, written.cells);
  EXPECT_EQ(levels::levelFileName(12), "012.xml");
  EXPECT_EQ(levels::levelFileName(1000), "1000.xml");
  EXPECT_FALSE(levels::readLevelFile(dir.file("missing.xml")).ok());
}

} // namespace

// The level file reader (saxmdl) and PlayLayer::getlevxmdl, through real files found by the
// asset lookup.

#include "engine/asset_lookup.h"
#include "engine/settings_store.h"
#include "level/saxmdl.h"
#include "play/play_layer.h"
#include "support/game_fixture.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using test_support::GameFixture;

struct LoaderCase {
  // Also becomes the last part of the test's name, so it must be unique and made of letters,
  // digits and underscores.
  const char* name;
  std::string xml;
  std::vector<int> expected; // levelData from index 0; every later value must be 0
};

// Element v0 holds 1, v1 holds 2 and so on. No name repeats, so no entry replaces another and the
// values keep their order.
std::string manyValues(int count) {
  std::string xml = "<L><Data>";
  for (int i = 0; i < count; ++i)
    xml += "<v" + std::to_string(i) + ">" + std::to_string(i + 1) + "</v" + std::to_string(i) + ">";
  return xml + "</Data></L>";
}

// The first n values that manyValues and manyAttributes produce, as levelData should hold them.
std::vector<int> oneToN(int n) {
  std::vector<int> out;
  for (int i = 1; i <= n; ++i)
    out.push_back(i);
  return out;
}

// Entries collect in order until a Data element ends; they are then written from index 0. In
// RepeatedNameMovesToTheEnd, a=1 and b=2 are set, then a=3 leaves its old place and goes behind b,
// and c=4 follows: 2, 3, 4. In SecondDataOverwritesFromIndexZero the second record has one entry,
// so only index 0 changes and 2 and 3 stay. A root that is never closed gives nothing, although
// its Data was complete. The lowest int is written as -2147483647 - 1 because 2147483648 is too
// big for an int.
const LoaderCase kLoaderCases[] = {
    {"DocumentOrderWhateverTheNames",
     "<Level>\n  <Data>\n    <type>2</type>\n    <target>3</target>\n    <zz>5</zz>\n    "
     "<aa>-1</aa>\n  </Data>\n</Level>\n",
     {2, 3, 5, -1}},
    {"RepeatedNameMovesToTheEnd",
     "<L><Data><a>1</a><b>2</b><a>3</a><c>4</c></Data></L>",
     {2, 3, 4}},
    {"AttributeOfDataComesFirst", "<L><Data version=\"7\"><a>1</a><b>2</b></Data></L>", {7, 1, 2}},
    {"AttributesBeforeText", "<L><Data><a x=\"5\" y=\"6\">1</a></Data></L>", {5, 6, 1}},
    {"ElementBeforeDataJoinsTheFirstRecord",
     "<L><title>9</title><Data><a>1</a></Data></L>",
     {9, 1}},
    {"SecondDataOverwritesFromIndexZero",
     "<L><Data><a>1</a><b>2</b><c>3</c></Data><Data><d>8</d></Data></L>",
     {8, 2, 3}},
    {"RootAttributesIgnored", "<L id=\"4\" n=\"5\"><Data><a>1</a></Data></L>", {1}},
    {"TextAfterAnEndTagReplacesThatElement", "<L><Data><a>1</a>5<b>2</b></Data></L>", {5, 2}},
    {"EntriesAfterTheLastDataDropped", "<L><Data><a>1</a></Data><z>9</z></L>", {1}},
    {"ElementsWithoutTextDropOut",
     "<L><Data><a>1</a><b></b><c/><d>  \n </d><e>4</e></Data></L>",
     {1, 4}},
    {"IntegerRules",
     "<L><Data><a>-1</a><b> 7 </b><c>12abc</c><d>abc</d><e>x</e><f>+3</f><g>\t-0</g></Data></L>",
     {-1, 7, 12, 0, 0, 3, 0}},
    {"HugeNumberClamps",
     "<L><Data><a>99999999999</a><b>-99999999999</b></Data></L>",
     {2147483647, -2147483647 - 1}},
    {"MalformedDocumentGivesNothing", "<L><Data><a>1</a><b>2</b></Data>", {}},
    {"NoDataElementGivesNothing", "<L><a>1</a><b>2</b></L>", {}},
    {"AtMost442Values", manyValues(450), oneToN(442)},
};

class LevelLoaderTest : public GameFixture, public ::testing::WithParamInterface<LoaderCase> {};

TEST_P(LevelLoaderTest, FillsLevelData) {
  // Written before create(), which loads level 1 itself: no getlevxmdl call follows, and levelData
  // is read straight away.
  writeLevel(1, GetParam().xml);
  game::PlayLayer* layer = game::PlayLayer::create();
  ASSERT_NE(layer, nullptr);
  const std::vector<int>& expected = GetParam().expected;
  for (std::size_t i = 0; i < layer->levelData.size(); ++i) {
    // The loop covers the whole array, so a value left behind the expected ones fails too: after
    // {2, 3, 4}, index 3 and everything above it must be 0.
    const int want = i < expected.size() ? expected[i] : 0;
    // An ASSERT, so a shifted level reports its first wrong index and not hundreds of them.
    ASSERT_EQ(layer->levelData[i], want) << "levelData[" << i << "]";
  }
}

INSTANTIATE_TEST_SUITE_P(Files, LevelLoaderTest, ::testing::ValuesIn(kLoaderCases),
                         [](const auto& param) { return std::string(param.param.name); });

class LevelFileTest : public GameFixture {};

TEST_F(LevelFileTest, FileNameAndLogLine) {
  struct Case {
    int number;
    const char* fileName;
  };
  // Numbers are padded with zeros to three digits; 1000 is longer and keeps all four.
  const Case cases[] = {{7, "007.xml"}, {12, "012.xml"}, {123, "123.xml"}, {1000, "1000.xml"}};
  game::PlayLayer* layer = game::PlayLayer::create();
  ASSERT_NE(layer, nullptr);
  for (const Case& c : cases) {
    // The file's only value is its own number, so a value left over from the case before can't
    // pass.
    writeLevel(c.number, "<L><Data><a>" + std::to_string(c.number) + "</a></Data></L>");
    const std::string fullPath = temp_.file(std::string("res/XML/") + c.fileName);
    log_.clear();
    layer->getlevxmdl(c.number);
    EXPECT_EQ(layer->levelData[0], c.number) << c.fileName;
    // One log entry holds the full path, a comma, a CR LF and then the bare file name.
    EXPECT_TRUE(log_.contains(fullPath + ",\r\n" + c.fileName)) << c.fileName;
  }
}

TEST_F(LevelFileTest, MissingFileLeavesLevelDataAlone) {
  writeLevel(1, 1, 500, "B G");
  game::PlayLayer* layer = game::PlayLayer::create();
  ASSERT_NE(layer, nullptr);
  // A copy of the whole array, to be compared after the failed load.
  const auto before = layer->levelData;
  // Shows that level 1 really was loaded; otherwise an array of zeros could count as left alone.
  ASSERT_EQ(before[1], 500);
  // A file that the lookup can't find gives a null reader, and getlevxmdl(99), which asks for the
  // same name, must then leave the array as it is.
  EXPECT_EQ(game::saxmdl::parser("099.xml", "Data"), nullptr);
  layer->getlevxmdl(99);
  EXPECT_EQ(layer->levelData, before);
}

TEST_F(LevelFileTest, OversizedOrNonRegularFileLeavesLevelDataAlone) {
  writeLevel(1, 1, 500, "B G");
  game::PlayLayer* layer = game::PlayLayer::create();
  ASSERT_NE(layer, nullptr);
  const auto before = layer->levelData;
  writeLevel(902, "<L><Data><a>9</a></Data></L>");
  // 100u << 20 is 104857600 bytes, the size in the expected message and a hundred times the limit
  // of 1048576. The file still begins with a well-formed level, so its start alone gives no reason
  // to refuse it.
  std::filesystem::resize_file(temp_.file("res/XML/902.xml"), 100u << 20);
  // Numbers no real level has, so the real assets behind the test folder cannot stand in.
  // A FIFO would block a plain read for ever; the lookup finds only regular files.
  ASSERT_EQ(::mkfifo(temp_.file("res/XML/903.xml").c_str(), 0600), 0);
  log_.clear();
  layer->getlevxmdl(902);
  layer->getlevxmdl(903);
  EXPECT_EQ(layer->levelData, before);
  EXPECT_TRUE(log_.contains("902.xml is 104857600 bytes, more than the 1048576 allowed"));
  // The FIFO is reported as not found, the same as a file that doesn't exist.
  EXPECT_TRUE(log_.contains("saxmdl: 903.xml not found"));
}

TEST_F(LevelFileTest, NoFileGivesAScoreLevelOfBluePieces) {
  // Only the test's own folder is searched, and it holds no 001.xml.
  engine::AssetLookup::instance().setSearchPaths({temp_.path().string()});
  // create() must succeed even without a level file; levelData is then zero throughout.
  game::PlayLayer* layer = game::PlayLayer::create();
  ASSERT_NE(layer, nullptr);
  for (int value : layer->levelData)
    ASSERT_EQ(value, 0);
}

TEST_F(LevelFileTest, FoundByBareNameInsideResXml) {
  // Only in "res/XML" of the search path: the resolution order finds it by its bare name.
  writeLevel(5, "<L><Data><a>55</a></Data></L>");
  game::saxmdl* reader = game::saxmdl::parser("005.xml", "Data");
  ASSERT_NE(reader, nullptr);
  // Checked with an ASSERT because records[0] is read next.
  ASSERT_EQ(reader->records.size(), 1U);
  EXPECT_EQ(reader->records[0].names(), std::vector<std::string>{"a"});
  EXPECT_EQ(reader->records[0].get("a"), "55");
  // The state used during parsing is back at its start values once parser() returns; what remains
  // to be read is the records.
  EXPECT_FALSE(reader->started);
  EXPECT_TRUE(reader->rootName.empty());
}

TEST_F(LevelFileTest, TypicalFileWithCommentsAndCrlf) {
  // Binary mode keeps the CR LF line ends as they are, which this test needs.
  std::ifstream in(std::string(QUOBI_TEST_DATA_DIR) + "/game/typical_level.xml", std::ios::binary);
  ASSERT_TRUE(in) << "test data missing";
  std::ostringstream contents;
  contents << in.rdbuf();
  writeLevel(1, contents.str());
  game::PlayLayer* layer = game::PlayLayer::create();
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->levelData[0], 2);
  EXPECT_EQ(layer->levelData[1], 3);
  // The grid of 11 rows by 10 columns follows the two leading values, so a cell is at 2 + row * 10
  // + col. The last cell, row 10 column 9, is at 111, which makes 112 the first index past the
  // grid.
  for (int row = 0; row < 11; ++row) {
    for (int col = 0; col < 10; ++col) {
      // The test file's pattern: row 3, column 4 adds up to 7 and holds -1 at index 36, while row
      // 0, column 1 holds its column number, 1, at index 3.
      const int expected = (row + col) % 7 == 0 ? -1 : col;
      EXPECT_EQ(layer->levelData[static_cast<std::size_t>(2 + row * 10 + col)], expected)
          << row << "," << col;
    }
  }
  EXPECT_EQ(layer->levelData[112], 0);
}

TEST(SaxRecordTest, SettingANameAgainMovesItToTheEnd) {
  game::SaxRecord record;
  record.set("a", "1");
  record.set("b", "2");
  record.set("a", "3");
  EXPECT_EQ(record.names(), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(record.get("a"), "3");
  // Setting "a" again replaced its entry and added none.
  EXPECT_EQ(record.size(), 2U);
}

// A record keeps what levelData can take and a margin; the rest of a huge file is dropped with
// one log line, and a name already kept still moves to the end.
struct RecordLimitCase {
  const char* name;
  std::string xml;
  // Unlike the expected values of LoaderCase, these are only the leading ones; what follows them
  // is not checked.
  std::vector<int> first; // levelData from index 0
};

// Puts all values on one empty element, so the record fills from attributes alone: a0 is 1, a1 is
// 2.
std::string manyAttributes(int count) {
  std::string xml = "<L><Data><v";
  for (int i = 0; i < count; ++i)
    xml += " a" + std::to_string(i) + "=\"" + std::to_string(i + 1) + "\"";
  return xml + "/></Data></L>";
}

class RecordLimitTest : public GameFixture,
                        public ::testing::WithParamInterface<RecordLimitCase> {};

TEST_P(RecordLimitTest, KeepsAtMostItsLimitAndSaysSo) {
  writeLevel(1, GetParam().xml);
  // The reader is called directly first, to look at the record itself, which levelData can't show:
  // 512 entries are kept but only 442 fit the array.
  game::saxmdl* reader = game::saxmdl::parser("001.xml", "Data");
  ASSERT_NE(reader, nullptr);
  ASSERT_EQ(reader->records.size(), 1U);
  EXPECT_EQ(reader->records[0].size(), game::SaxRecord::kMaxEntries);
  // Counted before create() below, which reads the same file again and could log the line once
  // more.
  EXPECT_EQ(log_.count("saxmdl: a record holds at most 512 names"), 1U);
  game::PlayLayer* layer = game::PlayLayer::create();
  ASSERT_NE(layer, nullptr);
  const std::vector<int>& first = GetParam().first;
  for (std::size_t i = 0; i < first.size(); ++i)
    EXPECT_EQ(layer->levelData[i], first[i]) << "levelData[" << i << "]";
}

// "</Data></L>" is 11 characters long, so the extra v0 goes in just before Data closes. By then v0
// to v511 are kept and v512 to v599 dropped. Setting v0 again needs no new place: it moves behind
// v511, and v1, v2 and v3 lead with 2, 3 and 4.
INSTANTIATE_TEST_SUITE_P(
    Files, RecordLimitTest,
    ::testing::Values(RecordLimitCase{"ManyAttributes", manyAttributes(20000), oneToN(442)},
                      RecordLimitCase{"ManyElements", manyValues(20000), oneToN(442)},
                      // v0 is set again after the record is full: it moves, v1 comes first.
                      RecordLimitCase{
                          "AKeptNameStillMoves",
                          manyValues(600).insert(manyValues(600).size() - 11, "<v0>77</v0>"),
                          {2, 3, 4}}),
    [](const auto& param) { return std::string(param.param.name); });

} // namespace

/*
 * Turns level files into board_rules::Level values and back, and gathers a readable list of
 * everything wrong with a file. Expat calls three handlers that share one Reader, which collects
 * name and text pairs into records. The reading function then takes the values by position, not by
 * name, and fills the level from them. The rules about the board as a whole are tested last, and
 * only when no earlier error was found. The writer puts out the same order of values the reader
 * counts on.
 */
#include "level_file.h"

#include <cctype>
#include <cstdio>
#include <expat.h>
#include <fstream>
#include <sstream>
#include <utility>

namespace levels {

using board_rules::kCells;
using board_rules::kWidth;

namespace {

using Record = std::vector<std::pair<std::string, std::string>>;

// The game's record rules: a name set again moves to the end with its new value.
void setEntry(Record& record, const std::string& name, std::string value) {
  // Without the erase a repeated name would add a value and shift the position of every later one,
  // and position alone decides what a value means.
  std::erase_if(record, [&](const auto& entry) { return entry.first == name; });
  record.emplace_back(name, std::move(value));
}

// State shared by the expat handlers, which get it through the user data pointer. It has to
// outlive the parse.
struct Reader {
  // Empty while no root element is open; text is kept only when it is set.
  std::string rootName;
  bool started = false;
  std::vector<Record> records;
  Record current;
  std::string currentElement;
};

void onStart(void* data, const XML_Char* name, const XML_Char** attributes) {
  auto& reader = *static_cast<Reader*>(data);
  reader.currentElement = name;
  // The first element is the root. Returning here keeps its attributes out of the record, so the
  // number, kind and layout that levelXml writes there are not counted as values.
  if (!reader.started) {
    reader.started = true;
    reader.rootName = name;
    return;
  }
  // Expat passes names and values alternately in one array ended by a null, hence the step of two.
  for (int i = 0; attributes[i] != nullptr; i += 2)
    setEntry(reader.current, attributes[i], attributes[i + 1]);
}

void onEnd(void* data, const XML_Char* name) {
  auto& reader = *static_cast<Reader*>(data);
  if (std::string(name) == "Data") {
    reader.records.push_back(std::move(reader.current));
    // A moved-from vector is valid but its content is unspecified; clearing makes sure the next
    // record starts empty.
    reader.current.clear();
  } else if (reader.rootName == name) {
    reader.started = false;
    reader.rootName.clear();
  }
}

void onText(void* data, const XML_Char* text, int length) {
  auto& reader = *static_cast<Reader*>(data);
  const std::string piece(text, static_cast<std::size_t>(length));
  // White space between tags is no text.
  if (piece.find_first_not_of(" \t\r\n") == std::string::npos) return;
  // The current element stays the last one opened even after its end tag. That is why white space
  // had to be dropped above: the line break after a closing tag would otherwise replace the value
  // just stored.
  if (!reader.rootName.empty()) setEntry(reader.current, reader.currentElement, piece);
}

// A whole decimal number, white space around it allowed.
bool wholeNumber(const std::string& text, int& value) {
  std::size_t begin = text.find_first_not_of(" \t\r\n");
  std::size_t end = text.find_last_not_of(" \t\r\n");
  // Empty or blank text ends here, so the substring below has at least one character.
  if (begin == std::string::npos) return false;
  std::string digits = text.substr(begin, end - begin + 1);
  std::size_t i = digits[0] == '-' || digits[0] == '+' ? 1 : 0;
  // A lone sign is refused here. The length limit counts the sign too.
  if (i == digits.size() || digits.size() > 10) return false;
  for (std::size_t j = i; j < digits.size(); ++j) {
    if (std::isdigit(static_cast<unsigned char>(digits[j])) == 0) return false;
  }
  value = std::stoi(digits);
  return true;
}

// Takes the index of a value in the record, not of a cell: type and target come first, so the cell
// is two lower. With ten columns, value 25 is cell 23, which is row 2, col 3.
std::string cellName(int index) {
  const int cell = index - 2;
  return "value " + std::to_string(index) + " (cell row " + std::to_string(cell / kWidth) +
         ", col " + std::to_string(cell % kWidth) + ")";
}

// Adds an error for each broken rule instead of stopping at the first. It expects kinds already
// within range.
void checkBoard(const std::string& path, const board_rules::Level& level,
                std::vector<std::string>& errors) {
  const auto& cells = level.cells;
  auto error = [&](const std::string& text) { errors.push_back(path + ": " + text); };
  // Starts at the second row because the bottom one has nothing beneath it. Looking one cell down
  // is enough: above a gap of any height, the lowest piece rests directly on an empty cell.
  for (int cell = kWidth; cell < kCells; ++cell) {
    if (cells[static_cast<std::size_t>(cell)] != board_rules::kEmpty &&
        cells[static_cast<std::size_t>(cell - kWidth)] == board_rules::kEmpty)
      error(cellName(cell + 2) + ": a piece over an empty cell");
  }
  // The bottom row stands for whole columns here, since a column with an empty bottom cell and
  // pieces higher up was already reported above.
  for (int col = 1; col < kWidth; ++col) {
    if (cells[static_cast<std::size_t>(col)] != board_rules::kEmpty &&
        cells[static_cast<std::size_t>(col - 1)] == board_rules::kEmpty)
      error("column " + std::to_string(col) + " stands right of an empty column");
  }
  for (int col = 0; col < kWidth; ++col) {
    if (board_rules::isAnimal(cells[static_cast<std::size_t>(col)]))
      error(cellName(col + 2) + ": an animal on the bottom row at the start");
  }
  const int animals = board_rules::animalCount(cells);
  if (!level.rescue() && animals > 0)
    error("a score level holds " + std::to_string(animals) +
          " animals (one on the bottom row would stop the dead-board test)");
  // A target below the number of animals is accepted; only one that the board could not meet is an
  // error.
  if (level.rescue() && level.target > animals)
    error("value 1: rescue target " + std::to_string(level.target) + " but only " +
          std::to_string(animals) + " animals");
  if (board_rules::isDead(cells)) error("the board has no first move");
}

} // namespace

std::string levelFileName(int number) {
  char name[32];
  std::snprintf(name, sizeof name, "%03d.xml", number);
  return name;
}

LevelFile readLevelFile(const std::string& path) {
  LevelFile result;
  auto error = [&](const std::string& text) { result.errors.push_back(path + ": " + text); };
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error("cannot be read");
    return result;
  }
  std::stringstream text;
  text << in.rdbuf();
  const std::string xml = text.str();

  Reader reader;
  // The encoding named here takes precedence over the one declared in the document.
  XML_Parser parser = XML_ParserCreate("UTF-8");
  XML_SetUserData(parser, &reader);
  XML_SetElementHandler(parser, onStart, onEnd);
  XML_SetCharacterDataHandler(parser, onText);
  const bool parsed =
      XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), XML_TRUE) == XML_STATUS_OK;
  if (!parsed) {
    // The line number and error code belong to the parser, so the message is built before the
    // parser is freed.
    error("not well-formed XML at line " + std::to_string(XML_GetCurrentLineNumber(parser)) + ": " +
          XML_ErrorString(XML_GetErrorCode(parser)));
  }
  XML_ParserFree(parser);
  if (!parsed) return result;

  if (reader.records.size() != 1) {
    error("holds " + std::to_string(reader.records.size()) + " \"Data\" elements, not 1");
    // With several records the first is still examined, so its own errors are reported along with
    // the wrong count.
    if (reader.records.empty()) return result;
  }
  const Record& record = reader.records.front();
  if (record.size() != kLevelValues) {
    error("holds " + std::to_string(record.size()) + " values, not " +
          std::to_string(kLevelValues));
  }
  // Sized to the expected count whatever the file holds: missing values stay 0 and surplus ones
  // are ignored. The count error above already marks such a file as broken.
  std::vector<int> values(kLevelValues, 0);
  for (std::size_t i = 0; i < record.size() && i < values.size(); ++i) {
    const int index = static_cast<int>(i);
    const std::string where = index < 2 ? "value " + std::to_string(index) : cellName(index);
    int value = 0;
    if (!wholeNumber(record[i].second, value)) {
      error(where + " (<" + record[i].first + ">): \"" + record[i].second +
            "\" is not a whole number");
      continue;
    }
    values[i] = value;
    if (index == 0 && value != board_rules::kScoreType && value != board_rules::kRescueType)
      error("value 0: type " + std::to_string(value) + " is neither 1 (score) nor 2 (rescue)");
    if (index == 1 && value < 1) error("value 1: target " + std::to_string(value) + " below 1");
    if (index >= 2 && (value < board_rules::kEmpty || value > board_rules::kLastKind))
      error(where + ": kind " + std::to_string(value) + " outside -1..9");
  }
  result.level.type = values[0];
  result.level.target = values[1];
  // Kinds out of range become empty cells, so the level never holds a kind that other code could
  // not index, even when errors are present.
  for (int cell = 0; cell < kCells; ++cell) {
    const int value = values[static_cast<std::size_t>(cell + 2)];
    result.level.cells[static_cast<std::size_t>(cell)] =
        value >= board_rules::kEmpty && value <= board_rules::kLastKind ? value
                                                                        : board_rules::kEmpty;
  }
  // Skipped after any earlier error, because a replaced or missing value could make sound pieces
  // look as if they float.
  if (result.ok()) checkBoard(path, result.level, result.errors);
  return result;
}

// Each cell gets an element name of its own, such as r2c3, since the reader would treat a repeated
// name as a replacement. The white space between elements is ignored on reading.
std::string levelXml(int number, const board_rules::Level& level) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  xml += "<level number=\"" + std::to_string(number) + "\" kind=\"" +
         (level.rescue() ? "rescue" : "score") +
         "\" layout=\"rows from the bottom, columns from the left\">\n  <Data>\n";
  xml += "    <type>" + std::to_string(level.type) + "</type>\n";
  xml += "    <target>" + std::to_string(level.target) + "</target>\n";
  for (int row = 0; row < board_rules::kHeight; ++row) {
    xml += "    ";
    for (int col = 0; col < kWidth; ++col) {
      const std::string name = "r" + std::to_string(row) + "c" + std::to_string(col);
      xml += "<" + name + ">";
      xml += std::to_string(level.cells[static_cast<std::size_t>(row * kWidth + col)]);
      xml += "</" + name + ">";
    }
    xml += "\n";
  }
  xml += "  </Data>\n</level>\n";
  return xml;
}

} // namespace levels

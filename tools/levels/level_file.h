#pragma once

// Level files as the game reads them: every entry of every "Data" record in document order
// (element texts and attributes inside the root, a repeated name moving to the end), 112
// values: type, target, then the 110 cells from row 0 up, each row from column 0.

#include "board_rules.h"

#include <string>
#include <vector>

namespace levels {

inline constexpr int kLevelValues = 2 + board_rules::kCells;
inline constexpr int kLevelCount = 40;

struct LevelFile {
  board_rules::Level level;
  std::vector<std::string> errors; ///< "FILE: value N: ..." lines; empty when the file is sound
  [[nodiscard]] bool ok() const { return errors.empty(); }
};

/// Reads and checks `path`: well-formed XML, one "Data" record of exactly 112 whole numbers,
/// type 1 or 2, a target of 1 or more, kinds -1..9, no piece floating over an empty cell and
/// no empty column left of a filled one, no animal in a score level and none on the bottom
/// row, a rescue target no larger than the animals on the board, and a first move.
[[nodiscard]] LevelFile readLevelFile(const std::string& path);

/// The file text of a level, in the shape of the committed files.
[[nodiscard]] std::string levelXml(int number, const board_rules::Level& level);

/// "%03d.xml" of a level number.
[[nodiscard]] std::string levelFileName(int number);

} // namespace levels

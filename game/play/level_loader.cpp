#include "level/saxmdl.h"
#include "play/play_layer.h"

#include <cstdio>

namespace game {

void PlayLayer::getlevxmdl(int levelNumber) {
  char fileName[32];
  std::snprintf(fileName, sizeof fileName, "%03d.xml", levelNumber);
  saxmdl* reader = saxmdl::parser(fileName, "Data");
  if (reader == nullptr || reader->records.empty()) return;
  for (const SaxRecord& record : reader->records) {
    // Each record writes from index 0 again; a longer earlier record keeps its tail.
    std::size_t index = 0;
    for (const auto& entry : record.entries()) {
      if (index >= levelData.size()) break;
      levelData[index] = levelValueToInt(entry.second);
      ++index;
    }
  }
}

} // namespace game

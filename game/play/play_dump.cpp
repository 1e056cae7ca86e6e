/*
 * Turns the play layer's plain values into JSON without changing the layer. Numbers and flags come
 * first under their field names, then the level data and two parallel arrays for the board. Node
 * pointers are left out, apart from what the pieces in the grid report.
 */
#include "play/play_layer.h"
#include "play/quobi_sprite.h"

namespace game {

nlohmann::ordered_json dumpPlayLayer(const PlayLayer& layer) {
  nlohmann::ordered_json out;
  out["gridWidth"] = layer.gridWidth;
  out["gridHeight"] = layer.gridHeight;
  out["gridLeft"] = layer.gridLeft;
  out["gridBottom"] = layer.gridBottom;
  out["touchEnabled"] = layer.touchEnabled;
  out["visibleSize"] = {{"w", layer.visibleSize.width}, {"h", layer.visibleSize.height}};
  out["visibleOrigin"] = {{"x", layer.visibleOrigin.x}, {"y", layer.visibleOrigin.y}};
  out["levelIndex"] = layer.levelIndex;
  out["bombCount"] = layer.bombCount;
  out["rocketCount"] = layer.rocketCount;
  out["colorfulCount"] = layer.colorfulCount;
  out["score"] = layer.score;
  out["overStarted"] = layer.overStarted;
  out["selectedCount"] = layer.selectedCount;
  out["bonusLeft"] = layer.bonusLeft;
  out["removeTimer"] = layer.removeTimer;
  out["rescuedCount"] = layer.rescuedCount;
  out["targetReached"] = layer.targetReached;
  out["activeProp"] = layer.activeProp;
  out["shopOfferCount"] = layer.shopOfferCount;
  out["tipPending"] = layer.tipPending;
  out["goodShown"] = layer.goodShown;

  auto levelData = nlohmann::ordered_json::array();
  // Stops after type, target and the 110 cells, which makes 112 values.
  for (int i = 0; i < 2 + kGridCells; ++i)
    levelData.push_back(layer.levelData[static_cast<std::size_t>(i)]);
  out["levelData"] = std::move(levelData);

  auto grid = nlohmann::ordered_json::array();
  auto marked = nlohmann::ordered_json::array();
  // Both arrays follow the grid's order, so index 23 is row 2, column 3, whose loaded kind is at
  // `levelData` index 25. An empty cell gives -1 and false.
  for (const QuobiSprite* piece : layer.grid) {
    grid.push_back(piece != nullptr ? piece->getImgIndex() : -1);
    marked.push_back(piece != nullptr && piece->getIsNeedRemove());
  }
  out["grid"] = std::move(grid);
  out["marked"] = std::move(marked);
  return out;
}

} // namespace game

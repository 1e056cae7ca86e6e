#include "app/game_entry.h"

namespace game {

// Placeholder until start-up and the play scene exist; replaced by the real start-up.
bool startGame(StartScene first, std::string& message) {
  (void)first;
  message = "no scene is built yet";
  return false;
}

void enterBackground() {}
void enterForeground() {}

std::optional<engine::Vec2> cellWorldPosition(int row, int col) {
  (void)row;
  (void)col;
  return std::nullopt;
}

std::optional<nlohmann::json> dumpPlay() { return std::nullopt; }

} // namespace game

#pragma once

#include "engine/geometry.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace game {

enum class StartScene { Loading, Menu, Play };

/// Runs start-up the way the platform glue does (application object, context attributes,
/// start-up handler) with `first` as the first scene. False, with `message` set, when that
/// scene cannot be started. The stage's view may already exist (the runner creates it).
bool startGame(StartScene first, std::string& message);

/// Starts decoding the pictures `first` shows in its first frame, on threads of their own, and
/// returns at once: what the platform does before `startGame` (opening a window) hides the
/// decoding, and the scene takes the pictures as if it had decoded them itself. Needs the asset
/// lookup's search paths.
void decodeFirstSceneAhead(StartScene first);

/// The background and foreground handlers of the running application.
void enterBackground();
void enterForeground();

/// The back key (Escape on a desktop): opens the pause menu while a play layer runs and no
/// popup covers its board, otherwise does nothing but say so in the log.
void pressBack();

/// "Quobiland", with the level's number while a play layer runs: the window's title.
std::string windowTitle();

/// World position (design units) of the centre of board cell (row, col) while a play layer
/// runs; nullopt otherwise or when the board has no such cell.
std::optional<engine::Vec2> cellWorldPosition(int row, int col);

/// Every field of the running play layer by its own name, plus "levelData" (first 112 values),
/// "grid" (110 kinds, -1 for empty) and "marked" (110 booleans); nullopt when none runs.
std::optional<nlohmann::ordered_json> dumpPlay();

} // namespace game

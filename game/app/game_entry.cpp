/*
 * The functions through which code outside the game drives it: start it, send it to the background
 * and back, press the back key and read its state. Starting goes through the registered
 * application object, while the back key and the queries work on currentPlayLayer and must cope
 * with its being null. decodeFirstSceneAhead is meant to come before startGame, so that decoding
 * overlaps with the platform's own work.
 */
#include "app/game_entry.h"

#include "app/game_app.h"
#include "engine/application.h"
#include "engine/log.h"
#include "engine/sprite_frame.h"
#include "engine/texture.h"
#include "play/helpers.h"
#include "play/node_tags.h"
#include "play/play_layer.h"
#include "scenes/hello_world.h"
#include "scenes/loading_sence.h"

#include <iterator>

namespace game {

// An application registered earlier is reused if it is a GameApp; one of another type is refused,
// with its reason in message.
bool startGame(StartScene first, std::string& message) {
  if (engine::Application::getInstance() == nullptr) {
    new GameApp(); // NOLINT: registers itself and lives until the process ends
  }
  auto* app = dynamic_cast<GameApp*>(engine::Application::getInstance());
  if (app == nullptr) {
    message = "another application object is registered";
    return false;
  }
  // Must come before run, because the start-up handler reads this choice when it builds the scene.
  GameApp::setFirstScene(first);
  app->run();
  // Overwrites whatever the caller had in message, so it is empty after a successful start.
  message = GameApp::firstSceneProblem();
  return message.empty();
}

void decodeFirstSceneAhead(StartScene first) {
  // The application may not have started yet, so the folders must be set here for the names below
  // to be found.
  GameApp::useAssetFolders();
  auto& frames = engine::SpriteFrameCache::instance();
  auto& textures = engine::TextureCache::instance();
  switch (first) {
  case StartScene::Loading:
    frames.decodeAhead({kLoadingAtlas});
    textures.decodeAhead({kLoadingBackground});
    break;
  case StartScene::Menu:
    frames.decodeAhead({kMenuAtlas});
    textures.decodeAhead({kMenuBackground});
    break;
  case StartScene::Play:
    frames.decodeAhead({std::begin(kGameAtlases), std::end(kGameAtlases)});
    textures.decodeAhead({kPlayBackground});
    break;
  }
}

void enterBackground() {
  if (auto* app = engine::Application::getInstance()) app->applicationDidEnterBackground();
}

void enterForeground() {
  if (auto* app = engine::Application::getInstance()) app->applicationWillEnterForeground();
}

// The order of the tests matters. The pause panel is itself a child of popupNode, so it must be
// recognised before the general popup test, which would otherwise swallow the key and leave the
// game paused.
void pressBack() {
  if (currentPlayLayer == nullptr) {
    engine::log("back key: no play scene; nothing to pause");
    return;
  }
  const engine::Node* popups = currentPlayLayer->popupNode;
  // Back in the pause menu is its continue button: the panel is the popup showing "pause_bg.png".
  const engine::Node* panel = popups != nullptr ? popups->getChildByTag(kPopupTag) : nullptr;
  if (panel != nullptr && panel->getDebugFrameName() == "pause_bg.png") {
    engine::log("back key: play resumes");
    currentPlayLayer->goContinue(nullptr);
    return;
  }
  // The shop's shade hangs under propPopupNode, so the child count of popupNode below would not
  // reveal it.
  const engine::Node* props = currentPlayLayer->propPopupNode;
  if (props != nullptr && props->getChildByTag(kShopShadeTag) != nullptr) {
    engine::log("back key: the shop covers the board; nothing to pause");
    return;
  }
  if (popups != nullptr && popups->getChildrenCount() > 0) {
    engine::log("back key: a popup covers the board; nothing to pause");
    return;
  }
  currentPlayLayer->game_pause(nullptr);
}

std::string windowTitle() {
  if (currentPlayLayer == nullptr) return "Quobiland";
  // levelIndex counts from zero: index 0 shows as "level 1".
  return "Quobiland - level " + std::to_string(currentPlayLayer->levelIndex + 1);
}

std::optional<engine::Vec2> cellWorldPosition(int row, int col) {
  if (currentPlayLayer == nullptr) return std::nullopt;
  // The upper bounds are exclusive: row kGridHeight and column kGridWidth are already off the
  // board. Checking here keeps bad indices from positionOfItem.
  if (row < 0 || row >= kGridHeight || col < 0 || col >= kGridWidth) return std::nullopt;
  // positionOfItem answers in the layer's own coordinates; the conversion takes the layer's place
  // in the scene into account.
  return currentPlayLayer->convertToWorldSpace(currentPlayLayer->positionOfItem(row, col));
}

std::optional<nlohmann::ordered_json> dumpPlay() {
  if (currentPlayLayer == nullptr) return std::nullopt;
  return dumpPlayLayer(*currentPlayLayer);
}

} // namespace game

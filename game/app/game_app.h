#pragma once

#include "app/game_entry.h"
#include "engine/application.h"

#include <jni.h>
#include <string>

namespace game {

/// The game's application object: surface attributes, start-up and the lifecycle handlers.
/// One instance, created by the application-creation entry (or `startGame`) and never freed.
class GameApp : public engine::Application {
public:
  void initGLContextAttrs() override;
  /// Configures the view, asset lookup and frame rate, then runs the first scene. Always true.
  bool applicationDidFinishLaunching() override;
  /// Stops the frame loop; audio is left alone.
  void applicationDidEnterBackground() override;
  /// Starts the frame loop again; audio is left alone.
  void applicationWillEnterForeground() override;

  /// The scene the next start-up runs first (the loading scene unless told otherwise).
  static void setFirstScene(StartScene scene);
  /// Why the last start-up ran no first scene; empty when it ran one.
  static const std::string& firstSceneProblem();
  /// Where the asset lookup finds the game's files under each search path.
  static void useAssetFolders();
};

} // namespace game

extern "C" {
/// Application-creation entry, called once by the host glue: logs under "main" and creates the
/// GameApp (a second call keeps the first application).
JNIEXPORT void JNICALL quobiCreateApplication(JNIEnv* env, jobject activity);
}

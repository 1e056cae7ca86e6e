#pragma once

namespace game {

/// Analytics facade. The lifecycle hooks, `end` and `event` do nothing; the level reports go
/// through the host helper facade, which only logs. Level numbers are one-based
/// (`levelIndex` + 1). Main thread only.
class VeltoUmeng {
public:
  /// At start-up.
  static void init();
  /// When the app goes to the background.
  static void onEnterBackground();
  /// When the app returns to the foreground.
  static void onEnterForeground();
  static void end();
  /// When a play scene is set up.
  static void startLevel(int level);
  /// When a level is won.
  static void finishLevel(int level);
  /// When a level is lost.
  static void failLevel(int level);
  /// A named event, such as "exit_game" with the level.
  static void event(const char* name, int value);
};

} // namespace game

#pragma once

namespace game {

/// Analytics facade. Each call only writes one line to the debug log: no analytics service
/// is reached. Main thread only.
class VeltoUmeng {
public:
  /// At start-up.
  static void init();
  /// When the app goes to the background.
  static void onEnterBackground();
  /// When the app returns to the foreground.
  static void onEnterForeground();
  /// When a play scene is set up; `level` is one-based.
  static void startLevel(int level);
};

} // namespace game

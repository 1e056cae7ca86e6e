#pragma once

#include <array>
#include <string>

namespace game {

/// Coins of the five coin packs, index 0 to 4; `coins_name` holds their product keys.
inline constexpr std::array<int, 5> coins_num{25, 100, 300, 600, 1500};
inline constexpr std::array<const char*, 5> coins_name{"gold1", "gold2", "gold3", "gold4", "gold5"};

/// Host helper facade. Every operation but `isDianxinPhone` only writes a fixed line to the
/// debug log, or nothing, and ignores its arguments; no service is reached. Main thread only.
class MyJniHelper {
public:
  MyJniHelper() = default;
  ~MyJniHelper() = default;

  static void gameStart();
  static void gameMore();
  static void gameRate();
  static void gameOpenFacebookFansPage();
  /// `level` is one-based.
  static void gameLevelStart(int level);
  static void gameLevelEnd(int level, bool win);
  static void gameClose();
  static void gamePropUse(const std::string& name, int a, int b);
  static void gamePropBuy(const std::string& name, int a, int b);
  static void gameBonusCoins(int coins);
  /// Takes the product key of pack `index` (0 to 4); no purchase is requested.
  static void buyCoins(int index);
  static void responseBuyResult(int index, bool ok);
  /// Asks the host; false, after "isDianxinPhone failed", when it lacks the method.
  static bool isDianxinPhone();
  static void bonusCoins(int coins);
  static void showAd();
  static void hideAd();
  static void showFullAd();
  static void loadFullAd();
  static void gameRank(int rank);
  static void uploadGameScore(int a, int b);
  static void showGameRate();
  static void gameShareScore(int a, int b);
  static void gameShare(int a);
  static void sendEvent(const std::string& name);
  static void sendEvent(const std::string& name, int value);
  static void sendEvent(const std::string& name, const std::string& value);
  static void sendEvent(const std::string& name, const std::string& value, int number);
  static void sendEvent(const std::string& name, int a, int b);
};

} // namespace game

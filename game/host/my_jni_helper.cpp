/*
 * Stands between the game and its host services, with nearly every operation reduced to a fixed
 * log line or an empty body. Only isDianxinPhone goes on to the host, through callHostInt, and
 * brings an answer back. Since arguments are dropped, the log shows that an operation was called
 * but not with which level, prop or amount.
 */
#include "host/my_jni_helper.h"

#include "engine/log.h"
#include "host/app_activity.h"

namespace game {

void MyJniHelper::gameStart() { engine::log("start"); }

void MyJniHelper::gameMore() { engine::log("more"); }

void MyJniHelper::gameRate() { engine::log("rate"); }

void MyJniHelper::gameOpenFacebookFansPage() { engine::log("gameOpenFacebookFansPage"); }

// The logged text does not mention a level; search the log for "clickG+" to find level starts.
void MyJniHelper::gameLevelStart(int /*level*/) { engine::log("clickG+"); }

void MyJniHelper::gameLevelEnd(int /*level*/, bool /*win*/) { engine::log("over"); }

// Leaves no trace in the log, unlike the other level and game calls above.
void MyJniHelper::gameClose() {}

void MyJniHelper::gamePropUse(const std::string& /*name*/, int /*a*/, int /*b*/) {
  engine::log("click gamePropUse");
}

void MyJniHelper::gamePropBuy(const std::string& /*name*/, int /*a*/, int /*b*/) {
  engine::log("click gamePropBuy");
}

// The same text as gamePropBuy: bonus coins are reported as a purchase.
void MyJniHelper::gameBonusCoins(int /*coins*/) { engine::log("click gamePropBuy"); }

void MyJniHelper::buyCoins(int index) {
  // Tested while still signed: -1 cast to size_t would become a huge index. With five packs, 0 to
  // 4 pass and 5 is refused.
  if (index < 0 || index >= static_cast<int>(coins_name.size())) {
    engine::log("buyCoins: no coin pack %d; ignored", index);
    return;
  }
  [[maybe_unused]] const char* product = coins_name[static_cast<std::size_t>(index)];
}

void MyJniHelper::responseBuyResult(int /*index*/, bool /*ok*/) {}

// Two cases give false: the host lacks the method, which is logged, or it answered 0, which is
// not. Any other number, negative ones included, counts as true.
bool MyJniHelper::isDianxinPhone() {
  const auto answer = callHostInt("isDianxinPhone");
  if (!answer) {
    engine::log("isDianxinPhone failed");
    return false;
  }
  return *answer != 0;
}

// Writes nothing; it is gameBonusCoins that leaves a log line.
void MyJniHelper::bonusCoins(int /*coins*/) {}

// The four ad operations from here on are empty, so calling them changes nothing and logs nothing.
void MyJniHelper::showAd() {}

void MyJniHelper::hideAd() {}

void MyJniHelper::showFullAd() {}

void MyJniHelper::loadFullAd() {}

void MyJniHelper::gameRank(int /*rank*/) { engine::log("click gameRank"); }

void MyJniHelper::uploadGameScore(int /*a*/, int /*b*/) { engine::log("click uploadGameScore"); }

void MyJniHelper::showGameRate() { engine::log("click showGameRate"); }

void MyJniHelper::gameShareScore(int /*a*/, int /*b*/) { engine::log("gameShareScore"); }

void MyJniHelper::gameShare(int /*a*/) { engine::log("gameShare"); }

// All the sendEvent overloads write this same text, so the log cannot tell which one was called.
void MyJniHelper::sendEvent(const std::string& /*name*/) { engine::log("sendEvent"); }

void MyJniHelper::sendEvent(const std::string& /*name*/, int /*value*/) {
  engine::log("sendEvent");
}

void MyJniHelper::sendEvent(const std::string& /*name*/, const std::string& /*value*/) {
  engine::log("sendEvent");
}

void MyJniHelper::sendEvent(const std::string& /*name*/, const std::string& /*value*/,
                            int /*number*/) {
  engine::log("sendEvent");
}

void MyJniHelper::sendEvent(const std::string& /*name*/, int /*a*/, int /*b*/) {
  engine::log("sendEvent");
}

} // namespace game

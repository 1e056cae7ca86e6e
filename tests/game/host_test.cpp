// The host bridge without a Java VM: the fixed log lines and records of every host call, the two
// facades, and purchases handed from other threads to the main thread.

#include "app/game_entry.h"
#include "engine/settings_store.h"
#include "host/app_activity.h"
#include "host/my_jni_helper.h"
#include "host/purchase_entry_points.h"
#include "host/purchases.h"
#include "host/velto_umeng.h"
#include "play/node_tags.h"
#include "support/full_disk.h"
#include "support/game_fixture.h"
#include "support/purchase_checks.h"

#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// storedInFile reads settings.json itself and not the SettingsStore, so a test can tell a value
// that was flushed from one that is only held in memory.
class HostTest : public test_support::GameFixture {
protected:
  /// The stored file's integer under `key`; -1 when it is missing.
  int storedInFile(const std::string& key) const {
    // The null callback and the false turn parse errors into a discarded value instead of an
    // exception. A discarded value is not an object, so the next line answers -1 for it.
    const auto file = nlohmann::json::parse(temp_.read("settings.json"), nullptr, false);
    // contains() has to come before file[key]: on a const json object, operator[] with a missing
    // key is undefined behaviour.
    if (!file.is_object() || !file.contains(key) || !file[key].is_number_integer()) return -1;
    return file[key].get<int>();
  }
};

// Runs the host method table twice over, once per log mode. The mode may change only the log; the
// record has to be the same in both.
TEST_F(HostTest, EveryHostCallWithoutVmIsRecordedAndLoggedAsSkipped) {
  // A frame runs first, so the record's time is compared with a stage that has already been
  // stepped.
  stage().step(kFrame);
  const double now = stage().getTotalTime();
  for (const game::HostMethod& method : game::kHostMethods) {
    const std::string signature = method.signature;
    // The method that returns an int goes through isDianxinPhone, which has its own test below;
    // the callHost calls here serve the void ones.
    if (signature == "()I") continue;
    for (const auto mode : {game::HostCallLog::lines, game::HostCallLog::silent}) {
      SCOPED_TRACE(std::string(method.name) + (mode == game::HostCallLog::silent ? " silent" : ""));
      // Log and records are both emptied on every pass, so the single line and the single record
      // checked below can only come from this pass's call.
      log_.clear();
      game::clearHostCalls();
      // The signature chooses the overload: "(I)V" sends 42 and must record {42}, anything else
      // sends no argument and must record an empty list.
      const bool withArg = signature == "(I)V";
      if (withArg) {
        game::callHost(method.name, 42, mode);
      } else {
        game::callHost(method.name, mode);
      }
      // No lookup line of the JNI helper's own: the call site's lines are all.
      EXPECT_EQ(log_.lines(),
                mode == game::HostCallLog::lines ? Lines{"jni-java函数执行完毕"} : Lines{});
      // An ASSERT, because the next line indexes the list and must not run when it is empty.
      ASSERT_EQ(game::hostCalls().size(), 1U);
      const game::HostCallRecord& record = game::hostCalls()[0];
      EXPECT_EQ(record.method, method.name);
      EXPECT_EQ(record.signature, signature);
      EXPECT_EQ(record.args, withArg ? std::vector<int>{42} : std::vector<int>{});
      // With no VM there is no Java method to find, yet the call still leaves its record.
      EXPECT_FALSE(record.found);
      EXPECT_DOUBLE_EQ(record.time, now);
    }
  }
}

TEST_F(HostTest, RecordTimesComeFromTheInstalledClock) {
  game::setHostCallClock([] { return 12.5; });
  game::callHost("rank");
  // Null brings the stage's own time back: the first record keeps 12.5, and the second must equal
  // getTotalTime() after the frame below.
  game::setHostCallClock(nullptr);
  stage().step(kFrame);
  game::callHost("rank");
  ASSERT_EQ(game::hostCalls().size(), 2U);
  EXPECT_DOUBLE_EQ(game::hostCalls()[0].time, 12.5);
  EXPECT_DOUBLE_EQ(game::hostCalls()[1].time, stage().getTotalTime());
}

// A query that can't reach the host answers false, logs its own failure line in place of the usual
// one, and still records the call.
TEST_F(HostTest, IsDianxinPhoneWithoutHostIsFalseAfterItsLine) {
  EXPECT_FALSE(game::MyJniHelper::isDianxinPhone());
  EXPECT_EQ(log_.lines(), Lines{"isDianxinPhone failed"});
  ASSERT_EQ(game::hostCalls().size(), 1U);
  EXPECT_EQ(game::hostCalls()[0].method, "isDianxinPhone");
  EXPECT_EQ(game::hostCalls()[0].signature, "()I");
}

TEST_F(HostTest, FacadeOperationsWriteTheirFixedLinesOnly) {
  struct Case {
    const char* name;
    std::function<void()> call;
    const char* line; // null: nothing at all
  };
  using H = game::MyJniHelper;
  using V = game::VeltoUmeng;
  // The arguments never show in these lines: a win and a loss both log "over", and gameBonusCoins
  // logs the same text as gamePropBuy. The VeltoUmeng level calls log what the matching
  // MyJniHelper calls log. buyCoins gets 4, the last valid index of the five packs; an index
  // outside them would log a line.
  const Case cases[] = {
      {"gameStart", [] { H::gameStart(); }, "start"},
      {"gameMore", [] { H::gameMore(); }, "more"},
      {"gameRate", [] { H::gameRate(); }, "rate"},
      {"gameOpenFacebookFansPage", [] { H::gameOpenFacebookFansPage(); },
       "gameOpenFacebookFansPage"},
      {"gameLevelStart", [] { H::gameLevelStart(3); }, "clickG+"},
      {"gameLevelEnd win", [] { H::gameLevelEnd(3, true); }, "over"},
      {"gameLevelEnd loss", [] { H::gameLevelEnd(3, false); }, "over"},
      {"gameClose", [] { H::gameClose(); }, nullptr},
      {"gamePropUse", [] { H::gamePropUse("bomb", 1, 2); }, "click gamePropUse"},
      {"gamePropBuy", [] { H::gamePropBuy("bomb", 1, 2); }, "click gamePropBuy"},
      {"gameBonusCoins", [] { H::gameBonusCoins(25); }, "click gamePropBuy"},
      {"buyCoins", [] { H::buyCoins(4); }, nullptr},
      {"responseBuyResult", [] { H::responseBuyResult(1, true); }, nullptr},
      {"bonusCoins", [] { H::bonusCoins(25); }, nullptr},
      {"showAd", [] { H::showAd(); }, nullptr},
      {"hideAd", [] { H::hideAd(); }, nullptr},
      {"showFullAd", [] { H::showFullAd(); }, nullptr},
      {"loadFullAd", [] { H::loadFullAd(); }, nullptr},
      {"gameRank", [] { H::gameRank(1); }, "click gameRank"},
      {"uploadGameScore", [] { H::uploadGameScore(1, 2); }, "click uploadGameScore"},
      {"showGameRate", [] { H::showGameRate(); }, "click showGameRate"},
      {"gameShareScore", [] { H::gameShareScore(1, 2); }, "gameShareScore"},
      {"gameShare", [] { H::gameShare(1); }, "gameShare"},
      {"sendEvent(s)", [] { H::sendEvent("a"); }, "sendEvent"},
      {"sendEvent(s, i)", [] { H::sendEvent("a", 1); }, "sendEvent"},
      {"sendEvent(s, s)", [] { H::sendEvent("a", std::string("b")); }, "sendEvent"},
      {"sendEvent(s, s, i)", [] { H::sendEvent("a", "b", 1); }, "sendEvent"},
      {"sendEvent(s, i, i)", [] { H::sendEvent("a", 1, 2); }, "sendEvent"},
      {"VeltoUmeng init", [] { V::init(); }, nullptr},
      {"VeltoUmeng background", [] { V::onEnterBackground(); }, nullptr},
      {"VeltoUmeng foreground", [] { V::onEnterForeground(); }, nullptr},
      {"VeltoUmeng end", [] { V::end(); }, nullptr},
      {"VeltoUmeng startLevel", [] { V::startLevel(3); }, "clickG+"},
      {"VeltoUmeng finishLevel", [] { V::finishLevel(3); }, "over"},
      {"VeltoUmeng failLevel", [] { V::failLevel(3); }, "over"},
      {"VeltoUmeng event", [] { V::event("exit_game", 3); }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log_.clear();
    c.call();
    // The whole log is compared, so an extra line fails a case just as a missing one does; a null
    // line becomes the empty list.
    EXPECT_EQ(log_.lines(), c.line != nullptr ? Lines{c.line} : Lines{});
  }
  // The records are not cleared inside the loop, so this one check covers every case in the table.
  EXPECT_TRUE(game::hostCalls().empty()) << "only isDianxinPhone reaches the host";
}

TEST_F(HostTest, CoinPacksAndTheirKeys) {
  EXPECT_EQ(game::coins_num, (std::array<int, 5>{25, 100, 300, 600, 1500}));
  // Copying into std::string makes the comparison below go by text.
  const std::vector<std::string> names(game::coins_name.begin(), game::coins_name.end());
  EXPECT_EQ(names, (std::vector<std::string>{"gold1", "gold2", "gold3", "gold4", "gold5"}));
  // The indexes just outside the valid range 0 to 4, one on each side.
  for (const int index : {-1, 5}) {
    log_.clear();
    game::MyJniHelper::buyCoins(index);
    EXPECT_EQ(log_.count("no coin pack"), 1U) << index;
  }
}

TEST_F(HostTest, PlaySetUpReportsTheOneBasedLevelStart) {
  // Stored before startPlay(), so the setting is in place when the play scene is set up.
  engine::SettingsStore::instance().setIntegerForKey("curLevel", 4);
  startPlay();
  // The line has no level number in it, so the count is what is checked: one set-up reports one
  // level start.
  EXPECT_EQ(log_.count("clickG+"), 1U);
}

// Ties a Java entry point to the prop number it grants and to the settings key that holds the
// count. The names don't match: buyHammer grants prop 1, stored under "bomb".
struct EntryPoint {
  const char* name;
  // A plain function pointer, so the tests can call the JNI functions directly with a null
  // environment and class.
  void (*call)(JNIEnv*, jclass);
  int prop;
  const char* key;
};

// The row order matters to the many-threads test: each buyer walks this table from top to bottom,
// so its grants must come out as 1, 2, 3 in every round.
const EntryPoint kEntryPoints[] = {
    {"buyHammer", &Java_com_vemk_game_tarvok_AppActivity_buyHammer, 1, "bomb"},
    {"buyBooms", &Java_com_vemk_game_tarvok_AppActivity_buyBooms, 2, "rocket"},
    {"buyLightning", &Java_com_vemk_game_tarvok_AppActivity_buyLightning, 3, "colorful"},
};

TEST_F(HostTest, PurchaseFromAnotherThreadIsGrantedAtTheNextFrame) {
  startPlay();
  runUntilPlayable();
  for (const EntryPoint& entry : kEntryPoints) {
    SCOPED_TRACE(entry.name);
    // All three counts start from 0, so a grant to the wrong prop shows up as well as a missing
    // one.
    play().bombCount = play().rocketCount = play().colorfulCount = 0;
    game::clearPurchaseGrants();
    std::thread billing([&] { entry.call(nullptr, nullptr); });
    // Joining first means the entry point has returned before the checks, so a count of 0 comes
    // from the hand-over and not from a thread that is still to run.
    billing.join();
    EXPECT_EQ(game::propCount(play(), entry.prop), 0) << "nothing happens off the main thread";
    EXPECT_TRUE(game::purchaseGrants().empty());

    // This frame, on the main thread, carries out the purchase that the other thread left waiting.
    stage().step(kFrame);
    EXPECT_EQ(game::propCount(play(), entry.prop), 3);
    for (const EntryPoint& other : kEntryPoints) {
      if (other.prop != entry.prop) {
        EXPECT_EQ(game::propCount(play(), other.prop), 0) << other.name;
      }
    }
    EXPECT_EQ(engine::SettingsStore::instance().getIntegerForKey(entry.key, 0), 3);
    EXPECT_EQ(storedInFile(entry.key), 3) << "flushed";
    // The grant list holds prop numbers; exactly one entry shows that the purchase was carried out
    // once.
    EXPECT_EQ(game::purchaseGrants(), std::vector<int>{entry.prop});
  }
}

TEST_F(HostTest, PurchaseWithoutPlaySceneIsStoredAndLogged) {
  // The precondition of this test: with no play layer, the count can go only to the settings.
  ASSERT_EQ(game::currentPlayLayer, nullptr);
  for (const EntryPoint& entry : kEntryPoints) {
    SCOPED_TRACE(entry.name);
    // Back to 0 before the purchase, so the 3 found in the file afterwards comes from this grant.
    engine::SettingsStore::instance().setIntegerForKey(entry.key, 0);
    log_.clear();
    entry.call(nullptr, nullptr);
    stage().step(kFrame);
    EXPECT_EQ(storedInFile(entry.key), 3);
    // The complete log is compared, and the message names the settings key, such as "bomb", not
    // the entry point.
    EXPECT_EQ(log_.lines(),
              Lines{std::string("purchase of ") + entry.key + " with no play scene: stored 3"});
  }
  // The next play scene starts with what was bought.
  startPlay();
  EXPECT_EQ(play().bombCount, 3);
  EXPECT_EQ(play().rocketCount, 3);
  EXPECT_EQ(play().colorfulCount, 3);
}

// A paid prop whose save fails is said to be unsaved, in the menu and in play alike; the count
// stays in memory, so the next save that works stores it.
TEST_F(HostTest, AGrantWhoseSaveFailsIsLoggedAsAFailure) {
  // The case without a play scene has to run first, because the scene that startPlay() brings up
  // is still there afterwards.
  for (const bool inPlay : {false, true}) {
    SCOPED_TRACE(inPlay ? "in play" : "no play scene");
    if (inPlay) startPlay();
    auto& settings = engine::SettingsStore::instance();
    // From here on the store's writes fail as they would on a full disk, until the file operations
    // are put back below.
    settings.setFileOps(std::make_shared<test_support::FullDisk>());
    log_.clear();
    Java_com_vemk_game_tarvok_AppActivity_buyHammer(nullptr, nullptr);
    stage().step(kFrame);
    EXPECT_EQ(log_.count("settings: the granted bomb not saved"), 1U);
    // The success wording must be absent; the failure line says "3 granted but not saved", which
    // does not contain "stored 3".
    EXPECT_EQ(log_.count("stored 3"), 0U);
    EXPECT_EQ(log_.count("No space left on device"), 1U) << "the store says why";
    if (!inPlay) {
      EXPECT_EQ(log_.count("purchase of bomb with no play scene: 3 granted but not saved"), 1U);
    }
    // Null puts the usual file operations back. The flush then writes the 3 without a second
    // purchase, which needs the count to have stayed in memory.
    settings.setFileOps(nullptr);
    EXPECT_TRUE(settings.flush());
    EXPECT_EQ(storedInFile("bomb"), 3);
  }
}

// The billing screen sends the game to the background, and the player may never bring it back:
// the paid prop is stored while the game is away, and the board waits where it was.
TEST_F(HostTest, PurchaseInTheBackgroundIsStoredAtOnceAndTheBoardWaits) {
  startPlay();
  runUntilPlayable();
  play().bombCount = 0;
  // Opens the shop panel for prop 1, so there is something on screen whose movement can be watched
  // once the purchase is granted.
  play().buyPropLayer(1);
  game::enterBackground();
  std::thread billing([] { Java_com_vemk_game_tarvok_AppActivity_buyHammer(nullptr, nullptr); });
  billing.join();
  // Taken after the game went to the background; the second advanced below must leave it unchanged
  // although the purchase is granted in that time.
  const double time = stage().getTotalTime();
  advance(1.0);
  EXPECT_EQ(play().bombCount, 3);
  EXPECT_EQ(storedInFile("bomb"), 3) << "flushed";
  EXPECT_EQ(stage().getTotalTime(), time) << "no frame ran";
  const engine::Node* panel = play().propPopupNode->getChildByTag(game::kShopPanelTag);
  ASSERT_NE(panel, nullptr) << "its exit waits for the foreground";
  // The height at which the panel waited. After the return to the foreground it must change, which
  // shows that the exit has begun. The panel is read again through the same raw pointer, so the
  // 0.3 s must end while it still exists.
  const float y = panel->getPositionY();
  game::enterForeground();
  advance(0.3);
  EXPECT_NE(panel->getPositionY(), y);
}

TEST_F(HostTest, UnknownPropGrantIsLoggedAndStoresNothing) {
  // Valid props are 1 to 3: 0 and 4 are the nearest values outside, and -1 stands for negative
  // input.
  for (const int prop : {0, 4, -1}) {
    log_.clear();
    game::grantPurchase(prop);
    EXPECT_EQ(log_.count("purchase of unknown prop"), 1U) << prop;
  }
  EXPECT_TRUE(engine::SettingsStore::instance().entries().empty());
  EXPECT_TRUE(game::purchaseGrants().empty());
}

// 4 buyers times 100 rounds times 3 props make 1200 purchases, handed over while the main thread
// keeps running frames.
TEST_F(HostTest, PurchasesFromManyThreadsWhileFramesRunAreAllGrantedInOrder) {
  startPlay();
  runUntilPlayable();
  constexpr int kBuyers = 4;
  constexpr int kRounds = 100;
  // Set to the full number before the first thread starts, so the frame loop can't end early;
  // atomic because the buyers lower it while the main thread reads it.
  std::atomic<int> running{kBuyers};
  std::vector<std::thread> buyers;
  buyers.reserve(kBuyers);
  for (int t = 0; t < kBuyers; ++t) {
    buyers.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        for (const EntryPoint& entry : kEntryPoints)
          entry.call(nullptr, nullptr);
      }
      // Lowered only after the buyer's last call, so once the main thread reads 0, every purchase
      // has been handed over.
      --running;
    });
  }
  while (running.load() > 0)
    stage().step(kFrame);
  for (auto& buyer : buyers)
    buyer.join();
  // The last purchases may arrive after the loop's final frame has taken its share but before the
  // counter is read as 0; this frame grants them.
  stage().step(kFrame);
  EXPECT_TRUE(test_support::grantsInBuyerOrder(game::purchaseGrants(), kBuyers, kRounds));
  // Each prop was granted 400 times, yet its count is 3 in play and in the file: repeated grants
  // don't add up.
  for (const EntryPoint& entry : kEntryPoints) {
    EXPECT_EQ(game::propCount(play(), entry.prop), 3) << entry.name;
    EXPECT_EQ(storedInFile(entry.key), 3) << entry.name;
  }
}

// Tests the checker that the test above relies on, with two buyers and one round each, so a good
// list holds two each of 1, 2 and 3.
TEST(PurchaseOrderCheckTest, TellsInterleavingsFromLostOrSwappedGrants) {
  struct Case {
    std::vector<int> grants;
    bool ok;
  };
  // Buyers may interleave freely, but each must get 1, then 2, then 3. {1, 1, 2, 2, 3, 3} is two
  // buyers in step. {2, 1, 3, 1, 2, 3} fails because no buyer starts with 2, and {1, 1, 2, 3, 3,
  // 2} because the second 3 comes when only one 2 has been granted. {1, 2, 3, 1, 2} has lost a
  // grant, and in {1, 2, 3, 1, 2, 4} a 4 took the place of a 3.
  const Case cases[] = {
      {{1, 2, 3, 1, 2, 3}, true},  {{1, 1, 2, 2, 3, 3}, true},  {{1, 2, 1, 3, 2, 3}, true},
      {{1, 2, 3, 1, 2}, false},    {{2, 1, 3, 1, 2, 3}, false}, {{1, 1, 2, 3, 3, 2}, false},
      {{1, 2, 3, 1, 2, 4}, false}, {{1, 2, 3, 3, 1, 2}, false},
  };
  for (const Case& c : cases) {
    // The cast reduces the checker's result to a plain bool, so a list that it rightly rejects
    // counts as a pass.
    EXPECT_EQ(static_cast<bool>(test_support::grantsInBuyerOrder(c.grants, 2, 1)), c.ok)
        << ::testing::PrintToString(c.grants);
  }
}

} // namespace

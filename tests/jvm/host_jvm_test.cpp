// The host bridge against a real JVM and the project's host activity class.

#include "engine/jni_helper.h"
#include "engine/settings_store.h"
#include "host/app_activity.h"
#include "host/my_jni_helper.h"
#include "host/purchases.h"
#include "jvm/jvm_fixture.h"
#include "support/purchase_checks.h"

#include <atomic>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace {

using Lines = std::vector<std::string>;
using jvm_test::takeJavaCalls;

class HostJvmTest : public jvm_test::JvmGameTest {
protected:
  // Parsing with exceptions off turns malformed text into a discarded value, for which is_object()
  // is false.
  [[nodiscard]] nlohmann::json storedFile() const {
    return nlohmann::json::parse(temp_.read("settings.json"), nullptr, false);
  }
};

TEST_F(HostJvmTest, LibraryLoadHandsTheVmToTheGame) {
  // The fixture hands the VM over itself when the library load did not, so the pointer comparison
  // alone would pass either way. This flag is taken before that fallback and tells the two apart.
  EXPECT_TRUE(jvm_test::vmCameFromLibraryLoad());
  EXPECT_EQ(engine::JniHelper::getJavaVM(), jvm_test::vm());
}

TEST_F(HostJvmTest, EveryHostMethodReachesJavaWithItsArgument) {
  int argument = 40;
  for (const game::HostMethod& method : game::kHostMethods) {
    const std::string signature = method.signature;
    if (signature == "()I") continue;
    for (const auto mode : {game::HostCallLog::lines, game::HostCallLog::silent}) {
      SCOPED_TRACE(std::string(method.name) + (mode == game::HostCallLog::silent ? " silent" : ""));
      log_.clear();
      game::clearHostCalls();
      const bool withArg = signature == "(I)V";
      // Each round takes a new number, the first being 41, so a record left by an earlier round
      // cannot match the expected text.
      ++argument;
      if (withArg) {
        game::callHost(method.name, argument, mode);
      } else {
        game::callHost(method.name, mode);
      }
      const std::string expected =
          std::string(method.name) + (withArg ? "(" + std::to_string(argument) + ")" : "()");
      EXPECT_EQ(takeJavaCalls(), Lines{expected});
      // Silent mode drops only the log lines: the call must still reach Java once and leave one
      // entry in hostCalls().
      EXPECT_EQ(log_.lines(), mode == game::HostCallLog::lines
                                  ? (Lines{"jni-java 存在", "jni-java函数执行完毕"})
                                  : Lines{});
      ASSERT_EQ(game::hostCalls().size(), 1U);
      EXPECT_TRUE(game::hostCalls()[0].found);
      EXPECT_EQ(game::hostCalls()[0].args,
                withArg ? std::vector<int>{argument} : std::vector<int>{});
      EXPECT_FALSE(jvm_test::exceptionPending());
    }
  }
}

TEST_F(HostJvmTest, IsDianxinPhoneAsksTheHostEachTime) {
  // Any nonzero answer counts as true, so -7 gives true and 0 gives false. Changing the answer
  // between calls, and finding one Java call each time, shows that no earlier result is reused.
  for (const int answer : {1, 0, -7}) {
    jvm_test::callHostClass("setDianxin", "(I)V", jvalue{.i = answer});
    log_.clear();
    EXPECT_EQ(game::MyJniHelper::isDianxinPhone(), answer != 0) << answer;
    EXPECT_EQ(takeJavaCalls(), Lines{"isDianxinPhone()"});
    EXPECT_TRUE(log_.lines().empty());
  }
  ASSERT_EQ(game::hostCalls().size(), 3U);
  EXPECT_TRUE(game::hostCalls()[2].found);
}

TEST_F(HostJvmTest, PurchaseSucceedingOnABillingThreadIsGrantedOnTheGameThread) {
  struct Case {
    const char* buy;
    int prop;
    const char* key;
  };
  startPlay();
  runUntilPlayable();
  jvm_test::callHostClass("setPurchaseDelayMillis", "(J)V", jvalue{.j = 20});
  for (const Case& c : {Case{"goBuyHammer", 1, "bomb"}, Case{"goBuyBooms", 2, "rocket"},
                        Case{"goBuyLightning", 3, "colorful"}}) {
    SCOPED_TRACE(c.buy);
    // Zeroed counts make the 3 below come from this purchase alone; the sum of 3 then shows that
    // the other two props gained nothing.
    play().bombCount = play().rocketCount = play().colorfulCount = 0;
    game::clearPurchaseGrants();
    game::callHost(c.buy);
    EXPECT_EQ(takeJavaCalls(), Lines{std::string(c.buy) + "()"});
    ASSERT_TRUE(stepUntil([] { return !game::purchaseGrants().empty(); }));
    EXPECT_EQ(game::purchaseGrants(), std::vector<int>{c.prop});
    EXPECT_EQ(game::propCount(play(), c.prop), 3);
    EXPECT_EQ(play().bombCount + play().rocketCount + play().colorfulCount, 3);
    // The -1 default keeps a missing key apart from a stored count.
    EXPECT_EQ(storedFile().value(c.key, -1), 3);
  }
}

TEST_F(HostJvmTest, FourJavaThreadsBuyingWhileFramesRunLoseNothing) {
  constexpr int kBuyers = 4;
  constexpr int kRounds = 1000;
  startPlay();
  runUntilPlayable();

  JNIEnv* mainEnv = jvm_test::env();
  jclass stress = mainEnv->FindClass("com/vemk/game/tarvok/HostStress");
  ASSERT_NE(stress, nullptr);
  const jmethodID buy = mainEnv->GetStaticMethodID(stress, "buyFromThreads", "(II)J");
  ASSERT_NE(buy, nullptr);
  // The driver thread needs the class, and a local reference is valid only on the thread that made
  // it. The method ID has no such limit.
  auto* stressClass = static_cast<jclass>(mainEnv->NewGlobalRef(stress));

  std::atomic<bool> done{false};
  jlong javaNanos = -1; // the time the Java side took; only its sign is checked here
  // Nothing between here and join() may assert, because a fatal assertion returns from the test
  // and destroying a joinable std::thread terminates the program. The driver writes javaNanos
  // before setting done, and it is read only after the join, so it needs no atomic.
  std::thread driver([&] {
    JNIEnv* e = nullptr;
    // A JNIEnv belongs to one thread, so the driver attaches to get its own. If attaching fails,
    // javaNanos stays -1 and done is still set, which lets the frame loop end.
    if (jvm_test::vm()->AttachCurrentThread(reinterpret_cast<void**>(&e), nullptr) == JNI_OK) {
      javaNanos = e->CallStaticLongMethod(stressClass, buy, kBuyers, kRounds);
      if (e->ExceptionCheck() == JNI_TRUE) e->ExceptionClear();
      jvm_test::vm()->DetachCurrentThread();
    }
    done = true;
  });
  while (!done.load())
    advanceFrames(1);
  driver.join();
  // A purchase can arrive after the loop's last frame has handled its work; one more frame picks
  // it up.
  advanceFrames(1);
  mainEnv->DeleteGlobalRef(stressClass);

  ASSERT_GE(javaNanos, 0) << "the Java threads did not run";
  const auto& grants = game::purchaseGrants();
  EXPECT_TRUE(test_support::grantsInBuyerOrder(grants, kBuyers, kRounds));
  // The expected count is still 3 after many purchases, the same as after a single one in the test
  // above, so grants must not add up.
  EXPECT_EQ(play().bombCount, 3);
  EXPECT_EQ(play().rocketCount, 3);
  EXPECT_EQ(play().colorfulCount, 3);
  const nlohmann::json stored = storedFile();
  ASSERT_TRUE(stored.is_object()) << "settings file unreadable";
  for (const char* key : {"bomb", "rocket", "colorful"}) {
    EXPECT_EQ(stored.value(key, -1), 3) << key;
  }
  RecordProperty("grants", static_cast<int>(grants.size()));
}

} // namespace

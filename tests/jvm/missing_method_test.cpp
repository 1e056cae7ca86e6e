// A host activity that lacks some methods (and has one that throws): each missing call is
// skipped with its lines and nothing left pending in the VM.

#include "host/app_activity.h"
#include "host/my_jni_helper.h"
#include "jvm/jvm_fixture.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;
using jvm_test::takeJavaCalls;

class MissingMethodTest : public jvm_test::JvmGameTest {};

TEST_F(MissingMethodTest, MissingMethodIsSkippedWithItsLines) {
  struct Case {
    const char* method;
    bool withArg;
  };
  // rank exists, but as rank(int).
  for (const Case& c : {Case{"showInterstitial", false}, Case{"goBuyHammer", false},
                        Case{"rank", false}, Case{"updateScore", true}, Case{"goGAdd", true}}) {
    for (const auto mode : {game::HostCallLog::lines, game::HostCallLog::silent}) {
      SCOPED_TRACE(std::string(c.method) + (mode == game::HostCallLog::silent ? " silent" : ""));
      log_.clear();
      game::clearHostCalls();
      if (c.withArg) {
        game::callHost(c.method, 5, mode);
      } else {
        game::callHost(c.method, mode);
      }
      EXPECT_EQ(log_.lines(),
                mode == game::HostCallLog::lines ? Lines{"jni-java函数执行完毕"} : Lines{});
      ASSERT_EQ(game::hostCalls().size(), 1U);
      EXPECT_FALSE(game::hostCalls()[0].found);
      EXPECT_FALSE(jvm_test::exceptionPending());
      EXPECT_TRUE(takeJavaCalls().empty());
    }
  }
  // The VM is still fine for the methods that are there.
  log_.clear();
  game::callHost("goOrvo");
  EXPECT_EQ(takeJavaCalls(), Lines{"goOrvo()"});
  EXPECT_EQ(log_.lines(), (Lines{"jni-java 存在", "jni-java函数执行完毕"}));
}

TEST_F(MissingMethodTest, IsDianxinPhoneMissingIsFalse) {
  EXPECT_FALSE(game::MyJniHelper::isDianxinPhone());
  EXPECT_EQ(log_.lines(), Lines{"isDianxinPhone failed"});
  EXPECT_FALSE(jvm_test::exceptionPending());
}

TEST_F(MissingMethodTest, ThrowingHostMethodIsClearedAndReported) {
  game::callHost("goGood");
  EXPECT_EQ(takeJavaCalls(), Lines{"goGood()"});
  EXPECT_EQ(log_.lines(),
            (Lines{"host call threw; cleared", "jni-java 存在", "jni-java函数执行完毕"}));
  EXPECT_FALSE(jvm_test::exceptionPending());
  game::callHost("goTiklo");
  EXPECT_EQ(takeJavaCalls(), Lines{"goTiklo()"});
}

} // namespace

// The runner's JVM host: the desktop host class in a JVM of the runner's own process, its
// natives bound to the runner's statically linked game.

#include "engine/settings_store.h"
#include "host/app_activity.h"
#include "host/my_jni_helper.h"
#include "host/purchases.h"
#include "jvm_host.h"
#include "support/game_fixture.h"

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

/// Sends this process's standard output into a file while alive.
class StdoutToFile {
public:
  explicit StdoutToFile(const std::string& path) {
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(file, STDOUT_FILENO);
    ::close(file);
  }
  ~StdoutToFile() {
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
  }
  StdoutToFile(const StdoutToFile&) = delete;
  StdoutToFile& operator=(const StdoutToFile&) = delete;

private:
  int saved_ = -1;
};

class RunnerJvmHostTest : public test_support::GameFixture {};

// One JVM per process: everything the runner's host does is in this one test.
TEST_F(RunnerJvmHostTest, HostClassAnswersPrintsAndSucceedsPurchasesLater) {
  ASSERT_TRUE(runner::JvmHost::available());
  std::string error;
  const auto host = runner::JvmHost::start(error);
  ASSERT_NE(host, nullptr) << error;
  {
    const StdoutToFile capture(temp_.file("host.txt"));
    game::callHost("rank");
    game::callHost("updateScore", 120);
    EXPECT_FALSE(game::MyJniHelper::isDianxinPhone());
    game::callHost("goBuyHammer");
  }
  EXPECT_EQ(temp_.read("host.txt"),
            "host: rank()\nhost: updateScore(120)\nhost: isDianxinPhone()\nhost: goBuyHammer()\n");
  EXPECT_EQ(log_.count("jni-java 存在"), 3U);
  EXPECT_FALSE(log_.contains("isDianxinPhone failed"));
  ASSERT_EQ(game::hostCalls().size(), 4U);
  for (const auto& call : game::hostCalls())
    EXPECT_TRUE(call.found) << call.method;

  stage().step(kFrame);
  EXPECT_TRUE(game::purchaseGrants().empty()) << "the host's billing takes its time";
  for (int i = 0; i < 1000 && game::purchaseGrants().empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stage().step(kFrame);
  }
  EXPECT_EQ(game::purchaseGrants(), std::vector<int>{1});
  // No play scene runs here: the bought bomb is kept for the next one.
  EXPECT_EQ(engine::SettingsStore::instance().getIntegerForKey("bomb", 0), 3);
  EXPECT_TRUE(log_.contains("purchase of bomb with no play scene: stored 3"));
}

} // namespace

/*
 * Steps a stage in frames of 1/60 s and checks in which frame timers, actions and posted functions
 * run. Timers are known by a target and a key; the tests add, replace and remove them from outside
 * and from inside call-backs, and many record the stage's frame count when called. Within a frame
 * the order is posted functions, then actions, then timers, and work added during a frame waits
 * for a later one.
 */
#include "engine/actions.h"
#include "engine/log.h"
#include "engine/node.h"
#include "engine/scheduler.h"
#include "support/engine_fixture.h"

#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using engine::Node;

class SchedulerTest : public NodeTest {};

TEST_F(SchedulerTest, TenthOfASecondTickFiresTenTimesEverySecondWithoutDrift) {
  int ticks = 0;
  node_->schedule(
      "tick",
      [&ticks](float dt) {
        // The call-back is given its interval, not the 1/60 s of the frame.
        EXPECT_FLOAT_EQ(dt, 0.1F);
        ++ticks;
      },
      0.1F);
  // Checked after every second, since a rounding error in either direction would push a tick
  // across the edge of some second.
  for (int second = 1; second <= 60; ++second) {
    advanceFrames(60);
    ASSERT_EQ(ticks, second * 10) << "after " << second << " s";
  }
  EXPECT_EQ(ticks, 600);
}

// `repeat` counts the firings after the first, so 2 gives three frames. A delay replaces the first
// interval: with 0.1 s and then 0.25 s the timer fires at frame 6, then 15 frames later at 21 and
// 36. Without a delay the first firing comes after one interval.
struct TimerCase {
  const char* name;
  float interval;
  unsigned repeat;
  float delay;
  /// Frames (1/60 s) at which the timer fires within the first 60 frames.
  std::vector<int> frames;
};

class TimerTableTest : public SchedulerTest, public ::testing::WithParamInterface<TimerCase> {};

TEST_P(TimerTableTest, FiresAtTheExpectedFrames) {
  const TimerCase& c = GetParam();
  std::vector<int> fired;
  node_->schedule(
      "t", [&](float) { fired.push_back(static_cast<int>(stage().getFrameCount())); }, c.interval,
      c.repeat, c.delay);
  advanceFrames(60);
  EXPECT_EQ(fired, c.frames);
}

// For the seventh, one interval is about 8.57 frames and each firing falls on the next whole
// frame: 17.14 gives 18 and 25.71 gives 26. The names become part of the test names, so they must
// be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Table, TimerTableTest,
    ::testing::Values(
        TimerCase{"everyFrameThreeTimes", 0, 2, 0, {1, 2, 3}},
        TimerCase{"everyFrameAfterDelay", 0, 2, 0.5F, {30, 31, 32}},
        TimerCase{"quarterSecond", 0.25F, engine::Scheduler::kRepeatForever, 0, {15, 30, 45, 60}},
        TimerCase{"delayThenInterval", 0.25F, 2, 0.1F, {6, 21, 36}},
        TimerCase{"onceAfterDelay", 0, 0, 0.4F, {24}},
        // 1/7 s does not divide the frame: the remainder carries, so no frame is lost.
        TimerCase{"seventhOfASecond",
                  1.0F / 7.0F,
                  engine::Scheduler::kRepeatForever,
                  0,
                  {9, 18, 26, 35, 43, 52, 60}}),
    [](const ::testing::TestParamInfo<TimerCase>& p) { return p.param.name; });

TEST_F(SchedulerTest, ScheduleOnceFiresOnceAndIsGone) {
  int fired = 0;
  node_->scheduleOnce(
      "once", [&fired](float) { ++fired; }, 0.2F);
  EXPECT_TRUE(node_->isScheduled("once"));
  advance(1);
  EXPECT_EQ(fired, 1);
  EXPECT_FALSE(node_->isScheduled("once"));
}

TEST_F(SchedulerTest, UnschedulingFromInsideCallBacksIsSafe) {
  int own = 0;
  int other = 0;
  node_->schedule("own", [&](float) {
    ++own;
    node_->unschedule("own");
    node_->unschedule("other"); // later in this very update
  });
  node_->schedule("other", [&other](float) { ++other; });
  advanceFrames(5);
  EXPECT_EQ(own, 1);
  // Had the removal waited for the end of the update, "other" would have fired once in frame 1.
  EXPECT_EQ(other, 0);
  EXPECT_EQ(stage().getScheduler().getTimerCount(), 0U);
}

TEST_F(SchedulerTest, RescheduleFromItsOwnCallBackReplacesTheTimer) {
  std::vector<int> fired;
  // The same key is scheduled again in frame 1, and negative entries mark the new call-back. Its
  // 0.1 s is 6 frames, hence 7 and 13; the old every-frame timer no longer shows up in frame 2.
  node_->schedule("t", [&](float) {
    fired.push_back(static_cast<int>(stage().getFrameCount()));
    if (fired.size() == 1) {
      node_->schedule(
          "t", [&](float) { fired.push_back(-static_cast<int>(stage().getFrameCount())); }, 0.1F);
    }
  });
  advanceFrames(13);
  EXPECT_EQ(fired, (std::vector<int>{1, -7, -13}));
}

TEST_F(SchedulerTest, TimersOfNonRunningTargetsArePaused) {
  int ticks = 0;
  // Held by a pointer because the node has no parent and the pool drops its own reference after a
  // frame.
  const engine::RefPtr<Node> detached = Node::create();
  detached->schedule(
      "t", [&ticks](float) { ++ticks; }, 0.5F);
  advance(2);
  EXPECT_EQ(ticks, 0);
  scene()->addChild(detached.get());
  advance(1);
  // Two ticks in one second at 0.5 s; the two seconds spent outside the scene are not made up.
  EXPECT_EQ(ticks, 2);
  detached->removeFromParentAndCleanup(false);
  advance(1);
  EXPECT_EQ(ticks, 2);
}

TEST_F(SchedulerTest, TimerAddedDuringAFrameStartsCountingInTheNextOne) {
  std::vector<int> fromTimer;
  std::vector<int> fromAction;
  node_->scheduleOnce(
      "first",
      [&](float) {
        node_->schedule(
            "late", [&](float) { fromTimer.push_back(static_cast<int>(stage().getFrameCount())); });
      },
      0);
  // Actions run before timers in a frame; a timer they add still waits for the next frame.
  node_->runAction(engine::CallFunc::create([&] {
    node_->scheduleOnce(
        "fromAction",
        [&](float) { fromAction.push_back(static_cast<int>(stage().getFrameCount())); }, 0.1F);
  }));
  advanceFrames(8);
  ASSERT_GE(fromTimer.size(), 2U);
  EXPECT_EQ(fromTimer[0], 2);
  EXPECT_EQ(fromTimer[1], 3);
  // Added in frame 1 and counted from frame 2, 6 frames end at 7. Counting the frame that added it
  // would give 6.
  EXPECT_EQ(fromAction, (std::vector<int>{7}));
}

TEST_F(SchedulerTest, DestroyedNodeTakesItsTimersWithIt) {
  auto* node = Node::create();
  node->schedule("t", [](float) {});
  EXPECT_EQ(stage().getScheduler().getTimerCount(), 1U);
  advanceFrames(1); // the pool's reference was the last one
  // A timer does not retain its target, otherwise the node would live on and the count would stay
  // 1.
  EXPECT_EQ(stage().getScheduler().getTimerCount(), 0U);
}

TEST_F(SchedulerTest, TargetlessTimersNeverPauseAndEmptyCallBacksAreRefused) {
  engine::LogCapture log;
  auto& scheduler = stage().getScheduler();
  int ticks = 0;
  scheduler.schedule(
      nullptr, "global", [&ticks](float) { ++ticks; }, 0.5);
  scheduler.schedule(nullptr, "empty", {}, 0.5);
  EXPECT_TRUE(log.contains("empty call-back"));
  EXPECT_FALSE(scheduler.isScheduled(nullptr, "empty"));
  advance(2);
  EXPECT_EQ(ticks, 4);
  scheduler.unschedule(nullptr, "global");
  EXPECT_EQ(scheduler.getTimerCount(), 0U);
}

// Compared exactly on purpose: a plain cast turns 0.1F into about 0.1000000015, slightly more than
// six frames, and a tick could slip to a later frame.
TEST(SchedulerSecondsTest, FloatIntervalsBecomeTheDecimalsTheyWere) {
  EXPECT_EQ(engine::Scheduler::secondsFromFloat(0.1F), 0.1);
  EXPECT_EQ(engine::Scheduler::secondsFromFloat(2.5F), 2.5);
  EXPECT_EQ(engine::Scheduler::secondsFromFloat(0.15F), 0.15);
  EXPECT_EQ(engine::Scheduler::secondsFromFloat(0.0F), 0.0);
}

TEST_F(SchedulerTest, PostedFunctionsRunInOrderAtTheStartOfTheNextFrame) {
  std::vector<std::string> trace;
  std::atomic<int> postedFromThreads{0};
  std::vector<std::thread> threads;
  threads.reserve(4);
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      for (int j = 0; j < 100; ++j)
        stage().post([&postedFromThreads] { ++postedFromThreads; });
    });
  }
  for (auto& thread : threads)
    thread.join();
  node_->runAction(engine::CallFunc::create([&] { trace.push_back("action"); }));
  stage().post([&] {
    trace.push_back("posted");
    stage().post([&] { trace.push_back("posted later"); });
  });
  // Posting from another thread just queues; nothing ran although the threads have finished.
  EXPECT_EQ(postedFromThreads.load(), 0);
  advanceFrames(1);
  EXPECT_EQ(postedFromThreads.load(), 400);
  // The action was added first yet runs second. The function posted from inside a posted one is
  // still missing here, so the queue is not refilled while it runs.
  EXPECT_EQ(trace, (std::vector<std::string>{"posted", "action"}));
  advanceFrames(1);
  EXPECT_EQ(trace.back(), "posted later");
}

} // namespace

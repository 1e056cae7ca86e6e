/*
 * Checks the shared logger through engine::log and through LogCapture, which holds the lines
 * written during its lifetime. Formatted lines go to the added sinks and, unless muted, to stderr.
 * The fixture mutes that echo for a test and turns it on again afterwards, because the logger
 * outlives the test.
 */
#include "engine/log.h"

#include <gtest/gtest.h>
#include <string>

namespace {

class LogTest : public ::testing::Test {
protected:
  void SetUp() override { engine::Log::instance().setEcho(false); }
  void TearDown() override { engine::Log::instance().setEcho(true); }
};

TEST_F(LogTest, FormatsPrintfStyleIntoOneLine) {
  engine::LogCapture capture;
  engine::log("%d apples, %s, %.2f", 3, "pears", 1.5);
  // The format is processed even without arguments, so a literal percent sign has to be doubled.
  engine::log("no arguments %%");
  ASSERT_EQ(capture.lines().size(), 2U);
  EXPECT_EQ(capture.lines()[0], "3 apples, pears, 1.50");
  EXPECT_EQ(capture.lines()[1], "no arguments %");
}

TEST_F(LogTest, KeepsLinesLongerThanAnyFixedBuffer) {
  const std::string longText(10000, 'x');
  engine::LogCapture capture;
  engine::log("<%s>", longText.c_str());
  ASSERT_EQ(capture.lines().size(), 1U);
  EXPECT_EQ(capture.lines()[0], "<" + longText + ">");
}

TEST_F(LogTest, CaptureSeesOnlyLinesWrittenWhileAlive) {
  engine::LogCapture outer;
  engine::log("before");
  {
    // Captures nest without taking lines from each other: the outer one gets "during" too.
    engine::LogCapture inner;
    engine::log("during");
    EXPECT_EQ(inner.lines(), std::vector<std::string>{"during"});
  }
  engine::log("after");
  EXPECT_EQ(outer.lines(), (std::vector<std::string>{"before", "during", "after"}));
}

TEST_F(LogTest, ContainsAndCountMatchFragments) {
  engine::LogCapture capture;
  engine::log("texture a.png missing");
  engine::log("texture b.png missing");
  engine::log("sound c.mp3 missing");
  EXPECT_TRUE(capture.contains("b.png"));
  EXPECT_FALSE(capture.contains("d.png"));
  EXPECT_EQ(capture.count("texture"), 2U);
  EXPECT_EQ(capture.count("missing"), 3U);
  capture.clear();
  EXPECT_FALSE(capture.contains("missing"));
}

TEST_F(LogTest, RemovedSinkGetsNothingMore) {
  std::vector<std::string> seen;
  auto& log = engine::Log::instance();
  // The sink refers to seen, so it has to be removed before seen goes out of scope.
  const int id = log.addSink([&seen](const std::string& line) { seen.push_back(line); });
  engine::log("one");
  log.removeSink(id);
  engine::log("two");
  EXPECT_EQ(seen, std::vector<std::string>{"one"});
}

TEST_F(LogTest, EchoToStderrCanBeMuted) {
  ::testing::internal::CaptureStderr();
  engine::log("muted line");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  // SetUp muted the echo; once it is on, stderr gets the line plus a newline that captured lines
  // don't have.
  engine::Log::instance().setEcho(true);
  ::testing::internal::CaptureStderr();
  engine::log("echoed line");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "echoed line\n");
}

} // namespace

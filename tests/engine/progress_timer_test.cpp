/*
 * Checks how a bar-type progress timer cuts its sprite down to the part that a percentage,
 * midpoint and change rate call for, in node space and in texture coordinates, and how an action
 * animates that percentage. Tests build timers over frames of one shared 16x16 texture through the
 * fixture, set those three values, then read back the shown rectangle and the quad, or send the
 * timer through `visit` into a recording renderer. The raw pointers they hold are good until the
 * fixture drains the autorelease pool after the test body.
 */
#include "engine/log.h"
#include "engine/progress_timer.h"
#include "resource_test_helpers.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using engine::ProgressTimer;
using engine::Quad;
using engine::Rect;
using engine::Sprite;
using engine::Vec2;
using resource_test::expectVecNear;

constexpr float kT = 16; // texture side

class ProgressTimerTest : public ::testing::Test {
protected:
  void TearDown() override { engine::AutoreleasePool::instance().drain(); }

  /// A sprite of `rect` in a 16x16 texture.
  ProgressTimer* makeTimer(Rect rect, bool rotated = false, Vec2 offset = {},
                           engine::Size original = {}) {
    // Zero width means no original size was given, so the picture counts as untrimmed. A rotated
    // frame's rect is as stored, so its sides swap: a 4x8 rect gives an 8x4 picture.
    if (original.width == 0) {
      original = rotated ? engine::Size{rect.size.height, rect.size.width} : rect.size;
    }
    auto* frame = engine::SpriteFrame::create(texture_, rect, rotated, offset, original, "bar.png");
    ProgressTimer* timer = ProgressTimer::create(Sprite::createWithSpriteFrame(frame));
    timer->setType(ProgressTimer::Type::Bar);
    return timer;
  }

  engine::Texture* texture_ =
      engine::Texture::create(16, 16, std::vector<std::uint8_t>(16 * 16 * 4, 255), "atlas");
};

// The expected rectangles follow one rule per axis. A rate of 1 scales the side by the percentage,
// a rate of 0 keeps it whole, and the midpoint splits the hidden rest. For "right_to_left", 25 %
// of 8 shows 2 and hides 6; midpoint 1 puts all 6 on the left, so x starts at 6. For
// "from_the_centre", 4 are hidden and midpoint 0.5 leaves 2 on either side.
struct BarCase {
  const char* name;
  Vec2 midpoint;
  Vec2 rate;
  float percentage;
  Rect shown; // node space, of the 8x4 bar
};

TEST_F(ProgressTimerTest, BarShowsTheFractionFromTheMidpoint) {
  const std::vector<BarCase> cases{
      {"left_to_right", {0, 0.5F}, {1, 0}, 25, {{0, 0}, {2, 4}}},
      {"right_to_left", {1, 0.5F}, {1, 0}, 25, {{6, 0}, {2, 4}}},
      {"from_the_centre", {0.5F, 0.5F}, {1, 0}, 50, {{2, 0}, {4, 4}}},
      {"bottom_to_top", {0.5F, 0}, {0, 1}, 50, {{0, 0}, {8, 2}}},
      {"both_axes", {0, 0}, {1, 1}, 50, {{0, 0}, {4, 2}}},
      {"full", {0, 0.5F}, {1, 0}, 100, {{0, 0}, {8, 4}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProgressTimer* timer = makeTimer({{0, 0}, {8, 4}});
    timer->setMidpoint(c.midpoint);
    timer->setBarChangeRate(c.rate);
    timer->setPercentage(c.percentage);
    EXPECT_EQ(timer->getContentSize(), (engine::Size{8, 4}));
    EXPECT_EQ(timer->getShownRect(), c.shown);
    Quad quad;
    ASSERT_TRUE(timer->getLocalQuad(quad, 1));
    // Corners run bottom-left, bottom-right, top-right, top-left, so 0 and 2 are enough to pin an
    // upright rectangle.
    expectVecNear(quad.corners[0], c.shown.origin, "bottom-left");
    expectVecNear(quad.corners[2], {c.shown.getMaxX(), c.shown.getMaxY()}, "top-right");
    // Texture rows run top-down: the quad's bottom edge is the bar's row 4 - minY.
    expectVecNear(quad.uv[0], {c.shown.getMinX() / kT, (4 - c.shown.getMinY()) / kT}, "uv bl");
    expectVecNear(quad.uv[2], {c.shown.getMaxX() / kT, (4 - c.shown.getMaxY()) / kT}, "uv tr");
  }
}

TEST_F(ProgressTimerTest, NothingShowsAtZeroAndPercentageIsClamped) {
  ProgressTimer* timer = makeTimer({{0, 0}, {8, 4}});
  timer->setMidpoint({0, 0.5F});
  timer->setBarChangeRate({1, 0});
  resource_test::RecordingRenderer renderer;
  timer->visit(renderer, engine::Affine{}, 1);
  EXPECT_TRUE(renderer.quads.empty()); // 0 % by default
  timer->setPercentage(150);
  EXPECT_EQ(timer->getPercentage(), 100);
  timer->visit(renderer, engine::Affine{}, 1);
  // The recorder is emptied by `beginFrame`, which is not called here, so a count of 1 covers both
  // visits.
  ASSERT_EQ(renderer.quads.size(), 1U);
  expectVecNear(renderer.quads[0].corners[0], {-4, -2}, "anchored at the centre");
  timer->setPercentage(-5);
  EXPECT_EQ(timer->getPercentage(), 0);
}

TEST_F(ProgressTimerTest, ClipsTrimmedAndRotatedFramesInPictureSpace) {
  // A 4 wide picture trimmed out of 8, centred: it covers x 2..6. Half the bar is x 0..4.
  ProgressTimer* trimmed = makeTimer({{0, 0}, {4, 4}}, false, {}, {8, 4});
  trimmed->setMidpoint({0, 0});
  trimmed->setBarChangeRate({1, 0});
  trimmed->setPercentage(50);
  Quad quad;
  // The shown x 0..4 meets the picture's 2..6 in 2..4, so the quad starts at 2, and its right edge
  // lies 2 texels into the stored rect.
  ASSERT_TRUE(trimmed->getLocalQuad(quad, 1));
  expectVecNear(quad.corners[0], {2, 0}, "trimmed bottom-left");
  expectVecNear(quad.corners[1], {4, 0}, "trimmed bottom-right");
  expectVecNear(quad.uv[1], {2 / kT, 4 / kT}, "trimmed uv bottom-right");

  // An 8x4 picture stored turned clockwise as 4x8: its left half is the stored top half.
  ProgressTimer* rotated = makeTimer({{0, 8}, {4, 8}}, true);
  rotated->setMidpoint({0, 0});
  rotated->setBarChangeRate({1, 0});
  rotated->setPercentage(50);
  // Along the picture's x the stored y grows from 8, and up the picture the stored x grows from 0.
  // Picture point (4, 4) thus samples texel (4, 12).
  ASSERT_TRUE(rotated->getLocalQuad(quad, 1));
  expectVecNear(quad.corners[2], {4, 4}, "rotated top-right");
  expectVecNear(quad.uv[0], {0, 8 / kT}, "rotated uv bottom-left");
  expectVecNear(quad.uv[1], {0, 12 / kT}, "rotated uv bottom-right");
  expectVecNear(quad.uv[2], {4 / kT, 12 / kT}, "rotated uv top-right");
  expectVecNear(quad.uv[3], {4 / kT, 8 / kT}, "rotated uv top-left");
}

TEST_F(ProgressTimerTest, ProgressToMovesThePercentageOverItsDuration) {
  ProgressTimer* timer = makeTimer({{0, 0}, {8, 4}});
  timer->setPercentage(20);
  engine::ProgressTo* action = engine::ProgressTo::create(2.0, 80);
  action->startWithTarget(timer);
  action->step(1.0);
  EXPECT_FLOAT_EQ(timer->getPercentage(), 50);
  EXPECT_FALSE(action->isDone());
  // One second was left of the two, so a step of 1.5 reports 0.5 as unused.
  EXPECT_DOUBLE_EQ(action->step(1.5), 0.5);
  EXPECT_FLOAT_EQ(timer->getPercentage(), 80);
  EXPECT_TRUE(action->isDone());

  engine::ProgressTo* copy = action->clone();
  EXPECT_DOUBLE_EQ(copy->getDuration(), 2.0);
  copy->startWithTarget(timer);
  copy->step(2.0);
  EXPECT_FLOAT_EQ(timer->getPercentage(), 80);

  // Capturing begins before the start on a plain node, so the message counts whether starting or
  // stepping logs it.
  engine::LogCapture log;
  engine::Node* plain = engine::Node::create();
  copy->startWithTarget(plain);
  copy->step(2.0);
  EXPECT_TRUE(log.contains("no ProgressTimer"));
}

TEST_F(ProgressTimerTest, NullSpriteDrawsNothing) {
  engine::LogCapture log;
  ProgressTimer* timer = ProgressTimer::create(nullptr);
  ASSERT_NE(timer, nullptr);
  timer->setPercentage(100);
  Quad quad;
  EXPECT_FALSE(timer->getLocalQuad(quad, 1));
  // One line for creation, the percentage change and the quad request together.
  EXPECT_EQ(log.lines().size(), 1U);
  EXPECT_EQ(timer->getDebugFrameName(), "");
  EXPECT_EQ(makeTimer({{0, 0}, {8, 4}})->getDebugFrameName(), "bar.png");
}

} // namespace

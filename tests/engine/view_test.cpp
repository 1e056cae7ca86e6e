/*
 * Checks the arithmetic by which a view fits a design resolution into a window frame: scale,
 * visible area, viewport and the conversion between the two coordinate systems. Two tables cover
 * the resolution policies and the aspect limits; single tests cover resizing, round trips, context
 * attributes and empty sizes. These tests run without the engine fixture, so each holds its view
 * in a RefPtr and drains the autorelease pool itself before it ends.
 */
#include "engine/log.h"
#include "engine/view.h"
#include "support/engine_fixture.h"

#include <gtest/gtest.h>

namespace {

using engine::ResolutionPolicy;
using engine::Size;
using engine::Vec2;

// A frame and a requested design size with what the view should make of them. The resulting design
// size has its own field because the fixed-width and fixed-height policies recompute the other
// dimension.
struct PolicyCase {
  const char* name;
  Size frame;
  Size design;
  ResolutionPolicy policy;
  Size expectedDesign;
  Size expectedVisible;
  // Lower left corner of the visible part in design units; it is not zero only when the policy
  // crops the design area.
  Vec2 expectedOrigin;
  float scaleX;
  float scaleY;
};

class ViewPolicyTest : public ::testing::TestWithParam<PolicyCase> {};

// Sizes are compared exactly, since the view rounds the recomputed dimension to whole units, while
// origins and scales allow for float error.
TEST_P(ViewPolicyTest, MapsTheDesignResolutionOntoTheFrame) {
  const PolicyCase& c = GetParam();
  // The RefPtr keeps the view alive when the pool is drained at the end of the test; its own
  // reference goes when the test returns.
  engine::RefPtr<engine::View> view = engine::View::createWithRect("v", {{0, 0}, c.frame});
  view->setDesignResolutionSize(c.design.width, c.design.height, c.policy);
  EXPECT_EQ(view->getDesignResolutionSize(), c.expectedDesign);
  EXPECT_EQ(view->getVisibleSize(), c.expectedVisible);
  EXPECT_NEAR(view->getVisibleOrigin().x, c.expectedOrigin.x, 1e-3);
  EXPECT_NEAR(view->getVisibleOrigin().y, c.expectedOrigin.y, 1e-3);
  EXPECT_FLOAT_EQ(view->getScaleX(), c.scaleX);
  EXPECT_FLOAT_EQ(view->getScaleY(), c.scaleY);
  engine::AutoreleasePool::instance().drain();
}

// Fixed width scales by width alone: 1080 / 800 = 1.35, and 1920 / 1.35 = 1422.2 is rounded up to
// 1423, so no gap is left at the edge. Fixed height does the same with the sides swapped. For a
// 400x400 frame the two ratios are 0.5 and 0.3125: exact fit uses both, show-all the smaller,
// no-border the larger. The last then shows 400 / 0.5 = 800 of 1280 units, and half the hidden 480
// gives the origin of 240.
INSTANTIATE_TEST_SUITE_P(Table, ViewPolicyTest,
                         ::testing::Values(PolicyCase{"fixedWidth1080x1920",
                                                      {1080, 1920},
                                                      {800, 1280},
                                                      ResolutionPolicy::FixedWidth,
                                                      {800, 1423},
                                                      {800, 1423},
                                                      {0, 0},
                                                      1.35F,
                                                      1.35F},
                                           PolicyCase{"fixedWidth720x1280",
                                                      {720, 1280},
                                                      {800, 1280},
                                                      ResolutionPolicy::FixedWidth,
                                                      {800, 1423},
                                                      {800, 1423},
                                                      {0, 0},
                                                      0.9F,
                                                      0.9F},
                                           PolicyCase{"fixedWidth800x1280",
                                                      {800, 1280},
                                                      {800, 1280},
                                                      ResolutionPolicy::FixedWidth,
                                                      {800, 1280},
                                                      {800, 1280},
                                                      {0, 0},
                                                      1,
                                                      1},
                                           PolicyCase{"fixedWidth400x640",
                                                      {400, 640},
                                                      {800, 1280},
                                                      ResolutionPolicy::FixedWidth,
                                                      {800, 1280},
                                                      {800, 1280},
                                                      {0, 0},
                                                      0.5F,
                                                      0.5F},
                                           PolicyCase{"fixedHeight",
                                                      {1920, 1080},
                                                      {1280, 800},
                                                      ResolutionPolicy::FixedHeight,
                                                      {1423, 800},
                                                      {1423, 800},
                                                      {0, 0},
                                                      1.35F,
                                                      1.35F},
                                           PolicyCase{"exactFit",
                                                      {400, 400},
                                                      {800, 1280},
                                                      ResolutionPolicy::ExactFit,
                                                      {800, 1280},
                                                      {800, 1280},
                                                      {0, 0},
                                                      0.5F,
                                                      0.3125F},
                                           PolicyCase{"showAll",
                                                      {400, 400},
                                                      {800, 1280},
                                                      ResolutionPolicy::ShowAll,
                                                      {800, 1280},
                                                      {800, 1280},
                                                      {0, 0},
                                                      0.3125F,
                                                      0.3125F},
                                           PolicyCase{"noBorder",
                                                      {400, 400},
                                                      {800, 1280},
                                                      ResolutionPolicy::NoBorder,
                                                      {800, 1280},
                                                      {800, 800},
                                                      {0, 240},
                                                      0.5F,
                                                      0.5F}),
                         [](const ::testing::TestParamInfo<PolicyCase>& p) {
                           return p.param.name;
                         });

// The viewport is in frame pixels, measured from the lower left corner, and may reach slightly
// past the frame when the visible height was rounded up.
struct AspectCase {
  const char* name;
  Size frame;
  Size visible;
  engine::Rect viewport;
  bool letterboxed;
};

class ViewAspectLimitTest : public ::testing::TestWithParam<AspectCase> {};

// Inside the limits the visible height follows the frame. Outside them the whole 800x1280 area is
// shown at one scale and centred, with bars on the two sides left over.
TEST_P(ViewAspectLimitTest, FollowsPhoneShapesAndShowsOthersWholeAndCentred) {
  const AspectCase& c = GetParam();
  engine::RefPtr<engine::View> view = engine::View::createWithRect("v", {{0, 0}, c.frame});
  view->setDesignResolutionSize(800, 1280, ResolutionPolicy::FixedWidth);
  // Set after the design size, so the view has to work out its layout again at this point.
  view->setAspectLimits({3, 4}, {9, 21});
  EXPECT_EQ(view->getVisibleSize(), c.visible);
  EXPECT_EQ(view->getVisibleOrigin(), (Vec2{0, 0}));
  const engine::Rect viewport = view->getViewportRect();
  EXPECT_NEAR(viewport.origin.x, c.viewport.origin.x, 1e-3);
  EXPECT_NEAR(viewport.origin.y, c.viewport.origin.y, 1e-3);
  EXPECT_NEAR(viewport.size.width, c.viewport.size.width, 1e-3);
  EXPECT_NEAR(viewport.size.height, c.viewport.size.height, 1e-3);
  EXPECT_EQ(view->isLetterboxed(), c.letterboxed);
  // The design area's corners land on the viewport's; clicks come back through the same map.
  const Vec2 bottomLeft = view->convertToWindow({0, 0});
  // Window coordinates run down from the top, so the lower edge of the viewport is at the frame
  // height less its origin. In the tall case that is 900 - 210 = 690.
  EXPECT_NEAR(bottomLeft.x, c.viewport.origin.x, 1e-3);
  EXPECT_NEAR(bottomLeft.y, c.frame.height - c.viewport.origin.y, 1e-3);
  // The opposite corner goes through the inverse conversion. In the tall case the window point is
  // (300, 900 - 210 - 480) = (300, 210), which must come back as (800, 1280).
  const Vec2 topRight =
      view->convertToDesign({c.viewport.origin.x + c.viewport.size.width,
                             c.frame.height - c.viewport.origin.y - c.viewport.size.height});
  EXPECT_NEAR(topRight.x, 800, 1e-2);
  EXPECT_NEAR(topRight.y, c.visible.height, 1e-2);
  engine::AutoreleasePool::instance().drain();
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, ViewAspectLimitTest,
    ::testing::Values(
        AspectCase{"phone", {400, 640}, {800, 1280}, {{0, 0}, {400, 640}}, false},
        // 3:4 and 9:21 themselves are phone shapes: the height follows (rounded up).
        AspectCase{"widest", {768, 1024}, {800, 1067}, {{0, -0.16F}, {768, 1024.32F}}, false},
        AspectCase{"tallest", {360, 840}, {800, 1867}, {{0, -0.075F}, {360, 840.15F}}, false},
        AspectCase{"wide", {800, 500}, {800, 1280}, {{243.75F, 0}, {312.5F, 500}}, true},
        AspectCase{"square", {600, 600}, {800, 1280}, {{112.5F, 0}, {375, 600}}, true},
        AspectCase{"tall", {300, 900}, {800, 1280}, {{0, 210}, {300, 480}}, true}),
    [](const ::testing::TestParamInfo<AspectCase>& p) { return p.param.name; });

TEST(ViewTest, WithoutAspectLimitsFixedWidthFollowsAnyShape) {
  // The frame is as wide as the design, so the scale is 1 and the visible height is simply the 500
  // pixels of the frame.
  engine::RefPtr<engine::View> view = engine::View::createWithRect("v", {{0, 0}, {800, 500}});
  view->setDesignResolutionSize(800, 1280, ResolutionPolicy::FixedWidth);
  EXPECT_EQ(view->getVisibleSize(), (Size{800, 500}));
  EXPECT_FALSE(view->isLetterboxed());
  // Limits take effect at once, without setting the design size again: 1.6 is wider than 3:4, so
  // the full design height appears, with bars.
  view->setAspectLimits({3, 4}, {9, 21});
  EXPECT_EQ(view->getVisibleSize(), (Size{800, 1280}));
  // The size alone would not show the change, because 640 / 0.5 is 1280 as well. Only the
  // letterbox flag tells the two layouts apart.
  view->setFrameSize(400, 640); // a resize back into a phone's range
  EXPECT_EQ(view->getVisibleSize(), (Size{800, 1280}));
  EXPECT_FALSE(view->isLetterboxed());
  engine::AutoreleasePool::instance().drain();
}

TEST(ViewTest, ConvertsWindowPixelsToDesignUnitsAndBack) {
  // The scale is 0.5, so a window pixel is two design units and the vertical axis is flipped.
  engine::RefPtr<engine::View> view = engine::View::createWithRect("v", {{0, 0}, {400, 640}});
  view->setDesignResolutionSize(800, 1280, ResolutionPolicy::FixedWidth);
  // Window: origin top left, y down. Design: origin bottom left, y up.
  EXPECT_EQ(view->convertToDesign({0, 640}), (Vec2{0, 0}));
  // The top of the window, y = 0, becomes the largest design y: (640 - 0) * 2 = 1280.
  EXPECT_EQ(view->convertToDesign({0, 0}), (Vec2{0, 1280}));
  EXPECT_EQ(view->convertToDesign({200, 320}), (Vec2{400, 640}));
  EXPECT_EQ(view->convertToWindow({800, 0}), (Vec2{400, 640}));
  // Takes fractional and edge points there and back; (12.5, 33) becomes (25, 1214) in design units
  // and must return to where it started, within float error.
  for (const Vec2 p : {Vec2{12.5F, 33}, Vec2{399, 1}, Vec2{0, 639}}) {
    const Vec2 back = view->convertToWindow(view->convertToDesign(p));
    EXPECT_NEAR(back.x, p.x, 1e-3);
    EXPECT_NEAR(back.y, p.y, 1e-3);
  }
  // A frame taller than the design aspect under show-all: bars above and below.
  view->setFrameSize(400, 1000);
  // Show-all takes the smaller ratio, 400 / 800 = 0.5, so the area is 400x640 and the remaining
  // 360 pixels split into bars of 180.
  view->setDesignResolutionSize(800, 1280, ResolutionPolicy::ShowAll);
  EXPECT_EQ(view->getViewportRect(), (engine::Rect{{0, 180}, {400, 640}}));
  // The area's lower edge is at 1000 - 180 = 820 in the window, so this point is design zero: the
  // bar's height has to be taken off before scaling.
  EXPECT_EQ(view->convertToDesign({0, 820}), (Vec2{0, 0}));
  engine::AutoreleasePool::instance().drain();
}

TEST(ViewTest, NamesFrameSizesAndContextAttributes) {
  engine::RefPtr<engine::View> plain = engine::View::create("Quobiland");
  EXPECT_EQ(plain->getViewName(), "Quobiland");
  EXPECT_EQ(plain->getFrameSize(), engine::View::kDefaultFrameSize);
  engine::RefPtr<engine::View> sized = engine::View::createWithRect("r", {{0, 0}, {320, 480}});
  EXPECT_EQ(sized->getFrameSize(), (Size{320, 480}));
  EXPECT_EQ(sized->getVisibleSize(), (Size{320, 480})); // no design size yet: one to one

  // The attributes belong to the class and not to one view, so the old values are put back below
  // to keep this test from affecting others.
  const engine::GLContextAttrs saved = engine::View::getGLContextAttrs();
  // Mostly different values, so that a mix-up between the red, green, alpha and depth fields would
  // be noticed.
  engine::View::setGLContextAttrs({5, 6, 5, 0, 16, 0});
  const engine::GLContextAttrs attrs = engine::View::getGLContextAttrs();
  EXPECT_EQ(attrs.redBits, 5);
  EXPECT_EQ(attrs.greenBits, 6);
  EXPECT_EQ(attrs.alphaBits, 0);
  EXPECT_EQ(attrs.depthBits, 16);
  engine::View::setGLContextAttrs(saved);
  engine::AutoreleasePool::instance().drain();
}

// A 0x0 frame would give a scale of 0 / 800 = 0, which no conversion could divide by. The view
// uses a scale of 1 instead and leaves a log line.
TEST(ViewTest, EmptySizesFallBackToScaleOneWithALogLine) {
  engine::LogCapture log;
  engine::RefPtr<engine::View> view = engine::View::createWithRect("v", {{0, 0}, {0, 0}});
  view->setDesignResolutionSize(800, 1280, ResolutionPolicy::FixedWidth);
  EXPECT_EQ(view->getScaleX(), 1.0F);
  EXPECT_TRUE(log.contains("empty"));
  engine::AutoreleasePool::instance().drain();
}

} // namespace

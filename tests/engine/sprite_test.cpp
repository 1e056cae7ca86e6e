/*
 * Checks which texels a sprite's quad shows and where it lands, then how sprites behave when
 * visited, given another frame or put in a batch node. The quad tests paint a picture with a
 * distinct colour per pixel into a texture, build a frame and sprite over it, and follow points of
 * the quad back to texels. Node space has y pointing up while texture rows run down, so v is
 * larger at the bottom of an unrotated picture. Unflipped corners run bottom-left, bottom-right,
 * top-right, top-left, with texture coordinates in the same order. Objects are handled through raw
 * pointers, so the autorelease pool is drained only once a quad test is done with them.
 */
#include "engine/log.h"
#include "engine/sprite.h"
#include "resource_test_helpers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using engine::Quad;
using engine::Rect;
using engine::Size;
using engine::Sprite;
using engine::Vec2;
using resource_test::expectVecNear;

constexpr int kTextureSize = 16;

/// A distinct colour for every pixel of the upright picture, rows top first.
std::array<std::uint8_t, 4> picturePixel(int x, int y) {
  // Red encodes the column and green the row, so a wrong texel shows up as a wrong colour. Values
  // stay within a byte up to x = 12 and y = 6 (both give 250); a larger picture would wrap around.
  return {static_cast<std::uint8_t>(10 + x * 20), static_cast<std::uint8_t>(10 + y * 40), 77, 255};
}

// One frame layout and the quad expected from it. For a rotated case rect is the turned area in
// the texture, while original and offset describe the upright picture.
struct QuadCase {
  const char* name;
  Rect rect; // as stored in the texture
  bool rotated;
  Vec2 offset;
  Size original;
  bool flipX = false;
  bool flipY = false;
  std::array<Vec2, 4> corners{}; // expected, node space; empty: only the picture is checked
  std::array<Vec2, 4> uv{};
  bool checkCorners = false;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name instead
// of the raw bytes of the struct.
void PrintTo(const QuadCase& c, std::ostream* out) { *out << c.name; }

/// A texture holding the case's picture at its rectangle, turned clockwise when rotated.
engine::Texture* makeTexture(const QuadCase& c) {
  std::vector<std::uint8_t> rgba(kTextureSize * kTextureSize * 4, 0);
  const int storedWidth = static_cast<int>(c.rect.size.width);
  const int storedHeight = static_cast<int>(c.rect.size.height);
  // A turned picture's height lies along the stored width. In the 3 wide, 5 tall rotated case it
  // is 3, so stored (0, 0) receives picture pixel (0, 2), the bottom-left one, and stored (2, 0)
  // receives the top-left one.
  const int pictureHeight = c.rotated ? storedWidth : storedHeight;
  for (int sy = 0; sy < storedHeight; ++sy) {
    for (int sx = 0; sx < storedWidth; ++sx) {
      // Turning clockwise takes picture (x, y) to stored (h - 1 - y, x).
      const auto pixel =
          c.rotated ? picturePixel(sy, pictureHeight - 1 - sx) : picturePixel(sx, sy);
      // The rectangle has to lie within the 16x16 texture, because the copy into the buffer does
      // no bounds check of its own.
      const int tx = static_cast<int>(c.rect.origin.x) + sx;
      const int ty = static_cast<int>(c.rect.origin.y) + sy;
      std::copy(pixel.begin(), pixel.end(), rgba.begin() + (ty * kTextureSize + tx) * 4);
    }
  }
  return engine::Texture::create(kTextureSize, kTextureSize, std::move(rgba), c.name);
}

/// Texture coordinates at a node-space point inside the axis-aligned quad.
Vec2 uvAt(const Quad& quad, Vec2 p) {
  float minX = quad.corners[0].x, maxX = minX, minY = quad.corners[0].y, maxY = minY;
  for (const auto& c : quad.corners) {
    minX = std::min(minX, c.x);
    maxX = std::max(maxX, c.x);
    minY = std::min(minY, c.y);
    maxY = std::max(maxY, c.y);
  }
  Vec2 at[2][2];
  for (int i = 0; i < 4; ++i) {
    // Texture coordinates are filed by where the corner lies, first index right, second index top,
    // and not by its number. That keeps the lookup valid for flipped quads, whose corners come in
    // another order. Corners on one edge must have exactly equal coordinates.
    at[quad.corners[i].x > minX ? 1 : 0][quad.corners[i].y > minY ? 1 : 0] = quad.uv[i];
  }
  // Bilinear interpolation, which needs a quad of non-zero width and height. In the normal case
  // the point (0.5, 1.5) gives s = 0.125 and t = 0.75, hence uv (0.03125, 0.03125), the centre of
  // texel (0, 0).
  const float s = (p.x - minX) / (maxX - minX);
  const float t = (p.y - minY) / (maxY - minY);
  const Vec2 bottom = at[0][0] + (at[1][0] - at[0][0]) * s;
  const Vec2 top = at[0][1] + (at[1][1] - at[0][1]) * s;
  return bottom + (top - bottom) * t;
}

class SpriteQuadTest : public ::testing::TestWithParam<QuadCase> {
protected:
  void TearDown() override { engine::AutoreleasePool::instance().drain(); }
};

TEST_P(SpriteQuadTest, PlacesTheTrimmedPictureAndMapsEveryPixel) {
  const QuadCase& c = GetParam();
  engine::Texture* texture = makeTexture(c);
  auto* frame =
      engine::SpriteFrame::create(texture, c.rect, c.rotated, c.offset, c.original, c.name);
  Sprite* sprite = Sprite::createWithSpriteFrame(frame);
  sprite->setFlippedX(c.flipX);
  sprite->setFlippedY(c.flipY);
  // The content size is the untrimmed one, even though the quad covers only the trimmed picture.
  EXPECT_EQ(sprite->getContentSize(), c.original);
  EXPECT_EQ(sprite->getAnchorPoint(), (Vec2{0.5F, 0.5F}));

  Quad quad;
  ASSERT_TRUE(sprite->getLocalQuad(quad, 1.0F));
  EXPECT_EQ(quad.texture, texture);
  if (c.checkCorners) {
    for (int i = 0; i < 4; ++i) {
      expectVecNear(quad.corners[i], c.corners[static_cast<std::size_t>(i)],
                    "corner " + std::to_string(i));
      expectVecNear(quad.uv[i], c.uv[static_cast<std::size_t>(i)], "uv " + std::to_string(i));
    }
  }

  // Every pixel of the upright picture must show where it belongs, mirrored when flipped.
  const float width = c.rotated ? c.rect.size.height : c.rect.size.width;
  const float height = c.rotated ? c.rect.size.width : c.rect.size.height;
  float left = quad.corners[0].x, bottom = quad.corners[0].y;
  for (const auto& corner : quad.corners) {
    left = std::min(left, corner.x);
    bottom = std::max(bottom, corner.y);
  }
  for (const auto& corner : quad.corners)
    bottom = std::min(bottom, corner.y);
  const auto& pixels = texture->getPixels();
  for (int y = 0; y < static_cast<int>(height); ++y) {
    for (int x = 0; x < static_cast<int>(width); ++x) {
      // Sampling at pixel centres, half a unit in, keeps rounding from tipping into the
      // neighbouring texel. In the trimmed case picture pixel (0, 0) lies at (3.5, 3), which leads
      // to texel (4, 8), the origin of its rectangle. Under flipX the columns are counted from the
      // right edge instead.
      const float nx = c.flipX ? left + width - static_cast<float>(x) - 0.5F
                               : left + static_cast<float>(x) + 0.5F;
      const float ny = c.flipY ? bottom + static_cast<float>(y) + 0.5F
                               : bottom + height - static_cast<float>(y) - 0.5F;
      const Vec2 uv = uvAt(quad, {nx, ny});
      const int tx = static_cast<int>(std::floor(uv.x * kTextureSize));
      const int ty = static_cast<int>(std::floor(uv.y * kTextureSize));
      // Guards the pointer arithmetic below, which would otherwise read outside the pixel buffer.
      ASSERT_TRUE(tx >= 0 && tx < kTextureSize && ty >= 0 && ty < kTextureSize);
      const auto expected = picturePixel(x, y);
      const std::uint8_t* shown = pixels.data() + (ty * kTextureSize + tx) * 4;
      EXPECT_TRUE(std::equal(expected.begin(), expected.end(), shown))
          << "picture pixel " << x << "," << y << " shows texel " << tx << "," << ty;
    }
  }
}

// A float, so that the divisions in the table below don't truncate to zero.
constexpr float kT = kTextureSize;

// The picture is centred in the original size and then moved by the offset: trimmed starts at x =
// (9 - 5) / 2 + 1 = 3 and y = (7 - 3) / 2 - 1.5 = 0.5. Cases that stop before the corner lists
// leave checkCorners false and rely on the pixel comparison. The case names become test names, so
// they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Frames, SpriteQuadTest,
    ::testing::Values(
        QuadCase{"normal",
                 {{0, 0}, {4, 2}},
                 false,
                 {0, 0},
                 {4, 2},
                 false,
                 false,
                 {{{0, 0}, {4, 0}, {4, 2}, {0, 2}}},
                 {{{0, 2 / kT}, {4 / kT, 2 / kT}, {4 / kT, 0}, {0, 0}}},
                 true},
        // Trimmed 5x3 out of 9x7, its centre moved right 1 and down 1.5 (y up).
        QuadCase{"trimmed",
                 {{4, 8}, {5, 3}},
                 false,
                 {1, -1.5F},
                 {9, 7},
                 false,
                 false,
                 {{{3, 0.5F}, {8, 0.5F}, {8, 3.5F}, {3, 3.5F}}},
                 {{{4 / kT, 11 / kT}, {9 / kT, 11 / kT}, {9 / kT, 8 / kT}, {4 / kT, 8 / kT}}},
                 true},
        // A 5 wide, 3 tall picture stored turned clockwise as 3 wide, 5 tall.
        QuadCase{"rotated",
                 {{10, 2}, {3, 5}},
                 true,
                 {0, 0},
                 {7, 5},
                 false,
                 false,
                 {{{1, 1}, {6, 1}, {6, 4}, {1, 4}}},
                 {{{10 / kT, 2 / kT}, {10 / kT, 7 / kT}, {13 / kT, 7 / kT}, {13 / kT, 2 / kT}}},
                 true},
        QuadCase{"rotated_trimmed", {{10, 2}, {3, 5}}, true, {-1, 0.5F}, {9, 6}},
        QuadCase{"flipped_x", {{4, 8}, {5, 3}}, false, {1, -1.5F}, {9, 7}, true, false},
        QuadCase{"flipped_y", {{4, 8}, {5, 3}}, false, {1, 0}, {9, 7}, false, true},
        QuadCase{"rotated_flipped_both", {{10, 2}, {3, 5}}, true, {0, 0}, {7, 5}, true, true}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(SpriteFlipTest, FlipMirrorsTheTrimmedRectangleInsideTheContent) {
  engine::Texture* texture = engine::Texture::create(
      kTextureSize, kTextureSize, std::vector<std::uint8_t>(kTextureSize * kTextureSize * 4), "t");
  Sprite* sprite = Sprite::createWithSpriteFrame(
      engine::SpriteFrame::create(texture, {{0, 0}, {4, 2}}, false, {2, 0}, {10, 2}, "f"));
  sprite->setFlippedX(true);
  Quad quad;
  ASSERT_TRUE(sprite->getLocalQuad(quad, 1));
  // Unflipped the picture spans x 5..9; mirrored it spans 1..5 with its left corner on the right.
  EXPECT_FLOAT_EQ(quad.corners[0].x, 5);
  EXPECT_FLOAT_EQ(quad.corners[1].x, 1);
  engine::AutoreleasePool::instance().drain();
}

class SpriteTest : public resource_test::AssetsTest {
protected:
  void SetUp() override {
    // GoogleTest calls only the overriding SetUp, so the base one has to be run from here.
    AssetsTest::SetUp();
    writePicture("hero.png", 6, 4, resource_test::patternRgba(6, 4));
    atlas_ = engine::Texture::create(kTextureSize, kTextureSize,
                                     resource_test::patternRgba(kTextureSize, kTextureSize),
                                     "atlas.png");
    // Frames go straight into the cache, with no plist involved. Their right edges differ, at 4
    // and 12 of 16 texels, which lets the batch test tell the two quads apart.
    for (const auto& [name, rect] :
         {std::pair{"a.png", Rect{{0, 0}, {4, 4}}}, std::pair{"b.png", Rect{{4, 0}, {8, 6}}}}) {
      engine::SpriteFrameCache::instance().addSpriteFrame(
          engine::SpriteFrame::create(atlas_, rect, false, {0, 0}, rect.size, name), name);
    }
  }

  engine::Texture* atlas_ = nullptr;
  resource_test::RecordingRenderer renderer_;
};

TEST_F(SpriteTest, ImageFileSpriteTakesTheTextureSize) {
  Sprite* sprite = Sprite::create("hero.png");
  EXPECT_EQ(sprite->getContentSize(), (Size{6, 4}));
  EXPECT_EQ(sprite->getDebugFrameName(), "hero.png");
  ASSERT_NE(sprite->getTexture(), nullptr);
  EXPECT_EQ(sprite->getTexture(), engine::TextureCache::instance().getTextureForKey("hero.png"));
  Quad quad;
  ASSERT_TRUE(sprite->getLocalQuad(quad, 1));
  // A sprite made from an image file shows the whole texture, so its coordinates span 0 to 1, with
  // v = 1 at the bottom.
  expectVecNear(quad.uv[0], {0, 1}, "bottom-left uv");
  expectVecNear(quad.uv[2], {1, 0}, "top-right uv");
}

TEST_F(SpriteTest, MissingFileOrFrameGivesAnEmptySpriteLoggedOnce) {
  engine::LogCapture log;
  // The second round repeats the same misses, so the counts of one below show that a name is
  // reported only the first time. The sprites must still be non-null and safe to visit.
  for (int attempt = 0; attempt < 2; ++attempt) {
    for (Sprite* sprite :
         {Sprite::create("nope.png"), Sprite::createWithSpriteFrameName("nope_frame.png")}) {
      ASSERT_NE(sprite, nullptr);
      EXPECT_EQ(sprite->getContentSize(), (Size{0, 0}));
      EXPECT_EQ(sprite->getSpriteFrame(), nullptr);
      sprite->visit(renderer_, engine::Affine{}, 1);
    }
  }
  EXPECT_TRUE(renderer_.quads.empty());
  EXPECT_EQ(log.count("nope.png"), 1U);
  EXPECT_EQ(log.count("nope_frame.png"), 1U);
  EXPECT_EQ(Sprite::create("nope.png")->getDebugFrameName(), "nope.png");
  EXPECT_EQ(Sprite::create()->getDebugFrameName(), "");
}

TEST_F(SpriteTest, VisitPlacesTheQuadAndMixesTintWithDisplayedOpacity) {
  engine::Node* parent = engine::Node::create();
  parent->setCascadeOpacityEnabled(true);
  // The sprite's own opacity is left untouched, so the alpha of 128 expected in the quad comes
  // from the parent.
  parent->setOpacity(128);
  Sprite* sprite = Sprite::createWithSpriteFrameName("b.png");
  sprite->setPosition(100, 50);
  sprite->setColor({10, 20, 30});
  parent->addChild(sprite);
  parent->visit(renderer_, engine::Affine{}, 1);
  ASSERT_EQ(renderer_.quads.size(), 1U);
  const Quad& quad = renderer_.quads[0];
  // Content 8x6 anchored at its centre.
  expectVecNear(quad.corners[0], {96, 47}, "bottom-left");
  expectVecNear(quad.corners[2], {104, 53}, "top-right");
  EXPECT_EQ(quad.color, (engine::Color4B{10, 20, 30, 128}));
  EXPECT_EQ(quad.texture, atlas_);
}

TEST_F(SpriteTest, ChangingTheFrameChangesSizeAndName) {
  Sprite* sprite = Sprite::createWithSpriteFrameName("a.png");
  engine::FrameDisplay* display = sprite;
  display->setDisplayFrame(engine::SpriteFrameCache::instance().getSpriteFrameByName("b.png"));
  EXPECT_EQ(sprite->getContentSize(), (Size{8, 6}));
  EXPECT_EQ(sprite->getDebugFrameName(), "b.png");
  EXPECT_TRUE(sprite->isFrameDisplayed(display->getDisplayFrame()));

  engine::LogCapture log;
  sprite->setSpriteFrame("missing.png"); // keeps what it shows
  EXPECT_EQ(sprite->getDebugFrameName(), "b.png");
  EXPECT_EQ(log.count("missing.png"), 1U);
  sprite->setSpriteFrame("a.png");
  EXPECT_EQ(sprite->getContentSize(), (Size{4, 4}));

  // Only the rectangle changes here: the content size follows it and the texture stays the atlas.
  sprite->setTextureRect({{2, 2}, {3, 5}});
  EXPECT_EQ(sprite->getContentSize(), (Size{3, 5}));
  EXPECT_EQ(sprite->getTextureRect(), (Rect{{2, 2}, {3, 5}}));
  EXPECT_EQ(sprite->getTexture(), atlas_);
}

TEST_F(SpriteTest, BatchNodeTakesOnlySpritesOfItsTexture) {
  engine::SpriteBatchNode* batch = engine::SpriteBatchNode::createWithTexture(atlas_);
  Sprite* first = Sprite::createWithSpriteFrameName("a.png");
  Sprite* second = Sprite::createWithSpriteFrameName("b.png");
  Sprite* empty = Sprite::create();
  engine::LogCapture log;
  // Added in descending z order, so that drawing a.png first can't be a result of insertion order.
  batch->addChild(second, 2);
  batch->addChild(first, 1, 7);
  batch->addChild(empty);
  batch->addChild(Sprite::create("hero.png"));
  batch->addChild(engine::Node::create());
  // The two atlas sprites and the empty one are accepted. The hero.png sprite has another texture
  // and the plain node isn't a sprite, so each is refused with one log line, which makes the two
  // lines counted below.
  EXPECT_EQ(batch->getChildrenCount(), 3U);
  EXPECT_EQ(batch->getChildByTag(7), first);
  EXPECT_EQ(log.lines().size(), 2U);
  EXPECT_TRUE(log.contains("hero.png"));

  batch->visit(renderer_, engine::Affine{}, 1);
  ASSERT_EQ(renderer_.quads.size(), 2U); // the empty sprite draws nothing
  // Corner 1 is the bottom-right one, so its u is the frame's right edge: 0 + 4 for a.png and 4 +
  // 8 = 12 for b.png.
  EXPECT_FLOAT_EQ(renderer_.quads[0].uv[1].x, 4.0F / kTextureSize); // a.png (z 1) first
  EXPECT_FLOAT_EQ(renderer_.quads[1].uv[1].x, 12.0F / kTextureSize);
}

TEST_F(SpriteTest, BatchNodeLoadsItsTextureThroughTheCache) {
  engine::SpriteBatchNode* batch = engine::SpriteBatchNode::create("hero.png");
  EXPECT_EQ(batch->getTexture(), engine::TextureCache::instance().getTextureForKey("hero.png"));
  // The sprite is accepted because both loads of hero.png yield the one cached texture; a second
  // copy of the same image would count as a different texture.
  batch->addChild(Sprite::create("hero.png"));
  EXPECT_EQ(batch->getChildrenCount(), 1U);
}

} // namespace

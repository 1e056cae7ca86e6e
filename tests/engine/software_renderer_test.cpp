/*
 * Renders quads into a framebuffer in memory and checks the pixels: coverage, texture mapping,
 * blending, draw order, bad input and, with incremental mode on, frames that redraw only what
 * changed. A test calls target() to get a renderer of the right size, builds quads with the
 * helpers, and render() draws one frame and reads it back with the top row first. Design
 * coordinates have y up while pixel rows count down, so expected rows are mirrored. Many checks
 * need no stored picture: they draw the same scene a second way, through another path or on a
 * fresh renderer, and demand equal bytes. In incremental mode the renderer's earlier frames
 * matter, so the order of frames is part of those tests.
 */
#include "engine/geometry.h"
#include "engine/image.h"
#include "engine/log.h"
#include "engine/ref.h"
#include "engine/renderer.h"
#include "engine/texture.h"
#include "engine/view.h"
#include "software/software_renderer.h"
#include "support/golden.h"
#include "support/temp_dir.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using engine::Color4B;
using engine::Quad;
using engine::RefPtr;
using engine::Size;
using engine::SoftwareRenderer;
using engine::Texture;
using engine::Vec2;

constexpr Color4B kRed{255, 0, 0, 255};
constexpr Color4B kGreen{0, 255, 0, 255};
constexpr Color4B kBlue{0, 0, 255, 255};
constexpr Color4B kWhite{255, 255, 255, 255};
constexpr Color4B kBlack{0, 0, 0, 255};

/// A quad over the design rectangle [x0, x1] x [y0, y1] showing the whole texture upright
/// (uv as the engine's sprites give them: v = 0 on the top row).
Quad rectQuad(float x0, float y0, float x1, float y1, Color4B color = kWhite,
              const Texture* texture = nullptr) {
  // Corners run counter-clockwise from the bottom left. Texture rows run top down, so the two
  // bottom corners get v = 1.
  Quad quad;
  quad.texture = texture;
  quad.corners[0] = {x0, y0};
  quad.corners[1] = {x1, y0};
  quad.corners[2] = {x1, y1};
  quad.corners[3] = {x0, y1};
  quad.uv[0] = {0, 1};
  quad.uv[1] = {1, 1};
  quad.uv[2] = {1, 0};
  quad.uv[3] = {0, 0};
  quad.color = color;
  return quad;
}

/// `quad` turned clockwise by `degrees` about `centre` (design units, y up).
Quad rotated(Quad quad, float degrees, Vec2 centre) {
  const double radians = degrees * std::numbers::pi / 180.0;
  const auto c = static_cast<float>(std::cos(radians));
  const auto s = static_cast<float>(std::sin(radians));
  for (Vec2& p : quad.corners) {
    const Vec2 d = p - centre;
    // With y up this turns clockwise: at 90 degrees the offset (0, 1) becomes (1, 0), so what
    // pointed up points right. The offset is taken first because p is overwritten.
    p = {centre.x + d.x * c + d.y * s, centre.y - d.x * s + d.y * c};
  }
  return quad;
}

void append(std::vector<std::uint8_t>& rgba, Color4B c) {
  for (std::uint8_t channel : {c.r, c.g, c.b, c.a})
    rgba.push_back(channel);
}

RefPtr<Texture> solidTexture(int width, int height, Color4B color) {
  std::vector<std::uint8_t> rgba;
  for (int i = 0; i < width * height; ++i)
    append(rgba, color);
  return Texture::create(width, height, std::move(rgba), "solid");
}

/// 2 x 2: red top left, green top right, blue bottom left, white bottom right.
RefPtr<Texture> checkerTexture() {
  std::vector<std::uint8_t> rgba;
  // Texels go in row by row from the top, left to right within a row.
  for (Color4B c : {kRed, kGreen, kBlue, kWhite})
    append(rgba, c);
  return Texture::create(2, 2, std::move(rgba), "checker");
}

// A colour of its own for every texel of the 8 x 4 atlas, at most 210 in red and 180 in green, so
// a wrong neighbour shows up in an exact comparison.
Color4B atlasTexel(int x, int y) {
  return {static_cast<std::uint8_t>(x * 30), static_cast<std::uint8_t>(y * 60), 99, 255};
}

/// 8 x 4 with a distinct colour per texel; every fourth texel half transparent when `soft`.
RefPtr<Texture> atlasTexture(bool soft = false) {
  std::vector<std::uint8_t> rgba;
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 8; ++x) {
      // Picks two texels in each row, shifted from row to row, so opaque and half-transparent runs
      // meet everywhere.
      const bool half = soft && (x + y) % 4 == 0;
      Color4B texel = atlasTexel(x, y);
      texel.a = half ? 128 : 255;
      append(rgba, texel);
    }
  }
  return Texture::create(8, 4, std::move(rgba), "atlas");
}

class SoftwareRendererTest : public ::testing::Test {
protected:
  void TearDown() override {
    // The renderer holds references to the textures it drew, so it goes first; the pool then gives
    // up its own.
    target_.reset();
    engine::AutoreleasePool::instance().drain();
  }

  SoftwareRenderer& target(int width = 32, int height = 32) {
    // The renderer is kept while the size stays the same, so its cached textures and its last
    // frame carry over between calls. render() uses it without a check, so a test has to call
    // target() first.
    if (!target_ || target_->getWidth() != width || target_->getHeight() != height) {
      target_ = SoftwareRenderer::create(width, height);
    }
    return *target_;
  }

  /// Renders one frame of `quads` (clear colour `background`) and reads it back.
  std::vector<std::uint8_t> render(const std::vector<Quad>& quads, Size visible,
                                   Color4B background = kBlack, float globalAlpha = 1) {
    // Set for each frame, so a colour or alpha from an earlier call does not leak into this one.
    target_->setClearColor(background);
    target_->setGlobalAlpha(globalAlpha);
    target_->beginFrame(visible);
    for (const Quad& quad : quads)
      target_->drawQuad(quad);
    target_->endFrame();
    return target_->readPixels();
  }

  [[nodiscard]] Color4B pixel(const std::vector<std::uint8_t>& rgba, int x, int y) const {
    // Four bytes a pixel, rows from the top: on a 32 pixel wide target, (3, 2) starts at byte (2 *
    // 32 + 3) * 4 = 268.
    const std::size_t i = (static_cast<std::size_t>(y) * target_->getWidth() + x) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
  }

  std::unique_ptr<SoftwareRenderer> target_;
};

::testing::AssertionResult near(Color4B actual, Color4B expected, int tolerance = 2) {
  const std::array<int, 4> a{actual.r, actual.g, actual.b, actual.a};
  const std::array<int, 4> e{expected.r, expected.g, expected.b, expected.a};
  for (std::size_t i = 0; i < 4; ++i) {
    // Each channel is compared by itself, alpha too. With tolerance 0 this is plain equality.
    if (std::abs(a[i] - e[i]) > tolerance) {
      return ::testing::AssertionFailure()
             << "got (" << a[0] << "," << a[1] << "," << a[2] << "," << a[3] << "), expected ("
             << e[0] << "," << e[1] << "," << e[2] << "," << e[3] << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

// --- Mapping and coverage -------------------------------------------------------------------

struct CoverageCase {
  const char* name;
  int targetW, targetH;
  Size visible;
  float x0, y0, x1, y1;   // design units
  int px0, py0, px1, py1; // expected covered pixels, half-open, rows top first
};

TEST_F(SoftwareRendererTest, FlatQuadCoversExactlyItsRectangle) {
  // In "scale 2" the units 5 to 10 become columns 10 to 20, and heights 10 to 20 become rows 80 -
  // 40 = 40 to 80 - 20 = 60. In "half pixels" the left edge lies at 1.5 and the right at 4.5, so
  // centres 1.5, 2.5 and 3.5 are in and 4.5 is out: columns 1 to 3. An all-zero expected range
  // means no pixel is covered.
  const CoverageCase cases[] = {
      {"scale 1", 32, 32, {32, 32}, 4, 6, 12, 20, 4, 12, 12, 26},
      {"scale 2", 40, 80, {20, 40}, 5, 10, 10, 20, 10, 40, 20, 60},
      {"scale 1/4", 16, 16, {64, 64}, 8, 8, 40, 24, 2, 10, 10, 14},
      {"touching the edges", 8, 8, {8, 8}, 0, 0, 8, 8, 0, 0, 8, 8},
      {"partly outside", 8, 8, {8, 8}, -4, 6, 3, 12, 0, 0, 3, 2},
      // Edges between pixel centres: a centre on the left or top edge is in, on the right or
      // bottom edge out.
      {"half pixels", 8, 8, {8, 8}, 1.5F, 2.5F, 4.5F, 5.5F, 1, 2, 4, 5},
      {"wholly outside", 8, 8, {8, 8}, 9, 0, 12, 8, 0, 0, 0, 0},
  };
  for (const CoverageCase& c : cases) {
    SCOPED_TRACE(c.name);
    target(c.targetW, c.targetH);
    const auto rgba = render({rectQuad(c.x0, c.y0, c.x1, c.y1, kRed)}, c.visible);
    int wrong = 0;
    for (int y = 0; y < c.targetH; ++y) {
      for (int x = 0; x < c.targetW; ++x) {
        const bool inside = x >= c.px0 && x < c.px1 && y >= c.py0 && y < c.py1;
        if (!near(pixel(rgba, x, y), inside ? kRed : kBlack, 0)) {
          // Reports the first four wrong pixels and only counts the rest, so a shifted rectangle
          // does not flood the output.
          if (++wrong <= 4) ADD_FAILURE() << "pixel " << x << "," << y << " inside=" << inside;
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(SoftwareRendererTest, MappingAgreesWithTheFixedWidthView) {
  // 30 x 50 pixels at design width 64: the visible height rounds up to 107 units, a fraction
  // of a pixel more than the frame, which the view centres.
  RefPtr<engine::View> view = engine::View::createWithRect("t", {{0, 0}, {30, 50}});
  view->setDesignResolutionSize(64, 100, engine::ResolutionPolicy::FixedWidth);
  auto& renderer = target(30, 50);
  // No quad is needed: beginFrame alone sets the mapping that getScale and toPixels use.
  renderer.beginFrame(view->getVisibleSize());
  renderer.endFrame();
  EXPECT_FLOAT_EQ(renderer.getScale(), 30.0F / 64.0F);
  // Two opposite corners, one inner point and the centre. The centre alone would not reveal a
  // wrong offset at the edges.
  for (Vec2 design : {Vec2{0, 0}, Vec2{64, 107}, Vec2{10, 90}, Vec2{32, 53.5F}}) {
    const Vec2 expected = view->convertToWindow(design);
    const Vec2 actual = renderer.toPixels(design);
    EXPECT_NEAR(actual.x, expected.x, 1e-4) << design.x << "," << design.y;
    EXPECT_NEAR(actual.y, expected.y, 1e-4) << design.x << "," << design.y;
  }
}

TEST_F(SoftwareRendererTest, QuadRotatedByFortyFiveDegreesIsADiamond) {
  target(32, 32);
  const auto rgba = render({rotated(rectQuad(8, 8, 24, 24, kGreen), 45, {16, 16})}, {32, 32});
  // Half diagonal 11.3 pixels: the tips reach about 4.7 and 27.3 from the centre lines.
  for (auto [x, y] :
       std::array<std::array<int, 2>, 5>{{{16, 16}, {6, 16}, {25, 16}, {16, 6}, {16, 25}}}) {
    // Pixels 6 and 25 lie outside the upright square, which spans 8 to 24, so they are green only
    // if the quad was turned.
    EXPECT_TRUE(near(pixel(rgba, x, y), kGreen, 0)) << x << "," << y;
  }
  for (auto [x, y] : std::array<std::array<int, 2>, 4>{{{9, 9}, {22, 9}, {22, 22}, {9, 22}}}) {
    // These four lie inside the upright square. For pixel (9, 9) the distances from the centre add
    // up to 6.5 + 6.5 = 13, more than the diamond's 11.3.
    EXPECT_TRUE(near(pixel(rgba, x, y), kBlack, 0)) << x << "," << y;
  }
}

struct SeamCase {
  const char* name;
  std::vector<Quad> parts;
};

TEST_F(SoftwareRendererTest, QuadsSharingAnEdgeNeitherOverlapNorLeaveAGap) {
  // Half-transparent white over black: a pixel drawn twice would be lighter than one drawn
  // once, a gap would stay black.
  const Color4B half{255, 255, 255, 128};
  // Both halves use x = 16 as their common edge and are turned about a point on it, so the seam
  // runs through the middle of the picture at an angle.
  Quad left = rectQuad(4, 4, 16, 28, half);
  Quad right = rectQuad(16, 4, 28, 28, half);
  Quad trapezoid = rectQuad(4, 4, 28, 28, half);
  // Lifts the top corners to different heights and pulls them inwards, so no two sides are
  // parallel.
  trapezoid.corners[2] = {20, 27};
  trapezoid.corners[3] = {9, 26};
  const SeamCase cases[] = {
      {"halves turned by 30 degrees", {rotated(left, 30, {16, 16}), rotated(right, 30, {16, 16})}},
      {"halves turned by 45 degrees", {rotated(left, 45, {16, 16}), rotated(right, 45, {16, 16})}},
      // Not a parallelogram: two triangles that share the diagonal.
      {"trapezoid", {rotated(trapezoid, 10, {16, 16})}},
  };
  target(32, 32);
  for (const SeamCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto rgba = render(c.parts, {32, 32});
    int once = 0;
    int other = 0;
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 32; ++x) {
        const Color4B p = pixel(rgba, x, y);
        // One layer gives 255 * 128 / 255 = 128. A second one would give about 192 and be counted
        // under other.
        if (near(p, {128, 128, 128, 255}, 0)) {
          ++once;
        } else if (!near(p, kBlack, 0)) {
          ++other;
        }
      }
    }
    EXPECT_EQ(other, 0);
    EXPECT_GT(once, 300); // about 560 pixels of area; just not nothing
    // Inside the joined outline no pixel may stay black.
    EXPECT_TRUE(near(pixel(rgba, 16, 16), {128, 128, 128, 255}, 0));
  }
}

// --- Textures -------------------------------------------------------------------------------

struct RotationCase {
  float degrees;
  // Colours seen in the output's top-left, top-right, bottom-right, bottom-left quarters.
  std::array<Color4B, 4> quarters;
};

TEST_F(SoftwareRendererTest, TexturedQuadMapsTheTextureCornersAtEveryQuarterTurn) {
  // Each clockwise quarter turn moves the colours on by one corner: red starts top left and is top
  // right at 90 degrees.
  const RotationCase cases[] = {
      {0, {kRed, kGreen, kWhite, kBlue}},
      {90, {kBlue, kRed, kGreen, kWhite}},
      {180, {kWhite, kBlue, kRed, kGreen}},
      {270, {kGreen, kWhite, kBlue, kRed}},
  };
  const RefPtr<Texture> checker = checkerTexture();
  target(16, 16);
  for (const RotationCase& c : cases) {
    SCOPED_TRACE(c.degrees);
    // Turned about its own centre the square falls on itself, so all four cases fill the same 16 x
    // 16 pixels.
    const Quad quad = rotated(rectQuad(0, 0, 16, 16, kWhite, checker.get()), c.degrees, {8, 8});
    const auto rgba = render({quad}, {16, 16});
    // Each quarter whole: every pixel of it shows its texel.
    for (std::size_t q = 0; q < 4; ++q) {
      // The quarters are numbered clockwise from the top left, so 1 and 2 are on the right and 2
      // and 3 at the bottom.
      const int x0 = q == 1 || q == 2 ? 8 : 0;
      const int y0 = q >= 2 ? 8 : 0;
      int wrong = 0;
      for (int y = y0; y < y0 + 8; ++y) {
        for (int x = x0; x < x0 + 8; ++x) {
          if (!near(pixel(rgba, x, y), c.quarters[q], 0)) ++wrong;
        }
      }
      EXPECT_EQ(wrong, 0) << "quarter " << q;
    }
  }
}

struct AtlasCase {
  const char* name;
  int scale; // output pixels per texel
  bool flipX;
  bool quarterTurn; // turned 90 degrees clockwise
};

TEST_F(SoftwareRendererTest, AtlasRegionShowsEveryTexelOnceAtAnyWholeScale) {
  // The quad shows texels [2, 6) x [1, 3) of the 8 x 4 atlas and never a neighbour.
  const RefPtr<Texture> atlas = atlasTexture();
  const AtlasCase cases[] = {{"1:1", 1, false, false},        {"3:1", 3, false, false},
                             {"1:1 flipped", 1, true, false}, {"2:1 flipped", 2, true, false},
                             {"1:1 turned", 1, false, true},  {"2:1 turned", 2, false, true}};
  for (const AtlasCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int regionW = 4 * c.scale;
    const int regionH = 2 * c.scale;
    // A quarter turn swaps width and height, and the target is cut to exactly the region, so a
    // neighbouring texel at the edge could not go unseen.
    const int w = c.quarterTurn ? regionH : regionW;
    const int h = c.quarterTurn ? regionW : regionH;
    target(w, h);
    Quad quad = rectQuad(0, 0, static_cast<float>(regionW), static_cast<float>(regionH), kWhite,
                         atlas.get());
    // Texel borders as fractions of the atlas: 2 / 8 to 6 / 8 across and 1 / 4 to 3 / 4 down.
    const float u0 = 2.0F / 8, u1 = 6.0F / 8, v0 = 1.0F / 4, v1 = 3.0F / 4;
    const float left = c.flipX ? u1 : u0;
    const float right = c.flipX ? u0 : u1;
    quad.uv[0] = {left, v1};
    quad.uv[1] = {right, v1};
    quad.uv[2] = {right, v0};
    quad.uv[3] = {left, v0};
    if (c.quarterTurn) {
      const auto s = static_cast<float>(c.scale);
      // The turn about the centre (2s, s) leaves the quad off the target. The shift by (-s, s)
      // brings the centre to (s, 2s), the middle of the turned frame: for s = 2, from (4, 2) to
      // (2, 4).
      quad = rotated(quad, 90, {2 * s, s});
      for (Vec2& p : quad.corners)
        p = p + Vec2{-s, s};
    }
    const auto out = render({quad}, {static_cast<float>(w), static_cast<float>(h)});
    int wrong = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        // Position inside the upright region, in texels.
        int column = x / c.scale;
        int row = y / c.scale;
        if (c.quarterTurn) {
          // Turned clockwise, the output's top-left pixel shows the region's bottom-left texel: x
          // = 0, y = 0 gives column 0, row 1. Going down the output runs along the texture's
          // columns.
          column = y / c.scale;
          row = 1 - x / c.scale;
        }
        // The mirroring lies in the texture coordinates, so it applies to the column after the
        // turn has been undone: 0 and 3 change places, as do 1 and 2.
        if (c.flipX) column = 3 - column;
        // The counter goes up only on a mismatch, because && stops before it otherwise.
        if (!near(pixel(out, x, y), atlasTexel(2 + column, 1 + row), 0) && ++wrong <= 4) {
          ADD_FAILURE() << "pixel " << x << "," << y << " should show texel " << 2 + column << ","
                        << 1 + row;
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

// One way of drawing an upright quad that the renderer may shortcut; the fields pick the texture,
// scale, mirroring and colour that lead there.
struct FastPathCase {
  const char* name;
  bool soft;   // texture with half-transparent texels
  float scale; // output pixels per texel
  bool flipX;
  Color4B color; // tint and alpha
};

TEST_F(SoftwareRendererTest, UprightShortcutsDrawWhatTheGeneralPathDraws) {
  // The same quad twice: exactly upright (row loops), and with its top edge moved by a
  // thousandth of a pixel, which no pixel centre can tell but sends it through the edge tests
  // and the per-pixel texel map.
  const FastPathCase cases[] = {
      {"opaque rows copied", false, 1, false, kWhite},
      {"transparent texels", true, 1, false, kWhite},
      {"flipped", true, 1, true, kWhite},
      {"scaled 3:1", true, 3, false, kWhite},
      {"scaled 1:2", false, 0.5F, false, kWhite},
      {"faded", true, 1, false, {255, 255, 255, 100}},
      {"tinted", true, 2, true, {200, 100, 50, 180}},
  };
  const RefPtr<Texture> atlas = atlasTexture(true);
  const RefPtr<Texture> solid = atlasTexture(false);
  target(40, 20);
  for (const FastPathCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Texture* texture = c.soft ? atlas.get() : solid.get();
    // A quarter pixel off the grid, so no pixel centre lands on a texel boundary, where the
    // two ways of computing could round apart.
    Quad quad = rectQuad(3.25F, 2.25F, 3.25F + 8 * c.scale, 2.25F + 4 * c.scale, c.color, texture);
    // Exchanges the texture coordinates of left and right but leaves the corners, so the picture
    // is mirrored in place.
    if (c.flipX) {
      std::swap(quad.uv[0], quad.uv[1]);
      std::swap(quad.uv[2], quad.uv[3]);
    }
    Quad skewed = quad;
    // Only the two top corners move, so the sides lean and the quad is no longer upright. Moving
    // all four would only shift it.
    skewed.corners[2].x += 1e-3F;
    skewed.corners[3].x += 1e-3F;
    const auto upright = render({quad}, {40, 20}, kBlue);
    const auto general = render({skewed}, {40, 20}, kBlue);
    // Whole frames, byte for byte: both ways must agree in rounding too, so the tolerance of near
    // has no place here.
    EXPECT_EQ(upright, general);
    // Guards against a false pass in which both frames hold nothing but background.
    EXPECT_NE(upright, render({}, {40, 20}, kBlue)) << "the quad drew something";
  }
}

struct BlendCase {
  const char* name;
  int textureAlpha; // -1: flat quad
  Color4B quadColor;
  float globalAlpha;
  Color4B expected; // over an opaque blue background
};

TEST_F(SoftwareRendererTest, StraightAlphaBlendingWithTintAndGlobalAlpha) {
  // The quad's alpha, the texture's alpha and the global alpha multiply. 128 / 255 times 0.5 is
  // about 64 / 255, so red over blue gives 64 red and 255 - 64 = 191 blue. With "texture alpha
  // 128", white over blue keeps blue at 255 and lifts red and green to 128.
  const BlendCase cases[] = {
      {"opaque flat", -1, {255, 0, 0, 255}, 1, {255, 0, 0, 255}},
      {"flat alpha 128", -1, {255, 0, 0, 128}, 1, {128, 0, 127, 255}},
      {"global alpha halves", -1, {255, 0, 0, 255}, 0.5F, {128, 0, 127, 255}},
      {"quad and global alpha multiply", -1, {255, 0, 0, 128}, 0.5F, {64, 0, 191, 255}},
      {"global alpha 0 draws nothing", -1, {255, 0, 0, 255}, 0, {0, 0, 255, 255}},
      {"texture tinted red", 255, {255, 0, 0, 255}, 1, {255, 0, 0, 255}},
      {"texture tinted grey", 255, {128, 128, 128, 255}, 1, {128, 128, 128, 255}},
      {"texture alpha 128", 128, {255, 255, 255, 255}, 1, {128, 128, 255, 255}},
      {"texture alpha 0 leaves the background", 0, {255, 255, 255, 255}, 1, {0, 0, 255, 255}},
      {"texture alpha times quad alpha", 128, {255, 255, 255, 128}, 1, {64, 64, 255, 255}},
      {"texture and global alpha", 255, {255, 255, 255, 255}, 0.5F, {128, 128, 255, 255}},
      {"tint and texture alpha", 128, {0, 255, 0, 255}, 1, {0, 128, 127, 255}},
  };
  target(8, 8);
  for (const BlendCase& c : cases) {
    SCOPED_TRACE(c.name);
    RefPtr<Texture> texture;
    // With -1 the texture stays empty and the quad is drawn in its flat colour.
    if (c.textureAlpha >= 0) {
      texture = solidTexture(2, 2, {255, 255, 255, static_cast<std::uint8_t>(c.textureAlpha)});
    }
    const std::vector<Quad> quads{rectQuad(0, 0, 8, 8, c.quadColor, texture.get())};
    const auto upright = render(quads, {8, 8}, kBlue, c.globalAlpha);
    // One step of tolerance, since an alpha such as 127.5 may be rounded at different points.
    EXPECT_TRUE(near(pixel(upright, 4, 4), c.expected, 1));
    // The general path blends the same way.
    const auto turned = render({rotated(quads[0], 10, {4, 4})}, {8, 8}, kBlue, c.globalAlpha);
    // The sampled pixel lies next to the centre of the turn, so the turned quad still covers it.
    EXPECT_TRUE(near(pixel(turned, 4, 4), c.expected, 1));
  }
}

TEST_F(SoftwareRendererTest, HalfCoveredBackgroundKeepsItsOwnAlpha) {
  // Over a half-transparent clear colour the alpha follows "over": a + dA * (1 - a).
  target(4, 4);
  const auto rgba = render({rectQuad(0, 0, 4, 4, {255, 0, 0, 128})}, {4, 4}, {0, 0, 255, 128});
  // Both alphas are 128 / 255, about 0.502: 0.502 + 0.502 * 0.498 is about 0.752, which is 192.
  // The colours mix as over an opaque background.
  EXPECT_TRUE(near(pixel(rgba, 1, 1), {128, 0, 127, 192}, 1));
}

TEST_F(SoftwareRendererTest, DrawOrderHoldsAcrossTextureAndFlatQuads) {
  const RefPtr<Texture> blue = solidTexture(1, 1, kBlue);
  target(12, 4);
  // Each quad overlaps the previous one on its left half; the later one must be on top.
  const auto rgba =
      render({rectQuad(0, 0, 6, 4, kRed), rectQuad(3, 0, 9, 4, kWhite, blue.get()),
              rectQuad(6, 0, 12, 4, kGreen), rectQuad(9, 0, 12, 4, kWhite, blue.get())},
             {12, 4});
  // Samples columns 1, 4, 7 and 10. Column 4 lies in both the red and the first blue quad, 7 in
  // blue and green, 10 in green and the last blue. Flat and textured quads alternate, so sorting
  // them by texture would change the result.
  const std::array<Color4B, 4> expected{kRed, kBlue, kGreen, kBlue};
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(near(pixel(rgba, i * 3 + 1, 2), expected[static_cast<std::size_t>(i)], 0)) << i;
  }
}

struct OcclusionCase {
  const char* name;
  float scale; // output pixels per texel
  bool flipX;
  Color4B color;
};

/// The part [tx0, tx1) x [ty0, ty1) of a square `side`-texel texture, placed where it lies when
/// the whole texture is drawn with its top-left corner at design point (x, top), `scale` design
/// units a texel, mirrored left to right when `flipX`.
Quad texelQuad(const Texture* texture, float x, float top, float scale, int side,
               std::array<int, 4> part, bool flipX, Color4B color) {
  const auto [tx0, ty0, tx1, ty1] = part;
  const auto n = static_cast<float>(side);
  const auto f = [](int v) { return static_cast<float>(v); };
  // A mirrored part is measured from the other side. Texels 0 to 40 of 160 at scale 1 and x = 10
  // land at 10 + 120 = 130 to 10 + 160 = 170.
  const float left = x + (flipX ? n - f(tx1) : f(tx0)) * scale;
  const float right = x + (flipX ? n - f(tx0) : f(tx1)) * scale;
  // Texture rows count down from the top while design y goes up, so the lower edge comes from ty1.
  Quad quad = rectQuad(left, top - f(ty1) * scale, right, top - f(ty0) * scale, color, texture);
  // When mirrored, the left edge shows the part's right-hand texel border.
  const float uLeft = f(flipX ? tx1 : tx0) / n;
  const float uRight = f(flipX ? tx0 : tx1) / n;
  quad.uv[0] = {uLeft, f(ty1) / n};
  quad.uv[1] = {uRight, f(ty1) / n};
  quad.uv[2] = {uRight, f(ty0) / n};
  quad.uv[3] = {uLeft, f(ty0) / n};
  return quad;
}

// Compares a frame whose top quad is large enough to hide others with a frame built from small
// pieces of the same picture. Leaving out hidden quads may save work but must not change a single
// byte.
TEST_F(SoftwareRendererTest, QuadsUnderALargeOpaqueQuadAreLeftOutWithoutChangingThePicture) {
  // 160 x 160, opaque but for clear rounded corners, a clear hole and a half-transparent ring.
  constexpr int kSide = 160;
  std::vector<std::uint8_t> rgba;
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      const auto cornerX = static_cast<float>(std::min(x, kSide - 1 - x));
      const auto cornerY = static_cast<float>(std::min(y, kSide - 1 - y));
      // Clear beyond a quarter circle of radius 12 in each corner: at (0, 0) the distance is about
      // 17, so it is cut away; at (12, 0) the first test already fails.
      const bool corner =
          cornerX < 12 && cornerY < 12 && std::hypot(12 - cornerX, 12 - cornerY) > 12;
      const float centre = std::hypot(static_cast<float>(x) - 80, static_cast<float>(y) - 80);
      // From the centre outwards: clear below 20 texels, half transparent from 20 to 30, opaque
      // beyond. Hidden quads therefore have to show in some places and not in others.
      const int alpha = corner || centre < 20 ? 0 : centre < 30 ? 128 : 255;
      // The coordinates stay below 160, so they fit a byte and give every texel its own colour.
      append(rgba, {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 200,
                    static_cast<std::uint8_t>(alpha)});
    }
  }
  const RefPtr<Texture> occluder = Texture::create(kSide, kSide, std::move(rgba), "occluder");
  const RefPtr<Texture> checker = checkerTexture();
  const OcclusionCase cases[] = {
      {"unscaled", 1, false, kWhite},
      {"scaled 2:1", 2, false, kWhite},
      {"scaled 1:2", 0.5F, false, kWhite},
      {"flipped", 1, true, kWhite},
      {"tinted", 1, false, {200, 255, 100, 255}},
  };
  target(340, 340);
  for (const OcclusionCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A translucent backdrop over everything, a turned textured quad and an upright flat one, so
    // the hiding is tried on different kinds of quad.
    const std::vector<Quad> under{
        rectQuad(0, 0, 340, 340, {255, 0, 0, 200}),
        rotated(rectQuad(30, 30, 250, 250, kWhite, checker.get()), 20, {140, 140}),
        rectQuad(100, 60, 200, 300, kGreen)};
    // Whole, the quad is large enough to hide what lies under its opaque texels; cut into
    // 16 small pieces it hides nothing, and it must not matter.
    std::vector<Quad> whole = under;
    whole.push_back(
        texelQuad(occluder.get(), 10, 330, c.scale, kSide, {0, 0, kSide, kSide}, c.flipX, c.color));
    // Sixteen parts of 40 x 40 texels that together show the same texels at the same places as the
    // whole quad.
    std::vector<Quad> pieces = under;
    for (int j = 0; j < 4; ++j) {
      for (int i = 0; i < 4; ++i) {
        pieces.push_back(texelQuad(occluder.get(), 10, 330, c.scale, kSide,
                                   {i * 40, j * 40, i * 40 + 40, j * 40 + 40}, c.flipX, c.color));
      }
    }
    // The picture from the pieces is the reference for the whole quad.
    const auto expected = render(pieces, {340, 340});
    EXPECT_EQ(render(whole, {340, 340}), expected);
    // The hole shows the quads under it.
    const int middle = static_cast<int>(std::lround(10 + 80 * c.scale));
    EXPECT_FALSE(near(pixel(expected, middle, 340 - 330 + middle - 10), kBlack, 0));
  }
}

// --- Texture facts --------------------------------------------------------------------------

TEST_F(SoftwareRendererTest, ShowsNewPixelsWhenTheTextureChanges) {
  RefPtr<Texture> texture = solidTexture(2, 2, kRed);
  auto& renderer = target(4, 4);
  // Builds the quad anew but with the same texture pointer, so the new pixels are the only
  // difference the renderer could notice.
  auto frame = [&] { return render({rectQuad(0, 0, 4, 4, kWhite, texture.get())}, {4, 4}); };
  EXPECT_TRUE(near(pixel(frame(), 1, 1), kRed, 0));

  // Once opaque, now half transparent: the opacity held for it must not stay stale.
  texture->setPixels(2, 2,
                     std::vector<std::uint8_t>{255, 255, 255, 128, 255, 255, 255, 128, 255, 255,
                                               255, 128, 255, 255, 255, 128});
  EXPECT_TRUE(near(pixel(frame(), 1, 1), {128, 128, 128, 255}, 1));

  // The size changes as well, from 2 x 2 to 1 x 1, so data kept for the old size cannot be used.
  texture->setPixels(1, 1, {0, 255, 0, 255});
  EXPECT_TRUE(near(pixel(frame(), 3, 3), kGreen, 0));
  // The changed texture replaced its old entry and did not add one.
  EXPECT_EQ(renderer.getCachedTextureCount(), 1U);
}

TEST_F(SoftwareRendererTest, ReleasesTexturesNobodyElseOwns) {
  RefPtr<Texture> kept = solidTexture(1, 1, kRed);
  RefPtr<Texture> dropped = solidTexture(1, 1, kGreen);
  auto& renderer = target(4, 4);
  render({rectQuad(0, 0, 2, 4, kWhite, kept.get()), rectQuad(2, 0, 4, 4, kWhite, dropped.get())},
         {4, 4});
  EXPECT_EQ(renderer.getCachedTextureCount(), 2U);

  // Gives up the test's reference and then the pool's, which leaves the renderer as the last
  // owner.
  dropped.reset();
  engine::AutoreleasePool::instance().drain();
  // The release happens in the course of a frame, so one has to be drawn, even an empty one.
  render({}, {4, 4});
  EXPECT_EQ(renderer.getCachedTextureCount(), 1U);
  // A texture somebody still owns stays cached although this frame did not draw it.
  EXPECT_EQ(kept->getReferenceCount(), 2); // the test's and the renderer's
}

TEST_F(SoftwareRendererTest, ReleasesTexturesUnusedForTooManyFrames) {
  RefPtr<Texture> texture = solidTexture(1, 1, kRed);
  // Clears the pool's reference, so the final count of 1 can only be the test's own.
  engine::AutoreleasePool::instance().drain();
  auto& renderer = target(2, 2);
  render({rectQuad(0, 0, 2, 2, kWhite, texture.get())}, {2, 2});
  // Runs one frame short of the limit: the texture must still be there. The single frame after the
  // loop reaches the limit and lets it go.
  for (std::uint64_t i = 1; i < SoftwareRenderer::kEvictAfterFrames; ++i)
    render({}, {2, 2});
  EXPECT_EQ(renderer.getCachedTextureCount(), 1U);
  render({}, {2, 2});
  EXPECT_EQ(renderer.getCachedTextureCount(), 0U);
  EXPECT_EQ(texture->getReferenceCount(), 1);
}

// --- Bad input ------------------------------------------------------------------------------

TEST_F(SoftwareRendererTest, EmptyTextureIsSkippedWithOneLogLine) {
  RefPtr<Texture> empty = Texture::create(0, 0, {}, "empty.png");
  ASSERT_TRUE(empty);
  target(4, 4);
  // Three frames use the empty texture, yet the log gets one line: the complaint comes once, not
  // once a frame.
  engine::LogCapture log;
  std::vector<std::uint8_t> rgba;
  for (int i = 0; i < 3; ++i) {
    rgba = render({rectQuad(0, 0, 4, 4, kWhite, empty.get()), rectQuad(0, 0, 2, 4, kRed)}, {4, 4});
  }
  EXPECT_EQ(log.count("empty.png"), 1U);
  // The red quad after the empty one is still drawn, on the left half only, and the right half
  // keeps the background.
  EXPECT_TRUE(near(pixel(rgba, 0, 1), kRed, 0));
  EXPECT_TRUE(near(pixel(rgba, 3, 1), kBlack, 0));
}

TEST_F(SoftwareRendererTest, DegenerateQuadsDrawNothingAndDoNotStopTheFrame) {
  const RefPtr<Texture> checker = checkerTexture();
  Quad broken = rectQuad(0, 0, 4, 4, kRed);
  // One bad number in one corner is enough to make the quad undrawable.
  broken.corners[2].x = std::nanf("");
  Quad brokenUv = rectQuad(0, 0, 4, 4, kWhite, checker.get());
  brokenUv.uv[1].y = std::numeric_limits<float>::infinity();
  // Products of two such coordinates would be about 1e60, far beyond what a float can hold, so the
  // edge tests have to cope with values this large.
  Quad huge = rectQuad(-1e30F, -1e30F, 1e30F, 1e30F, kRed, checker.get());
  huge = rotated(huge, 20, {0, 0});
  // No height, so no area; the next quad is the same case turned, which takes it off the upright
  // path.
  Quad flat = rectQuad(1, 1, 3, 1, kRed);
  Quad line = rotated(rectQuad(1, 1, 3, 1, kRed, checker.get()), 30, {2, 1});
  target(4, 4);
  // The sound green quad comes last, so seeing it shows that the frame went on after the bad ones.
  // Black on the right shows that those drew nothing.
  const auto rgba = render({broken, brokenUv, flat, line, rectQuad(0, 0, 2, 4, kGreen)}, {4, 4});
  EXPECT_TRUE(near(pixel(rgba, 0, 0), kGreen, 0));
  EXPECT_TRUE(near(pixel(rgba, 3, 3), kBlack, 0));
  // A quad far larger than the frame still covers every pixel with some texel.
  const auto covered = render({huge}, {4, 4});
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x)
      EXPECT_FALSE(near(pixel(covered, x, y), kBlack, 0)) << x << "," << y;
  }
}

TEST(SoftwareRendererSizeTest, RefusesSizesOutOfRange) {
  for (auto [w, h] :
       std::array<std::array<int, 2>, 4>{{{0, 10}, {10, -1}, {9000, 10}, {10, 9000}}}) {
    // A new capture for each size, so each refusal must log its own line.
    engine::LogCapture log;
    EXPECT_EQ(SoftwareRenderer::create(w, h), nullptr) << w << "x" << h;
    EXPECT_TRUE(log.contains("SoftwareRenderer")) << w << "x" << h;
  }
  auto renderer = SoftwareRenderer::create(3, 2);
  ASSERT_TRUE(renderer);
  engine::LogCapture log;
  // A refused resize leaves everything as it was: still 3 x 2 pixels, 24 bytes.
  EXPECT_FALSE(renderer->resize(9000, 2));
  EXPECT_EQ(log.lines().size(), 1U);
  EXPECT_EQ(renderer->getWidth(), 3);
  EXPECT_EQ(renderer->getPixels().size(), 3U * 2U * 4U);
  // Empty is allowed and draws nothing.
  EXPECT_TRUE(renderer->resize(0, 0));
  // Drawing into a framebuffer without pixels must pass without harm, although the quad itself is
  // a normal one.
  renderer->beginFrame({10, 10});
  renderer->drawQuad(rectQuad(0, 0, 10, 10, kRed));
  renderer->endFrame();
  EXPECT_TRUE(renderer->getPixels().empty());
}

TEST_F(SoftwareRendererTest, SavePngWritesWhatReadPixelsReturns) {
  test_support::TempDir dir;
  target(6, 5);
  // Three different values in both the quad's and the background's colour, so swapped channels
  // would show after decoding.
  const auto rgba = render({rectQuad(1, 1, 4, 3, {10, 200, 30, 255})}, {6, 5}, {5, 6, 7, 255});
  ASSERT_TRUE(target_->savePng(dir.file("shot.png")));
  const std::string bytes = dir.read("shot.png");
  const auto image = engine::decodePng(
      {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, "shot.png");
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 6);
  EXPECT_EQ(image->height, 5);
  // PNG loses nothing, so the decoded bytes must be exactly those read from the framebuffer, with
  // the rows in the same order.
  EXPECT_EQ(image->rgba, rgba);

  engine::LogCapture log;
  // Missing folders are not created: the save fails, says so in the log and returns false.
  EXPECT_FALSE(target_->savePng(dir.file("no/such/dir/shot.png")));
  EXPECT_FALSE(log.lines().empty());
}

// --- Golden scene ---------------------------------------------------------------------------

/// 8 x 8 with a colour ramp and a transparent corner, so sampling and alpha both show.
RefPtr<Texture> rampTexture() {
  std::vector<std::uint8_t> rgba;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      // The six texels nearest the top-left corner are clear.
      const bool corner = x + y < 3;
      // Red grows to the right and green downwards, from 16 to 240, so a swapped or mirrored axis
      // changes the picture.
      append(rgba, {static_cast<std::uint8_t>(x * 32 + 16), static_cast<std::uint8_t>(y * 32 + 16),
                    static_cast<std::uint8_t>(200 - x * 10),
                    static_cast<std::uint8_t>(corner ? 0 : 255)});
    }
  }
  return Texture::create(8, 8, std::move(rgba), "ramp");
}

// Fixes one mixed scene as a stored picture: a grid of textured quads, a turned one, translucent
// and tinted ones, and a change of global alpha.
TEST_F(SoftwareRendererTest, SceneMatchesGolden) {
  const RefPtr<Texture> ramp = rampTexture();
  const RefPtr<Texture> checker = checkerTexture();
  auto& renderer = target(64, 96);
  renderer.setClearColor({30, 30, 40, 255});
  renderer.setGlobalAlpha(1);
  renderer.beginFrame({80, 120}); // scale 0.8
  // Quads of 18 units placed every 19 leave a gap of 1 unit, which is 0.8 of a pixel, so the edges
  // fall at varying places between pixel centres.
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 4; ++col) {
      const float x = 4 + static_cast<float>(col) * 19;
      const float y = 4 + static_cast<float>(row) * 19;
      renderer.drawQuad(rectQuad(x, y, x + 18, y + 18, kWhite, ramp.get()));
    }
  }
  renderer.drawQuad(rotated(rectQuad(20, 70, 60, 110, kWhite, checker.get()), 30, {40, 90}));
  renderer.drawQuad(rectQuad(0, 50, 80, 66, {255, 200, 0, 128}));
  renderer.drawQuad(rectQuad(50, 60, 70, 80, {0, 180, 255, 255}, ramp.get()));
  // Changed between two quads of one frame, so the picture also fixes how such a change acts on
  // the quads before and after it.
  renderer.setGlobalAlpha(0.5F);
  renderer.drawQuad(rectQuad(10, 40, 70, 100, {255, 255, 255, 255}));
  renderer.endFrame();
  renderer.setGlobalAlpha(1);
  EXPECT_TRUE(
      test_support::matchesGolden("software_renderer_scene", 64, 96, target_->readPixels()));
}

} // namespace

// --- Incremental frames ---------------------------------------------------------------------

/// One frame's quads in draw order, and the clear colour.
struct SceneQuads {
  std::vector<Quad> quads;
  Color4B clear = kBlack;
};

// One edit between two frames, and what an incremental renderer may do about it.
struct IncrementalCase {
  const char* name;
  // Gets the sprite texture as well, so a case can change texels and leave the quads alone.
  void (*change)(SceneQuads& scene, Texture& sprite);
  /// Whether the new frame differs from the old one anywhere.
  bool changesPixels;
  /// Most pixels it may rasterise again.
  long mostRasterised;
};

constexpr int kIncW = 64;
constexpr int kIncH = 48;
// 64 * 48 = 3072 pixels, the cost of drawing everything.
constexpr long kWhole = long{kIncW} * kIncH;

class IncrementalTest : public SoftwareRendererTest,
                        public ::testing::WithParamInterface<IncrementalCase> {
protected:
  /// The frame before a change: a textured backdrop, three sprites, a turned one with a
  /// half-transparent flat quad over it, on 64 x 48 pixels showing 64 x 48 design units.
  SceneQuads baseScene() {
    // The changes address quads by their place here: 0 is the backdrop, 1 to 3 the upright
    // sprites, 4 the turned one and 5 the flat quad over it. One design unit is one pixel, so
    // costs can be read off the coordinates.
    SceneQuads scene;
    scene.quads.push_back(rectQuad(0, 0, kIncW, kIncH, kWhite, backdrop_.get()));
    scene.quads.push_back(rectQuad(4, 4, 12, 12, kWhite, sprite_.get()));
    scene.quads.push_back(rectQuad(40, 30, 48, 38, kWhite, sprite_.get()));
    scene.quads.push_back(rectQuad(20, 4, 28, 12, {255, 255, 255, 200}, sprite_.get()));
    scene.quads.push_back(rotated(rectQuad(30, 10, 40, 20, kWhite, sprite_.get()), 30, {35, 15}));
    scene.quads.push_back(rectQuad(34, 8, 44, 14, {0, 0, 255, 128}));
    return scene;
  }
  // Sends the incremental and the full renderer through exactly the same calls, so a difference in
  // the result comes from their state.
  static std::vector<std::uint8_t> draw(SoftwareRenderer& renderer, const SceneQuads& scene) {
    renderer.setClearColor(scene.clear);
    renderer.beginFrame({kIncW, kIncH});
    for (const Quad& quad : scene.quads)
      renderer.drawQuad(quad);
    renderer.endFrame();
    return renderer.readPixels();
  }

  // Quads hold bare pointers to their textures, so the fixture keeps both alive for the whole
  // test.
  RefPtr<Texture> backdrop_ = atlasTexture();
  RefPtr<Texture> sprite_ = checkerTexture();
};

// Draws the base scene, changes it and draws again. The second frame has to match a full redraw,
// stay within the cost allowed and report its damage truthfully.
TEST_P(IncrementalTest, RedrawsOnlyWhatChangedAndMatchesAFullRedraw) {
  const IncrementalCase& c = GetParam();
  auto& incremental = target(kIncW, kIncH);
  incremental.setIncremental(true);
  SceneQuads scene = baseScene();
  const std::vector<std::uint8_t> before = draw(incremental, scene);
  ASSERT_EQ(incremental.getDamage().size(), 1U) << "the first frame is drawn whole";
  EXPECT_EQ(incremental.getRasterisedPixels(), kWhole);

  c.change(scene, *sprite_);
  const std::vector<std::uint8_t> after = draw(incremental, scene);
  // A fresh renderer has no earlier frame to build on, so it has to draw everything.
  const auto full = SoftwareRenderer::create(kIncW, kIncH);
  ASSERT_TRUE(full);
  EXPECT_EQ(after, draw(*full, scene)) << "the picture of a full redraw";
  // An upper bound only: doing less is fine as long as the picture above matches.
  EXPECT_LE(incremental.getRasterisedPixels(), c.mostRasterised);
  EXPECT_EQ(!incremental.getDamage().empty(), c.changesPixels);
  EXPECT_EQ(after != before, c.changesPixels);
  // What the damage leaves out is unchanged.
  std::vector<bool> damaged(static_cast<std::size_t>(kWhole));
  // Marks the pixels under the reported rectangles, which may overlap, so the next loop can look
  // at all the others.
  for (const engine::PixelRect& rect : incremental.getDamage()) {
    for (int y = rect.y; y < rect.y + rect.height; ++y) {
      for (int x = rect.x; x < rect.x + rect.width; ++x)
        damaged[static_cast<std::size_t>(y * kIncW + x)] = true;
    }
  }
  for (std::size_t i = 0; i < damaged.size(); ++i) {
    // Inside the damage a pixel may stay the same; outside it none may differ.
    if (damaged[i]) continue;
    for (std::size_t k = 0; k < 4; ++k)
      ASSERT_EQ(before[i * 4 + k], after[i * 4 + k]) << "pixel " << i << " outside the damage";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, IncrementalTest,
    ::testing::Values(
        IncrementalCase{"SameFrame", [](SceneQuads&, Texture&) {}, false, 0},
        IncrementalCase{"SpriteMovedTwoPixels",
                        [](SceneQuads& s, Texture&) {
                          // Columns 4 to 12 become 6 to 14. Old and new place together span 10
                          // columns and 8 rows.
                          for (Vec2& p : s.quads[1].corners)
                            p.x += 2;
                        },
                        true, 10 * 8},
        IncrementalCase{"MovedLessThanAPixelCentre",
                        [](SceneQuads& s, Texture&) {
                          // The edges go from 4 and 12 to 4.01 and 12.01. The centres nearby, 3.5,
                          // 4.5, 11.5 and 12.5, stay on their sides, so nothing needs drawing.
                          for (Vec2& p : s.quads[1].corners)
                            p.x += 0.01F;
                        },
                        false, 0},
        IncrementalCase{"TwoSpritesFarApart",
                        [](SceneQuads& s, Texture&) {
                          // Each sprite moves by one row and so touches 8 x 9 pixels. The bound is
                          // for two separate areas; one box around both sprites would be far
                          // larger.
                          for (Vec2& p : s.quads[1].corners)
                            p.y += 1;
                          for (Vec2& p : s.quads[2].corners)
                            p.y -= 1;
                        },
                        true, 2 * 8 * 9},
        IncrementalCase{"SpriteRemoved",
                        [](SceneQuads& s, Texture&) { s.quads.erase(s.quads.begin() + 2); }, true,
                        8 * 8},
        IncrementalCase{"SpriteRemovedAndTopQuadMoved",
                        [](SceneQuads& s, Texture&) {
                          // The quads after it move up one place in the list, so they have to be
                          // recognised by more than their index. The flat quad is reached through
                          // back() for the same reason.
                          s.quads.erase(s.quads.begin() + 1);
                          for (Vec2& p : s.quads.back().corners)
                            p.x += 2;
                        },
                        true, 8 * 8 + 12 * 6},
        IncrementalCase{"SpriteAddedUnderTheOthers",
                        [](SceneQuads& s, Texture& sprite) {
                          // Inserted right above the backdrop, which shifts the place of all the
                          // others without changing them.
                          s.quads.insert(s.quads.begin() + 1,
                                         rectQuad(50, 4, 54, 8, kWhite, &sprite));
                          // The flat quad is 10 x 6, so a move by one row touches 10 x 7 pixels.
                          for (Vec2& p : s.quads.back().corners)
                            p.y += 1;
                        },
                        true, 4 * 4 + 10 * 7},
        IncrementalCase{"SpriteAddedOnTop",
                        [](SceneQuads& s, Texture& sprite) {
                          // Earlier quads keep their places, so just the 4 x 4 pixels of the new
                          // one are due.
                          s.quads.push_back(rectQuad(10, 30, 14, 34, kWhite, &sprite));
                        },
                        true, 4 * 4},
        IncrementalCase{"FadedFurther", [](SceneQuads& s, Texture&) { s.quads[3].color.a = 100; },
                        true, 8 * 8},
        IncrementalCase{"DrawOrderSwapped",
                        [](SceneQuads& s, Texture&) { std::swap(s.quads[4], s.quads[5]); }, true,
                        kWhole / 2},
        IncrementalCase{"TurnedFurther",
                        [](SceneQuads& s, Texture&) {
                          // The sprite is 10 x 10 with a diagonal of about 14.1, so a 16 x 16 box
                          // holds it at both angles.
                          s.quads[4] = rotated(s.quads[4], 10, {35, 15});
                        },
                        true, 16 * 16},
        IncrementalCase{"SameCornersOtherTexture",
                        [](SceneQuads& s, Texture&) { s.quads[1].texture = s.quads[0].texture; },
                        true, 8 * 8},
        IncrementalCase{"SameCornersOtherTexels",
                        [](SceneQuads& s, Texture&) {
                          // Maps u from 0 to 1 onto 0.5 to 1, so the quad shows just the right
                          // half of the texture while its corners stay put. Comparing corners
                          // alone would miss the change.
                          for (Vec2& uv : s.quads[2].uv)
                            uv.x = 0.5F + uv.x / 2;
                        },
                        true, 8 * 8},
        IncrementalCase{"TexturePixelsChanged",
                        [](SceneQuads&, Texture& sprite) {
                          // No quad changes here, only the texture several of them share, so the
                          // change has to be noticed through the texture.
                          sprite.setPixels(1, 1, {10, 20, 30, 255});
                        },
                        true, kWhole},
        IncrementalCase{"ClearColourChanged",
                        [](SceneQuads& s, Texture&) {
                          // The opaque backdrop covers everything and has to go, or the new clear
                          // colour would stay hidden.
                          s.quads.erase(s.quads.begin());
                          s.clear = kRed;
                        },
                        true, kWhole}),
    [](const ::testing::TestParamInfo<IncrementalCase>& param) {
      // The name becomes part of the test's name, where only letters, digits and underscores may
      // stand.
      return std::string(param.param.name);
    });

TEST_F(SoftwareRendererTest, IncrementalFramesOfAResizedFramebufferStartWhole) {
  RefPtr<Texture> texture = checkerTexture();
  auto& renderer = target(16, 16);
  renderer.setIncremental(true);
  // The same frame each time, so anything drawn again is owed to the renderer's state and not to
  // the scene.
  const auto frame = [&] {
    renderer.beginFrame({16, 16});
    renderer.drawQuad(rectQuad(2, 2, 10, 10, kWhite, texture.get()));
    renderer.endFrame();
  };
  frame();
  // The first frame is drawn whole; this repeat should cost nothing.
  frame();
  EXPECT_EQ(renderer.getRasterisedPixels(), 0);
  ASSERT_TRUE(renderer.resize(20, 12));
  frame();
  ASSERT_EQ(renderer.getDamage().size(), 1U);
  // The damage is the whole new framebuffer, not just the quad, because nothing from the old size
  // can be kept.
  EXPECT_EQ(renderer.getDamage()[0], (engine::PixelRect{0, 0, 20, 12}));
  renderer.setIncremental(false);
  frame();
  EXPECT_EQ(renderer.getRasterisedPixels(), 20 * 12) << "without it every frame is whole";
}

TEST_F(IncrementalTest, QuadsComingGoingAndMovingMatchAFullRedrawEveryFrame) {
  auto& incremental = target(kIncW, kIncH);
  incremental.setIncremental(true);
  const auto full = SoftwareRenderer::create(kIncW, kIncH);
  ASSERT_TRUE(full);
  SceneQuads scene = baseScene();
  // A fixed stream of edits, as a removal with its effects makes them: quads inserted and
  // erased anywhere in the draw order, some several at once, while others move.
  std::uint32_t state = 12345;
  // A small generator with a fixed start, so every run makes the same edits and a failing frame
  // can be reached again. The 32-bit state wraps around, which is well defined for unsigned
  // numbers. The bound must not be zero.
  const auto next = [&state](std::uint32_t bound) {
    state = state * 1664525U + 1013904223U;
    return (state >> 8U) % bound;
  };
  for (int frame = 0; frame < 60; ++frame) {
    SCOPED_TRACE(frame);
    // Between none and three edits a frame; with none, the frame repeats the one before.
    for (std::uint32_t edits = next(4); edits > 0; --edits) {
      // Lies between 1 and the number of quads, so inserting and erasing leave the backdrop at 0
      // in place. The upper end means the end of the list for an insertion.
      const auto at =
          static_cast<std::ptrdiff_t>(1 + next(static_cast<std::uint32_t>(scene.quads.size())));
      // Below 56 and 40, so the widest new quad ends at 55 + 9 = 64 and stays inside the picture.
      const auto x = static_cast<float>(next(56));
      const auto y = static_cast<float>(next(40));
      switch (next(3)) {
      case 0:
        scene.quads.insert(
            scene.quads.begin() +
                std::min<std::ptrdiff_t>(at, static_cast<std::ptrdiff_t>(scene.quads.size())),
            next(2) == 0 ? rectQuad(x, y, x + 6, y + 5, kWhite, sprite_.get())
                         : rectQuad(x, y, x + 9, y + 3, {200, 40, 90, 150}));
        break;
      case 1:
        // The upper end of the range is no element and cannot be erased, and at least two quads
        // are kept.
        if (scene.quads.size() > 2 && at < static_cast<std::ptrdiff_t>(scene.quads.size())) {
          scene.quads.erase(scene.quads.begin() + at);
        }
        break;
      default:
        // One less than the place, so this index is valid even at the upper end; the backdrop may
        // be moved as well.
        for (Vec2& p : scene.quads[static_cast<std::size_t>(at) - 1].corners)
          p.x += 1;
        break;
      }
    }
    // Stops at the first difference, since each frame builds on the one before and later
    // mismatches would say nothing new.
    ASSERT_EQ(draw(incremental, scene), draw(*full, scene));
  }
}

TEST_F(IncrementalTest, UnchangedQuadsOfAFrameMappedAnewMatchAFullRedraw) {
  auto& incremental = target(kIncW, kIncH);
  incremental.setIncremental(true);
  const auto full = SoftwareRenderer::create(kIncW, kIncH);
  ASSERT_TRUE(full);
  const SceneQuads scene = baseScene();
  // The same quads while the area shown grows and shrinks back: each frame places them anew.
  const Size shown[] = {{kIncW, kIncH}, {kIncW * 2, kIncH * 2}, {kIncW, kIncH}, {kIncW, kIncH}};
  for (const Size size : shown) {
    SCOPED_TRACE(size.width);
    // The fixture's draw has a fixed visible size, so this frame is driven by hand.
    const auto frame = [&](SoftwareRenderer& renderer) {
      renderer.beginFrame(size);
      for (const Quad& quad : scene.quads)
        renderer.drawQuad(quad);
      renderer.endFrame();
      return renderer.readPixels();
    };
    EXPECT_EQ(frame(incremental), frame(*full));
  }
  EXPECT_EQ(incremental.getRasterisedPixels(), 0) << "the last frame repeats the one before";
}

TEST_F(SoftwareRendererTest, HelperThreadsOnlyForFramesLargeEnough) {
  // The sizes have 256000 and 1024000 pixels; both show 800 x 1280 design units, so the quad
  // covers the whole frame in either case.
  const std::pair<int, int> sizes[] = {{400, 640}, {800, 1280}};
  for (const auto& [width, height] : sizes) {
    auto& renderer = target(width, height);
    renderer.beginFrame({800, static_cast<float>(height) * 800 / static_cast<float>(width)});
    renderer.drawQuad(rectQuad(0, 0, 800, 1280, kGreen));
    renderer.endFrame();
    // The limit is taken from the renderer, so the test follows if it changes. A machine with one
    // processor, or one that cannot tell, is expected to use one thread.
    const bool large = long{width} * height >= SoftwareRenderer::kThreadedPixels;
    if (large && std::thread::hardware_concurrency() > 1) {
      EXPECT_GT(renderer.getThreadsUsed(), 1) << width;
    } else {
      EXPECT_EQ(renderer.getThreadsUsed(), 1) << width;
    }
  }
}

// One quad turns in every frame while the rest mostly stands still. Whatever the renderer keeps of
// the still part must be given up when something under or over the turning quad changes.
TEST_F(IncrementalTest, QuadsKeptChangingOverAStillPictureMatchAFullRedrawEveryFrame) {
  auto& incremental = target(kIncW, kIncH);
  incremental.setIncremental(true);
  const auto full = SoftwareRenderer::create(kIncW, kIncH);
  ASSERT_TRUE(full);
  SceneQuads scene = baseScene();
  // Frame by frame the turned sprite turns on; now and then something under it or over it
  // changes as well, or the quads are one more.
  struct Frame {
    const char* what;
    void (*extra)(SceneQuads& scene);
  };
  const Frame frames[] = {
      {"first", [](SceneQuads&) {}},
      {"turn", [](SceneQuads&) {}},
      {"turn again", [](SceneQuads&) {}},
      {"under it",
       [](SceneQuads& s) {
         s.quads[3].color = {255, 0, 0, 255};
       }},
      {"turn", [](SceneQuads&) {}},
      {"over it",
       [](SceneQuads& s) {
         s.quads[5].color = {0, 255, 0, 90};
       }},
      {"turn", [](SceneQuads&) {}},
      {"one more quad",
       [](SceneQuads& s) { s.quads.insert(s.quads.begin() + 1, rectQuad(30, 12, 34, 16)); }},
      {"turn", [](SceneQuads&) {}},
      {"turn", [](SceneQuads&) {}},
  };
  // The place of the turning sprite. The added quad goes in before it, so from then on it is one
  // further.
  std::size_t turned = 4;
  for (const Frame& frame : frames) {
    SCOPED_TRACE(frame.what);
    // Turns on from the last angle by 7 degrees, so no frame repeats an earlier one.
    scene.quads[turned] = rotated(scene.quads[turned], 7, {35, 15});
    frame.extra(scene);
    if (std::string(frame.what) == "one more quad") ++turned;
    EXPECT_EQ(draw(incremental, scene), draw(*full, scene));
    // The first frame may cost all 3072 pixels; each later one must stay under half of that, even
    // when something else changes too.
    EXPECT_LT(incremental.getRasterisedPixels(),
              std::string(frame.what) == "first" ? kWhole + 1 : kWhole / 2);
  }
}

// Turns a sprite through the same twelve angles in several rounds. Pictures kept from one round
// should serve the next without drawing, unless something that shows in them has changed.
TEST_F(IncrementalTest, KeptPicturesOfARepeatingTurnAreShownAgainAndMatchAFullRedraw) {
  auto& incremental = target(kIncW, kIncH);
  incremental.setIncremental(true);
  incremental.setKeptPictureBytes(std::size_t{1} << 20U);
  const auto full = SoftwareRenderer::create(kIncW, kIncH);
  ASSERT_TRUE(full);
  SceneQuads scene = baseScene();
  // Each step turns this original and not the last result. Rounding errors would otherwise add up,
  // and a step would not have the same corners in the next round.
  const Quad upright = scene.quads[4];
  constexpr int kSteps = 12;
  // Rounds of a turn in whole steps; from the third on, something else changes now and then.
  struct Round {
    const char* what;
    void (*change)(SceneQuads& scene, Texture& backdrop);
    // Whether pictures kept from the round before should still fit.
    bool reused;
  };
  const Round rounds[] = {
      {"first round", [](SceneQuads&, Texture&) {}, false},
      {"second round", [](SceneQuads&, Texture&) {}, true},
      {"a quad moves under the turn",
       [](SceneQuads& s, Texture&) {
         // Now lies beneath the turning sprite, so pictures kept with the old surroundings would
         // be wrong.
         s.quads[3] = rectQuad(32, 12, 38, 18, {255, 0, 0, 255});
       },
       false},
      {"the backdrop's texels change",
       [](SceneQuads&, Texture& backdrop) {
         // Same size and same texture object but new texels: the quads look unchanged, and only
         // the texture can give the change away.
         std::vector<std::uint8_t> rgba;
         for (int i = 0; i < 8 * 4; ++i)
           append(rgba, {static_cast<std::uint8_t>(i * 8), 40, 90, 255});
         backdrop.setPixels(8, 4, std::move(rgba));
       },
       false},
      {"the same again", [](SceneQuads&, Texture&) {}, true},
  };
  for (const Round& round : rounds) {
    SCOPED_TRACE(round.what);
    round.change(scene, *backdrop_);
    for (int step = 0; step < kSteps; ++step) {
      SCOPED_TRACE(step);
      // Steps of 360 / 12 = 30 degrees.
      scene.quads[4] = rotated(upright, static_cast<float>(step) * (360.0F / kSteps), {35, 15});
      EXPECT_EQ(draw(incremental, scene), draw(*full, scene));
      // From the second step on, at least one kept picture must be shown and not one pixel drawn.
      if (round.reused && step > 0) {
        EXPECT_GE(incremental.getPicturesReused(), 1);
        EXPECT_EQ(incremental.getRasterisedPixels(), 0);
      }
      // After a change the old pictures must not be used, so this step has to draw something.
      if (!round.reused && step == 1) {
        EXPECT_GT(incremental.getRasterisedPixels(), 0);
      }
    }
  }
}

TEST_F(IncrementalTest, KeptPicturesStayWithinTheirRoomAndStillMatchAFullRedraw) {
  auto& incremental = target(kIncW, kIncH);
  incremental.setIncremental(true);
  // Room for a few pictures of the turn, not for a round of them.
  constexpr std::size_t kRoom = 24U * 1024U;
  incremental.setKeptPictureBytes(kRoom);
  const auto full = SoftwareRenderer::create(kIncW, kIncH);
  ASSERT_TRUE(full);
  SceneQuads scene = baseScene();
  const Quad upright = scene.quads[4];
  int reused = 0;
  // Four rounds of 36 steps. The later rounds ask again for angles the first one has shown.
  for (int step = 0; step < 36 * 4; ++step) {
    SCOPED_TRACE(step);
    // Goes back to 0 after 35, so step 37 turns by 10 degrees just as step 1 does.
    scene.quads[4] = rotated(upright, static_cast<float>(step % 36 * 10), {35, 15});
    EXPECT_EQ(draw(incremental, scene), draw(*full, scene));
    // Checked after every frame, so the limit may not be passed even for a moment between frames.
    EXPECT_LE(incremental.getKeptPictureBytesUsed(), kRoom);
    // Added up over all rounds, since which angles fit the room is not fixed here.
    reused += incremental.getPicturesReused();
  }
  EXPECT_GT(reused, 0) << "what fitted is shown again in later rounds";
  // Still frames show none of them; in time they are let go.
  for (std::uint64_t frame = 0; frame <= SoftwareRenderer::kEvictAfterFrames; ++frame)
    draw(incremental, scene);
  // The scene stood still for one frame more than the eviction limit, so by now the unused
  // pictures must have given back all their room.
  EXPECT_EQ(incremental.getKeptPictureBytesUsed(), 0U);
}

// The kept pictures of a scene that is gone must not hold their room for good. Otherwise the same
// turn without the shade would find no place for its own.
TEST_F(IncrementalTest, PicturesOfAShadeThatWentMakeRoomForTheSameTurnWithout) {
  auto& incremental = target(kIncW, kIncH);
  incremental.setIncremental(true);
  // Room for about one and a half rounds of the turn.
  incremental.setKeptPictureBytes(16U * 1024U);
  const auto full = SoftwareRenderer::create(kIncW, kIncH);
  ASSERT_TRUE(full);
  SceneQuads scene = baseScene();
  const Quad upright = scene.quads[4];
  constexpr int kSteps = 12;
  // Draws the twelve steps once. With expectReused false it makes no claim about reuse, and just
  // the match with the full redraw counts.
  const auto round = [&](const char* what, bool expectReused) {
    SCOPED_TRACE(what);
    for (int step = 0; step < kSteps; ++step) {
      SCOPED_TRACE(step);
      scene.quads[4] = rotated(upright, static_cast<float>(step) * (360.0F / kSteps), {35, 15});
      EXPECT_EQ(draw(incremental, scene), draw(*full, scene));
      if (expectReused && step > 0) {
        EXPECT_GE(incremental.getPicturesReused(), 1);
      }
    }
  };
  // A shade over the whole picture, as under a popup, for two rounds; then it goes.
  scene.quads.push_back(rectQuad(0, 0, kIncW, kIncH, {0, 0, 0, 100}));
  // The shade lies over the turning sprite too, so pictures made under it cannot serve once it is
  // gone.
  round("under the shade", false);
  round("under the shade again", true);
  // Removes the shade, which was added last; the turning sprite keeps its place at 4.
  scene.quads.pop_back();
  round("without it", false);
  // The round before had to displace the shaded pictures and keep its own. Had the old ones
  // stayed, there would not be room for all twelve steps, and some step here would find nothing to
  // reuse.
  round("without it again", true);
}

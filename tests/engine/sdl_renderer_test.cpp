#if QUOBI_HAVE_SDL

#include "engine/geometry.h"
#include "engine/image.h"
#include "engine/log.h"
#include "engine/ref.h"
#include "engine/renderer.h"
#include "engine/texture.h"
#include "engine/view.h"
#include "sdl/software_target.h"
#include "support/golden.h"
#include "support/temp_dir.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <numbers>
#include <vector>

namespace {

using engine::Color4B;
using engine::Quad;
using engine::RefPtr;
using engine::Size;
using engine::SoftwareTarget;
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
    p = {centre.x + d.x * c + d.y * s, centre.y - d.x * s + d.y * c};
  }
  return quad;
}

RefPtr<Texture> solidTexture(int width, int height, Color4B color) {
  std::vector<std::uint8_t> rgba;
  for (int i = 0; i < width * height; ++i)
    rgba.insert(rgba.end(), {color.r, color.g, color.b, color.a});
  return Texture::create(width, height, std::move(rgba), "solid");
}

/// 2 x 2: red top left, green top right, blue bottom left, white bottom right.
RefPtr<Texture> checkerTexture() {
  std::vector<std::uint8_t> rgba;
  for (Color4B c : {kRed, kGreen, kBlue, kWhite})
    rgba.insert(rgba.end(), {c.r, c.g, c.b, c.a});
  return Texture::create(2, 2, std::move(rgba), "checker");
}

class SdlRendererTest : public ::testing::Test {
protected:
  void TearDown() override {
    target_.reset();
    engine::AutoreleasePool::instance().drain();
  }

  SoftwareTarget& target(int width = 32, int height = 32) {
    if (!target_ || target_->getWidth() != width || target_->getHeight() != height) {
      target_ = SoftwareTarget::create(width, height);
    }
    return *target_;
  }

  /// Renders one frame of `quads` (clear colour `background`) and reads it back.
  std::vector<std::uint8_t> render(const std::vector<Quad>& quads, Size visible,
                                   Color4B background = kBlack, float globalAlpha = 1) {
    auto& renderer = target_->renderer();
    renderer.setClearColor(background);
    renderer.setGlobalAlpha(globalAlpha);
    renderer.beginFrame(visible);
    for (const Quad& quad : quads)
      renderer.drawQuad(quad);
    renderer.endFrame();
    return target_->readPixels();
  }

  [[nodiscard]] Color4B pixel(const std::vector<std::uint8_t>& rgba, int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * target_->getWidth() + x) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
  }

  std::unique_ptr<SoftwareTarget> target_;
};

::testing::AssertionResult near(Color4B actual, Color4B expected, int tolerance = 2) {
  const std::array<int, 4> a{actual.r, actual.g, actual.b, actual.a};
  const std::array<int, 4> e{expected.r, expected.g, expected.b, expected.a};
  for (std::size_t i = 0; i < 4; ++i) {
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

TEST_F(SdlRendererTest, FlatQuadCoversExactlyItsRectangle) {
  const CoverageCase cases[] = {
      {"scale 1", 32, 32, {32, 32}, 4, 6, 12, 20, 4, 12, 12, 26},
      {"scale 2", 40, 80, {20, 40}, 5, 10, 10, 20, 10, 40, 20, 60},
      {"scale 1/4", 16, 16, {64, 64}, 8, 8, 40, 24, 2, 10, 10, 14},
      {"touching the edges", 8, 8, {8, 8}, 0, 0, 8, 8, 0, 0, 8, 8},
      {"partly outside", 8, 8, {8, 8}, -4, 6, 3, 12, 0, 0, 3, 2},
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
          if (++wrong <= 4) ADD_FAILURE() << "pixel " << x << "," << y << " inside=" << inside;
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(SdlRendererTest, MappingAgreesWithTheFixedWidthView) {
  // 30 x 50 pixels at design width 64: the visible height rounds up to 107 units, a fraction
  // of a pixel more than the frame, which the view centres.
  RefPtr<engine::View> view = engine::View::createWithRect("t", {{0, 0}, {30, 50}});
  view->setDesignResolutionSize(64, 100, engine::ResolutionPolicy::FixedWidth);
  auto& renderer = target(30, 50).renderer();
  renderer.beginFrame(view->getVisibleSize());
  renderer.endFrame();
  EXPECT_FLOAT_EQ(renderer.getScale(), 30.0F / 64.0F);
  for (Vec2 design : {Vec2{0, 0}, Vec2{64, 107}, Vec2{10, 90}, Vec2{32, 53.5F}}) {
    const Vec2 expected = view->convertToWindow(design);
    const Vec2 actual = renderer.toPixels(design);
    EXPECT_NEAR(actual.x, expected.x, 1e-4) << design.x << "," << design.y;
    EXPECT_NEAR(actual.y, expected.y, 1e-4) << design.x << "," << design.y;
  }
}

// --- Textures -------------------------------------------------------------------------------

struct RotationCase {
  float degrees;
  // Colours seen in the output's top-left, top-right, bottom-right, bottom-left quarters.
  std::array<Color4B, 4> quarters;
};

TEST_F(SdlRendererTest, TexturedQuadMapsTheTextureCornersAtEveryQuarterTurn) {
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
    const Quad quad = rotated(rectQuad(0, 0, 16, 16, kWhite, checker.get()), c.degrees, {8, 8});
    const auto rgba = render({quad}, {16, 16});
    // Sample well inside each quarter, away from the edges where rounding may pick a neighbour.
    const std::array<std::array<int, 2>, 4> samples{{{3, 3}, {12, 3}, {12, 12}, {3, 12}}};
    for (std::size_t q = 0; q < 4; ++q) {
      EXPECT_TRUE(near(pixel(rgba, samples[q][0], samples[q][1]), c.quarters[q], 0))
          << "quarter " << q;
    }
  }
}

struct AtlasCase {
  const char* name;
  int scale; // output pixels per texel
  bool flipX;
  bool quarterTurn; // turned 90 degrees clockwise
};

TEST_F(SdlRendererTest, AtlasRegionShowsEveryTexelOnceAtAnyWholeScale) {
  // 8 x 4 atlas with a distinct colour per texel; the quad shows texels [2, 6) x [1, 3).
  std::vector<std::uint8_t> rgba;
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 8; ++x) {
      rgba.insert(rgba.end(),
                  {static_cast<std::uint8_t>(x * 30), static_cast<std::uint8_t>(y * 60), 99, 255});
    }
  }
  const RefPtr<Texture> atlas = Texture::create(8, 4, std::move(rgba), "atlas");
  const AtlasCase cases[] = {{"1:1", 1, false, false},        {"3:1", 3, false, false},
                             {"1:1 flipped", 1, true, false}, {"2:1 flipped", 2, true, false},
                             {"1:1 turned", 1, false, true},  {"2:1 turned", 2, false, true}};
  for (const AtlasCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int regionW = 4 * c.scale;
    const int regionH = 2 * c.scale;
    const int w = c.quarterTurn ? regionH : regionW;
    const int h = c.quarterTurn ? regionW : regionH;
    target(w, h);
    Quad quad = rectQuad(0, 0, static_cast<float>(regionW), static_cast<float>(regionH), kWhite,
                         atlas.get());
    const float u0 = 2.0F / 8, u1 = 6.0F / 8, v0 = 1.0F / 4, v1 = 3.0F / 4;
    const float left = c.flipX ? u1 : u0;
    const float right = c.flipX ? u0 : u1;
    quad.uv[0] = {left, v1};
    quad.uv[1] = {right, v1};
    quad.uv[2] = {right, v0};
    quad.uv[3] = {left, v0};
    if (c.quarterTurn) {
      const auto s = static_cast<float>(c.scale);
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
          column = y / c.scale;
          row = 1 - x / c.scale;
        }
        if (c.flipX) column = 3 - column;
        const int tx = 2 + column;
        const int ty = 1 + row;
        const Color4B expected{static_cast<std::uint8_t>(tx * 30),
                               static_cast<std::uint8_t>(ty * 60), 99, 255};
        if (!near(pixel(out, x, y), expected, 0) && ++wrong <= 4) {
          ADD_FAILURE() << "pixel " << x << "," << y << " should show texel " << tx << "," << ty;
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(SdlRendererTest, QuadRotatedByFortyFiveDegreesIsADiamond) {
  target(32, 32);
  const auto rgba = render({rotated(rectQuad(8, 8, 24, 24, kGreen), 45, {16, 16})}, {32, 32});
  // Half diagonal 11.3 pixels: the tips reach about 4.7 and 27.3 from the centre lines.
  for (auto [x, y] :
       std::array<std::array<int, 2>, 5>{{{16, 16}, {6, 16}, {25, 16}, {16, 6}, {16, 25}}}) {
    EXPECT_TRUE(near(pixel(rgba, x, y), kGreen, 0)) << x << "," << y;
  }
  for (auto [x, y] : std::array<std::array<int, 2>, 4>{{{9, 9}, {22, 9}, {22, 22}, {9, 22}}}) {
    EXPECT_TRUE(near(pixel(rgba, x, y), kBlack, 0)) << x << "," << y;
  }
}

struct BlendCase {
  const char* name;
  int textureAlpha; // -1: flat quad
  Color4B quadColor;
  float globalAlpha;
  Color4B expected; // over an opaque blue background
};

TEST_F(SdlRendererTest, StraightAlphaBlendingWithTintAndGlobalAlpha) {
  const BlendCase cases[] = {
      {"opaque flat", -1, {255, 0, 0, 255}, 1, {255, 0, 0, 255}},
      {"flat alpha 128", -1, {255, 0, 0, 128}, 1, {128, 0, 127, 255}},
      {"global alpha halves", -1, {255, 0, 0, 255}, 0.5F, {128, 0, 127, 255}},
      {"quad and global alpha multiply", -1, {255, 0, 0, 128}, 0.5F, {64, 0, 191, 255}},
      {"global alpha 0 draws nothing", -1, {255, 0, 0, 255}, 0, {0, 0, 255, 255}},
      {"texture tinted red", 255, {255, 0, 0, 255}, 1, {255, 0, 0, 255}},
      {"texture tinted grey", 255, {128, 128, 128, 255}, 1, {128, 128, 128, 255}},
      {"texture alpha 128", 128, {255, 255, 255, 255}, 1, {128, 128, 255, 255}},
      {"texture alpha times quad alpha", 128, {255, 255, 255, 128}, 1, {64, 64, 255, 255}},
      {"texture and global alpha", 255, {255, 255, 255, 255}, 0.5F, {128, 128, 255, 255}},
  };
  target(8, 8);
  for (const BlendCase& c : cases) {
    SCOPED_TRACE(c.name);
    RefPtr<Texture> texture;
    if (c.textureAlpha >= 0) {
      texture = solidTexture(2, 2, {255, 255, 255, static_cast<std::uint8_t>(c.textureAlpha)});
    }
    const auto rgba =
        render({rectQuad(0, 0, 8, 8, c.quadColor, texture.get())}, {8, 8}, kBlue, c.globalAlpha);
    EXPECT_TRUE(near(pixel(rgba, 4, 4), c.expected));
  }
}

TEST_F(SdlRendererTest, DrawOrderHoldsAcrossTextureAndFlatQuads) {
  const RefPtr<Texture> blue = solidTexture(1, 1, kBlue);
  target(12, 4);
  // Each quad overlaps the previous one on its left half; the later one must be on top.
  const auto rgba =
      render({rectQuad(0, 0, 6, 4, kRed), rectQuad(3, 0, 9, 4, kWhite, blue.get()),
              rectQuad(6, 0, 12, 4, kGreen), rectQuad(9, 0, 12, 4, kWhite, blue.get())},
             {12, 4});
  const std::array<Color4B, 4> expected{kRed, kBlue, kGreen, kBlue};
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(near(pixel(rgba, i * 3 + 1, 2), expected[static_cast<std::size_t>(i)], 0)) << i;
  }
}

// --- Texture cache --------------------------------------------------------------------------

TEST_F(SdlRendererTest, UploadsOncePerGenerationAndShowsNewPixels) {
  RefPtr<Texture> texture = solidTexture(2, 2, kRed);
  auto& renderer = target(4, 4).renderer();
  auto frame = [&] { return render({rectQuad(0, 0, 4, 4, kWhite, texture.get())}, {4, 4}); };

  EXPECT_TRUE(near(pixel(frame(), 1, 1), kRed, 0));
  EXPECT_TRUE(near(pixel(frame(), 1, 1), kRed, 0));
  EXPECT_EQ(renderer.getUploadCount(), 1U);

  texture->setPixels(2, 2, std::vector<std::uint8_t>(16, 255));
  EXPECT_TRUE(near(pixel(frame(), 1, 1), kWhite, 0));
  EXPECT_EQ(renderer.getUploadCount(), 2U);

  // A new size needs a new SDL texture, not just new pixels.
  texture->setPixels(1, 1, {0, 255, 0, 255});
  EXPECT_TRUE(near(pixel(frame(), 1, 1), kGreen, 0));
  EXPECT_EQ(renderer.getUploadCount(), 3U);
  EXPECT_EQ(renderer.getCachedTextureCount(), 1U);
}

TEST_F(SdlRendererTest, ReleasesTexturesNobodyElseOwns) {
  RefPtr<Texture> kept = solidTexture(1, 1, kRed);
  RefPtr<Texture> dropped = solidTexture(1, 1, kGreen);
  auto& renderer = target(4, 4).renderer();
  render({rectQuad(0, 0, 2, 4, kWhite, kept.get()), rectQuad(2, 0, 4, 4, kWhite, dropped.get())},
         {4, 4});
  EXPECT_EQ(renderer.getCachedTextureCount(), 2U);

  dropped.reset();
  engine::AutoreleasePool::instance().drain();
  render({}, {4, 4});
  EXPECT_EQ(renderer.getCachedTextureCount(), 1U);
  EXPECT_EQ(kept->getReferenceCount(), 2); // the test's and the cache's
}

TEST_F(SdlRendererTest, ReleasesTexturesUnusedForTooManyFrames) {
  RefPtr<Texture> texture = solidTexture(1, 1, kRed);
  engine::AutoreleasePool::instance().drain();
  auto& renderer = target(2, 2).renderer();
  render({rectQuad(0, 0, 2, 2, kWhite, texture.get())}, {2, 2});
  for (std::uint64_t i = 1; i < engine::SdlRenderer::kEvictAfterFrames; ++i)
    render({}, {2, 2});
  EXPECT_EQ(renderer.getCachedTextureCount(), 1U);
  render({}, {2, 2});
  EXPECT_EQ(renderer.getCachedTextureCount(), 0U);
  EXPECT_EQ(texture->getReferenceCount(), 1);
}

TEST_F(SdlRendererTest, EmptyTextureIsSkippedWithOneLogLine) {
  RefPtr<Texture> empty = Texture::create(0, 0, {}, "empty.png");
  ASSERT_TRUE(empty);
  target(4, 4);
  engine::LogCapture log;
  std::vector<std::uint8_t> rgba;
  for (int i = 0; i < 3; ++i) {
    rgba = render({rectQuad(0, 0, 4, 4, kWhite, empty.get()), rectQuad(0, 0, 2, 4, kRed)}, {4, 4});
  }
  EXPECT_EQ(log.count("empty.png"), 1U);
  EXPECT_TRUE(near(pixel(rgba, 0, 1), kRed, 0));
  EXPECT_TRUE(near(pixel(rgba, 3, 1), kBlack, 0));
}

TEST_F(SdlRendererTest, QuadWithNonFiniteCornersIsSkipped) {
  target(4, 4);
  Quad broken = rectQuad(0, 0, 4, 4, kRed);
  broken.corners[2].x = std::nanf("");
  const auto rgba = render({broken, rectQuad(0, 0, 2, 4, kGreen)}, {4, 4});
  EXPECT_TRUE(near(pixel(rgba, 0, 0), kGreen, 0));
  EXPECT_TRUE(near(pixel(rgba, 3, 3), kBlack, 0));
}

// --- Target -----------------------------------------------------------------------------

TEST(SoftwareTargetTest, RefusesSizesOutOfRange) {
  for (auto [w, h] :
       std::array<std::array<int, 2>, 4>{{{0, 10}, {10, -1}, {9000, 10}, {10, 9000}}}) {
    engine::LogCapture log;
    EXPECT_EQ(SoftwareTarget::create(w, h), nullptr) << w << "x" << h;
    EXPECT_TRUE(log.contains("SoftwareTarget")) << w << "x" << h;
  }
}

TEST_F(SdlRendererTest, SavePngWritesWhatReadPixelsReturns) {
  test_support::TempDir dir;
  target(6, 5);
  const auto rgba = render({rectQuad(1, 1, 4, 3, {10, 200, 30, 255})}, {6, 5}, {5, 6, 7, 255});
  ASSERT_TRUE(target_->savePng(dir.file("shot.png")));
  const std::string bytes = dir.read("shot.png");
  const auto image = engine::decodePng(
      {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, "shot.png");
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 6);
  EXPECT_EQ(image->height, 5);
  EXPECT_EQ(image->rgba, rgba);

  engine::LogCapture log;
  EXPECT_FALSE(target_->savePng(dir.file("no/such/dir/shot.png")));
  EXPECT_FALSE(log.lines().empty());
}

// --- Golden scene ---------------------------------------------------------------------------

/// 8 x 8 with a colour ramp and a transparent corner, so sampling and alpha both show.
RefPtr<Texture> rampTexture() {
  std::vector<std::uint8_t> rgba;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const bool corner = x + y < 3;
      rgba.insert(rgba.end(),
                  {static_cast<std::uint8_t>(x * 32 + 16), static_cast<std::uint8_t>(y * 32 + 16),
                   static_cast<std::uint8_t>(200 - x * 10),
                   static_cast<std::uint8_t>(corner ? 0 : 255)});
    }
  }
  return Texture::create(8, 8, std::move(rgba), "ramp");
}

TEST_F(SdlRendererTest, SceneMatchesGolden) {
  const RefPtr<Texture> ramp = rampTexture();
  const RefPtr<Texture> checker = checkerTexture();
  auto& renderer = target(64, 96).renderer();
  renderer.setClearColor({30, 30, 40, 255});
  renderer.setGlobalAlpha(1);
  renderer.beginFrame({80, 120}); // scale 0.8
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
  renderer.setGlobalAlpha(0.5F);
  renderer.drawQuad(rectQuad(10, 40, 70, 100, {255, 255, 255, 255}));
  renderer.endFrame();
  renderer.setGlobalAlpha(1);
  EXPECT_TRUE(test_support::matchesGolden("sdl_renderer_scene", 64, 96, target_->readPixels()));
}

} // namespace

#endif // QUOBI_HAVE_SDL

// The OpenGL ES 2.0 backend against the software renderer, in a surfaceless EGL context
// (Mesa's llvmpipe: no display, no GPU).
#if QUOBI_HAVE_GLES

#include "engine/geometry.h"
#include "engine/log.h"
#include "engine/ref.h"
#include "engine/renderer.h"
#include "engine/texture.h"
#include "gles/egl_context.h"
#include "gles/gles_renderer.h"
#include "software/software_renderer.h"
#include "support/backend_compare.h"
#include "support/gl_context.h"

#include <GLES2/gl2.h>
#include <cmath>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace {

using engine::Color4B;
using engine::GlesRenderer;
using engine::Quad;
using engine::RefPtr;
using engine::Size;
using engine::SoftwareRenderer;
using engine::Texture;
using engine::Vec2;

// As a tint, white at full alpha leaves a texture's own colours and opacity as they are.
constexpr Color4B kWhite{255, 255, 255, 255};

// Builds an upright quad with its corners in order around the edge, starting at (x0, y0). Design
// coordinates grow upwards while texture rows run downwards, so the corners at y0 get v = 1 and
// those at y1 get v = 0. A null texture makes a flat quad in the given colour. The texture is held
// as a bare pointer, so the caller has to keep it alive until the quad is drawn.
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

// Turns the corners about the centre and leaves the texture coordinates alone, so the picture
// turns with the shape. Positive angles go clockwise with y pointing up: at 90 degrees an offset
// of (1, 0) becomes (0, -1).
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

/// A sprite-like picture: colours that change with every texel (so a texel off shows), an
/// opaque middle and edges fading out.
RefPtr<Texture> patternTexture(int width, int height, std::uint8_t seed) {
  std::vector<std::uint8_t> rgba;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Distance in texels to the nearest border, which sets the alpha: 60 on the border, then
      // 124, 188 and 252, and 255 from the fourth texel inwards. The colour sums are meant to wrap
      // at 256, for instance 7 * 37 = 259 gives 3 before the seed is added.
      const int edge = std::min({x, y, width - 1 - x, height - 1 - y});
      rgba.push_back(static_cast<std::uint8_t>(x * 37 + seed));
      rgba.push_back(static_cast<std::uint8_t>(y * 53 + seed * 3));
      rgba.push_back(static_cast<std::uint8_t>((x ^ y) * 29));
      rgba.push_back(static_cast<std::uint8_t>(std::min(255, 60 + edge * 64)));
    }
  }
  return Texture::create(width, height, std::move(rgba), "pattern");
}

/// A surfaceless context for each test, and a GLES renderer drawing offscreen in it.
class GlesRendererTest : public ::testing::Test {
protected:
  void SetUp() override {
    context_ = test_support::makeGlContextOrSkip();
    // The skip leaves SetUp at once, so gles_ stays null. TearDown still runs after a skip and has
    // to check for that.
    if (!context_) GTEST_SKIP() << test_support::glSkipReason();
    gles_ = std::make_unique<GlesRenderer>(GlesRenderer::Target::Offscreen);
  }
  void TearDown() override {
    if (!gles_) return;
    // Applies to every test that still holds its renderer here, so a GL error in any frame fails
    // the test even if the picture came out right. The count has to be read before the renderer
    // goes, and the renderer goes while the context is still there.
    EXPECT_EQ(gles_->getGlErrorCount(), 0U) << "the log names each GL error";
    gles_.reset();
  }

  /// Draws one frame of `quads` through both backends at `width` x `height` pixels; the
  /// software and the GLES pictures.
  std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>>
  drawBoth(int width, int height, Size visible, const std::vector<Quad>& quads,
           float globalAlpha = 1) {
    // The software renderer is new for each call, but gles_ lives through the whole test. Its
    // uploaded textures therefore carry over from one call to the next, which the upload tests
    // rely on.
    auto software = SoftwareRenderer::create(width, height);
    drawInto(*software, visible, quads, globalAlpha);
    gles_->resize(width, height);
    drawInto(*gles_, visible, quads, globalAlpha);
    return {software->readPixels(), gles_->readPixels()};
  }

  // Draws the same frame through the common Renderer interface, so both backends get identical
  // calls in identical order.
  static void drawInto(engine::Renderer& renderer, Size visible, const std::vector<Quad>& quads,
                       float globalAlpha) {
    renderer.beginFrame(visible);
    renderer.setGlobalAlpha(globalAlpha);
    for (const Quad& quad : quads)
      renderer.drawQuad(quad);
    // Back to full opacity, so that a later frame on the same renderer does not start with this
    // one's alpha.
    renderer.setGlobalAlpha(1);
    renderer.endFrame();
  }

  // Declared before the renderer so that it is destroyed after it: members go in reverse order,
  // and GL objects can be deleted only while their context exists.
  std::unique_ptr<engine::EglContext> context_;
  std::unique_ptr<GlesRenderer> gles_;
};

// One picture to draw with both backends. Width and height are the frame's pixels, while visible
// is the design area mapped onto them, so the two may differ in shape.
struct QuadCase {
  const char* name;
  int width;
  int height;
  Size visible;
  float globalAlpha;
  /// The frame's quads, given a pattern texture of 16 x 12 texels.
  std::function<std::vector<Quad>(const Texture&)> quads;
};

TEST_F(GlesRendererTest, DrawsWhatTheSoftwareRendererDraws) {
  const RefPtr<Texture> pattern = patternTexture(16, 12, 7);
  const Size design{200, 320};
  // Under every sprite two stripes, so blending shows against two colours.
  const auto ground = [](std::vector<Quad> quads) {
    // The stripes go in at the front because quads are drawn in list order; at the back they would
    // cover the sprites.
    quads.insert(quads.begin(), {rectQuad(0, 0, 200, 160, {40, 70, 110, 255}),
                                 rectQuad(0, 160, 200, 320, {230, 200, 60, 255})});
    return quads;
  };
  const std::vector<QuadCase> cases = {
      {"flat quads, half transparent over each other", 200, 320, design, 1,
       [&](const Texture&) {
         return ground({rectQuad(20, 30, 150, 200, {255, 0, 0, 128}),
                        rectQuad(60, 90, 190, 300, {0, 255, 0, 77})});
       }},
      {"sprite one texel a pixel", 200, 320, design, 1,
       [&](const Texture& t) { return ground({rectQuad(50, 150, 66, 162, kWhite, &t)}); }},
      {"sprite scaled up 7.5 times", 200, 320, design, 1,
       [&](const Texture& t) { return ground({rectQuad(20, 100, 140, 190, kWhite, &t)}); }},
      {"sprite turned 30 degrees, half opacity", 200, 320, design, 1,
       [&](const Texture& t) {
         // The half opacity comes from the quad's own alpha of 128 here, not from the global
         // alpha.
         return ground(
             {rotated(rectQuad(40, 120, 160, 210, {255, 255, 255, 128}, &t), 30, {100, 165})});
       }},
      {"sprite tinted", 200, 320, design, 1,
       [&](const Texture& t) {
         return ground({rectQuad(30, 60, 170, 260, {250, 120, 40, 200}, &t)});
       }},
      {"sprite mirrored", 200, 320, design, 1,
       [&](const Texture& t) {
         Quad quad = rectQuad(30, 60, 170, 260, kWhite, &t);
         // Swapping within each pair exchanges u between left and right and leaves v alone, which
         // mirrors the picture sideways.
         std::swap(quad.uv[0], quad.uv[1]);
         std::swap(quad.uv[2], quad.uv[3]);
         return ground({quad});
       }},
      {"sprite at half size: texel edges through pixel centres", 200, 320, design, 1,
       [&](const Texture& t) { return ground({rectQuad(51, 150, 59, 156, kWhite, &t)}); }},
      {"sprite at a third of a texel a pixel, off the pixel grid", 200, 320, design, 1,
       [&](const Texture& t) {
         // 48 x 36 units for 16 x 12 texels is a third of a texel a pixel, and the fractional
         // start keeps the quad's edges off the pixel borders.
         return ground({rectQuad(20.25F, 40.5F, 68.25F, 76.5F, kWhite, &t)});
       }},
      {"sprite turned a quarter, a half and three quarters", 200, 320, design, 1,
       [&](const Texture& t) {
         // Each centre is the middle of its rectangle, so a quarter turn swaps the side lengths in
         // place. The middle sprite is also drawn at half size, 8 x 6 for 16 x 12 texels.
         return ground({rotated(rectQuad(20, 20, 52, 44, kWhite, &t), 90, {36, 32}),
                        rotated(rectQuad(80, 20, 88, 26, kWhite, &t), 180, {84, 23}),
                        rotated(rectQuad(120, 20, 152, 44, kWhite, &t), 270, {136, 32})});
       }},
      {"sprites turned by many angles, tiny and large", 200, 320, design, 1,
       [&](const Texture& t) {
         std::vector<Quad> quads;
         // Fills a grid of six columns and four rows. Sizes run from 3 to 60.5 units and angles
         // from 0 to 345 degrees, and the larger sprites overlap their neighbours.
         for (int i = 0; i < 24; ++i) {
           const int column = i % 6;
           const int row = i / 6;
           const auto x = static_cast<float>(10 + column * 32);
           const auto y = static_cast<float>(10 + row * 70);
           const float size = 3.0F + static_cast<float>(i) * 2.5F;
           quads.push_back(
               rotated(rectQuad(x, y, x + size, y + size * 0.75F, {255, 255, 255, 220}, &t),
                       static_cast<float>(i) * 15.0F, {x + size / 2, y + size / 3}));
         }
         return ground(quads);
       }},
      {"flat quads turned and skewed", 200, 320, design, 1,
       [&](const Texture&) {
         Quad skewed = rectQuad(20, 200, 120, 260, {200, 30, 90, 255});
         // Moving both upper corners by the same amount keeps opposite sides parallel, so this
         // stays a parallelogram.
         skewed.corners[2].x += 25;
         skewed.corners[3].x += 25;
         return ground(
             {rotated(rectQuad(40, 40, 160, 130, {10, 220, 140, 180}), 33, {100, 85}), skewed});
       }},
      {"quad that is no parallelogram", 200, 320, design, 1,
       [&](const Texture& t) {
         Quad quad = rectQuad(30, 60, 170, 260, kWhite, &t);
         // Pulls one corner in from (170, 260). No single affine mapping fits all four corners to
         // their texture coordinates any more, so the backends must also agree on how the inside
         // is filled.
         quad.corners[2] = {120, 230};
         return ground({quad});
       }},
      {"quarter of the texture, scaled down", 200, 320, design, 1,
       [&](const Texture& t) {
         // Halved coordinates leave 8 x 6 texels for 4 x 3 pixels, two texels a pixel each way.
         // The second quad squeezes the whole texture into 4 x 2 pixels, four texels a pixel
         // across and six down.
         Quad quad = rectQuad(30, 60, 34, 63, kWhite, &t);
         for (Vec2& uv : quad.uv)
           uv = uv * 0.5F;
         return ground({quad, rectQuad(100, 100, 104, 102, kWhite, &t)});
       }},
      {"whole frame at half global alpha", 200, 320, design, 0.5F,
       [&](const Texture& t) { return ground({rectQuad(20, 100, 140, 190, kWhite, &t)}); }},
      {"design area letterboxed in a wide frame", 400, 320, design, 1,
       [&](const Texture& t) { return ground({rectQuad(-50, 100, 250, 190, kWhite, &t)}); }},
      {"design area scaled to a frame of another size", 301, 517, design, 1,
       [&](const Texture& t) {
         // 301 / 200 is 1.505 and 517 / 320 about 1.616, so the frame has another shape than the
         // design area and the scale is no whole number.
         return ground({rotated(rectQuad(40, 120, 160, 210, kWhite, &t), -12, {90, 170})});
       }},
  };
  for (const QuadCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [software, gles] =
        drawBoth(c.width, c.height, c.visible, c.quads(*pattern), c.globalAlpha);
    EXPECT_TRUE(test_support::backendsAgree(c.name, software, gles));
  }
}

TEST_F(GlesRendererTest, SamplingStaysInsideTheQuadsAtlasRegion) {
  // Left half red, right half blue: a quad showing the left half, scaled far up, must not
  // catch one blue pixel at its right edge.
  std::vector<std::uint8_t> rgba;
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 8; ++x) {
      for (const std::uint8_t channel : {std::uint8_t(x < 4 ? 255 : 0), std::uint8_t(0),
                                         std::uint8_t(x < 4 ? 0 : 255), std::uint8_t(255)})
        rgba.push_back(channel);
    }
  }
  const RefPtr<Texture> atlas = Texture::create(8, 4, std::move(rgba), "atlas");
  // About 180 pixels for four texels is some 45 pixels a texel, so sampling even slightly past the
  // region's edge would show. The fractional corners put the quad's edges inside pixels.
  Quad quad = rectQuad(10.3F, 10.6F, 190.7F, 300.2F, kWhite, atlas.get());
  for (Vec2& uv : quad.uv)
    uv.x *= 0.5F;
  const auto [software, gles] = drawBoth(200, 320, {200, 320}, {quad});
  EXPECT_TRUE(test_support::backendsAgree("left half of an atlas", software, gles));
  std::size_t blue = 0;
  // Counts over the whole picture, so the uncovered background has to be free of blue as well.
  for (std::size_t i = 0; i + 3 < gles.size(); i += 4)
    blue += gles[i + 2] > 0 ? 1 : 0;
  EXPECT_EQ(blue, 0U);
}

TEST_F(GlesRendererTest, BatchesQuadsByTextureUnitsAndKeepsTheirOrder) {
  std::vector<RefPtr<Texture>> textures;
  textures.reserve(GlesRenderer::kMaxBatchTextures + 1);
  // One texture more than a single draw call can bind, to force a split in the last case. The
  // seeds differ so that neighbouring quads look different.
  for (int i = 0; i < GlesRenderer::kMaxBatchTextures + 1; ++i)
    textures.push_back(patternTexture(6, 6, static_cast<std::uint8_t>(i * 40)));
  // Overlapping quads: a batch that drew them out of order would show another on top.
  const auto row = [&](std::size_t textureCount) {
    std::vector<Quad> quads;
    // Quads are 30 wide and start 4 apart, so each overlaps the next seven. The loop adds 40
    // textured quads and a flat one at every fifth step, eight in all, which gives the 48 expected
    // below.
    for (int i = 0; i < 40; ++i) {
      const auto x = static_cast<float>(i * 4);
      const Texture* texture = textures[static_cast<std::size_t>(i) % textureCount].get();
      quads.push_back(rectQuad(x, 40, x + 30, 70, kWhite, texture));
      if (i % 5 == 0) quads.push_back(rectQuad(x, 50, x + 12, 90, {20, 200, 90, 160}));
    }
    return quads;
  };
  // Cycling through one texture more than a call binds: a new call every kMaxBatchTextures
  // quads of the 40.
  constexpr auto kUnits = static_cast<std::size_t>(GlesRenderer::kMaxBatchTextures);
  // Flat quads must not split a batch, so as long as the textures fit, all 48 quads take one call.
  // The last entry is 40 / kUnits rounded up: if kUnits were 8, that would be 47 / 8 = 5 calls.
  const struct {
    std::size_t textures;
    std::size_t drawCalls;
  } cases[] = {{1, 1}, {3, 1}, {kUnits, 1}, {kUnits + 1, (40 + kUnits - 1) / kUnits}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.textures) + " textures");
    const auto [software, gles] = drawBoth(200, 120, {200, 120}, row(c.textures));
    EXPECT_TRUE(test_support::backendsAgree("overlapping quads", software, gles));
    // Both counters cover the latest frame only; the renderer is the same for all cases, so
    // running totals would fail from the second case on.
    EXPECT_EQ(gles_->getDrawCalls(), c.drawCalls);
    EXPECT_EQ(gles_->getQuadCount(), 48U);
  }
}

TEST_F(GlesRendererTest, UploadsEachTextureOnceUntilItsPixelsChange) {
  const RefPtr<Texture> a = patternTexture(16, 12, 1);
  const RefPtr<Texture> b = patternTexture(10, 10, 90);
  // The first and last quad share a texture, so three quads need two uploads.
  const std::vector<Quad> quads = {rectQuad(0, 0, 100, 100, kWhite, a.get()),
                                   rectQuad(50, 50, 150, 150, kWhite, b.get()),
                                   rectQuad(100, 0, 200, 100, kWhite, a.get())};
  drawBoth(200, 200, {200, 200}, quads);
  EXPECT_EQ(gles_->getTextureUploads(), 2U);
  drawBoth(200, 200, {200, 200}, quads);
  EXPECT_EQ(gles_->getTextureUploads(), 0U);

  // New pixels of another size, then of the same size: each one upload, each drawn anew.
  b->setPixels(5, 7, std::vector<std::uint8_t>(5 * 7 * 4, 200));
  // Not const, because the second comparison assigns new pictures to the same names. Only b has
  // changed, so the upload of a must be kept.
  auto [software, gles] = drawBoth(200, 200, {200, 200}, quads);
  EXPECT_EQ(gles_->getTextureUploads(), 1U);
  EXPECT_TRUE(test_support::backendsAgree("texture resized", software, gles));
  b->setPixels(5, 7, std::vector<std::uint8_t>(5 * 7 * 4, 90));
  std::tie(software, gles) = drawBoth(200, 200, {200, 200}, quads);
  EXPECT_EQ(gles_->getTextureUploads(), 1U);
  EXPECT_TRUE(test_support::backendsAgree("texture repainted", software, gles));
}

TEST_F(GlesRendererTest, LostContextIsRebuiltAndTexturesUploadedAgain) {
  const RefPtr<Texture> a = patternTexture(16, 12, 3);
  const RefPtr<Texture> b = patternTexture(9, 9, 77);
  const std::vector<Quad> quads = {
      rectQuad(10, 10, 120, 150, kWhite, a.get()),
      rotated(rectQuad(60, 60, 180, 180, kWhite, b.get()), 20, {120, 120}),
      rectQuad(0, 0, 40, 40, {255, 0, 0, 100})};
  const auto [software, before] = drawBoth(200, 200, {200, 200}, quads);

  // As on a phone sent to the background: the context goes, with every object in it.
  context_.reset();
  // Has to come after the old context is gone and before anything is drawn in the new one: the
  // renderer still holds names of objects that went with the old context.
  gles_->contextLost();
  std::string error;
  context_ = engine::EglContext::create(error);
  ASSERT_TRUE(context_) << error;
  const auto [softwareAgain, after] = drawBoth(200, 200, {200, 200}, quads);
  EXPECT_EQ(gles_->getTextureUploads(), 2U);
  // Same backend, same quads and same size, so the picture must match byte for byte and needs no
  // tolerance.
  EXPECT_EQ(after, before);
  EXPECT_TRUE(test_support::backendsAgree("after the context was lost", softwareAgain, after));
}

TEST_F(GlesRendererTest, HoldsNoMoreGlObjectsAfter500FramesAndAContextLoss) {
  const RefPtr<Texture> atlas = patternTexture(16, 12, 5);
  // Each frame a texture of its own, as a label whose text changes every frame.
  const auto frame = [&](int i) {
    // Widths cycle from 8 to 12 texels, so the labels differ in size as well as in colour. The
    // local reference keeps the label alive until its frame has been drawn.
    const RefPtr<Texture> label = patternTexture(8 + i % 5, 6, static_cast<std::uint8_t>(i));
    // As the stage does after each frame: the textures' creation references go.
    engine::AutoreleasePool::instance().drain();
    const auto x = static_cast<float>(i % 100);
    drawInto(*gles_, {200, 200},
             {rectQuad(0, 0, 200, 200, kWhite, atlas.get()),
              rectQuad(x, 20, x + 50, 60, kWhite, label.get()),
              rectQuad(x, 80, x + 20, 120, {0, 0, 255, 128})},
             1);
  };
  gles_->resize(200, 200);
  frame(0);
  // The baseline is taken after one complete frame, when the renderer has made everything it
  // needs. Later counts must equal it exactly, so a single object left over from any frame would
  // show.
  const test_support::GlObjects first = test_support::liveGlObjects();
  // The atlas, the frame's label (dropped by the next frame, which finds nobody else holds
  // it), the framebuffer's texture, the lookup table; two buffers, one framebuffer, one
  // program, its shaders.
  EXPECT_EQ(first.textures, 4U);
  EXPECT_EQ(first.buffers, 2U);
  EXPECT_EQ(first.framebuffers, 1U);
  EXPECT_EQ(first.programs, 1U);
  EXPECT_EQ(first.shaders, 2U);
  for (int i = 1; i < 250; ++i)
    frame(i);
  EXPECT_EQ(test_support::liveGlObjects(), first);

  context_.reset();
  gles_->contextLost();
  std::string error;
  context_ = engine::EglContext::create(error);
  ASSERT_TRUE(context_) << error;
  // There is no resize after the loss, so the renderer has to rebuild its offscreen target at the
  // old size by itself. With these 250 frames the total comes to 500.
  for (int i = 250; i < 500; ++i)
    frame(i);
  EXPECT_EQ(test_support::liveGlObjects(), first);
  // The renderer's own count has to match what was found live in GL, or its bookkeeping has
  // drifted.
  const engine::GlesObjectCounts held = gles_->getObjectCounts();
  EXPECT_EQ(held.textures, first.textures);
  EXPECT_EQ(held.buffers, first.buffers);

  // Done here rather than in TearDown so that the live objects can be counted afterwards, while
  // the context still exists.
  gles_.reset();
  EXPECT_EQ(test_support::liveGlObjects(), test_support::GlObjects{});
}

TEST_F(GlesRendererTest, TexturesTooLargeForTheGpuAreSkippedWithALogLine) {
  GLint largest = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
  // Just one texel over the limit, and a single row high, so the pixels stay small: at a limit of
  // 16384 they would take 16385 * 4 = 65540 bytes.
  const int width = largest + 1;
  const RefPtr<Texture> wide = Texture::create(
      width, 1, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * 4, 255), "too-wide");
  std::vector<std::string> lines;
  // The sink writes into a local vector, so it has to be removed before that vector goes out of
  // scope.
  const int sink =
      engine::Log::instance().addSink([&lines](const std::string& line) { lines.push_back(line); });
  const auto [software, gles] = drawBoth(
      100, 100, {100, 100},
      {rectQuad(0, 0, 100, 100, {0, 0, 255, 255}), rectQuad(10, 10, 90, 90, kWhite, wide.get())});
  engine::Log::instance().removeSink(sink);
  // Stops the test here if the picture has the wrong size, since the next check indexes into it.
  ASSERT_EQ(gles.size(), 100U * 100U * 4U);
  EXPECT_EQ(gles[(50 * 100 + 50) * 4 + 2], 255) << "the flat quad is drawn, the wide one not";
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(
      lines.back().find("texture too-wide of " + std::to_string(width) + "x1 cannot be drawn"),
      std::string::npos)
      << lines.back();
}

#ifndef NDEBUG
TEST_F(GlesRendererTest, DebugBuildsFindGlErrorsAfterEveryFrame) {
  std::vector<std::string> lines;
  const int sink =
      engine::Log::instance().addSink([&lines](const std::string& line) { lines.push_back(line); });
  gles_->resize(50, 50);
  // The frame is driven by hand instead of through drawInto, so that the faulty call falls between
  // beginFrame and endFrame.
  gles_->beginFrame({50, 50});
  gles_->drawQuad(rectQuad(0, 0, 50, 50, {0, 255, 0, 255}));
  // A call the backend never makes: an enum that is no texture target.
  glBindTexture(GL_RGBA, 1);
  gles_->endFrame();
  engine::Log::instance().removeSink(sink);
  EXPECT_EQ(gles_->getGlErrorCount(), 1U);
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("GL_INVALID_ENUM (0x0500) in frame"), std::string::npos)
      << lines.back();
  // Seen once: the next frame is clean again.
  drawInto(*gles_, {50, 50}, {rectQuad(0, 0, 50, 50, {0, 255, 0, 255})}, 1);
  // Still 1 after a second frame: unlike the draw call count, this one adds up over frames.
  EXPECT_EQ(gles_->getGlErrorCount(), 1U);
  // TearDown expects no GL errors and would fail on the one provoked here; without a renderer it
  // returns early.
  gles_.reset();
}
#endif

} // namespace

#endif

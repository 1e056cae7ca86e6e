// The window's presenting path, into a plain surface as into a window's: no display needed.
#if QUOBI_HAVE_SDL

#include "engine/geometry.h"
#include "engine/ref.h"
#include "engine/renderer.h"
#include "engine/texture.h"
#include "sdl/sdl_renderer.h"
#include "software/software_renderer.h"

#include <SDL.h>
#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace {

using engine::Color4B;
using engine::Quad;
using engine::Size;

/// A plain surface, by default in the byte order X11 windows have, as a window's own surface.
class SurfaceOutput {
public:
  SurfaceOutput(int width, int height, Uint32 format = SDL_PIXELFORMAT_ARGB8888)
      : surface_(SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, format)) {}
  ~SurfaceOutput() {
    if (surface_ != nullptr) SDL_FreeSurface(surface_);
  }
  SurfaceOutput(const SurfaceOutput&) = delete;
  SurfaceOutput& operator=(const SurfaceOutput&) = delete;

  [[nodiscard]] SDL_Surface* surface() const { return surface_; }
  /// What the output shows, as straight RGBA rows.
  [[nodiscard]] std::vector<std::uint8_t> read() const {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(surface_->w) * surface_->h * 4);
    if (SDL_ConvertPixels(surface_->w, surface_->h, surface_->format->format, surface_->pixels,
                          surface_->pitch, SDL_PIXELFORMAT_RGBA32, rgba.data(),
                          surface_->w * 4) != 0) {
      ADD_FAILURE() << SDL_GetError();
    }
    return rgba;
  }

private:
  SDL_Surface* surface_;
};

/// A frame with a textured, a turned, a half-transparent and a faded quad; the faded one
/// `shift` design units further right.
void drawScene(engine::Renderer& renderer, Size visible, const engine::Texture* texture,
               float shift = 0) {
  renderer.beginFrame(visible);
  Quad quad;
  quad.texture = texture;
  quad.corners[0] = {1, 1};
  quad.corners[1] = {9, 2};
  quad.corners[2] = {8, 10};
  quad.corners[3] = {0, 9};
  quad.uv[0] = {0, 1};
  quad.uv[1] = {1, 1};
  quad.uv[2] = {1, 0};
  quad.uv[3] = {0, 0};
  renderer.drawQuad(quad);
  quad.texture = nullptr;
  quad.color = {255, 200, 0, 128};
  for (engine::Vec2& p : quad.corners)
    p = p + engine::Vec2{4, 1};
  renderer.drawQuad(quad);
  renderer.setGlobalAlpha(0.5F);
  quad.color = {0, 100, 255, 255};
  quad.corners[0] = {shift, 6};
  quad.corners[1] = {shift + 4, 6};
  quad.corners[2] = {shift + 4, 8};
  quad.corners[3] = {shift, 8};
  renderer.drawQuad(quad);
  renderer.setGlobalAlpha(1);
  renderer.endFrame();
}

struct OutputCase {
  int width, height;
  Size visible;
  /// X11's of depth 24 and 32, and one that only SDL's converter serves.
  Uint32 format;
};

TEST(SdlRendererTest, OutputShowsExactlyWhatTheSoftwareRendererDraws) {
  std::vector<std::uint8_t> texels;
  for (int i = 0; i < 16; ++i) {
    for (int channel : {i * 16, 80, 255 - i * 16, i % 3 == 0 ? 128 : 255})
      texels.push_back(static_cast<std::uint8_t>(channel));
  }
  const engine::RefPtr<engine::Texture> texture =
      engine::Texture::create(4, 4, std::move(texels), "texels");
  // The framebuffer takes the output's size, whatever the design size.
  const OutputCase cases[] = {{24, 20, {12, 10}, SDL_PIXELFORMAT_ARGB8888},
                              {9, 15, {12, 20}, SDL_PIXELFORMAT_ARGB8888},
                              {24, 20, {12, 10}, SDL_PIXELFORMAT_RGB888},
                              {9, 15, {12, 20}, SDL_PIXELFORMAT_ABGR8888}};
  for (const OutputCase& c : cases) {
    SCOPED_TRACE(SDL_GetPixelFormatName(c.format));
    SCOPED_TRACE(c.width);
    SurfaceOutput output(c.width, c.height, c.format);
    ASSERT_NE(output.surface(), nullptr) << SDL_GetError();
    engine::SdlRenderer window(output.surface());
    window.setClearColor({20, 30, 40, 255});
    drawScene(window, c.visible, texture.get());

    const auto picture = engine::SoftwareRenderer::create(c.width, c.height);
    ASSERT_TRUE(picture);
    picture->setClearColor({20, 30, 40, 255});
    drawScene(*picture, c.visible, texture.get());

    EXPECT_EQ(window.getPresentCount(), 1U);
    EXPECT_EQ(window.frame().getWidth(), c.width);
    EXPECT_EQ(window.frame().getHeight(), c.height);
    EXPECT_EQ(window.getScale(), picture->getScale());
    EXPECT_EQ(output.read(), picture->readPixels());
  }
  engine::AutoreleasePool::instance().drain();
}

TEST(SdlRendererTest, PresentsOnlyFramesAndRectanglesThatChanged) {
  const engine::RefPtr<engine::Texture> texture =
      engine::Texture::create(1, 1, std::vector<std::uint8_t>{200, 100, 50, 255}, "texel");
  constexpr int kWidth = 48;
  constexpr int kHeight = 40;
  constexpr Size kVisible{12, 10};
  SurfaceOutput output(kWidth, kHeight);
  ASSERT_NE(output.surface(), nullptr) << SDL_GetError();
  engine::SdlRenderer window(output.surface());
  const auto picture = engine::SoftwareRenderer::create(kWidth, kHeight);
  ASSERT_TRUE(picture);

  struct Step {
    float shift;
    bool presents;
  };
  // The first frame goes out whole; the same frame again changes nothing; a moved quad
  // changes only the columns it left and reached.
  const Step steps[] = {{0, true}, {0, false}, {3, true}, {3, false}, {0.001F, true}};
  std::uint64_t presents = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.shift);
    const std::uint64_t pixelsBefore = window.getPresentedPixels();
    drawScene(window, kVisible, texture.get(), step.shift);
    drawScene(*picture, kVisible, texture.get(), step.shift);
    presents += step.presents ? 1 : 0;
    EXPECT_EQ(window.getPresentCount(), presents);
    EXPECT_EQ(output.read(), picture->readPixels());
    const std::uint64_t copied = window.getPresentedPixels() - pixelsBefore;
    if (!step.presents) {
      EXPECT_EQ(copied, 0U);
    } else if (presents > 1) {
      EXPECT_LT(copied, std::uint64_t{kWidth * kHeight} / 2);
    }
  }
  engine::AutoreleasePool::instance().drain();
}

} // namespace

#endif // QUOBI_HAVE_SDL

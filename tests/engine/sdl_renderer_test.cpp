// The window's presenting path, on SDL's software renderer over a surface: no display needed.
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

/// An SDL_Renderer drawing into a plain surface, as a window's would draw into its output.
class SurfaceOutput {
public:
  SurfaceOutput(int width, int height)
      : surface_(SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888)),
        sdl_(surface_ != nullptr ? SDL_CreateSoftwareRenderer(surface_) : nullptr) {}
  ~SurfaceOutput() {
    if (sdl_ != nullptr) SDL_DestroyRenderer(sdl_);
    if (surface_ != nullptr) SDL_FreeSurface(surface_);
  }
  SurfaceOutput(const SurfaceOutput&) = delete;
  SurfaceOutput& operator=(const SurfaceOutput&) = delete;

  [[nodiscard]] SDL_Renderer* sdl() const { return sdl_; }
  /// What the output shows, as straight RGBA rows.
  [[nodiscard]] std::vector<std::uint8_t> read() const {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(surface_->w) * surface_->h * 4);
    if (SDL_RenderReadPixels(sdl_, nullptr, SDL_PIXELFORMAT_RGBA32, rgba.data(), surface_->w * 4) !=
        0) {
      ADD_FAILURE() << SDL_GetError();
    }
    return rgba;
  }

private:
  SDL_Surface* surface_;
  SDL_Renderer* sdl_;
};

/// A frame with a textured, a turned, a half-transparent and a faded quad.
void drawScene(engine::Renderer& renderer, Size visible, const engine::Texture* texture) {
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
  quad.corners[0] = {0, 6};
  quad.corners[1] = {12, 6};
  quad.corners[2] = {12, 8};
  quad.corners[3] = {0, 8};
  renderer.drawQuad(quad);
  renderer.setGlobalAlpha(1);
  renderer.endFrame();
}

struct OutputCase {
  int width, height;
  Size visible;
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
  const OutputCase cases[] = {{24, 20, {12, 10}}, {9, 15, {12, 20}}};
  for (const OutputCase& c : cases) {
    SCOPED_TRACE(c.width);
    SurfaceOutput output(c.width, c.height);
    ASSERT_NE(output.sdl(), nullptr) << SDL_GetError();
    engine::SdlRenderer window(output.sdl());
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

} // namespace

#endif // QUOBI_HAVE_SDL

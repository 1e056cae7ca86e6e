#include "gles_window.h"

#if QUOBI_HAVE_GLES && QUOBI_HAVE_SDL
#include "engine/image.h"
#include "engine/log.h"
#include "engine/stage.h"
#include "gles/gles_renderer.h"
#include "sdl/sdl_window.h"

#include <SDL.h>
#endif

namespace runner {

#if QUOBI_HAVE_GLES && QUOBI_HAVE_SDL

GlesWindowRenderer::GlesWindowRenderer(engine::SdlWindow& window)
    : window_(window),
      renderer_(std::make_unique<engine::GlesRenderer>(engine::GlesRenderer::Target::Default)) {}

GlesWindowRenderer::~GlesWindowRenderer() {
  // Its GL objects go while their context is current; otherwise they go with the context.
  if (!window_.makeGlCurrent()) renderer_->contextLost();
  renderer_.reset();
}

std::unique_ptr<GlesWindowRenderer> GlesWindowRenderer::create(engine::SdlWindow& window) {
  if (!window.makeGlCurrent()) return nullptr;
  engine::log("window: drawn with OpenGL ES: %s", engine::GlesRenderer::describeContext().c_str());
  return std::unique_ptr<GlesWindowRenderer>(new GlesWindowRenderer(window));
}

void GlesWindowRenderer::beginFrame(engine::Size visibleSize) {
  current_ = window_.makeGlCurrent();
  int width = 0;
  int height = 0;
  SDL_GL_GetDrawableSize(window_.getSdlWindow(), &width, &height);
  renderer_->resize(width, height);
  renderer_->beginFrame(visibleSize);
}

void GlesWindowRenderer::drawQuad(const engine::Quad& quad) {
  if (!current_) return;
  renderer_->setGlobalAlpha(getGlobalAlpha());
  renderer_->drawQuad(quad);
}

void GlesWindowRenderer::endFrame() {
  if (!current_) return;
  renderer_->endFrame();
  window_.swapGl();
  ++presents_;
}

bool GlesWindowRenderer::save(const std::string& path) {
  beginFrame({0, 0});
  if (!current_) return false;
  // The back buffer, drawn but not swapped: the window shows the picture when the next frame
  // (which draws over it) is swapped.
  engine::Stage::instance().renderTo(*renderer_);
  const std::vector<std::uint8_t> rgba = renderer_->readPixels();
  if (rgba.empty()) return false;
  return engine::writePng(path, renderer_->getWidth(), renderer_->getHeight(), rgba);
}

#else

} // namespace runner

// Without the backend its classes are never made; complete (and empty) here, so that the stubs'
// owning pointers can be destroyed (libc++ refuses to delete an incomplete type).
namespace engine {
class GlesRenderer {};
} // namespace engine

namespace runner {

bool GlesWindowRenderer::save(const std::string& /*path*/) { return false; }
GlesWindowRenderer::GlesWindowRenderer(engine::SdlWindow& window) : window_(window) {}
GlesWindowRenderer::~GlesWindowRenderer() = default;
std::unique_ptr<GlesWindowRenderer> GlesWindowRenderer::create(engine::SdlWindow& /*window*/) {
  return nullptr;
}
void GlesWindowRenderer::beginFrame(engine::Size /*visibleSize*/) {}
void GlesWindowRenderer::drawQuad(const engine::Quad& /*quad*/) {}
void GlesWindowRenderer::endFrame() {}

#endif

} // namespace runner

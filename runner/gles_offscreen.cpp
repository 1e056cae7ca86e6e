#include "gles_offscreen.h"

#include "engine/image.h"
#include "engine/log.h"
#include "engine/stage.h"

#if QUOBI_HAVE_GLES
#include "gles/egl_context.h"
#include "gles/gles_renderer.h"
#endif

namespace runner {

#if QUOBI_HAVE_GLES

GlesOffscreen::GlesOffscreen() = default;

GlesOffscreen::~GlesOffscreen() {
  // Its objects go while their context is current, then the context.
  if (context_ && context_->makeCurrent()) {
    renderer_.reset();
  } else if (renderer_) {
    renderer_->contextLost();
  }
}

std::unique_ptr<GlesOffscreen> GlesOffscreen::create(std::string& error) {
  std::unique_ptr<GlesOffscreen> target(new GlesOffscreen());
  target->context_ = engine::EglContext::create(error);
  if (!target->context_) return nullptr;
  target->renderer_ =
      std::make_unique<engine::GlesRenderer>(engine::GlesRenderer::Target::Offscreen);
  return target;
}

StagePicture GlesOffscreen::render() {
  StagePicture picture;
  int width = 0;
  int height = 0;
  if (!stageFrameSize(width, height)) return picture;
  auto& stage = engine::Stage::instance();
  if (!context_->makeCurrent() || !renderer_->resize(width, height)) return picture;
  if (!described_) {
    described_ = true;
    engine::log("runner: pictures drawn with OpenGL ES: %s",
                engine::GlesRenderer::describeContext().c_str());
  }
  stage.renderTo(*renderer_);
  picture.rgba = renderer_->readPixels();

  if (picture.rgba.empty()) return picture;
  picture.width = width;
  picture.height = height;
  return picture;
}

#else

} // namespace runner

// Without the backend its classes are never made; complete (and empty) here, so that the stubs'
// owning pointers can be destroyed (libc++ refuses to delete an incomplete type).
namespace engine {
class EglContext {};
class GlesRenderer {};
} // namespace engine

namespace runner {

GlesOffscreen::GlesOffscreen() = default;
GlesOffscreen::~GlesOffscreen() = default;

std::unique_ptr<GlesOffscreen> GlesOffscreen::create(std::string& error) {
  error = "this build has no OpenGL ES backend (configured with QUOBI_GLES=OFF)";
  return nullptr;
}

StagePicture GlesOffscreen::render() { return {}; }

#endif

bool GlesOffscreen::save(const std::string& path) {
  const StagePicture picture = render();
  if (picture.width == 0) return false;
  return engine::writePng(path, picture.width, picture.height, picture.rgba);
}

} // namespace runner

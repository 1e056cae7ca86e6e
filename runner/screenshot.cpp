#include "screenshot.h"

#include "engine/image.h"
#include "engine/log.h"
#include "engine/stage.h"
#include "engine/view.h"

#include <cmath>

#if QUOBI_HAVE_SDL
#include "sdl/software_target.h"
#endif

namespace runner {

StagePicture renderStage() {
  StagePicture picture;
#if QUOBI_HAVE_SDL
  auto& stage = engine::Stage::instance();
  const engine::View* view = stage.getView();
  if (view == nullptr) {
    engine::log("runner: screenshot: no view yet");
    return picture;
  }
  const engine::Size frame = view->getFrameSize();
  const int width = static_cast<int>(std::lround(frame.width));
  const int height = static_cast<int>(std::lround(frame.height));
  // A fresh target each time: screenshots are rare, and a kept one would hold the textures it
  // uploaded past the scenes that used them.
  const auto target = engine::SoftwareTarget::create(width, height);
  if (!target) return picture;
  stage.renderTo(target->renderer());
  picture.width = width;
  picture.height = height;
  picture.rgba = target->readPixels();
#else
  engine::log("runner: screenshot: this build has no SDL2 backends");
#endif
  return picture;
}

bool saveScreenshot(const std::string& path) {
  const StagePicture picture = renderStage();
  if (picture.width == 0) return false;
  return engine::writePng(path, picture.width, picture.height, picture.rgba);
}

} // namespace runner

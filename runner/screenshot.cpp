/*
 * Draws the running stage with the software rasteriser into memory and saves the result as a PNG.
 * saveScreenshot calls renderStage, which takes its size from stageFrameSize; a picture of width 0
 * carries a failure back up.
 */
#include "screenshot.h"

#include "engine/image.h"
#include "engine/log.h"
#include "engine/stage.h"
#include "engine/view.h"
#include "software/software_renderer.h"
#include "whole_file.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace runner {

bool stageFrameSize(int& width, int& height) {
  const engine::View* view = engine::Stage::instance().getView();
  if (view == nullptr) {
    engine::log("runner: screenshot: no view yet");
    return false;
  }
  const engine::Size frame = view->getFrameSize();
  // The view holds its size as floating point; rounding avoids losing a pixel when a value lies
  // just below a whole number.
  width = static_cast<int>(std::lround(frame.width));
  height = static_cast<int>(std::lround(frame.height));
  return true;
}

StagePicture renderStage() {
  StagePicture picture;
  int width = 0;
  int height = 0;
  if (!stageFrameSize(width, height)) return picture;
  auto& stage = engine::Stage::instance();
  // A fresh framebuffer each time: screenshots are rare, and a kept one would hold the
  // textures it looked at past the scenes that used them.
  const auto target = engine::SoftwareRenderer::create(width, height);
  if (!target) return picture;
  stage.renderTo(*target);
  // The size is set only once drawing has succeeded, so the early returns above leave the width
  // that callers test.
  picture.width = width;
  picture.height = height;
  picture.rgba = target->readPixels();
  return picture;
}

bool saveScreenshot(const std::string& path) {
  const StagePicture picture = renderStage();
  if (picture.width == 0) return false;
  const std::vector<std::uint8_t> png =
      engine::encodePng(picture.width, picture.height, picture.rgba);
  if (png.empty()) return false;
  std::string error;
  // The writer takes characters, so the PNG bytes are passed as a view without a copy; png must
  // live until the call returns.
  if (writeWholeFile(path, {reinterpret_cast<const char*>(png.data()), png.size()}, error))
    return true;
  engine::log("runner: screenshot: %s", error.c_str());
  return false;
}

} // namespace runner

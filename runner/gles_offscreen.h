#pragma once

#include "screenshot.h"

#include <memory>
#include <string>

namespace engine {
class EglContext;
class GlesRenderer;
} // namespace engine

namespace runner {

/// The headless runner's pictures drawn with OpenGL ES 2.0 in a surfaceless EGL context, as
/// the phone draws them. One for the session: textures stay uploaded between pictures.
/// Main thread only.
class GlesOffscreen {
public:
  /// Null, with a one-line `error`, when no context can be made (no EGL, no Mesa drivers) or
  /// this build has no GLES backend.
  static std::unique_ptr<GlesOffscreen> create(std::string& error);
  ~GlesOffscreen();
  GlesOffscreen(const GlesOffscreen&) = delete;
  GlesOffscreen& operator=(const GlesOffscreen&) = delete;

  /// The stage's current frame (no step) at the view's frame size, as `renderStage` draws it.
  StagePicture render();
  /// `render` saved as a PNG; false, with a log line, when it cannot be.
  bool save(const std::string& path);

private:
  GlesOffscreen();
  std::unique_ptr<engine::EglContext> context_;
  std::unique_ptr<engine::GlesRenderer> renderer_;
  bool described_ = false;
};

} // namespace runner

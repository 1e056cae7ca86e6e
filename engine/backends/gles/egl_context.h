#pragma once

// A headless OpenGL ES 2.0 context: EGL's surfaceless platform (EGL_MESA_platform_surfaceless)
// needs no display, no window and no GPU (Mesa's llvmpipe draws on the CPU). Frames go into
// framebuffer objects (GlesRenderer::Target::Offscreen).
// Supports: creating, making current and destroying contexts on the calling thread, one
//   display for the process (initialised with the first context, terminated with the last).
// Does not support: window or pbuffer surfaces, sharing objects between contexts.

#include <memory>
#include <string>

namespace engine {

/// One surfaceless ES 2.0 context, current on the creating thread from `create` on.
class EglContext {
public:
  /// Null, with a one-line `error` (what failed and EGL's error code), when the platform,
  /// the display, an ES 2.0 config or the context is missing.
  static std::unique_ptr<EglContext> create(std::string& error);
  /// Destroys the context: every GL object made in it is gone.
  ~EglContext();
  EglContext(const EglContext&) = delete;
  EglContext& operator=(const EglContext&) = delete;

  /// Makes it current on the calling thread again; false (logged) when EGL refuses.
  bool makeCurrent();

private:
  EglContext() = default;
  void* display_ = nullptr;
  void* context_ = nullptr;
};

} // namespace engine

#pragma once

#include "gles/egl_context.h"

#include <cstddef>
#include <memory>
#include <string>

namespace test_support {

/// A surfaceless GL context for a test. Where GL tests may be skipped (the sanitizer builds,
/// whose instrumentation Mesa's llvmpipe may not survive) a missing context is a skip, with
/// the reason in `glSkipReason`; elsewhere it is a test failure.
std::unique_ptr<engine::EglContext> makeGlContextOrSkip();
[[nodiscard]] std::string glSkipReason();

/// GL objects alive in the current context, counted by asking GL about every name up to
/// kMaxProbedName (Mesa hands out the lowest free names).
struct GlObjects {
  std::size_t textures = 0;
  std::size_t buffers = 0;
  std::size_t framebuffers = 0;
  std::size_t programs = 0;
  std::size_t shaders = 0;
  friend bool operator==(const GlObjects& a, const GlObjects& b) = default;
};
inline constexpr unsigned kMaxProbedName = 4096;
[[nodiscard]] GlObjects liveGlObjects();

} // namespace test_support

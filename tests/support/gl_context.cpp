/*
 * Creates the GL context for tests and counts live GL objects, so that counts taken at two moments
 * can be compared. When creation fails, the caller gets null and the reason is kept for it to read
 * afterwards.
 */
#include "support/gl_context.h"

#include <GLES2/gl2.h>
#include <cstdio>
#include <gtest/gtest.h>

namespace test_support {

namespace {

std::string& skipReason() {
  static std::string reason;
  return reason;
}

} // namespace

std::unique_ptr<engine::EglContext> makeGlContextOrSkip() {
  std::string error;
  auto context = engine::EglContext::create(error);
  if (context) return context;
#if QUOBI_GL_TESTS_MAY_SKIP
  skipReason() =
      "GL test skipped in this sanitizer build: no surfaceless EGL context (" + error + ")";
  std::printf("%s\n", skipReason().c_str());
#else
  // Does not end the test by itself; the caller still has to stop on the null result.
  ADD_FAILURE() << "no surfaceless EGL context: " << error;
  skipReason() = "no GL context";
#endif
  return nullptr;
}

std::string glSkipReason() { return skipReason(); }

GlObjects liveGlObjects() {
  GlObjects objects;
  // Name 0 is never an object. A name that was generated but never bound is not counted as a
  // texture, buffer or framebuffer.
  for (GLuint name = 1; name <= kMaxProbedName; ++name) {
    objects.textures += glIsTexture(name) == GL_TRUE ? 1 : 0;
    objects.buffers += glIsBuffer(name) == GL_TRUE ? 1 : 0;
    objects.framebuffers += glIsFramebuffer(name) == GL_TRUE ? 1 : 0;
    objects.programs += glIsProgram(name) == GL_TRUE ? 1 : 0;
    objects.shaders += glIsShader(name) == GL_TRUE ? 1 : 0;
  }
  return objects;
}

} // namespace test_support

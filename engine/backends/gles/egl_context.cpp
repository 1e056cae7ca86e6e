/*
 * Creates a context through a fixed chain: surfaceless display, initialisation, extension check,
 * API, config, context, make current. The first step that fails ends the chain with its reason in
 * `error`. The contexts share one display, so both the failing path of `create` and the destructor
 * look at liveContexts before terminating it.
 */
#include "gles/egl_context.h"

#include "engine/log.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <cstdio>
#include <cstring>

namespace engine {

namespace {

/// Contexts alive; the display is terminated when the last one goes.
int liveContexts = 0;

// eglGetError reports on the thread's latest EGL call and resets the code, so this has to run
// before any further EGL call, clean-up included.
std::string eglError(const char* what) {
  char text[128];
  std::snprintf(text, sizeof text, "%s (EGL error 0x%04x)", what,
                static_cast<unsigned>(eglGetError()));
  return text;
}

// Matches whole space-separated words: "EGL_KHR_image" is not found in "EGL_KHR_image_base",
// because a '_' follows it there. A null list, which eglQueryString gives on failure, counts as
// having no extensions.
bool hasExtension(const char* list, const char* name) {
  if (list == nullptr) return false;
  const std::size_t length = std::strlen(name);
  for (const char* at = std::strstr(list, name); at != nullptr; at = std::strstr(at + 1, name)) {
    const bool starts = at == list || at[-1] == ' ';
    if (starts && (at[length] == ' ' || at[length] == '\0')) return true;
  }
  return false;
}

EGLDisplay surfacelessDisplay(std::string& error) {
  // The client extensions are asked of no display at all.
  if (!hasExtension(eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS),
                    "EGL_MESA_platform_surfaceless")) {
    error = "EGL has no surfaceless platform (EGL_MESA_platform_surfaceless; is Mesa's "
            "libegl-mesa0 installed?)";
    return EGL_NO_DISPLAY;
  }
  const auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
      eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (getPlatformDisplay == nullptr) {
    error = "EGL has no eglGetPlatformDisplayEXT";
    return EGL_NO_DISPLAY;
  }
  EGLDisplay display =
      getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY) error = eglError("no surfaceless EGL display");
  return display;
}

} // namespace

std::unique_ptr<EglContext> EglContext::create(std::string& error) {
  EGLDisplay display = surfacelessDisplay(error);
  if (display == EGL_NO_DISPLAY) return nullptr;
  EGLint major = 0;
  EGLint minor = 0;
  if (eglInitialize(display, &major, &minor) == EGL_FALSE) {
    error = eglError("the surfaceless EGL display does not initialise");
    return nullptr;
  }
  const auto giveUp = [&](const char* what) {
    error = eglError(what);
    // Terminating the display would also take down contexts still living on it, so this happens
    // only when none is alive.
    if (liveContexts == 0) eglTerminate(display);
    return nullptr;
  };
  if (!hasExtension(eglQueryString(display, EGL_EXTENSIONS), "EGL_KHR_surfaceless_context")) {
    return giveUp("the EGL display cannot make a context current without a surface");
  }
  if (eglBindAPI(EGL_OPENGL_ES_API) == EGL_FALSE) return giveUp("EGL has no OpenGL ES");
  // Surface type 0 asks for no kind of surface. Left out, the attribute defaults to window
  // support, which a surfaceless display need not offer.
  const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_SURFACE_TYPE, 0,
                                     EGL_NONE};
  EGLConfig config = nullptr;
  EGLint configs = 0;
  if (eglChooseConfig(display, configAttributes, &config, 1, &configs) == EGL_FALSE ||
      configs < 1) {
    return giveUp("EGL has no OpenGL ES 2.0 config");
  }
  const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
  if (context == EGL_NO_CONTEXT) return giveUp("EGL cannot create an OpenGL ES 2.0 context");
  if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) == EGL_FALSE) {
    eglDestroyContext(display, context);
    return giveUp("EGL cannot make the OpenGL ES context current");
  }
  // Nothing can fail from here on, so the count rises only for a context whose destructor will
  // lower it again.
  std::unique_ptr<EglContext> result(new EglContext());
  result->display_ = display;
  result->context_ = context;
  ++liveContexts;
  return result;
}

EglContext::~EglContext() {
  // EGL puts off destroying a context while it is current, so it is released first. A different
  // current context is left alone.
  if (eglGetCurrentContext() == context_) {
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
  eglDestroyContext(display_, context_);
  if (--liveContexts == 0) {
    eglTerminate(display_);
    eglReleaseThread();
  }
}

bool EglContext::makeCurrent() {
  if (eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) == EGL_TRUE) return true;
  log("EglContext: %s", eglError("cannot make the context current").c_str());
  return false;
}

} // namespace engine

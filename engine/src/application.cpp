/*
 * Publishes the most recently constructed application through a global pointer, and run() sets the
 * GL context attributes before calling the launch hook.
 */
#include "engine/application.h"

namespace engine {

namespace {

Application* gApplication = nullptr;

} // namespace

Application::Application() { gApplication = this; }

Application::~Application() {
  if (gApplication == this) gApplication = nullptr;
}

Application* Application::getInstance() { return gApplication; }

bool Application::run() {
  initGLContextAttrs();
  return applicationDidFinishLaunching();
}

} // namespace engine

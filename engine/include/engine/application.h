#pragma once

namespace engine {

/// The game's application: the platform calls these at start-up and lifecycle changes.
/// One instance at a time; it registers itself when constructed. Main thread only.
class Application {
public:
  Application();
  virtual ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  /// The live application, or null.
  static Application* getInstance();

  /// Sets the surface attributes (View::setGLContextAttrs) before the view exists.
  virtual void initGLContextAttrs() {}
  /// False aborts the start.
  virtual bool applicationDidFinishLaunching() { return true; }
  virtual void applicationDidEnterBackground() {}
  virtual void applicationWillEnterForeground() {}

  /// initGLContextAttrs, then applicationDidFinishLaunching; returns the latter's result.
  bool run();
};

} // namespace engine

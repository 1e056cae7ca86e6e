#pragma once

// SDL2 desktop window.
// Supports: one resizable window, created once, presenting through its own surface (no GL
//   driver is loaded; see sdl_renderer.h) or, when asked, through an OpenGL ES 2.0 context, the
//   left mouse button as a single touch (down / move while held / up) in window pixels, focus loss
//   or minimising as background and their end as foreground, resizes, exposure, close (and SIGINT /
//   SIGTERM, which SDL turns into a quit) as quit, waiting for events with a time-out, a wake-up
//   and a quit request from any thread, a clear error (no crash) when no display can be opened,
//   and a call-back when the X display is lost (the connection breaks, the window is killed).
//   Escape and the back key as Back, F11 as ToggleFullScreen, a title, an icon, a minimum size
//   and desktop-sized full screen.
// Does not support: several windows, real multi-touch, other keys, other mouse buttons,
//   high-DPI scaling beyond converting mouse points to output pixels.

#include "engine/geometry.h"
#include "sdl/sdl_renderer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct SDL_Window;
union SDL_Event;

namespace engine {

enum class WindowEventType {
  TouchDown,
  TouchMove,
  TouchUp,
  /// The touch in progress ended without a release (the window lost focus while pressed).
  TouchCancel,
  Background,
  Foreground,
  /// The output changed size; `size` is the new frame size in pixels.
  Resized,
  /// The window system lost what the window showed; the last frame must be shown again.
  Exposed,
  Quit,
  /// Escape or the platform's back key.
  Back,
  /// F11: full screen on or off.
  ToggleFullScreen,
};

struct WindowEvent {
  WindowEventType type = WindowEventType::Quit;
  /// Touch events: window pixels, origin top left, y down.
  Vec2 position;
  /// Resized: pixels.
  Size size;
  friend bool operator==(const WindowEvent& a, const WindowEvent& b) = default;
};

/// How a window's frames reach it.
enum class WindowDrawing {
  /// The software rasteriser's pixels copied onto the window's surface (`renderer`).
  Surface,
  /// An OpenGL ES 2.0 context of the window's own, current after `open`; whoever draws with
  /// it presents with `swapGl`. `renderer` must then not be used.
  GlEs2,
};

/// The desktop window and its renderer. Main thread only; at most one at a time.
class SdlWindow {
public:
  /// Null with `error` set (naming `--headless`) when SDL video, the window or every renderer
  /// (or, for GlEs2, the GL context) fails, as on a machine without a display. `width` x
  /// `height` is the frame in pixels.
  static std::unique_ptr<SdlWindow> open(const std::string& title, int width, int height,
                                         std::string& error,
                                         WindowDrawing drawing = WindowDrawing::Surface);
  ~SdlWindow();
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  /// Drains SDL's queue without blocking, in arrival order; events the engine has no use for
  /// are dropped. Quit is reported once.
  [[nodiscard]] std::vector<WindowEvent> pollEvents();
  /// As `pollEvents`, but first waits up to `timeoutSeconds` (at most a few seconds are
  /// honoured at once) for the first event SDL queues, or for `wake`.
  [[nodiscard]] std::vector<WindowEvent> waitEvents(double timeoutSeconds);
  /// Ends a `waitEvents` in progress (or the next one) early. Any thread.
  /// Draws into the window; `endFrame` presents. Lives as long as the window.
  [[nodiscard]] SdlRenderer& renderer() { return *renderer_; }
  /// The output in pixels (what the view's frame size should be).
  [[nodiscard]] Size getFrameSize() const;
  /// The window's size in pixels as the window system has it (X11: the server's), which can
  /// differ from `getFrameSize` after a full-screen change that nothing carried out.
  [[nodiscard]] Size getRealFrameSize() const;
  /// After a full-screen change: when the window did not change as SDL believes (no window
  /// manager carried it out), full screen is given up and SDL's size (and so the surface drawn
  /// into) set to the window's real one. The real size, in pixels.
  Size matchRealSize();
  void wake();
  /// Queues a quit, as the window's close button does. Any thread.
  void requestQuit();
  /// Called on the main thread, from inside the display library, when the connection to the X
  /// display breaks (the X server went away or closed it, as `xdotool windowkill` makes it):
  /// nothing can be drawn any more and the library ends the process when the call-back
  /// returns, so it saves what it must and ends the process itself. Other video drivers: never
  /// called. Null removes it.
  void setDisplayLostHandler(std::function<void()> handler);
  /// How frames reach the screen, for the log.
  [[nodiscard]] std::string getRendererName() const;
  [[nodiscard]] SDL_Window* getSdlWindow() const { return window_; }
  /// GlEs2: makes the window's context current; false (logged once) when it cannot be.
  bool makeGlCurrent();
  /// GlEs2: shows the frame drawn into the default framebuffer.
  void swapGl();

  void setTitle(const std::string& title);
  /// `rgba`: width x height straight RGBA pixels, rows top first.
  void setIcon(int width, int height, const std::vector<std::uint8_t>& rgba);
  /// Smallest size the user can drag the window to, in window coordinates.
  void setMinimumSize(int width, int height);
  /// Asks for a new window size; a Resized event follows when the window system grants it.
  void setSize(int width, int height);
  /// Desktop-sized full screen on or off; false (logged) when the window system refuses.
  bool setFullScreen(bool on);
  [[nodiscard]] bool isFullScreen() const;

private:
  SdlWindow() = default;
  void translate(const SDL_Event& event, std::vector<WindowEvent>& out);
  /// Mouse position in window points to output pixels.
  [[nodiscard]] Vec2 toPixels(int x, int y) const;
  void updateBackground(std::vector<WindowEvent>& out);
  void addQuit(std::vector<WindowEvent>& out);

  SDL_Window* window_ = nullptr;
  /// GlEs2: the window's context (an SDL_GLContext).
  void* glContext_ = nullptr;
  bool glErrorLogged_ = false;
  std::unique_ptr<SdlRenderer> renderer_;
  std::uint32_t wakeEvent_ = 0;
  bool videoInitialised_ = false;
  bool pressed_ = false;
  Vec2 lastTouch_;
  bool focused_ = true;
  bool minimised_ = false;
  bool background_ = false;
  bool quitReported_ = false;
};

} // namespace engine

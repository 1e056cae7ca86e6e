#pragma once

#include "app.h"
#include "engine/geometry.h"

#include <memory>
#include <string>
#include <vector>

namespace engine {
struct WindowEvent;
}

namespace runner {

/// Exit status when the window cannot be opened (no display, or a build without SDL2).
inline constexpr int kNoWindowStatus = 4;
/// Longest frame time handed to the stage, seconds: a stall (a debugger, a dragged window)
/// slows the game down instead of making it jump.
inline constexpr double kMaxFrameSeconds = 0.25;
/// Game seconds between the steps of endless actions (the breathing music toggle, the prop
/// halos turning 10 degrees every 0.1 s), whatever else moves: while they are the only motion
/// a frame comes only then, each a software redraw of what moved, mostly from pictures kept of
/// the same steps before. Any other action, a due timer or input brings the full frame rate
/// back at once.
inline constexpr double kAmbientFrameSeconds = 0.1;
/// Title of the window (what `xdotool search --name` finds); the level's number follows it
/// while a level is played.
inline constexpr const char* kWindowTitle = "Quobiland";
/// Smallest window, pixels: at this size the design area is drawn at 0.375 pixels a unit,
/// so the smallest button (44 units high) still takes 16 pixels. Both shapes beyond a phone's,
/// 800 x 500 and 300 x 900, fit.
inline constexpr int kMinimumWindowWidth = 300;
inline constexpr int kMinimumWindowHeight = 480;
/// The window's icon, under the assets root.
inline constexpr const char* kWindowIconFile = "res/icon.png";

/// Game seconds for a frame taken `elapsed` seconds after the last one, when the loop had
/// planned it `wait` seconds after it at `interval` seconds a frame. A planned sleep counts
/// whole, since timers were due at its end; a longer stall (a debugger, a dragged window) is
/// cut to kMaxFrameSeconds. An infinite wait means nothing was due (a still scene, or the game
/// in the background): the time it lasted is not the game's, and the frame gets one interval.
[[nodiscard]] double frameSeconds(double elapsed, double wait, double interval);

/// One pass's window events as the loop applies them.
struct WindowEventPlan {
  /// The events to apply in order, without the full-screen toggles.
  std::vector<engine::WindowEvent> events;
  /// Whether to switch full screen once, after them: the queued toggles taken together
  /// (an even number cancels out), so a burst costs one switch a frame at most.
  bool toggleFullScreen = false;
  /// A Quit came (the window closed, or SIGTERM through SDL): stop, applying nothing.
  bool quit = false;
};
[[nodiscard]] WindowEventPlan planWindowEvents(const std::vector<engine::WindowEvent>& events);

/// Applies one window event to the stage and the game: touches from window pixels to design
/// units through the stage's view (each began is logged with both points), background and
/// foreground to the game's handlers, a resize to the view's frame size (the view keeps its
/// resolution policy), the back key to the game's. False for Quit. Works without a window.
/// Main thread only.
bool applyWindowEvent(const engine::WindowEvent& event);

/// Sets what the window's libraries read from the environment at their start, where it is not
/// set already: an empty compose table for Xlib's input method (the game takes no text; the
/// table of a UTF-8 locale is thousands of lines, parsed before the window can open) and no
/// D-Bus session bus where none is named (instead of forking `dbus-launch` to start one for
/// the display). Call before any thread that may read the environment starts.
void prepareWindowEnvironment();

/// Real-time frames in a desktop window, with SDL2_mixer audio when a device opens.
class WindowPlatform final : public Platform {
public:
  /// Opens the window (`width` x `height` pixels, titled kWindowTitle) and sets the stage's
  /// view to the window's output size. Call after the session has made the view. Null, with a
  /// one-line `error` naming --headless, when there is no display. The audio device is opened
  /// by `run` once the first frame is shown; without one, a log line says so and the game
  /// stays silent.
  /// The window's icon is read from `assetsDir` (a log line when it cannot be).
  /// `gles`: frames drawn with OpenGL ES 2.0 in the window's GL context (null when none can
  /// be made) instead of the software rasteriser.
  static std::unique_ptr<WindowPlatform> open(int width, int height, const std::string& assetsDir,
                                              std::string& error, bool gles = false);
  ~WindowPlatform() override;
  WindowPlatform(const WindowPlatform&) = delete;
  WindowPlatform& operator=(const WindowPlatform&) = delete;

  /// Frames at the stage's animation interval (1/60 s) with real frame times (at most
  /// kMaxFrameSeconds each) until the window closes, the script quits or --run-for is over.
  int run(Session& session) override;

private:
  struct Impl;
  WindowPlatform();
  std::unique_ptr<Impl> impl_;
};

} // namespace runner

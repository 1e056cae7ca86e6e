/*
 * Pushes made-up SDL events at a window running on SDL's dummy video driver and checks what
 * pollEvents turns them into: touches, background and foreground, resizes and quit. Small builders
 * make the SDL events and stamp them with a window id, so an event for some other window can be
 * faked too. The fixture must choose the driver before it starts video, and a new window's own
 * events are polled away before a test sends or causes the ones it checks. The last test draws one
 * quad and expects a silent log.
 */
#if QUOBI_HAVE_SDL

#include "engine/log.h"
#include "sdl/sdl_window.h"

#include <SDL.h>
#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using engine::SdlWindow;
using engine::WindowEvent;
using engine::WindowEventType;

/// SDL's dummy video driver: windows and events without a display. Video stays initialised
/// for the whole test, so opening several windows does not restart SDL each time.
class SdlWindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    // SDL reads this hint when video starts, so it must be set before the init below. Override
    // priority makes it win over a driver named in the environment.
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "dummy", SDL_HINT_OVERRIDE);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  }
  void TearDown() override {
    // SDL counts the starts of a subsystem, so this quit balances the one in SetUp. The windows
    // are locals of the test bodies and are gone by now.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_ResetHint(SDL_HINT_VIDEODRIVER);
  }
};

// Outside the fixture on purpose: with video already running on the dummy driver, the unknown
// driver name would not be tried.
TEST(SdlWindowOpenTest, NoDisplayGivesAnErrorNamingHeadless) {
  SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "quobi-no-such-driver", SDL_HINT_OVERRIDE);
  std::string error;
  EXPECT_EQ(SdlWindow::open("t", 200, 100, error), nullptr);
  EXPECT_NE(error.find("--headless"), std::string::npos) << error;
  SDL_ResetHint(SDL_HINT_VIDEODRIVER);
}

TEST_F(SdlWindowTest, RefusesAnEmptyFrame) {
  std::string error;
  EXPECT_EQ(SdlWindow::open("t", 0, 100, error), nullptr);
  EXPECT_FALSE(error.empty());
}

SDL_Event mouseButton(Uint32 window, Uint32 type, Uint8 button, int x, int y) {
  SDL_Event event{};
  event.type = type;
  event.button.windowID = window;
  event.button.button = button;
  event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
  event.button.x = x;
  event.button.y = y;
  return event;
}

SDL_Event mouseMotion(Uint32 window, int x, int y) {
  SDL_Event event{};
  event.type = SDL_MOUSEMOTION;
  event.motion.windowID = window;
  event.motion.x = x;
  event.motion.y = y;
  return event;
}

SDL_Event windowEvent(Uint32 window, SDL_WindowEventID id) {
  SDL_Event event{};
  event.type = SDL_WINDOWEVENT;
  event.window.windowID = window;
  event.window.event = static_cast<Uint8>(id);
  return event;
}

SDL_Event quitEvent() {
  SDL_Event event{};
  event.type = SDL_QUIT;
  return event;
}

/// What the window must make of a sequence of SDL events; `id` is the window's SDL id.
struct EventCase {
  const char* name;
  // A function, as the id exists only once the window is open.
  std::vector<SDL_Event> (*events)(Uint32 id);
  std::vector<WindowEvent> expected;
};

WindowEvent touch(WindowEventType type, float x, float y) { return {type, {x, y}, {}}; }
WindowEvent plain(WindowEventType type) { return {type, {}, {}}; }

TEST_F(SdlWindowTest, MapsSdlEventsToTouchesLifecycleAndQuit) {
  using T = WindowEventType;
  const EventCase cases[] = {
      {"left button press, drag and release",
       [](Uint32 id) {
         // The first and last moves come with no button held, so five events give three touches.
         return std::vector{
             mouseMotion(id, 1, 1), mouseButton(id, SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 10, 20),
             mouseMotion(id, 15, 25), mouseButton(id, SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 16, 26),
             mouseMotion(id, 30, 30)};
       },
       {touch(T::TouchDown, 10, 20), touch(T::TouchMove, 15, 25), touch(T::TouchUp, 16, 26)}},
      {"other buttons and other windows are no touch",
       [](Uint32 id) {
         // A right press starts no touch, so the move after it gives nothing. The left press
         // carries the id of another window, and the last release has no touch to end.
         return std::vector{mouseButton(id, SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 5, 5),
                            mouseMotion(id, 6, 6),
                            mouseButton(id + 1, SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 5, 5),
                            mouseButton(id, SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 5, 5)};
       },
       {}},
      {"focus loss and minimising are one background",
       [](Uint32 id) {
         // The second event of each pair adds nothing: four events, two changes.
         return std::vector{windowEvent(id, SDL_WINDOWEVENT_FOCUS_LOST),
                            windowEvent(id, SDL_WINDOWEVENT_MINIMIZED),
                            windowEvent(id, SDL_WINDOWEVENT_RESTORED),
                            windowEvent(id, SDL_WINDOWEVENT_FOCUS_GAINED)};
       },
       {plain(T::Background), plain(T::Foreground)}},
      {"focus loss while pressed cancels the touch",
       [](Uint32 id) {
         // The cancel repeats the last touch position, (40, 50); the late release at (41, 51) is
         // dropped because no touch is left.
         return std::vector{mouseButton(id, SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 40, 50),
                            windowEvent(id, SDL_WINDOWEVENT_FOCUS_LOST),
                            mouseButton(id, SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 41, 51)};
       },
       {touch(T::TouchDown, 40, 50), touch(T::TouchCancel, 40, 50), plain(T::Background)}},
      {"closing is one quit",
       [](Uint32 id) {
         return std::vector{windowEvent(id, SDL_WINDOWEVENT_CLOSE), quitEvent()};
       },
       {plain(T::Quit)}},
  };
  for (const EventCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    // A new window for each case, so no pressed button or background state carries over.
    auto window = SdlWindow::open("t", 200, 100, error);
    ASSERT_NE(window, nullptr) << error;
    (void)window->pollEvents(); // whatever SDL says about the new window
    for (SDL_Event event : c.events(SDL_GetWindowID(window->getSdlWindow()))) {
      ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    }
    const std::vector<WindowEvent> events = window->pollEvents();
    // Must stop here on a mismatch, since the loop below indexes both lists.
    ASSERT_EQ(events.size(), c.expected.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
      EXPECT_EQ(events[i].type, c.expected[i].type) << i;
      EXPECT_EQ(events[i].position, c.expected[i].position) << i;
    }
  }
}

TEST_F(SdlWindowTest, ReportsTheNewFrameSizeOnResize) {
  std::string error;
  auto window = SdlWindow::open("t", 200, 100, error);
  ASSERT_NE(window, nullptr) << error;
  EXPECT_EQ(window->getFrameSize(), (engine::Size{200, 100}));
  (void)window->pollEvents();
  SDL_SetWindowSize(window->getSdlWindow(), 300, 150);
  const auto events = window->pollEvents();
  const auto resized = std::find_if(events.begin(), events.end(), [](const WindowEvent& e) {
    return e.type == WindowEventType::Resized;
  });
  ASSERT_NE(resized, events.end());
  EXPECT_EQ(resized->size, (engine::Size{300, 150}));
  EXPECT_EQ(window->getFrameSize(), (engine::Size{300, 150}));
}

TEST_F(SdlWindowTest, DrawsAndPresentsWithoutErrors) {
  std::string error;
  auto window = SdlWindow::open("t", 64, 32, error);
  ASSERT_NE(window, nullptr) << error;
  EXPECT_FALSE(window->getRendererName().empty());
  engine::Quad quad;
  quad.corners[0] = {0, 0};
  quad.corners[1] = {800, 0};
  quad.corners[2] = {800, 400};
  quad.corners[3] = {0, 400};
  // Capture starts after the opening, so only lines logged while drawing count.
  engine::LogCapture log;
  auto& renderer = window->renderer();
  renderer.beginFrame({800, 400});
  renderer.drawQuad(quad);
  renderer.endFrame();
  // 800 x 400 units on 64 x 32 pixels have the same 2:1 shape, so the scale is 0.08 both ways.
  EXPECT_FLOAT_EQ(renderer.getScale(), 64.0F / 800.0F);
  EXPECT_TRUE(log.lines().empty()) << log.lines().front();
}

} // namespace

#endif // QUOBI_HAVE_SDL

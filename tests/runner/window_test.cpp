/*
 * Tests the windowed runner at three levels: the frame timing and event planning functions alone,
 * window events applied to an engine inside this process, and the built program as a child process
 * in an X window. Inside the process, events go through applyWindowEvent to touch listeners or the
 * game's handlers. The display tests drive the child with xdotool or signals and judge it by its
 * exit status, its pictures and the JSON dump. Order matters there: the first picture must exist
 * before the window is looked up, and the child must have ended before its final dump is read.
 */
#if QUOBI_HAVE_SDL

#include "engine/image.h"
#include "engine/layer.h"
#include "engine/log.h"
#include "engine/node.h"
#include "engine/touch.h"
#include "engine/view.h"
#include "sdl/sdl_window.h"
#include "support/backend_compare.h"
#include "support/engine_fixture.h"
#include "support/game_fixture.h"
#include "support/temp_dir.h"
#include "support/window_shape.h"
#include "window_platform.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// POSIX leaves it to the program to declare this variable; Child reads it to build the environment
// of the process it starts.
extern char** environ;

namespace {

using engine::Vec2;
using engine::WindowEvent;
using engine::WindowEventType;

/// Touch points the scene's only listener saw, in design units.
struct SeenTouches {
  // Each callback adds one point, so a vector's size tells how often that callback ran.
  std::vector<Vec2> began, moved, ended, cancelled;
};

/// A frame size with the start-up's design resolution (800 wide, fixed width).
class WindowEventTest : public EngineTest {
protected:
  // With FixedWidth the 800 units span the frame's width and the visible height follows from its
  // shape, whatever the 1280 says: 400x640 gives 0.5 pixels a unit and 1280 units, 600x1200 gives
  // 0.75 and 1600.
  void useFrame(float width, float height) {
    auto* view = engine::View::createWithRect("window", {{0, 0}, {width, height}});
    view->setDesignResolutionSize(800, 1280, engine::ResolutionPolicy::FixedWidth);
    stage().setView(view);
  }

  // Accepts each touch by returning true, because the tests go on to expect its moves and its end
  // or cancel. The callbacks hold a pointer to the fixture, so they may run only while the test
  // object lives.
  void listen() {
    auto* listener = engine::TouchListener::create();
    listener->onTouchBegan = [this](engine::Touch* touch) {
      seen_.began.push_back(touch->getLocation());
      return true;
    };
    listener->onTouchMoved = [this](engine::Touch* t) { seen_.moved.push_back(t->getLocation()); };
    listener->onTouchEnded = [this](engine::Touch* t) { seen_.ended.push_back(t->getLocation()); };
    listener->onTouchCancelled = [this](engine::Touch* t) {
      seen_.cancelled.push_back(t->getLocation());
    };
    auto* node = engine::Node::create();
    node->addTouchListener(listener);
    scene()->addChild(node);
  }

  // Passes on the result of applyWindowEvent, where false asks the caller to stop the run. A
  // position or size that the event type has no use for stays zero.
  static bool send(WindowEventType type, Vec2 position = {}, engine::Size size = {}) {
    return runner::applyWindowEvent(WindowEvent{type, position, size});
  }

  SeenTouches seen_;
  engine::LogCapture log_;
};

// The slack covers float arithmetic and expected values rounded to four decimals, such as 0.3889.
void expectNear(Vec2 actual, Vec2 expected, const std::string& what) {
  EXPECT_NEAR(actual.x, expected.x, 0.01) << what;
  EXPECT_NEAR(actual.y, expected.y, 0.01) << what;
}

TEST(FrameSecondsTest, PlannedSleepsCountWholeStallsAndStillTimeDoNot) {
  constexpr double kInterval = 1.0 / 60;
  // An infinite wait stands for a loop with nothing planned, which sleeps until some event wakes
  // it.
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    double elapsed, wait, expected;
  };
  // Time up to the planned wait counts in full, with a little allowed on top: 3.001 s after a wait
  // of 3.0 passes whole, while 9.0 s is cut to 3.0 + 1/60. After an infinite wait one interval
  // counts however long it lasted, so both 5.0 and 0.8 give 1/60. A negative time becomes 0.
  for (const Case& c : {
           Case{"a frame on time", kInterval, kInterval, kInterval},
           Case{"woken early by input while the toggle breathes", 0.046, 0.1, 0.046},
           Case{"a three-second sleep to a timer", 3.001, 3.0, 3.001},
           Case{"a stall while things move", 2.0, kInterval, runner::kMaxFrameSeconds},
           Case{"a stall past a planned sleep", 9.0, 3.0, 3.0 + kInterval},
           Case{"back from five seconds in the background", 5.0, kInf, kInterval},
           Case{"the first tap on a still scene", 0.8, kInf, kInterval},
           Case{"a clock that stepped back", -0.01, kInterval, 0.0},
       }) {
    EXPECT_DOUBLE_EQ(runner::frameSeconds(c.elapsed, c.wait, kInterval), c.expected) << c.what;
  }
}

// A burst of F11 presses costs one switch at most, and a Quit (SIGTERM comes as one) is not
// kept waiting behind what is queued.
TEST(WindowEventPlanTest, TogglesCoalesceAndAQuitStopsTheRest) {
  using T = WindowEventType;
  struct Case {
    const char* what;
    std::vector<T> queued;
    std::vector<T> applied;
    bool toggle;
    bool quit;
  };
  // An odd number on purpose: 300 presses cancel out in pairs and one switch remains.
  const std::vector<T> burst(301, T::ToggleFullScreen);
  std::vector<T> burstThenQuit = burst;
  // When the quit comes, 301 toggles are pending, an odd count that would ask for a switch by
  // itself. The plan must drop that switch all the same.
  burstThenQuit.push_back(T::Quit);
  burstThenQuit.push_back(T::ToggleFullScreen);
  // Toggles are taken out of the list and only their parity survives, as a flag; the other events
  // keep their order. A quit anywhere empties the list and clears the flag, even for what was
  // queued before it: the TouchDown ahead of the Quit is dropped too.
  for (const Case& c : {
           Case{"one press", {T::ToggleFullScreen}, {}, true, false},
           Case{"two presses cancel out",
                {T::ToggleFullScreen, T::ToggleFullScreen},
                {},
                false,
                false},
           Case{"an odd burst is one switch", burst, {}, true, false},
           Case{"other events keep their order",
                {T::TouchDown, T::ToggleFullScreen, T::Resized, T::TouchUp},
                {T::TouchDown, T::Resized, T::TouchUp},
                true,
                false},
           Case{"a quit behind a burst", burstThenQuit, {}, false, true},
           Case{"nothing with a quit", {T::TouchDown, T::Quit, T::TouchUp}, {}, false, true},
       }) {
    std::vector<WindowEvent> events;
    // Only the type matters to the plan, so positions and sizes stay zero and the results are
    // compared by type.
    for (const T type : c.queued)
      events.push_back(WindowEvent{type, {}, {}});
    const runner::WindowEventPlan plan = runner::planWindowEvents(events);
    std::vector<T> applied;
    for (const WindowEvent& event : plan.events)
      applied.push_back(event.type);
    EXPECT_EQ(applied, c.applied) << c.what;
    EXPECT_EQ(plan.toggleFullScreen, c.toggle) << c.what;
    EXPECT_EQ(plan.quit, c.quit) << c.what;
  }
}

// Pixels count from the top left with y going down, design units from the bottom left with y going
// up; so pixel (0, 640) of a 400x640 frame is design (0, 0).
struct PixelCase {
  float frameW, frameH;
  Vec2 pixel;
  Vec2 design;
  const char* logged;
};

// Worked for pixel (270, 1485) of 1080x1920: x is 270 / 1.35 = 200. The pixel lies 435 above the
// bottom, 322.2222 units, and the hidden half strip below adds 0.525 / 1.35 = 0.3889, which makes
// 322.6111.
TEST_F(WindowEventTest, MouseTouchesArriveInDesignUnitsForEachFrameSize) {
  // 1080 x 1920: 1.35 pixels a unit, visible height ceil(1422.2) = 1423, so the design area
  // sticks out of the frame by 1.05 pixels, half above and half below.
  const PixelCase cases[] = {
      {400, 640, {200, 320}, {400, 640}, "touch began at 400.0 640.0 (window 200 320)"},
      {400, 640, {0, 640}, {0, 0}, "touch began at 0.0 0.0 (window 0 640)"},
      {400, 640, {400, 0}, {800, 1280}, "touch began at 800.0 1280.0 (window 400 0)"},
      {400, 640, {100, 480}, {200, 320}, "touch began at 200.0 320.0 (window 100 480)"},
      {1080, 1920, {540, 960}, {400, 711.5F}, "touch began at 400.0 711.5 (window 540 960)"},
      {1080, 1920, {0, 1920}, {0, 0.3889F}, "touch began at 0.0 0.4 (window 0 1920)"},
      {1080, 1920, {1080, 0}, {800, 1422.6111F}, "touch began at 800.0 1422.6 (window 1080 0)"},
      {1080, 1920, {270, 1485}, {200, 322.6111F}, "touch began at 200.0 322.6 (window 270 1485)"},
  };
  // Registered once, ahead of the loop: useFrame changes the view and leaves the scene alone, so
  // the same listener serves all the frame sizes.
  listen();
  for (const auto& c : cases) {
    const std::string what = std::to_string(static_cast<int>(c.frameW)) + "x" +
                             std::to_string(static_cast<int>(c.frameH)) + " " + c.logged;
    useFrame(c.frameW, c.frameH);
    // Points and log start empty for each case, or the counts of one below would include earlier
    // touches.
    seen_ = {};
    log_.clear();
    // A small step sideways makes the move differ from the start and shows the scale: 2 pixels are
    // 4 units at a width of 400 and about 1.48 at 1080.
    const Vec2 dragged{c.pixel.x + 2, c.pixel.y};
    EXPECT_TRUE(send(WindowEventType::TouchDown, c.pixel));
    EXPECT_TRUE(send(WindowEventType::TouchMove, dragged));
    EXPECT_TRUE(send(WindowEventType::TouchUp, dragged));
    // These stop the test before the [0] accesses below could read from an empty vector.
    ASSERT_EQ(seen_.began.size(), 1U) << what;
    ASSERT_EQ(seen_.moved.size(), 1U) << what;
    ASSERT_EQ(seen_.ended.size(), 1U) << what;
    expectNear(seen_.began[0], c.design, what);
    // Two pixels right is 2 / scale design units right.
    const float unitsPerPixel = 800 / c.frameW;
    expectNear(seen_.moved[0], {c.design.x + 2 * unitsPerPixel, c.design.y}, what);
    expectNear(seen_.ended[0], seen_.moved[0], what);
    // One press, drag and release may log a single beginning; the move and the end must not be
    // reported as new touches.
    EXPECT_EQ(log_.count("touch began"), 1U) << what;
    EXPECT_TRUE(log_.contains(c.logged))
        << what << "; got: " << (log_.lines().empty() ? "" : log_.lines().back());
  }
}

TEST_F(WindowEventTest, CancelEndsTheTouchAndQuitAsksToStop) {
  useFrame(400, 640);
  listen();
  EXPECT_TRUE(send(WindowEventType::TouchDown, {200, 320}));
  EXPECT_TRUE(send(WindowEventType::TouchCancel, {100, 320}));
  ASSERT_EQ(seen_.cancelled.size(), 1U);
  // The cancel carries its own position: pixel (100, 320) is design (200, 640), not the point
  // (400, 640) where the touch began.
  expectNear(seen_.cancelled[0], {200, 640}, "cancel");
  // A cancelled touch must not also arrive as ended, or a listener that acts on the end would take
  // it for a finished tap.
  EXPECT_TRUE(seen_.ended.empty());
  // The one event in these tests that returns false, which tells the caller to leave its loop.
  EXPECT_FALSE(send(WindowEventType::Quit));
}

TEST_F(WindowEventTest, ResizeKeepsTheFixedWidthPolicy) {
  useFrame(400, 640);
  // 600 pixels across 800 units are 0.75 pixels a unit, so 1200 pixels show 1600 units.
  EXPECT_TRUE(send(WindowEventType::Resized, {}, {600, 1200}));
  const engine::View* view = stage().getView();
  EXPECT_EQ(view->getFrameSize(), (engine::Size{600, 1200}));
  EXPECT_EQ(view->getResolutionPolicy(), engine::ResolutionPolicy::FixedWidth);
  EXPECT_EQ(view->getVisibleSize(), (engine::Size{800, 1600}));
  EXPECT_TRUE(log_.contains("window: frame 600x1200, visible 800x1600"));
  listen();
  // A touch checks that input uses the new scale as well: 300 / 0.75 = 400 across, and 600 pixels
  // above the bottom are 800 units.
  send(WindowEventType::TouchDown, {300, 600});
  ASSERT_EQ(seen_.began.size(), 1U);
  expectNear(seen_.began[0], {400, 800}, "after the resize");
  // An empty size (a minimised window on some systems) changes nothing.
  EXPECT_TRUE(send(WindowEventType::Resized, {}, {0, 0}));
  EXPECT_EQ(view->getFrameSize(), (engine::Size{600, 1200}));
}

class WindowLifecycleTest : public test_support::GameFixture {};

TEST_F(WindowLifecycleTest, FocusLossAndReturnReachTheGamesHandlers) {
  startPlay();
  // Without this check, a stage that never ran would pass the one after Background.
  ASSERT_TRUE(stage().isAnimating());
  EXPECT_TRUE(runner::applyWindowEvent({WindowEventType::Background, {}, {}}));
  EXPECT_FALSE(stage().isAnimating()) << "the game's background handler stops the stage";
  EXPECT_TRUE(runner::applyWindowEvent({WindowEventType::Foreground, {}, {}}));
  EXPECT_TRUE(stage().isAnimating());
}

/// A child process of the built quobiland with its output in files.
class Child {
public:
  /// `unset` names environment variables the child must not see.
  Child(const std::vector<std::string>& args, const std::string& outFile,
        const std::string& errFile, const std::vector<std::string>& unset = {}) {
    // Copies this process's environment entry by entry, leaving out the names in `unset`; the
    // test's own environment is not touched.
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      bool keep = true;
      for (const auto& name : unset) {
        // The "=" makes this a match of the whole name, and position 0 ties it to the start:
        // DISPLAY drops neither a longer name beginning with it nor WAYLAND_DISPLAY.
        if (entry.rfind(name + "=", 0) == 0) keep = false;
      }
      if (keep) env.push_back(entry);
    }
    // By convention the first argument is the program's own path; the caller's arguments follow
    // it.
    std::vector<std::string> argv{QUOBI_RUNNER_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptors 1 and 2 are the child's stdout and stderr. O_TRUNC empties the files, so a
    // second start in the same folder does not mix its output with the first.
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // These arrays point into the strings of argv and env, so both vectors must stay alive and
    // unchanged until posix_spawn has returned.
    const auto argvPointers = pointers(argv);
    const auto envPointers = pointers(env);
    if (posix_spawn(&pid_, QUOBI_RUNNER_EXE, &actions, nullptr, argvPointers.data(),
                    envPointers.data()) != 0) {
      // posix_spawn reports failure by a nonzero result and leaves the pid unspecified. Setting -1
      // keeps wait and the destructor away from it.
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
  }
  // Ends a child that a failed test left running. Once the status is known the process has been
  // reaped and its number may belong to another one, so nothing is sent then. The test for a
  // positive pid matters as well, since kill with -1 signals every process it is allowed to reach.
  ~Child() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      // Reaps the child so that no zombie remains; SIGKILL cannot be caught, so this wait is
      // short.
      waitpid(pid_, nullptr, 0);
    }
  }
  // A copy would give one process two owners, each of which would try to kill and reap it.
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  [[nodiscard]] pid_t pid() const { return pid_; }
  /// The exit status once it ended within `limit`; nullopt when it did not (or was killed).
  std::optional<int> wait(std::chrono::seconds limit) {
    // A steady clock, so that a change of the system time neither stretches nor cuts the limit.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (pid_ > 0 && !status_ && std::chrono::steady_clock::now() < deadline) {
      int raw = 0;
      // WNOHANG returns 0 while the child still runs; the loop then sleeps 50 ms and asks again,
      // so an end is noticed a little late at most.
      if (waitpid(pid_, &raw, WNOHANG) == pid_) {
        // Exit statuses lie between 0 and 255, so -1 can mark a death by signal without clashing
        // with one.
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // A killed child and a timeout look the same to the caller. After a timeout status_ stays
    // empty, so a later call can go on waiting and the destructor still cleans up; after a normal
    // end later calls return the stored status.
    if (status_ && *status_ == -1) return std::nullopt;
    return status_;
  }

private:
  // Takes the words by non-const reference because posix_spawn wants char* pointers. The null at
  // the end marks where the list stops.
  static std::vector<char*> pointers(std::vector<std::string>& words) {
    std::vector<char*> out;
    out.reserve(words.size() + 1);
    for (auto& word : words)
      out.push_back(word.data());
    out.push_back(nullptr);
    return out;
  }

  pid_t pid_ = -1;
  // Empty until the child has been reaped; -1 when a signal ended it.
  std::optional<int> status_;
};

TEST(WindowStartTest, NoDisplayExitsFourWithOneLineNamingHeadless) {
  test_support::TempDir dir;
  // Without DISPLAY and WAYLAND_DISPLAY, SDL is told of no server to connect to. SDL_VIDEODRIVER
  // goes as well, as it could force a driver that needs no display.
  Child child({"--start", "play", "--run-for", "1", "--data-dir", dir.file("data"), "--dump",
               dir.file("d.json")},
              dir.file("out.txt"), dir.file("err.txt"),
              {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"});
  ASSERT_GT(child.pid(), 0);
  const auto status = child.wait(std::chrono::seconds(30));
  ASSERT_TRUE(status.has_value()) << "it must end by itself, with no crash";
  EXPECT_EQ(*status, 4);
  const std::string err = dir.read("err.txt");
  EXPECT_NE(err.find("--headless"), std::string::npos) << err;
  // Needed before the next check: on an empty string find gives npos and size() - 1 wraps round to
  // the same value, so the two would compare equal.
  ASSERT_FALSE(err.empty());
  // The first newline being the last character means there is exactly one line, and that it is
  // complete.
  EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
  EXPECT_FALSE(dir.exists("d.json")) << "the game did not run";
}

#if QUOBI_RUN_DISPLAY_TESTS

// Returns what the command wrote to stdout, and an empty string when it could not be started. The
// command's exit status is not passed on, so callers judge by the text.
std::string commandOutput(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    // fgets takes at most 255 characters at a time; longer lines arrive in pieces and are joined
    // again here.
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
      out += buffer;
    pclose(pipe);
  }
  return out;
}

// A place in window pixels, counted from the top left, and the whole log line the click must
// produce.
struct Click {
  int x, y;
  const char* logged;
};

/// Holds the X display for one test: windows of parallel tests on one server steal each
/// other's focus (the game then goes to the background and the clicks are lost).
class DisplayLock {
public:
  DisplayLock() {
    // The display's name is part of the lock file's name, so tests on different X servers do not
    // wait for each other.
    const char* display = std::getenv("DISPLAY");
    const std::string path =
        "/tmp/quobiland-display" + std::string(display != nullptr ? display : "") + ".lock";
    // O_CLOEXEC keeps the descriptor out of the spawned child. An flock belongs to the open file,
    // so a child that inherited it would hold the lock for as long as it lived.
    fd_ = ::open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    // Blocks until whichever test holds this display has let go of it.
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~DisplayLock() {
    if (fd_ >= 0) ::close(fd_); // closing releases the lock
  }
  // Two copies would close the same descriptor, and the first to go would release the lock under
  // the other.
  DisplayLock(const DisplayLock&) = delete;
  DisplayLock& operator=(const DisplayLock&) = delete;

private:
  int fd_ = -1;
};

/// quobiland in a window on the test's X display, in a fresh folder.
class WindowDisplayTest : public ::testing::Test {
protected:
  void SetUp() override {
    // A fatal failure in SetUp makes gtest skip the test body, so no child is started without a
    // display.
    ASSERT_NE(std::getenv("DISPLAY"), nullptr)
        << "QUOBI_RUN_DISPLAY_TESTS is ON but there is no DISPLAY: run ctest under xvfb-run -a";
  }

  /// Starts the play scene with `args` and waits until its frame loop runs; false (with a
  /// failure) when it never does.
  bool start(std::vector<std::string> args, const std::string& moreScript = "") {
    // The first picture says the frame loop runs: the window is made for good by then (SDL
    // may replace the first X window it creates while it sets up OpenGL).
    const std::string script =
        dir_.write("s.txt", "at 0.2 screenshot " + dir_.file("early.png") + "\n" + moreScript);
    const std::vector<std::string> common{
        "--start",         "play",     "--frame", "400x640", "--data-dir",
        dir_.file("data"), "--script", script,    "--dump",  dir_.file("out.json")};
    // The common options go in front, so a test's own come later on the command line. The menu
    // test relies on this: its "--start menu" follows "--start play" and must win.
    args.insert(args.begin(), common.begin(), common.end());
    // The new process is started before the old Child is destroyed, so a test that calls this
    // twice must have ended its first run.
    child_ = std::make_unique<Child>(args, dir_.file("out.txt"), dir_.file("err.txt"));
    EXPECT_GT(child_->pid(), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!dir_.exists("early.png") && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // ASSERT cannot be used in a function that returns a value. EXPECT records the failure, and
    // the result below lets the caller stop.
    EXPECT_TRUE(dir_.exists("early.png"))
        << "the frame loop never ran; stderr: " << dir_.read("err.txt");
    return dir_.exists("early.png");
  }

  /// The X id of the child's visible window; empty when there is none.
  std::string windowId() const {
    // By default xdotool search accepts a window that meets any one condition; --all demands both
    // the process and the name.
    const std::string found = commandOutput("xdotool search --onlyvisible --all --pid " +
                                            std::to_string(child_->pid()) + " --name Quobiland");
    // xdotool prints one id a line and the first is taken. Without a newline, find gives npos and
    // substr returns the whole text, which is empty when nothing was found.
    return found.substr(0, found.find('\n'));
  }

  DisplayLock displayLock_; // first member: released after the child has gone
  // Declared before child_ and therefore destroyed after it, so the folder outlives the process
  // that writes into it.
  test_support::TempDir dir_;
  std::unique_ptr<Child> child_;
};

TEST_F(WindowDisplayTest, RealClicksReachTheStageAsTouchesAtDesignPoints) {
  ASSERT_TRUE(start({"--run-for", "8", "--screenshot", dir_.file("end.png")}));
  const std::string window = windowId();
  ASSERT_FALSE(window.empty()) << "no window named Quobiland; stderr: " << dir_.read("err.txt");

  // The frame is 400x640, half a pixel a unit: (300, 64) becomes 600 across and (640 - 64) * 2 =
  // 1152 up.
  const Click clicks[] = {
      {200, 320, "touch began at 400.0 640.0 (window 200 320)"},
      {100, 480, "touch began at 200.0 320.0 (window 100 480)"},
      {300, 64, "touch began at 600.0 1152.0 (window 300 64)"},
  };
  for (const auto& click : clicks) {
    // Move and click go into one xdotool call, so the button is pressed where the pointer was just
    // put.
    const std::string command = "xdotool mousemove --window " + window + " " +
                                std::to_string(click.x) + " " + std::to_string(click.y) +
                                " click 1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    // Gives the frame loop time to take this click before the pointer moves on to the next place.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }

  const auto status = child_->wait(std::chrono::seconds(60));
  ASSERT_TRUE(status.has_value()) << "the run did not end; stderr: " << dir_.read("err.txt");
  ASSERT_EQ(*status, 0) << dir_.read("err.txt");
  const auto dump = nlohmann::json::parse(dir_.read("out.json"));
  std::vector<std::string> touches;
  for (const auto& line : dump["log"]) {
    const auto text = line["text"].get<std::string>();
    if (text.rfind("touch began", 0) == 0) touches.push_back(text);
  }
  // An equal count guards clicks[i] below, and also shows that no click was lost or reported
  // twice.
  ASSERT_EQ(touches.size(), std::size(clicks)) << dump["log"].dump(1);
  for (std::size_t i = 0; i < touches.size(); ++i)
    EXPECT_EQ(touches[i], clicks[i].logged);
  EXPECT_GE(dump["time"].get<double>(), 8.0) << "--run-for counts real seconds in the window";
  EXPECT_GT(dump["frame"].get<int>(), 0);
  EXPECT_TRUE(dump.contains("play"));

  // Pictures are in window pixels, 400x640, and not in the 800 units of the design.
  for (const char* name : {"early.png", "end.png"}) {
    std::ifstream in(dir_.file(name), std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
    const auto picture = engine::decodePng(bytes, name);
    ASSERT_TRUE(picture.has_value()) << name;
    EXPECT_EQ(picture->width, 400) << name;
    EXPECT_EQ(picture->height, 640) << name;
  }
}

/// Waits up to 30 s for `dir`'s file `name`; false when it never comes.
bool waitForFile(const test_support::TempDir& dir, const std::string& name) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!dir.exists(name) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Asked once more after the loop, so a file that came during the last pause still counts.
  return dir.exists(name);
}

TEST_F(WindowDisplayTest, ResizedWhilePlayingTheViewLetterboxesAndAClickStillFindsCellZeroZero) {
  // The level goal is up by 5 s; a picture then says so.
  ASSERT_TRUE(start({"--run-for", "10"}, "at 0.3 dump " + dir_.file("layout.json") +
                                             "\nat 5 screenshot " + dir_.file("goal.png") + "\n"));
  const std::string window = windowId();
  ASSERT_FALSE(window.empty()) << "no window named Quobiland; stderr: " << dir_.read("err.txt");
  ASSERT_TRUE(waitForFile(dir_, "goal.png")) << dir_.read("err.txt");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // This dump was due at 0.3 s and goal.png at 5 s, so it was written well before the picture just
  // waited for.
  const nlohmann::json layout = nlohmann::json::parse(dir_.read("layout.json"));
  ASSERT_TRUE(layout.contains("play"));

  // A failed command is recorded but does not stop the test. The pause lets the program handle one
  // step before the next, so that the resize is in force before the second click.
  auto run = [](const std::string& command) {
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
  };
  run("xdotool mousemove --window " + window + " 200 600 click 1"); // closes the level goal
  const test_support::WindowShape wide{800, 500};
  run("xdotool windowsize " + window + " 800 500");
  // The cell's design position comes from before the resize. It still holds, as both shapes show
  // 800x1280 units; only the pixel it falls on changes, and pixelOf works that out for the new
  // shape.
  const nlohmann::json cell = test_support::cellCentre(layout["play"], 0, 0);
  const nlohmann::json pixel = wide.pixelOf(cell["x"], cell["y"]);
  run("xdotool mousemove --window " + window + " " +
      std::to_string(std::lround(pixel["x"].get<double>())) + " " +
      std::to_string(std::lround(pixel["y"].get<double>())) + " click 1");

  const auto status = child_->wait(std::chrono::seconds(60));
  ASSERT_TRUE(status.has_value()) << "the run did not end; stderr: " << dir_.read("err.txt");
  ASSERT_EQ(*status, 0) << dir_.read("err.txt");
  const auto dump = nlohmann::json::parse(dir_.read("out.json"));
  EXPECT_EQ(dump["visible"]["w"].get<int>(), 800);
  // Showing 1280 units in 500 pixels gives 0.390625 pixels a unit, so the 800 units fill only
  // 312.5 of the 800 pixels across and bars take the rest.
  EXPECT_EQ(dump["visible"]["h"].get<int>(), 1280) << "800 x 500 is wider than any phone";
  std::vector<std::string> touches;
  bool letterboxed = false;
  for (const auto& line : dump["log"]) {
    const auto text = line["text"].get<std::string>();
    if (text.rfind("touch began", 0) == 0) touches.push_back(text);
    if (text == "window: frame 800x500, visible 800x1280, letterboxed") letterboxed = true;
  }
  EXPECT_TRUE(letterboxed) << dump["log"].dump(1);
  // The first touch closed the level goal and the second is the one on the cell, hence touches[1]
  // below.
  ASSERT_EQ(touches.size(), 2U) << dump["log"].dump(1);
  double x = 0;
  double y = 0;
  // A result of 2 means that both numbers were read; the window position behind them in the line
  // is ignored.
  ASSERT_EQ(std::sscanf(touches[1].c_str(), "touch began at %lf %lf", &x, &y), 2) << touches[1];
  // The click was rounded to a whole pixel, and one pixel is 2.56 units here, so a tolerance of
  // one pixel covers the rounding.
  EXPECT_NEAR(x, cell["x"].get<double>(), 1 / wide.scale()) << touches[1];
  EXPECT_NEAR(y, cell["y"].get<double>(), 1 / wide.scale()) << touches[1];
  // The expected value is worked out from the grid, because a cell without a neighbour of its own
  // colour has no group to mark.
  EXPECT_EQ(dump["play"]["marked"][0].get<bool>(),
            test_support::hasSameColourNeighbour(dump["play"]["grid"], 0));
}

TEST_F(WindowDisplayTest, EscapeReachesTheGameAndF11GoesFullScreenAndBack) {
  ASSERT_TRUE(start({"--run-for", "8"}, "at 5 screenshot " + dir_.file("goal.png") + "\n"));
  const std::string window = windowId();
  ASSERT_FALSE(window.empty()) << "no window named Quobiland; stderr: " << dir_.read("err.txt");
  ASSERT_TRUE(waitForFile(dir_, "goal.png")) << dir_.read("err.txt");
  auto run = [](const std::string& command) {
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  };
  // Xvfb has no window manager to give the focus; the keys go to the window named.
  run("xdotool windowfocus --sync " + window + " key --window " + window + " Escape");
  run("xdotool key --window " + window + " F11");
  // Read between the two F11 presses, while the first request is the latest thing the window was
  // asked to do.
  const std::string geometry = commandOutput("xdotool getwindowgeometry " + window);
  run("xdotool key --window " + window + " F11");

  const auto status = child_->wait(std::chrono::seconds(60));
  ASSERT_TRUE(status.has_value()) << "the run did not end; stderr: " << dir_.read("err.txt");
  ASSERT_EQ(*status, 0) << dir_.read("err.txt");
  const auto dump = nlohmann::json::parse(dir_.read("out.json"));
  std::vector<std::string> lines;
  for (const auto& line : dump["log"]) {
    const auto text = line["text"].get<std::string>();
    // Only these three kinds of line are kept, in log order, so the checks below can go by
    // position.
    if (text.rfind("back key:", 0) == 0 || text.rfind("window: full screen", 0) == 0 ||
        text.rfind("window: frame", 0) == 0)
      lines.push_back(text);
  }
  // At the least the back key, two switches and one frame line.
  ASSERT_GE(lines.size(), 4U) << dump["log"].dump(1);
  EXPECT_EQ(lines[0], "back key: a popup covers the board; nothing to pause");
  EXPECT_EQ(lines[1], "window: full screen on");
  // Xvfb has no window manager to carry the switch out: the window keeps its size, and the
  // frame is sized from the window, not from the screen SDL reports.
  const std::size_t at = geometry.find("Geometry: ");
  ASSERT_NE(at, std::string::npos) << geometry;
  // "Geometry: " is 10 characters long, so the size runs from at + 10 up to the end of that line.
  const std::string size = geometry.substr(at + 10, geometry.find('\n', at) - at - 10);
  EXPECT_EQ(size, "400x640") << "the window itself";
  std::vector<std::string> switches;
  // Starts behind the back key line. Whatever is not a frame line is collected, so a "full screen
  // off" would turn up in the comparison below.
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].rfind("window: frame", 0) == 0) {
      // The comma ends the number, so a height that merely begins with the same digits does not
      // match.
      EXPECT_EQ(lines[i].rfind("window: frame " + size + ",", 0), 0U) << lines[i];
    } else {
      switches.push_back(lines[i]);
    }
  }
  // Full screen that nothing carried out is given up at once, so the second F11 tries again.
  EXPECT_EQ(switches,
            (std::vector<std::string>{"window: full screen on", "window: full screen on"}));
}

// A real click on the menu's leaderboard button, which only calls the phone's host: the window
// says what it does on a phone, as a headless run does.
TEST_F(WindowDisplayTest, AClickOnAPhoneOnlyButtonShowsTheDesktopNotice) {
  // The click waits for a picture a second in: by then the menu is built, shown and settled.
  ASSERT_TRUE(start({"--start", "menu", "--run-for", "4"},
                    "at 1 screenshot " + dir_.file("menu.png") + "\n"));
  ASSERT_TRUE(waitForFile(dir_, "menu.png")) << dir_.read("err.txt");
  const std::string window = windowId();
  ASSERT_FALSE(window.empty()) << "no window named Quobiland; stderr: " << dir_.read("err.txt");
  // The leaderboard button's centre, design (400, 250), at 0.5 pixels a unit from the top.
  const std::string command = "xdotool mousemove --window " + window + " 200 515 click 1";
  // 515 is 640 - 250 * 0.5: design y counts from the bottom, the pointer from the top.
  EXPECT_EQ(std::system(command.c_str()), 0) << command;

  const auto status = child_->wait(std::chrono::seconds(60));
  ASSERT_TRUE(status.has_value()) << "the run did not end; stderr: " << dir_.read("err.txt");
  ASSERT_EQ(*status, 0) << dir_.read("err.txt");
  const auto dump = nlohmann::json::parse(dir_.read("out.json"));
  std::vector<std::string> notices;
  for (const auto& line : dump["log"]) {
    const auto text = line["text"].get<std::string>();
    if (text.rfind("desktop: ", 0) == 0) notices.push_back(text);
  }
  // Comparing the whole list also fails on a second notice from the same click.
  EXPECT_EQ(notices, std::vector<std::string>{"desktop: On a phone this opens the leaderboard"})
      << dump["log"].dump(1);
  // The host must have been called once, so the notice comes on top of the call and does not
  // replace it.
  ASSERT_EQ(dump["host"].size(), 1U) << dump["host"].dump();
  EXPECT_EQ(dump["host"][0]["method"], "rank");
}

#if QUOBI_HAVE_GLES
/// A PNG the child wrote; nullopt when there is none.
std::optional<engine::Image> readPng(const test_support::TempDir& dir, const std::string& name) {
  std::ifstream in(dir.file(name), std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                        std::istreambuf_iterator<char>()};
  // A file that is missing leaves the stream unopened and so gives no bytes, which is also what an
  // empty file gives.
  if (bytes.empty()) return std::nullopt;
  return engine::decodePng(bytes, name);
}

TEST_F(WindowDisplayTest, GlesRendererDrawsTheWindowThroughItsGlContext) {
  ASSERT_TRUE(start({"--renderer", "gles", "--run-for", "6"},
                    "at 5 screenshot " + dir_.file("gles.png") + "\n"));
  const auto status = child_->wait(std::chrono::seconds(60));
  ASSERT_TRUE(status.has_value()) << "the run did not end; stderr: " << dir_.read("err.txt");
  ASSERT_EQ(*status, 0) << dir_.read("err.txt");
  // The whole log is turned into one text, so a message can be searched for without knowing which
  // entry holds it.
  const std::string log = nlohmann::json::parse(dir_.read("out.json"))["log"].dump();
  EXPECT_NE(log.find("drawn in OpenGL ES 2.0, SDL context"), std::string::npos) << log;
  EXPECT_NE(log.find("window: first frame shown"), std::string::npos) << log;
  const auto gles = readPng(dir_, "gles.png");
  ASSERT_TRUE(gles.has_value());

  // The same moment in a software window. Real-time runs reach 5 s by frames of their own,
  // so what still moves then may differ a little; the strict comparison is the headless one.
  child_.reset();
  // start() takes this picture as the sign that the loop runs; the one from the first run would
  // satisfy it at once.
  std::filesystem::remove(dir_.file("early.png"));
  ASSERT_TRUE(start({"--run-for", "6"}, "at 5 screenshot " + dir_.file("software.png") + "\n"));
  // Compared as an optional, so a timeout or a death by signal fails just as a nonzero status
  // does.
  ASSERT_EQ(child_->wait(std::chrono::seconds(60)), std::optional<int>(0)) << dir_.read("err.txt");
  const auto software = readPng(dir_, "software.png");
  ASSERT_TRUE(software.has_value());
  ASSERT_EQ(gles->width, 400);
  ASSERT_EQ(gles->height, 640);
  // Equal sizes first, since the comparison pairs the two pictures' bytes by position.
  ASSERT_EQ(software->rgba.size(), gles->rgba.size());
  const test_support::PixelDifference difference =
      test_support::comparePixels(software->rgba, gles->rgba);
  // Of the 400 * 640 = 256000 pixels, at least 243200 must be close.
  EXPECT_GE(difference.closeFraction(), 0.95)
      << difference.close << " of " << difference.pixels << " pixels close";
}
#endif

// The display going away, by SIGHUP or by the X server closing the connection (the window
// killed), ends the run with the settings saved, the dump written and the lost-display status.
TEST_F(WindowDisplayTest, ALostDisplayEndsTheRunWithItsSaveAndStatusNine) {
  for (const bool killWindow : {false, true}) {
    SCOPED_TRACE(killWindow ? "xdotool windowkill" : "SIGHUP");
    // Both rounds share one folder. Files left by the first would satisfy the second round's
    // checks, and its early.png would end the wait in start() too soon.
    std::filesystem::remove_all(dir_.file("data"));
    std::filesystem::remove(dir_.file("early.png"));
    std::filesystem::remove(dir_.file("out.json"));
    // Far longer than the 20 s allowed below, so an end within that time comes from the lost
    // display and not from the run length.
    ASSERT_TRUE(start({"--run-for", "60"}));
    ASSERT_FALSE(dir_.exists("data/settings.json")) << "nothing flushes it before the end";
    if (killWindow) {
      const std::string window = windowId();
      ASSERT_FALSE(window.empty());
      ASSERT_EQ(std::system(("xdotool windowkill " + window).c_str()), 0);
    } else {
      ASSERT_EQ(kill(child_->pid(), SIGHUP), 0);
    }
    const auto status = child_->wait(std::chrono::seconds(20));
    ASSERT_TRUE(status.has_value()) << "it did not end by itself; stderr: " << dir_.read("err.txt");
    EXPECT_EQ(*status, 9) << dir_.read("err.txt");
    EXPECT_TRUE(dir_.exists("data/settings.json"));
    EXPECT_TRUE(dir_.exists("out.json"));
  }
}

TEST_F(WindowDisplayTest, QuitEndsTheRunCleanlyWithTheSettingsFlushed) {
  // SIGTERM ends the run as the window's close button does.
  ASSERT_TRUE(start({"--run-for", "60"}));
  ASSERT_FALSE(dir_.exists("data/settings.json")) << "nothing flushes it before the end";
  ASSERT_EQ(kill(child_->pid(), SIGTERM), 0);
  // A process that left SIGTERM at its default would die by the signal, and wait would then return
  // nullopt. A status of 0 therefore shows that the program handled it and ended by itself.
  const auto status = child_->wait(std::chrono::seconds(20));
  ASSERT_TRUE(status.has_value()) << "the window did not quit; stderr: " << dir_.read("err.txt");
  EXPECT_EQ(*status, 0) << dir_.read("err.txt");
  EXPECT_TRUE(dir_.exists("data/settings.json"));
  const auto dump = nlohmann::json::parse(dir_.read("out.json"));
  EXPECT_LT(dump["time"].get<double>(), 30.0) << "it ended at the quit, not at --run-for";
}

#endif

} // namespace

#endif

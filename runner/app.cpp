#include "app.h"

#include "app/game_entry.h"
#include "engine/asset_lookup.h"
#include "engine/audio.h"
#include "engine/layer.h"
#include "engine/log.h"
#include "engine/random.h"
#include "engine/settings_store.h"
#include "engine/stage.h"
#include "engine/view.h"
#include "gles_offscreen.h"
#include "host/app_activity.h"
#include "jvm_host.h"
#include "screenshot.h"
#include "stop_signals.h"
#include "window_platform.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <sys/file.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace runner {

namespace {

constexpr const char* kSettingsFileName = "settings.json";
// The user's data folder holds the settings in a folder of this name.
constexpr const char* kDataFolderName = "quobiland";
constexpr const char* kLockFileSuffix = ".lock";
constexpr const char* kAssetsMarker = "res/quobi.plist";

std::uint32_t timeBasedSeed() {
  const auto ticks = std::chrono::system_clock::now().time_since_epoch().count();
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ticks) ^
                                    (static_cast<std::uint64_t>(ticks) >> 32U));
}

} // namespace

Session::Session(Options options) : options_(std::move(options)) {
  if (!options_.logFilePath.empty()) {
    logFile_ = std::fopen(options_.logFilePath.c_str(), "w");
    if (logFile_ == nullptr) {
      std::fprintf(stderr, "quobiland: --log-file: cannot write %s; no log file\n",
                   options_.logFilePath.c_str());
    }
  }
  logSink_ = engine::Log::instance().addSink([this](const std::string& line) {
    log_.push_back(LogLine{time_, line});
    if (logFile_ != nullptr) {
      // Line by line, so the file says what happened up to a crash.
      if (std::fprintf(logFile_, "%10.4f %s\n", time_, line.c_str()) < 0 ||
          std::fflush(logFile_) != 0) {
        // Said once: a full disk would otherwise say it on every line.
        std::fprintf(stderr,
                     "quobiland: --log-file: cannot write %s (%s); no more lines go there\n",
                     options_.logFilePath.c_str(), std::strerror(errno));
        std::fclose(logFile_);
        logFile_ = nullptr;
      }
    }
  });
  engine::Log::instance().setEcho(options_.verbose);
}

Session::~Session() {
  // Scenes are released while the engine's singletons still live, not during static
  // destruction, where the order between them is not ours to choose.
  if (started_) engine::Stage::instance().reset();
  engine::Audio::instance().setClock(nullptr);
  game::setHostCallClock(nullptr);
  engine::Log::instance().removeSink(logSink_);
  engine::Log::instance().setEcho(true);
  if (logFile_ != nullptr) std::fclose(logFile_);
  // Last, after every save of this run: closing the file lets the lock go.
  if (lockFd_ >= 0) ::close(lockFd_);
}

int Session::lockDataFolder(const std::string& settingsFile) {
  const std::string lockPath = settingsFile + kLockFileSuffix;
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(lockPath).parent_path(), ec);
  const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    // A folder the run cannot write to: its saves fail anyway, and say so.
    engine::log("runner: cannot open the lock file %s (%s); the data folder is not locked",
                lockPath.c_str(), std::strerror(errno));
    return 0;
  }
  int locked = 0;
  do {
    locked = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    const int why = errno;
    ::close(fd);
    if (why == EWOULDBLOCK) {
      // Two runs on one folder would remove each other's temporary files and undo each other's
      // progress.
      std::fprintf(stderr,
                   "quobiland: the data folder of %s is in use by another quobiland (its lock "
                   "%s is held); nothing was started\n",
                   settingsFile.c_str(), lockPath.c_str());
      return kDataInUseStatus;
    }
    engine::log("runner: cannot lock %s (%s); the data folder is not locked", lockPath.c_str(),
                std::strerror(why));
    return 0;
  }
  lockFd_ = fd;
  return 0;
}

int Session::start(const std::function<int()>& beforeGame) {
  if (!options_.scriptPath.empty()) {
    std::vector<ScriptEvent> events;
    std::vector<std::string> errors;
    if (!loadScript(options_.scriptPath, events, errors)) {
      for (const auto& error : errors) {
        std::fprintf(stderr, "%s\n", error.c_str());
      }
      return 2;
    }
    script_ = ScriptPlayer(std::move(events));
  }

  std::error_code ec;
  if (!std::filesystem::is_directory(options_.assetsDir, ec)) {
    std::fprintf(stderr, "quobiland: --assets: no such folder: %s\n", options_.assetsDir.c_str());
    return 2;
  }
  // The piece atlas stands for the rest: without it the play scene shows nothing.
  if (!std::filesystem::is_regular_file(std::filesystem::path(options_.assetsDir) / kAssetsMarker,
                                        ec)) {
    std::fprintf(stderr, "quobiland: --assets: %s holds no game assets (no %s)\n",
                 options_.assetsDir.c_str(), kAssetsMarker);
    return 2;
  }
  std::vector<std::string> searchPaths{options_.assetsDir};
  if (!options_.levelsDir.empty()) {
    if (!std::filesystem::is_directory(options_.levelsDir, ec)) {
      std::fprintf(stderr, "quobiland: --levels: no such folder: %s\n", options_.levelsDir.c_str());
      return 2;
    }
    // First on the path, so its level files stand in for the assets' own of the same number.
    searchPaths.insert(searchPaths.begin(), options_.levelsDir);
  }
  engine::AssetLookup::instance().setSearchPaths(searchPaths);

  auto& settings = engine::SettingsStore::instance();
  if (!options_.dataDir.empty()) {
    std::filesystem::create_directories(options_.dataDir, ec);
    if (!std::filesystem::is_directory(options_.dataDir, ec)) {
      std::fprintf(stderr, "quobiland: --data-dir: cannot create the folder %s\n",
                   options_.dataDir.c_str());
      return 2;
    }
    settings.setFilePath((std::filesystem::path(options_.dataDir) / kSettingsFileName).string());
  } else {
    settings.setFilePath(engine::SettingsStore::defaultFilePath(kDataFolderName));
  }
  // Before the store first reads its file.
  if (const int status = lockDataFolder(settings.filePath()); status != 0) return status;

  auto& stage = engine::Stage::instance();
  stage.setView(engine::View::createWithRect(
      "quobiland", engine::Rect{{0, 0},
                                {static_cast<float>(options_.frameWidth),
                                 static_cast<float>(options_.frameHeight)}}));
  stage.getView()->setAspectLimits(kWidestShape, kTallestShape);
  const std::uint32_t defaultSeed = options_.headless ? 1U : timeBasedSeed();
  engine::seedRandom(options_.seed.value_or(options_.monkeySeed.value_or(defaultSeed)));
  engine::Audio::instance().setClock([this] { return time_; });
  game::clearHostCalls();
  game::setHostCallClock([this] { return time_; });

  if (options_.autoplay != AutoplayPlayer::None)
    autoplay_ = std::make_unique<Autoplay>(options_.autoplay, options_.seed.value_or(1));
  if (options_.monkeySeed) monkey_ = std::make_unique<Monkey>(*options_.monkeySeed);
  started_ = true;
  // Decoded while the window opens (or the host starts).
  game::decodeFirstSceneAhead(options_.start);
  if (beforeGame) {
    if (const int status = beforeGame(); status != 0) return status;
  }
  std::string message;
  if (!game::startGame(options_.start, message)) {
    std::fprintf(stderr, "quobiland: %s\n", message.c_str());
    return 3;
  }
  return 0;
}

std::optional<double> Session::endTime() const {
  if (options_.runFor) return options_.runFor;
  // A window is the player's: it runs until closed.
  if (!options_.headless) return std::nullopt;
  // A script's quit ends the run, but no later than a headless run may go on.
  if (script_.hasCommand(CommandKind::Quit)) return kMaxRunSeconds;
  return kDefaultRunSeconds;
}

double Session::getTimeUntilDue() const {
  if (quit_) return 0;
  double due = std::numeric_limits<double>::infinity();
  if (const auto next = script_.nextTime()) due = std::min(due, *next - time_);
  if (const auto end = endTime()) due = std::min(due, *end - time_);
  return std::max(0.0, due);
}

void Session::setScreenshotHandler(std::function<bool(const std::string&)> handler) {
  screenshot_ = std::move(handler);
}

void Session::setHostStop(std::function<void()> stop) { hostStop_ = std::move(stop); }

void Session::setResizeHandler(std::function<void(engine::Size)> handler) {
  resize_ = std::move(handler);
}

engine::Vec2 windowToDesign(engine::Vec2 pixel) {
  const engine::View* view = engine::Stage::instance().getView();
  return view != nullptr ? view->convertToDesign(pixel) : pixel;
}

void logTouchBegan(engine::Vec2 designPoint, engine::Vec2 windowPixel) {
  engine::log("touch began at %.1f %.1f (window %.0f %.0f)", static_cast<double>(designPoint.x),
              static_cast<double>(designPoint.y), static_cast<double>(windowPixel.x),
              static_cast<double>(windowPixel.y));
}

void resizeFrame(engine::Size frame) {
  engine::View* view = engine::Stage::instance().getView();
  if (view == nullptr || !(frame.width > 0 && frame.height > 0)) return;
  view->setFrameSize(frame.width, frame.height);
  const engine::Size visible = view->getVisibleSize();
  engine::log("window: frame %.0fx%.0f, visible %.0fx%.0f%s", static_cast<double>(frame.width),
              static_cast<double>(frame.height), static_cast<double>(visible.width),
              static_cast<double>(visible.height), view->isLetterboxed() ? ", letterboxed" : "");
}

bool Session::beginFrame(double time, std::uint64_t frame) {
  time_ = time;
  frame_ = frame;
  if (monkey_ && !monkeyFailed_) {
    if (const auto problem = monkey_->check()) {
      // The seed and the frame are all it takes to see it again.
      engine::log("monkey: seed %u, frame %llu: %s", monkey_->seed(),
                  static_cast<unsigned long long>(frame), problem->c_str());
      std::fprintf(stderr, "quobiland: monkey seed %u, frame %llu: %s\n", monkey_->seed(),
                   static_cast<unsigned long long>(frame), problem->c_str());
      monkeyFailed_ = true;
      return false;
    }
  }
  while (!quit_) {
    const ScriptEvent* event = script_.nextDue(time);
    if (event == nullptr) break;
    apply(*event);
  }
  if (const int signal = stopSignal(); signal != 0 && !quit_) {
    const char* name = signal == SIGHUP ? "HUP" : signal == SIGINT ? "INT" : "TERM";
    engine::log("runner: %s ends the run", name);
    quit_ = true;
  }
  if (quit_) return false;
  if (autoplay_) autoplay_->beginFrame(time);
  const auto end = endTime();
  if (end && time >= *end) return false;
  if (monkey_) monkey_->act();
  // After the input, so a tap's notice shows in the frame the tap is stepped in.
  notices_.update();
  return true;
}

int Session::finish() {
  if (monkey_ && !monkeyFailed_) {
    engine::log("monkey: seed %u, %llu frames: %llu taps, %llu drags, %llu trips to the "
                "background, %llu purchases, %llu back keys; every check passed",
                monkey_->seed(), static_cast<unsigned long long>(frame_),
                static_cast<unsigned long long>(monkey_->taps()),
                static_cast<unsigned long long>(monkey_->drags()),
                static_cast<unsigned long long>(monkey_->trips()),
                static_cast<unsigned long long>(monkey_->grants()),
                static_cast<unsigned long long>(monkey_->backs()));
  }
  // A purchase confirmed after the last frame is still the player's.
  if (started_) engine::Stage::instance().runPosted();
  // The game never flushes by itself; a closing window is where the app ends for good, so the
  // store is written here and a closed game comes back with its progress.
  auto& settings = engine::SettingsStore::instance();
  bool saved = settings.flush();
  bool failed = false;
  if (!options_.screenshotPath.empty()) {
    if (!screenshot_) {
      engine::log("runner: --screenshot: screenshot not available");
      failed = true;
    } else if (!screenshot_(options_.screenshotPath)) {
      std::fprintf(stderr, "quobiland: cannot write the screenshot %s\n",
                   options_.screenshotPath.c_str());
      failed = true;
    }
  }
  if (!options_.dumpPath.empty() && !writeDumpFile(options_.dumpPath)) {
    std::fprintf(stderr, "quobiland: cannot write the dump file %s\n", options_.dumpPath.c_str());
    failed = true;
  }
  // The host may confirm a purchase while the files above are written (or while its VM shuts
  // down): once it can call no more, what it sent is applied and saved too.
  if (hostStop_) {
    hostStop_();
    hostStop_ = nullptr;
  }
  if (started_ && engine::Stage::instance().runPosted() > 0) {
    engine::log("runner: purchases confirmed as the run ended are applied and saved");
    // This save holds everything the first one did: it alone decides.
    saved = settings.flush();
  }
  if (!saved) {
    std::fprintf(stderr, "quobiland: the settings could not be saved to %s (the log says why)\n",
                 settings.filePath().c_str());
  }
  if (monkeyFailed_) return kMonkeyFailedStatus;
  // Lost progress outweighs a missing dump or picture.
  if (!saved) return kSaveFailedStatus;
  return dumpFailed_ || failed ? 1 : 0;
}

nlohmann::ordered_json Session::makeDump() const {
  return dumpStage(DumpContext{time_, frame_, &log_});
}

bool Session::writeDumpFile(const std::string& path) {
  std::string error;
  if (writeDump(path, makeDump(), error)) return true;
  engine::log("runner: %s", error.c_str());
  dumpFailed_ = true;
  return false;
}

void Session::touchAt(const ScriptEvent& event, engine::Vec2 designPoint) {
  auto& stage = engine::Stage::instance();
  switch (event.kind) {
  case CommandKind::Down:
    stage.handleTouchBegan(designPoint);
    break;
  case CommandKind::Move:
    stage.handleTouchMoved(designPoint);
    break;
  case CommandKind::Up:
    stage.handleTouchEnded(designPoint);
    break;
  default:
    stage.handleTouchBegan(designPoint);
    stage.handleTouchEnded(designPoint);
    break;
  }
}

void Session::apply(const ScriptEvent& event) {
  switch (event.kind) {
  case CommandKind::Down:
  case CommandKind::Move:
  case CommandKind::Up:
  case CommandKind::Tap: {
    // Script points count from the visible area's corner; touches are in world space.
    const engine::Vec2 origin = engine::Stage::instance().getVisibleOrigin();
    touchAt(event, engine::Vec2{origin.x + event.x, origin.y + event.y});
    break;
  }
  case CommandKind::TapCell:
    if (const auto point = game::cellWorldPosition(event.row, event.col)) {
      touchAt(event, *point);
    } else {
      engine::log("runner: script line %d: tapcell %d %d skipped: no play layer runs or no such "
                  "cell",
                  event.line, event.row, event.col);
    }
    break;
  case CommandKind::Click: {
    const engine::Vec2 pixel{event.x, event.y};
    const engine::Vec2 point = windowToDesign(pixel);
    logTouchBegan(point, pixel);
    auto& stage = engine::Stage::instance();
    stage.handleTouchBegan(point);
    stage.handleTouchEnded(point);
    break;
  }
  case CommandKind::Resize:
    if (resize_) {
      resize_(engine::Size{event.x, event.y});
    } else {
      resizeFrame(engine::Size{event.x, event.y});
    }
    break;
  case CommandKind::Back:
    game::pressBack();
    break;
  case CommandKind::Background:
    game::enterBackground();
    break;
  case CommandKind::Foreground:
    game::enterForeground();
    break;
  case CommandKind::Dump:
    writeDumpFile(event.file);
    break;
  case CommandKind::Screenshot:
    if (!screenshot_) {
      engine::log("runner: script line %d: screenshot not available", event.line);
    } else if (!screenshot_(event.file)) {
      engine::log("runner: script line %d: screenshot %s failed", event.line, event.file.c_str());
    }
    break;
  case CommandKind::Sleep:
    // Game time stands still while a host that answers from its own thread gets its turn.
    std::this_thread::sleep_for(std::chrono::milliseconds(event.milliseconds));
    break;
  case CommandKind::Quit:
    quit_ = true;
    break;
  }
}

int HeadlessPlatform::run(Session& session) {
  auto& stage = engine::Stage::instance();
  // Time is the frame count divided, not a running sum, so frame k starts at the double nearest
  // k/60 s and a script time such as 0.1 meets frame 6 exactly.
  for (std::uint64_t frame = 0;; ++frame) {
    const double time = static_cast<double>(frame) / kHeadlessFrameRate;
    if (!session.beginFrame(time, frame)) break;
    stage.step(kHeadlessFrameSeconds);
  }
  return session.finish();
}

int runMain(int argc, char** argv) {
  startStopSignals();
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i)
    args.emplace_back(argv[i]);
  Options options;
  std::string error;
  if (!parseOptions(args, options, error)) {
    std::fprintf(stderr, "quobiland: %s\nrun 'quobiland --help' for the flags\n", error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(usageText().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::fputs(versionText().c_str(), stdout);
    return 0;
  }
  for (const std::string& notice : options.notices)
    std::fprintf(stderr, "quobiland: %s\n", notice.c_str());
  const bool headless = options.headless;
  // Before the session, whose first scene's pictures are decoded on threads of their own.
  if (!headless) prepareWindowEnvironment();
  // The JVM costs a window about 30 MiB and a few threads, so it runs only when asked for.
  const HostMode hostOption = options.host.value_or(HostMode::None);
  const bool hostAsked = hostOption == HostMode::Jvm;
  const HostMode host = hostOption == HostMode::Auto
                            ? (JvmHost::available() ? HostMode::Jvm : HostMode::None)
                            : hostOption;
  // Declared before the session, so that the VM outlives the scenes that call it; the session's
  // finish stops it earlier, and later host calls are skipped.
  std::unique_ptr<JvmHost> jvmHost;
  auto startHost = [&]() {
    if (host != HostMode::Jvm) return 0;
    std::string hostError;
    jvmHost = JvmHost::start(hostError);
    if (jvmHost) return 0;
    if (!hostAsked) {
      // Chosen by default: the game still runs, its host calls are skipped.
      engine::log("runner: no JVM host (%s); host calls are skipped", hostError.c_str());
      return 0;
    }
    std::fprintf(stderr, "quobiland: --host jvm: %s\n", hostError.c_str());
    return kNoJvmHostStatus;
  };
  // Declared before the session, so that the scenes go before the GL context they drew in.
  std::unique_ptr<GlesOffscreen> glesPictures;
  if (headless && options.renderer == RendererKind::Gles) {
    std::string glError;
    glesPictures = GlesOffscreen::create(glError);
    if (!glesPictures) {
      std::fprintf(stderr, "quobiland: --renderer gles: %s\n", glError.c_str());
      return kNoWindowStatus;
    }
  }
  Session session(std::move(options));
  if (glesPictures) {
    session.setScreenshotHandler(
        [&glesPictures](const std::string& path) { return glesPictures->save(path); });
  } else {
    session.setScreenshotHandler(saveScreenshot);
  }
  session.setHostStop([&jvmHost] { jvmHost.reset(); });
  // Declared after the session, so the window and the audio device close before the session
  // releases the scenes.
  std::unique_ptr<WindowPlatform> window;
  const int status = session.start([&]() {
    if (headless) return startHost();
    std::string windowError;
    window = WindowPlatform::open(session.options().frameWidth, session.options().frameHeight,
                                  session.options().assetsDir, windowError,
                                  session.options().renderer == RendererKind::Gles);
    // The host only once the window is there: without a display nothing else starts.
    if (window) return startHost();
    std::fprintf(stderr, "quobiland: %s\n", windowError.c_str());
    return kNoWindowStatus;
  });
  if (status != 0) return status;
  int ended = 0;
  if (window) {
    ended = window->run(session);
  } else {
    HeadlessPlatform platform;
    ended = platform.run(session);
  }
  // Lost progress and a failed check outweigh it; a missing dump or picture does not.
  if (stopSignal() == SIGHUP && (ended == 0 || ended == 1)) return kDisplayLostStatus;
  return ended;
}

} // namespace runner

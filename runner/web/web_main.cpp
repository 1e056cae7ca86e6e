// The game in a web page: the session of the desktop runner with the page's platform. The page
// (pre.js) has mounted the saved settings before main and calls the exported functions below.

#include "app.h"
#include "app/game_entry.h"
#include "engine/log.h"
#include "engine/settings_store.h"
#include "engine/stage.h"
#include "engine/view.h"
#include "options.h"
#include "web_host.h"
#include "web_platform.h"

#include <cstdio>
#include <emscripten.h>
#include <memory>
#include <string>
#include <vector>

extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void* reserved);

namespace {

/// Where pre.js mounts the browser's saved files, and where the packed assets are.
constexpr const char* kDataDir = "/data";
constexpr const char* kAssetsDir = "/assets";

EM_JS(void, quobi_settings_written, (), { Module.quobiPage.settingsWritten(); });
EM_JS(int, quobi_canvas_width, (), { return Module.quobiCanvas.pixelWidth(); });
EM_JS(int, quobi_canvas_height, (), { return Module.quobiCanvas.pixelHeight(); });

/// The store's own atomic file steps; once the directory is synced the flush is complete, and
/// the page writes the folder to the browser's storage.
class PageSettingsOps final : public engine::SettingsFileOps {
public:
  bool syncDirectory(const std::string& path) override {
    const bool ok = engine::SettingsFileOps::syncDirectory(path);
    if (ok) quobi_settings_written();
    return ok;
  }
};

runner::Session* gSession = nullptr;
runner::WebPlatform* gPlatform = nullptr;
std::string gDump;

} // namespace

extern "C" {
// NOLINTBEGIN(readability-identifier-naming): the page calls these by their C names.

/// A pointer event in canvas pixels (origin top left): 0 down, 1 move, 2 up, 3 cancel.
EMSCRIPTEN_KEEPALIVE void quobi_web_touch(int kind, double x, double y) {
  if (gSession == nullptr) return;
  const engine::Vec2 pixel{static_cast<float>(x), static_cast<float>(y)};
  auto& stage = engine::Stage::instance();
  const engine::View* view = stage.getView();
  const engine::Vec2 point = view != nullptr ? view->convertToDesign(pixel) : pixel;
  switch (kind) {
  case 0:
    runner::logTouchBegan(point, pixel);
    stage.handleTouchBegan(point);
    break;
  case 1:
    stage.handleTouchMoved(point);
    break;
  case 2:
    stage.handleTouchEnded(point);
    break;
  default:
    stage.handleTouchCancelled(point);
    break;
  }
  runner::noteWebInput();
}

/// The canvas's new size in pixels (its CSS size times the device pixel ratio).
EMSCRIPTEN_KEEPALIVE void quobi_web_resize(int width, int height) {
  if (gPlatform == nullptr || width <= 0 || height <= 0) return;
  gPlatform->renderer().setSize(width, height);
  runner::resizeFrame(engine::Size{static_cast<float>(width), static_cast<float>(height)});
  runner::noteWebInput();
}

/// The page was hidden (1) or shown again (0): the app goes to the background or comes back.
EMSCRIPTEN_KEEPALIVE void quobi_web_visibility(int hidden) {
  if (gSession == nullptr) return;
  if (hidden != 0) {
    engine::log("web: page hidden, the game goes to the background");
    game::enterBackground();
  } else {
    engine::log("web: page shown, the game comes to the foreground");
    game::enterForeground();
  }
  runner::noteWebInput();
}

/// The page is going away: what the game holds is saved, as when the desktop window closes.
EMSCRIPTEN_KEEPALIVE int quobi_web_flush() {
  return engine::SettingsStore::instance().flush() ? 1 : 0;
}

/// A purchase the page's host granted (1 bomb, 2 rocket, 3 colorful).
EMSCRIPTEN_KEEPALIVE void quobi_web_purchase(int prop) {
  runner::grantWebPurchase(prop);
  runner::noteWebInput();
}

/// The runner's dump of the running game (JSON), valid until the next call.
EMSCRIPTEN_KEEPALIVE const char* quobi_web_dump() {
  gDump = gSession != nullptr ? gSession->makeDump().dump() : "{}";
  return gDump.c_str();
}

/// Canvas pixels of a design point (the touch space); `axis` 0 for x, 1 for y.
EMSCRIPTEN_KEEPALIVE double quobi_web_to_canvas(double x, double y, int axis) {
  const engine::View* view = engine::Stage::instance().getView();
  const engine::Vec2 design{static_cast<float>(x), static_cast<float>(y)};
  const engine::Vec2 pixel = view != nullptr ? view->convertToWindow(design) : design;
  return static_cast<double>(axis == 0 ? pixel.x : pixel.y);
}

/// Canvas pixels of the centre of board cell (`row`, `col`), row 0 at the bottom; -1 for both
/// when no level is played. `axis` 0 for x, 1 for y.
EMSCRIPTEN_KEEPALIVE double quobi_web_cell_to_canvas(int row, int col, int axis) {
  const auto point = game::cellWorldPosition(row, col);
  if (!point) return -1;
  return quobi_web_to_canvas(static_cast<double>(point->x), static_cast<double>(point->y), axis);
}

// NOLINTEND(readability-identifier-naming)
} // extern "C"

int main(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i)
    args.emplace_back(argv[i]);
  runner::Options options;
  std::string error;
  if (!runner::parseOptions(args, options, error)) {
    std::fprintf(stderr, "quobiland: %s; the page's flags are ignored\n", error.c_str());
    options = runner::Options{};
  }
  options.headless = false;
  options.assetsDir = kAssetsDir;
  options.dataDir = kDataDir;
  options.frameWidth = quobi_canvas_width();
  options.frameHeight = quobi_canvas_height();
  engine::SettingsStore::instance().setFileOps(std::make_shared<PageSettingsOps>());
  JNI_OnLoad(runner::webJavaVm(), nullptr);

  // Both live as long as the page: the browser's frame callback keeps calling into them.
  gSession = new runner::Session(std::move(options)); // NOLINT(cppcoreguidelines-owning-memory)
  const int status = gSession->start([] {
    gPlatform = new runner::WebPlatform( // NOLINT(cppcoreguidelines-owning-memory)
        gSession->options().frameWidth, gSession->options().frameHeight);
    return 0;
  });
  if (status != 0) {
    std::fprintf(stderr, "quobiland: the game did not start (status %d)\n", status);
    return status;
  }
  engine::log("web: %dx%d canvas pixels", gSession->options().frameWidth,
              gSession->options().frameHeight);
  gPlatform->start(*gSession);
  return 0;
}

// The settings store's reader on any file contents. Whatever it accepts survives a flush and a
// fresh load unchanged; what it refuses is moved aside and gives no values.

#include "engine/settings_store.h"
#include "fuzz_support.h"

#include <filesystem>

namespace {

const std::string& settingsPath() {
  static const std::string path = fuzz_support::scratchDir() + "/settings.json";
  return path;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_support::quietLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace fs = std::filesystem;
  fs::remove_all(fuzz_support::scratchDir());
  fs::create_directories(fuzz_support::scratchDir());
  fuzz_support::writeFile(settingsPath(), {reinterpret_cast<const char*>(data), size});

  engine::SettingsStore store(settingsPath());
  store.load();
  const auto values = store.entries();
  const bool accepted = fs::exists(settingsPath());
  fuzz_support::check(accepted || values.empty(), "a refused file left values behind");
  fuzz_support::check(store.flush(), "flush failed");

  engine::SettingsStore reread(settingsPath());
  fuzz_support::check(reread.entries() == values, "values changed across a flush and a load");
  return 0;
}

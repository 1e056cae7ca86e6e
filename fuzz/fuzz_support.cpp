/*
 * Gives the fuzz targets a scratch folder, file writing and a way to turn off the log's echo.
 */
#include "fuzz_support.h"

#include "engine/log.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fuzz_support {

const std::string& scratchDir() {
  // Built on the first call and shared afterwards; `mkdtemp` replaces the trailing Xs in place, so
  // `pattern` then holds the real name.
  static const std::string dir = [] {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/quobi-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) fail("cannot make a scratch folder");
    return pattern;
  }();
  return dir;
}

void writeFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes, so the check after it also sees late write errors.
  out.close();
  if (!out) fail("cannot write a scratch file");
}

void quietLog() { engine::Log::instance().setEcho(false); }

} // namespace fuzz_support

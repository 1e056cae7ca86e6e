#pragma once

#include <string>
#include <string_view>

namespace runner {

/// Writes `contents` to `path` whole or not at all: into a new temporary file beside it, then
/// renamed over it, so a failed write (a full disk) leaves no empty or cut file, and what was
/// there before stays. A path that names something other than a regular file (/dev/stdout, a
/// FIFO) is written directly. False, with `error` saying why, when the file is not written.
bool writeWholeFile(const std::string& path, std::string_view contents, std::string& error);

} // namespace runner

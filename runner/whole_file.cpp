/*
 * Puts bytes on disk for a path by one of two routes. A regular or new path gets a filled
 * temporary renamed over it, and an existing path of another kind is opened and written in place.
 * Both routes share one write loop and take the error text from errno.
 */
#include "whole_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace runner {

namespace {

// A single write may take only part of the bytes, so the loop drops what was taken and goes on;
// EINTR just retries.
bool writeAll(int fd, std::string_view contents) {
  while (!contents.empty()) {
    const ssize_t written = ::write(fd, contents.data(), contents.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    contents.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

std::string reason() { return errno != 0 ? std::strerror(errno) : std::string("no error code"); }

} // namespace

bool writeWholeFile(const std::string& path, std::string_view contents, std::string& error) {
  errno = 0;
  if (struct stat info{}; ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    const bool written = fd >= 0 && writeAll(fd, contents);
    if (fd >= 0 && ::close(fd) != 0 && written) {
      error = "cannot write " + path + " (" + reason() + ")";
      return false;
    }
    if (!written) error = "cannot write " + path + " (" + reason() + ")";
    return written;
  }
  // mkostemp fills in the X's in place, so it needs a writable, null-terminated copy.
  std::vector<char> temporary(path.begin(), path.end());
  for (const char c : std::string_view(".XXXXXX"))
    temporary.push_back(c);
  temporary.push_back('\0');
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    error = "cannot write " + path + " (" + reason() + ")";
    return false;
  }
  // mkostemp makes the file 0600; a dump or picture is for anyone who may read the folder.
#ifdef __EMSCRIPTEN__
  // Its file system starts with a umask that keeps no bit, which would leave the file 0000.
  const mode_t mask = 022;
#else
  // The umask can only be read by setting it. With 022 the file gets 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
#endif
  bool ok = writeAll(fd, contents) && ::fchmod(fd, 0666 & ~mask) == 0;
  // Close comes first in the condition so the descriptor is released even after a failed write.
  ok = ::close(fd) == 0 && ok;
  ok = ok && std::rename(temporary.data(), path.c_str()) == 0;
  if (!ok) {
    error = "cannot write " + path + " (" + reason() + ")";
    ::unlink(temporary.data());
  }
  return ok;
}

} // namespace runner

/*
 * Formats messages and hands each line to stderr and to registered sinks, or to a holder active on
 * the current thread. The log functions format first and then call write(), which picks the
 * destination. The sink list is shared by all threads and guarded by one recursive mutex, while
 * the holder is thread-local and needs no lock.
 */
#include "engine/log.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace engine {

namespace {

// Recursive so a sink may itself log; the guard also makes a stray call from another thread
// (a host thread reporting an error) safe.
std::recursive_mutex& logMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

} // namespace

Log& Log::instance() {
  static Log log;
  return log;
}

namespace {

thread_local HeldLogLines* heldLines = nullptr;

} // namespace

// Holders nest through outer_, and the innermost one receives the lines. They must end in reverse
// order of creation on their own thread, as scoped objects do.
HeldLogLines::HeldLogLines() : outer_(heldLines) { heldLines = this; }

HeldLogLines::~HeldLogLines() { heldLines = outer_; }

void Log::write(const std::string& line) {
  // Held lines bypass both echo and sinks, and the mutex is not taken.
  if (heldLines != nullptr) {
    heldLines->lines_.push_back(line);
    return;
  }
  const std::lock_guard lock(logMutex());
  if (echo_) std::fprintf(stderr, "%s\n", line.c_str());
  // A sink may add or remove sinks while it runs; iterate over a snapshot.
  const auto sinks = sinks_;
  for (const auto& [id, sink] : sinks) {
    if (sink) sink(line);
  }
}

int Log::addSink(std::function<void(const std::string&)> sink) {
  const std::lock_guard lock(logMutex());
  const int id = nextId_++;
  sinks_.emplace_back(id, std::move(sink));
  return id;
}

void Log::removeSink(int id) {
  const std::lock_guard lock(logMutex());
  std::erase_if(sinks_, [id](const auto& entry) { return entry.first == id; });
}

void logv(const char* format, va_list args) {
  if (format == nullptr) return;
  va_list copy;
  // Measuring uses up an argument list, so the first pass works on a copy.
  va_copy(copy, args);
  const int needed = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (needed < 0) {
    Log::instance().write(format);
    return;
  }
  // One extra byte holds the terminator vsnprintf writes: "x=42" needs 4, so the buffer has 5 and
  // is cut back to 4.
  std::string line(static_cast<std::size_t>(needed) + 1, '\0');
  std::vsnprintf(line.data(), line.size(), format, args);
  line.resize(static_cast<std::size_t>(needed));
  Log::instance().write(line);
}

void log(const char* format, ...) {
  va_list args;
  va_start(args, format);
  logv(format, args);
  va_end(args);
}

// The sink captures this, so it must be removed before lines_ goes away; the destructor does that.
LogCapture::LogCapture()
    : id_(Log::instance().addSink([this](const std::string& line) { lines_.push_back(line); })) {}

LogCapture::~LogCapture() { Log::instance().removeSink(id_); }

bool LogCapture::contains(const std::string& fragment) const { return count(fragment) > 0; }

// Counts matching lines, so a fragment occurring twice in one line counts once.
std::size_t LogCapture::count(const std::string& fragment) const {
  return static_cast<std::size_t>(std::count_if(lines_.begin(), lines_.end(), [&](const auto& l) {
    return l.find(fragment) != std::string::npos;
  }));
}

} // namespace engine

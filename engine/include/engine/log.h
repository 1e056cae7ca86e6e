#pragma once

#include <cstdarg>
#include <functional>
#include <string>
#include <vector>

namespace engine {

/// The debug log. Lines go to stderr (unless muted) and to every installed sink; tests capture
/// them with `LogCapture`. Main thread only.
class Log {
public:
  static Log& instance();
  void write(const std::string& line);
  /// Sinks get every line after this call; the returned id removes it again.
  int addSink(std::function<void(const std::string&)> sink);
  void removeSink(int id);
  void setEcho(bool echoToStderr) { echo_ = echoToStderr; }

private:
  std::vector<std::pair<int, std::function<void(const std::string&)>>> sinks_;
  int nextId_ = 1;
  bool echo_ = true;
};

/// printf-style line to the debug log.
void log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logv(const char* format, va_list args);

/// While alive, the lines its own thread writes are kept here instead of being written, so a
/// helper thread's lines can be written by the main thread, in order, when it is done.
class HeldLogLines {
public:
  HeldLogLines();
  ~HeldLogLines();
  HeldLogLines(const HeldLogLines&) = delete;
  HeldLogLines& operator=(const HeldLogLines&) = delete;
  /// The lines held so far; they are not written unless the caller writes them.
  [[nodiscard]] std::vector<std::string> take() { return std::move(lines_); }

private:
  friend class Log;
  std::vector<std::string> lines_;
  HeldLogLines* outer_;
};

/// Collects log lines while alive.
class LogCapture {
public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  [[nodiscard]] const std::vector<std::string>& lines() const { return lines_; }
  [[nodiscard]] bool contains(const std::string& fragment) const;
  [[nodiscard]] std::size_t count(const std::string& fragment) const;
  void clear() { lines_.clear(); }

private:
  std::vector<std::string> lines_;
  int id_;
};

} // namespace engine

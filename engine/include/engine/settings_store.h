#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace engine {

/// The file steps of a settings flush and load, so tests can make any of them fail. The
/// defaults are the real POSIX calls; every method returns false (or nullopt) on failure.
class SettingsFileOps {
public:
  virtual ~SettingsFileOps() = default;
  /// Creates `path`, which must not exist yet (a link there is not followed), mode 0600, and
  /// writes all of `contents`.
  virtual bool writeFile(const std::string& path, const std::string& contents);
  /// fsync of an existing file.
  virtual bool syncFile(const std::string& path);
  /// Atomic replace of `to` by `from` (rename(2)).
  virtual bool renameFile(const std::string& from, const std::string& to);
  /// fsync of a directory, making a rename inside it durable.
  virtual bool syncDirectory(const std::string& path);
  /// Whole contents of an existing file.
  virtual std::optional<std::string> readFile(const std::string& path);
};

/// A stored value: a 32-bit signed integer or a bool.
using SettingValue = std::variant<std::int32_t, bool>;

/// Persistent integer and boolean keys with defaults, kept in one JSON file. Values are read
/// from the file on first use (or `load()`); `flush()` writes them atomically. Main thread only.
class SettingsStore {
public:
  /// The game's store. It has no file until start-up names one with `setFilePath`.
  static SettingsStore& instance();
  /// $XDG_DATA_HOME (or ~/.local/share) + "/" + `appFolder` + "/settings.json": where a
  /// program keeps its settings when it is given no other place.
  static std::string defaultFilePath(const std::string& appFolder);

  /// A store with no file: values live in memory only, and `flush` saves nothing.
  SettingsStore();
  explicit SettingsStore(std::string filePath);
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  [[nodiscard]] std::int32_t getIntegerForKey(const std::string& key,
                                              std::int32_t defaultValue = 0);
  void setIntegerForKey(const std::string& key, std::int32_t value);
  [[nodiscard]] bool getBoolForKey(const std::string& key, bool defaultValue = false);
  void setBoolForKey(const std::string& key, bool value);
  [[nodiscard]] bool hasKey(const std::string& key);
  void removeKey(const std::string& key);
  /// Every stored key, sorted.
  [[nodiscard]] std::vector<std::string> keys();
  /// Every stored key with its typed value, sorted by key (for dumps).
  [[nodiscard]] const std::map<std::string, SettingValue>& entries();

  /// Writes every value to the file: "<file>.tmp", fsync, rename over the file, fsync of the
  /// directory. Always writes, changed or not. On failure the previous file stays as it was,
  /// the values stay in memory, a log line says why, and the next flush tries again.
  bool flush();

  /// Drops the values in memory; the next use reads `path`.
  void setFilePath(std::string path);
  [[nodiscard]] const std::string& filePath() const { return filePath_; }
  /// Replaces the values in memory with the file's. A missing file gives no values; an
  /// unreadable, corrupt or oversized one is moved aside to "<file>.corrupt" (or ".corrupt-N"),
  /// logged, and gives no values. Something that is not a regular file (a FIFO, a folder) is
  /// logged and left alone, and gives no values. Whatever an unfinished flush left at
  /// "<file>.tmp" (a folder excepted; a link is removed, not followed) is removed first.
  void load();
  /// Null restores the real file operations.
  void setFileOps(std::shared_ptr<SettingsFileOps> ops);
  /// No values, not loaded, no file, real file operations.
  void resetForTests();

private:
  void ensureLoaded();
  bool moveAside(const std::string& reason);

  std::string filePath_;
  std::shared_ptr<SettingsFileOps> ops_;
  std::map<std::string, SettingValue> values_;
  bool loaded_ = false;
};

} // namespace engine

/*
 * Keeps 32-bit integers and bools by key in memory, backed by a JSON file. The first access loads
 * the file; after that, reads and changes touch only the map until `flush` writes all of it out. A
 * flush writes and syncs a temporary file, renames it over the real one and syncs the folder, so a
 * failed step before the rename leaves the old file as it was. A file with unusable contents is
 * renamed aside and the store starts empty. Reading, writing, syncing and renaming go through
 * `ops_`, which can be replaced.
 */
#include "engine/settings_store.h"

#include "engine/log.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>
#include <pwd.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace engine {

namespace {

constexpr const char* kLogPrefix = "SettingsStore:";
/// Far above any real settings file (300,000 keys are about 8 MB).
constexpr std::uintmax_t kMaxSettingsFileBytes = 64u << 20;

// Owns one descriptor and closes it on whichever path leaves the scope. Copying is barred because
// two owners would close the same number twice, and by then it could belong to another open file.
class FileDescriptor {
public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  [[nodiscard]] int get() const { return fd_; }
  /// close(2) can report a delayed write error, so it is checked where it matters.
  bool close() {
    const int fd = fd_;
    // Given up before the call, so the destructor does not close the number again, even when this
    // close reports an error.
    fd_ = -1;
    return ::close(fd) == 0;
  }

private:
  int fd_;
};

/// errno of the step that just failed; injected failures may leave it unset.
std::string lastError() { return errno != 0 ? std::strerror(errno) : std::string("no error code"); }

bool syncPath(const std::string& path, int flags) {
  FileDescriptor fd(::open(path.c_str(), flags | O_CLOEXEC));
  if (fd.get() < 0) return false;
  return ::fsync(fd.get()) == 0;
}

std::string parentDirectory(const std::string& path) {
  const auto parent = std::filesystem::path(path).parent_path();
  // A bare file name has no parent part; "." gives the caller a folder it can open and sync.
  return parent.empty() ? std::string(".") : parent.string();
}

// An empty HOME counts as unset. The user database comes next, and the current folder is the last
// resort.
std::string homeDirectory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr) {
    return entry->pw_dir;
  }
  return ".";
}

/// Reads one stored value, either plain (3, true) or tagged ({"type": "int", "value": 3}).
std::optional<SettingValue> parseValue(const nlohmann::json& value) {
  if (value.is_boolean()) return SettingValue(value.get<bool>());
  if (value.is_number_integer()) {
    if (value.is_number_unsigned()) {
      const auto number = value.get<std::uint64_t>();
      // Compared while still unsigned: a cast to a signed type first could turn a huge number
      // negative and let it through. 2147483647 passes, 2147483648 does not.
      if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
        return std::nullopt;
      }
      return SettingValue(static_cast<std::int32_t>(number));
    }
    const auto number = value.get<std::int64_t>();
    if (number < std::numeric_limits<std::int32_t>::min() ||
        number > std::numeric_limits<std::int32_t>::max()) {
      return std::nullopt;
    }
    return SettingValue(static_cast<std::int32_t>(number));
  }
  if (value.is_object() && value.size() == 2 && value.contains("type") && value.contains("value")) {
    const auto& type = value["type"];
    const auto& inner = value["value"];
    // The inner value is known to be a plain number here, so the recursion goes one level deep and
    // applies the same range check. A tag that doesn't match its value, such as "int" with true,
    // falls through to no value.
    if (type == "int" && inner.is_number_integer()) return parseValue(inner);
    if (type == "bool" && inner.is_boolean()) return parseValue(inner);
  }
  return std::nullopt;
}

} // namespace

bool SettingsFileOps::writeFile(const std::string& path, const std::string& contents) {
  // A new file only, never through a link: whatever stands at the path already (a link to a
  // file elsewhere among them) makes the write fail instead of landing outside the folder.
  FileDescriptor fd(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) return false;
  const char* data = contents.data();
  std::size_t left = contents.size();
  // `write` may take fewer bytes than asked, so the loop moves on by what was taken, and it
  // retries when a signal interrupts it.
  while (left > 0) {
    const ssize_t written = ::write(fd.get(), data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  return fd.close();
}

bool SettingsFileOps::syncFile(const std::string& path) { return syncPath(path, O_RDONLY); }

bool SettingsFileOps::renameFile(const std::string& from, const std::string& to) {
  // On POSIX systems this replaces an existing `to` in one step, so readers find either the old
  // file or the new one.
  return std::rename(from.c_str(), to.c_str()) == 0;
}

bool SettingsFileOps::syncDirectory(const std::string& path) {
  // Syncing the folder makes the rename itself durable, as the name is stored there and not in the
  // file. `O_DIRECTORY` makes the open fail on anything else.
  return syncPath(path, O_RDONLY | O_DIRECTORY);
}

std::optional<std::string> SettingsFileOps::readFile(const std::string& path) {
  // Non-blocking, so a FIFO or a device in the file's place cannot stall the open or the read.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return std::nullopt;
  // The type is taken from the open descriptor, so it describes the very file that is read below.
  if (!S_ISREG(info.st_mode)) {
    // No system call failed here, so errno is set by hand to give `load` a reason to log.
    errno = EINVAL;
    return std::nullopt;
  }
  std::string contents;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (got == 0) break;
    contents.append(buffer, static_cast<std::size_t>(got));
  }
  return contents;
}

SettingsStore& SettingsStore::instance() {
  static SettingsStore store;
  return store;
}

std::string SettingsStore::defaultFilePath(const std::string& appFolder) {
  std::string base;
  // The XDG rules ignore a relative XDG_DATA_HOME.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else {
    base = homeDirectory() + "/.local/share";
  }
  // With XDG_DATA_HOME unset, HOME "/home/u" and the folder "demo", this gives
  // "/home/u/.local/share/demo/settings.json".
  return base + "/" + appFolder + "/settings.json";
}

// Without a path the store works in memory only: `load` finds nothing and `flush` refuses until
// `setFilePath` names a file.
SettingsStore::SettingsStore() : SettingsStore(std::string()) {}

SettingsStore::SettingsStore(std::string filePath)
    : filePath_(std::move(filePath)), ops_(std::make_shared<SettingsFileOps>()) {}

// A missing key gives the default silently and a bool gives it with a log line. Neither case
// changes the map.
std::int32_t SettingsStore::getIntegerForKey(const std::string& key, std::int32_t defaultValue) {
  ensureLoaded();
  const auto found = values_.find(key);
  if (found == values_.end()) return defaultValue;
  if (const auto* value = std::get_if<std::int32_t>(&found->second)) return *value;
  log("%s %s holds a bool, not an integer; using the default", kLogPrefix, key.c_str());
  return defaultValue;
}

void SettingsStore::setIntegerForKey(const std::string& key, std::int32_t value) {
  ensureLoaded();
  // Replaces a value of either type under this key.
  values_[key] = value;
}

bool SettingsStore::getBoolForKey(const std::string& key, bool defaultValue) {
  ensureLoaded();
  const auto found = values_.find(key);
  if (found == values_.end()) return defaultValue;
  if (const auto* value = std::get_if<bool>(&found->second)) return *value;
  log("%s %s holds an integer, not a bool; using the default", kLogPrefix, key.c_str());
  return defaultValue;
}

void SettingsStore::setBoolForKey(const std::string& key, bool value) {
  ensureLoaded();
  values_[key] = value;
}

bool SettingsStore::hasKey(const std::string& key) {
  ensureLoaded();
  return values_.contains(key);
}

void SettingsStore::removeKey(const std::string& key) {
  ensureLoaded();
  // The next `flush` writes the whole map, so the key then disappears from the file too.
  values_.erase(key);
}

// The names come in sorted order, as the map keeps them. They are copies, so a caller can remove
// keys while walking the result.
std::vector<std::string> SettingsStore::keys() {
  ensureLoaded();
  std::vector<std::string> result;
  result.reserve(values_.size());
  for (const auto& [key, value] : values_)
    result.push_back(key);
  return result;
}

// Refers to the live map, so later changes show through it, and removing a key or loading again
// invalidates iterators into it.
const std::map<std::string, SettingValue>& SettingsStore::entries() {
  ensureLoaded();
  return values_;
}

bool SettingsStore::flush() {
  // Without this, flushing an untouched store would replace the saved settings with an empty
  // object.
  ensureLoaded();
  if (filePath_.empty()) {
    log("%s no settings file was named; settings not saved", kLogPrefix);
    return false;
  }
  nlohmann::json document = nlohmann::json::object();
  for (const auto& entry : values_) {
    // `auto` keeps each value's own type, so a bool is written as true and an integer as 3.
    // Entries that were loaded in tagged form are therefore saved in the plain form.
    std::visit([&document, &entry](auto v) { document[entry.first] = v; }, entry.second);
  }
  const std::string contents = document.dump(2) + "\n";
  // In the same folder as the target, because a rename can't cross file systems.
  const std::string tmpPath = filePath_ + ".tmp";
  const std::string directory = parentDirectory(filePath_);

  std::error_code error;
  std::filesystem::create_directories(directory, error);
  if (error) {
    log("%s cannot create %s (%s); settings not saved", kLogPrefix, directory.c_str(),
        error.message().c_str());
    return false;
  }

  const char* failedStep = nullptr;
  errno = 0;
  // The first failure ends the chain. The sync must come before the rename, or a power cut could
  // leave the settings name on a file whose data never reached the disk.
  if (!ops_->writeFile(tmpPath, contents)) {
    failedStep = "write";
  } else if (!ops_->syncFile(tmpPath)) {
    failedStep = "sync";
  } else if (!ops_->renameFile(tmpPath, filePath_)) {
    failedStep = "rename";
  }
  if (failedStep != nullptr) {
    // Taken before the removal below, which may overwrite errno.
    const std::string reason = lastError();
    // A leftover would make the next flush fail, since `writeFile` creates new files only.
    std::filesystem::remove(tmpPath, error);
    log("%s %s of %s failed (%s); %s keeps its previous contents", kLogPrefix, failedStep,
        tmpPath.c_str(), reason.c_str(), filePath_.c_str());
    return false;
  }
  // The new file is complete and in place; only its durability across a power cut is unsure.
  errno = 0;
  if (!ops_->syncDirectory(directory)) {
    log("%s sync of directory %s failed (%s); %s may revert after a crash", kLogPrefix,
        directory.c_str(), lastError().c_str(), filePath_.c_str());
    // False here doesn't mean the old settings are still in place: the rename has already
    // happened.
    return false;
  }
  return true;
}

// Changes not yet flushed are dropped with the old path. The new file is read at the next access,
// not here.
void SettingsStore::setFilePath(std::string path) {
  filePath_ = std::move(path);
  values_.clear();
  loaded_ = false;
}

void SettingsStore::load() {
  // Set first, so a load that fails is not repeated by each later access; the defaults then apply
  // until the path changes or the store is reset.
  loaded_ = true;
  values_.clear();
  if (filePath_.empty()) return;

  std::error_code error;
  // A flush cut short leaves its temporary file; the settings file itself is whole.
  const std::string tmpPath = filePath_ + ".tmp";
  // Anything there but a folder goes, a link too (removed itself, not what it points to).
  if (const auto leftover = std::filesystem::symlink_status(tmpPath, error).type();
      leftover != std::filesystem::file_type::not_found &&
      leftover != std::filesystem::file_type::none &&
      leftover != std::filesystem::file_type::directory &&
      std::filesystem::remove(tmpPath, error)) {
    log("%s removed %s, left by an unfinished save", kLogPrefix, tmpPath.c_str());
  }
  // Looks at the name itself, so a link to nowhere is not taken for a missing file; it goes on to
  // the check below and is logged.
  const auto status = std::filesystem::symlink_status(filePath_, error);
  if (status.type() == std::filesystem::file_type::not_found) return;
  if (const auto target = std::filesystem::status(filePath_, error);
      target.type() != std::filesystem::file_type::regular) {
    // Not ours to move or read (a FIFO would block): keep defaults, leave it where it is.
    log("%s %s is not a regular file; not read, defaults apply", kLogPrefix, filePath_.c_str());
    return;
  }
  // When the size can't be found out, the check is passed over and the read below decides.
  if (const auto size = std::filesystem::file_size(filePath_, error);
      !error && size > kMaxSettingsFileBytes) {
    moveAside("is " + std::to_string(size) + " bytes, more than the " +
              std::to_string(kMaxSettingsFileBytes) + " allowed");
    return;
  }

  errno = 0;
  const auto contents = ops_->readFile(filePath_);
  if (!contents) {
    moveAside("is unreadable (" + lastError() + ")");
    return;
  }
  // The last argument turns exceptions off, so a syntax error comes back as a discarded document.
  nlohmann::json document = nlohmann::json::parse(*contents, nullptr, false);
  if (document.is_discarded()) {
    moveAside("is not valid JSON");
    return;
  }
  if (!document.is_object()) {
    moveAside("is not a JSON object");
    return;
  }
  // Filled separately and moved in at the end, so one bad value leaves the store empty instead of
  // half loaded.
  std::map<std::string, SettingValue> parsed;
  for (const auto& [key, value] : document.items()) {
    auto setting = parseValue(value);
    if (!setting) {
      moveAside("has a bad value for \"" + key + "\" (not a 32-bit integer or a bool)");
      return;
    }
    parsed.emplace(key, *setting);
  }
  values_ = std::move(parsed);
}

bool SettingsStore::moveAside(const std::string& reason) {
  std::string aside = filePath_ + ".corrupt";
  std::error_code error;
  // Finds the first free name, trying ".corrupt", ".corrupt-1", ".corrupt-2" and so on, because a
  // rename onto an existing file would destroy an earlier copy. A dangling link counts as taken.
  for (int n = 1; std::filesystem::exists(std::filesystem::symlink_status(aside, error)); ++n) {
    aside = filePath_ + ".corrupt-" + std::to_string(n);
  }
  errno = 0;
  if (!ops_->renameFile(filePath_, aside)) {
    log("%s %s %s; could not move it to %s (%s); defaults apply", kLogPrefix, filePath_.c_str(),
        reason.c_str(), aside.c_str(), lastError().c_str());
    return false;
  }
  log("%s %s %s; moved it to %s; defaults apply", kLogPrefix, filePath_.c_str(), reason.c_str(),
      aside.c_str());
  return true;
}

void SettingsStore::setFileOps(std::shared_ptr<SettingsFileOps> ops) {
  // Null brings back the real file operations, so `ops_` can be used without a check.
  ops_ = ops ? std::move(ops) : std::make_shared<SettingsFileOps>();
}

// Goes further than `setFilePath`: the path is emptied and replaced file operations are undone as
// well, so the shared instance carries nothing into the next test.
void SettingsStore::resetForTests() {
  filePath_.clear();
  ops_ = std::make_shared<SettingsFileOps>();
  values_.clear();
  loaded_ = false;
}

// Must run before the map is touched: `load` clears it, so a value set earlier would be lost.
void SettingsStore::ensureLoaded() {
  if (!loaded_) load();
}

} // namespace engine

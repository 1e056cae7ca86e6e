#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace engine {

/// Finds asset files by relative name: under each search path in turn, inside each resolution
/// directory in order, then at the plain root; the first existing file wins. Main thread only.
class AssetLookup {
public:
  static AssetLookup& instance();
  void setSearchPaths(std::vector<std::string> paths);
  [[nodiscard]] const std::vector<std::string>& getSearchPaths() const { return searchPaths_; }
  /// Replaces the resolution directories; each gets a trailing slash and "" (the root) is last.
  void setSearchResolutionsOrder(const std::vector<std::string>& directories);
  [[nodiscard]] const std::vector<std::string>& getSearchResolutionsOrder() const {
    return resolutions_;
  }
  /// Full path of the first match; absolute names are checked as they are.
  [[nodiscard]] std::optional<std::string> fullPathForFilename(const std::string& name) const;
  [[nodiscard]] bool isFileExist(const std::string& name) const;
  /// Whole file contents; nullopt (logged) when not found, not a regular file, larger than
  /// `maxBytes` or unreadable.
  [[nodiscard]] std::optional<std::string>
  getContents(const std::string& name, std::uintmax_t maxBytes = kMaxFileBytes) const;

  /// Largest file `getContents` reads by default, bytes.
  static constexpr std::uintmax_t kMaxFileBytes = 64u << 20;

private:
  std::vector<std::string> searchPaths_{""};
  std::vector<std::string> resolutions_{""};
};

} // namespace engine

#include "engine/asset_lookup.h"

#include "engine/log.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace engine {

namespace {

std::string withTrailingSlash(std::string path) {
  if (!path.empty() && path.back() != '/') path.push_back('/');
  return path;
}

bool isRegularFile(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

} // namespace

AssetLookup& AssetLookup::instance() {
  static AssetLookup lookup;
  return lookup;
}

void AssetLookup::setSearchPaths(std::vector<std::string> paths) {
  searchPaths_.clear();
  for (auto& path : paths)
    searchPaths_.push_back(withTrailingSlash(std::move(path)));
  // No search path at all would make every lookup fail; the working directory stands in.
  if (searchPaths_.empty()) searchPaths_.emplace_back();
}

void AssetLookup::setSearchResolutionsOrder(const std::vector<std::string>& directories) {
  resolutions_.clear();
  for (const auto& directory : directories) {
    std::string dir = withTrailingSlash(directory);
    if (dir.empty()) continue; // the root is appended last below
    bool seen = false;
    for (const auto& existing : resolutions_)
      seen = seen || existing == dir;
    if (!seen) resolutions_.push_back(std::move(dir));
  }
  resolutions_.emplace_back();
}

std::optional<std::string> AssetLookup::fullPathForFilename(const std::string& name) const {
  if (name.empty()) return std::nullopt;
  if (name.front() == '/') {
    if (isRegularFile(name)) return name;
    return std::nullopt;
  }
  for (const auto& path : searchPaths_) {
    for (const auto& dir : resolutions_) {
      std::string candidate = path;
      candidate += dir;
      candidate += name;
      if (!isRegularFile(candidate)) continue;
      // Absolute, so a full path handed back to the lookup names the same file.
      if (candidate.front() != '/') {
        std::error_code ec;
        auto absolute = std::filesystem::absolute(candidate, ec);
        if (!ec) candidate = absolute.lexically_normal().string();
      }
      return candidate;
    }
  }
  return std::nullopt;
}

bool AssetLookup::isFileExist(const std::string& name) const {
  return fullPathForFilename(name).has_value();
}

std::optional<std::string> AssetLookup::getContents(const std::string& name,
                                                    std::uintmax_t maxBytes) const {
  const auto path = fullPathForFilename(name);
  if (!path) return std::nullopt;
  // Sizes first: a broken or hostile file must not make us read without end.
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(*path, error);
  if (error) {
    log("AssetLookup: cannot read %s (%s)", path->c_str(), error.message().c_str());
    return std::nullopt;
  }
  if (size > maxBytes) {
    log("AssetLookup: %s is %ju bytes, more than the %ju allowed; not read", path->c_str(), size,
        maxBytes);
    return std::nullopt;
  }
  std::ifstream in(*path, std::ios::binary);
  if (!in) {
    log("AssetLookup: cannot open %s", path->c_str());
    return std::nullopt;
  }
  std::string contents;
  contents.resize(static_cast<std::size_t>(size));
  in.read(contents.data(), static_cast<std::streamsize>(size));
  if (in.bad() || static_cast<std::uintmax_t>(in.gcount()) != size) {
    log("AssetLookup: read error in %s", path->c_str());
    return std::nullopt;
  }
  // The file may have grown since its size was taken; what was read stays within the cap.
  return contents;
}

} // namespace engine

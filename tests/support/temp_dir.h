#pragma once

#include <filesystem>
#include <string>

namespace test_support {

/// A fresh directory under the system temp directory, removed with everything in it when the
/// object dies.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  /// `relative` under the directory, as a string (no file is created).
  [[nodiscard]] std::string file(const std::string& relative) const;
  /// Writes `contents` to `relative`, creating parent directories; returns the full path.
  std::string write(const std::string& relative, const std::string& contents) const;
  /// Whole contents of `relative`; empty when missing.
  [[nodiscard]] std::string read(const std::string& relative) const;
  [[nodiscard]] bool exists(const std::string& relative) const;

private:
  std::filesystem::path path_;
};

} // namespace test_support

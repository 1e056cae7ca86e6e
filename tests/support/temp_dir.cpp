/*
 * Makes a uniquely named directory with mkdtemp, resolves relative names under it for reading and
 * writing, and deletes the whole tree in the destructor.
 */
#include "support/temp_dir.h"

#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <stdlib.h>
#include <system_error>

namespace test_support {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quobi-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so it gets the string's own buffer, which afterwards holds
  // the real path.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code error;
  // The error_code overload keeps a failed removal from throwing out of the destructor, which
  // would terminate the test program.
  std::filesystem::remove_all(path_, error);
}

std::string TempDir::file(const std::string& relative) const { return (path_ / relative).string(); }

std::string TempDir::write(const std::string& relative, const std::string& contents) const {
  const auto full = path_ / relative;
  std::filesystem::create_directories(full.parent_path());
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out << contents;
  if (!out) throw std::runtime_error("cannot write " + full.string());
  return full.string();
}

std::string TempDir::read(const std::string& relative) const {
  std::ifstream in(path_ / relative, std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

bool TempDir::exists(const std::string& relative) const {
  std::error_code error;
  return std::filesystem::exists(path_ / relative, error);
}

} // namespace test_support

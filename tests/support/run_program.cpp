#include "support/run_program.h"

#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>

namespace test_support {

std::string shellQuoted(const std::string& word) {
  std::string out = "'";
  for (char c : word) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

int runProgram(const std::string& program, const TempDir& dir,
               const std::vector<std::string>& args) {
  std::string command = "cd " + shellQuoted(dir.path().string()) + " && " + shellQuoted(program);
  for (const auto& arg : args)
    command += " " + shellQuoted(arg);
  command +=
      " >" + shellQuoted(dir.file("stdout.txt")) + " 2>" + shellQuoted(dir.file("stderr.txt"));
  const int raw = std::system(command.c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

std::string assetsWithOwnLevels(const TempDir& dir) {
  namespace fs = std::filesystem;
  const fs::path res = dir.path() / "assets" / "res";
  fs::create_directories(res / "XML");
  for (const auto& entry : fs::directory_iterator(fs::path(QUOBI_ASSETS_DIR) / "res")) {
    if (entry.path().filename() == "XML") continue;
    fs::create_symlink(entry.path(), res / entry.path().filename());
  }
  return (dir.path() / "assets").string();
}

} // namespace test_support

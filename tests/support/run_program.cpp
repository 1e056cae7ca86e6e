/*
 * Builds one /bin/sh command line from quoted words, runs it through std::system and takes the
 * program's exit status out of the wait status.
 */
#include "support/run_program.h"

#include <cstdlib>
#include <sys/wait.h>

namespace test_support {

std::string shellQuoted(const std::string& word) {
  std::string out = "'";
  for (char c : word) {
    if (c == '\'') {
      // No escape works inside single quotes, so the quote closes the string, adds \' and reopens
      // it.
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

} // namespace test_support

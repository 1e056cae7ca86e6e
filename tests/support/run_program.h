#pragma once

#include "support/temp_dir.h"

#include <string>
#include <vector>

namespace test_support {

/// `word` in single quotes for /bin/sh, quotes inside escaped.
std::string shellQuoted(const std::string& word);

/// Runs `program` with `args` inside `dir` (its current folder), standard output and error
/// into dir's "stdout.txt" and "stderr.txt"; the exit status, -1 when it did not exit.
int runProgram(const std::string& program, const TempDir& dir,
               const std::vector<std::string>& args);

} // namespace test_support

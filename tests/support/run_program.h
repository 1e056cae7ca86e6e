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

/// An assets root "assets" inside `dir` whose res/ links every real asset except the level
/// files, and an empty res/XML for the test's own; returns the root's path.
std::string assetsWithOwnLevels(const TempDir& dir);

} // namespace test_support

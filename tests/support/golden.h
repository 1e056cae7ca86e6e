#pragma once

#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <span>
#include <string>

namespace test_support {

/// How far a rendering may drift from its golden picture.
struct GoldenTolerance {
  /// Largest difference of one channel (0..255) that still counts as the same pixel.
  int channel = 2;
  /// Share of pixels (0..1) allowed to differ by more than `channel`.
  double maxDifferingFraction = 0.002;
};

/// Compares `rgba` (straight RGBA rows, top first) with tests/data/golden/<name>.png.
/// On a mismatch it writes <name>.actual.png and <name>.diff.png (differing pixels red, the
/// rest a faint copy) into `goldenOutputDir()` and says where in the failure message.
/// With QUOBI_UPDATE_GOLDENS=1 in the environment it writes the golden from `rgba` instead and
/// succeeds: render, look at the new picture, then commit it.
::testing::AssertionResult matchesGolden(const std::string& name, int width, int height,
                                         std::span<const std::uint8_t> rgba,
                                         GoldenTolerance tolerance = {});

/// Where mismatch pictures go: "golden-output" under the working directory, which under ctest
/// is the test binary's build directory.
[[nodiscard]] std::filesystem::path goldenOutputDir();

} // namespace test_support

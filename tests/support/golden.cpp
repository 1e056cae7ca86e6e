/*
 * Compares a rendered picture with a stored PNG, or replaces the stored one when the environment
 * asks for it. The buffer's size is checked before either path, so the pixel loops can rely on it.
 * Each way a comparison can fail adds its text to one message and ends in the same place, where
 * the actual picture is written out. A diff picture joins it when both pictures have the same
 * size.
 */
#include "support/golden.h"

#include "engine/image.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <system_error>
#include <vector>

namespace test_support {

namespace {

std::filesystem::path goldenPath(const std::string& name) {
  return std::filesystem::path(QUOBI_TEST_DATA_DIR) / "golden" / (name + ".png");
}

bool updateRequested() {
  // Only the exact value "1" turns updating on; "0", "true" or an unset variable leaves the
  // comparison in force.
  const char* value = std::getenv("QUOBI_UPDATE_GOLDENS");
  return value != nullptr && std::string(value) == "1";
}

// A file that cannot be opened gives an empty vector, which the caller treats as a missing golden
// without trying to decode it.
std::vector<std::uint8_t> readBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// Differing pixels in red, scaled by how far off they are; the rest a faint grey copy.
std::vector<std::uint8_t> diffPicture(std::span<const std::uint8_t> actual,
                                      std::span<const std::uint8_t> expected, int channel) {
  std::vector<std::uint8_t> diff(actual.size());
  for (std::size_t i = 0; i + 3 < actual.size(); i += 4) {
    int worst = 0;
    int luma = 0;
    for (std::size_t c = 0; c < 4; ++c) {
      // Alpha counts towards the worst difference, but the grey copy is made from the three colour
      // channels alone.
      worst = std::max(worst, std::abs(int{actual[i + c]} - int{expected[i + c]}));
      if (c < 3) luma += actual[i + c];
    }
    if (worst > channel) {
      // The floor of 128 keeps small differences visible: one of 3 is drawn as 128, one of 200 as
      // 200.
      diff[i] = static_cast<std::uint8_t>(std::max(128, worst));
      diff[i + 1] = 0;
      diff[i + 2] = 0;
    } else {
      // Squeezes brightness into 192..255, so the copy stays pale and fits a byte: black gives
      // 192, and white gives 192 + 765 / 3 / 4 = 255.
      const auto faint = static_cast<std::uint8_t>(192 + luma / 3 / 4);
      diff[i] = diff[i + 1] = diff[i + 2] = faint;
    }
    // Opaque even where the source is transparent, or such pixels would not show in the diff.
    diff[i + 3] = 255;
  }
  return diff;
}

} // namespace

std::filesystem::path goldenOutputDir() {
  return std::filesystem::current_path() / "golden-output";
}

::testing::AssertionResult matchesGolden(const std::string& name, int width, int height,
                                         std::span<const std::uint8_t> rgba,
                                         GoldenTolerance tolerance) {
  // The signs are tested before the casts, since a negative size would turn into a huge one.
  // Casting each factor keeps the product from overflowing int.
  if (width <= 0 || height <= 0 ||
      rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
    return ::testing::AssertionFailure() << name << ": " << rgba.size() << " bytes is not a "
                                         << width << "x" << height << " RGBA picture";
  }
  const std::filesystem::path golden = goldenPath(name);
  // Comes before the golden is read, so a new test can create its first picture.
  if (updateRequested()) {
    std::error_code error;
    std::filesystem::create_directories(golden.parent_path(), error);
    if (!engine::writePng(golden.string(), width, height, rgba)) {
      return ::testing::AssertionFailure() << "cannot write golden " << golden;
    }
    return ::testing::AssertionSuccess() << "golden " << golden << " written";
  }

  std::ostringstream problem;
  std::size_t differing = 0;
  const std::vector<std::uint8_t> bytes = readBytes(golden);
  const std::optional<engine::Image> expected =
      bytes.empty() ? std::nullopt : engine::decodePng(bytes, golden.string());
  if (!expected) {
    problem << "golden " << golden
            << " is missing or unreadable (QUOBI_UPDATE_GOLDENS=1 writes it)";
  } else if (expected->width != width || expected->height != height) {
    problem << "golden " << golden << " is " << expected->width << "x" << expected->height
            << ", the rendering " << width << "x" << height;
  } else {
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
      for (std::size_t c = 0; c < 4; ++c) {
        if (std::abs(int{rgba[i + c]} - int{expected->rgba[i + c]}) > tolerance.channel) {
          ++differing;
          // One channel is enough; leaving here counts the pixel once however many of its channels
          // are off.
          break;
        }
      }
    }
    const double fraction =
        static_cast<double>(differing) / (static_cast<double>(width) * static_cast<double>(height));
    // The limit itself still passes: with the default 0.002, a 100 x 100 picture may have 20
    // differing pixels, and 21 fail.
    if (fraction <= tolerance.maxDifferingFraction) return ::testing::AssertionSuccess();
    problem << name << ": " << differing << " pixels (" << fraction * 100
            << "%) differ by more than " << tolerance.channel << " (allowed "
            << tolerance.maxDifferingFraction * 100 << "%)";
  }

  const std::filesystem::path outDir = goldenOutputDir();
  std::error_code error;
  std::filesystem::create_directories(outDir, error);
  const std::filesystem::path actualPath = outDir / (name + ".actual.png");
  engine::writePng(actualPath.string(), width, height, rgba);
  problem << "; actual picture: " << actualPath;
  // diffPicture reads both buffers with the same index, so it may run only when the sizes match. A
  // missing golden or one of another size leaves just the actual picture.
  if (expected && expected->width == width && expected->height == height) {
    const std::filesystem::path diffPath = outDir / (name + ".diff.png");
    engine::writePng(diffPath.string(), width, height,
                     diffPicture(rgba, expected->rgba, tolerance.channel));
    problem << ", diff: " << diffPath;
  }
  return ::testing::AssertionFailure() << problem.str();
}

} // namespace test_support

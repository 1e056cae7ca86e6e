/*
 * Compares two pictures of the same scene byte by byte, four channels to a pixel, and turns the
 * tallies into a test verdict that carries its figures.
 */
#include "support/backend_compare.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace test_support {

PixelDifference comparePixels(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  PixelDifference difference;
  const std::size_t size = std::min(a.size(), b.size());
  // Stops before a trailing partial pixel: 10 bytes give 2 pixels.
  for (std::size_t i = 0; i + 3 < size; i += 4) {
    // A pixel is judged by its worst channel, so differences of 1, 0, 5, 0 count as 5.
    int worst = 0;
    for (std::size_t c = 0; c < 4; ++c)
      worst = std::max(worst, std::abs(int{a[i + c]} - int{b[i + c]}));
    ++difference.pixels;
    if (worst <= kBackendChannelSlack) ++difference.close;
    difference.largest = std::max(difference.largest, worst);
  }
  return difference;
}

::testing::AssertionResult backendsAgree(const std::string& what,
                                         std::span<const std::uint8_t> software,
                                         std::span<const std::uint8_t> gles) {
  // comparePixels would silently cut to the shorter span, so unequal sizes must fail here.
  if (software.size() != gles.size() || software.empty()) {
    return ::testing::AssertionFailure() << what << ": the software picture has " << software.size()
                                         << " bytes, the GLES one " << gles.size();
  }
  const PixelDifference difference = comparePixels(software, gles);
  char figures[160];
  // A long name truncates the text at 159 characters, not the verdict.
  std::snprintf(figures, sizeof figures,
                "%s: %.3f %% of %zu pixels within %d per channel, largest difference %d",
                what.c_str(), difference.closeFraction() * 100, difference.pixels,
                kBackendChannelSlack, difference.largest);
  std::printf("%s\n", figures);
  // Both limits must hold: one pixel too far off fails an otherwise close picture.
  if (difference.closeFraction() >= kBackendCloseFraction &&
      difference.largest <= kBackendLargestDifference) {
    return ::testing::AssertionSuccess() << figures;
  }
  return ::testing::AssertionFailure() << figures;
}

} // namespace test_support

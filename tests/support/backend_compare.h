#pragma once

#include <cstddef>
#include <cstdint>
#include <gtest/gtest.h>
#include <span>
#include <string>

namespace test_support {

/// How two pictures of one frame differ, pixel by pixel.
struct PixelDifference {
  std::size_t pixels = 0;
  /// Pixels whose four channels are each within `kBackendChannelSlack`.
  std::size_t close = 0;
  /// Largest difference of one channel anywhere.
  int largest = 0;
  [[nodiscard]] double closeFraction() const {
    return pixels == 0 ? 1.0 : static_cast<double>(close) / static_cast<double>(pixels);
  }
};

/// What the GPU backend may differ from the software one by: blending rounds in its own way.
/// A pixel covered by one and not the other, or showing another texel, is far off.
inline constexpr int kBackendChannelSlack = 3;
inline constexpr double kBackendCloseFraction = 0.995;
/// No pixel may differ by more in any channel.
inline constexpr int kBackendLargestDifference = 32;

/// `a` and `b`: straight RGBA of the same size.
[[nodiscard]] PixelDifference comparePixels(std::span<const std::uint8_t> a,
                                            std::span<const std::uint8_t> b);

/// Success when the pictures are of one size, at least kBackendCloseFraction of the pixels are
/// close and none is off by more than kBackendLargestDifference; the figures (with the largest
/// difference) are printed either way, so a run shows how close the backends are.
::testing::AssertionResult backendsAgree(const std::string& what,
                                         std::span<const std::uint8_t> software,
                                         std::span<const std::uint8_t> gles);

} // namespace test_support

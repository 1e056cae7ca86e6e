#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <random>
#include <utility>

namespace board_rules {

/// Draws from a std::mt19937 that give the same values with every C++ library. The engine's
/// raw output is fixed by the standard; the library's distributions are not, so the same seed
/// would play differently with libstdc++ and libc++. These follow the steps libstdc++ takes,
/// so the seeds recorded so far keep their games.

/// A value in [0, count), count > 0: the high half of a 64-bit product, redrawn when its low
/// half falls in the biased span.
inline std::uint32_t drawBelow(std::mt19937& random, std::uint32_t count) {
  auto product = static_cast<std::uint64_t>(static_cast<std::uint32_t>(random())) * count;
  auto low = static_cast<std::uint32_t>(product);
  if (low < count) {
    const std::uint32_t threshold = (0U - count) % count;
    while (low < threshold) {
      product = static_cast<std::uint64_t>(static_cast<std::uint32_t>(random())) * count;
      low = static_cast<std::uint32_t>(product);
    }
  }
  return static_cast<std::uint32_t>(product >> 32U);
}

/// A double in [0, 1) from two draws.
inline double drawUnit(std::mt19937& random) {
  double sum = static_cast<double>(static_cast<std::uint32_t>(random()));
  sum += static_cast<double>(static_cast<std::uint32_t>(random())) * 4294967296.0;
  const double value = sum / 18446744073709551616.0;
  return value >= 1.0 ? std::nextafter(1.0, 0.0) : value;
}

/// A float in [0, 1) from one draw.
inline float drawUnitFloat(std::mt19937& random) {
  const float value = static_cast<float>(static_cast<std::uint32_t>(random())) / 4294967296.0F;
  return value >= 1.0F ? std::nextafter(1.0F, 0.0F) : value;
}

/// Fisher-Yates from the back, each swap partner drawn with drawBelow: std::shuffle's steps
/// are the library's own.
template <typename Iterator> void drawShuffle(Iterator first, Iterator last, std::mt19937& random) {
  auto count = static_cast<std::uint32_t>(std::distance(first, last));
  for (; count > 1; --count) {
    const std::uint32_t pick = drawBelow(random, count);
    std::iter_swap(std::next(first, static_cast<std::ptrdiff_t>(count - 1)),
                   std::next(first, static_cast<std::ptrdiff_t>(pick)));
  }
}

} // namespace board_rules

#include "engine/random.h"

#include <random>

namespace engine {

namespace {

std::mt19937& generator() {
  static std::mt19937 state(kDefaultRandomSeed);
  return state;
}

} // namespace

std::int32_t random() {
  // The top 31 bits of a 32-bit draw; mt19937's output is fixed by the standard.
  return static_cast<std::int32_t>(generator()() >> 1U);
}

void seedRandom(std::uint32_t seed) { generator().seed(seed); }

float randomFloat01() {
  // 24 bits fill a float's mantissa exactly, so the result never rounds up to 1.
  constexpr float kScale = 1.0F / 16777216.0F;
  return static_cast<float>(random() >> 7) * kScale;
}

} // namespace engine

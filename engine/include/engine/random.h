#pragma once

#include <cstdint>

namespace engine {

/// Largest value `random()` returns (31 bits).
inline constexpr std::int32_t kRandomMax = 0x7FFFFFFF;

/// Next value of the engine's generator, 0..kRandomMax. One sequence per seed on every
/// platform. Main thread only.
[[nodiscard]] std::int32_t random();
/// Restarts the sequence; the generator starts as if seeded with kDefaultRandomSeed.
void seedRandom(std::uint32_t seed);
/// Next value scaled to [0, 1); consumes one `random()` value.
[[nodiscard]] float randomFloat01();

inline constexpr std::uint32_t kDefaultRandomSeed = 5489U;

} // namespace engine

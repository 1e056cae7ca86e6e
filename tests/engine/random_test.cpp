/*
 * Pins down the engine's random number source: equal seeds repeat a sequence, the default seed
 * reproduces the standard twister, and results stay within their ranges. The generator is state
 * shared by the whole process, so tests seed it before drawing and the fixture puts the default
 * seed back afterwards.
 */
#include "engine/random.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <set>
#include <vector>

namespace {

std::vector<std::int32_t> draw(std::size_t count) {
  std::vector<std::int32_t> values(count);
  for (auto& value : values)
    value = engine::random();
  return values;
}

class RandomTest : public ::testing::Test {
protected:
  void TearDown() override { engine::seedRandom(engine::kDefaultRandomSeed); }
};

TEST_F(RandomTest, SameSeedGivesSameSequence) {
  for (const std::uint32_t seed : {0U, 1U, 42U, 0xFFFFFFFFU}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    engine::seedRandom(seed);
    const auto first = draw(1000);
    engine::seedRandom(seed);
    EXPECT_EQ(draw(1000), first);
  }
}

TEST_F(RandomTest, DefaultSeedFollowsTheStandardMersenneTwister) {
  // The C++ standard fixes the 10000th output of a default-seeded std::mt19937 at 4123659995;
  // matching it means every platform replays the same boards.
  engine::seedRandom(engine::kDefaultRandomSeed);
  const auto values = draw(10000);
  // The engine drops the lowest of the 32 bits to stay non-negative: 4123659995 becomes
  // 2061829997.
  EXPECT_EQ(values.back(), static_cast<std::int32_t>(4123659995U >> 1U));
}

TEST_F(RandomTest, DifferentSeedsGiveDifferentSequences) {
  engine::seedRandom(1);
  const auto one = draw(100);
  engine::seedRandom(2);
  EXPECT_NE(draw(100), one);
}

TEST_F(RandomTest, ValuesStayInRangeAndUseAllBits) {
  engine::seedRandom(7);
  // Collects by OR the bits seen set in at least one draw; a bit stuck at zero would leave a gap.
  std::int32_t seenBits = 0;
  std::set<std::int32_t> distinct;
  for (const std::int32_t value : draw(10000)) {
    ASSERT_GE(value, 0);
    ASSERT_LE(value, engine::kRandomMax);
    seenBits |= value;
    distinct.insert(value);
  }
  EXPECT_EQ(seenBits, engine::kRandomMax); // bit 30 included: not a 15- or 16-bit generator
  // Leaves room for up to 99 repeated values among the 10000.
  EXPECT_GT(distinct.size(), 9900U);
}

TEST_F(RandomTest, Float01StaysInHalfOpenUnitRange) {
  engine::seedRandom(11);
  // The bounds start at the opposite ends so that the draws pull them apart.
  float low = 1.0F;
  float high = 0.0F;
  for (int i = 0; i < 10000; ++i) {
    const float value = engine::randomFloat01();
    ASSERT_GE(value, 0.0F);
    ASSERT_LT(value, 1.0F);
    low = std::min(low, value);
    high = std::max(high, value);
  }
  EXPECT_LT(low, 0.01F);
  EXPECT_GT(high, 0.99F);
}

} // namespace

#pragma once

#include <gtest/gtest.h>
#include <vector>

namespace test_support {

/// Whether `grants` (props in the order they were applied) is what `buyers` threads give that
/// each bought the bomb, the rocket and the colorful prop (1, 2, 3) in turn `rounds` times,
/// their purchases interleaved in any way but each thread's kept in order and none lost or
/// repeated.
[[nodiscard]] ::testing::AssertionResult grantsInBuyerOrder(const std::vector<int>& grants,
                                                            int buyers, int rounds);

} // namespace test_support

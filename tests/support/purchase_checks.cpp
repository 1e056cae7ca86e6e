#include "support/purchase_checks.h"

#include <array>
#include <cstddef>

namespace test_support {

::testing::AssertionResult grantsInBuyerOrder(const std::vector<int>& grants, int buyers,
                                              int rounds) {
  const auto expected = static_cast<std::size_t>(buyers) * static_cast<std::size_t>(rounds) * 3;
  if (grants.size() != expected) {
    return ::testing::AssertionFailure()
           << grants.size() << " grants applied, " << expected << " bought";
  }
  // Buyers waiting for prop p + 1 next. The threads run the same sequence, so which of the
  // waiting ones made a grant does not change what may follow.
  std::array<int, 3> waiting{buyers, 0, 0};
  for (std::size_t i = 0; i < grants.size(); ++i) {
    const int prop = grants[i];
    if (prop < 1 || prop > 3) {
      return ::testing::AssertionFailure() << "grant " << i << " is of prop " << prop;
    }
    auto& ready = waiting[static_cast<std::size_t>(prop - 1)];
    if (ready == 0) {
      return ::testing::AssertionFailure()
             << "grant " << i << " (prop " << prop << ") comes before the grant it follows";
    }
    --ready;
    ++waiting[static_cast<std::size_t>(prop % 3)];
  }
  if (waiting[0] != buyers) {
    return ::testing::AssertionFailure() << "a thread's last round is incomplete";
  }
  return ::testing::AssertionSuccess();
}

} // namespace test_support

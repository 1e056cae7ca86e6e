#pragma once

// The three props' ids, their settings keys and a purchase's grant, for everything that names
// a prop without a play layer in hand (the host's purchases, the runner, the tests).

#include <array>
#include <cstddef>

namespace game {

/// Prop ids, as `activeProp`, the shop offers and the prop operations take them; 0 is none.
inline constexpr int kNoProp = 0;
inline constexpr int kBomb = 1;
inline constexpr int kRocket = 2;
inline constexpr int kColorful = 3;

/// A purchase sets its prop's count to this (not raised by it: the shop is offered at 0).
inline constexpr int kGrantedPropCount = 3;

/// Whether `prop` is one of the three prop ids.
[[nodiscard]] constexpr bool isProp(int prop) { return prop >= kBomb && prop <= kColorful; }

/// The settings key holding the count of prop 1-3 ("bomb", "rocket", "colorful"); null for
/// other ids (a purchase from the host may name any).
[[nodiscard]] constexpr const char* propKey(int prop) {
  constexpr std::array<const char*, 3> kKeys = {"bomb", "rocket", "colorful"};
  return isProp(prop) ? kKeys[static_cast<std::size_t>(prop - kBomb)] : nullptr;
}

/// Hands a purchase of prop 1-3 to the running play layer (its `grantProp`); false when none
/// runs. Main thread only.
bool grantToPlayLayer(int prop);

/// Stores `kGrantedPropCount` under the key of prop 1-3 and flushes the settings store. False
/// when the flush failed (logged as a failure; the count stays in memory and goes with the next
/// save). Main thread only; not for other ids.
bool storeGrantedProp(int prop);

} // namespace game

#pragma once

#include <jni.h>
#include <vector>

namespace game {

/// Applies a successful purchase of prop 1-3 (1 bomb, 2 rocket, 3 colorful): with a play layer
/// running, its `grantProp`; without one the count 3 is stored under the prop's key and
/// flushed, so a paid prop is kept for the next play scene. Other ids are logged and ignored.
/// Main thread only.
void grantPurchase(int prop);

/// Hands a purchase over to the main thread: `grantPurchase(prop)` runs at the start of the
/// next frame, in the order the purchases arrived. Any thread.
void postPurchase(int prop);

/// Props granted by `grantPurchase`, in order, since the last `clearPurchaseGrants`. Main
/// thread only.
[[nodiscard]] const std::vector<int>& purchaseGrants();
void clearPurchaseGrants();

/// Binds the host activity's three native purchase methods to this program's entry points,
/// for a VM that did not load the game as a library (the desktop runner starts its own). False,
/// with a log line and no Java exception left pending, when the class or a method is missing.
/// Main thread only.
bool registerPurchaseNatives(JNIEnv* env);

} // namespace game

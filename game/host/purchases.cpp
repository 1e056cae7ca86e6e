/*
 * Carries a paid prop from the host's billing thread into the game. postPurchase queues the grant
 * on the stage, and grantPurchase then gives it to the running play layer or, without one, puts it
 * in storage. Each grant of a known prop is also recorded for later inspection.
 * registerPurchaseNatives binds the Java methods to the entry points that start this path.
 */
#include "host/purchases.h"

#include "engine/log.h"
#include "engine/stage.h"
#include "host/app_activity.h"
#include "host/purchase_entry_points.h"
#include "play/props.h"

#include <array>

namespace game {

namespace {

std::vector<int>& grants() {
  static std::vector<int> applied;
  return applied;
}

} // namespace

// Belongs on the main thread, as it changes the unguarded grant list and the play layer; other
// threads go through postPurchase.
void grantPurchase(int prop) {
  const char* key = propKey(prop);
  if (key == nullptr) {
    engine::log("purchase of unknown prop %d ignored", prop);
    return;
  }
  // Recorded before the outcome is known, so the list also holds grants that could not be saved.
  grants().push_back(prop);
  if (grantToPlayLayer(prop)) return;
  // Menu, loading scene or between scenes: nothing to close, but the paid prop must stay.
  if (storeGrantedProp(prop)) {
    engine::log("purchase of %s with no play scene: stored %d", key, kGrantedPropCount);
  } else {
    engine::log("purchase of %s with no play scene: %d granted but not saved", key,
                kGrantedPropCount);
  }
}

void postPurchase(int prop) {
  // The prop is captured by value because the task can run after this call has returned.
  engine::Stage::instance().post([prop] { grantPurchase(prop); });
}

const std::vector<int>& purchaseGrants() { return grants(); }

void clearPurchaseGrants() { grants().clear(); }

bool registerPurchaseNatives(JNIEnv* env) {
  if (env == nullptr) {
    engine::log("purchase natives: no JNI environment");
    return false;
  }
  jclass host = env->FindClass(kAppActivityClass);
  if (host == nullptr) {
    // A failed FindClass leaves a Java exception pending, which must be cleared before further JNI
    // calls.
    env->ExceptionClear();
    engine::log("purchase natives: class %s not found", kAppActivityClass);
    return false;
  }
  // JNINativeMethod takes non-const strings.
  static char hammer[] = "buyHammer";
  static char booms[] = "buyBooms";
  static char lightning[] = "buyLightning";
  static char signature[] = "()V";
  const std::array<JNINativeMethod, 3> methods{{
      {hammer, signature,
       reinterpret_cast<void*>(&Java_com_vemk_game_tarvok_AppActivity_buyHammer)},
      {booms, signature, reinterpret_cast<void*>(&Java_com_vemk_game_tarvok_AppActivity_buyBooms)},
      {lightning, signature,
       reinterpret_cast<void*>(&Java_com_vemk_game_tarvok_AppActivity_buyLightning)},
  }};
  // RegisterNatives returns 0 on success and a negative number on failure.
  const bool ok =
      env->RegisterNatives(host, methods.data(), static_cast<jint>(methods.size())) == 0;
  if (!ok) {
    // A class without one of these native methods makes RegisterNatives throw NoSuchMethodError.
    env->ExceptionClear();
    engine::log("purchase natives: %s lacks its native purchase methods", kAppActivityClass);
  }
  env->DeleteLocalRef(host);
  return ok;
}

} // namespace game

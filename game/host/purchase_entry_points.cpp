#include "host/purchase_entry_points.h"

#include "host/purchases.h"

extern "C" {

JNIEXPORT void JNICALL Java_com_vemk_game_tarvok_AppActivity_buyHammer(JNIEnv* /*env*/,
                                                                       jclass /*clazz*/) {
  game::postPurchase(1);
}

JNIEXPORT void JNICALL Java_com_vemk_game_tarvok_AppActivity_buyBooms(JNIEnv* /*env*/,
                                                                      jclass /*clazz*/) {
  game::postPurchase(2);
}

JNIEXPORT void JNICALL Java_com_vemk_game_tarvok_AppActivity_buyLightning(JNIEnv* /*env*/,
                                                                          jclass /*clazz*/) {
  game::postPurchase(3);
}

} // extern "C"

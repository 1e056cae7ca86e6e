/*
 * Turns each native purchase callback into a prop number for postPurchase, which carries it to the
 * main thread. The Java names differ from the props they grant.
 */
#include "host/purchase_entry_points.h"

#include "host/purchases.h"
#include "play/props.h"

extern "C" {

JNIEXPORT void JNICALL Java_com_vemk_game_tarvok_AppActivity_buyHammer(JNIEnv* /*env*/,
                                                                       jclass /*clazz*/) {
  game::postPurchase(game::kBomb);
}

// Grants the rocket, although the bomb is what buyHammer gives.
JNIEXPORT void JNICALL Java_com_vemk_game_tarvok_AppActivity_buyBooms(JNIEnv* /*env*/,
                                                                      jclass /*clazz*/) {
  game::postPurchase(game::kRocket);
}

JNIEXPORT void JNICALL Java_com_vemk_game_tarvok_AppActivity_buyLightning(JNIEnv* /*env*/,
                                                                          jclass /*clazz*/) {
  game::postPurchase(game::kColorful);
}

} // extern "C"

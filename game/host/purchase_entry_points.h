#pragma once

// Native methods of the host activity, called when a purchase has succeeded, on whatever
// thread the host's billing uses. Each only hands the grant over to the main thread.

#include <jni.h>

extern "C" {

/// The bomb (prop 1).
JNIEXPORT void JNICALL Java_com_vemk_game_tarvok_AppActivity_buyHammer(JNIEnv* env, jclass clazz);
/// The rocket (prop 2).
JNIEXPORT void JNICALL Java_com_vemk_game_tarvok_AppActivity_buyBooms(JNIEnv* env, jclass clazz);
/// The colorful prop (prop 3).
JNIEXPORT void JNICALL Java_com_vemk_game_tarvok_AppActivity_buyLightning(JNIEnv* env,
                                                                          jclass clazz);
} // extern "C"

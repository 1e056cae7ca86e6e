#pragma once
// The page's answer to the game's host calls: a Java VM whose environment routes the static
// methods of the host activity to the page's JavaScript host (quobiHost in pre.js), so the game
// calls its host through JNI exactly as on the phone.
// Supports: FindClass of the host activity, GetStaticMethodID of what the page's host has,
//   static calls of "()V", "(I)V" and "()I", local references, pending-exception checks,
//   NewStringUTF (kept until the next call on the main thread).
// Does not support: objects, fields, arrays, instance methods, other signatures (a lookup of
//   one fails as a missing method does), threads other than the main one.

#include <jni.h>

namespace runner {

/// The page's VM; hand it to JNI_OnLoad. Lives until the page goes.
JavaVM* webJavaVm();

/// Grants purchase `prop` (1 the bomb, 2 the rocket, 3 the colorful prop) through the host
/// activity's native method, as the phone's billing does once a purchase succeeded.
void grantWebPurchase(int prop);

} // namespace runner

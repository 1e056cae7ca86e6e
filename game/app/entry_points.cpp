// The two native entry points the host and its glue call when the library loads.

#include "app/game_app.h"
#include "engine/jni_helper.h"
#include "engine/log.h"

#include <jni.h>

#ifdef __ANDROID__
#include <android/log.h>
#endif

namespace {

void platformLogDebug(const char* tag, const char* text) {
#ifdef __ANDROID__
  __android_log_print(ANDROID_LOG_DEBUG, tag, "%s", text);
#else
  // Off the device the debug log stands in for the platform log.
  engine::log("D/%s: %s", tag, text);
#endif
}

} // namespace

extern "C" {

/// Library-load entry: keeps the VM for every later host call. Returns JNI 1.4.
JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void* /*reserved*/) {
  engine::JniHelper::setJavaVM(vm);
  return JNI_VERSION_1_4;
}

/// Application-creation entry, called once by the host glue with the host activity.
JNIEXPORT void JNICALL quobiCreateApplication(JNIEnv* /*env*/, jobject /*activity*/) {
  platformLogDebug("main", "quobiCreateApplication: creating GameApp");
  if (engine::Application::getInstance() != nullptr) {
    // A second call would register a second application; keep the first.
    engine::log("quobiCreateApplication: an application already exists; kept");
    return;
  }
  new game::GameApp(); // NOLINT: lives until the process ends, as the engine expects
}

} // extern "C"

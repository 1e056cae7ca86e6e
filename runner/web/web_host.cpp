/*
 * Builds a small Java VM from function tables, so that JNI calls end in the page's JavaScript
 * host. A caller takes the environment from the VM, looks up the class and then a method, and gets
 * an ID that a later static call resolves back to a name and signature for `quobi_host_call`. A
 * failed lookup raises a pending flag that stays up until it is cleared. The state is plain
 * globals without locks, so calls must stay on one thread. Purchases run the other way, from the
 * page into the game's native methods.
 */
#include "web_host.h"

#include "engine/log.h"
#include "host/app_activity.h"
#include "host/purchase_entry_points.h"

#include <cstdarg>
#include <cstring>
#include <emscripten.h>
#include <string>
#include <vector>

namespace runner {

namespace {

// The page's host: 1 when it has `name` with `signature`.
EM_JS(int, quobi_host_has, (const char* name, const char* signature),
      { return Module.quobiHost.has(UTF8ToString(name), UTF8ToString(signature)) ? 1 : 0; });
// Calls it; the result of an "I" method, 0 for the others.
EM_JS(int, quobi_host_call, (const char* name, const char* signature, int argc, int arg), {
  const args = argc > 0 ? [arg] : [];
  return Module.quobiHost.call(UTF8ToString(name), UTF8ToString(signature), args) | 0;
});

struct Method {
  std::string name;
  std::string signature;
};

/// Method IDs are indices into this list, plus one.
std::vector<Method>& methods() {
  // Entries are only ever added, so an ID once given out stays valid.
  static std::vector<Method> list;
  return list;
}

// The one class there is; any non-null handle stands for it.
int gActivityClass = 0;
bool gPendingException = false;
std::string gLastString;

jclass JNICALL findClass(JNIEnv* /*env*/, const char* name) {
  if (std::strcmp(name, game::kAppActivityClass) == 0)
    return reinterpret_cast<jclass>(&gActivityClass);
  gPendingException = true;
  return nullptr;
}

jmethodID JNICALL getStaticMethodId(JNIEnv* /*env*/, jclass clazz, const char* name,
                                    const char* signature) {
  // These are the signatures `callMethod` can pass on; a new one with arguments needs a branch
  // there too.
  const bool known = std::strcmp(signature, "()V") == 0 || std::strcmp(signature, "(I)V") == 0 ||
                     std::strcmp(signature, "()I") == 0;
  if (clazz == nullptr || !known || quobi_host_has(name, signature) == 0) {
    gPendingException = true;
    return nullptr;
  }
  auto& list = methods();
  // A repeated lookup returns the same ID instead of growing the list. The plus one keeps the
  // first ID from being null, which means failure.
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].name == name && list[i].signature == signature)
      return reinterpret_cast<jmethodID>(i + 1);
  }
  list.push_back(Method{name, signature});
  return reinterpret_cast<jmethodID>(list.size());
}

// Undoes the offset: ID 3 is `list[2]`, while 0 or an ID past the end gives null. The pointer is
// good only until the next lookup adds a method, as the vector may move.
const Method* methodOf(jmethodID id) {
  const auto index = reinterpret_cast<std::size_t>(id);
  auto& list = methods();
  return index >= 1 && index <= list.size() ? &list[index - 1] : nullptr;
}

int callMethod(jmethodID id, va_list args) {
  const Method* method = methodOf(id);
  if (method == nullptr) {
    engine::log("web host: call of an unknown method id");
    return 0;
  }
  // Only this signature carries an argument; reading one from `args` for the others would be
  // undefined behaviour.
  if (method->signature == "(I)V") {
    const jint arg = va_arg(args, jint);
    return quobi_host_call(method->name.c_str(), method->signature.c_str(), 1, arg);
  }
  return quobi_host_call(method->name.c_str(), method->signature.c_str(), 0, 0);
}

void JNICALL callStaticVoidMethodV(JNIEnv* /*env*/, jclass /*clazz*/, jmethodID id, va_list args) {
  callMethod(id, args);
}

jint JNICALL callStaticIntMethodV(JNIEnv* /*env*/, jclass /*clazz*/, jmethodID id, va_list args) {
  return callMethod(id, args);
}

jboolean JNICALL exceptionCheck(JNIEnv* /*env*/) {
  return gPendingException ? JNI_TRUE : JNI_FALSE;
}
void JNICALL exceptionClear(JNIEnv* /*env*/) { gPendingException = false; }
// Handles here are addresses of globals, so there is nothing to free.
void JNICALL deleteLocalRef(JNIEnv* /*env*/, jobject /*ref*/) {}
jstring JNICALL newStringUtf(JNIEnv* /*env*/, const char* text) {
  // One string serves all calls, so a new call changes the text behind an earlier handle. Null
  // text becomes an empty string.
  gLastString = text != nullptr ? text : "";
  return reinterpret_cast<jstring>(&gLastString);
}

JNINativeInterface_ makeFunctions() {
  // Entries not set below stay null, so a JNI function the game starts to use needs its entry here
  // first. The V forms are enough for static calls, because the C++ wrappers with variable
  // arguments go through them.
  JNINativeInterface_ table{};
  table.FindClass = findClass;
  table.GetStaticMethodID = getStaticMethodId;
  table.CallStaticVoidMethodV = callStaticVoidMethodV;
  table.CallStaticIntMethodV = callStaticIntMethodV;
  table.ExceptionCheck = exceptionCheck;
  table.ExceptionClear = exceptionClear;
  table.DeleteLocalRef = deleteLocalRef;
  table.NewStringUTF = newStringUtf;
  return table;
}

const JNINativeInterface_ gFunctions = makeFunctions();
JNIEnv gEnv{&gFunctions};

// Accepts any version and, like attaching, hands out the one shared environment.
jint JNICALL getEnv(JavaVM* /*vm*/, void** env, jint /*version*/) {
  *env = &gEnv;
  return JNI_OK;
}
jint JNICALL attachCurrentThread(JavaVM* /*vm*/, void** env, void* /*args*/) {
  *env = &gEnv;
  return JNI_OK;
}
jint JNICALL detachCurrentThread(JavaVM* /*vm*/) { return JNI_OK; }

JNIInvokeInterface_ makeInvoke() {
  JNIInvokeInterface_ table{};
  table.GetEnv = getEnv;
  table.AttachCurrentThread = attachCurrentThread;
  table.DetachCurrentThread = detachCurrentThread;
  return table;
}

const JNIInvokeInterface_ gInvoke = makeInvoke();
JavaVM gVm{&gInvoke};

} // namespace

JavaVM* webJavaVm() { return &gVm; }

void grantWebPurchase(int prop) {
  switch (prop) {
  case 1:
    Java_com_vemk_game_tarvok_AppActivity_buyHammer(&gEnv, nullptr);
    break;
  case 2:
    Java_com_vemk_game_tarvok_AppActivity_buyBooms(&gEnv, nullptr);
    break;
  case 3:
    Java_com_vemk_game_tarvok_AppActivity_buyLightning(&gEnv, nullptr);
    break;
  default:
    engine::log("web host: no purchase %d", prop);
  }
}

} // namespace runner

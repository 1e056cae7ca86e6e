// Races on purpose inside native methods that Java threads call, with the thread-sanitizer
// build's built-in suppressions linked in: the JVM's own threads are ignored there, and the
// check must still report a race in our code on the JVM's threads.

#include "engine/java_vm.h"

#include <cstdio>
#include <jni.h>
#include <string>
#include <vector>

namespace {

int gBought = 0;

void JNICALL racyPurchase(JNIEnv* /*env*/, jclass /*clazz*/) { gBought = gBought + 1; }

} // namespace

int main() {
  std::string error;
  const std::vector<std::string> options{std::string("-Djava.class.path=") + QUOBI_JVM_CLASSPATH,
                                         "-Xrs", "-XX:+DisableAttachMechanism"};
  auto vm = engine::EmbeddedJavaVm::start(QUOBI_LIBJVM, options, error);
  if (!vm) {
    std::fprintf(stderr, "jvm_race_probe: no JVM: %s\n", error.c_str());
    return 2;
  }
  JNIEnv* env = vm->env();
  jclass host = env->FindClass("com/vemk/game/tarvok/AppActivity");
  jclass stress = env->FindClass("com/vemk/game/tarvok/HostStress");
  if (host == nullptr || stress == nullptr) {
    std::fprintf(stderr, "jvm_race_probe: host classes not on the class path\n");
    return 2;
  }
  static char hammer[] = "buyHammer";
  static char booms[] = "buyBooms";
  static char lightning[] = "buyLightning";
  static char signature[] = "()V";
  auto* purchase = reinterpret_cast<void*>(&racyPurchase);
  const JNINativeMethod methods[] = {{hammer, signature, purchase},
                                     {booms, signature, purchase},
                                     {lightning, signature, purchase}};
  if (env->RegisterNatives(host, methods, 3) != 0) {
    std::fprintf(stderr, "jvm_race_probe: natives not bound\n");
    return 2;
  }
  jmethodID buy = env->GetStaticMethodID(stress, "buyFromThreads", "(II)J");
  env->CallStaticLongMethod(stress, buy, 2, 2000);
  if (env->ExceptionCheck()) {
    env->ExceptionDescribe();
    return 2;
  }
  std::printf("jvm_race_probe: %d purchases\n", gBought);
  return 0;
}

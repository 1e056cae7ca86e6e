/*
 * Starts a Java VM inside this process from a libjvm loaded at run time, and shuts it down again.
 * Starting loads the library, looks up the two JNI entry points, makes sure no VM is running,
 * creates one and registers it with JniHelper. Each failure returns null with the reason in error.
 */
#include "engine/java_vm.h"

#include "engine/jni_helper.h"

#include <clocale>
#include <dlfcn.h>

namespace engine {

namespace {

using CreateJavaVm = jint(JNICALL*)(JavaVM**, void**, void*);
using GetCreatedJavaVms = jint(JNICALL*)(JavaVM**, jsize, jsize*);

void* openLibjvm(const std::string& path, std::string& error) {
  // Never closed: a JVM cannot be unloaded from a process.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
  if (handle == nullptr) {
    const char* reason = dlerror();
    error = "cannot load " + path + ": " + (reason != nullptr ? reason : "unknown reason");
  }
  return handle;
}

} // namespace

std::unique_ptr<EmbeddedJavaVm> EmbeddedJavaVm::start(const std::string& libjvmPath,
                                                      const std::vector<std::string>& options,
                                                      std::string& error) {
  void* handle = openLibjvm(libjvmPath, error);
  if (handle == nullptr) return nullptr;
  auto create = reinterpret_cast<CreateJavaVm>(dlsym(handle, "JNI_CreateJavaVM"));
  auto created = reinterpret_cast<GetCreatedJavaVms>(dlsym(handle, "JNI_GetCreatedJavaVMs"));
  if (create == nullptr || created == nullptr) {
    error = libjvmPath + " has no JNI_CreateJavaVM";
    return nullptr;
  }
  jsize count = 0;
  JavaVM* existing = nullptr;
  if (created(&existing, 1, &count) == JNI_OK && count > 0) {
    error = "a Java VM already runs in this process";
    return nullptr;
  }

  // JavaVMOption takes a non-const char pointer, hence the copies. They must stay alive and
  // unmoved until create returns.
  std::vector<std::string> texts = options;
  std::vector<JavaVMOption> vmOptions;
  vmOptions.reserve(texts.size());
  for (auto& text : texts) {
    vmOptions.push_back(JavaVMOption{text.data(), nullptr});
  }
  JavaVMInitArgs args{};
  args.version = JNI_VERSION_1_8;
  args.nOptions = static_cast<jint>(vmOptions.size());
  args.options = vmOptions.data();
  // An option the VM does not recognize makes the start fail instead of being skipped.
  args.ignoreUnrecognized = JNI_FALSE;

  JavaVM* vm = nullptr;
  JNIEnv* env = nullptr;
  // The JVM switches the process to the environment's locale; number formatting and parsing
  // here (and the window's title encoding) must stay in the locale the program had.
  const char* current = std::setlocale(LC_ALL, nullptr);
  // Copied, because a later setlocale call may overwrite the string it returned.
  const std::string locale = current != nullptr ? current : "C";
  const jint status = create(&vm, reinterpret_cast<void**>(&env), &args);
  std::setlocale(LC_ALL, locale.c_str());
  if (status != JNI_OK || vm == nullptr || env == nullptr) {
    error = "the Java VM did not start (JNI_CreateJavaVM returned " + std::to_string(status) + ")";
    return nullptr;
  }
  JniHelper::setJavaVM(vm);
  return std::unique_ptr<EmbeddedJavaVm>(new EmbeddedJavaVm(vm, env));
}

EmbeddedJavaVm::~EmbeddedJavaVm() {
  // Unregistered before the VM is destroyed, so JniHelper stops handing out environments from it;
  // a different VM registered meanwhile is left alone.
  if (JniHelper::getJavaVM() == vm_) JniHelper::setJavaVM(nullptr);
  vm_->DestroyJavaVM();
}

} // namespace engine

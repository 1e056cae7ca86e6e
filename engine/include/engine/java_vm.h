#pragma once

#include <jni.h>
#include <memory>
#include <string>
#include <vector>

namespace engine {

/// A Java VM started inside this process from the JDK's libjvm, loaded at run time, so that
/// programs without a JVM still start. On the device the host's VM arrives through JNI_OnLoad
/// instead; this is for the desktop runner and the tests. A process gets one VM in its life:
/// after it is destroyed no other can be created. Main thread only.
class EmbeddedJavaVm {
public:
  /// Starts a VM with `options` (such as "-Djava.class.path=DIR") and hands it to the
  /// JniHelper. Null, with `error` set, when libjvm cannot be loaded or the VM does not start.
  static std::unique_ptr<EmbeddedJavaVm>
  start(const std::string& libjvmPath, const std::vector<std::string>& options, std::string& error);

  /// The JniHelper forgets the VM, then the VM is destroyed once its non-daemon threads end.
  ~EmbeddedJavaVm();
  EmbeddedJavaVm(const EmbeddedJavaVm&) = delete;
  EmbeddedJavaVm& operator=(const EmbeddedJavaVm&) = delete;

  [[nodiscard]] JavaVM* vm() const { return vm_; }
  /// The environment of the thread that started the VM.
  [[nodiscard]] JNIEnv* env() const { return env_; }

private:
  EmbeddedJavaVm(JavaVM* vm, JNIEnv* env) : vm_(vm), env_(env) {}
  JavaVM* vm_;
  JNIEnv* env_;
};

} // namespace engine

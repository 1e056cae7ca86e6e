#pragma once

#include <jni.h>
#include <string>

namespace engine {

/// A static Java method found by `JniHelper::getStaticMethodInfo`. `classID` is a local
/// reference owned by the caller (DeleteLocalRef when done); `env` belongs to the calling thread.
struct JniMethodInfo {
  JNIEnv* env = nullptr;
  jclass classID = nullptr;
  jmethodID methodID = nullptr;
};

/// Whether a failed static method lookup writes its own log line.
enum class JniLookupLog { Report, Quiet };

/// Access to the Java VM that loaded the native library. Any thread.
class JniHelper {
public:
  /// Stores the VM (from JNI_OnLoad); null forgets it.
  static void setJavaVM(JavaVM* vm);
  [[nodiscard]] static JavaVM* getJavaVM();
  /// The calling thread's environment, attaching the thread on first use (it is detached
  /// again when the thread ends). Null, with a log line, when there is no VM or attaching fails.
  [[nodiscard]] static JNIEnv* getEnv();
  /// Looks `method` with `signature` up on `classPath` ("com/example/Host"). False, with any
  /// Java exception cleared, when the VM, the class or the method is missing; a log line says
  /// which unless `logMode` is Quiet (callers that write their own lines).
  static bool getStaticMethodInfo(JniMethodInfo& info, const char* classPath, const char* method,
                                  const char* signature,
                                  JniLookupLog logMode = JniLookupLog::Report);
  /// A Java string from UTF-8 text (converted to the JVM's modified UTF-8); null when `env` is.
  /// Local reference owned by the caller.
  [[nodiscard]] static jstring newStringUTF(JNIEnv* env, const std::string& text);
};

} // namespace engine

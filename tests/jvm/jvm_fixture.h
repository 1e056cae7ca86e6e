#pragma once

// One real Java VM for the whole test program, started before the first test from the JDK's
// libjvm with the host class path the program was built for (QUOBI_JVM_CLASSPATH). The host
// class loads libquobiland_native.so with System.loadLibrary when it is first used, as the
// device's activity does, so JNI_OnLoad and the exported natives are the real path. The program
// links that same library, so the game the tests drive is the one the VM calls.

#include "support/game_fixture.h"

#include <jni.h>
#include <string>
#include <vector>

namespace jvm_test {

/// The VM, and the main thread's environment.
[[nodiscard]] JavaVM* vm();
[[nodiscard]] JNIEnv* env();
/// Whether JniHelper held no VM until the host class's library load handed it one.
[[nodiscard]] bool vmCameFromLibraryLoad();

/// The host's recorded calls since the last take ("rank()", "updateScore(42)").
[[nodiscard]] std::vector<std::string> takeJavaCalls();
/// Calls a static method of the host class that takes one argument and returns nothing.
void callHostClass(const char* method, const char* signature, jvalue argument);
/// Whether a Java exception is pending on the main thread (it is cleared and described).
[[nodiscard]] bool exceptionPending();

/// A millisecond of wall time, for threads of the host to get on.
void pauseBriefly();

/// A game fixture whose host records start empty.
class JvmGameTest : public test_support::GameFixture {
protected:
  void SetUp() override;
  void TearDown() override;
  /// Steps frames, pausing briefly between them, until `done` or about 10 s have passed.
  template <class Done> bool stepUntil(Done done);
};

template <class Done> bool JvmGameTest::stepUntil(Done done) {
  for (int i = 0; i < 10000; ++i) {
    if (done()) return true;
    advanceFrames(1);
    pauseBriefly();
  }
  return done();
}

} // namespace jvm_test

/*
 * Starts one Java VM for the whole test program and gives the tests their access to the host
 * class. A global test environment creates the VM, pins the host class and notes whether loading
 * the library handed over the VM; the free functions then work from that shared state. Each test's
 * setup and teardown only reset the host's purchase delay, and setup also drops old call records.
 * The JNI work here uses the environment of the main thread, so these helpers belong on that
 * thread.
 */
#include "jvm/jvm_fixture.h"

#include "engine/java_vm.h"
#include "engine/jni_helper.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

namespace jvm_test {

namespace {

constexpr const char* kHostClass = "com/vemk/game/tarvok/AppActivity";

struct VmState {
  std::unique_ptr<engine::EmbeddedJavaVm> vm;
  jclass host = nullptr; // global reference
  bool fromLibraryLoad = false;
};

// A function-local static is built on first use, so it does not depend on the order in which other
// files' globals are initialized.
VmState& state() {
  static VmState current;
  return current;
}

class JvmEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    std::vector<std::string> options{
        std::string("-Djava.class.path=") + QUOBI_JVM_CLASSPATH,
        std::string("-Djava.library.path=") + QUOBI_NATIVE_DIR,
        "-Dquobi.native.library=quobiland_native",
        "-Dquobi.host.quiet=true",
        "-Xmx256m",
        // The JVM's own SIGINT and SIGTERM handlers stay out of the test program, and so does
        // its attach listener thread, which nothing here uses.
        "-Xrs",
        "-XX:+DisableAttachMechanism",
    };
    if (const char* extra = std::getenv("QUOBI_JVM_OPTIONS")) {
      std::string words = extra;
      // Splits on single spaces with no quoting, so one option cannot contain a space. With "-Xint
      // -Xcheck:jni" the double space yields an empty word, which is dropped. For the last word
      // end is npos, and substr cuts the oversized length to what remains.
      for (std::size_t start = 0; start < words.size();) {
        const std::size_t end = words.find(' ', start);
        const std::string word = words.substr(start, end - start);
        if (!word.empty()) options.push_back(word);
        start = end == std::string::npos ? words.size() : end + 1;
      }
    }
    std::string error;
    auto& s = state();
    s.vm = engine::EmbeddedJavaVm::start(QUOBI_LIBJVM, options, error);
    ASSERT_NE(s.vm, nullptr) << error;
    // Forgotten again, so that only the library's JNI_OnLoad can hand the VM back.
    engine::JniHelper::setJavaVM(nullptr);
    JNIEnv* e = s.vm->env();
    jclass local = e->FindClass(kHostClass);
    ASSERT_NE(local, nullptr) << "host class not on " << QUOBI_JVM_CLASSPATH;
    s.host = static_cast<jclass>(e->NewGlobalRef(local));
    e->DeleteLocalRef(local);
    // The first static call runs the class's initializer, which loads the library.
    (void)takeJavaCalls();
    // If the initializer throws, the method lookup in takeJavaCalls() returns null and the list
    // comes back empty with the exception still pending, so the failure shows up here.
    ASSERT_FALSE(exceptionPending()) << "the host class did not load the game library";
    s.fromLibraryLoad = engine::JniHelper::getJavaVM() == s.vm->vm();
    // Without this, one failed handover would break every test that calls Java, instead of just
    // the one that checks the flag.
    if (!s.fromLibraryLoad) engine::JniHelper::setJavaVM(s.vm->vm());
  }

  void TearDown() override {
    auto& s = state();
    // The global reference has to go while the VM still exists, so the reset comes last. Both
    // checks cover a setup that stopped early.
    if (s.vm && s.host != nullptr) s.vm->env()->DeleteGlobalRef(s.host);
    s.host = nullptr;
    s.vm.reset();
  }
};

[[maybe_unused]] auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new JvmEnvironment); // NOLINT: gtest owns it

} // namespace

JavaVM* vm() { return state().vm ? state().vm->vm() : nullptr; }

JNIEnv* env() { return state().vm ? state().vm->env() : nullptr; }

bool vmCameFromLibraryLoad() { return state().fromLibraryLoad; }

// Describing comes before clearing, since a cleared exception can no longer be printed. A second
// call therefore returns false, as does a call without a VM.
bool exceptionPending() {
  JNIEnv* e = env();
  if (e == nullptr || e->ExceptionCheck() == JNI_FALSE) return false;
  e->ExceptionDescribe();
  e->ExceptionClear();
  return true;
}

std::vector<std::string> takeJavaCalls() {
  std::vector<std::string> calls;
  JNIEnv* e = env();
  const jclass host = state().host;
  if (e == nullptr || host == nullptr) return calls;
  const jmethodID take = e->GetStaticMethodID(host, "takeCalls", "()[Ljava/lang/String;");
  if (take == nullptr) return calls;
  auto* array = static_cast<jobjectArray>(e->CallStaticObjectMethod(host, take));
  if (array == nullptr) return calls;
  const jsize size = e->GetArrayLength(array);
  for (jsize i = 0; i < size; ++i) {
    auto* text = static_cast<jstring>(e->GetObjectArrayElement(array, i));
    const char* utf = e->GetStringUTFChars(text, nullptr);
    // The characters belong to the VM until released, so the string is copied first. Local
    // references are deleted one by one because this native thread does not return to Java, which
    // would free them.
    calls.emplace_back(utf);
    e->ReleaseStringUTFChars(text, utf);
    e->DeleteLocalRef(text);
  }
  e->DeleteLocalRef(array);
  return calls;
}

// The signature must agree with the union member that is set: .i for "(I)V", .j for "(J)V". A
// failed assertion leaves only this helper, so the calling test carries on with the failure
// recorded.
void callHostClass(const char* method, const char* signature, jvalue argument) {
  JNIEnv* e = env();
  ASSERT_NE(e, nullptr);
  const jmethodID id = e->GetStaticMethodID(state().host, method, signature);
  ASSERT_NE(id, nullptr) << method << signature;
  e->CallStaticVoidMethodA(state().host, id, &argument);
  ASSERT_FALSE(exceptionPending()) << method;
}

void pauseBriefly() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

void JvmGameTest::SetUp() {
  GameFixture::SetUp();
  ASSERT_NE(vm(), nullptr) << "no Java VM";
  callHostClass("setPurchaseDelayMillis", "(J)V", jvalue{.j = -1});
  (void)takeJavaCalls();
}

void JvmGameTest::TearDown() {
  GameFixture::TearDown();
  // Purchases stay pending unless a test asks for them.
  callHostClass("setPurchaseDelayMillis", "(J)V", jvalue{.j = -1});
}

} // namespace jvm_test

/*
 * Tests engine::JniHelper against a fake Java VM, so lookups run without a Java runtime. A test
 * builds a FakeJvm on its stack, hands its vm to setJavaVM, calls the helper, then compares the
 * recorded calls, the returned handles and the captured log with what it expects. The JNI tables
 * hold plain function pointers, so the callbacks reach their state through the static currentJvm,
 * which allows one FakeJvm at a time. Nothing in the fake is locked, so worker threads are joined
 * before their results are read.
 */
#include "engine/jni_helper.h"
#include "engine/log.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <ostream>
#include <set>
#include <thread>
#include <vector>

namespace {

/// A JavaVM and JNIEnv built from the real jni.h function tables; the few functions the helper
/// uses note their arguments and act on a tiny class table. Threads other than the one that made
/// the VM start detached, as native threads do.
class FakeJvm {
public:
  // The tables are value-initialised, so entries not assigned here stay null, and a helper that
  // starts using another JNI function needs an entry for it here. The constructing thread goes
  // into attached_, so GetEnv succeeds on it at once.
  FakeJvm() {
    invoke_.GetEnv = &FakeJvm::getEnv;
    invoke_.AttachCurrentThread = &FakeJvm::attachCurrentThread;
    invoke_.DetachCurrentThread = &FakeJvm::detachCurrentThread;
    native_.FindClass = &FakeJvm::findClass;
    native_.GetStaticMethodID = &FakeJvm::getStaticMethodId;
    native_.ExceptionCheck = &FakeJvm::exceptionCheck;
    native_.ExceptionClear = &FakeJvm::exceptionClear;
    native_.DeleteLocalRef = &FakeJvm::deleteLocalRef;
    native_.NewStringUTF = &FakeJvm::newStringUtf;
    vm.functions = &invoke_;
    env.functions = &native_;
    attached_.insert(std::this_thread::get_id());
    currentJvm = this;
  }
  ~FakeJvm() { currentJvm = nullptr; }
  // vm.functions, env.functions and currentJvm point into this object, so a copy would still use
  // the tables of the original.
  FakeJvm(const FakeJvm&) = delete;
  FakeJvm& operator=(const FakeJvm&) = delete;

  JavaVM vm{};
  JNIEnv env{};
  std::vector<std::string> calls;
  std::set<std::string> classes;
  std::set<std::string> methods; // "class.name signature"
  bool pendingException = false;
  bool failAttach = false;
  std::string lastUtf;
  // theClass, theString and theMethod serve as handles: the tests compare their addresses, not
  // their contents.
  _jclass theClass;
  _jstring theString;
  jmethodID theMethod = reinterpret_cast<jmethodID>(&methodToken_);

private:
  static FakeJvm& self() { return *currentJvm; }

  static jint JNICALL getEnv(JavaVM* vm, void** penv, jint version) {
    self().calls.push_back("GetEnv " + std::to_string(version));
    const bool attached = self().attached_.contains(std::this_thread::get_id());
    *penv = attached ? &self().env : nullptr;
    EXPECT_EQ(vm, &self().vm);
    return attached ? JNI_OK : JNI_EDETACHED;
  }
  static jint JNICALL attachCurrentThread(JavaVM* /*vm*/, void** penv, void* args) {
    // Non-null arguments change the recorded text to "AttachCurrentThread args", so comparing the
    // call list also checks that null was passed.
    self().calls.push_back(std::string("AttachCurrentThread") + (args == nullptr ? "" : " args"));
    if (self().failAttach) return JNI_ERR;
    self().attached_.insert(std::this_thread::get_id());
    *penv = &self().env;
    return JNI_OK;
  }
  static jint JNICALL detachCurrentThread(JavaVM* /*vm*/) {
    self().calls.push_back("DetachCurrentThread");
    // A thread id may be reused after its thread ends, so a stale entry could make a later thread
    // look attached.
    self().attached_.erase(std::this_thread::get_id());
    return JNI_OK;
  }
  static jclass JNICALL findClass(JNIEnv* /*env*/, const char* name) {
    self().calls.push_back(std::string("FindClass ") + name);
    if (self().classes.contains(name)) {
      // All found classes share the one theClass handle, so the name is kept here for
      // getStaticMethodId; the last class found counts.
      self().currentClass_ = name;
      return &self().theClass;
    }
    self().pendingException = true; // NoClassDefFoundError
    return nullptr;
  }
  static jmethodID JNICALL getStaticMethodId(JNIEnv* /*env*/, jclass clazz, const char* name,
                                             const char* sig) {
    self().calls.push_back(std::string("GetStaticMethodID ") + name + " " + sig);
    EXPECT_EQ(clazz, &self().theClass);
    // The key joins class, name and signature, as in "org/quobi/Host.buy (Ljava/lang/String;I)Z",
    // with a space that the helper's log text doesn't have.
    if (self().methods.contains(self().currentClass_ + "." + name + " " + sig)) {
      return self().theMethod;
    }
    self().pendingException = true; // NoSuchMethodError
    return nullptr;
  }
  static jboolean JNICALL exceptionCheck(JNIEnv* /*env*/) {
    return self().pendingException ? JNI_TRUE : JNI_FALSE;
  }
  static void JNICALL exceptionClear(JNIEnv* /*env*/) {
    self().calls.push_back("ExceptionClear");
    self().pendingException = false;
  }
  static void JNICALL deleteLocalRef(JNIEnv* /*env*/, jobject object) {
    self().calls.push_back(object == &self().theClass ? "DeleteLocalRef class"
                                                      : "DeleteLocalRef other");
  }
  static jstring JNICALL newStringUtf(JNIEnv* /*env*/, const char* utf) {
    // Copied as a C string, so a raw zero byte from the helper would cut the text short here and
    // fail the comparison.
    self().lastUtf = utf;
    return &self().theString;
  }

  static inline FakeJvm* currentJvm = nullptr;
  JNIInvokeInterface_ invoke_{};
  JNINativeInterface_ native_{};
  std::set<std::thread::id> attached_;
  std::string currentClass_;
  int methodToken_ = 0;
};

class JniHelperTest : public ::testing::Test {
protected:
  void SetUp() override { engine::Log::instance().setEcho(false); }
  // A test's FakeJvm is a local that has gone by now, so the helper's pointer is reset before
  // another test can use it.
  void TearDown() override {
    engine::JniHelper::setJavaVM(nullptr);
    engine::Log::instance().setEcho(true);
  }
};

TEST_F(JniHelperTest, WithoutVmEveryLookupFailsCleanly) {
  engine::JniHelper::setJavaVM(nullptr);
  engine::LogCapture capture;
  EXPECT_EQ(engine::JniHelper::getJavaVM(), nullptr);
  EXPECT_EQ(engine::JniHelper::getEnv(), nullptr);
  EXPECT_TRUE(capture.contains("no Java VM"));

  engine::JniMethodInfo info;
  info.env = reinterpret_cast<JNIEnv*>(&info); // stale values must not survive a failure
  EXPECT_FALSE(engine::JniHelper::getStaticMethodInfo(info, "org/quobi/Host", "rank", "()V"));
  EXPECT_EQ(info.env, nullptr);
  EXPECT_EQ(info.classID, nullptr);
  EXPECT_EQ(info.methodID, nullptr);
  EXPECT_TRUE(capture.contains("org/quobi/Host.rank()V"));
  capture.clear();
  EXPECT_FALSE(engine::JniHelper::getStaticMethodInfo(info, "org/quobi/Host", "rank", "()V",
                                                      engine::JniLookupLog::Quiet));
  EXPECT_TRUE(capture.lines().empty());
  EXPECT_EQ(engine::JniHelper::newStringUTF(nullptr, "x"), nullptr);
}

TEST_F(JniHelperTest, AttachedThreadGetsItsEnvironmentDirectly) {
  FakeJvm jvm;
  engine::JniHelper::setJavaVM(&jvm.vm);
  EXPECT_EQ(engine::JniHelper::getJavaVM(), &jvm.vm);
  EXPECT_EQ(engine::JniHelper::getEnv(), &jvm.env);
  EXPECT_EQ(jvm.calls, std::vector<std::string>{"GetEnv " + std::to_string(JNI_VERSION_1_6)});
}

TEST_F(JniHelperTest, DetachedThreadIsAttachedOnceAndDetachedAtExit) {
  FakeJvm jvm;
  engine::JniHelper::setJavaVM(&jvm.vm);
  JNIEnv* first = nullptr;
  JNIEnv* second = nullptr;
  // The worker isn't in attached_, so its first getEnv is told JNI_EDETACHED and attaches; the
  // second stops after GetEnv. The detach comes as the thread ends, which join() waits for, so it
  // is in calls by the comparison.
  std::thread worker([&] {
    first = engine::JniHelper::getEnv();
    second = engine::JniHelper::getEnv();
  });
  worker.join();
  EXPECT_EQ(first, &jvm.env);
  EXPECT_EQ(second, &jvm.env);
  const std::string getEnv = "GetEnv " + std::to_string(JNI_VERSION_1_6);
  EXPECT_EQ(jvm.calls, (std::vector<std::string>{getEnv, "AttachCurrentThread", getEnv,
                                                 "DetachCurrentThread"}));
}

TEST_F(JniHelperTest, FailedAttachGivesNullAndLogLine) {
  FakeJvm jvm;
  jvm.failAttach = true;
  engine::JniHelper::setJavaVM(&jvm.vm);
  engine::LogCapture capture;
  // env and found start with the values a success would give, so the checks fail unless the worker
  // overwrites them.
  JNIEnv* env = &jvm.env;
  bool found = true;
  std::thread worker([&] {
    env = engine::JniHelper::getEnv();
    engine::JniMethodInfo info;
    found = engine::JniHelper::getStaticMethodInfo(info, "org/quobi/Host", "rank", "()V");
  });
  worker.join();
  EXPECT_EQ(env, nullptr);
  EXPECT_FALSE(found);
  // One line comes from the direct getEnv and one from the lookup, which tries to attach again.
  EXPECT_EQ(capture.count("AttachCurrentThread failed"), 2U);
  EXPECT_EQ(std::count(jvm.calls.begin(), jvm.calls.end(), "DetachCurrentThread"), 0);
}

// One row of the lookup table: the arguments, and the exact JNI calls and log text they must lead
// to. logFragment is read just for rows with found false, since a successful lookup must log
// nothing.
struct LookupCase {
  const char* name;
  const char* classPath;
  const char* method;
  const char* signature;
  bool found;
  std::vector<std::string> calls; // after GetEnv
  const char* logFragment;
};

// NOLINTNEXTLINE(readability-identifier-naming): the name gtest looks for
void PrintTo(const LookupCase& c, std::ostream* out) { *out << c.name; }

class JniLookupTest : public JniHelperTest, public ::testing::WithParamInterface<LookupCase> {};

TEST_P(JniLookupTest, LooksUpStaticMethodsAndClearsFailures) {
  const LookupCase& c = GetParam();
  FakeJvm jvm;
  jvm.classes = {"org/quobi/Host"};
  jvm.methods = {"org/quobi/Host.rank ()V", "org/quobi/Host.buy (Ljava/lang/String;I)Z"};
  engine::JniHelper::setJavaVM(&jvm.vm);
  engine::LogCapture capture;

  engine::JniMethodInfo info;
  EXPECT_EQ(engine::JniHelper::getStaticMethodInfo(info, c.classPath, c.method, c.signature),
            c.found);
  std::vector<std::string> expected{"GetEnv " + std::to_string(JNI_VERSION_1_6)};
  expected.insert(expected.end(), c.calls.begin(), c.calls.end());
  EXPECT_EQ(jvm.calls, expected);
  EXPECT_FALSE(jvm.pendingException);
  if (c.found) {
    EXPECT_EQ(info.env, &jvm.env);
    EXPECT_EQ(info.classID, &jvm.theClass);
    EXPECT_EQ(info.methodID, jvm.theMethod);
    EXPECT_TRUE(capture.lines().empty());
  } else {
    EXPECT_EQ(info.methodID, nullptr);
    EXPECT_EQ(info.classID, nullptr);
    EXPECT_TRUE(capture.contains(c.logFragment));
  }

  // A quiet lookup finds the same and leaves the log to its caller.
  capture.clear();
  jvm.calls.clear();
  EXPECT_EQ(engine::JniHelper::getStaticMethodInfo(info, c.classPath, c.method, c.signature,
                                                   engine::JniLookupLog::Quiet),
            c.found);
  EXPECT_EQ(jvm.calls, expected);
  EXPECT_FALSE(jvm.pendingException);
  EXPECT_TRUE(capture.lines().empty());
}

// A found class reference goes to the caller in info.classID, so the Found row has no
// DeleteLocalRef. MissingMethod must release the class itself, after clearing the exception;
// MissingClass has nothing to release. The row names become part of the gtest names, so they must
// be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, JniLookupTest,
    ::testing::Values(LookupCase{"Found",
                                 "org/quobi/Host",
                                 "buy",
                                 "(Ljava/lang/String;I)Z",
                                 true,
                                 {"FindClass org/quobi/Host",
                                  "GetStaticMethodID buy (Ljava/lang/String;I)Z"},
                                 ""},
                      LookupCase{"MissingClass",
                                 "org/quobi/Gone",
                                 "rank",
                                 "()V",
                                 false,
                                 {"FindClass org/quobi/Gone", "ExceptionClear"},
                                 "class org/quobi/Gone not found"},
                      LookupCase{"MissingMethod",
                                 "org/quobi/Host",
                                 "rank",
                                 "(I)V",
                                 false,
                                 {"FindClass org/quobi/Host", "GetStaticMethodID rank (I)V",
                                  "ExceptionClear", "DeleteLocalRef class"},
                                 "org/quobi/Host.rank(I)V not found"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(JniHelperTest, NewStringUtfConvertsToModifiedUtf8) {
  FakeJvm jvm;
  struct Conversion {
    std::string input;
    std::string expected;
  };
  // Modified UTF-8 writes a zero byte as C0 80 and a character above U+FFFF as two three-byte
  // surrogates: U+1F600 is D83D DE00, hence ED A0 BD ED B8 80. Each malformed sequence in the
  // table becomes a single U+FFFD (EF BF BD), so ED A0 80 gives three bytes, not nine. The "b" is
  // a literal of its own because b is a hex digit and would join the \x80 before it.
  const Conversion conversions[] = {
      {"plain ascii", "plain ascii"},
      {"caf\xC3\xA9 \xE2\x98\x83", "caf\xC3\xA9 \xE2\x98\x83"},
      {std::string("a\0b", 3), "a\xC0\x80"
                               "b"},
      {"\xF0\x9F\x98\x80", "\xED\xA0\xBD\xED\xB8\x80"}, // U+1F600 as a surrogate pair
      {"x\xFFy", "x\xEF\xBF\xBDy"},                     // stray byte
      {"\xC0\xAF", "\xEF\xBF\xBD"},                     // overlong '/'
      {"\xED\xA0\x80", "\xEF\xBF\xBD"},                 // encoded surrogate
      {"end\xE2\x98", "end\xEF\xBF\xBD"},               // truncated sequence
      {"", ""},
  };
  for (const auto& conversion : conversions) {
    SCOPED_TRACE(conversion.input);
    EXPECT_EQ(engine::JniHelper::newStringUTF(&jvm.env, conversion.input), &jvm.theString);
    EXPECT_EQ(jvm.lastUtf, conversion.expected);
  }
}

} // namespace

/*
 * Gives native code a JNI environment on whichever thread it runs, finds static Java methods, and
 * makes Java strings from UTF-8. The registered VM is one atomic pointer shared by all threads; it
 * must be set before the lookups can succeed. A thread unknown to the VM is attached on first use
 * and detached when it ends. Text is decoded to code points and encoded again in the modified
 * UTF-8 that JNI expects.
 */
#include "engine/jni_helper.h"

#include "engine/log.h"

#include <atomic>
#include <cstdint>

namespace engine {

namespace {

std::atomic<JavaVM*> gJavaVM{nullptr};

/// Detaches a thread that `getEnv` attached when the thread ends; the VM refuses to shut down
/// while native threads stay attached.
struct AttachedThread {
  // Stays null on a thread that was attached elsewhere, so that thread is not detached here.
  JavaVM* vm = nullptr;
  AttachedThread() = default;
  AttachedThread(const AttachedThread&) = delete;
  AttachedThread& operator=(const AttachedThread&) = delete;
  ~AttachedThread() {
    if (vm != nullptr) vm->DetachCurrentThread();
  }
};

thread_local AttachedThread attachedThread;

/// The environment, or null with `reason` set.
JNIEnv* currentEnv(const char*& reason) {
  JavaVM* vm = gJavaVM.load();
  if (vm == nullptr) {
    reason = "no Java VM";
    return nullptr;
  }
  JNIEnv* env = nullptr;
  const jint status = vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6);
  // A thread already attached leaves here without being recorded; only an attachment made below is
  // undone at thread end.
  if (status == JNI_OK && env != nullptr) return env;
  if (status != JNI_EDETACHED) {
    reason = "GetEnv failed";
    return nullptr;
  }
  env = nullptr;
  if (vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) != JNI_OK ||
      env == nullptr) {
    reason = "AttachCurrentThread failed";
    return nullptr;
  }
  attachedThread.vm = vm;
  return env;
}

// A failed lookup leaves a Java exception pending, and most JNI calls are not allowed until it is
// cleared.
void clearPendingException(JNIEnv* env) {
  if (env->ExceptionCheck() == JNI_TRUE) env->ExceptionClear();
}

// Takes values up to 0xFFFF, as the longest form written is three bytes; larger ones are split by
// toModifiedUtf8 first. Example: U+00E9 becomes C3 A9.
void appendUtf8(std::string& out, std::uint32_t codePoint) {
  if (codePoint == 0) {
    // Modified UTF-8 never has a zero byte: U+0000 takes the two-byte form.
    out += '\xC0';
    out += '\x80';
  } else if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    out += static_cast<char>(0xC0 | (codePoint >> 6));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (codePoint >> 12));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
}

constexpr std::uint32_t kReplacement = 0xFFFD;

/// Next code point of `text` at `i` (advanced); malformed sequences give U+FFFD.
std::uint32_t decodeUtf8(const std::string& text, std::size_t& i) {
  const auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(text[at]); };
  // At least this byte is consumed on each call, so the caller's loop ends on malformed input too.
  // The caller ensures i is within the text.
  const std::uint8_t lead = byte(i++);
  if (lead < 0x80) return lead;
  struct Form {
    std::uint8_t mask, pattern, payload;
    std::size_t extra;
    std::uint32_t minimum; // smaller values in this form are overlong encodings
  };
  static constexpr Form kForms[] = {
      {0xE0, 0xC0, 0x1F, 1, 0x80}, {0xF0, 0xE0, 0x0F, 2, 0x800}, {0xF8, 0xF0, 0x07, 3, 0x10000}};
  const Form* form = nullptr;
  for (const auto& candidate : kForms) {
    if ((lead & candidate.mask) == candidate.pattern) form = &candidate;
  }
  if (form == nullptr) return kReplacement;
  const std::size_t extra = form->extra;
  const std::uint32_t minimum = form->minimum;
  std::uint32_t codePoint = lead & form->payload;
  for (std::size_t k = 0; k < extra; ++k) {
    // The offending byte is not consumed and starts the next character: C3 41 gives U+FFFD and
    // then 'A'.
    if (i >= text.size() || (byte(i) & 0xC0) != 0x80) return kReplacement;
    codePoint = (codePoint << 6) | (byte(i++) & 0x3FU);
  }
  const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
  // Refuses overlong forms, such as C0 80 for zero, as well as values past Unicode's end and
  // encoded surrogates.
  if (codePoint < minimum || codePoint > 0x10FFFF || surrogate) return kReplacement;
  return codePoint;
}

std::string toModifiedUtf8(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::uint32_t codePoint = decodeUtf8(text, i);
    if (codePoint >= 0x10000) {
      // Supplementary characters travel as a UTF-16 surrogate pair, each half encoded alone.
      const std::uint32_t offset = codePoint - 0x10000;
      // The upper ten bits go into the first half, the lower ten into the second: U+1F600 has
      // offset 0xF600 and gives D83D and DE00.
      appendUtf8(out, 0xD800 + (offset >> 10));
      appendUtf8(out, 0xDC00 + (offset & 0x3FF));
    } else {
      appendUtf8(out, codePoint);
    }
  }
  return out;
}

} // namespace

void JniHelper::setJavaVM(JavaVM* vm) { gJavaVM.store(vm); }

JavaVM* JniHelper::getJavaVM() { return gJavaVM.load(); }

JNIEnv* JniHelper::getEnv() {
  const char* reason = nullptr;
  JNIEnv* env = currentEnv(reason);
  if (env == nullptr) log("JniHelper: %s; no JNI environment for this thread", reason);
  return env;
}

bool JniHelper::getStaticMethodInfo(JniMethodInfo& info, const char* classPath, const char* method,
                                    const char* signature, JniLookupLog logMode) {
  // Cleared first, so a failed lookup leaves no pointers from an earlier one.
  info = {};
  const bool report = logMode == JniLookupLog::Report;
  if (classPath == nullptr || method == nullptr || signature == nullptr) {
    if (report) log("JniHelper: static method lookup without a class, name or signature");
    return false;
  }
  const char* reason = nullptr;
  JNIEnv* env = currentEnv(reason);
  if (env == nullptr) {
    if (report) log("JniHelper: %s; cannot find %s.%s%s", reason, classPath, method, signature);
    return false;
  }
  jclass classID = env->FindClass(classPath);
  if (classID == nullptr) {
    clearPendingException(env);
    if (report) log("JniHelper: class %s not found (for %s%s)", classPath, method, signature);
    return false;
  }
  jmethodID methodID = env->GetStaticMethodID(classID, method, signature);
  if (methodID == nullptr) {
    clearPendingException(env);
    env->DeleteLocalRef(classID);
    if (report) log("JniHelper: static method %s.%s%s not found", classPath, method, signature);
    return false;
  }
  info.env = env;
  // A local reference that passes to the caller: it is valid on this thread only, and the caller
  // deletes it when done.
  info.classID = classID;
  info.methodID = methodID;
  return true;
}

jstring JniHelper::newStringUTF(JNIEnv* env, const std::string& text) {
  if (env == nullptr) {
    log("JniHelper: newStringUTF without a JNI environment");
    return nullptr;
  }
  // A zero byte inside text does not cut the string short, since it was encoded as two nonzero
  // bytes. The result is a local reference, or null if the VM could not create the string.
  return env->NewStringUTF(toModifiedUtf8(text).c_str());
}

} // namespace engine

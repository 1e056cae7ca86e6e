#include "host/app_activity.h"

#include "engine/jni_helper.h"
#include "engine/log.h"
#include "engine/stage.h"

namespace game {

namespace {

std::vector<HostCallRecord>& records() {
  static std::vector<HostCallRecord> calls;
  return calls;
}

std::function<double()>& hostClock() {
  static std::function<double()> current;
  return current;
}

double now() { return hostClock() ? hostClock()() : engine::Stage::instance().getTotalTime(); }

/// Looks `method` up and records the call; the method info is set only when it was found.
bool lookUp(engine::JniMethodInfo& info, const char* method, const char* signature,
            std::vector<int> args) {
  // Quiet: every call site writes its own fixed lines, and a missing method is no fault.
  const bool found = engine::JniHelper::getStaticMethodInfo(info, kAppActivityClass, method,
                                                            signature, engine::JniLookupLog::Quiet);
  records().push_back(HostCallRecord{now(), method, signature, std::move(args), found});
  return found;
}

void finish(engine::JniMethodInfo& info) {
  // A Java exception left pending would break the next JNI call on this thread.
  if (info.env->ExceptionCheck() == JNI_TRUE) {
    engine::log("host call threw; cleared");
    info.env->ExceptionClear();
  }
  info.env->DeleteLocalRef(info.classID);
}

void logAfter(bool called, HostCallLog logMode) {
  if (logMode == HostCallLog::silent) return;
  if (called) engine::log("jni-java 存在");
  engine::log("jni-java函数执行完毕");
}

} // namespace

void callHost(const char* method, HostCallLog logMode) {
  engine::JniMethodInfo info;
  const bool found = lookUp(info, method, "()V", {});
  if (found) {
    info.env->CallStaticVoidMethod(info.classID, info.methodID);
    finish(info);
  }
  logAfter(found, logMode);
}

void callHost(const char* method, int arg, HostCallLog logMode) {
  engine::JniMethodInfo info;
  const bool found = lookUp(info, method, "(I)V", {arg});
  if (found) {
    info.env->CallStaticVoidMethod(info.classID, info.methodID, static_cast<jint>(arg));
    finish(info);
  }
  logAfter(found, logMode);
}

std::optional<int> callHostInt(const char* method) {
  engine::JniMethodInfo info;
  if (!lookUp(info, method, "()I", {})) return std::nullopt;
  const jint result = info.env->CallStaticIntMethod(info.classID, info.methodID);
  finish(info);
  return static_cast<int>(result);
}

const std::vector<HostCallRecord>& hostCalls() { return records(); }

void clearHostCalls() { records().clear(); }

void setHostCallClock(std::function<double()> clock) { hostClock() = std::move(clock); }

} // namespace game

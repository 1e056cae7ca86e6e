#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace game {

/// The host activity every static host method lives on.
inline constexpr const char* kAppActivityClass = "com/vemk/game/tarvok/AppActivity";

/// A static method of the host activity the game calls, with its JNI signature.
struct HostMethod {
  const char* name;
  const char* signature;
};

/// Every static host method the game calls; "isDianxinPhone" is the only one read back.
inline constexpr std::array<HostMethod, 14> kHostMethods{{
    {"showInterstitial", "()V"},
    {"goBuyHammer", "()V"},
    {"goBuyBooms", "()V"},
    {"goBuyLightning", "()V"},
    {"updateScore", "(I)V"},
    {"goFaceBook", "(I)V"},
    {"goGAdd", "(I)V"},
    {"rank", "()V"},
    {"googleSignedIn", "()V"},
    {"goOrvo", "()V"},
    {"goOrvoSd", "()V"},
    {"goTiklo", "()V"},
    {"goGood", "()V"},
    {"isDianxinPhone", "()I"},
}};

/// One host call as the game made it, for dumps and tests. `time` is game time in seconds (see
/// `setHostCallClock`); `found` says whether the method was there to call.
struct HostCallRecord {
  double time = 0;
  std::string method;
  std::string signature;
  std::vector<int> args;
  bool found = false;
};

/// Whether a host call site writes the two lines around the call ("jni-java 存在" after a made
/// call, "jni-java函数执行完毕" either way) or stays silent.
enum class HostCallLog { lines, silent };

/// Calls the host's static "()V" method `method`, looked up at call time (nothing is cached);
/// skipped when there is no VM or no such method. Main thread only.
void callHost(const char* method, HostCallLog logMode = HostCallLog::lines);
/// Calls the host's static "(I)V" method `method` with `arg`; as `callHost`.
void callHost(const char* method, int arg, HostCallLog logMode = HostCallLog::lines);
/// Calls the host's static "()I" method `method`: its result, or nothing when it is missing.
/// Writes no log line of its own.
std::optional<int> callHostInt(const char* method);

/// Every host call made since the last `clearHostCalls`, in order. Main thread only.
[[nodiscard]] const std::vector<HostCallRecord>& hostCalls();
void clearHostCalls();
/// Where the records' times come from (seconds); null: the stage's game time.
void setHostCallClock(std::function<double()> clock);

} // namespace game

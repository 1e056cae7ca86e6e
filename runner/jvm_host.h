#pragma once

#include "engine/java_vm.h"

#include <memory>
#include <string>

namespace runner {

/// Exit status when `--host jvm` was asked for and the JVM host could not be started.
inline constexpr int kNoJvmHostStatus = 5;

/// The project's desktop host activity (host/java) in a JVM of this process, the one the game's
/// host calls reach. Its purchase methods succeed after 1 s on a Java thread and call the game's
/// purchase natives, bound to this program; every host method prints one line ("host: rank()").
/// Main thread only; at most one per process.
class JvmHost {
public:
  /// Null, with `error` set, when there is no JVM, the host class is missing or its natives
  /// cannot be bound.
  static std::unique_ptr<JvmHost> start(std::string& error);
  /// Whether libjvm and the built host class are there (files only; nothing is loaded).
  [[nodiscard]] static bool available();

  ~JvmHost() = default;
  JvmHost(const JvmHost&) = delete;
  JvmHost& operator=(const JvmHost&) = delete;

private:
  explicit JvmHost(std::unique_ptr<engine::EmbeddedJavaVm> vm) : vm_(std::move(vm)) {}
  std::unique_ptr<engine::EmbeddedJavaVm> vm_;
};

} // namespace runner

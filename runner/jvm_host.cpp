#include "jvm_host.h"

#include "host/app_activity.h"
#include "host/purchases.h"

#include <filesystem>
#include <system_error>

#ifndef QUOBI_LIBJVM
#define QUOBI_LIBJVM ""
#endif
#ifndef QUOBI_HOST_CLASSPATH
#define QUOBI_HOST_CLASSPATH ""
#endif

namespace runner {

bool JvmHost::available() {
  std::error_code ec;
  return std::filesystem::exists(QUOBI_HOST_CLASSPATH, ec) &&
         std::filesystem::exists(QUOBI_LIBJVM, ec);
}

std::unique_ptr<JvmHost> JvmHost::start(std::string& error) {
  std::error_code ec;
  if (!std::filesystem::exists(QUOBI_HOST_CLASSPATH, ec)) {
    error = std::string("the host class is not built (") + QUOBI_HOST_CLASSPATH + ")";
    return nullptr;
  }
  auto vm = engine::EmbeddedJavaVm::start(QUOBI_LIBJVM,
                                          {std::string("-Djava.class.path=") + QUOBI_HOST_CLASSPATH,
                                           "-Xrs", "-XX:+DisableAttachMechanism",
                                           // A few host calls a minute need no collector
                                           // threads, no compiler threads, no big heap.
                                           "-XX:+UseSerialGC", "-Xint", "-XX:-UsePerfData",
                                           "-Xss512k", "-Xms4m", "-Xmx64m"},
                                          error);
  if (!vm) return nullptr;
  JNIEnv* env = vm->env();
  // This program is the game: the host class loads no library, its natives are bound here.
  if (!game::registerPurchaseNatives(env)) {
    error = std::string("cannot bind the purchase natives of ") + game::kAppActivityClass;
    return nullptr;
  }
  return std::unique_ptr<JvmHost>(new JvmHost(std::move(vm)));
}

} // namespace runner

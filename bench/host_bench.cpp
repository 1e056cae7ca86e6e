// Purchases from Java threads: 4 threads each call the three native purchase methods 1,000
// times while the game runs frames of the play scene; every grant is applied on the main thread
// (count set, stored, flushed, shop closed). The settings file lives on /dev/shm when there is
// one, as the figure is about the hand-over, not the disk.

#include "app/game_entry.h"
#include "engine/asset_lookup.h"
#include "engine/java_vm.h"
#include "engine/log.h"
#include "engine/settings_store.h"
#include "engine/stage.h"
#include "engine/view.h"
#include "host/purchases.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>
#include <unistd.h>

namespace {

// Passed to Java as the thread count and the rounds per thread. With three purchase methods a
// round, one iteration makes 4 x 1,000 x 3 = 12,000 native calls.
constexpr int kBuyers = 4;
constexpr int kRounds = 1000;

struct Host {
  std::unique_ptr<engine::EmbeddedJavaVm> vm;
  jclass stress = nullptr;
  jmethodID buy = nullptr;
};

// The function-local static keeps the VM and its handles for the whole process, because a JVM
// cannot be created again in a process that has already had one.
Host& host() {
  static Host h;
  return h;
}

bool startHost(std::string& error) {
  Host& h = host();
  if (h.vm) return true;
  // `-Xrs` keeps the VM from taking over signals such as SIGINT, so Ctrl-C still ends the bench in
  // the usual way.
  h.vm = engine::EmbeddedJavaVm::start(QUOBI_LIBJVM,
                                       {std::string("-Djava.class.path=") + QUOBI_JVM_CLASSPATH,
                                        "-Dquobi.host.quiet=true", "-Xrs",
                                        "-XX:+DisableAttachMechanism"},
                                       error);
  if (!h.vm) return false;
  JNIEnv* env = h.vm->env();
  // Binding comes before any Java code runs, since calling an unbound native method throws
  // UnsatisfiedLinkError.
  if (!game::registerPurchaseNatives(env)) {
    error = "purchase natives not bound";
    return false;
  }
  jclass local = env->FindClass("com/vemk/game/tarvok/HostStress");
  if (local == nullptr) {
    error = "HostStress not on the class path";
    return false;
  }
  // FindClass returns a local reference, valid only on this thread. The driver thread uses the
  // class too, so it needs a global one, which also keeps the method id valid.
  h.stress = static_cast<jclass>(env->NewGlobalRef(local));
  h.buy = env->GetStaticMethodID(h.stress, "buyFromThreads", "(II)J");
  return h.buy != nullptr;
}

void startPlayScene() {
  const std::filesystem::path folder =
      std::filesystem::path(std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp") /
      ("quobi_host_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  auto& settings = engine::SettingsStore::instance();
  settings.resetForTests();
  // The store points at the scratch folder before the game starts, so what the game saves goes
  // there.
  settings.setFilePath((folder / "settings.json").string());
  engine::Stage::instance().reset();
  engine::AssetLookup::instance().setSearchPaths({QUOBI_ASSETS_DIR});
  engine::Stage::instance().setView(engine::View::createWithRect("bench", {{0, 0}, {400, 640}}));
  std::string message;
  game::startGame(game::StartScene::Play, message);
  // 300 steps of 1/60 s put the scene 5 s into game time before anything is measured.
  for (int i = 0; i < 300; ++i)
    engine::Stage::instance().step(1.0 / 60);
}

void BM_PurchasesFromFourJavaThreads(benchmark::State& state) {
  engine::Log::instance().setEcho(false);
  std::string error;
  if (!startHost(error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  startPlayScene();
  double frames = 0;
  double grants = 0;
  double javaSeconds = 0;
  for (auto _ : state) {
    // Emptied each iteration, so the size read at the end counts this iteration's grants alone.
    game::clearPurchaseGrants();
    std::atomic<bool> done{false};
    jlong nanos = 0;
    // The Java call blocks until it returns, so it gets its own thread and leaves this one free to
    // step the stage. JNIEnv belongs to one thread, hence the attach and detach.
    std::thread driver([&] {
      JNIEnv* env = nullptr;
      JavaVM* vm = host().vm->vm();
      if (vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) == JNI_OK) {
        nanos = env->CallStaticLongMethod(host().stress, host().buy, kBuyers, kRounds);
        vm->DetachCurrentThread();
      }
      // Set even when attaching fails, or the frame loop below would never end; `nanos` then stays
      // 0.
      done = true;
    });
    while (!done.load()) {
      engine::Stage::instance().step(1.0 / 60);
      ++frames;
    }
    // `nanos` is a plain variable, and the join makes the driver's write visible before it is read
    // below.
    driver.join();
    // Purchases may arrive after the loop's last step has passed its hand-over, so one more frame
    // runs before the grants are counted.
    engine::Stage::instance().step(1.0 / 60);
    ++frames;
    grants += static_cast<double>(game::purchaseGrants().size());
    javaSeconds += static_cast<double>(nanos) / 1e9;
  }
  // The sums cover all iterations, so dividing gives figures per iteration.
  const auto runs = static_cast<double>(state.iterations());
  state.counters["grants"] = grants / runs;
  state.counters["frames"] = frames / runs;
  state.counters["java_s"] = javaSeconds / runs;
}

BENCHMARK(BM_PurchasesFromFourJavaThreads)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

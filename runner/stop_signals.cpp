#include "stop_signals.h"

#include <atomic>
#include <csignal>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace runner {

namespace {

std::atomic<int> gStopSignal{0};
std::mutex gWakerMutex;
std::function<void()> gWaker;

} // namespace

void startStopSignals() {
#ifdef __EMSCRIPTEN__
  // A page or a node process sends the module no signals, and a thread there cannot start.
  return;
#endif
  static std::once_flag started;
  std::call_once(started, [] {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
      struct sigaction current {};
      // An ignored signal is dropped before anyone could wait for it; it stays so.
      if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
      sigaddset(&set, signal);
    }
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return;
    // Waits in an ordinary thread, where the waker may take locks as no signal handler could.
    std::thread([set] {
      for (;;) {
        int signal = 0;
        if (sigwait(&set, &signal) != 0) continue;
        gStopSignal.store(signal);
        const std::lock_guard lock(gWakerMutex);
        if (gWaker) gWaker();
      }
    }).detach();
  });
}

int stopSignal() { return gStopSignal.load(); }

void setStopWaker(std::function<void()> waker) {
  const std::lock_guard lock(gWakerMutex);
  gWaker = std::move(waker);
}

} // namespace runner

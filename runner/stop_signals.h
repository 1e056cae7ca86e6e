#pragma once

#include <functional>

namespace runner {

/// Takes SIGTERM, SIGINT and SIGHUP on a thread of its own: each asks the run to stop, so the
/// run ends as at a `quit` (settings saved, files written) instead of dying. Blocks them in the
/// calling thread and every thread started after it, so call it first, before any other thread
/// starts; later calls do nothing. A signal the program was started with ignored (SIGINT in a
/// background job) stays ignored.
void startStopSignals();

/// The signal that asked the run to stop; 0 while none did. Any thread.
[[nodiscard]] int stopSignal();

/// Called on the signal thread when a signal asks the run to stop, to wake a loop that waits
/// (a window's event wait); null for none. Main thread only.
void setStopWaker(std::function<void()> waker);

} // namespace runner

/*
 * Runs call-backs after delays and at intervals, driven by one `update` per frame. Each timer is
 * owned by `timers_` or, when scheduled during an update or while `frameOpen_` is set, by
 * `pending_`; `byTarget_` holds plain pointers to the live ones for lookup. Removing a timer marks
 * it dead and takes it out of the index, and a later sweep frees it once no update is running.
 * Call-backs can therefore schedule and unschedule timers, their own included, while the update
 * loop is still walking the list.
 */
#include "engine/scheduler.h"

#include "engine/log.h"
#include "engine/node.h"
#include "engine/numbers.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace engine {

namespace {

// Frame times are summed in double; this absorbs their rounding (and float-typed inputs) so a
// timer due exactly at a frame boundary fires in that frame.
constexpr double kTimeEpsilon = 1e-6;

} // namespace

struct Scheduler::Timer {
  // Null means the timer is tied to no node and runs in every update.
  Node* target = nullptr;
  std::string key;
  Callback callback;
  double interval = 0;
  // Calls after the first: 0 fires once, 2 fires three times.
  unsigned repeat = 0;
  double delay = 0;
  // Counts toward `delay` while `delayPending` is set, and toward `interval` afterwards.
  double elapsed = 0;
  unsigned fired = 0;
  bool delayPending = false;
  bool dead = false;
};

Scheduler::Scheduler() = default;
Scheduler::~Scheduler() = default;

double Scheduler::secondsFromFloat(float seconds) { return doubleFromDecimal(seconds); }

void Scheduler::schedule(Node* target, const std::string& key, Callback callback, double interval,
                         unsigned repeat, double delay) {
  if (!callback) {
    log("Scheduler::schedule: empty call-back for \"%s\" ignored", key.c_str());
    return;
  }
  // A timer with the same target and key is replaced, which keeps the pair unique in the index.
  unschedule(target, key);
  auto timer = std::make_unique<Timer>();
  timer->target = target;
  timer->key = key;
  timer->callback = std::move(callback);
  // Negative, infinite and NaN values become 0, which means a call in each frame.
  timer->interval = std::isfinite(interval) ? std::max(0.0, interval) : 0.0;
  timer->repeat = repeat;
  timer->delay = std::isfinite(delay) ? std::max(0.0, delay) : 0.0;
  timer->delayPending = timer->delay > 0;
  byTarget_[target].push_back(timer.get());
  // A pending timer joins `timers_` at the end of the update, so it gets its first tick in the one
  // after.
  if (updating_ || frameOpen_) {
    pending_.push_back(std::move(timer));
  } else {
    timers_.push_back(std::move(timer));
  }
}

void Scheduler::kill(Timer& timer) {
  if (timer.dead) return;
  timer.dead = true;
  hasDead_ = true;
  auto found = byTarget_.find(timer.target);
  if (found == byTarget_.end()) return;
  // The index must drop the pointer now, because the sweep frees the timer without looking there.
  // Erasing the last one also destroys the target's vector.
  std::erase(found->second, &timer);
  if (found->second.empty()) byTarget_.erase(found);
}

void Scheduler::unschedule(const Node* target, const std::string& key) {
  auto found = byTarget_.find(target);
  if (found == byTarget_.end()) return;
  for (Timer* timer : found->second) {
    if (timer->key == key) {
      kill(*timer);
      // `kill` has just changed, or even destroyed, the vector being walked, so the loop must end
      // here.
      break;
    }
  }
  // During an update the timer being removed may be the one `tick` is still working on, so freeing
  // is left to the end of `update`.
  if (!updating_) collectGarbage();
}

void Scheduler::unscheduleAllForTarget(const Node* target) {
  auto found = byTarget_.find(target);
  if (found == byTarget_.end()) return;
  const std::vector<Timer*> timers = std::move(found->second);
  byTarget_.erase(found);
  for (Timer* timer : timers) {
    timer->dead = true;
    hasDead_ = true;
  }
  if (!updating_) collectGarbage();
}

void Scheduler::unscheduleAll() {
  for (auto& timer : timers_)
    timer->dead = true;
  for (auto& timer : pending_)
    timer->dead = true;
  byTarget_.clear();
  hasDead_ = true;
  if (!updating_) collectGarbage();
}

bool Scheduler::isScheduled(const Node* target, const std::string& key) const {
  auto found = byTarget_.find(target);
  if (found == byTarget_.end()) return false;
  return std::any_of(found->second.begin(), found->second.end(),
                     [&key](const Timer* timer) { return timer->key == key; });
}

// Dead timers leave the index at once, so they are not counted even before the sweep; pending ones
// are.
std::size_t Scheduler::getTimerCount() const {
  std::size_t count = 0;
  for (const auto& [target, timers] : byTarget_)
    count += timers.size();
  return count;
}

// Skips the timers `update` would skip and returns infinity when none is left. A pending delay of
// 2 with 0.5 elapsed gives 1.5.
double Scheduler::getTimeUntilNextFire() const {
  double soonest = std::numeric_limits<double>::infinity();
  for (const auto* timers : {&timers_, &pending_}) {
    for (const auto& timer : *timers) {
      if (timer->dead || (timer->target != nullptr && !timer->target->isRunning())) continue;
      const double remaining = timer->delayPending    ? timer->delay - timer->elapsed
                               : timer->interval <= 0 ? 0.0
                                                      : timer->interval - timer->elapsed;
      soonest = std::min(soonest, std::max(0.0, remaining));
    }
  }
  return soonest;
}

void Scheduler::fire(Timer& timer, double argument) {
  ++timer.fired;
  // Marked dead before the call, so the call-back may schedule the same key afresh.
  if (timer.repeat != kRepeatForever && timer.fired > timer.repeat) kill(timer);
  // The call-back may remove its own node from the tree; keep the node alive until it returns.
  const RefPtr<Node> keep(timer.target);
  timer.callback(static_cast<float>(argument));
}

void Scheduler::tick(Timer& timer, double dt) {
  // Checked after a call-back, which may have killed this timer or stopped its node.
  const auto active = [&timer] {
    return !timer.dead && (timer.target == nullptr || timer.target->isRunning());
  };
  timer.elapsed += dt;
  if (timer.delayPending) {
    if (timer.elapsed < timer.delay - kTimeEpsilon) return;
    // The overshoot counts toward the first interval: a delay of 1 reached at 1.25 leaves 0.25.
    timer.elapsed -= timer.delay;
    timer.delayPending = false;
    fire(timer, timer.delay);
    // The call at the end of the delay is this frame's call for a timer without an interval; going
    // on would fire it twice.
    if (!active() || timer.interval <= 0) return;
  }
  if (timer.interval <= 0) {
    fire(timer, dt);
    return;
  }
  // The remainder stays in `elapsed`, so the ticks never drift from the frame clock.
  while (timer.elapsed >= timer.interval - kTimeEpsilon) {
    // A long frame catches up with several calls: an interval of 0.1 and a frame of 0.35 give
    // three, leaving 0.05.
    timer.elapsed -= timer.interval;
    fire(timer, timer.interval);
    if (!active()) return;
  }
}

void Scheduler::update(double dt) {
  updating_ = true;
  // Timers scheduled by call-backs go to `pending_`, so indices stay valid.
  const std::size_t count = timers_.size();
  for (std::size_t i = 0; i < count; ++i) {
    Timer& timer = *timers_[i];
    if (timer.dead) continue;
    // Time does not advance for a node that isn't running, so its timers resume where they
    // stopped.
    if (timer.target != nullptr && !timer.target->isRunning()) continue;
    tick(timer, dt);
  }
  updating_ = false;
  frameOpen_ = false;
  for (auto& timer : pending_)
    timers_.push_back(std::move(timer));
  pending_.clear();
  collectGarbage();
}

void Scheduler::collectGarbage() {
  if (!hasDead_) return;
  // Cleared before the sweep, since destroying captures below may kill further timers and set it
  // again.
  hasDead_ = false;
  // Destroyed outside the containers: a call-back's captures may schedule or unschedule.
  std::vector<std::unique_ptr<Timer>> dead;
  const auto sweep = [&dead](std::vector<std::unique_ptr<Timer>>& timers) {
    auto keep = std::stable_partition(timers.begin(), timers.end(),
                                      [](const std::unique_ptr<Timer>& t) { return !t->dead; });
    std::move(keep, timers.end(), std::back_inserter(dead));
    timers.erase(keep, timers.end());
  };
  sweep(timers_);
  sweep(pending_);
  dead.clear();
}

} // namespace engine

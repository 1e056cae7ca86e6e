#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace engine {

class Node;

/// Timers keyed by (target, key). Owned by the stage; main thread only. Times in seconds.
/// A timer of a target that is not running is paused; a null target is never paused.
/// The scheduler does not retain targets: a node unschedules its timers when it is destroyed.
class Scheduler {
public:
  using Callback = std::function<void(float)>;
  /// Fire count beyond the first that never runs out.
  static constexpr unsigned kRepeatForever = 0xFFFFFFFEU;

  Scheduler();
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  /// Replaces any timer with the same target and key. interval 0 fires every frame with the
  /// frame's dt; otherwise it fires every `interval` (carrying the remainder, several times in
  /// one long frame), with the interval as argument. The first firing comes after `delay` when
  /// it is above 0. `repeat` counts firings after the first. A timer scheduled during an update
  /// starts counting in the next one.
  void schedule(Node* target, const std::string& key, Callback callback, double interval = 0,
                unsigned repeat = kRepeatForever, double delay = 0);
  /// Safe from inside any call-back, its own included.
  void unschedule(const Node* target, const std::string& key);
  void unscheduleAllForTarget(const Node* target);
  void unscheduleAll();
  [[nodiscard]] bool isScheduled(const Node* target, const std::string& key) const;
  /// Live timers (pending ones included).
  [[nodiscard]] std::size_t getTimerCount() const;
  /// Seconds until the next firing of a timer that is not paused: 0 when one fires every
  /// frame or is already due, infinity when there is none.
  [[nodiscard]] double getTimeUntilNextFire() const;

  /// Marks the start of a stage frame: timers scheduled from here on (by actions, say) wait
  /// for the update after this frame's.
  void beginFrame() { frameOpen_ = true; }
  /// Advances every active timer by dt seconds; ends the frame opened by `beginFrame`.
  void update(double dt);

  /// A float interval as the decimal the caller wrote (0.1F becomes 0.1), so that float
  /// intervals divide double frame times without drift.
  static double secondsFromFloat(float seconds);

private:
  struct Timer;
  void tick(Timer& timer, double dt);
  void fire(Timer& timer, double argument);
  void kill(Timer& timer);
  void collectGarbage();

  std::vector<std::unique_ptr<Timer>> timers_;
  std::vector<std::unique_ptr<Timer>> pending_;
  std::unordered_map<const Node*, std::vector<Timer*>> byTarget_;
  bool updating_ = false;
  bool frameOpen_ = false;
  bool hasDead_ = false;
};

} // namespace engine

#pragma once

#include "engine/geometry.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>

namespace game {
class PlayLayer;
}

namespace runner {

/// Grants purchases from a thread of its own through the host's purchase entry points, as the
/// host's billing calls them; they post the grant to the main thread. `grant` returns once the
/// entry point has returned, so the frame that sees the grant depends on nothing but the caller.
class PurchaseThread {
public:
  PurchaseThread();
  ~PurchaseThread();
  PurchaseThread(const PurchaseThread&) = delete;
  PurchaseThread& operator=(const PurchaseThread&) = delete;

  /// Prop 1-3; main thread.
  void grant(int prop);

private:
  void run();

  std::mutex mutex_;
  std::condition_variable changed_;
  int pending_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

/// Random play from a seed: taps anywhere, on board cells and on menu items of whatever scene
/// runs, prop drags onto the board, trips to the background and back, and purchase grants
/// from a second thread. The same seed with the same flags and settings file plays the same
/// run. Checks the game's invariants every frame. Main thread only.
class Monkey {
public:
  explicit Monkey(std::uint32_t seed);

  /// What is wrong with the stage and the play layer after the last step; nullopt when
  /// nothing is.
  std::optional<std::string> check();
  /// This frame's inputs, before its step.
  void act();

  [[nodiscard]] std::uint32_t seed() const { return seed_; }
  /// Inputs given so far, for the log line at the end of a run.
  [[nodiscard]] std::uint64_t taps() const { return taps_; }
  [[nodiscard]] std::uint64_t drags() const { return drags_; }
  [[nodiscard]] std::uint64_t trips() const { return trips_; }
  [[nodiscard]] std::uint64_t grants() const { return grants_; }
  [[nodiscard]] std::uint64_t backs() const { return backs_; }

private:
  int roll(int below);
  std::pair<int, int> randomCell();
  engine::Vec2 randomVisiblePoint();
  engine::Vec2 tapTarget();
  void startDrag();

  std::uint32_t seed_;
  std::mt19937 random_;
  PurchaseThread purchases_;
  // A drag in progress: frames left and where it goes.
  int dragFramesLeft_ = 0;
  engine::Vec2 dragAt_;
  engine::Vec2 dragStep_;
  // The board cell tapped last (row, col).
  std::optional<std::pair<int, int>> lastCell_;
  // Frames left in the background; 0 in the foreground.
  int backgroundFramesLeft_ = 0;
  // The play layer whose score is being watched, and its last score.
  const game::PlayLayer* watched_ = nullptr;
  int lastScore_ = 0;
  std::uint64_t taps_ = 0;
  std::uint64_t drags_ = 0;
  std::uint64_t trips_ = 0;
  std::uint64_t grants_ = 0;
  std::uint64_t backs_ = 0;
};

} // namespace runner

#pragma once

#include "engine/ref.h"

#include <cstddef>
#include <unordered_map>
#include <vector>

namespace engine {

class Action;
class Node;

/// Runs actions in the order they were added. Owned by the stage; main thread only.
/// A running action retains its target; the actions of a target that is not running are
/// paused; a finished or stopped action is dropped after the current update, releasing its
/// target then (so a node removed by its own action lives until the action's step is over).
class ActionManager {
public:
  ActionManager();
  ~ActionManager();
  ActionManager(const ActionManager&) = delete;
  ActionManager& operator=(const ActionManager&) = delete;

  /// Starts `action` on `target`; it is first stepped by the next update. An action already
  /// running is refused with a log line.
  void addAction(Action* action, Node* target);
  void removeAction(Action* action);
  void removeAllActionsFromTarget(const Node* target);
  void removeActionByTag(int tag, const Node* target);
  void removeAllActions();
  /// The first running action of `target` with the tag, or null.
  [[nodiscard]] Action* getActionByTag(int tag, const Node* target) const;
  [[nodiscard]] std::size_t getNumberOfRunningActionsInTarget(const Node* target) const;
  [[nodiscard]] std::size_t getNumberOfRunningActions() const;
  /// Which kinds of action the next update steps (those whose target is running).
  struct Activity {
    bool finite = false;
    /// Actions that never end by themselves (`Action::isEndless`).
    bool endless = false;
  };
  [[nodiscard]] Activity getActivity() const;
  /// The same for the actions of `target` alone: whether it is on its way somewhere, or only
  /// pulses or spins in place.
  [[nodiscard]] Activity getActivityOf(const Node* target) const;

  /// Steps every active action by dt seconds.
  void update(double dt) { update(dt, dt); }
  /// Steps the active actions that end by dt seconds, and the endless ones by `endlessDt`
  /// (not at all when it is 0).
  void update(double dt, double endlessDt);

private:
  struct Entry {
    RefPtr<Action> action;
    RefPtr<Node> target;
    bool removed = false;
  };
  void markRemoved(Entry& entry);
  void collectGarbage();

  std::vector<Entry> entries_;
  std::unordered_map<const Node*, std::size_t> liveCount_;
  bool updating_ = false;
  bool hasRemoved_ = false;
};

} // namespace engine

/*
 * Runs actions on nodes frame by frame. One flat list pairs actions with their targets in the
 * order added, and a count of live entries per target answers simple questions without a scan.
 * Removal has two phases: marking hides an entry from queries and lowers the count, and a later
 * sweep takes it off the list, stops the action and drops the references. While update() walks the
 * list the sweep waits for the end of the walk, so indexes stay valid when call-backs remove
 * actions.
 */
#include "engine/action_manager.h"

#include "engine/actions.h"
#include "engine/log.h"
#include "engine/node.h"

#include <algorithm>

namespace engine {

ActionManager::ActionManager() = default;
ActionManager::~ActionManager() = default;

void ActionManager::addAction(Action* action, Node* target) {
  if (action == nullptr || target == nullptr) {
    log("ActionManager::addAction: null action or target ignored");
    return;
  }
  for (const Entry& entry : entries_) {
    if (!entry.removed && entry.action.get() == action) {
      log("ActionManager::addAction: the action is already running; use clone() to run it twice");
      return;
    }
  }
  // Started before it is listed, so the first step finds the target and the start values already
  // set.
  action->startWithTarget(target);
  entries_.push_back(Entry{RefPtr<Action>(action), RefPtr<Node>(target), false});
  ++liveCount_[target];
}

// Marking twice is harmless, so the count drops once per entry. A target whose count reaches 0
// leaves the map (2, then 1, then erased), which is why the other methods read a missing key as
// "nothing runs here".
void ActionManager::markRemoved(Entry& entry) {
  if (entry.removed) return;
  entry.removed = true;
  hasRemoved_ = true;
  auto found = liveCount_.find(entry.target.get());
  if (found != liveCount_.end() && --found->second == 0) liveCount_.erase(found);
}

void ActionManager::removeAction(Action* action) {
  if (action == nullptr) return;
  for (Entry& entry : entries_) {
    if (!entry.removed && entry.action.get() == action) {
      markRemoved(entry);
      break;
    }
  }
  if (!updating_) collectGarbage();
}

void ActionManager::removeAllActionsFromTarget(const Node* target) {
  if (liveCount_.find(target) == liveCount_.end()) return;
  for (Entry& entry : entries_) {
    if (!entry.removed && entry.target.get() == target) markRemoved(entry);
  }
  if (!updating_) collectGarbage();
}

// Removes just the first live match in the order added; further actions with the same tag keep
// running.
void ActionManager::removeActionByTag(int tag, const Node* target) {
  if (liveCount_.find(target) == liveCount_.end()) return;
  for (Entry& entry : entries_) {
    if (!entry.removed && entry.target.get() == target && entry.action->getTag() == tag) {
      markRemoved(entry);
      break;
    }
  }
  if (!updating_) collectGarbage();
}

void ActionManager::removeAllActions() {
  for (Entry& entry : entries_)
    markRemoved(entry);
  if (!updating_) collectGarbage();
}

Action* ActionManager::getActionByTag(int tag, const Node* target) const {
  if (liveCount_.find(target) == liveCount_.end()) return nullptr;
  for (const Entry& entry : entries_) {
    if (!entry.removed && entry.target.get() == target && entry.action->getTag() == tag) {
      return entry.action.get();
    }
  }
  return nullptr;
}

std::size_t ActionManager::getNumberOfRunningActionsInTarget(const Node* target) const {
  auto found = liveCount_.find(target);
  return found == liveCount_.end() ? 0 : found->second;
}

std::size_t ActionManager::getNumberOfRunningActions() const {
  std::size_t count = 0;
  for (const auto& [target, live] : liveCount_)
    count += live;
  return count;
}

// Stops at the first finite action, so `endless` may be unset then although an endless action
// follows in the list. getActivityOf() looks at all entries of its target instead.
ActionManager::Activity ActionManager::getActivity() const {
  Activity activity;
  for (const Entry& entry : entries_) {
    if (entry.removed || !entry.target->isRunning()) continue;
    (entry.action->isEndless() ? activity.endless : activity.finite) = true;
    if (activity.finite) break;
  }
  return activity;
}

ActionManager::Activity ActionManager::getActivityOf(const Node* target) const {
  Activity activity;
  if (getNumberOfRunningActionsInTarget(target) == 0 || !target->isRunning()) return activity;
  for (const Entry& entry : entries_) {
    if (entry.removed || entry.target.get() != target) continue;
    (entry.action->isEndless() ? activity.endless : activity.finite) = true;
  }
  return activity;
}

// Finite actions advance by dt and endless ones by endlessDt; an endlessDt of 0 holds the endless
// ones still for this frame. Entries whose target is not running stay listed and simply do not
// advance.
void ActionManager::update(double dt, double endlessDt) {
  updating_ = true;
  // Actions added by call-backs land past `count` and wait for the next frame. The vector may
  // grow meanwhile, so entries are reached by index, never by a kept reference.
  const std::size_t count = entries_.size();
  for (std::size_t i = 0; i < count; ++i) {
    if (entries_[i].removed || !entries_[i].target->isRunning()) continue;
    // A reference of its own, since a call-back may add actions and so move the entries during the
    // step.
    const RefPtr<Action> action = entries_[i].action;
    if (!action->isEndless()) {
      action->step(dt);
    } else if (endlessDt > 0) {
      action->step(endlessDt);
    }
    // Reached by index again after the step; a call-back may have marked the entry already, which
    // markRemoved() ignores.
    if (action->isDone()) markRemoved(entries_[i]);
  }
  updating_ = false;
  collectGarbage();
}

void ActionManager::collectGarbage() {
  if (!hasRemoved_) return;
  // Cleared before any foreign code runs: a removal made from stop() or a destructor sets it anew
  // and sweeps with a local list of its own.
  hasRemoved_ = false;
  std::vector<Entry> removed;
  // The stable form keeps the remaining actions in the order added, which is also the order they
  // step in.
  auto keep = std::stable_partition(entries_.begin(), entries_.end(),
                                    [](const Entry& entry) { return !entry.removed; });
  std::move(keep, entries_.end(), std::back_inserter(removed));
  entries_.erase(keep, entries_.end());
  // Stopped and released only now, with the list consistent: releasing a target may destroy it.
  for (Entry& entry : removed)
    entry.action->stop();
  removed.clear();
}

} // namespace engine

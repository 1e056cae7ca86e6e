#pragma once

#include "engine/action_manager.h"
#include "engine/geometry.h"
#include "engine/ref.h"
#include "engine/scheduler.h"
#include "engine/touch.h"
#include "engine/view.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace engine {

class Renderer;
class Scene;

/// The running loop: one scene, its actions, timers, touches and rendering. Time is passed in
/// through `step`; nothing here reads a clock. Main thread only, except `post`.
class Stage {
public:
  /// Length of the cross-fade of `replaceScene`, seconds.
  static constexpr double kTransitionDuration = 0.5;

  static Stage& instance();
  Stage(const Stage&) = delete;
  Stage& operator=(const Stage&) = delete;

  /// Back to a fresh stage: scenes exited and released, actions, timers, posted functions and
  /// the touch dropped, time and frame count 0, animating, no view, no renderer; the audio
  /// records are stamped with this stage's time again. For tests.
  void reset();

  /// The first scene (or an instant switch when one runs, with no cross-fade).
  void runWithScene(Scene* scene);
  /// Cross-fades to `scene` over kTransitionDuration; the new scene enters now, the old one
  /// exits, is cleaned up and released when the fade ends. A replace during a fade finishes
  /// the fade first.
  void replaceScene(Scene* scene);
  /// The scene shown (the incoming one during a cross-fade); null before the first.
  [[nodiscard]] Scene* getRunningScene() const { return runningScene_.get(); }
  /// The scene fading out; null when no cross-fade runs.
  [[nodiscard]] Scene* getOutgoingScene() const { return outgoingScene_.get(); }
  [[nodiscard]] bool isInTransition() const { return outgoingScene_.get() != nullptr; }

  /// One frame of dt seconds: posted functions, actions, timers, the cross-fade, rendering into
  /// the renderer (if any), then the autorelease pool drain. While stopped it only runs the
  /// posted functions: a purchase confirmed while the game is in the background is applied and
  /// stored then, not left in a queue that dies with the process.
  void step(double dt);
  /// Seconds until a `step` would change anything (advance an action, fire a timer, move the
  /// cross-fade on, run a posted function): 0 when the next frame does, infinity when nothing
  /// is waiting (stopped with nothing posted, or a still scene with no timer). Endless actions
  /// alone (ambient motion) are due every `getEndlessActionInterval`. Input may change the scene
  /// sooner. A real-time loop may sleep that long; the manual clock of tests ignores it.
  [[nodiscard]] double getTimeUntilDue();
  /// Seconds between the steps of endless actions (ambient motion); 0 (the default) steps them
  /// every frame. Otherwise they step only as game time passes a whole multiple of it, by one
  /// interval each multiple passed, whatever else moves; a scene whose only motion is endless
  /// actions needs a frame only then. A real-time loop sets it to spend less on ambient motion.
  void setEndlessActionInterval(double seconds) { endlessActionInterval_ = seconds; }
  [[nodiscard]] double getEndlessActionInterval() const { return endlessActionInterval_; }
  /// Whether the only motion is endless actions (with an interval set): nothing posted, no
  /// cross-fade, no action that ends. A real-time loop then steps in whole intervals, so that
  /// ambient motion repeats exactly; timers fire at those steps.
  [[nodiscard]] bool isAmbientOnly();
  /// Game seconds until endless actions next step (0 without an interval).
  [[nodiscard]] double getTimeUntilEndlessStep() const;
  /// Called by `post`, on the posting thread, so a loop that sleeps can wake up; null for none.
  void setWakeHandler(std::function<void()> handler);

  /// Seconds of game time stepped so far.
  [[nodiscard]] double getTotalTime() const { return totalTime_; }
  /// Frames stepped so far.
  [[nodiscard]] std::uint64_t getFrameCount() const { return frameCount_; }

  /// While stopped (background), `step` advances nothing and only runs posted functions.
  void stopAnimation() { animating_ = false; }
  void startAnimation() { animating_ = true; }
  [[nodiscard]] bool isAnimating() const { return animating_; }
  /// Seconds per frame wanted by the platform loop (1/60 by default).
  void setAnimationInterval(double seconds) { animationInterval_ = seconds; }
  [[nodiscard]] double getAnimationInterval() const { return animationInterval_; }
  void setDisplayStats(bool on) { displayStats_ = on; }
  [[nodiscard]] bool isDisplayStats() const { return displayStats_; }

  /// Retained. Visible size and origin come from it.
  void setView(View* view);
  [[nodiscard]] View* getView() const { return view_.get(); }
  /// Design units; (0, 0) without a view.
  [[nodiscard]] Size getVisibleSize() const;
  [[nodiscard]] Vec2 getVisibleOrigin() const;
  /// The design resolution; (0, 0) without a view.
  [[nodiscard]] Size getWinSize() const;

  /// Not owned; must outlive its installation. Null renders nothing.
  void setRenderer(Renderer* renderer) { renderer_ = renderer; }
  [[nodiscard]] Renderer* getRenderer() const { return renderer_; }
  /// Draws the current frame into `renderer` exactly as `step` would (cross-fade included),
  /// advancing nothing: for screenshots. The installed renderer is not touched.
  void renderTo(Renderer& renderer);
  /// Colour of the bars beside the design area when the view letterboxes it.
  static constexpr Color4B kLetterboxColor{28, 28, 30, 255};

  [[nodiscard]] Scheduler& getScheduler() { return scheduler_; }
  [[nodiscard]] ActionManager& getActionManager() { return actionManager_; }
  [[nodiscard]] TouchDispatcher& getTouchDispatcher() { return touches_; }

  /// Runs `function` on the main thread at the start of the next frame. Any thread.
  void post(std::function<void()> function);
  /// Runs the functions posted so far, now; for a loop that ends before its next frame.
  /// Returns how many ran. Main thread only.
  std::size_t runPosted();

  /// Single-touch input in design units. Nothing is delivered during a cross-fade.
  void handleTouchBegan(Vec2 designPoint);
  void handleTouchMoved(Vec2 designPoint);
  void handleTouchEnded(Vec2 designPoint);
  void handleTouchCancelled(Vec2 designPoint);

private:
  Stage() = default;
  ~Stage();
  void installAudioClock();
  void drawLetterbox(Renderer& renderer) const;
  void finishTransition();
  void render();

  RefPtr<Scene> runningScene_;
  RefPtr<Scene> outgoingScene_;
  double transitionElapsed_ = 0;
  bool transitionFresh_ = false;
  bool inStep_ = false;
  double totalTime_ = 0;
  std::uint64_t frameCount_ = 0;
  bool animating_ = true;
  double animationInterval_ = 1.0 / 60.0;
  double endlessActionInterval_ = 0;
  /// The whole intervals of endless actions in `time` game seconds.
  [[nodiscard]] long long endlessStepOf(double time) const;
  bool displayStats_ = false;
  RefPtr<View> view_;
  Renderer* renderer_ = nullptr;
  ActionManager actionManager_;
  Scheduler scheduler_;
  TouchDispatcher touches_;
  std::mutex postMutex_;
  std::vector<std::function<void()>> posted_;
  std::function<void()> wake_;
};

} // namespace engine

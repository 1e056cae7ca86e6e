/*
 * Drives the frame loop and tells its host how long it may wait before the next step. A step runs
 * posted functions, then actions, timers and the scene fade, then renders and drains the
 * autorelease pool. During a fade two scenes are alive: the new one has already entered, and the
 * old one exits and is cleaned up when the fade ends. Only the posted functions and the wake
 * handler are guarded by a mutex, so everything else belongs on the thread that steps.
 */
#include "engine/stage.h"

#include "engine/audio.h"
#include "engine/layer.h"
#include "engine/log.h"
#include "engine/renderer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace engine {

namespace {

// Frame times that add up just short of the fade's length through rounding still end it, instead
// of costing one more frame.
constexpr double kTimeEpsilon = 1e-6;

} // namespace

Stage::~Stage() = default;

Stage& Stage::instance() {
  // Never destroyed: nodes released during static destruction still reach the scheduler.
  static auto* stage = [] {
    auto* created = new Stage();
    created->installAudioClock();
    return created;
  }();
  return *stage;
}

void Stage::installAudioClock() {
  // The clock is stage time, which stands still while animation is off.
  Audio::instance().setClock([this] { return totalTime_; });
}

void Stage::reset() {
  touches_.reset();
  // Both scenes leave the members first, so code run by onExit or cleanup no longer finds them as
  // current.
  RefPtr<Scene> outgoing = std::move(outgoingScene_);
  RefPtr<Scene> running = std::move(runningScene_);
  for (Scene* scene : {outgoing.get(), running.get()}) {
    if (scene == nullptr) continue;
    if (scene->isRunning()) scene->onExit();
    scene->cleanup();
  }
  outgoing.reset();
  running.reset();
  actionManager_.removeAllActions();
  scheduler_.unscheduleAll();
  {
    const std::lock_guard lock(postMutex_);
    posted_.clear();
  }
  // Frees what the exiting scenes put in the pool now, not at the next step.
  AutoreleasePool::instance().drain();
  transitionElapsed_ = 0;
  transitionFresh_ = false;
  totalTime_ = 0;
  frameCount_ = 0;
  animating_ = true;
  animationInterval_ = 1.0 / 60.0;
  endlessActionInterval_ = 0;
  displayStats_ = false;
  view_.reset();
  renderer_ = nullptr;
  // Takes postMutex_ itself, hence outside the locked block above.
  setWakeHandler(nullptr);
  installAudioClock();
}

// Switches without a fade: the old scene exits and is cleaned up before the new one enters.
void Stage::runWithScene(Scene* scene) {
  if (scene == nullptr) {
    log("Stage::runWithScene: null scene ignored");
    return;
  }
  if (scene == runningScene_.get()) return;
  if (isInTransition()) finishTransition();
  touches_.cancelActiveTouch();
  RefPtr<Scene> old = std::move(runningScene_);
  if (old) {
    if (old->isRunning()) old->onExit();
    old->cleanup();
  }
  runningScene_ = scene;
  scene->onEnter();
}

void Stage::replaceScene(Scene* scene) {
  if (scene == nullptr) {
    log("Stage::replaceScene: null scene ignored");
    return;
  }
  if (!runningScene_) {
    runWithScene(scene);
    return;
  }
  if (scene == runningScene_.get()) {
    log("Stage::replaceScene: the scene is already running; ignored");
    return;
  }
  // Only one outgoing scene can be held, so a fade still under way is cut short first.
  if (isInTransition()) finishTransition();
  touches_.cancelActiveTouch();
  outgoingScene_ = std::move(runningScene_);
  runningScene_ = scene;
  transitionElapsed_ = 0;
  // Started inside a frame, the fade counts from the next one, like new actions and timers.
  transitionFresh_ = inStep_;
  scene->onEnter();
}

void Stage::finishTransition() {
  // Emptying the member before the callbacks means a nested call finds nothing left to finish.
  RefPtr<Scene> old = std::move(outgoingScene_);
  transitionElapsed_ = 0;
  transitionFresh_ = false;
  if (!old) return;
  if (old->isRunning()) old->onExit();
  old->cleanup();
}

void Stage::step(double dt) {
  // While animation is off, posted work still runs and the pool is drained, but time, frame count
  // and picture stand still.
  if (!animating_) {
    runPosted();
    AutoreleasePool::instance().drain();
    return;
  }
  if (!std::isfinite(dt) || dt < 0) {
    log("Stage::step: bad frame time %f treated as 0", dt);
    dt = 0;
  }
  inStep_ = true;
  runPosted();
  scheduler_.beginFrame();
  const double before = totalTime_;
  totalTime_ += dt;
  ++frameCount_;
  double endlessDt = dt;
  // With an interval of 0.1, going from 0.25 to 0.32 crosses one step and passes 0.1, while going
  // on to 0.38 crosses none and passes 0.
  if (endlessActionInterval_ > 0) {
    // Whole intervals, one for each step of the grid crossed: ambient motion moves alike
    // whatever else moves, and repeats exactly.
    endlessDt = static_cast<double>(endlessStepOf(totalTime_) - endlessStepOf(before)) *
                endlessActionInterval_;
  }
  actionManager_.update(dt, endlessDt);
  scheduler_.update(dt);
  if (isInTransition()) {
    if (transitionFresh_) {
      transitionFresh_ = false;
    } else {
      transitionElapsed_ += dt;
    }
    if (transitionElapsed_ >= kTransitionDuration - kTimeEpsilon) finishTransition();
  }
  render();
  // Drained after rendering, so objects autoreleased during the frame still exist while it is
  // drawn.
  AutoreleasePool::instance().drain();
  inStep_ = false;
}

void Stage::render() {
  if (renderer_ != nullptr) renderTo(*renderer_);
}

void Stage::renderTo(Renderer& renderer) {
  renderer.beginFrame(getVisibleSize());
  const Affine identity;
  if (outgoingScene_) {
    // Halfway through, both scenes get alpha 0.5, with the incoming one drawn on top.
    const auto t = static_cast<float>(std::min(1.0, transitionElapsed_ / kTransitionDuration));
    renderer.setGlobalAlpha(1.0F - t);
    outgoingScene_->visit(renderer, identity, 1.0F);
    renderer.setGlobalAlpha(t);
    if (runningScene_) runningScene_->visit(renderer, identity, 1.0F);
  } else if (runningScene_) {
    renderer.setGlobalAlpha(1.0F);
    runningScene_->visit(renderer, identity, 1.0F);
  }
  // Without this the bars would fade along with the incoming scene.
  renderer.setGlobalAlpha(1.0F);
  if (view_ && view_->isLetterboxed()) drawLetterbox(renderer);
  renderer.endFrame();
}

void Stage::drawLetterbox(Renderer& renderer) const {
  // Bars over everything outside the design area, so popups waiting above it or pictures
  // wider than it stay hidden as they are on a phone.
  const Size visible = getVisibleSize();
  const Size frame = view_->getFrameSize();
  // Long enough to pass the window edge wherever the design area sits. A 1600x900 frame at scale
  // 1.5 with a 400x600 visible area gives about 1067 + 600 = 1667.
  const float far = std::max(frame.width / view_->getScaleX(), frame.height / view_->getScaleY()) +
                    std::max(visible.width, visible.height);
  // The left and right bars take the corners and the other two span only the visible width, so no
  // bars overlap.
  const Rect bars[] = {
      {{-far, -far}, {far, visible.height + 2 * far}},
      {{visible.width, -far}, {far, visible.height + 2 * far}},
      {{0, -far}, {visible.width, far}},
      {{0, visible.height}, {visible.width, far}},
  };
  for (const Rect& bar : bars) {
    Quad quad;
    quad.color = kLetterboxColor;
    const float x0 = bar.origin.x;
    const float y0 = bar.origin.y;
    const float x1 = x0 + bar.size.width;
    const float y1 = y0 + bar.size.height;
    quad.corners[0] = {x0, y0};
    quad.corners[1] = {x1, y0};
    quad.corners[2] = {x1, y1};
    quad.corners[3] = {x0, y1};
    renderer.drawQuad(quad);
  }
}

void Stage::setView(View* view) { view_ = view; }

Size Stage::getVisibleSize() const { return view_ ? view_->getVisibleSize() : Size{}; }

Vec2 Stage::getVisibleOrigin() const { return view_ ? view_->getVisibleOrigin() : Vec2{}; }

Size Stage::getWinSize() const { return view_ ? view_->getDesignResolutionSize() : Size{}; }

void Stage::post(std::function<void()> function) {
  if (!function) return;
  const std::lock_guard lock(postMutex_);
  posted_.push_back(std::move(function));
  // Called with the lock held, so the handler must not call post or setWakeHandler, which take the
  // same lock.
  if (wake_) wake_();
}

void Stage::setWakeHandler(std::function<void()> handler) {
  const std::lock_guard lock(postMutex_);
  wake_ = std::move(handler);
}

// Seconds until a step is needed: 0 for posted work, a fade or a finite action, infinity when
// animation is off and nothing is posted. With a timer due in 0.5 and an endless step in 0.03, the
// answer is 0.03.
double Stage::getTimeUntilDue() {
  {
    const std::lock_guard lock(postMutex_);
    if (!posted_.empty()) return 0;
  }
  if (!animating_) return std::numeric_limits<double>::infinity();
  if (isInTransition()) return 0;
  const ActionManager::Activity activity = actionManager_.getActivity();
  if (activity.finite) return 0;
  const double timers = scheduler_.getTimeUntilNextFire();
  return activity.endless ? std::min(timers, getTimeUntilEndlessStep()) : timers;
}

// Needs a positive interval, which the callers check. In doubles 0.3 / 0.1 falls just below 3, and
// the tolerance makes it step 3 instead of 2.
long long Stage::endlessStepOf(double time) const {
  // The tolerance takes a time that rounding left just short of a step as that step.
  constexpr double kStepTolerance = 1e-6;
  return static_cast<long long>(std::floor(time / endlessActionInterval_ + kStepTolerance));
}

double Stage::getTimeUntilEndlessStep() const {
  // Without an interval, endless actions move on every frame, so the next step is due at once.
  if (!(endlessActionInterval_ > 0)) return 0;
  return static_cast<double>(endlessStepOf(totalTime_) + 1) * endlessActionInterval_ - totalTime_;
}

// True when endless actions are the only motion and nothing is posted; timers are not considered.
bool Stage::isAmbientOnly() {
  if (!animating_ || isInTransition() || !(endlessActionInterval_ > 0)) return false;
  {
    const std::lock_guard lock(postMutex_);
    if (!posted_.empty()) return false;
  }
  const ActionManager::Activity activity = actionManager_.getActivity();
  return activity.endless && !activity.finite;
}

std::size_t Stage::runPosted() {
  std::vector<std::function<void()>> functions;
  {
    const std::lock_guard lock(postMutex_);
    // Taking the whole list lets the functions run unlocked, so they may call post themselves.
    functions.swap(posted_);
  }
  // Functions posted while these run wait for the next frame.
  for (auto& function : functions)
    function();
  return functions.size();
}

void Stage::handleTouchBegan(Vec2 designPoint) {
  if (isInTransition() || !runningScene_) return;
  touches_.touchBegan(runningScene_.get(), designPoint);
}

void Stage::handleTouchMoved(Vec2 designPoint) {
  // replaceScene has already cancelled the active touch, so the rest of that gesture is dropped
  // during the fade.
  if (isInTransition()) return;
  touches_.touchMoved(designPoint);
}

void Stage::handleTouchEnded(Vec2 designPoint) {
  if (isInTransition()) return;
  touches_.touchEnded(designPoint);
}

void Stage::handleTouchCancelled(Vec2 designPoint) {
  if (isInTransition()) return;
  touches_.touchCancelled(designPoint);
}

} // namespace engine

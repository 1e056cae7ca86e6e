/*
 * Changes nodes over time. Interval actions turn elapsed seconds into a progress value that
 * reaches 1 and write a property from it, instant actions act once, and containers drive other
 * actions. startWithTarget() has to come before step(), because it reads the start values and
 * clears the done state; calling it again restarts the action. A finishing step() returns the time
 * it did not use, which sequences and repeats hand to what runs next, so no time is lost at the
 * joints. clone() builds a new action from the create() parameters, without the progress.
 */
#include "engine/actions.h"

#include "engine/log.h"
#include "engine/node.h"
#include "engine/sprite_frame.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace engine {

namespace {

// Summed frame times carry rounding; an action this close to its end finishes in that frame.
constexpr double kTimeEpsilon = 1e-6;

// Gives up the creation reference through autorelease(), so whoever keeps the result needs a
// reference of its own, as the containers here take.
template <class T> T* autoreleased(T* action) {
  action->autorelease();
  return action;
}

// Returns `to` itself at t == 1 because the formula can round: from 1e8 to 1 it would give 0. t is
// not clamped, since some easing curves go beyond 1.
float lerp(float from, float to, float t) { return t == 1.0F ? to : from + (to - from) * t; }

// Clamps before narrowing, because an overshooting ease can leave the byte range: 260 becomes 255,
// where a bare cast would wrap to 4.
std::uint8_t toOpacity(float value) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

// The raw pointers stay valid because the clones are autoreleased; the create() that receives the
// list takes its own references through keepNonNull().
template <class Container> auto cloneAll(const Container& actions) {
  std::vector<FiniteTimeAction*> copies;
  copies.reserve(actions.size());
  for (const auto& action : actions)
    copies.push_back(action->clone());
  return copies;
}

// Keeps the order and drops nulls. The result may be empty: a Sequence or Spawn without members
// finishes on its first step and returns all of dt.
std::vector<RefPtr<FiniteTimeAction>> keepNonNull(const std::vector<FiniteTimeAction*>& actions,
                                                  const char* who) {
  std::vector<RefPtr<FiniteTimeAction>> kept;
  kept.reserve(actions.size());
  for (FiniteTimeAction* action : actions) {
    if (action == nullptr) {
      log("%s::create: null action skipped", who);
      continue;
    }
    kept.emplace_back(action);
  }
  return kept;
}

} // namespace

void Action::startWithTarget(Node* target) {
  target_ = target;
  // Lets a finished action run again, which Repeat and RepeatForever rely on for each new round.
  done_ = false;
}

double ActionInstant::step(double dt) {
  if (!done_) {
    // Set before execute(), so a call-back that steps this action again does not run it twice. The
    // action takes no time, so all of dt is returned.
    done_ = true;
    execute();
  }
  return dt;
}

// Negative, infinite and NaN durations become 0, which makes the action finish on its first step.
void ActionInterval::setDuration(double seconds) {
  duration_ = std::isfinite(seconds) ? std::max(0.0, seconds) : 0.0;
}

void ActionInterval::startWithTarget(Node* target) {
  FiniteTimeAction::startWithTarget(target);
  elapsed_ = 0;
}

// With a duration of 1 s and steps of 0.4 s, update() gets 0.4, then 0.8; the third step reaches
// 1.2, calls update(1) and returns the unused 0.2.
double ActionInterval::step(double dt) {
  if (done_) return dt;
  elapsed_ += dt;
  // A duration of 0 passes here even when dt is 0, so the division below never sees a zero
  // divisor.
  if (elapsed_ >= duration_ - kTimeEpsilon) {
    done_ = true;
    update(1.0F);
    // An action that finishes within the epsilon is slightly short of its duration; the max keeps
    // the leftover from going negative.
    return std::max(0.0, elapsed_ - duration_);
  }
  update(static_cast<float>(std::min(1.0, elapsed_ / duration_)));
  return 0;
}

// --- MoveTo / MoveBy ---

MoveTo* MoveTo::create(double duration, Vec2 position) {
  auto* action = new MoveTo();
  action->setDuration(duration);
  action->end_ = position;
  return autoreleased(action);
}

void MoveTo::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  start_ = target->getPosition();
  // Outside moves shift to_ during the run, while end_ keeps the requested position for clone()
  // and for a restart.
  to_ = end_;
  written_ = start_;
}

void MoveTo::update(float t) {
  // As a move by: a hop that starts during the slide shifts the whole way, so once the hop is
  // over too the node stands where this move goes.
  const Vec2 moved = target_->getPosition() - written_;
  // Example: going from 0 to 100, the last write was 50 and a hop put the node at 60. The path
  // becomes 10 to 110, so t = 0.6 writes 70. When the hop takes its 10 back, the path returns to 0
  // to 100.
  start_ = start_ + moved;
  to_ = to_ + moved;
  written_ = Vec2{lerp(start_.x, to_.x, t), lerp(start_.y, to_.y, t)};
  target_->setPosition(written_);
}

MoveTo* MoveTo::clone() const { return create(getDuration(), end_); }

MoveBy* MoveBy::create(double duration, Vec2 delta) {
  auto* action = new MoveBy();
  action->setDuration(duration);
  action->delta_ = delta;
  return autoreleased(action);
}

void MoveBy::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  start_ = target->getPosition();
  // Equal to the start, so the first update() sees no outside move.
  written_ = start_;
}

void MoveBy::update(float t) {
  // A pure wait must not pin the node where it was: another action may be moving it.
  if (delta_.x == 0 && delta_.y == 0) return;
  // Whatever else moved the node since the last step stays: relative moves add up, and the
  // node alone lands exactly on start + delta.
  start_ = start_ + (target_->getPosition() - written_);
  // Derived from the shifted start each time. Two moves by (10, 0) and (0, 5) running together
  // thus end at (10, 5), as each takes the other's writes into its own start.
  const Vec2 end = start_ + delta_;
  written_ = Vec2{lerp(start_.x, end.x, t), lerp(start_.y, end.y, t)};
  target_->setPosition(written_);
}

MoveBy* MoveBy::clone() const { return create(getDuration(), delta_); }

// --- ScaleTo / ScaleBy ---

ScaleTo* ScaleTo::create(double duration, float scale) { return create(duration, scale, scale); }

ScaleTo* ScaleTo::create(double duration, float scaleX, float scaleY) {
  auto* action = new ScaleTo();
  action->setDuration(duration);
  action->endX_ = scaleX;
  action->endY_ = scaleY;
  return autoreleased(action);
}

void ScaleTo::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  startX_ = target->getScaleX();
  startY_ = target->getScaleY();
}

// Writes absolute values without looking at outside changes; ScaleBy overrides this to keep them.
void ScaleTo::update(float t) {
  target_->setScaleX(lerp(startX_, endX_, t));
  target_->setScaleY(lerp(startY_, endY_, t));
}

ScaleTo* ScaleTo::clone() const { return create(getDuration(), endX_, endY_); }

ScaleBy* ScaleBy::create(double duration, float scale) { return create(duration, scale, scale); }

ScaleBy* ScaleBy::create(double duration, float scaleX, float scaleY) {
  auto* action = new ScaleBy();
  action->setDuration(duration);
  action->byX_ = scaleX;
  action->byY_ = scaleY;
  return autoreleased(action);
}

// The factor applies to the scale found at the start: 1.5 with a factor of 2 ends at 3. The end
// values are therefore results of this run, and clone() has to pass the factors instead.
void ScaleBy::startWithTarget(Node* target) {
  ScaleTo::startWithTarget(target);
  endX_ = startX_ * byX_;
  endY_ = startY_ * byY_;
  writtenX_ = startX_;
  writtenY_ = startY_;
}

namespace {

// The scale `ScaleBy` takes as its base: other actions' changes since its last write are kept
// as a factor (as a step when the last write was 0, which no factor can undo).
float rebasedScale(float base, float now, float written) {
  if (now == written) return base;
  return written != 0 ? base * (now / written) : base + (now - written);
}

} // namespace

// Example: scaling 1 by 2, the last write was 1.5 and another action set 3. The base doubles to 2
// and the end to 4, so at the same t = 0.5 the result is 3 again and the outside change survives.
void ScaleBy::update(float t) {
  const float baseX = rebasedScale(startX_, target_->getScaleX(), writtenX_);
  const float baseY = rebasedScale(startY_, target_->getScaleY(), writtenY_);
  if (baseX != startX_ || baseY != startY_) {
    startX_ = baseX;
    startY_ = baseY;
    endX_ = startX_ * byX_;
    endY_ = startY_ * byY_;
  }
  writtenX_ = lerp(startX_, endX_, t);
  writtenY_ = lerp(startY_, endY_, t);
  target_->setScaleX(writtenX_);
  target_->setScaleY(writtenY_);
}

ScaleBy* ScaleBy::clone() const { return create(getDuration(), byX_, byY_); }

// --- RotateBy / RotateTo ---

RotateBy* RotateBy::create(double duration, float degrees) {
  auto* action = new RotateBy();
  action->setDuration(duration);
  action->delta_ = degrees;
  return autoreleased(action);
}

void RotateBy::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  // Whole turns go as a turn starts: endless turning keeps its angles small, where floats add
  // its steps exactly and every round draws as the one before.
  if (const float angle = target->getRotation(); std::abs(angle) >= 360.0F) {
    // fmod keeps the sign, so 730 becomes 10 and -370 becomes -10, which look the same as before.
    target->setRotation(std::fmod(angle, 360.0F));
  }
  start_ = target->getRotation();
  written_ = start_;
}

void RotateBy::update(float t) {
  // As MoveBy: other turns since the last step are kept.
  start_ += target_->getRotation() - written_;
  written_ = lerp(start_, start_ + delta_, t);
  target_->setRotation(written_);
}

RotateBy* RotateBy::clone() const { return create(getDuration(), delta_); }

RotateTo* RotateTo::create(double duration, float degrees) {
  auto* action = new RotateTo();
  action->setDuration(duration);
  action->end_ = degrees;
  return autoreleased(action);
}

void RotateTo::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  start_ = target->getRotation();
  // Picks the shorter way round. From 350 to 10 the difference is -340, which is below -180 and
  // becomes +20. A difference of exactly 180 either way is left as it is, so its sign decides the
  // direction.
  float delta = std::fmod(end_ - start_, 360.0F);
  if (delta > 180.0F) delta -= 360.0F;
  if (delta < -180.0F) delta += 360.0F;
  delta_ = delta;
}

// The last step stores the requested angle itself: going from 350 to 10 the values climb towards
// 370, then 10 is written, which draws the same.
void RotateTo::update(float t) { target_->setRotation(t == 1.0F ? end_ : start_ + delta_ * t); }

RotateTo* RotateTo::clone() const { return create(getDuration(), end_); }

// --- Fades and delay ---

FadeTo* FadeTo::create(double duration, std::uint8_t opacity) {
  auto* action = new FadeTo();
  action->setDuration(duration);
  action->end_ = opacity;
  return autoreleased(action);
}

// The fade begins at the opacity the node has when the action starts, not when it was created.
void FadeTo::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  start_ = target->getOpacity();
}

void FadeTo::update(float t) { target_->setOpacity(toOpacity(lerp(start_, end_, t))); }

// end_ was set from a byte, so converting it back loses nothing.
FadeTo* FadeTo::clone() const { return create(getDuration(), toOpacity(end_)); }

FadeIn* FadeIn::create(double duration) {
  auto* action = new FadeIn();
  action->setDuration(duration);
  action->end_ = 255;
  return autoreleased(action);
}

FadeIn* FadeIn::clone() const { return create(getDuration()); }

FadeOut* FadeOut::create(double duration) {
  auto* action = new FadeOut();
  action->setDuration(duration);
  action->end_ = 0;
  return autoreleased(action);
}

FadeOut* FadeOut::clone() const { return create(getDuration()); }

DelayTime* DelayTime::create(double duration) {
  auto* action = new DelayTime();
  action->setDuration(duration);
  return autoreleased(action);
}

DelayTime* DelayTime::clone() const { return create(getDuration()); }

// --- Animation / Animate ---

Animation* Animation::create() { return autoreleased(new Animation()); }

Animation::~Animation() = default;

// Null frames are skipped, so they add nothing to the duration either.
Animation* Animation::createWithSpriteFrames(const std::vector<SpriteFrame*>& frames,
                                             double delayPerUnit, unsigned loops) {
  auto* animation = create();
  for (SpriteFrame* frame : frames)
    animation->addSpriteFrame(frame);
  animation->delayPerUnit_ = delayPerUnit;
  animation->loops_ = loops;
  return animation;
}

void Animation::addSpriteFrame(SpriteFrame* frame) {
  if (frame == nullptr) {
    log("Animation::addSpriteFrame: null frame skipped");
    return;
  }
  frames_.emplace_back(frame);
}

// The name is looked up now rather than at play time, so the frame has to be in the cache before
// this call.
void Animation::addSpriteFrameWithName(const std::string& frameName) {
  SpriteFrame* frame = SpriteFrameCache::instance().getSpriteFrameByName(frameName);
  if (frame == nullptr) {
    log("Animation: unknown frame \"%s\" skipped", frameName.c_str());
    return;
  }
  frames_.emplace_back(frame);
}

// Four frames at 0.1 s with 2 loops last 0.8 s. With 0 loops the duration is 0, and an Animate
// finishes on its first step.
double Animation::getDuration() const {
  return static_cast<double>(frames_.size()) * delayPerUnit_ * loops_;
}

Animate::~Animate() = default;

Animate* Animate::create(Animation* animation) {
  if (animation == nullptr) {
    log("Animate::create: null animation");
    return nullptr;
  }
  auto* action = new Animate();
  action->animation_ = animation;
  action->setDuration(animation->getDuration());
  return autoreleased(action);
}

void Animate::startWithTarget(Node* target) {
  // The animation is shared, not copied, and may have gained frames since create(), so its
  // duration is read again before each run.
  setDuration(animation_->getDuration());
  ActionInterval::startWithTarget(target);
  // A target that cannot display frames gives null here; the action then takes its time without
  // showing anything.
  display_ = dynamic_cast<FrameDisplay*>(target);
  originalFrame_ = display_ != nullptr ? display_->getDisplayFrame() : nullptr;
  // Matches no unit, so the first update() sets a frame even if that is unit 0.
  shownIndex_ = -1;
  restored_ = false;
}

void Animate::update(float t) {
  const auto& frames = animation_->getFrames();
  if (display_ == nullptr || frames.empty()) return;
  // At the end the original frame replaces the last one of the animation.
  if (t == 1.0F && animation_->getRestoreOriginalFrame() && originalFrame_) {
    display_->setDisplayFrame(originalFrame_.get());
    restored_ = true;
    return;
  }
  // Progress is spread over the frames of all loops. With 4 frames and 2 loops there are 8 units:
  // t = 0.7 gives 5.6, so unit 5, which is frame 1 of the second loop. At t = 1 the position is 8,
  // which the min brings back to unit 7.
  const std::size_t total = frames.size() * std::max(1U, animation_->getLoops());
  const double position = std::clamp(static_cast<double>(t), 0.0, 1.0) * static_cast<double>(total);
  const auto unit = std::min(total - 1, static_cast<std::size_t>(position));
  if (static_cast<int>(unit) == shownIndex_) return;
  shownIndex_ = static_cast<int>(unit);
  display_->setDisplayFrame(frames[unit % frames.size()].get());
}

// Puts the original frame back when the action is cut short. ActionManager calls stop() after a
// normal end too, hence the test of done_. Inside an ease done_ stays false, because only update()
// is called there, and restored_ alone prevents a second restore.
void Animate::stop() {
  if (!done_ && !restored_ && display_ != nullptr && animation_->getRestoreOriginalFrame() &&
      originalFrame_) {
    display_->setDisplayFrame(originalFrame_.get());
    restored_ = true;
  }
}

Animate* Animate::clone() const { return create(animation_.get()); }

// --- Sequence ---

Sequence* Sequence::create(std::initializer_list<FiniteTimeAction*> actions) {
  return create(std::vector<FiniteTimeAction*>(actions));
}

Sequence* Sequence::create(const std::vector<FiniteTimeAction*>& actions) {
  auto* sequence = new Sequence();
  sequence->actions_ = keepNonNull(actions, "Sequence");
  for (const auto& action : sequence->actions_)
    sequence->duration_ += action->getDuration();
  return autoreleased(sequence);
}

// Members are not started here. Each starts when its turn comes, so it reads its start values from
// the node as the previous one left it.
void Sequence::startWithTarget(Node* target) {
  FiniteTimeAction::startWithTarget(target);
  current_ = 0;
  currentStarted_ = false;
}

// One call may pass through several members. With members of 0.5 s and 1 s, a step of 0.7 s
// finishes the first, which returns 0.2, and the second starts and uses that up in the same frame.
// Instant members pass all of dt on.
double Sequence::step(double dt) {
  if (done_) return dt;
  while (current_ < actions_.size()) {
    FiniteTimeAction* action = actions_[current_].get();
    if (!currentStarted_) {
      action->startWithTarget(target_);
      currentStarted_ = true;
    }
    dt = action->step(dt);
    if (!action->isDone()) return 0;
    ++current_;
    currentStarted_ = false;
  }
  done_ = true;
  return dt;
}

// Only the member in progress is stopped: earlier ones have finished and later ones have not been
// started in this run. After a normal end current_ is past the last member and nothing happens.
void Sequence::stop() {
  if (current_ < actions_.size() && currentStarted_) actions_[current_]->stop();
}

Sequence* Sequence::clone() const { return create(cloneAll(actions_)); }

// --- Spawn ---

Spawn* Spawn::create(std::initializer_list<FiniteTimeAction*> actions) {
  return create(std::vector<FiniteTimeAction*>(actions));
}

Spawn* Spawn::create(const std::vector<FiniteTimeAction*>& actions) {
  auto* spawn = new Spawn();
  spawn->actions_ = keepNonNull(actions, "Spawn");
  for (const auto& action : spawn->actions_) {
    spawn->duration_ = std::max(spawn->duration_, action->getDuration());
  }
  return autoreleased(spawn);
}

// All members start before any of them steps, so they read the same start state.
void Spawn::startWithTarget(Node* target) {
  FiniteTimeAction::startWithTarget(target);
  for (auto& action : actions_)
    action->startWithTarget(target);
}

double Spawn::step(double dt) {
  if (done_) return dt;
  bool allDone = true;
  // The spawn ends when its last member does: the smallest leftover of this step's finishers.
  double remainder = dt;
  for (auto& action : actions_) {
    if (action->isDone()) continue;
    const double left = action->step(dt);
    if (action->isDone()) {
      // Example: members of 0.3 s and 0.5 s with two steps of 0.4 s. The first step finishes the
      // short one, but its leftover is dropped as the other still runs; the second finishes the
      // long one and returns 0.3.
      remainder = std::min(remainder, left);
    } else {
      allDone = false;
    }
  }
  if (!allDone) return 0;
  done_ = true;
  return remainder;
}

void Spawn::stop() {
  for (auto& action : actions_) {
    if (!action->isDone()) action->stop();
  }
}

Spawn* Spawn::clone() const { return create(cloneAll(actions_)); }

// --- Repeat / RepeatForever ---

Repeat* Repeat::create(FiniteTimeAction* action, unsigned times) {
  if (action == nullptr) {
    log("Repeat::create: null action");
    return nullptr;
  }
  auto* repeat = new Repeat();
  repeat->inner_ = action;
  repeat->times_ = times;
  repeat->duration_ = action->getDuration() * times;
  return autoreleased(repeat);
}

void Repeat::startWithTarget(Node* target) {
  FiniteTimeAction::startWithTarget(target);
  count_ = 0;
  inner_->startWithTarget(target);
}

// With an inner action of 0.2 s, 3 rounds and a step of 0.5 s, two rounds finish and the third
// starts with the remaining 0.1 s.
double Repeat::step(double dt) {
  if (done_) return dt;
  if (times_ == 0) {
    done_ = true;
    return dt;
  }
  for (;;) {
    dt = inner_->step(dt);
    if (!inner_->isDone()) return 0;
    // Checked before the restart, so the inner action stays done after the last round and stop()
    // leaves it alone.
    if (++count_ >= times_) {
      done_ = true;
      return dt;
    }
    inner_->startWithTarget(target_);
  }
}

void Repeat::stop() {
  if (!inner_->isDone()) inner_->stop();
}

Repeat* Repeat::clone() const {
  return create(static_cast<FiniteTimeAction*>(inner_->clone()), times_);
}

RepeatForever* RepeatForever::create(FiniteTimeAction* action) {
  if (action == nullptr) {
    log("RepeatForever::create: null action");
    return nullptr;
  }
  auto* repeat = new RepeatForever();
  repeat->inner_ = action;
  return autoreleased(repeat);
}

void RepeatForever::startWithTarget(Node* target) {
  Action::startWithTarget(target);
  inner_->startWithTarget(target);
}

// Leftover time flows into the next round: an inner action of 0.25 s stepped by 0.6 s completes
// two rounds and is 0.1 s into the third. done_ is not set here, so the loop runs until it is
// removed.
double RepeatForever::step(double dt) {
  for (;;) {
    const double before = dt;
    dt = inner_->step(dt);
    if (!inner_->isDone()) return 0;
    // Restarted before the time check below, so the inner action is ready for the next frame on
    // either path.
    inner_->startWithTarget(target_);
    // A loop that used no time would spin forever; it goes again next frame.
    if (dt >= before) return 0;
  }
}

void RepeatForever::stop() {
  if (!inner_->isDone()) inner_->stop();
}

RepeatForever* RepeatForever::clone() const {
  return create(static_cast<FiniteTimeAction*>(inner_->clone()));
}

// --- Easing ---

namespace {

// nullptr_t converts to any pointer type, so each create() can log and return in one statement.
std::nullptr_t nullNotWrapped(const char* who) {
  log("%s::create: null action", who);
  return nullptr;
}

} // namespace

// Takes over the duration of the inner action. The create() functions here test for null
// themselves first, so they ignore the result.
bool EaseAction::initWithAction(ActionInterval* inner) {
  if (inner == nullptr) return false;
  inner_ = inner;
  setDuration(inner->getDuration());
  return true;
}

// The inner action is started for its start values but is not stepped; this action keeps the time
// and calls the inner update() directly.
void EaseAction::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  inner_->startWithTarget(target);
}

// The last step bypasses the curve, so the inner action gets exactly 1 and lands on its end value
// whatever rounding ease(1) has.
void EaseAction::update(float t) { inner_->update(t == 1.0F ? 1.0F : ease(t)); }

// Passed on without a done test, since the inner action does not learn of its end through
// update(); its own stop() decides what is left to undo.
void EaseAction::stop() { inner_->stop(); }

EaseIn* EaseIn::create(ActionInterval* action, float rate) {
  if (action == nullptr) return nullNotWrapped("EaseIn");
  auto* ease = new EaseIn();
  ease->initWithAction(action);
  ease->rate_ = rate;
  return autoreleased(ease);
}

// A rate of 2 maps t = 0.5 to 0.25, a slow start; a rate of 1 is linear.
float EaseIn::ease(float t) const { return std::pow(t, rate_); }

EaseIn* EaseIn::clone() const { return create(inner_->clone(), rate_); }

EaseOut* EaseOut::create(ActionInterval* action, float rate) {
  if (action == nullptr) return nullNotWrapped("EaseOut");
  auto* ease = new EaseOut();
  ease->initWithAction(action);
  ease->rate_ = rate;
  return autoreleased(ease);
}

// The inverse power of EaseIn: a rate of 2 maps t = 0.25 to 0.5, a fast start.
float EaseOut::ease(float t) const { return std::pow(t, 1.0F / rate_); }

EaseOut* EaseOut::clone() const { return create(inner_->clone(), rate_); }

EaseBackOut* EaseBackOut::create(ActionInterval* action) {
  if (action == nullptr) return nullNotWrapped("EaseBackOut");
  auto* ease = new EaseBackOut();
  ease->initWithAction(action);
  return autoreleased(ease);
}

// Runs from 0 to 1 but passes the end on the way: t = 0.5 gives about 1.09, so a move by 100 then
// stands near 109 and comes back.
float EaseBackOut::ease(float t) const {
  constexpr float kOvershoot = 1.70158F;
  const float u = t - 1.0F;
  return u * u * ((kOvershoot + 1.0F) * u + kOvershoot) + 1.0F;
}

EaseBackOut* EaseBackOut::clone() const { return create(inner_->clone()); }

EaseBounceOut* EaseBounceOut::create(ActionInterval* action) {
  if (action == nullptr) return nullNotWrapped("EaseBounceOut");
  auto* ease = new EaseBounceOut();
  ease->initWithAction(action);
  return autoreleased(ease);
}

float EaseBounceOut::ease(float t) const {
  // Three ever smaller parabolic hops after the first fall.
  constexpr float kK = 7.5625F;
  // kK is kD squared, so the pieces meet at 1 without a jump. The first fall reaches 1 at t = 1 /
  // kD, and the first hop dips to 0.75 at 1.5 / kD and is back at 1 at 2 / kD.
  constexpr float kD = 2.75F;
  if (t < 1.0F / kD) return kK * t * t;
  if (t < 2.0F / kD) {
    const float u = t - 1.5F / kD;
    return kK * u * u + 0.75F;
  }
  if (t < 2.5F / kD) {
    const float u = t - 2.25F / kD;
    return kK * u * u + 0.9375F;
  }
  const float u = t - 2.625F / kD;
  return kK * u * u + 0.984375F;
}

EaseBounceOut* EaseBounceOut::clone() const { return create(inner_->clone()); }

EaseElasticOut* EaseElasticOut::create(ActionInterval* action, float period) {
  if (action == nullptr) return nullNotWrapped("EaseElasticOut");
  auto* ease = new EaseElasticOut();
  ease->initWithAction(action);
  // The curve divides by the period, so zero, negative and NaN values are replaced.
  ease->period_ = period > 0 ? period : 0.3F;
  return autoreleased(ease);
}

float EaseElasticOut::ease(float t) const {
  // The ends are returned as they are, because near t = 1 the decaying swing is still up to about
  // 0.001 away from 1.
  if (t <= 0.0F || t >= 1.0F) return t;
  // A quarter period makes the sine start at -1, so the curve leaves from 0 without a jump.
  const float shift = period_ / 4.0F;
  const float angle = (t - shift) * 2.0F * std::numbers::pi_v<float> / period_;
  return std::pow(2.0F, -10.0F * t) * std::sin(angle) + 1.0F;
}

EaseElasticOut* EaseElasticOut::clone() const { return create(inner_->clone(), period_); }

// --- Instant actions ---

CallFunc* CallFunc::create(std::function<void()> function) {
  auto* action = new CallFunc();
  action->function_ = std::move(function);
  return autoreleased(action);
}

// An empty function is allowed and does nothing.
void CallFunc::execute() {
  if (function_) function_();
}

// Copies the function object, so state captured by value is separate in the clone.
CallFunc* CallFunc::clone() const { return create(function_); }

CallFuncN* CallFuncN::create(std::function<void(Node*)> function) {
  auto* action = new CallFuncN();
  action->function_ = std::move(function);
  return autoreleased(action);
}

void CallFuncN::execute() {
  if (function_) function_(target_);
}

CallFuncN* CallFuncN::clone() const { return create(function_); }

RemoveSelf* RemoveSelf::create() { return autoreleased(new RemoveSelf()); }

// Under ActionManager the entry holds a reference to the target until the sweep after the loop, so
// the node outlives this call.
void RemoveSelf::execute() { target_->removeFromParentAndCleanup(true); }

RemoveSelf* RemoveSelf::clone() const { return create(); }

Place* Place::create(Vec2 position) {
  auto* action = new Place();
  action->position_ = position;
  return autoreleased(action);
}

// A MoveTo or MoveBy running on the same node takes this as an outside move and shifts its path by
// it.
void Place::execute() { target_->setPosition(position_); }

Place* Place::clone() const { return create(position_); }

Show* Show::create() { return autoreleased(new Show()); }
void Show::execute() { target_->setVisible(true); }
Show* Show::clone() const { return create(); }

Hide* Hide::create() { return autoreleased(new Hide()); }
void Hide::execute() { target_->setVisible(false); }
Hide* Hide::clone() const { return create(); }

ToggleVisibility* ToggleVisibility::create() { return autoreleased(new ToggleVisibility()); }
void ToggleVisibility::execute() { target_->setVisible(!target_->isVisible()); }
ToggleVisibility* ToggleVisibility::clone() const { return create(); }

} // namespace engine

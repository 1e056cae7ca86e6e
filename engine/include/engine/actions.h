#pragma once

#include "engine/geometry.h"
#include "engine/ref.h"
#include "engine/sprite_frame.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace engine {

class Node;

/// A node that can show a sprite frame (Sprite implements it); Animate drives it.
class FrameDisplay {
public:
  virtual ~FrameDisplay() = default;
  virtual void setDisplayFrame(SpriteFrame* frame) = 0;
  [[nodiscard]] virtual SpriteFrame* getDisplayFrame() const = 0;
};

/// Something that changes a node over time. Times are seconds (double). An action runs on one
/// target at a time; `clone()` gives a fresh copy for another. Main thread only.
class Action : public Ref {
public:
  static constexpr int kInvalidTag = -1;

  /// Binds the action to `target` and restarts it from the beginning.
  virtual void startWithTarget(Node* target);
  /// Advances by dt; returns the part of dt left over once the action is done (0 before).
  virtual double step(double dt) = 0;
  [[nodiscard]] bool isDone() const { return done_; }
  /// Called when the action is dropped (finished or stopped early).
  virtual void stop() {}
  /// Null before the action starts. The target stays alive while the action runs.
  [[nodiscard]] Node* getTarget() const { return target_; }
  void setTag(int tag) { tag_ = tag; }
  [[nodiscard]] int getTag() const { return tag_; }
  /// A new, unstarted, autoreleased copy.
  [[nodiscard]] virtual Action* clone() const = 0;
  /// Never finishes by itself (ambient motion: a breathing button, a turning halo).
  [[nodiscard]] virtual bool isEndless() const { return false; }

protected:
  Action() = default;
  Node* target_ = nullptr;
  bool done_ = false;

private:
  int tag_ = kInvalidTag;
};

/// An action with a known length (seconds).
class FiniteTimeAction : public Action {
public:
  [[nodiscard]] double getDuration() const { return duration_; }
  [[nodiscard]] FiniteTimeAction* clone() const override = 0;

protected:
  double duration_ = 0;
};

/// Happens at once: completes in the step it starts, returning the whole dt.
class ActionInstant : public FiniteTimeAction {
public:
  double step(double dt) override;
  /// What the action does to its target.
  virtual void execute() = 0;
};

/// Applies progress t = min(1, elapsed / duration) through `update`; the finishing step calls
/// update(1), which lands exactly on the end value. A zero duration completes in one step.
class ActionInterval : public FiniteTimeAction {
public:
  void startWithTarget(Node* target) override;
  double step(double dt) override;
  /// Progress in [0, 1]; easing may pass values slightly outside.
  virtual void update(float t) = 0;
  [[nodiscard]] double getElapsed() const { return elapsed_; }
  [[nodiscard]] ActionInterval* clone() const override = 0;

protected:
  /// Seconds; negative values count as 0.
  void setDuration(double seconds);

private:
  double elapsed_ = 0;
};

// --- Interval actions -------------------------------------------------------------------------

/// Ends at `position` when nothing else moves the node meanwhile; what other moves add while
/// it runs (a hop during a slide) is kept, as with a move by.
class MoveTo : public ActionInterval {
public:
  static MoveTo* create(double duration, Vec2 position);
  void startWithTarget(Node* target) override;
  void update(float t) override;
  [[nodiscard]] MoveTo* clone() const override;

private:
  Vec2 start_;
  Vec2 end_;
  /// `end_` shifted by what other moves added so far.
  Vec2 to_;
  Vec2 written_;
};

/// Each step adds its share of `delta` to where the node is then, so moves that run together
/// add up and one stopped early leaves only the way it went. A move by (0, 0) is a pure wait.
class MoveBy : public ActionInterval {
public:
  static MoveBy* create(double duration, Vec2 delta);
  void startWithTarget(Node* target) override;
  void update(float t) override;
  [[nodiscard]] MoveBy* clone() const override;

private:
  Vec2 start_;
  Vec2 delta_;
  Vec2 written_;
};

class ScaleTo : public ActionInterval {
public:
  static ScaleTo* create(double duration, float scale);
  static ScaleTo* create(double duration, float scaleX, float scaleY);
  void startWithTarget(Node* target) override;
  void update(float t) override;
  [[nodiscard]] ScaleTo* clone() const override;

protected:
  float startX_ = 1, startY_ = 1;
  float endX_ = 1, endY_ = 1;
};

/// Multiplies the scale the target has when it starts; changes made by other actions meanwhile
/// are kept (scalings that run together multiply).
class ScaleBy : public ScaleTo {
public:
  static ScaleBy* create(double duration, float scale);
  static ScaleBy* create(double duration, float scaleX, float scaleY);
  void startWithTarget(Node* target) override;
  void update(float t) override;
  [[nodiscard]] ScaleBy* clone() const override;

private:
  float byX_ = 1, byY_ = 1;
  float writtenX_ = 1, writtenY_ = 1;
};

/// Degrees, clockwise. Relative like MoveBy: turns that run together add up.
class RotateBy : public ActionInterval {
public:
  static RotateBy* create(double duration, float degrees);
  void startWithTarget(Node* target) override;
  void update(float t) override;
  [[nodiscard]] RotateBy* clone() const override;

private:
  float start_ = 0;
  float delta_ = 0;
  float written_ = 0;
};

/// Turns the short way round to `degrees` (clockwise positive).
class RotateTo : public ActionInterval {
public:
  static RotateTo* create(double duration, float degrees);
  void startWithTarget(Node* target) override;
  void update(float t) override;
  [[nodiscard]] RotateTo* clone() const override;

private:
  float start_ = 0;
  float delta_ = 0;
  float end_ = 0;
};

/// Opacity to a value 0-255.
class FadeTo : public ActionInterval {
public:
  static FadeTo* create(double duration, std::uint8_t opacity);
  void startWithTarget(Node* target) override;
  void update(float t) override;
  [[nodiscard]] FadeTo* clone() const override;

protected:
  float start_ = 0;
  float end_ = 0;
};

/// Opacity to 255.
class FadeIn : public FadeTo {
public:
  static FadeIn* create(double duration);
  [[nodiscard]] FadeIn* clone() const override;
};

/// Opacity to 0.
class FadeOut : public FadeTo {
public:
  static FadeOut* create(double duration);
  [[nodiscard]] FadeOut* clone() const override;
};

/// Waits.
class DelayTime : public ActionInterval {
public:
  static DelayTime* create(double duration);
  void update(float) override {}
  [[nodiscard]] DelayTime* clone() const override;
};

/// Frames shown in turn, `delayPerUnit` seconds each, `loops` times.
class Animation : public Ref {
public:
  static Animation* create();
  static Animation* createWithSpriteFrames(const std::vector<SpriteFrame*>& frames,
                                           double delayPerUnit, unsigned loops = 1);
  // Out of line: SpriteFrame is only declared here.
  ~Animation() override;
  /// Null frames are skipped with a log line.
  void addSpriteFrame(SpriteFrame* frame);
  /// Looks the frame up in the SpriteFrameCache; unknown names are skipped (logged).
  void addSpriteFrameWithName(const std::string& frameName);
  [[nodiscard]] const std::vector<RefPtr<SpriteFrame>>& getFrames() const { return frames_; }
  void setDelayPerUnit(double seconds) { delayPerUnit_ = seconds; }
  [[nodiscard]] double getDelayPerUnit() const { return delayPerUnit_; }
  void setLoops(unsigned loops) { loops_ = loops; }
  [[nodiscard]] unsigned getLoops() const { return loops_; }
  /// When on, Animate puts back the frame shown before it started once it finishes.
  void setRestoreOriginalFrame(bool restore) { restoreOriginalFrame_ = restore; }
  [[nodiscard]] bool getRestoreOriginalFrame() const { return restoreOriginalFrame_; }
  /// frames x delayPerUnit x loops, seconds.
  [[nodiscard]] double getDuration() const;

private:
  Animation() = default;
  std::vector<RefPtr<SpriteFrame>> frames_;
  double delayPerUnit_ = 0;
  unsigned loops_ = 1;
  bool restoreOriginalFrame_ = false;
};

/// Plays an Animation on a FrameDisplay target (a Sprite); does nothing to other nodes.
class Animate : public ActionInterval {
public:
  /// Null when `animation` is null.
  static Animate* create(Animation* animation);
  ~Animate() override;
  void startWithTarget(Node* target) override;
  void update(float t) override;
  /// Stopped early with restore on, the original frame comes back too.
  void stop() override;
  [[nodiscard]] Animation* getAnimation() const { return animation_.get(); }
  [[nodiscard]] Animate* clone() const override;

private:
  RefPtr<Animation> animation_;
  RefPtr<SpriteFrame> originalFrame_;
  FrameDisplay* display_ = nullptr;
  int shownIndex_ = -1;
  bool restored_ = false;
};

// --- Containers -------------------------------------------------------------------------------

/// Runs its actions one after another; the time left over by a finished step goes into the
/// next one in the same frame.
class Sequence : public FiniteTimeAction {
public:
  /// Null entries are skipped (logged); an empty sequence completes at once.
  static Sequence* create(std::initializer_list<FiniteTimeAction*> actions);
  static Sequence* create(const std::vector<FiniteTimeAction*>& actions);
  void startWithTarget(Node* target) override;
  double step(double dt) override;
  void stop() override;
  [[nodiscard]] Sequence* clone() const override;

private:
  std::vector<RefPtr<FiniteTimeAction>> actions_;
  std::size_t current_ = 0;
  bool currentStarted_ = false;
};

/// Runs its actions side by side; done when the longest is.
class Spawn : public FiniteTimeAction {
public:
  static Spawn* create(std::initializer_list<FiniteTimeAction*> actions);
  static Spawn* create(const std::vector<FiniteTimeAction*>& actions);
  void startWithTarget(Node* target) override;
  double step(double dt) override;
  void stop() override;
  [[nodiscard]] Spawn* clone() const override;

private:
  std::vector<RefPtr<FiniteTimeAction>> actions_;
};

/// Runs `action` `times` times in a row (restarting it each time, in the same frame).
class Repeat : public FiniteTimeAction {
public:
  /// Null when `action` is null.
  static Repeat* create(FiniteTimeAction* action, unsigned times);
  void startWithTarget(Node* target) override;
  double step(double dt) override;
  void stop() override;
  [[nodiscard]] Repeat* clone() const override;

private:
  RefPtr<FiniteTimeAction> inner_;
  unsigned times_ = 1;
  unsigned count_ = 0;
};

/// Restarts `action` whenever it finishes, forever. A loop that takes no time runs once a frame.
class RepeatForever : public Action {
public:
  /// Null when `action` is null.
  static RepeatForever* create(FiniteTimeAction* action);
  void startWithTarget(Node* target) override;
  double step(double dt) override;
  void stop() override;
  [[nodiscard]] RepeatForever* clone() const override;
  [[nodiscard]] bool isEndless() const override { return true; }

private:
  RefPtr<FiniteTimeAction> inner_;
};

// --- Easing -----------------------------------------------------------------------------------

/// Runs an interval action with its progress reshaped by `ease(t)`.
class EaseAction : public ActionInterval {
public:
  void startWithTarget(Node* target) override;
  void update(float t) override;
  void stop() override;
  [[nodiscard]] ActionInterval* getInnerAction() const { return inner_.get(); }

protected:
  /// False when `inner` is null (logged).
  bool initWithAction(ActionInterval* inner);
  [[nodiscard]] virtual float ease(float t) const = 0;
  RefPtr<ActionInterval> inner_;
};

/// t^rate.
class EaseIn : public EaseAction {
public:
  static EaseIn* create(ActionInterval* action, float rate);
  [[nodiscard]] EaseIn* clone() const override;

private:
  [[nodiscard]] float ease(float t) const override;
  float rate_ = 2;
};

/// t^(1/rate).
class EaseOut : public EaseAction {
public:
  static EaseOut* create(ActionInterval* action, float rate);
  [[nodiscard]] EaseOut* clone() const override;

private:
  [[nodiscard]] float ease(float t) const override;
  float rate_ = 2;
};

/// Overshoots the end a little, then settles.
class EaseBackOut : public EaseAction {
public:
  static EaseBackOut* create(ActionInterval* action);
  [[nodiscard]] EaseBackOut* clone() const override;

private:
  [[nodiscard]] float ease(float t) const override;
};

/// Bounces on the end value like a dropped ball.
class EaseBounceOut : public EaseAction {
public:
  static EaseBounceOut* create(ActionInterval* action);
  [[nodiscard]] EaseBounceOut* clone() const override;

private:
  [[nodiscard]] float ease(float t) const override;
};

/// Springs past the end value and oscillates into it; `period` in progress units.
class EaseElasticOut : public EaseAction {
public:
  static EaseElasticOut* create(ActionInterval* action, float period = 0.3F);
  [[nodiscard]] EaseElasticOut* clone() const override;

private:
  [[nodiscard]] float ease(float t) const override;
  float period_ = 0.3F;
};

// --- Instant actions --------------------------------------------------------------------------

class CallFunc : public ActionInstant {
public:
  static CallFunc* create(std::function<void()> function);
  void execute() override;
  [[nodiscard]] CallFunc* clone() const override;

private:
  std::function<void()> function_;
};

/// Calls back with the target node.
class CallFuncN : public ActionInstant {
public:
  static CallFuncN* create(std::function<void(Node*)> function);
  void execute() override;
  [[nodiscard]] CallFuncN* clone() const override;

private:
  std::function<void(Node*)> function_;
};

/// Removes the target from its parent with clean-up. The target lives on until the running
/// action lets go of it, so steps after this one in a sequence still run in the same frame.
class RemoveSelf : public ActionInstant {
public:
  static RemoveSelf* create();
  void execute() override;
  [[nodiscard]] RemoveSelf* clone() const override;
};

class Place : public ActionInstant {
public:
  static Place* create(Vec2 position);
  void execute() override;
  [[nodiscard]] Place* clone() const override;

private:
  Vec2 position_;
};

class Show : public ActionInstant {
public:
  static Show* create();
  void execute() override;
  [[nodiscard]] Show* clone() const override;
};

class Hide : public ActionInstant {
public:
  static Hide* create();
  void execute() override;
  [[nodiscard]] Hide* clone() const override;
};

class ToggleVisibility : public ActionInstant {
public:
  static ToggleVisibility* create();
  void execute() override;
  [[nodiscard]] ToggleVisibility* clone() const override;
};

} // namespace engine

/*
 * Drives the engine's stage through a shared fixture one frame at a time and checks what each step
 * does to scenes, timers, actions, touches and drawing. The fixture supplies the stage, a running
 * scene and a headless renderer, and a frame lasts a sixtieth of a second, so expected counts
 * follow from durations. Later tests ask the stage how long it could sleep before its next step.
 * They depend on order: settings and scene contents come first, then one frame to make new timers
 * and actions active, then the question. Pixel checks render the stage into a software target
 * instead.
 */
#include "engine/action_manager.h"
#include "engine/actions.h"
#include "engine/application.h"
#include "engine/audio.h"
#include "engine/layer.h"
#include "engine/log.h"
#include "engine/stage.h"
#include "engine/touch.h"
#include "engine/view.h"
#include "software/software_renderer.h"
#include "support/destroy_counted.h"
#include "support/engine_fixture.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace {

using engine::Scene;

using test_support::CountedScene;

/// A scene with one full-screen flat quad of the given colour and a listener counting touches.
Scene* colouredScene(engine::Color4B colour, int* touches = nullptr) {
  // The listener claims every touch it is offered, so the counter rises once per delivered
  // touch-down. The counter is held by pointer and has to outlive the scene.
  auto* scene = Scene::create();
  auto* layer = engine::LayerColor::create(colour);
  scene->addChild(layer);
  if (touches != nullptr) {
    auto* listener = engine::TouchListener::create();
    listener->onTouchBegan = [touches](engine::Touch*) {
      ++*touches;
      return true;
    };
    layer->addTouchListener(listener);
  }
  return scene;
}

TEST_F(EngineTest, FrameRunsPostedThenActionsThenTimersThenRendersThenDrains) {
  std::vector<std::string> trace;
  // Writes to the trace from its destructor. Since the object is autoreleased inside the posted
  // function, "drained" marks the moment the frame empties the autorelease pool.
  struct Probe : engine::Ref {
    std::vector<std::string>* trace;
    explicit Probe(std::vector<std::string>* t) : trace(t) {}
    ~Probe() override { trace->push_back("drained"); }
  };
  // Timer, action and posted function are registered in a different order from the one expected,
  // so the trace reflects the stage's own order and not that of registration.
  scene()->schedule(
      "timer", [&](float) { trace.push_back("timer"); }, 0, 0);
  scene()->runAction(engine::CallFunc::create([&] { trace.push_back("action"); }));
  stage().post([&] {
    trace.push_back("posted");
    (new Probe(&trace))->autorelease();
  });
  // Rendering leaves no entry in the trace; it is checked by the counter, relative to its value
  // before, so frames drawn earlier do not matter.
  const std::uint64_t framesBefore = renderer().getFrameCount();
  advanceFrames(1);
  EXPECT_EQ(trace, (std::vector<std::string>{"posted", "action", "timer", "drained"}));
  EXPECT_EQ(renderer().getFrameCount(), framesBefore + 1);
}

TEST_F(EngineTest, GameTimeAndFramesAdvanceOnlyWhileAnimating) {
  int ticks = 0;
  scene()->schedule("t", [&ticks](float) { ++ticks; });
  auto* node = engine::Node::create();
  scene()->addChild(node);
  // 60 units in one second is one unit a frame, so the node needs exactly 60 animated frames to
  // arrive.
  node->runAction(engine::MoveBy::create(1, {60, 0}));
  advanceFrames(30);
  EXPECT_NEAR(stage().getTotalTime(), 0.5, 1e-12);
  EXPECT_EQ(stage().getFrameCount(), 30U);

  stage().stopAnimation();
  EXPECT_FALSE(stage().isAnimating());
  // Position and render count are remembered here because the 30 frames that follow must leave
  // both untouched while the animation is stopped.
  const float x = node->getPositionX();
  const std::uint64_t rendered = renderer().getFrameCount();
  advanceFrames(30);
  EXPECT_NEAR(stage().getTotalTime(), 0.5, 1e-12);
  EXPECT_EQ(stage().getFrameCount(), 30U);
  EXPECT_EQ(ticks, 30);
  EXPECT_EQ(node->getPositionX(), x);
  EXPECT_EQ(renderer().getFrameCount(), rendered);

  stage().startAnimation();
  // 30 frames before the stop and 30 after it complete the move at 60. Had the stopped frames
  // counted, there would be more than 60 ticks.
  advanceFrames(30);
  EXPECT_EQ(ticks, 60);
  EXPECT_EQ(node->getPositionX(), 60.0F);
}

TEST_F(EngineTest, StageSettingsAndVisibleAreaComeFromTheView) {
  EXPECT_EQ(stage().getVisibleSize(), (engine::Size{800, 1280}));
  EXPECT_EQ(stage().getVisibleOrigin(), (engine::Vec2{0, 0}));
  // With the width fixed, the scale is 720 / 800 = 0.9 and the height becomes 1280 / 0.9 = 1422.2,
  // rounded up to 1423.
  auto* wide = engine::View::createWithRect("wide", {{0, 0}, {720, 1280}});
  wide->setDesignResolutionSize(800, 1280, engine::ResolutionPolicy::FixedWidth);
  stage().setView(wide);
  EXPECT_EQ(stage().getView(), wide);
  EXPECT_EQ(stage().getVisibleSize(), (engine::Size{800, 1423}));
  EXPECT_EQ(stage().getWinSize(), (engine::Size{800, 1423}));

  stage().setAnimationInterval(1.0 / 30);
  EXPECT_DOUBLE_EQ(stage().getAnimationInterval(), 1.0 / 30);
  stage().setDisplayStats(true);
  EXPECT_TRUE(stage().isDisplayStats());
  // A reset lets go of the view as well as the scene, so sizes read from the stage afterwards are
  // zero until a view is set again.
  stage().reset();
  EXPECT_EQ(stage().getView(), nullptr);
  EXPECT_EQ(stage().getVisibleSize(), (engine::Size{0, 0}));
  EXPECT_FALSE(stage().isDisplayStats());
  EXPECT_EQ(stage().getRunningScene(), nullptr);
}

struct LetterboxCase {
  const char* name;
  engine::Size frame;
  /// A pixel on a bar and one inside the design area (window pixels).
  engine::Vec2 bar;
  engine::Vec2 inside;
};

// Joins the stage fixture with a table of frame shapes, so every case starts with a fresh stage.
class StageLetterboxTest : public EngineTest,
                           public ::testing::WithParamInterface<LetterboxCase> {};

TEST_P(StageLetterboxTest, BarsHideWhatLiesOutsideTheDesignArea) {
  const LetterboxCase& c = GetParam();
  auto* view = engine::View::createWithRect("v", {{0, 0}, c.frame});
  view->setDesignResolutionSize(800, 1280, engine::ResolutionPolicy::FixedWidth);
  // The limits are width to height, 0.75 at the widest and about 0.43 at the narrowest. 800x500
  // gives 1.6 and 300x900 gives 0.33, so both shapes fall outside and get bars.
  view->setAspectLimits({3, 4}, {9, 21});
  stage().setView(view);
  ASSERT_TRUE(view->isLetterboxed());
  // A layer far larger than the design area, as a popup waiting above it would stick out.
  auto* scene = Scene::create();
  // From its position the layer spans -1600 to 2400 across and -1400 to 2600 up, past the 800x1280
  // design area on each side. Without bars its colour would show at the bar pixels too.
  auto* layer = engine::LayerColor::create({200, 40, 40, 255}, 4000, 4000);
  layer->setPosition({-1600, -1400});
  scene->addChild(layer);
  runScene(scene);
  const auto target = engine::SoftwareRenderer::create(static_cast<int>(c.frame.width),
                                                       static_cast<int>(c.frame.height));
  // An assertion rather than an expectation, because the target is dereferenced right after.
  ASSERT_TRUE(target);
  stage().renderTo(*target);
  // Reads one pixel from rows of four-byte RGBA values. In the 800 pixel wide target, (10, 250)
  // starts at byte (250 * 800 + 10) * 4 = 800040.
  auto pixel = [&](engine::Vec2 at) {
    const auto pixels = target->getPixels();
    const std::size_t i =
        (static_cast<std::size_t>(at.y) * static_cast<std::size_t>(target->getWidth()) +
         static_cast<std::size_t>(at.x)) *
        4;
    return engine::Color4B{pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
  };
  EXPECT_EQ(pixel(c.bar), engine::Stage::kLetterboxColor);
  EXPECT_EQ(pixel(c.inside), (engine::Color4B{200, 40, 40, 255}));
}

// The design area keeps its shape inside the frame. In 800x500 it covers x from 243.75 to 556.25,
// so 550 is just inside; in 300x900 it covers y from 210 to 690, so 685 is just inside and 895 is
// on the lower bar.
INSTANTIATE_TEST_SUITE_P(
    Shapes, StageLetterboxTest,
    ::testing::Values(LetterboxCase{"wide", {800, 500}, {10, 250}, {400, 250}},
                      LetterboxCase{"wideRight", {800, 500}, {790, 10}, {550, 10}},
                      LetterboxCase{"tall", {300, 900}, {150, 5}, {150, 450}},
                      LetterboxCase{"tallBottom", {300, 900}, {5, 895}, {5, 685}}),
    [](const ::testing::TestParamInfo<LetterboxCase>& p) { return p.param.name; });

// 360 / 780 is about 0.46, between the two limits, so the visible height follows the frame and no
// bars are needed.
TEST_F(EngineTest, PhoneShapesDrawNoBars) {
  auto* view = engine::View::createWithRect("v", {{0, 0}, {360, 780}});
  view->setDesignResolutionSize(800, 1280, engine::ResolutionPolicy::FixedWidth);
  view->setAspectLimits({3, 4}, {9, 21});
  stage().setView(view);
  runScene(colouredScene({10, 20, 30, 255}));
  const auto target = engine::SoftwareRenderer::create(360, 780);
  ASSERT_TRUE(target);
  stage().renderTo(*target);
  const auto pixels = target->getPixels();
  // Byte 0 is the red value of the first pixel and size - 4 that of the last, which are opposite
  // corners of the frame.
  for (const std::size_t corner : {std::size_t{0}, pixels.size() - 4}) {
    EXPECT_EQ(pixels[corner], 10) << "the layer fills the whole frame, corners included";
  }
}

TEST_F(EngineTest, ReplaceSceneCrossFadesThenDestroysTheOldScene) {
  int destroyed = 0;
  // The counter goes up when the scene is destroyed, which tells a scene that has merely left the
  // stage from one that is really gone.
  auto* old = CountedScene::create(&destroyed);
  old->addChild(engine::LayerColor::create({255, 0, 0, 255}));
  runScene(old);
  advanceFrames(1);
  // Recording is on before the fade begins, so that the quads of its frames can be inspected one
  // by one.
  renderer().setRecordQuads(true);

  auto* next = colouredScene({0, 0, 255, 255});
  stage().replaceScene(next);
  EXPECT_TRUE(next->isRunning()); // enters at the start
  EXPECT_TRUE(old->isRunning());
  EXPECT_TRUE(stage().isInTransition());
  EXPECT_EQ(stage().getRunningScene(), next);
  EXPECT_EQ(stage().getOutgoingScene(), old);

  advanceFrames(15); // half-way
  // The outgoing scene is drawn first and the new one over it. Fifteen of the fade's 30 frames
  // give t = 0.5, and 255 * 0.5 = 127.5 rounds to 128 for both.
  const auto& quads = renderer().getLastFrameQuads();
  ASSERT_EQ(quads.size(), 2U);
  EXPECT_EQ(quads[0].color.r, 255);
  EXPECT_EQ(quads[0].color.a, 128); // old: 1 - t
  EXPECT_EQ(quads[1].color.b, 255);
  EXPECT_EQ(quads[1].color.a, 128); // new: t
  EXPECT_EQ(destroyed, 0);

  // That makes 29 frames, one short of the half second, so the old scene must still exist.
  advanceFrames(14);
  EXPECT_TRUE(stage().isInTransition());
  EXPECT_EQ(destroyed, 0);
  advanceFrames(1); // 0.5 s
  EXPECT_FALSE(stage().isInTransition());
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(stage().getOutgoingScene(), nullptr);
  // The frame that ends the fade already draws the new scene alone and fully opaque.
  ASSERT_EQ(renderer().getLastFrameQuads().size(), 1U);
  EXPECT_EQ(renderer().getLastFrameQuads()[0].color.a, 255);
}

// The old scene keeps ticking for the 30 frames of the fade and no longer: 15 ticks at a quarter
// of a second, then 30, although a whole further second passes.
TEST_F(EngineTest, OldSceneStopsItsActionsAndTimersWhenTheFadeEnds) {
  auto* old = Scene::create();
  int ticks = 0;
  old->schedule("t", [&ticks](float) { ++ticks; });
  runScene(old);
  stage().replaceScene(Scene::create());
  advance(0.25);
  EXPECT_EQ(ticks, 15); // still running during the fade
  advance(1);
  EXPECT_EQ(ticks, 30);
  // The new scene has no timers, so a count of zero means that those of the old scene were removed
  // and not just paused.
  EXPECT_EQ(stage().getScheduler().getTimerCount(), 0U);
}

TEST_F(EngineTest, NoTouchesAreDeliveredDuringATransition) {
  int oldTouches = 0;
  int newTouches = 0;
  runScene(colouredScene({}, &oldTouches));
  stage().replaceScene(colouredScene({}, &newTouches));
  // One tap falls before the fade's first frame and one half-way through. Neither scene may see
  // them, and since counts can't be negative, a sum of zero covers both.
  tap(400, 600);
  advance(0.25);
  tap(400, 600);
  EXPECT_EQ(oldTouches + newTouches, 0);
  // The second quarter completes the half second, after which the new scene alone receives
  // touches.
  advance(0.25);
  tap(400, 600);
  EXPECT_EQ(oldTouches, 0);
  EXPECT_EQ(newTouches, 1);
}

// At most two scenes are on the stage at a time. A second replacement ends the running fade at
// once, which destroys the first scene, and the middle one becomes the outgoing scene of a full
// new fade.
TEST_F(EngineTest, ReplaceDuringAFadeFinishesTheFirstFade) {
  int destroyed = 0;
  runScene(CountedScene::create(&destroyed));
  advanceFrames(1);
  auto* middle = CountedScene::create(&destroyed);
  stage().replaceScene(middle);
  advanceFrames(5);
  stage().replaceScene(Scene::create());
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(stage().getOutgoingScene(), middle);
  advance(0.5);
  EXPECT_EQ(destroyed, 2);
}

TEST_F(EngineTest, FadeStartedInsideAFrameCountsFromTheNextFrame) {
  int destroyed = 0;
  runScene(CountedScene::create(&destroyed));
  advanceFrames(1);
  // Replaces the scene from within the action phase of a frame, at a point where the stage is
  // already part of the way through its step.
  stage().getRunningScene()->runAction(
      engine::CallFunc::create([this] { stage().replaceScene(Scene::create()); }));
  // The frame that starts the fade adds nothing to it. After 29 more the fade is one frame short,
  // and the next one destroys the old scene.
  advanceFrames(1); // replaced here
  advanceFrames(29);
  EXPECT_EQ(destroyed, 0);
  advanceFrames(1);
  EXPECT_EQ(destroyed, 1);
}

// Refused input leaves a log line and no other trace: the fixture's scene keeps running, and a
// negative frame time does not move the clock.
TEST_F(EngineTest, BadScenesAndFrameTimesAreLoggedAndIgnored) {
  engine::LogCapture log;
  stage().replaceScene(nullptr);
  stage().runWithScene(nullptr);
  EXPECT_EQ(stage().getRunningScene(), scene());
  stage().step(-1);
  EXPECT_EQ(stage().getTotalTime(), 0.0);
  EXPECT_EQ(log.count("null scene"), 2U);
  EXPECT_TRUE(log.contains("bad frame time"));
}

TEST_F(EngineTest, HeadlessRendererCountsQuadsAndTextureBinds) {
  for (int i = 0; i < 3; ++i)
    scene()->addChild(engine::LayerColor::create({}, 10, 10));
  advanceFrames(1);
  EXPECT_EQ(renderer().getLastFrameQuadCount(), 3U);
  EXPECT_EQ(renderer().getLastFrameTextureSwitches(), 1U); // all flat: one bind
  EXPECT_EQ(renderer().getLastVisibleSize(), stage().getVisibleSize());

  // Driven without a stage, so the texture of each quad can be chosen by hand.
  engine::HeadlessRenderer direct;
  auto* a = engine::Texture::create(1, 1, {0, 0, 0, 255}, "a");
  auto* b = engine::Texture::create(1, 1, {0, 0, 0, 255}, "b");
  direct.beginFrame({10, 10});
  // The first bind counts as a switch and a repeated texture does not, so a, a, b, a makes three:
  // to a, to b and back to a.
  for (const engine::Texture* texture : {a, a, b, a}) {
    engine::Quad quad;
    quad.texture = texture;
    direct.drawQuad(quad);
  }
  EXPECT_EQ(direct.getLastFrameQuadCount(), 0U); // only completed frames count
  direct.endFrame();
  EXPECT_EQ(direct.getLastFrameQuadCount(), 4U);
  EXPECT_EQ(direct.getLastFrameTextureSwitches(), 3U);
}

TEST_F(EngineTest, AudioRecordsCarryTheStagesGameTime) {
  advance(1.5);
  engine::Audio::instance().playEffect("missing.mp3");
  ASSERT_FALSE(engine::Audio::instance().records().empty());
  // The audio instance is shared, so only the newest record is looked at. Its time is the 1.5
  // seconds the stage has played.
  EXPECT_NEAR(engine::Audio::instance().records().back().time, 1.5, 1e-9);
}

// Notes the order of the start-up callbacks and lets a test choose the launch result, which run()
// hands back to its caller.
class RecordingApplication : public engine::Application {
public:
  std::vector<std::string> calls;
  bool launchResult = true;
  void initGLContextAttrs() override {
    calls.emplace_back("attrs");
    engine::View::setGLContextAttrs({8, 8, 8, 8, 24, 8});
  }
  bool applicationDidFinishLaunching() override {
    calls.emplace_back("launch");
    return launchResult;
  }
};

// The instance pointer is set while an application object exists and is null again after its
// destructor, hence the inner scope.
TEST(ApplicationTest, RegistersItselfAndRunsAttributesBeforeLaunch) {
  EXPECT_EQ(engine::Application::getInstance(), nullptr);
  {
    RecordingApplication app;
    EXPECT_EQ(engine::Application::getInstance(), &app);
    EXPECT_TRUE(app.run());
    // Compared before the second run, because the list is not cleared and would then hold both
    // runs.
    EXPECT_EQ(app.calls, (std::vector<std::string>{"attrs", "launch"}));
    app.launchResult = false;
    EXPECT_FALSE(app.run());
  }
  EXPECT_EQ(engine::Application::getInstance(), nullptr);
}

} // namespace

// --- When the next step has something to do --------------------------------------------------

struct DueCase {
  // Becomes the last part of the test's name, so it must be unique in the table and contain only
  // characters GoogleTest accepts.
  const char* name;
  /// Sets the scene up; `advanceFrames(1)` follows so that new timers and actions are active.
  void (*arrange)(Scene* scene);
  /// Seconds between steps for endless actions alone.
  double endlessInterval;
  // Seconds until the next step that changes something: 0 means the very next frame, infinity that
  // nothing is waiting.
  double expected;
  /// Whether endless actions with an interval are all that moves.
  bool ambientOnly = false;
};

void noTimer(Scene* /*scene*/) {}
// The extra frame makes up for the one that runs before the question is asked: 0.5 + 1/60 - 1/60
// leaves 0.5.
void timerInHalfASecond(Scene* scene) {
  scene->schedule(
      "t", [](float) {}, 0.5F + static_cast<float>(EngineTest::kFrame));
}
void everyFrameTimer(Scene* scene) {
  scene->schedule("t", [](float) {});
}
// Also one frame longer than the expected 2 seconds, for the same reason.
void delayedOnce(Scene* scene) {
  scene->scheduleOnce(
      "t", [](float) {}, 2.0F + static_cast<float>(EngineTest::kFrame));
}
// The slow timer alone would allow a wait of nearly 3 seconds; the unfinished move must override
// it and ask for every frame.
void finiteAction(Scene* scene) {
  scene->schedule(
      "t", [](float) {}, 3.0F);
  scene->runAction(engine::MoveBy::create(1.0F, {10, 0}));
}
// The timer is due much later than the endless action's next step, so the nearer of the two has to
// win.
void endlessAction(Scene* scene) {
  scene->schedule(
      "t", [](float) {}, 3.0F);
  scene->runAction(engine::RepeatForever::create(engine::RotateBy::create(0.1F, 10)));
}
void endlessAndFiniteAction(Scene* scene) {
  endlessAction(scene);
  scene->runAction(engine::MoveBy::create(1.0F, {10, 0}));
}
// The node gets a timer and a finite action, either of which would keep the stage busy if the node
// were still in the scene.
void pausedTarget(Scene* scene) {
  auto* node = engine::Node::create();
  scene->addChild(node);
  node->schedule(
      "t", [](float) {}, 0.1F);
  node->runAction(engine::MoveBy::create(1.0F, {10, 0}));
  // Off the stage its timers and actions stand still (the action keeps it alive); they keep
  // nothing due.
  node->removeFromParentAndCleanup(false);
}

class StageDueTest : public EngineTest, public ::testing::WithParamInterface<DueCase> {};

TEST_P(StageDueTest, SaysHowLongTheSceneStaysTheSame) {
  const DueCase& c = GetParam();
  // Set before the scene is arranged, so the frame that follows already uses the interval.
  stage().setEndlessActionInterval(c.endlessInterval);
  c.arrange(scene());
  advanceFrames(1);
  const double due = stage().getTimeUntilDue();
  // Infinity is tested apart, since the difference between two infinities is not a number and a
  // tolerance can't be applied to it.
  if (std::isinf(c.expected)) {
    EXPECT_TRUE(std::isinf(due)) << due;
  } else {
    EXPECT_NEAR(due, c.expected, 1e-4);
  }
  EXPECT_EQ(stage().isAmbientOnly(), c.ambientOnly);
}

constexpr double kNever = std::numeric_limits<double>::infinity();

// With an interval of 0.2 the endless action is due 0.2 - 1/60, about 0.183 seconds, after the
// first frame, and only this case is ambient. The same scene with interval 0 needs every frame, as
// does any scene with a finite action.
INSTANTIATE_TEST_SUITE_P(
    Scenes, StageDueTest,
    ::testing::Values(DueCase{"NothingWaits", noTimer, 0, kNever},
                      DueCase{"TimerFiresInHalfASecond", timerInHalfASecond, 0, 0.5},
                      DueCase{"TimerOfEveryFrame", everyFrameTimer, 0, 0},
                      DueCase{"DelayBeforeAOneShot", delayedOnce, 0, 2.0},
                      DueCase{"FiniteActionNeedsEveryFrame", finiteAction, 0.2, 0},
                      DueCase{"EndlessActionAtItsNextStep", endlessAction, 0.2,
                              0.2 - EngineTest::kFrame, true},
                      DueCase{"EndlessActionEveryFrameByDefault", endlessAction, 0, 0},
                      DueCase{"AFiniteActionBesideAnEndlessOne", endlessAndFiniteAction, 0.2, 0},
                      DueCase{"PausedTargetsKeepNothingDue", pausedTarget, 0, kNever}),
    [](const ::testing::TestParamInfo<DueCase>& param) { return std::string(param.param.name); });

// An endless and a finite action run side by side: the interval holds back the first and must not
// slow the second, even though the stage steps on every frame.
TEST_F(EngineTest, EndlessActionsStepInWholeIntervalsOnTheGridWhateverElseMoves) {
  auto* halo = engine::Node::create();
  auto* piece = engine::Node::create();
  scene()->addChild(halo);
  scene()->addChild(piece);
  halo->runAction(engine::RepeatForever::create(engine::RotateBy::create(0.1, 10)));
  piece->runAction(engine::MoveBy::create(1.0, {60, 0}));
  stage().setEndlessActionInterval(0.1);
  std::vector<float> angles;
  for (int frame = 1; frame <= 60; ++frame) {
    stage().step(EngineTest::kFrame);
    EXPECT_NEAR(piece->getPositionX(), static_cast<float>(frame), 1e-3) << "every frame";
    angles.push_back(halo->getRotation());
    // Right after a step the answer is the whole interval and not zero. At frame 6, for example,
    // the next step is 0.1 seconds away.
    const double untilStep = stage().getTimeUntilEndlessStep();
    EXPECT_GT(untilStep, 0.0);
    EXPECT_LE(untilStep, 0.1 + 1e-9);
  }
  // Ten degrees at each tenth of a second passed, nothing in between.
  for (std::size_t i = 0; i < angles.size(); ++i) {
    const double time = static_cast<double>(i + 1) * EngineTest::kFrame;
    // Counts the tenths of a second passed: frame 7 is at 0.1167, giving 1 and 10 degrees; frame
    // 60 gives 10 and 100 degrees. The small addition keeps a time that rounds to just under a
    // whole tenth from being counted as the one before.
    const float expected = 10.0F * static_cast<float>(std::floor(time / 0.1 + 1e-6));
    EXPECT_FLOAT_EQ(angles[i], expected) << "frame " << i + 1;
  }
  // Without an interval the rotation goes on from 100 degrees with this frame's own share, 10 / 6
  // of a degree.
  stage().setEndlessActionInterval(0);
  stage().step(EngineTest::kFrame);
  EXPECT_NEAR(halo->getRotation(), 100.0F + 10.0F / 6.0F, 1e-3)
      << "without an interval, every frame";
}

// Activity is asked for per node. The scene reports none although both of its children are moving,
// and a node may have both kinds at once.
TEST_F(EngineTest, ANodesActivityCountsOnlyItsOwnActions) {
  auto* pulsing = engine::Node::create();
  auto* arriving = engine::Node::create();
  scene()->addChild(pulsing);
  scene()->addChild(arriving);
  pulsing->runAction(engine::RepeatForever::create(engine::RotateBy::create(0.1F, 10)));
  arriving->runAction(engine::MoveBy::create(0.5F, {10, 0}));
  arriving->runAction(engine::RepeatForever::create(engine::RotateBy::create(0.1F, 10)));
  const engine::ActionManager& actions = stage().getActionManager();
  using Activity = engine::ActionManager::Activity;
  const auto same = [](Activity a, Activity b) {
    return a.finite == b.finite && a.endless == b.endless;
  };
  EXPECT_TRUE(same(actions.getActivityOf(pulsing), {false, true}));
  EXPECT_TRUE(same(actions.getActivityOf(arriving), {true, true}));
  EXPECT_TRUE(same(actions.getActivityOf(scene()), {false, false}));
  // The move lasts 30 frames, so after 31 only the endless rotation is left on this node.
  advanceFrames(31);
  EXPECT_TRUE(same(actions.getActivityOf(arriving), {false, true})) << "the move is over";
}

TEST_F(EngineTest, StoppedStageHasNothingDueAndPostedFunctionsWakeTheLoop) {
  scene()->schedule(
      "t", [](float) {}, 0.5F);
  advanceFrames(1);
  stage().stopAnimation();
  EXPECT_TRUE(std::isinf(stage().getTimeUntilDue())) << "a stopped stage steps nothing";
  // ...but what other threads post (a purchase confirmed in the background) runs at once.
  int ran = 0;
  stage().post([&ran] { ++ran; });
  EXPECT_EQ(stage().getTimeUntilDue(), 0.0);
  // Posted functions make even a stopped stage due, but the half-second step that runs them must
  // not reach the clock.
  const double time = stage().getTotalTime();
  stage().step(0.5);
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(stage().getTotalTime(), time) << "and nothing else moves";
  EXPECT_TRUE(std::isinf(stage().getTimeUntilDue()));
  stage().post([&ran] { ++ran; });
  stage().runPosted();
  EXPECT_EQ(ran, 2) << "a loop that ends runs what is left";
  stage().startAnimation();

  // The handler is called from within post(), before any frame has run the function, so that a
  // sleeping loop can be woken.
  int wakes = 0;
  stage().setWakeHandler([&wakes] { ++wakes; });
  stage().post([] {});
  EXPECT_EQ(wakes, 1);
  EXPECT_EQ(stage().getTimeUntilDue(), 0.0) << "a posted function runs in the next frame";
  advanceFrames(1);
  // The posted function is done, so the wait is again that of the half-second timer, less the few
  // frames it has already seen.
  EXPECT_GT(stage().getTimeUntilDue(), 0.4);

  stage().replaceScene(Scene::create());
  EXPECT_EQ(stage().getTimeUntilDue(), 0.0) << "the cross-fade moves every frame";
  // The handler refers to a local counter, so dropping it here also matters for its lifetime. The
  // next post leaves the count at 1.
  stage().reset();
  stage().post([] {});
  EXPECT_EQ(wakes, 1) << "reset drops the wake handler";
}

// The loading scene: the intro's timeline, the advert and its alternation, the bar, the advert's
// host calls and the hand-over to the main menu at 13 s.

#include "engine/menu.h"
#include "engine/progress_timer.h"
#include "engine/settings_store.h"
#include "engine/sprite.h"
#include "host/app_activity.h"
#include "scenes/hello_world.h"
#include "scenes/loading_sence.h"
#include "support/game_fixture.h"

#include <cmath>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace {

using test_support::GameFixture;

constexpr int kBackgroundZ = -1;
// The tests find the layer's children by z order. The logo shares z 1 with the bar's upload-2.png,
// so looking up either of them takes the picture name as well.
constexpr int kLogoZ = 1;
constexpr int kMascotZ = 2;
constexpr int kSecondZ = 20;
constexpr int kArrowZ = 30;
constexpr int kAdvertMenuZ = 5;

class LoadingSceneTest : public GameFixture {
protected:
  /// Starts the game as the device does, on a 1080 x 1920 frame (visible 800 x 1423).
  game::loadingSence& start() {
    // Set before the scene is built, since positions depend on the visible size: 800 * 1920 / 1080
    // is 1422.2, which rounds up to 1423.
    useFrameSize(1080, 1920);
    startWith(game::StartScene::Loading);
    loading_ = runningLayer<game::loadingSence>();
    // gtest's ASSERT macros work only in functions that return void; this one returns a reference,
    // so it aborts rather than use a null pointer.
    if (loading_ == nullptr) std::abort();
    return *loading_;
  }

  /// Steps to the frame that ends at `seconds` of game time.
  void advanceTo(double seconds) {
    // Rounded, not cut off, because the division can land just below a whole frame and would then
    // stop one frame early.
    const auto frame = static_cast<long>(std::lround(seconds / kFrame));
    // The target is absolute and the step is the difference from the frames already run, so times
    // must not go backwards; asking for the same time again runs no frame.
    advanceFrames(static_cast<int>(frame - static_cast<long>(stage().getFrameCount())));
  }

  /// The layer's child at `z` (the first one, or the first showing `frame`); null when none.
  [[nodiscard]] engine::Node* childAt(int z, const char* frame = nullptr) const {
    for (const auto& child : loading_->getChildren()) {
      if (child->getLocalZOrder() == z && (frame == nullptr || child->getDebugFrameName() == frame))
        return child.get();
    }
    return nullptr;
  }

  /// The advert item, alone in its menu; null before 5 s and after 13 s.
  [[nodiscard]] engine::MenuItemSprite* advert() const {
    engine::Node* menu = childAt(kAdvertMenuZ);
    // The exact count makes the index below valid, and a menu with a second item would also give
    // null.
    if (menu == nullptr || menu->getChildrenCount() != 1) return nullptr;
    return dynamic_cast<engine::MenuItemSprite*>(menu->getChildren()[0].get());
  }

  /// "showADL" as the settings file holds it; nullopt when the file or the key is missing.
  [[nodiscard]] std::optional<bool> storedShowAdl() const {
    // Text that doesn't parse gives a discarded value, not an exception, and so counts as a
    // missing file.
    const auto document = nlohmann::json::parse(temp_.read("settings.json"), nullptr, false);
    if (!document.is_object() || !document.contains("showADL")) return std::nullopt;
    return document["showADL"].get<bool>();
  }

  // Not owned here, and null until start() has run. childAt and advert read through it, so they
  // may be used only after start() and while a running or outgoing scene still holds the layer.
  game::loadingSence* loading_ = nullptr;
};

TEST_F(LoadingSceneTest, IntroRunsItsTimeline) {
  start();
  const float vh = 1423;
  const engine::Node* mascot = childAt(kMascotZ);
  const engine::Node* arrow = childAt(kArrowZ);
  ASSERT_NE(mascot, nullptr);
  ASSERT_NE(arrow, nullptr);
  const engine::Size ms = mascot->getContentSize();
  // Above the top edge by the arrow's own height, at x = 133.3.
  const engine::Vec2 arrowStart{800.0F / 6, vh + arrow->getContentSize().height};
  // The end of the flight, at y = 1423 - 400 = 1023; the resting place checked later is 30 lower,
  // at 993.
  const engine::Vec2 arrowLanded{550, vh - 400};

  struct Check {
    double at;
    int z;
    const char* frame; // null: the node is gone
    engine::Vec2 position;
    float scale = 1;
    int opacity = 255;
  };
  const engine::Vec2 logo{400, vh / 2};
  // 400 - 30 = 370 across and 711.5 + 185 = 896.5 up.
  const engine::Vec2 mascotAt = logo + engine::Vec2{-30, 185};
  // Half the mascot's size away from its position, then 70 back to the left and 80 down.
  const engine::Vec2 secondAt{mascotAt.x + ms.width / 2 - 70, mascotAt.y + ms.height / 2 - 80};
  // The rows must stay in order of time, as the game only steps forward. The pictures change every
  // 0.25 s: the mascot shows pirate-1 at 0.25 and pirate-0 again at 0.5. The second figure is
  // transparent until about 4 s; its five pictures then last 5 * 0.25 = 1.25 s, so han-1 is up at
  // 4.3, han-3 at 4.99 and han-4 at 5.2, and it is gone at 5.25. Half-way through its flight the
  // arrow is at x = (133.3 + 550) / 2 = 341.7.
  const Check checks[] = {
      {0, kBackgroundZ, "jiazaibj.png", logo},
      {0, kLogoZ, "velto.png", logo},
      {0, kMascotZ, "pirate-0.png", mascotAt},
      {0, kArrowZ, "arrow_down.png", arrowStart},
      {0, kSecondZ, "han-0.png", secondAt, 1, 0},
      {0.25, kMascotZ, "pirate-1.png", mascotAt},
      {0.5, kMascotZ, "pirate-0.png", mascotAt},
      {2.45, kArrowZ, "arrow_down.png", arrowStart},
      // Half-way through the flight: position and scale half-way, the flying picture.
      {3.0, kArrowZ, "arrow_fly.png", (arrowStart + arrowLanded) * 0.5F, 0.65F},
      {3.55, kArrowZ, "arrow_down.png", arrowLanded + engine::Vec2{0, -30}},
      {3.95, kSecondZ, "han-0.png", secondAt, 1, 0},
      {3.95, kMascotZ, "pirate-1.png", mascotAt},
      {4.05, kSecondZ, "han-0.png", secondAt},
      {4.3, kSecondZ, "han-1.png", secondAt},
      {4.5, kMascotZ, "pirate-1.png", mascotAt}, // the wait keeps the last frame
      {4.99, kSecondZ, "han-3.png", secondAt},
      {4.99, kMascotZ, "pirate-1.png", mascotAt},
      {4.99, kArrowZ, "arrow_down.png", arrowLanded + engine::Vec2{0, -30}},
      {5.0, kMascotZ, nullptr, {}},
      {5.0, kArrowZ, nullptr, {}},
      {5.2, kSecondZ, "han-4.png", secondAt},
      {5.25, kSecondZ, nullptr, {}},
      {12, kLogoZ, "velto.png", logo},
  };
  for (const Check& c : checks) {
    advanceTo(c.at);
    const std::string where = "at " + std::to_string(c.at) + " s, z " + std::to_string(c.z);
    // Only the logo is looked up by picture: from 5 s on, z 1 also holds a piece of the bar.
    engine::Node* node = childAt(c.z, c.z == kLogoZ ? "velto.png" : nullptr);
    if (c.frame == nullptr) {
      EXPECT_EQ(node, nullptr) << where << ": should be gone";
      // The node is null here, so the checks below must be skipped.
      continue;
    }
    ASSERT_NE(node, nullptr) << where;
    EXPECT_EQ(node->getDebugFrameName(), c.frame) << where;
    EXPECT_NEAR(node->getPositionX(), c.position.x, 0.01) << where;
    EXPECT_NEAR(node->getPositionY(), c.position.y, 0.01) << where;
    EXPECT_NEAR(node->getScale(), c.scale, 1e-4) << where;
    EXPECT_EQ(node->getOpacity(), c.opacity) << where;
  }
}

TEST_F(LoadingSceneTest, EveryPictureAndAtlasOfTheIntroAndTheMenuIsFound) {
  for (const bool showAdl : {false, true}) {
    SCOPED_TRACE(showAdl ? "second advert" : "first advert");
    // Set in both passes, since each run of the scene inverts the stored value.
    engine::SettingsStore::instance().setBoolForKey("showADL", showAdl);
    start();
    // Counted from the current time, as the second pass can begin with frames already run. 14 s is
    // one second past the hand-over at 13 s.
    advanceTo(stage().getTotalTime() + 14); // the menu is up and its logo has run every frame
    ASSERT_NE(runningLayer<game::HelloWorld>(), nullptr);
    for (const std::string& line : log_.lines()) {
      for (const char* complaint : {"not found", "unknown frame", "cannot read", "missing"})
        EXPECT_EQ(line.find(complaint), std::string::npos) << line;
    }
  }
}

struct AdvertCase {
  const char* name;
  // nullopt means the key was never stored, which is a different case from a stored false.
  std::optional<bool> before;
  const char* picture;
  int tag;
  bool after;
};

class LoadingAdvertTest : public LoadingSceneTest,
                          public ::testing::WithParamInterface<AdvertCase> {};

TEST_P(LoadingAdvertTest, AlternatesThroughShowAdl) {
  const AdvertCase& c = GetParam();
  if (c.before) {
    engine::SettingsStore::instance().setBoolForKey("showADL", *c.before);
    // Flushed because the check at 4.99 s reads the file, not the store.
    engine::SettingsStore::instance().flush();
  }
  start();
  advanceTo(4.99);
  EXPECT_EQ(advert(), nullptr);
  EXPECT_EQ(storedShowAdl(), c.before) << "read only at 5 s";

  advanceTo(5.0);
  engine::MenuItemSprite* item = advert();
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->getTag(), c.tag);
  EXPECT_EQ(item->getNormalImage()->getDebugFrameName(), c.picture);
  // The pressed state has no picture of its own.
  EXPECT_EQ(item->getSelectedImage()->getDebugFrameName(), c.picture);
  EXPECT_FLOAT_EQ(item->getScale(), 0.8F);
  EXPECT_EQ(item->getPosition(), (engine::Vec2{400, 1423.0F / 2 + 100}));
  EXPECT_EQ(item->getParent()->getPosition(), (engine::Vec2{0, 0}));
  EXPECT_EQ(storedShowAdl(), c.after) << "inverted and flushed";
  // The default passed is the opposite of the expected value, so a missing key fails instead of
  // passing by way of its default.
  EXPECT_EQ(engine::SettingsStore::instance().getBoolForKey("showADL", !c.after), c.after);
}

// A missing key behaves like false: the first advert is shown and true is stored for the next
// start.
INSTANTIATE_TEST_SUITE_P(
    ShowAdl, LoadingAdvertTest,
    ::testing::Values(AdvertCase{"Absent", std::nullopt, "ad_orvo.png", game::kAdvertOrvoTag, true},
                      AdvertCase{"False", false, "ad_orvo.png", game::kAdvertOrvoTag, true},
                      AdvertCase{"True", true, "ad_orvoSd.png", game::kAdvertOrvoSdTag, false}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(LoadingSceneTest, BarFillsTwoPercentEveryTenthAndStopsAtHundred) {
  start();
  advanceTo(5.0);
  ASSERT_NE(loading_->progressBar, nullptr);
  engine::ProgressTimer& bar = *loading_->progressBar;
  EXPECT_EQ(childAt(4), &bar);
  EXPECT_EQ(bar.getPosition(), (engine::Vec2{400, 150}));
  EXPECT_EQ(bar.getDebugFrameName(), "upload-1.png");
  EXPECT_EQ(bar.getMidpoint(), (engine::Vec2{0, 0}));
  EXPECT_EQ(bar.getBarChangeRate(), (engine::Vec2{1, 0}));
  // The three pictures lie exactly on top of each other, upload-2 at the bottom, upload-0 above it
  // and the bar over both.
  for (const auto& [z, frame] : {std::pair{3, "upload-0.png"}, std::pair{1, "upload-2.png"}}) {
    const engine::Node* piece = childAt(z, frame);
    ASSERT_NE(piece, nullptr) << frame;
    EXPECT_EQ(piece->getPosition(), (engine::Vec2{400, 150})) << frame;
    EXPECT_EQ(piece->getAnchorPoint(), (engine::Vec2{0.5F, 0.5F})) << frame;
  }

  struct Check {
    double at;
    float percent;
  };
  // One step of 2 every 0.1 s from 5.0 s: 5.09 is still 0, 6.0 has had ten steps and shows 20, and
  // the fiftieth step, at 10.0, reaches 100.
  const Check checks[] = {{5.0, 0},    {5.09, 0}, {5.1, 2},    {5.19, 2},  {5.2, 4},
                          {6.0, 20},   {7.5, 50}, {9.9, 98},   {9.99, 98}, {10.0, 100},
                          {10.1, 100}, {11, 100}, {12.99, 100}};
  for (const Check& c : checks) {
    advanceTo(c.at);
    EXPECT_FLOAT_EQ(bar.getPercentage(), c.percent) << "at " << c.at << " s";
  }
  EXPECT_EQ(bar.getNumberOfRunningActions(), 0U) << "the chain stops once full";
}

TEST_F(LoadingSceneTest, PercentLoadingStepsOnlyABar) {
  start();
  advanceTo(5.0);
  engine::ProgressTimer& bar = *loading_->progressBar;
  struct Case {
    float before;
    float after;
    bool goesOn;
  };
  // The next step is queued when the full 2 could be added. From 98 the bar reaches 100 and still
  // queues one more, which then finds 100 and ends the chain; from 99 it is held at 100 and queues
  // nothing.
  for (const Case c : {Case{0, 2, true}, Case{97, 99, true}, Case{98, 100, true},
                       Case{99, 100, false}, Case{100, 100, false}}) {
    // Clears the step that is already waiting, so the count below shows only what this call
    // queued.
    bar.stopAllActions();
    bar.setPercentage(c.before);
    loading_->percentLoading(&bar);
    EXPECT_FLOAT_EQ(bar.getPercentage(), c.after) << "from " << c.before;
    EXPECT_EQ(bar.getNumberOfRunningActions(), c.goesOn ? 1U : 0U) << "from " << c.before;
  }

  // Missing or not a bar: nothing happens.
  bar.stopAllActions();
  // 40 is neither empty nor full, so any step taken by mistake would show.
  bar.setPercentage(40);
  loading_->percentLoading(nullptr);
  // A child of the same layer that is not a ProgressTimer; it must not be given an action either.
  engine::Node* other = childAt(3, "upload-0.png");
  loading_->percentLoading(other);
  EXPECT_FLOAT_EQ(bar.getPercentage(), 40);
  EXPECT_EQ(other->getNumberOfRunningActions(), 0U);
}

struct AdvertTapCase {
  const char* name;
  bool showAdl;
  // In seconds of game time, in rising order, and between 5 s and 13 s, because the advert must
  // exist at each of them.
  std::vector<double> taps;
  const char* method;
};

class LoadingAdvertTapTest : public LoadingSceneTest,
                             public ::testing::WithParamInterface<AdvertTapCase> {};

TEST_P(LoadingAdvertTapTest, EachTapCallsTheHostOnceAndTheHandOverStaysAt13s) {
  const AdvertTapCase& c = GetParam();
  engine::SettingsStore::instance().setBoolForKey("showADL", c.showAdl);
  start();
  for (const double at : c.taps) {
    // Stepping to an absolute time keeps the taps from adding up to a later hand-over.
    advanceTo(at);
    ASSERT_NE(advert(), nullptr);
    tapNode(*advert());
  }
  advanceTo(12.99);
  EXPECT_EQ(runningLayer<game::loadingSence>(), loading_);
  EXPECT_NE(advert(), nullptr);

  const auto& calls = game::hostCalls();
  // As many records as taps: a tap may neither be lost nor call the host twice. With no taps, the
  // expected method goes unused.
  ASSERT_EQ(calls.size(), c.taps.size());
  for (const auto& call : calls) {
    EXPECT_EQ(call.method, c.method);
    EXPECT_EQ(call.signature, "()V");
    EXPECT_TRUE(call.args.empty());
  }
  EXPECT_EQ(log_.count("jni-java函数执行完毕"), c.taps.size());
  EXPECT_TRUE(audio("effect").empty()) << "the advert makes no sound";

  advanceTo(13.0);
  EXPECT_NE(runningLayer<game::HelloWorld>(), nullptr) << "the menu comes in at 13 s";
  ASSERT_TRUE(stage().isInTransition());
  // During the cross-fade the outgoing scene still holds the loading layer, which keeps loading_
  // valid for the advert check on the next line.
  EXPECT_EQ(stage().getOutgoingScene()->getChildren()[0].get(), loading_);
  EXPECT_EQ(advert(), nullptr) << "the advert went at the hand-over";
  // The transition is over from here on, so loading_ is not read again.
  advanceTo(13.5);
  EXPECT_FALSE(stage().isInTransition()) << "a 0.5 s cross-fade";
}

// The three-tap case puts the second tap on the very next frame after the first, and the last one
// 0.1 s before the hand-over, so neither a quick repeat nor a late tap may be dropped or delay the
// menu.
INSTANTIATE_TEST_SUITE_P(Taps, LoadingAdvertTapTest,
                         ::testing::Values(AdvertTapCase{"Untouched", false, {}, "goOrvo"},
                                           AdvertTapCase{"OrvoOnce", false, {6.0}, "goOrvo"},
                                           AdvertTapCase{"OrvoThriceOneRightAfterAnother",
                                                         false,
                                                         {5.5, 5.5 + EngineTest::kFrame, 12.9},
                                                         "goOrvo"},
                                           AdvertTapCase{
                                               "OrvoSdTwice", true, {7.0, 12.0}, "goOrvoSd"}),
                         [](const auto& param) { return std::string(param.param.name); });

} // namespace

// The main menu: its layout, the music state at set-up, the toggles, the play hand-over and the
// host buttons.

#include "engine/menu.h"
#include "engine/settings_store.h"
#include "engine/sprite.h"
#include "host/app_activity.h"
#include "play/play_layer.h"
#include "scenes/hello_world.h"
#include "support/game_fixture.h"

#include <cmath>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace {

using test_support::GameFixture;

// The visible width is 800, so the height is 800 * 1920 / 1080 = 1422.2, taken up to 1423.
// Expected positions are written as distances down from this top edge.
constexpr float kVh = 1423; // a 1080 x 1920 frame

class MainMenuTest : public GameFixture {
protected:
  /// Starts the game on the menu, on a 1080 x 1920 frame (visible 800 x 1423).
  game::HelloWorld& start() {
    useFrameSize(1080, 1920);
    startWith(game::StartScene::Menu);
    menu_ = runningLayer<game::HelloWorld>();
    // A gtest ASSERT returns without a value and cannot be used in a function that returns a
    // reference, so a missing menu ends the run here.
    if (menu_ == nullptr) std::abort();
    return *menu_;
  }

  /// The item of the menu tagged `tag` (the toggles), or null.
  [[nodiscard]] engine::MenuItemSprite* toggle(int tag) const {
    // The tag sits on the enclosing menu, not on the item. A tag that is absent gives null, which
    // the tests use to show that a toggle has been replaced.
    engine::Node* menu = menu_->getChildByTag(tag);
    if (menu == nullptr || menu->getChildrenCount() != 1) return nullptr;
    return dynamic_cast<engine::MenuItemSprite*>(menu->getChildren()[0].get());
  }

  /// The item of the menu whose normal picture is `normal`, or null.
  [[nodiscard]] engine::MenuItemSprite* button(const std::string& normal) const {
    // Walks the children in draw order and returns the first match. Sprites are skipped by the
    // cast, and so is a menu that does not hold exactly one item.
    for (const auto& child : menu_->getChildren()) {
      if (dynamic_cast<engine::Menu*>(child.get()) == nullptr || child->getChildrenCount() != 1)
        continue;
      auto* item = dynamic_cast<engine::MenuItemSprite*>(child->getChildren()[0].get());
      if (item != nullptr && item->getNormalImage()->getDebugFrameName() == normal) return item;
    }
    return nullptr;
  }

  /// A key as the settings file holds it; nullopt when the file or the key is missing.
  [[nodiscard]] std::optional<bool> stored(const std::string& key) const {
    // With exceptions switched off, empty or malformed text parses to a discarded value. That is
    // not an object, so it ends as nullopt instead of a throw.
    const auto document = nlohmann::json::parse(temp_.read("settings.json"), nullptr, false);
    if (!document.is_object() || !document.contains(key)) return std::nullopt;
    return document[key].get<bool>();
  }

  /// The audio calls since the last `clearRecords`, as "op file" words.
  [[nodiscard]] static std::vector<std::string> audioCalls() {
    // Flattens each record so that a whole sequence can be compared at once, order included. A
    // looping tune reads "music bg.mp3 loop"; a stop that also unloads reads "stopMusic release",
    // so a plain "stopMusic" in an expected list also means that nothing was released.
    std::vector<std::string> calls;
    for (const auto& r : engine::Audio::instance().records()) {
      std::string call = r.op;
      if (!r.file.empty()) call += " " + r.file;
      if (r.op == "music" && r.loop) call += " loop";
      if (r.op == "stopMusic" && r.release) call += " release";
      calls.push_back(call);
    }
    return calls;
  }

  // An empty value leaves the key unwritten, which is how the first-start case is made. Call it
  // before start(), because the menu picks its toggles and music from the keys at set-up.
  static void store(const char* key, std::optional<bool> value) {
    if (value) engine::SettingsStore::instance().setBoolForKey(key, *value);
  }

  // Set by start() and not owned. toggle() and button() dereference it unchecked, so start() has
  // to come first in each test.
  game::HelloWorld* menu_ = nullptr;
};

TEST_F(MainMenuTest, ElementsStandWhereTheLayoutPutsThem) {
  start();
  // One expected child of the menu layer. For a menu, position, z and tag are checked on the menu
  // node, while anchor, itemTag, pictures and scale are checked on its single item.
  struct Element {
    const char* normal;
    const char* selected; // null for a sprite; a menu's single item otherwise
    engine::Vec2 position;
    engine::Vec2 anchor;
    int z;
    int tag;     // the sprite's or the menu's
    int itemTag; // the item's
    bool breathes;
  };
  const engine::Vec2 centre{0.5F, 0.5F};
  // In draw order: z ascending, ties in the order they were added.
  const Element elements[] = {
      {"strat.jpg", nullptr, {400, kVh / 2}, centre, -2, -1, -1, false},
      {"logo_hd.png", nullptr, {430, kVh - 210}, centre, -1, -1, -1, false},
      // the animated logo, 0.05 s into its second pass of 1.95 s
      {"logo-0.png", nullptr, {430, kVh - 210}, centre, 0, -1, -1, false},
      {"pirate.png", nullptr, {360, kVh - 560}, centre, 0, -1, -1, false},
      {"play_003.png", nullptr, {400, kVh - 660}, centre, 0, 123, -1, false},
      {"rope_hd.png", nullptr, {718, kVh - 273}, {0.5F, 1}, 0, -1, -1, false},
      {"play_001.png", "play_002.png", {400, kVh - 660}, centre, 1, -1, 100, false},
      {"gadd_001.png", "gadd_002.png", {150, kVh - 1030}, centre, 1, -1, -1, true},
      {"ranking_002.png", "ranking_001.png", {400, kVh - 1030}, centre, 1, -1, -1, true},
      {"more_bao_001.png", "more_bao_002.png", {650, kVh - 1030}, centre, 1, -1, -1, true},
      {"moregame_001.PNG", "moregame_001.PNG", {0, kVh}, {0, 1}, 1, -1, -1, true},
      {"music_001.png", "music_001.png", {718, kVh - 821}, centre, 5, 10002, -1, true},
      {"sound_001.png",
       "sound_001.png",
       {718, static_cast<float>(kVh - 708.8)},
       centre,
       5,
       10003,
       -1,
       true},
  };
  const auto& children = menu_->getChildren();
  // Has to stop the test on a mismatch, since the loop below indexes both arrays with the same i.
  ASSERT_EQ(children.size(), std::size(elements));
  advance(2); // the breathing pulse has shrunk its nodes to 0.9 by now
  for (std::size_t i = 0; i < children.size(); ++i) {
    const Element& e = elements[i];
    const engine::Node& node = *children[i];
    SCOPED_TRACE(std::string("element ") + std::to_string(i) + " " + e.normal);
    EXPECT_EQ(node.getPosition(), e.position);
    EXPECT_EQ(node.getLocalZOrder(), e.z);
    EXPECT_EQ(node.getTag(), e.tag);
    // A plain sprite ends here; the cast makes sure that it is not a menu whose pictures were left
    // out of the table.
    if (e.selected == nullptr) {
      ASSERT_EQ(dynamic_cast<const engine::Menu*>(&node), nullptr);
      EXPECT_EQ(node.getDebugFrameName(), e.normal);
      EXPECT_EQ(node.getAnchorPoint(), e.anchor);
      continue;
    }
    ASSERT_NE(dynamic_cast<const engine::Menu*>(&node), nullptr);
    ASSERT_EQ(node.getChildrenCount(), 1U);
    const auto* item = dynamic_cast<const engine::MenuItemSprite*>(node.getChildren()[0].get());
    ASSERT_NE(item, nullptr);
    // The item stays at its menu's origin, so the menu's position alone decides where the button
    // appears.
    EXPECT_EQ(item->getPosition(), (engine::Vec2{0, 0}));
    EXPECT_EQ(item->getAnchorPoint(), e.anchor);
    EXPECT_EQ(item->getTag(), e.itemTag);
    EXPECT_EQ(item->getNormalImage()->getDebugFrameName(), e.normal);
    EXPECT_EQ(item->getSelectedImage()->getDebugFrameName(), e.selected);
    // Two seconds is the low point of the pulse, so a breathing item is at 0.9 and a still one at
    // 1. The tolerance absorbs float steps.
    EXPECT_NEAR(item->getScale(), e.breathes ? 0.9F : 1.0F, 1e-4);
  }
}

TEST_F(MainMenuTest, LogoAnimatesAndDecorationSwingsForever) {
  start();
  // The animated logo has no tag of its own, so it is found by its place in draw order, the third
  // child.
  const engine::Node& logo = *menu_->getChildren()[2];
  const engine::Node& decoration = *menu_->getChildByTag(game::kPlayDecorationTag);
  struct Check {
    double at;
    const char* logoFrame;
    float rotation;
  };
  // The logo shows 13 pictures for 0.15 s each, a pass of 1.95 s: at 3.0 s it is 1.05 s into the
  // second pass, picture 7. The decoration turns 100 degrees in 1 s and back in the next, a period
  // of 2 s, so at 1.5 s it is at 50. The unequal periods make the two drift apart.
  const Check checks[] = {
      {0.1, "logo-0.png", 10},  {0.15, "logo-1.png", 15}, {0.5, "logo-3.png", 50},
      {1.0, "logo-6.png", 100}, {1.5, "logo-10.png", 50}, {1.9, "logo-12.png", 10},
      {1.95, "logo-0.png", 5},  {2.1, "logo-1.png", 10},  {3.0, "logo-7.png", 100},
      {4.0, "logo-0.png", 0},
  };
  double now = 0;
  for (const Check& c : checks) {
    // The table holds absolute times and advance() takes a step, so the time already passed is
    // subtracted.
    advance(c.at - now);
    now = c.at;
    EXPECT_EQ(logo.getDebugFrameName(), c.logoFrame) << "at " << c.at << " s";
    EXPECT_NEAR(decoration.getRotation(), c.rotation, 1e-3) << "at " << c.at << " s";
  }
}

// Stored keys and the menu they must lead to. An empty optional means that the key was never
// written, and audio lists the calls made during set-up, in order.
struct StartCase {
  const char* name;
  std::optional<bool> music;
  std::optional<bool> sound;
  int musicTag;
  const char* musicPicture;
  int soundTag;
  const char* soundPicture;
  std::vector<std::string> audio;
};

class MainMenuStartTest : public MainMenuTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(MainMenuStartTest, TogglesAndMusicFollowTheStoredKeys) {
  const StartCase& c = GetParam();
  store("music", c.music);
  store("sound", c.sound);
  start();
  // Picks the opposite state's tag, 10001 for 10002 and 10004 for 10003, to show that one toggle
  // of each pair exists and not both.
  const int otherMusic = c.musicTag == 10002 ? 10001 : 10002;
  const int otherSound = c.soundTag == 10003 ? 10004 : 10003;
  ASSERT_NE(toggle(c.musicTag), nullptr);
  ASSERT_NE(toggle(c.soundTag), nullptr);
  EXPECT_EQ(toggle(otherMusic), nullptr);
  EXPECT_EQ(toggle(otherSound), nullptr);
  EXPECT_EQ(toggle(c.musicTag)->getNormalImage()->getDebugFrameName(), c.musicPicture);
  // A toggle uses the same picture pressed and unpressed; its state is shown by swapping the whole
  // toggle, not by the selected image.
  EXPECT_EQ(toggle(c.musicTag)->getSelectedImage()->getDebugFrameName(), c.musicPicture);
  EXPECT_EQ(toggle(c.soundTag)->getNormalImage()->getDebugFrameName(), c.soundPicture);
  EXPECT_EQ(toggle(c.soundTag)->getSelectedImage()->getDebugFrameName(), c.soundPicture);
  // The records are not cleared first, so the set-up calls are still in the list. The stop comes
  // first even when music is off, and the tune follows it only when music is on.
  EXPECT_EQ(audioCalls(), c.audio);
  EXPECT_EQ(engine::Audio::instance().isBackgroundMusicPlaying(), c.musicTag == 10002);
}

// FirstStart expects the same as music and sound both on, so a missing key counts as on. The two
// middle cases switch one key off at a time, which shows that neither toggle follows the other's
// key.
INSTANTIATE_TEST_SUITE_P(
    Keys, MainMenuStartTest,
    ::testing::Values(
        StartCase{"FirstStart",
                  std::nullopt,
                  std::nullopt,
                  10002,
                  "music_001.png",
                  10003,
                  "sound_001.png",
                  {"stopMusic", "music bg.mp3 loop"}},
        StartCase{
            "MusicOff", false, true, 10001, "music_002.png", 10003, "sound_001.png", {"stopMusic"}},
        StartCase{"SoundOff",
                  true,
                  false,
                  10002,
                  "music_001.png",
                  10004,
                  "sound_002.png",
                  {"stopMusic", "music bg.mp3 loop"}},
        StartCase{"BothOff",
                  false,
                  false,
                  10001,
                  "music_002.png",
                  10004,
                  "sound_002.png",
                  {"stopMusic"}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(MainMenuTest, MusicToggledTwiceComesBackAndRestartsTheTune) {
  start();
  // The steps form a chain: the toggle that the first tap creates, 10001, is the one the second
  // tap presses, and that brings 10002 back.
  struct Step {
    int tapTag;
    int newTag;
    const char* picture;
    bool music;
    std::vector<std::string> audio;
  };
  // The music call precedes the click in both steps, so the handler switches the music before it
  // plays the button sound. The click is heard both times because the sound key was never written.
  const Step steps[] = {
      {10002, 10001, "music_002.png", false, {"stopMusic", "effect btn.mp3"}},
      {10001, 10002, "music_001.png", true, {"music bg.mp3 loop", "effect btn.mp3"}},
  };
  advance(0.5);
  for (const Step& s : steps) {
    SCOPED_TRACE("tapping " + std::to_string(s.tapTag));
    // Cleared in each step, so that the expected list holds this tap's calls alone.
    engine::Audio::instance().clearRecords();
    ASSERT_NE(toggle(s.tapTag), nullptr);
    tapNode(*toggle(s.tapTag));
    EXPECT_EQ(toggle(s.tapTag), nullptr) << "the old toggle is gone";
    ASSERT_NE(toggle(s.newTag), nullptr);
    EXPECT_EQ(toggle(s.newTag)->getNormalImage()->getDebugFrameName(), s.picture);
    // The replacement is a new node, so place, z order and pulse are checked again; each has to be
    // set up anew when the toggle is swapped.
    EXPECT_EQ(toggle(s.newTag)->getParent()->getPosition(), (engine::Vec2{718, kVh - 821}));
    EXPECT_EQ(toggle(s.newTag)->getParent()->getLocalZOrder(), 5);
    EXPECT_EQ(toggle(s.newTag)->getNumberOfRunningActions(), 1U) << "breathing";
    EXPECT_EQ(stored("music"), s.music) << "written and flushed";
    EXPECT_EQ(audioCalls(), s.audio);
    advance(0.5);
  }
}

// One tap on the sound toggle: before is the stored value at start, and the key must hold its
// opposite afterwards.
struct SoundCase {
  const char* name;
  bool before;
  int tapTag;
  int newTag;
  const char* picture;
  std::vector<std::string> audio;
};

class MainMenuSoundTest : public MainMenuTest, public ::testing::WithParamInterface<SoundCase> {};

TEST_P(MainMenuSoundTest, TheTapItselfFollowsTheNewValue) {
  const SoundCase& c = GetParam();
  store("sound", c.before);
  start();
  // Drops the set-up's music calls, so a stop or restart caused by the sound toggle would show up
  // in the list.
  engine::Audio::instance().clearRecords();
  ASSERT_NE(toggle(c.tapTag), nullptr);
  tapNode(*toggle(c.tapTag));
  EXPECT_EQ(toggle(c.tapTag), nullptr);
  ASSERT_NE(toggle(c.newTag), nullptr);
  EXPECT_EQ(toggle(c.newTag)->getNormalImage()->getDebugFrameName(), c.picture);
  EXPECT_EQ(toggle(c.newTag)->getParent()->getPosition(),
            (engine::Vec2{718, static_cast<float>(kVh - 708.8)}));
  // Reads the file and not the settings store, so a value that was changed in memory but not
  // flushed would fail.
  EXPECT_EQ(stored("sound"), !c.before) << "written and flushed";
  EXPECT_EQ(audioCalls(), c.audio) << "the music is left alone";
}

// The new value is stored before the click is played. Switching on is therefore heard, and
// switching off is silent although sound was on when the finger came down.
INSTANTIATE_TEST_SUITE_P(
    Sound, MainMenuSoundTest,
    ::testing::Values(
        SoundCase{"OffToOnIsHeard", false, 10004, 10003, "sound_001.png", {"effect btn.mp3"}},
        SoundCase{"OnToOffIsSilent", true, 10003, 10004, "sound_002.png", {}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(MainMenuTest, PlayTappedTwiceQuicklyStartsOnePlaySceneAndOneSpin) {
  start();
  advance(0.5);
  engine::MenuItemSprite* play = button("play_001.png");
  ASSERT_NE(play, nullptr);
  engine::Node* decoration = menu_->getChildByTag(game::kPlayDecorationTag);
  // Taken before the tap because the spin continues from the angle the swing has reached. After
  // 0.5 s that is 50 degrees.
  const float before = decoration->getRotation();
  engine::Audio::instance().clearRecords();

  tapNode(*play);
  // The first tap changes the button's tag, which gives the test a visible sign that the tap was
  // accepted.
  EXPECT_EQ(play->getTag(), game::kPlayButtonTappedTag);
  EXPECT_EQ(audioCalls(), std::vector<std::string>{"effect btn.mp3"});
  advance(0.1);
  tapNode(*play);
  EXPECT_EQ(audioCalls(), std::vector<std::string>{"effect btn.mp3"}) << "second tap ignored";
  // The play layer must not exist yet: it appears only at the hand-over, 0.8 s after the first
  // tap.
  EXPECT_EQ(game::currentPlayLayer, nullptr);

  advance(0.6); // 0.1 s before the hand-over: 0.7 of the 1.6 s spin
  // The spin covers 1056 degrees in 1.6 s at an even pace, so 0.7 s adds 462. A spin restarted or
  // doubled by the second tap would give another angle.
  EXPECT_NEAR(decoration->getRotation(), before + 1056 * 0.7F / 1.6F, 0.01);
  EXPECT_EQ(runningLayer<game::HelloWorld>(), menu_);
  advance(0.1);
  ASSERT_NE(game::currentPlayLayer, nullptr);
  game::PlayLayer* layer = game::currentPlayLayer;
  EXPECT_EQ(runningLayer<game::PlayLayer>(), layer);
  EXPECT_TRUE(stage().isInTransition()) << "a cross-fade to the play scene";
  // The click from the tap is still first because the records were not cleared again. The new tune
  // has to follow the stop, or the stop would silence it.
  const std::vector<std::string> handOver{"effect btn.mp3", "stopMusic", "music gameing.mp3 loop"};
  EXPECT_EQ(audioCalls(), handOver) << "menu music stopped, kept loaded; the play scene's starts";

  // Runs past the end of the cross-fade and past the moment when a hand-over from the second tap,
  // 0.1 s later, would have come.
  advance(1.0);
  EXPECT_FALSE(stage().isInTransition());
  EXPECT_EQ(game::currentPlayLayer, layer) << "one play scene";
  EXPECT_EQ(audio("music").size(), 1U) << "one play scene started its music";
  EXPECT_EQ(audio("effect", "btn.mp3").size(), 1U);
}

TEST_F(MainMenuTest, GoPlayWithoutSenderDoesNothing) {
  start();
  engine::Audio::instance().clearRecords();
  menu_->goPlay(nullptr);
  // Longer than the 0.8 s hand-over delay, so a play scene that had been scheduled by mistake
  // would be running by now.
  advance(1.0);
  EXPECT_EQ(button("play_001.png")->getTag(), game::kPlayButtonTag);
  EXPECT_TRUE(audioCalls().empty());
  EXPECT_EQ(runningLayer<game::HelloWorld>(), menu_);
}

TEST_F(MainMenuTest, MusicSwitchedOffInTheMenuStaysOffInPlay) {
  start();
  // With no key stored the menu starts with music on, so this tap switches it off and stores that
  // for the play scene to read.
  tapNode(*toggle(game::kMenuMusicOnTag));
  // The menu's own tune was recorded at set-up and would otherwise be counted against the play
  // scene in the loop below.
  engine::Audio::instance().clearRecords();
  tapNode(*button("play_001.png"));
  // Exactly the delay between the tap and the hand-over, after which currentPlayLayer is set. The
  // further second lets the play scene finish its start.
  advance(0.8);
  ASSERT_NE(game::currentPlayLayer, nullptr);
  advance(1.0);
  // rfind with position 0 matches only at the start of the text, so "music gameing.mp3 loop" is
  // caught while "stopMusic" and the click are let through.
  for (const std::string& call : audioCalls())
    EXPECT_EQ(call.rfind("music", 0), std::string::npos) << call;
  EXPECT_FALSE(engine::Audio::instance().isBackgroundMusicPlaying());
}

// Ties a button, found by its normal picture, to the name of the host method its tap must ask for.
struct HostButtonCase {
  const char* name;
  const char* picture;
  const char* method;
};

// The parameter pairs a button with the stored sound setting, so four buttons and two settings
// make eight tests.
class MainMenuHostTest : public MainMenuTest,
                         public ::testing::WithParamInterface<std::tuple<HostButtonCase, bool>> {};

TEST_P(MainMenuHostTest, ButtonSoundThenTheHostMethodEvenWhenMissing) {
  const auto& [c, sound] = GetParam();
  store("sound", sound);
  start();
  advance(0.5);
  engine::Audio::instance().clearRecords();
  ASSERT_NE(button(c.picture), nullptr);
  tapNode(*button(c.picture));

  // A call is recorded even when the method cannot be found. The count is asserted first because
  // the next lines read element 0.
  ASSERT_EQ(game::hostCalls().size(), 1U);
  EXPECT_EQ(game::hostCalls()[0].method, c.method);
  // JNI notation for a method that takes no arguments and returns nothing.
  EXPECT_EQ(game::hostCalls()[0].signature, "()V");
  EXPECT_FALSE(game::hostCalls()[0].found) << "no host here";
  // The completion line is logged once although no method was found, so a missing host does not
  // cut the handler short.
  EXPECT_EQ(log_.count("jni-java函数执行完毕"), 1U);
  // The sound setting decides only whether the click is heard; the host call above is expected
  // either way.
  EXPECT_EQ(audioCalls(),
            sound ? std::vector<std::string>{"effect btn.mp3"} : std::vector<std::string>{});
  advance(1.0);
  EXPECT_EQ(runningLayer<game::HelloWorld>(), menu_) << "the menu stays";
  EXPECT_FALSE(stage().isInTransition());
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, MainMenuHostTest,
    ::testing::Combine(
        ::testing::Values(HostButtonCase{"GooglePlus", "gadd_001.png", "googleSignedIn"},
                          HostButtonCase{"Leaderboard", "ranking_002.png", "rank"},
                          HostButtonCase{"FirstSibling", "more_bao_001.png", "goOrvoSd"},
                          HostButtonCase{"SecondSibling", "moregame_001.PNG", "goTiklo"}),
        ::testing::Bool()),
    [](const auto& param) {
      // gtest needs a unique name for each test in a suite, so the setting is added to the
      // button's name, as in LeaderboardSoundOff.
      return std::string(std::get<0>(param.param).name) +
             (std::get<1>(param.param) ? "SoundOn" : "SoundOff");
    });

} // namespace

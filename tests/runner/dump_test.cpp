/*
 * Builds small scenes through the engine, turns them into JSON with dumpNode and dumpStage, and
 * checks the names, order and values of the fields and the text written to disk. The stage, the
 * settings store, the audio records and the host call record are shared by the whole process, so
 * the fixture resets them and a test sets up what it needs before it dumps. The JSON is held as
 * ordered_json, which makes the order of keys part of what is checked.
 */
#include "dump.h"
#include "engine/audio.h"
#include "engine/label.h"
#include "engine/layer.h"
#include "engine/settings_store.h"
#include "engine/sprite.h"
#include "engine/stage.h"
#include "engine/view.h"
#include "host/app_activity.h"
#include "support/temp_dir.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace dump_test_types::inner {
// Sits two namespaces deep, so nodeTypeName has more than one qualifier to strip before it can
// answer Fancy.
class Fancy : public engine::Node {};
} // namespace dump_test_types::inner

namespace runner {
namespace {

using Json = nlohmann::ordered_json;

// ordered_json iterates in insertion order, so comparing this list checks the order of the fields
// as well as their presence.
std::vector<std::string> keysOf(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items())
    keys.push_back(item.key());
  return keys;
}

/// A stage with a 400x640 frame shown at design width 800, a settings file of its own and
/// cleared audio records; everything is put back afterwards.
class DumpTest : public ::testing::Test {
protected:
  void SetUp() override {
    auto& stage = engine::Stage::instance();
    stage.reset();
    // A design width of 800 over a frame 400 wide gives a scale of 2, so the visible height is 640
    // x 800 / 400 = 1280, the size the stage dump test expects.
    engine::View* view = engine::View::createWithRect("test", {{0, 0}, {400, 640}});
    view->setDesignResolutionSize(800, 1280, engine::ResolutionPolicy::FixedWidth);
    stage.setView(view);
    engine::SettingsStore::instance().resetForTests();
    engine::SettingsStore::instance().setFilePath(dir_.file("settings.json"));
    engine::Audio::instance().resetForTests();
    // The stage dump test compares the whole host array, so calls recorded by an earlier test must
    // not remain.
    game::clearHostCalls();
  }
  void TearDown() override {
    engine::Stage::instance().reset();
    engine::SettingsStore::instance().resetForTests();
    engine::Audio::instance().resetForTests();
  }

  /// A node at (100, 200), scale 2, holding a sprite (z 3) and a label (z -1).
  static engine::Node* makeGroup() {
    engine::Node* group = engine::Node::create();
    group->setPosition(100, 200);
    group->setScale(2);
    auto* texture =
        engine::Texture::create(76, 76, std::vector<std::uint8_t>(76 * 76 * 4, 255), "atlas.png");
    auto* frame = engine::SpriteFrame::create(texture, {{0, 0}, {76, 76}}, false, {0, 0}, {76, 76},
                                              "blue_0.png");
    engine::Sprite* sprite = engine::Sprite::createWithSpriteFrame(frame);
    sprite->setPosition(10, 20.123456F);
    sprite->setRotation(90);
    sprite->setOpacity(128);
    sprite->setScaleY(0.5F);
    // The sprite goes in first but with the higher z, so the label comes before it in the dump
    // only if children are ordered by z and not by insertion.
    group->addChild(sprite, 3, 7);
    engine::Label* label = engine::Label::createWithBMFont("no_such_font.fnt", "Score 10");
    label->setVisible(false);
    group->addChild(label, -1);
    return group;
  }

  test_support::TempDir dir_;
};

TEST_F(DumpTest, NodeHasEveryFieldInOrderWithChildrenInDrawOrder) {
  const Json group = dumpNode(*makeGroup());
  EXPECT_EQ(keysOf(group),
            (std::vector<std::string>{"type", "tag", "z", "x", "y", "worldX", "worldY", "anchorX",
                                      "anchorY", "w", "h", "scaleX", "scaleY", "rotation",
                                      "opacity", "visible", "frame", "text", "children"}));
  EXPECT_EQ(group["type"], "Node");
  // Fields that do not apply to a node are still written, as null, so a reader finds the same keys
  // on a plain node, a label and a sprite.
  EXPECT_EQ(group["frame"], nullptr);
  EXPECT_EQ(group["text"], nullptr);
  EXPECT_EQ(group["worldX"], 100);
  ASSERT_EQ(group["children"].size(), 2U);

  const Json& label = group["children"][0];
  EXPECT_EQ(label["type"], "Label");
  EXPECT_EQ(label["text"], "Score 10");
  EXPECT_EQ(label["frame"], nullptr);
  EXPECT_EQ(label["z"], -1);
  EXPECT_EQ(label["visible"], false);
  EXPECT_TRUE(label["children"].empty());

  const Json& sprite = group["children"][1];
  EXPECT_EQ(sprite["type"], "Sprite");
  EXPECT_EQ(sprite["frame"], "blue_0.png");
  EXPECT_EQ(sprite["text"], nullptr);
  EXPECT_EQ(sprite["tag"], 7);
  EXPECT_EQ(sprite["z"], 3);
  EXPECT_EQ(sprite["x"], 10);
  EXPECT_DOUBLE_EQ(sprite["y"].get<double>(), 20.1235);
  // The anchor point in world space: the parent's position plus its scale times ours.
  EXPECT_EQ(sprite["worldX"], 120);
  // 200 + 2 x 20.123456 = 240.246912, written as 240.2469. Rounding the local y first would give
  // 200 + 2 x 20.1235 = 240.247, so the world position has to come from the unrounded value.
  EXPECT_DOUBLE_EQ(sprite["worldY"].get<double>(), 240.2469);
  EXPECT_DOUBLE_EQ(sprite["anchorX"].get<double>(), 0.5);
  EXPECT_EQ(sprite["w"], 76);
  EXPECT_EQ(sprite["h"], 76);
  EXPECT_EQ(sprite["scaleX"], 1);
  EXPECT_DOUBLE_EQ(sprite["scaleY"].get<double>(), 0.5);
  EXPECT_EQ(sprite["rotation"], 90);
  EXPECT_EQ(sprite["opacity"], 128);
  EXPECT_EQ(sprite["visible"], true);
}

TEST_F(DumpTest, TypeNameDropsNamespaces) {
  dump_test_types::inner::Fancy fancy;
  EXPECT_EQ(nodeTypeName(fancy), "Fancy");
  EXPECT_EQ(nodeTypeName(*engine::Scene::create()), "Scene");
}

TEST(DumpRoundingTest, RoundsToFourDecimalsWithoutNegativeZero) {
  const std::pair<double, double> cases[] = {{0.123456, 0.1235},  {-0.123456, -0.1235}, {2.5, 2.5},
                                             {1.0 / 3.0, 0.3333}, {-0.00001, 0.0},      {1e-5, 0.0},
                                             {1280, 1280}};
  for (const auto& [value, expected] : cases) {
    const double rounded = roundForDump(value);
    EXPECT_DOUBLE_EQ(rounded, expected) << value;
    // EXPECT_DOUBLE_EQ treats -0.0 and 0.0 as equal, so the sign bit needs its own check. -0.00001
    // is the case that could round to -0.0.
    EXPECT_FALSE(rounded == 0 && std::signbit(rounded)) << value;
  }
}

TEST_F(DumpTest, StageDumpHoldsSceneSettingsAudioAndLog) {
  auto& stage = engine::Stage::instance();
  engine::Scene* scene = engine::Scene::create();
  scene->addChild(makeGroup());
  stage.runWithScene(scene);

  auto& settings = engine::SettingsStore::instance();
  settings.setIntegerForKey("curLevel", 3);
  settings.setBoolForKey("music", true);
  auto& audio = engine::Audio::instance();
  double now = 0;
  audio.setClock([&now] { return now; });
  audio.playBackgroundMusic("gameing.mp3", true);
  now = 0.52;
  audio.playEffect("btn.mp3");
  now = 3.1;
  audio.stopBackgroundMusic();

  game::setHostCallClock([&now] { return now; });
  game::callHost("rank");
  now = 9.0;
  game::callHost("updateScore", 120);
  // The clock lambda refers to a local of this test, so it is taken out before the test returns.
  // Both calls have their times by then: 3.1 for rank, where now stood, and 9.0 for updateScore.
  game::setHostCallClock(nullptr);

  const std::vector<LogLine> log{{0, "first"}, {1.000049, "second"}};
  // The time and frame of the dump come from this context, not from the clocks above: the dump
  // says 6.0 although a host call in it is stamped 9.0.
  const Json dump = dumpStage(DumpContext{6.0, 360, &log});

  EXPECT_EQ(keysOf(dump), (std::vector<std::string>{"time", "frame", "visible", "scene", "settings",
                                                    "audio", "host", "log"}));
  EXPECT_EQ(dump["frame"], 360);
  EXPECT_EQ(dump["visible"], (Json{{"w", 800}, {"h", 1280}}));
  EXPECT_EQ(dump["scene"]["type"], "Scene");
  EXPECT_EQ(dump["scene"]["w"], 800);
  EXPECT_EQ(dump["scene"]["children"][0]["children"][1]["frame"], "blue_0.png");
  EXPECT_EQ(dump["settings"], (Json{{"curLevel", 3}, {"music", true}}));
  EXPECT_EQ(dump["audio"],
            Json::parse(R"([{"t": 0.0, "op": "music", "file": "gameing.mp3", "loop": true},
                            {"t": 0.52, "op": "effect", "file": "btn.mp3"},
                            {"t": 3.1, "op": "stopMusic"}])"));
  EXPECT_EQ(dump["host"], Json::parse(R"([
      {"t": 3.1, "method": "rank", "signature": "()V", "args": [], "found": false},
      {"t": 9.0, "method": "updateScore", "signature": "(I)V", "args": [120], "found": false}])"));
  EXPECT_EQ(dump["log"], Json::parse(R"([{"t": 0.0, "text": "first"},
                                         {"t": 1.0, "text": "second"}])"));

  const std::string text = dumpText(dump);
  // rfind from position 0 matches at the start or not at all, so this is a prefix check; it pins
  // the one-space indent per level.
  EXPECT_EQ(text.rfind("{\n \"time\": 6.0,\n \"frame\": 360,\n \"visible\": {\n  \"w\": 800,", 0),
            0U)
      << text.substr(0, 80);
  EXPECT_EQ(text.back(), '\n');
}

TEST_F(DumpTest, LargeSettingsStoreDumpsEveryKeyOnceInOrder) {
  auto& settings = engine::SettingsStore::instance();
  for (int i = 0; i < 3000; ++i) {
    const std::string key = "k" + std::to_string(i);
    if (i % 2 == 0) {
      settings.setIntegerForKey(key, -i);
    } else {
      settings.setBoolForKey(key, i % 3 == 0);
    }
  }
  const std::vector<LogLine> log;
  const Json dumped = dumpStage(DumpContext{0, 0, &log})["settings"];
  const std::vector<std::string> keys = settings.keys();
  ASSERT_EQ(keysOf(dumped), keys);
  for (const auto& key : keys) {
    const int i = std::stoi(key.substr(1));
    // The value is worked out again from the number in the key: k4 holds -4, k9 holds true as 9 is
    // odd and divisible by 3, k7 holds false.
    EXPECT_EQ(dumped[key], i % 2 == 0 ? Json(-i) : Json(i % 3 == 0)) << key;
  }
  // Reading the text back finds each key once: a duplicate would collapse in the parse.
  EXPECT_EQ(nlohmann::json::parse(dumpText(dumpStage(DumpContext{0, 0, &log})))["settings"].size(),
            3000U);
}

TEST_F(DumpTest, TransitionDumpsTheIncomingScene) {
  auto& stage = engine::Stage::instance();
  engine::Scene* first = engine::Scene::create();
  first->setTag(1);
  engine::Scene* second = engine::Scene::create();
  second->setTag(2);
  stage.runWithScene(first);
  stage.replaceScene(second);
  // One short step leaves the transition under way, so both scenes exist when the dump is taken
  // and the tag tells which one was picked.
  stage.step(0.1);
  ASSERT_TRUE(stage.isInTransition());
  EXPECT_EQ(dumpStage(DumpContext{})["scene"]["tag"], 2);
}

TEST_F(DumpTest, WriteReportsAFileThatCannotBeWritten) {
  const Json dump = dumpStage(DumpContext{});
  std::string error;
  ASSERT_TRUE(writeDump(dir_.file("d.json"), dump, error)) << error;
  EXPECT_EQ(Json::parse(dir_.read("d.json")), dump);
  EXPECT_FALSE(writeDump(dir_.file("no/such/folder/d.json"), dump, error));
  EXPECT_NE(error.find("no/such/folder/d.json"), std::string::npos);
}

} // namespace
} // namespace runner

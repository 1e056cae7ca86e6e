#include "engine/asset_lookup.h"
#include "engine/audio.h"
#include "engine/log.h"
#include "support/asset_folder_test.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

// One call as the backend saw it. Fields that an operation does not use keep their defaults, so
// the defaulted comparison can match whole call lists, order included.
struct BackendCall {
  std::string op;
  std::string path;
  bool flag = false;
  float pitch = 0, pan = 0, gain = 0;
  bool operator==(const BackendCall&) const = default;
};

// Writes into the test's own vector through a reference, so the calls stay readable after
// ownership of the backend has passed to the Audio object. The vector has to outlive the calls
// made to the backend.
class FakeBackend : public engine::AudioBackend {
public:
  explicit FakeBackend(std::vector<BackendCall>& calls) : calls_(calls) {}
  void playBackgroundMusic(const std::string& path, bool loop) override {
    calls_.push_back({"music", path, loop});
  }
  void stopBackgroundMusic(bool releaseData) override {
    // Here the flag carries releaseData, while for music it carries loop.
    calls_.push_back({"stopMusic", "", releaseData});
  }
  void playEffect(const std::string& path, float pitch, float pan, float gain) override {
    calls_.push_back({"effect", path, false, pitch, pan, gain});
  }

private:
  std::vector<BackendCall>& calls_;
};

// Puts one sound in the resolution directory and one at the root, so resolved paths of both kinds
// occur.
class AudioTest : public test_support::AssetFolderTest {
protected:
  AudioTest() : AssetFolderTest({"res"}) {}
  void SetUp() override {
    // Overriding SetUp replaces the base version, which therefore has to be called by hand.
    AssetFolderTest::SetUp();
    dir_.write("res/btn.mp3", "mp3");
    dir_.write("gameing.mp3", "mp3");
  }

  engine::Audio audio_;
};

TEST_F(AudioTest, RecordsEveryCallWithGameTime) {
  double now = 0.5;
  // The clock reads the variable by reference, so assigning to it moves the game time of the calls
  // that follow.
  audio_.setClock([&now] { return now; });
  audio_.playBackgroundMusic("gameing.mp3", true);
  now = 1.25;
  audio_.playEffect("btn.mp3", 1.5F, -0.5F, 0.25F);
  now = 3.0;
  audio_.stopBackgroundMusic(true);

  const auto& records = audio_.records();
  ASSERT_EQ(records.size(), 3U);
  EXPECT_EQ(records[0].op, "music");
  EXPECT_EQ(records[0].file, "gameing.mp3");
  EXPECT_TRUE(records[0].loop);
  EXPECT_DOUBLE_EQ(records[0].time, 0.5);
  EXPECT_EQ(records[1].op, "effect");
  EXPECT_EQ(records[1].file, "btn.mp3");
  EXPECT_FLOAT_EQ(records[1].pitch, 1.5F);
  EXPECT_FLOAT_EQ(records[1].pan, -0.5F);
  EXPECT_FLOAT_EQ(records[1].gain, 0.25F);
  EXPECT_DOUBLE_EQ(records[1].time, 1.25);
  EXPECT_EQ(records[2].op, "stopMusic");
  EXPECT_TRUE(records[2].release);
  EXPECT_DOUBLE_EQ(records[2].time, 3.0);

  // Without a clock, records are stamped 0.
  audio_.setClock(nullptr);
  audio_.playEffect("btn.mp3");
  EXPECT_DOUBLE_EQ(audio_.records().back().time, 0.0);
  audio_.clearRecords();
  EXPECT_TRUE(audio_.records().empty());
}

TEST_F(AudioTest, MusicFlagFollowsCalls) {
  EXPECT_FALSE(audio_.isBackgroundMusicPlaying());
  audio_.playBackgroundMusic("gameing.mp3");
  EXPECT_TRUE(audio_.isBackgroundMusicPlaying());
  audio_.playEffect("btn.mp3");
  EXPECT_TRUE(audio_.isBackgroundMusicPlaying());
  audio_.stopBackgroundMusic();
  EXPECT_FALSE(audio_.isBackgroundMusicPlaying());
  EXPECT_FALSE(audio_.records().back().release);
}

TEST_F(AudioTest, BackendGetsResolvedPathsAndRecordsKeepBareNames) {
  std::vector<BackendCall> calls;
  audio_.setBackend(std::make_unique<FakeBackend>(calls));
  audio_.playBackgroundMusic("gameing.mp3", true);
  audio_.playEffect("btn.mp3", 2.0F, 0.5F, 0.75F);
  audio_.stopBackgroundMusic(false);

  const std::string root = dir_.path().string();
  EXPECT_EQ(calls,
            (std::vector<BackendCall>{{"music", root + "/gameing.mp3", true},
                                      {"effect", root + "/res/btn.mp3", false, 2.0F, 0.5F, 0.75F},
                                      {"stopMusic", "", false}}));
  EXPECT_EQ(audio_.records()[1].file, "btn.mp3");
}

TEST_F(AudioTest, BackendInstalledLateStartsTheMusicStillPlaying) {
  const std::string root = dir_.path().string();
  std::vector<BackendCall> calls;
  audio_.playEffect("btn.mp3");
  audio_.playBackgroundMusic("gameing.mp3", true);
  audio_.setBackend(std::make_unique<FakeBackend>(calls));
  EXPECT_EQ(calls, (std::vector<BackendCall>{{"music", root + "/gameing.mp3", true}}))
      << "the music goes on, the effect before the device is gone";

  // A second vector keeps this backend's calls apart from those of the first, so one replayed
  // start would show here.
  std::vector<BackendCall> quiet;
  audio_.stopBackgroundMusic();
  audio_.setBackend(std::make_unique<FakeBackend>(quiet));
  EXPECT_TRUE(quiet.empty()) << "stopped music stays stopped";
  EXPECT_EQ(audio_.records().size(), 3U) << "installing records nothing";
}

TEST_F(AudioTest, MissingFileIsRecordedLoggedOnceAndNotPlayed) {
  std::vector<BackendCall> calls;
  audio_.setBackend(std::make_unique<FakeBackend>(calls));
  engine::LogCapture capture;
  audio_.playEffect("nope.mp3");
  audio_.playEffect("nope.mp3");
  audio_.playBackgroundMusic("missing_music.mp3");
  EXPECT_TRUE(calls.empty());
  // Both attempts at the same missing effect are recorded, but its name is logged only once.
  EXPECT_EQ(audio_.records().size(), 3U);
  EXPECT_EQ(capture.count("nope.mp3"), 1U);
  EXPECT_EQ(capture.count("missing_music.mp3"), 1U);
}

TEST_F(AudioTest, WithoutBackendIsSilent) {
  engine::LogCapture capture;
  // With no backend, even a missing file brings no log line.
  audio_.playEffect("nope.mp3");
  audio_.playBackgroundMusic("gameing.mp3");
  EXPECT_EQ(audio_.records().size(), 2U);
  EXPECT_TRUE(capture.lines().empty());
}

TEST_F(AudioTest, ResetForTestsForgetsEverything) {
  std::vector<BackendCall> calls;
  audio_.setBackend(std::make_unique<FakeBackend>(calls));
  audio_.setClock([] { return 9.0; });
  audio_.playBackgroundMusic("gameing.mp3");
  audio_.resetForTests();
  EXPECT_TRUE(audio_.records().empty());
  EXPECT_FALSE(audio_.isBackgroundMusicPlaying());
  audio_.playEffect("btn.mp3");
  // The one call is the music from before the reset: neither a stop nor the new effect reached the
  // backend.
  EXPECT_EQ(calls.size(), 1U); // the backend is gone
  EXPECT_DOUBLE_EQ(audio_.records().back().time, 0.0);
}

} // namespace

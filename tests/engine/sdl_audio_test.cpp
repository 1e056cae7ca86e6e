/*
 * Plays effects and music through the SDL_mixer back end and checks channels, volumes, caching and
 * error logging. The fixture opens the audio and writes three files into a temporary directory: a
 * 5 s sound that outlasts the checks made on it, a 0.2 s one, and one that cannot be decoded.
 * Tests start sounds by path, then compare the object's getters with what SDL_mixer itself
 * reports. The tests are compiled only when SDL is available.
 */
#if QUOBI_HAVE_SDL

#include "engine/log.h"
#include "sdl/sdl_audio.h"
#include "support/temp_dir.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace {

using engine::SdlAudio;

/// A mono 16-bit PCM WAV file of `seconds` of a quiet tone.
std::string wavFile(double seconds) {
  constexpr std::uint32_t kRate = 22050;
  const auto samples = static_cast<std::uint32_t>(seconds * kRate);
  std::string data;
  // Writes the low byte first, as WAV requires: 22050 is 0x5622 and goes out as 22 56 00 00.
  auto put = [&data](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
      data.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  };
  data += "RIFF";
  // The RIFF size leaves out its own 8-byte header: 4 for "WAVE", 24 for the format chunk and 8
  // for the data header make 36. With 0.2 s there are 4410 samples, so 8820 data bytes and a size
  // of 8856.
  put(36 + samples * 2, 4);
  data += "WAVEfmt ";
  put(16, 4);
  put(1, 2); // PCM
  put(1, 2); // mono
  put(kRate, 4);
  // Bytes per second, then bytes per sample, then bits per sample; all three must agree with mono
  // 16-bit data.
  put(kRate * 2, 4);
  put(2, 2);
  put(16, 2);
  data += "data";
  put(samples * 2, 4);
  for (std::uint32_t i = 0; i < samples; ++i) {
    const double value = 1000 * std::sin(static_cast<double>(i) * 0.1);
    // Goes through the signed type first, because converting a negative double straight to an
    // unsigned one is undefined. -1000 becomes 0xFC18.
    put(static_cast<std::uint16_t>(static_cast<std::int16_t>(value)), 2);
  }
  return data;
}

/// SDL's dummy audio driver: a real mixer and clock, no sound device.
class SdlAudioTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Must come before the audio is opened, which is when SDL picks its driver. Override priority
    // also beats a driver set in the environment.
    SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
    std::string error;
    audio_ = SdlAudio::open(error);
    ASSERT_NE(audio_, nullptr) << error;
    longSound_ = dir_.write("long.wav", wavFile(5));
    shortSound_ = dir_.write("short.wav", wavFile(0.2));
    broken_ = dir_.write("broken.wav", "RIFF not really a wave file");
  }
  void TearDown() override {
    // Closes the audio while the driver hint and the temporary files still exist.
    audio_.reset();
    SDL_ResetHint(SDL_HINT_AUDIODRIVER);
  }

  test_support::TempDir dir_;
  std::unique_ptr<SdlAudio> audio_;
  std::string longSound_, shortSound_, broken_;
};

TEST(SdlAudioOpenTest, NoDeviceGivesNullAndAnError) {
  SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "quobi-no-such-driver", SDL_HINT_OVERRIDE);
  std::string error;
  EXPECT_EQ(SdlAudio::open(error), nullptr);
  EXPECT_FALSE(error.empty());
  SDL_ResetHint(SDL_HINT_AUDIODRIVER);
}

TEST_F(SdlAudioTest, TheMixerRunsOnTheAudioThreadWhileTheGamePlaysAndStops) {
  // The mixer's callback reads the chunks and the music the main thread starts, replaces and
  // frees; the thread-sanitizer build runs this test too.
  static std::atomic<int> mixes{0};
  static std::atomic<bool> offMainThread{false};
  static std::thread::id mainThread;
  mainThread = std::this_thread::get_id();
  mixes = 0;
  offMainThread = false;
  Mix_SetPostMix(
      [](void*, Uint8*, int) {
        ++mixes;
        if (std::this_thread::get_id() != mainThread) offMainThread = true;
      },
      nullptr);
  // Runs at least 20 rounds and goes on until 10 mixes were seen; the round limit turns a silent
  // mixer into a failure instead of a hang.
  for (int round = 0; round < 20 || mixes < 10; ++round) {
    ASSERT_LT(round, 5000) << "the mixer never ran";
    audio_->playEffect(round % 2 == 0 ? shortSound_ : longSound_, 1, 0, 1);
    if (round % 5 == 0) audio_->playBackgroundMusic(longSound_, true);
    // Alternates the two ways to stop: rounds 0 and 14 release the music data, round 7 keeps it.
    if (round % 7 == 0) audio_->stopBackgroundMusic(round % 14 == 0);
    SDL_Delay(1);
  }
  Mix_SetPostMix(nullptr, nullptr);
  EXPECT_TRUE(offMainThread);
}

TEST_F(SdlAudioTest, EffectsAreDecodedOncePerPath) {
  audio_->playEffect(shortSound_, 1, 0, 1);
  audio_->playEffect(shortSound_, 1, 0, 1);
  EXPECT_EQ(audio_->getCachedEffectCount(), 1U);
  audio_->playEffect(longSound_, 1, 0, 1);
  EXPECT_EQ(audio_->getCachedEffectCount(), 2U);
  EXPECT_NE(Mix_Playing(audio_->getLastEffectChannel()), 0);
}

TEST_F(SdlAudioTest, GainSetsTheChannelVolume) {
  struct Case {
    float gain;
    int volume;
  };
  // SDL_mixer's full volume is 128, so 0.5 gives 64. Gains outside 0..1 are limited to that range,
  // and a gain that is not a number plays at full volume.
  const Case cases[] = {{1, MIX_MAX_VOLUME}, {0.5F, 64}, {0, 0},
                        {3, MIX_MAX_VOLUME}, {-1, 0},    {std::nanf(""), MIX_MAX_VOLUME}};
  for (const Case& c : cases) {
    audio_->playEffect(longSound_, 1, 0, c.gain);
    const int channel = audio_->getLastEffectChannel();
    ASSERT_GE(channel, 0);
    // A volume of -1 asks for the current value without changing it.
    EXPECT_EQ(Mix_Volume(channel, -1), c.volume) << "gain " << c.gain;
  }
}

TEST_F(SdlAudioTest, BusyChannelsAreTakenOverOldestFirst) {
  int firstChannel = -1;
  for (int i = 0; i < SdlAudio::kChannels; ++i) {
    audio_->playEffect(longSound_, 1, 0, 1);
    if (i == 0) firstChannel = audio_->getLastEffectChannel();
    // The mixer dates channels in milliseconds; equal dates would make "oldest" a tie.
    SDL_Delay(2);
  }
  // Channel -1 asks for the number of channels playing. The 5 s sound keeps them busy, so the next
  // effect finds none free.
  EXPECT_EQ(Mix_Playing(-1), SdlAudio::kChannels);
  audio_->playEffect(longSound_, 1, -1, 1);
  EXPECT_EQ(audio_->getLastEffectChannel(), firstChannel);
  EXPECT_EQ(Mix_Playing(-1), SdlAudio::kChannels);
}

TEST_F(SdlAudioTest, BrokenOrMissingEffectIsLoggedOnceAndSilent) {
  for (const std::string& path : {broken_, dir_.file("missing.wav")}) {
    engine::LogCapture log;
    audio_->playEffect(path, 1, 0, 1);
    audio_->playEffect(path, 1, 0, 1);
    // The failure is remembered per path: the second attempt stays quiet, and neither gets a
    // channel.
    EXPECT_EQ(log.count(path), 1U) << path;
    EXPECT_EQ(audio_->getLastEffectChannel(), -1);
  }
  EXPECT_EQ(Mix_Playing(-1), 0);
}

TEST_F(SdlAudioTest, MusicStopsWithOrWithoutReleasingItsData) {
  audio_->playBackgroundMusic(longSound_, true);
  EXPECT_TRUE(audio_->isMusicPlaying());
  EXPECT_EQ(audio_->getLoadedMusicPath(), longSound_);

  audio_->stopBackgroundMusic(false);
  EXPECT_FALSE(audio_->isMusicPlaying());
  // Stopping without release keeps the music loaded, so its path is still reported.
  EXPECT_EQ(audio_->getLoadedMusicPath(), longSound_);

  audio_->playBackgroundMusic(longSound_, false);
  EXPECT_TRUE(audio_->isMusicPlaying());
  audio_->stopBackgroundMusic(true);
  EXPECT_FALSE(audio_->isMusicPlaying());
  EXPECT_EQ(audio_->getLoadedMusicPath(), "");
}

TEST_F(SdlAudioTest, NewMusicReplacesThePreviousOne) {
  audio_->playBackgroundMusic(longSound_, true);
  audio_->playBackgroundMusic(shortSound_, true);
  EXPECT_TRUE(audio_->isMusicPlaying());
  EXPECT_EQ(audio_->getLoadedMusicPath(), shortSound_);
}

TEST_F(SdlAudioTest, BrokenMusicIsLoggedOnceAndSilent) {
  engine::LogCapture log;
  audio_->playBackgroundMusic(broken_, true);
  audio_->playBackgroundMusic(broken_, true);
  EXPECT_EQ(log.count(broken_), 1U);
  EXPECT_FALSE(audio_->isMusicPlaying());
  EXPECT_EQ(audio_->getLoadedMusicPath(), "");
}

} // namespace

#endif // QUOBI_HAVE_SDL

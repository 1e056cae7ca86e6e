#pragma once

// SDL2_mixer audio backend.
// Supports: one background music (looping or once) at a time, stop with or without freeing its
//   data, effects loaded once per path and played on free mixer channels (the oldest one is
//   taken over when all are busy), gain per effect (channel volume), pan per effect (-1 left
//   .. 1 right), every format SDL2_mixer decodes.
// Does not support: pitch (ignored: SDL2_mixer cannot resample a playing channel), music
//   volume, pausing, fading, releasing single effects, more than one instance at a time.

#include "engine/audio.h"

#include <map>
#include <memory>
#include <set>
#include <string>

struct _Mix_Music; // NOLINT(bugprone-reserved-identifier): SDL_mixer's own name
struct Mix_Chunk;

namespace engine {

/// Plays the game's audio on the default output device. Main thread only; at most one alive.
class SdlAudio : public AudioBackend {
public:
  /// Mixer channels for effects.
  static constexpr int kChannels = 16;

  /// Null, with `error` set, when SDL audio or the mixer cannot open a device.
  static std::unique_ptr<SdlAudio> open(std::string& error);
  ~SdlAudio() override;
  SdlAudio(const SdlAudio&) = delete;
  SdlAudio& operator=(const SdlAudio&) = delete;

  /// `path` is a resolved file path; an unreadable file is logged once and stays silent.
  void playBackgroundMusic(const std::string& path, bool loop) override;
  /// `releaseData` frees the decoded music; otherwise the next play of the same path reuses it.
  void stopBackgroundMusic(bool releaseData) override;
  /// `pitch` is ignored; `pan` is clamped to -1..1 and `gain` to 0..1 (not finite: centre, full).
  void playEffect(const std::string& path, float pitch, float pan, float gain) override;

  [[nodiscard]] bool isMusicPlaying() const;
  /// Path of the music held in memory (playing or stopped without release); empty when none.
  [[nodiscard]] const std::string& getLoadedMusicPath() const { return musicPath_; }
  /// Effects decoded and kept, one per path.
  [[nodiscard]] std::size_t getCachedEffectCount() const { return effects_.size(); }
  /// The mixer channel the last effect was started on; -1 when it did not play.
  [[nodiscard]] int getLastEffectChannel() const { return lastChannel_; }

private:
  SdlAudio() = default;
  void freeMusic();
  /// Null (logged once per path) when the file cannot be decoded.
  Mix_Chunk* effectFor(const std::string& path);

  _Mix_Music* music_ = nullptr;
  std::string musicPath_;
  /// Null values remember paths that failed, so they are not decoded and logged again.
  std::map<std::string, Mix_Chunk*> effects_;
  std::set<std::string> failedMusic_;
  int lastChannel_ = -1;
};

} // namespace engine

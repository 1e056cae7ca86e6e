#pragma once
// Web Audio backend of the page: decodes the game's files (from the packed assets) with the
// browser's decoder and plays them through one AudioContext (pre.js, quobiAudio).
// Supports: one background music, looping or once, stopped with or without dropping its decoded
//   data; effects with pitch (playback rate), pan (-1 left .. 1 right) and gain (0 .. 1); each
//   file decoded once; a context suspended while the page is hidden.
// Does not support: music volume, fading, more than one music at a time. Until the page is
//   first touched the browser may keep the context suspended: sounds asked for then are silent.

#include "engine/audio.h"

namespace runner {

class WebAudio final : public engine::AudioBackend {
public:
  void playBackgroundMusic(const std::string& path, bool loop) override;
  void stopBackgroundMusic(bool releaseData) override;
  void playEffect(const std::string& path, float pitch, float pan, float gain) override;
};

} // namespace runner

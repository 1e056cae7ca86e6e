/*
 * Forwards the engine's sound calls to the page's `quobiAudio` object, passing paths as C strings,
 * flags as 0 or 1, and effect values as finite numbers within fixed ranges.
 */
#include "web_audio.h"

#include <algorithm>
#include <cmath>
#include <emscripten.h>

namespace runner {

namespace {

EM_JS(void, quobi_audio_music, (const char* path, int loop),
      { Module.quobiAudio.playMusic(UTF8ToString(path), loop); });
EM_JS(void, quobi_audio_stop_music, (int release), { Module.quobiAudio.stopMusic(release); });
EM_JS(void, quobi_audio_effect, (const char* path, double pitch, double pan, double gain),
      { Module.quobiAudio.playEffect(UTF8ToString(path), pitch, pan, gain); });

// Must run before `std::clamp`, which lets NaN through because its comparisons with NaN are false.
// Infinity also takes the fallback: an infinite pitch plays at 1, not at the upper limit of 16.
double finiteOr(float value, double fallback) {
  return std::isfinite(value) ? static_cast<double>(value) : fallback;
}

} // namespace

void WebAudio::playBackgroundMusic(const std::string& path, bool loop) {
  quobi_audio_music(path.c_str(), loop ? 1 : 0);
}

void WebAudio::stopBackgroundMusic(bool releaseData) {
  quobi_audio_stop_music(releaseData ? 1 : 0);
}

void WebAudio::playEffect(const std::string& path, float pitch, float pan, float gain) {
  // Web Audio throws on rates it cannot play; the engine's pitch is a plain factor.
  const double rate = std::clamp(finiteOr(pitch, 1.0), 0.0625, 16.0);
  quobi_audio_effect(path.c_str(), rate, std::clamp(finiteOr(pan, 0.0), -1.0, 1.0),
                     std::clamp(finiteOr(gain, 1.0), 0.0, 1.0));
}

} // namespace runner

#include "sdl/sdl_audio.h"

#include "engine/log.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <algorithm>
#include <cmath>

namespace engine {

namespace {

constexpr int kFrequency = 44100;
constexpr int kChunkFrames = 1024;

Uint8 panLevel(float level) {
  return static_cast<Uint8>(std::lround(std::clamp(level, 0.0F, 1.0F) * 255.0F));
}

} // namespace

std::unique_ptr<SdlAudio> SdlAudio::open(std::string& error) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    error = std::string("cannot start SDL audio: ") + SDL_GetError();
    return nullptr;
  }
  // Decoders built into the mixer need no Mix_Init; the flags only load optional libraries,
  // and a missing one just means those files will fail to load (logged then).
  Mix_Init(MIX_INIT_MP3 | MIX_INIT_OGG);
  if (Mix_OpenAudio(kFrequency, MIX_DEFAULT_FORMAT, 2, kChunkFrames) != 0) {
    error = std::string("cannot open an audio device: ") + Mix_GetError();
    Mix_Quit();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
    return nullptr;
  }
  Mix_AllocateChannels(kChannels);
  return std::unique_ptr<SdlAudio>(new SdlAudio());
}

SdlAudio::~SdlAudio() {
  Mix_HaltChannel(-1);
  freeMusic();
  for (auto& [path, chunk] : effects_) {
    if (chunk != nullptr) Mix_FreeChunk(chunk);
  }
  Mix_CloseAudio();
  Mix_Quit();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
}

void SdlAudio::freeMusic() {
  if (music_ == nullptr) return;
  Mix_HaltMusic();
  Mix_FreeMusic(music_);
  music_ = nullptr;
  musicPath_.clear();
}

void SdlAudio::playBackgroundMusic(const std::string& path, bool loop) {
  if (music_ == nullptr || musicPath_ != path) {
    freeMusic();
    if (failedMusic_.contains(path)) return;
    music_ = Mix_LoadMUS(path.c_str());
    if (music_ == nullptr) {
      log("SdlAudio: cannot load music %s: %s", path.c_str(), Mix_GetError());
      failedMusic_.insert(path);
      return;
    }
    musicPath_ = path;
  }
  // The mixer counts plays, not repeats: 1 is once, -1 forever.
  if (Mix_PlayMusic(music_, loop ? -1 : 1) != 0) {
    log("SdlAudio: cannot play music %s: %s", path.c_str(), Mix_GetError());
  }
}

void SdlAudio::stopBackgroundMusic(bool releaseData) {
  if (releaseData) {
    freeMusic();
  } else {
    Mix_HaltMusic();
  }
}

bool SdlAudio::isMusicPlaying() const { return Mix_PlayingMusic() != 0; }

Mix_Chunk* SdlAudio::effectFor(const std::string& path) {
  if (auto found = effects_.find(path); found != effects_.end()) return found->second;
  Mix_Chunk* chunk = Mix_LoadWAV(path.c_str());
  if (chunk == nullptr) log("SdlAudio: cannot load effect %s: %s", path.c_str(), Mix_GetError());
  effects_[path] = chunk;
  return chunk;
}

void SdlAudio::playEffect(const std::string& path, float /*pitch*/, float pan, float gain) {
  lastChannel_ = -1;
  Mix_Chunk* chunk = effectFor(path);
  if (chunk == nullptr) return;

  int channel = Mix_GroupAvailable(-1);
  if (channel == -1) {
    channel = Mix_GroupOldest(-1);
    if (channel == -1) return;
    Mix_HaltChannel(channel);
  }
  // Volume and panning first, so no sample plays at the previous effect's settings.
  const float g = std::isfinite(gain) ? std::clamp(gain, 0.0F, 1.0F) : 1.0F;
  Mix_Volume(channel, static_cast<int>(std::lround(g * MIX_MAX_VOLUME)));
  const float p = std::isfinite(pan) ? std::clamp(pan, -1.0F, 1.0F) : 0.0F;
  // 255 on both sides unregisters the panning effect, so centred effects cost nothing.
  Mix_SetPanning(channel, panLevel(1.0F - p), panLevel(1.0F + p));
  if (Mix_PlayChannel(channel, chunk, 0) == -1) {
    log("SdlAudio: cannot play effect %s: %s", path.c_str(), Mix_GetError());
    return;
  }
  lastChannel_ = channel;
}

} // namespace engine

#include "sdl/sdl_audio.h"

#include "engine/log.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <algorithm>
#include <cmath>
#include <dlfcn.h>

namespace engine {

namespace {

constexpr int kFrequency = 44100;
constexpr int kChunkFrames = 1024;
constexpr const char* kMixerLibrary = "libSDL2_mixer-2.0.so.0";

/// SDL_mixer, loaded when the first device opens. Linked, the mixer and what it pulls in
/// (FluidSynth, GLib, JACK, libsndfile, ...) would be loaded and relocated before the window
/// could open, for sound that starts only after the first frame.
struct Mixer {
  decltype(&::Mix_Init) init = nullptr;
  decltype(&::Mix_Quit) quit = nullptr;
  decltype(&::Mix_OpenAudio) openAudio = nullptr;
  decltype(&::Mix_CloseAudio) closeAudio = nullptr;
  decltype(&::Mix_AllocateChannels) allocateChannels = nullptr;
  decltype(&::Mix_LoadMUS) loadMusic = nullptr;
  decltype(&::Mix_FreeMusic) freeMusic = nullptr;
  decltype(&::Mix_PlayMusic) playMusic = nullptr;
  decltype(&::Mix_HaltMusic) haltMusic = nullptr;
  decltype(&::Mix_PlayingMusic) playingMusic = nullptr;
  decltype(&::Mix_LoadWAV) loadEffect = nullptr;
  decltype(&::Mix_FreeChunk) freeEffect = nullptr;
  decltype(&::Mix_PlayChannel) playChannel = nullptr;
  decltype(&::Mix_HaltChannel) haltChannel = nullptr;
  decltype(&::Mix_GroupAvailable) groupAvailable = nullptr;
  decltype(&::Mix_GroupOldest) groupOldest = nullptr;
  decltype(&::Mix_Volume) volume = nullptr;
  decltype(&::Mix_SetPanning) setPanning = nullptr;
};

template <typename Function> bool find(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(::dlsym(library, name));
  return function != nullptr;
}

/// The mixer's functions, found once and kept for the process (the library is never
/// unloaded); null, with `error` set, when the library or one of them is missing.
const Mixer* loadMixer(std::string& error) {
  static std::string problem;
  static const Mixer* const loaded = [] {
    void* library = ::dlopen(kMixerLibrary, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      const char* why = ::dlerror();
      problem = std::string("cannot load ") + kMixerLibrary + ": " + (why != nullptr ? why : "?");
      return static_cast<const Mixer*>(nullptr);
    }
    static Mixer mixer;
    const bool all = find(library, "Mix_Init", mixer.init) &&
                     find(library, "Mix_Quit", mixer.quit) &&
                     find(library, "Mix_OpenAudio", mixer.openAudio) &&
                     find(library, "Mix_CloseAudio", mixer.closeAudio) &&
                     find(library, "Mix_AllocateChannels", mixer.allocateChannels) &&
                     find(library, "Mix_LoadMUS", mixer.loadMusic) &&
                     find(library, "Mix_FreeMusic", mixer.freeMusic) &&
                     find(library, "Mix_PlayMusic", mixer.playMusic) &&
                     find(library, "Mix_HaltMusic", mixer.haltMusic) &&
                     find(library, "Mix_PlayingMusic", mixer.playingMusic) &&
                     find(library, "Mix_LoadWAV", mixer.loadEffect) &&
                     find(library, "Mix_FreeChunk", mixer.freeEffect) &&
                     find(library, "Mix_PlayChannel", mixer.playChannel) &&
                     find(library, "Mix_HaltChannel", mixer.haltChannel) &&
                     find(library, "Mix_GroupAvailable", mixer.groupAvailable) &&
                     find(library, "Mix_GroupOldest", mixer.groupOldest) &&
                     find(library, "Mix_Volume", mixer.volume) &&
                     find(library, "Mix_SetPanning", mixer.setPanning);
    if (!all) {
      problem = std::string(kMixerLibrary) + " lacks a function this build calls";
      return static_cast<const Mixer*>(nullptr);
    }
    return static_cast<const Mixer*>(&mixer);
  }();
  if (loaded == nullptr) error = problem;
  return loaded;
}

/// Set by the first `SdlAudio::open` that loads the mixer; every SdlAudio comes after it.
const Mixer* gMixer = nullptr;

const Mixer& mix() { return *gMixer; }

Uint8 panLevel(float level) {
  return static_cast<Uint8>(std::lround(std::clamp(level, 0.0F, 1.0F) * 255.0F));
}

} // namespace

std::unique_ptr<SdlAudio> SdlAudio::open(std::string& error) {
  gMixer = loadMixer(error);
  if (gMixer == nullptr) return nullptr;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    error = std::string("cannot start SDL audio: ") + SDL_GetError();
    return nullptr;
  }
  // Decoders built into the mixer need no Mix_Init; the flags only load optional libraries,
  // and a missing one just means those files will fail to load (logged then).
  mix().init(MIX_INIT_MP3 | MIX_INIT_OGG);
  if (mix().openAudio(kFrequency, MIX_DEFAULT_FORMAT, 2, kChunkFrames) != 0) {
    error = std::string("cannot open an audio device: ") + Mix_GetError();
    mix().quit();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
    return nullptr;
  }
  mix().allocateChannels(kChannels);
  return std::unique_ptr<SdlAudio>(new SdlAudio());
}

SdlAudio::~SdlAudio() {
  mix().haltChannel(-1);
  freeMusic();
  for (auto& [path, chunk] : effects_) {
    if (chunk != nullptr) mix().freeEffect(chunk);
  }
  mix().closeAudio();
  mix().quit();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
}

void SdlAudio::freeMusic() {
  if (music_ == nullptr) return;
  mix().haltMusic();
  mix().freeMusic(music_);
  music_ = nullptr;
  musicPath_.clear();
}

void SdlAudio::playBackgroundMusic(const std::string& path, bool loop) {
  if (music_ == nullptr || musicPath_ != path) {
    freeMusic();
    if (failedMusic_.contains(path)) return;
    music_ = mix().loadMusic(path.c_str());
    if (music_ == nullptr) {
      log("SdlAudio: cannot load music %s: %s", path.c_str(), Mix_GetError());
      failedMusic_.insert(path);
      return;
    }
    musicPath_ = path;
  }
  // The mixer counts plays, not repeats: 1 is once, -1 forever.
  if (mix().playMusic(music_, loop ? -1 : 1) != 0) {
    log("SdlAudio: cannot play music %s: %s", path.c_str(), Mix_GetError());
  }
}

void SdlAudio::stopBackgroundMusic(bool releaseData) {
  if (releaseData) {
    freeMusic();
  } else {
    mix().haltMusic();
  }
}

bool SdlAudio::isMusicPlaying() const { return mix().playingMusic() != 0; }

Mix_Chunk* SdlAudio::effectFor(const std::string& path) {
  if (auto found = effects_.find(path); found != effects_.end()) return found->second;
  Mix_Chunk* chunk = mix().loadEffect(path.c_str());
  if (chunk == nullptr) log("SdlAudio: cannot load effect %s: %s", path.c_str(), Mix_GetError());
  effects_[path] = chunk;
  return chunk;
}

void SdlAudio::playEffect(const std::string& path, float /*pitch*/, float pan, float gain) {
  lastChannel_ = -1;
  Mix_Chunk* chunk = effectFor(path);
  if (chunk == nullptr) return;

  int channel = mix().groupAvailable(-1);
  if (channel == -1) {
    channel = mix().groupOldest(-1);
    if (channel == -1) return;
    mix().haltChannel(channel);
  }
  // Volume and panning first, so no sample plays at the previous effect's settings.
  const float g = std::isfinite(gain) ? std::clamp(gain, 0.0F, 1.0F) : 1.0F;
  mix().volume(channel, static_cast<int>(std::lround(g * MIX_MAX_VOLUME)));
  const float p = std::isfinite(pan) ? std::clamp(pan, -1.0F, 1.0F) : 0.0F;
  // 255 on both sides unregisters the panning effect, so centred effects cost nothing.
  mix().setPanning(channel, panLevel(1.0F - p), panLevel(1.0F + p));
  if (mix().playChannel(channel, chunk, 0) == -1) {
    log("SdlAudio: cannot play effect %s: %s", path.c_str(), Mix_GetError());
    return;
  }
  lastChannel_ = channel;
}

} // namespace engine

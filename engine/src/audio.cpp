/*
 * Records each sound request and, if a backend is set, forwards it; file names are resolved to
 * full paths first. The record and the music state are written before the backend is consulted, so
 * they do not depend on a device or on the file being found. setBackend() reads that state to
 * catch up on music.
 */
#include "engine/audio.h"

#include "engine/asset_lookup.h"
#include "engine/log.h"

namespace engine {

Audio& Audio::instance() {
  static Audio audio;
  return audio;
}

void Audio::playBackgroundMusic(const std::string& file, bool loop) {
  AudioRecord record;
  record.time = now();
  record.op = "music";
  record.file = file;
  record.loop = loop;
  records_.push_back(std::move(record));
  // The flag follows the calls, not the device, so the game behaves the same with or without
  // a backend.
  musicPlaying_ = true;
  music_ = file;
  musicLoops_ = loop;
  if (!backend_) return;
  if (const std::string path = resolve(file); !path.empty()) {
    backend_->playBackgroundMusic(path, loop);
  }
}

void Audio::stopBackgroundMusic(bool releaseData) {
  AudioRecord record;
  record.time = now();
  record.op = "stopMusic";
  record.release = releaseData;
  records_.push_back(std::move(record));
  // The name and loop flag stay stored; this flag alone decides whether setBackend() starts them
  // again.
  musicPlaying_ = false;
  if (backend_) backend_->stopBackgroundMusic(releaseData);
}

void Audio::playEffect(const std::string& file, float pitch, float pan, float gain) {
  AudioRecord record;
  record.time = now();
  record.op = "effect";
  record.file = file;
  record.pitch = pitch;
  record.pan = pan;
  record.gain = gain;
  records_.push_back(std::move(record));
  if (!backend_) return;
  if (const std::string path = resolve(file); !path.empty()) {
    backend_->playEffect(path, pitch, pan, gain);
  }
}

// Music requested before the backend was set starts now, while earlier effects are not replayed.
// Null removes the backend and leaves the music state as it is.
void Audio::setBackend(std::unique_ptr<AudioBackend> backend) {
  backend_ = std::move(backend);
  if (!backend_ || !musicPlaying_) return;
  if (const std::string path = resolve(music_); !path.empty()) {
    backend_->playBackgroundMusic(path, musicLoops_);
  }
}

void Audio::setClock(std::function<double()> clock) { clock_ = std::move(clock); }

void Audio::resetForTests() {
  backend_.reset();
  records_.clear();
  clock_ = nullptr;
  reportedMissing_.clear();
  musicPlaying_ = false;
}

// Returns an empty string when the file is not found, and callers then skip the backend.
std::string Audio::resolve(const std::string& file) {
  if (auto path = AssetLookup::instance().fullPathForFilename(file)) return std::move(*path);
  // Effects repeat every few frames; one line per name is enough.
  if (reportedMissing_.insert(file).second) {
    log("Audio: sound file not found: %s", file.c_str());
  }
  return {};
}

} // namespace engine

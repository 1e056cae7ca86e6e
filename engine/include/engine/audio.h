#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace engine {

/// What an audio backend does. Main thread only.
class AudioBackend {
public:
  virtual ~AudioBackend() = default;
  virtual void playBackgroundMusic(const std::string& path, bool loop) = 0;
  virtual void stopBackgroundMusic(bool releaseData) = 0;
  virtual void playEffect(const std::string& path, float pitch, float pan, float gain) = 0;
};

/// One call seen by the audio engine, in order; `time` is the stage's game time in seconds.
struct AudioRecord {
  double time = 0;
  std::string op; // "music", "stopMusic", "effect"
  std::string file;
  bool loop = false;
  bool release = false;
  float pitch = 1, pan = 0, gain = 1;
};

/// The game's audio engine: records every call (for dumps and tests) and forwards it to the
/// installed backend, if any. Files are named as the game names them and resolved through
/// the asset lookup before reaching the backend.
class Audio {
public:
  static Audio& instance();
  void playBackgroundMusic(const std::string& file, bool loop = false);
  void stopBackgroundMusic(bool releaseData = false);
  void playEffect(const std::string& file, float pitch = 1.0F, float pan = 0.0F, float gain = 1.0F);
  [[nodiscard]] bool isBackgroundMusicPlaying() const { return musicPlaying_; }
  /// Null means silent (the headless default). A backend installed while music plays starts
  /// that music, so a device opened late misses only the effects before it.
  void setBackend(std::unique_ptr<AudioBackend> backend);
  [[nodiscard]] const std::vector<AudioRecord>& records() const { return records_; }
  void clearRecords() { records_.clear(); }
  /// Source of the game time stamped on records, in seconds (the stage installs its clock).
  /// Null restores the default, which always says 0.
  void setClock(std::function<double()> clock);
  /// No records, no backend, default clock, music stopped.
  void resetForTests();

private:
  std::unique_ptr<AudioBackend> backend_;
  std::vector<AudioRecord> records_;
  /// Resolves through the asset lookup, logging each missing name once; empty when missing.
  std::string resolve(const std::string& file);
  double now() const { return clock_ ? clock_() : 0.0; }

  std::function<double()> clock_;
  std::set<std::string> reportedMissing_;
  bool musicPlaying_ = false;
  /// The music last asked for, as the game names it.
  std::string music_;
  bool musicLoops_ = false;
};

} // namespace engine

#pragma once

#include "engine/ref.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace engine {

/// Decoded picture in memory: straight (not premultiplied) RGBA, 8 bits a channel, rows top first.
class Texture : public Ref {
public:
  static Texture* create(int width, int height, std::vector<std::uint8_t> rgba, std::string name);
  [[nodiscard]] int getWidth() const { return width_; }
  [[nodiscard]] int getHeight() const { return height_; }
  [[nodiscard]] const std::vector<std::uint8_t>& getPixels() const { return rgba_; }
  /// File name it was loaded from (or a generated name).
  [[nodiscard]] const std::string& getName() const { return name_; }
  /// Bumped whenever the pixels change, so render backends can refresh their copies.
  [[nodiscard]] std::uint64_t getGeneration() const { return generation_; }
  void setPixels(int width, int height, std::vector<std::uint8_t> rgba);

private:
  Texture() = default;
  int width_ = 0;
  int height_ = 0;
  std::vector<std::uint8_t> rgba_;
  std::string name_;
  std::uint64_t generation_ = 0;
};

/// Textures by file name, found through the asset lookup. Supports PNG, JPEG and
/// ".pvr.ccz" (see texture_formats.md). Main thread only.
class TextureCache {
public:
  static TextureCache& instance();
  /// Loads once and keeps it; null (logged once per name) when missing or undecodable.
  Texture* addImage(const std::string& fileName);
  /// `addImage` for each name, in order, with the same results and log lines; the files not
  /// loaded yet are read and decoded on parallel threads first, joined before it returns.
  void addImages(const std::vector<std::string>& fileNames);
  /// Starts reading and decoding the files not loaded yet, one thread each (as many as there
  /// are cores; the others wait for their `addImage`), and returns at once. `addImage` of such
  /// a name waits for its thread and gives what it would have given by itself, log lines
  /// included, so work that comes before (a window opening) hides the decoding.
  void decodeAhead(const std::vector<std::string>& fileNames);
  /// Waits for every thread of `decodeAhead`; their pictures stay ready for `addImage`.
  void finishDecoding();
  [[nodiscard]] Texture* getTextureForKey(const std::string& fileName) const;
  /// Also drops what `decodeAhead` has not handed out yet.
  void removeAllTextures();
  TextureCache() = default;
  TextureCache(const TextureCache&) = delete;
  TextureCache& operator=(const TextureCache&) = delete;
  ~TextureCache();

private:
  /// By the name asked for.
  std::map<std::string, RefPtr<Texture>> textures_;
  /// By resolved path, so two names of one file share a texture.
  std::map<std::string, RefPtr<Texture>> byPath_;
  /// True once a name failed to decode (not retried); false while it is just not found.
  std::map<std::string, bool> reportedMissing_;
  struct Decoded;
  /// Decoded ahead, or being decoded, by resolved path; `addImage` takes them from here.
  std::map<std::string, std::shared_ptr<Decoded>> decoded_;
};

} // namespace engine

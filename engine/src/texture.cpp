/*
 * Loads image files into reference-counted textures and caches them under both the requested name
 * and the canonical file path, so two spellings of one file share a texture. `addImages` first
 * starts worker threads through `decodeAhead`, then calls `addImage` for each name, which joins
 * the matching worker or reads and decodes in place. Workers write only into their own `Decoded`;
 * the cache's maps are touched by the calling thread alone. Each worker must be joined before its
 * entry is destroyed.
 */
#include "engine/texture.h"

#include "engine/asset_lookup.h"
#include "engine/log.h"
#include "image_decode.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <thread>

namespace engine {

namespace {

// The product is taken in 64 bits, where even two maximal ints times 4 still fit. A 64x64 image
// needs exactly 16384 bytes; a zero-sized one matches an empty buffer.
bool pixelsMatch(int width, int height, std::size_t bytes) {
  return width >= 0 && height >= 0 &&
         static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4 == bytes;
}

// Falls back to the path as given on an error, which costs at most the sharing between spellings.
std::string canonicalPath(const std::string& path) {
  std::error_code error;
  auto canonical = std::filesystem::weakly_canonical(path, error);
  return error ? path : canonical.string();
}

} // namespace

Texture* Texture::create(int width, int height, std::vector<std::uint8_t> rgba, std::string name) {
  if (!pixelsMatch(width, height, rgba.size())) {
    log("Texture %s: %dx%d does not match %zu bytes", name.c_str(), width, height, rgba.size());
    return nullptr;
  }
  auto* texture = new Texture();
  texture->width_ = width;
  texture->height_ = height;
  texture->rgba_ = std::move(rgba);
  texture->name_ = std::move(name);
  texture->autorelease();
  return texture;
}

// Checks before assigning, so a mismatch leaves size, pixels and `generation_` as they were; the
// counter moves only with an accepted replacement.
void Texture::setPixels(int width, int height, std::vector<std::uint8_t> rgba) {
  if (!pixelsMatch(width, height, rgba.size())) {
    log("Texture %s: setPixels %dx%d does not match %zu bytes; kept the old pixels", name_.c_str(),
        width, height, rgba.size());
    return;
  }
  width_ = width;
  height_ = height;
  rgba_ = std::move(rgba);
  ++generation_;
}

struct TextureCache::Decoded {
  bool readable = false;
  std::optional<Image> image;
  /// What reading and decoding logged, written when `addImage` takes the result.
  std::vector<std::string> logLines;
  /// Fills the fields above; joined before anyone reads them.
  std::thread worker;

  void finish() {
    if (worker.joinable()) worker.join();
  }
};

void TextureCache::decodeAhead(const std::vector<std::string>& fileNames) {
  // One thread per file, as many at a time as there are cores; the decoders share nothing.
  const std::size_t cores = std::max(1U, std::thread::hardware_concurrency());
  // Counts workers not yet joined, even those that have finished: with 8 cores and 3 waiting, at
  // most 5 more start. Names left over are decoded by `addImage`.
  std::size_t running = 0;
  for (const auto& entry : decoded_)
    running += entry.second->worker.joinable() ? 1 : 0;
  for (const std::string& name : fileNames) {
    if (running >= cores) break;
    if (textures_.count(name) != 0 || reportedMissing_.count(name) != 0) continue;
    const auto fullPath = AssetLookup::instance().fullPathForFilename(name);
    if (!fullPath) continue;
    const std::string key = canonicalPath(*fullPath);
    if (byPath_.count(key) != 0 || decoded_.count(key) != 0) continue;
    auto result = std::make_shared<Decoded>();
    const auto decode = [result = result.get(), path = *fullPath, name] {
      HeldLogLines held;
      std::vector<std::uint8_t> bytes;
      result->readable = readFileBytes(path, bytes);
      if (result->readable) result->image = decodeImage(bytes, name);
      result->logLines = held.take();
    };
    try {
      result->worker = std::thread(decode);
      ++running;
    } catch (const std::system_error&) {
      // No thread could be started, so the same work runs here; the entry is then complete with
      // nothing to join.
      decode();
    }
    decoded_[key] = std::move(result);
  }
}

void TextureCache::finishDecoding() {
  for (auto& entry : decoded_)
    entry.second->finish();
}

// Destroying a `std::thread` that is still joinable would end the process.
TextureCache::~TextureCache() { finishDecoding(); }

void TextureCache::addImages(const std::vector<std::string>& fileNames) {
  decodeAhead(fileNames);
  for (const std::string& name : fileNames)
    addImage(name);
}

TextureCache& TextureCache::instance() {
  static TextureCache cache;
  return cache;
}

Texture* TextureCache::addImage(const std::string& fileName) {
  if (auto found = textures_.find(fileName); found != textures_.end()) return found->second.get();
  const auto reported = reportedMissing_.find(fileName);
  // True marks a file that was found but failed to load, which is not tried again; false marks a
  // name already logged as not found, whose lookup is repeated in case the file turns up.
  if (reported != reportedMissing_.end() && reported->second) return nullptr;

  const auto fullPath = AssetLookup::instance().fullPathForFilename(fileName);
  if (!fullPath) {
    if (reported == reportedMissing_.end()) {
      log("TextureCache: image not found: %s", fileName.c_str());
      reportedMissing_[fileName] = false;
    }
    return nullptr;
  }
  const std::string key = canonicalPath(*fullPath);
  if (auto found = byPath_.find(key); found != byPath_.end()) {
    textures_[fileName] = found->second;
    return found->second.get();
  }

  std::optional<Image> image;
  bool readable = false;
  if (auto ahead = decoded_.find(key); ahead != decoded_.end()) {
    ahead->second->finish();
    for (const std::string& line : ahead->second->logLines)
      Log::instance().write(line);
    readable = ahead->second->readable;
    image = std::move(ahead->second->image);
    decoded_.erase(ahead);
  } else {
    std::vector<std::uint8_t> bytes;
    readable = readFileBytes(*fullPath, bytes);
    if (readable) image = decodeImage(bytes, fileName); // logs its own reason
  }
  // An unreadable file leaves `image` empty, so it also ends in the branch below.
  if (!readable) log("TextureCache: cannot read %s", fullPath->c_str());
  if (!image) {
    reportedMissing_[fileName] = true;
    return nullptr;
  }
  Texture* texture = Texture::create(image->width, image->height, std::move(image->rgba), fileName);
  if (texture == nullptr) {
    reportedMissing_[fileName] = true;
    return nullptr;
  }
  textures_[fileName] = texture;
  byPath_[key] = texture;
  reportedMissing_.erase(fileName);
  return texture;
}

Texture* TextureCache::getTextureForKey(const std::string& fileName) const {
  const auto found = textures_.find(fileName);
  return found != textures_.end() ? found->second.get() : nullptr;
}

void TextureCache::removeAllTextures() {
  // Joined first, because clearing `decoded_` destroys the threads. Forgetting the failures lets
  // those files be tried again.
  finishDecoding();
  decoded_.clear();
  textures_.clear();
  byPath_.clear();
  reportedMissing_.clear();
}

} // namespace engine

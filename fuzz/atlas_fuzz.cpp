// The atlas (plist) reader on any file contents, beside a real 64 x 64 texture. Every frame it
// keeps lies inside its texture.

#include "engine/asset_lookup.h"
#include "engine/image.h"
#include "engine/ref.h"
#include "engine/sprite_frame.h"
#include "engine/texture.h"
#include "engine/xml_reader.h"
#include "fuzz_support.h"

#include <cmath>
#include <vector>

namespace {

/// Every <key> of the document: the frame names to look up afterwards.
class KeyCollector : public engine::XmlDelegate {
public:
  void startElement(const std::string& name, const engine::XmlAttributes&) override {
    inKey_ = name == "key";
    text_.clear();
  }
  void endElement(const std::string& name) override {
    // Property keys inside a frame are collected along with the frame names; `hasFrame` filters
    // them later. The cap bounds the look-ups for one input.
    if (name == "key" && keys.size() < 1000) keys.push_back(text_);
    inKey_ = false;
  }
  void textHandler(const std::string& text) override {
    if (inKey_) text_ += text;
  }
  std::vector<std::string> keys;

private:
  bool inKey_ = false;
  std::string text_;
};

} // namespace

// Runs once before the first input. The only search path is the scratch folder, and the 64x64
// image written there is the one a plist can name as its texture.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_support::quietLog();
  const std::string& dir = fuzz_support::scratchDir();
  engine::AssetLookup::instance().setSearchPaths({dir});
  std::vector<std::uint8_t> rgba(64 * 64 * 4, 200);
  const auto png = engine::encodePng(64, 64, rgba);
  fuzz_support::writeFile(dir + "/atlas.png",
                          {reinterpret_cast<const char*>(png.data()), png.size()});
  return 0;
}

// Writes the input as the plist, loads it, then parses the same bytes again to learn which names
// to look up.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  fuzz_support::writeFile(fuzz_support::scratchDir() + "/atlas.plist", bytes);
  auto& cache = engine::SpriteFrameCache::instance();
  // A rejected plist skips the checks but not the clean-up.
  if (cache.addSpriteFramesWithFile("atlas.plist")) {
    KeyCollector collector;
    engine::XmlReader::parse(bytes, collector);
    for (const auto& name : collector.keys) {
      if (!cache.hasFrame(name)) continue;
      const engine::SpriteFrame* frame = cache.getSpriteFrameByName(name);
      const engine::Rect& rect = frame->getRect();
      const auto* texture = frame->getTexture();
      // Comes before the bounds check, which reads the texture's size.
      fuzz_support::check(texture != nullptr, "frame without a texture");
      // Each comparison is false for NaN, so such a rect fails. A 32x32 rect at (32, 32) reaches
      // 64 and passes; one pixel wider fails.
      fuzz_support::check(rect.origin.x >= 0 && rect.origin.y >= 0 && rect.size.width > 0 &&
                              rect.size.height > 0 &&
                              rect.getMaxX() <= static_cast<float>(texture->getWidth()) &&
                              rect.getMaxY() <= static_cast<float>(texture->getHeight()),
                          "frame outside its texture");
      const engine::Size original = frame->getOriginalSize();
      fuzz_support::check(std::isfinite(original.width) && std::isfinite(original.height) &&
                              original.width <= engine::kMaxImageDimension &&
                              original.height <= engine::kMaxImageDimension,
                          "frame size out of range");
    }
  }
  // Empties the frames, the textures and the autorelease pool, so that no input sees what an
  // earlier one loaded; textures made by `Texture::create` also sit in the pool until it is
  // drained.
  cache.removeAllSpriteFrames();
  engine::TextureCache::instance().removeAllTextures();
  engine::AutoreleasePool::instance().drain();
  return 0;
}

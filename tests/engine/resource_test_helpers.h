#pragma once

// Shared by the texture, atlas, sprite, label and progress tests.

#include "engine/asset_lookup.h"
#include "engine/image.h"
#include "engine/ref.h"
#include "engine/renderer.h"
#include "engine/sprite_frame.h"
#include "engine/texture.h"
#include "support/temp_dir.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace resource_test {

/// Keeps every quad of a frame.
class RecordingRenderer : public engine::Renderer {
public:
  void beginFrame(engine::Size) override { quads.clear(); }
  void drawQuad(const engine::Quad& quad) override { quads.push_back(quad); }
  void endFrame() override {}
  std::vector<engine::Quad> quads;
};

/// The asset lookup points at a fresh directory and the texture and frame caches start empty;
/// both are put back afterwards.
class AssetsTest : public ::testing::Test {
protected:
  void SetUp() override {
    auto& lookup = engine::AssetLookup::instance();
    savedPaths_ = lookup.getSearchPaths();
    savedResolutions_ = lookup.getSearchResolutionsOrder();
    lookup.setSearchPaths({dir_.path().string()});
    lookup.setSearchResolutionsOrder({});
    clearCaches();
  }
  void TearDown() override {
    clearCaches();
    auto& lookup = engine::AssetLookup::instance();
    lookup.setSearchPaths(savedPaths_);
    lookup.setSearchResolutionsOrder(savedResolutions_);
    engine::AutoreleasePool::instance().drain();
  }

  std::string writeBytes(const std::string& relative, const std::vector<std::uint8_t>& bytes) {
    return dir_.write(relative, std::string(bytes.begin(), bytes.end()));
  }
  /// A PNG of `rgba` at `relative`; returns the full path.
  std::string writePicture(const std::string& relative, int width, int height,
                           const std::vector<std::uint8_t>& rgba) {
    return writeBytes(relative, engine::encodePng(width, height, rgba));
  }

  test_support::TempDir dir_;

private:
  static void clearCaches() {
    engine::TextureCache::instance().removeAllTextures();
    engine::SpriteFrameCache::instance().removeAllSpriteFrames();
  }
  std::vector<std::string> savedPaths_;
  std::vector<std::string> savedResolutions_;
};

/// Pixels that differ from each other, so a shifted or flipped copy is caught.
inline std::vector<std::uint8_t> patternRgba(int width, int height) {
  std::vector<std::uint8_t> rgba;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      rgba.push_back(static_cast<std::uint8_t>(x * 40 + 7));
      rgba.push_back(static_cast<std::uint8_t>(y * 50 + 3));
      rgba.push_back(static_cast<std::uint8_t>((x + y) * 17));
      rgba.push_back(static_cast<std::uint8_t>(255 - x - y));
    }
  }
  return rgba;
}

/// Both coordinates within 1e-4.
inline void expectVecNear(engine::Vec2 actual, engine::Vec2 expected, const std::string& what) {
  EXPECT_NEAR(actual.x, expected.x, 1e-4) << what;
  EXPECT_NEAR(actual.y, expected.y, 1e-4) << what;
}

} // namespace resource_test

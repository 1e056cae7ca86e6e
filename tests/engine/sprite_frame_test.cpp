/*
 * Loads small atlases through SpriteFrameCache and compares the resulting frames, textures and log
 * lines with what the plist text described. String builders produce frame entries and metadata,
 * plist wraps them into one document, and the tests write it out together with a generated texture
 * before asking for the load. The cache is a shared instance, so what one load adds stays visible
 * to the later calls of that test. Tests of rejected input start capturing the log before the call
 * they check, then look for the complaint and for the frames that should be absent.
 */
#include "engine/image.h"
#include "engine/log.h"
#include "engine/sprite_frame.h"
#include "resource_test_helpers.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using engine::Rect;
using engine::Size;
using engine::SpriteFrameCache;
using engine::Vec2;

constexpr int kAtlasWidth = 64;
constexpr int kAtlasHeight = 32;

// Both arguments are pasted unescaped into their dict, so a caller can pass an empty string for an
// empty dict, or extra markup to build an odd document.
std::string plist(const std::string& frames, const std::string& metadata) {
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>frames</key>
  <dict>)" +
         frames +
         R"(</dict>
  <key>metadata</key>
  <dict>)" +
         metadata +
         R"(</dict>
</dict>
</plist>
)";
}

// For a rotated frame, rect carries the size of the upright picture, not the area taken in the
// texture: turn.png is written as 12x6 and comes back from the cache as 6x12. Numbers are passed
// as text so that tests can supply nan, inf or extra spaces.
std::string format2Frame(const std::string& name, const std::string& rect,
                         const std::string& offset, bool rotated, const std::string& sourceSize) {
  return "<key>" + name + "</key><dict><key>frame</key><string>" + rect +
         "</string><key>offset</key><string>" + offset + "</string><key>rotated</key>" +
         (rotated ? "<true/>" : "<false/>") +
         "<key>sourceColorRect</key><string>{{0,0},{1,1}}</string><key>sourceSize</key><string>" +
         sourceSize + "</string></dict>";
}

std::string metadata(int format, const std::string& textureFileName) {
  std::string text = "<key>format</key><integer>" + std::to_string(format) + "</integer>";
  if (!textureFileName.empty()) {
    text += "<key>textureFileName</key><string>" + textureFileName + "</string>";
  }
  return text + "<key>size</key><string>{64,32}</string>";
}

// Here rect is the area taken in the texture, so a rotated frame has its width and height
// exchanged, while original is the upright size before trimming.
struct ExpectedFrame {
  const char* name;
  Rect rect;
  bool rotated;
  Vec2 offset;
  Size original;
};

// The results expected from format2Frames, so the two change together: one untrimmed frame, one
// trimmed from 14x10 to 10x6 with an offset, and one stored rotated.
const std::vector<ExpectedFrame> kFrames{
    {"plain.png", {{0, 0}, {16, 8}}, false, {0, 0}, {16, 8}},
    {"trim.png", {{16, 0}, {10, 6}}, false, {1, -1.5F}, {14, 10}},
    {"turn.png", {{32, 4}, {6, 12}}, true, {-2, 0}, {12, 6}},
};

std::string format2Frames() {
  return format2Frame("plain.png", "{{0,0},{16,8}}", "{0,0}", false, "{16,8}") +
         format2Frame("trim.png", "{{16,0},{10,6}}", "{1,-1.5}", false, "{14,10}") +
         format2Frame("turn.png", "{{32, 4}, {12, 6}}", "{-2,0}", true, "{12,6}");
}

class SpriteFrameCacheTest : public resource_test::AssetsTest {
protected:
  // The suffix picks the encoder, since the tests load both a compressed PVR container and an
  // ordinary picture; the pixels are the same either way.
  void writeAtlasTexture(const std::string& relative) {
    const auto pixels = resource_test::patternRgba(kAtlasWidth, kAtlasHeight);
    if (relative.ends_with(".pvr.ccz")) {
      writeBytes(relative, engine::encodePvrCcz(kAtlasWidth, kAtlasHeight, pixels));
    } else {
      writePicture(relative, kAtlasWidth, kAtlasHeight, pixels);
    }
  }
  // A failed ASSERT leaves only this helper, not the calling test. It stops a null frame or
  // texture from being dereferenced, and the trace names the entry that failed.
  void expectFrames(const std::vector<ExpectedFrame>& expected) {
    for (const auto& e : expected) {
      SCOPED_TRACE(e.name);
      engine::SpriteFrame* frame = cache_.getSpriteFrameByName(e.name);
      ASSERT_NE(frame, nullptr);
      EXPECT_EQ(frame->getName(), e.name);
      EXPECT_EQ(frame->getRect(), e.rect);
      EXPECT_EQ(frame->isRotated(), e.rotated);
      EXPECT_EQ(frame->getOffset(), e.offset);
      EXPECT_EQ(frame->getOriginalSize(), e.original);
      ASSERT_NE(frame->getTexture(), nullptr);
      EXPECT_EQ(frame->getTexture()->getWidth(), kAtlasWidth);
    }
  }

  SpriteFrameCache& cache_ = SpriteFrameCache::instance();
};

TEST_F(SpriteFrameCacheTest, ReadsFormat2WithTextureBesideThePlist) {
  dir_.write("atlas/quobi.plist", plist(format2Frames(), metadata(2, "quobi.pvr.ccz")));
  writeAtlasTexture("atlas/quobi.pvr.ccz");
  ASSERT_TRUE(cache_.addSpriteFramesWithFile("atlas/quobi.plist"));
  expectFrames(kFrames);
}

TEST_F(SpriteFrameCacheTest, ReadsFormat3KeysAndAliases) {
  const std::string frame =
      "<key>gem.png</key><dict><key>aliases</key><array><string>jewel.png</string></array>"
      "<key>spriteOffset</key><string>{0.5,2}</string><key>spriteSize</key><string>{9,5}</string>"
      "<key>spriteSourceSize</key><string>{12,9}</string><key>textureRect</key>"
      "<string>{{40,20},{9,5}}</string><key>textureRotated</key><true/></dict>";
  dir_.write("gems.plist", plist(frame, metadata(3, "gems.png")));
  writeAtlasTexture("gems.png");
  ASSERT_TRUE(cache_.addSpriteFramesWithFile("gems.plist"));
  // The plist gives the upright 9x5 and says the texture is rotated, so the stored rectangle is
  // 5x9.
  const ExpectedFrame gem{"gem.png", {{40, 20}, {5, 9}}, true, {0.5F, 2}, {12, 9}};
  expectFrames({gem});
  // Comparing pointers shows that the alias leads to the same frame object, not to an equal copy.
  EXPECT_EQ(cache_.getSpriteFrameByName("jewel.png"), cache_.getSpriteFrameByName("gem.png"));
}

TEST_F(SpriteFrameCacheTest, FindsTheTextureByBareNameOrByThePlistName) {
  // Not beside ui/menu.plist: only the asset lookup's resolution directory has it.
  dir_.write("ui/menu.plist", plist(format2Frames(), metadata(2, "menu.png")));
  writeAtlasTexture("res/menu.png");
  // No textureFileName: the plist's own name with ".png".
  dir_.write("bare.plist",
             plist(format2Frame("b.png", "{{0,0},{4,4}}", "{0,0}", false, "{4,4}"), ""));
  // The metadata dict of this plist is empty, so it names no format either, and the load must
  // still succeed.
  writeAtlasTexture("bare.png");
  engine::AssetLookup::instance().setSearchResolutionsOrder({"res"});
  ASSERT_TRUE(cache_.addSpriteFramesWithFile("ui/menu.plist"));
  ASSERT_TRUE(cache_.addSpriteFramesWithFile("bare.plist"));
  expectFrames(kFrames);
  EXPECT_TRUE(cache_.hasFrame("b.png"));
}

TEST_F(SpriteFrameCacheTest, LoadingTheSameFileAgainIsANoOp) {
  dir_.write("quobi.plist", plist(format2Frames(), metadata(2, "quobi.png")));
  writeAtlasTexture("quobi.png");
  ASSERT_TRUE(cache_.addSpriteFramesWithFile("quobi.plist"));
  // A replacement made after the first load must survive the second call.
  engine::SpriteFrame* replacement =
      engine::SpriteFrame::create(cache_.getSpriteFrameByName("plain.png")->getTexture(),
                                  {{1, 1}, {2, 2}}, false, {}, {2, 2}, "plain.png");
  // Reading the plist again would put back the 16x8 frame, so finding this very pointer afterwards
  // shows that the second call left the cached frames alone.
  cache_.addSpriteFrame(replacement, "plain.png");
  engine::LogCapture log;
  EXPECT_TRUE(cache_.addSpriteFramesWithFile("quobi.plist"));
  EXPECT_EQ(cache_.getSpriteFrameByName("plain.png"), replacement);
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(SpriteFrameCacheTest, FrameOutsideTheTextureIsSkippedWithALogLine) {
  // The rectangle starts inside the texture but ends at x = 60 + 10 = 70, past the width of 64.
  // Only this entry is dropped, and the load still returns true.
  const std::string frames =
      format2Frames() + format2Frame("beyond.png", "{{60,0},{10,10}}", "{0,0}", false, "{10,10}");
  dir_.write("quobi.plist", plist(frames, metadata(2, "quobi.png")));
  writeAtlasTexture("quobi.png");
  engine::LogCapture log;
  ASSERT_TRUE(cache_.addSpriteFramesWithFile("quobi.plist"));
  EXPECT_EQ(log.count("beyond.png"), 1U);
  EXPECT_FALSE(cache_.hasFrame("beyond.png"));
  expectFrames(kFrames);
}

TEST_F(SpriteFrameCacheTest, FramesWithUnusableNumbersAreSkippedWithALogLine) {
  struct Case {
    const char* name;
    const char* rect;
    const char* offset;
    const char* sourceSize;
  };
  // NaN passes every comparison with the texture's bounds; the others are too big to draw.
  const Case cases[] = {
      {"nan_origin.png", "{{nan,0},{8,8}}", "{0,0}", "{8,8}"},
      {"nan_size.png", "{{0,0},{nan,8}}", "{0,0}", "{8,8}"},
      {"infinite_size.png", "{{0,0},{inf,8}}", "{0,0}", "{8,8}"},
      {"huge_source.png", "{{0,0},{8,8}}", "{0,0}", "{60000,60000}"},
      {"huge_offset.png", "{{0,0},{8,8}}", "{-90000,0}", "{8,8}"},
  };
  std::string frames = format2Frames();
  for (const auto& c : cases)
    frames += format2Frame(c.name, c.rect, c.offset, false, c.sourceSize);
  dir_.write("quobi.plist", plist(frames, metadata(2, "quobi.png")));
  writeAtlasTexture("quobi.png");
  engine::LogCapture log;
  ASSERT_TRUE(cache_.addSpriteFramesWithFile("quobi.plist"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Asked through hasFrame because getSpriteFrameByName logs a name it can't find, which would
    // add to the count checked next.
    EXPECT_FALSE(cache_.hasFrame(c.name));
    EXPECT_EQ(log.count(c.name), 1U);
  }
  EXPECT_TRUE(log.contains("huge_source.png names a 60000x60000 frame"));
  expectFrames(kFrames);
}

// Opening and closing tags match, so the XML stays well-formed at whatever depth is asked for and
// only the depth can be objected to.
std::string nested(int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i)
    text += "<array>";
  for (int i = 0; i < depth; ++i)
    text += "</array>";
  return text;
}

// One atlas that must fail to load. With withTexture set, a valid atlas.png is present, which
// leaves the plist as the cause of the failure.
struct BrokenAtlas {
  const char* name;
  std::string plistText; // empty: no plist file at all
  bool withTexture;
  const char* logFragment;
};

TEST_F(SpriteFrameCacheTest, BrokenAtlasesLoadNothingAndSayWhy) {
  // The last two cases sit just on the wrong side of a limit in otherwise readable XML: 100 nested
  // arrays against 64 levels, and 5 << 20 = 5242880 spaces of padding against 4194304 bytes.
  const std::vector<BrokenAtlas> cases{
      {"missing_plist", "", true, "atlas not found"},
      {"missing_texture", plist(format2Frames(), metadata(2, "nowhere.png")), false, "nowhere.png"},
      {"malformed_xml", "<plist><dict><key>frames</key><dict>", true, "not well-formed"},
      {"not_an_atlas", "<plist><array><string>x</string></array></plist>", true, "not an atlas"},
      {"format_4", plist(format2Frames(), metadata(4, "atlas.png")), true, "format 4"},
      {"too_deep",
       plist(format2Frames() + "<key>deep</key>" + nested(100), metadata(2, "atlas.png")), true,
       "nested deeper than 64"},
      {"oversized", plist(format2Frames() + std::string(5u << 20, ' '), metadata(2, "atlas.png")),
       true, "more than the 4194304 allowed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TempDir dir;
    engine::AssetLookup::instance().setSearchPaths({dir.path().string()});
    if (!c.plistText.empty()) dir.write("atlas.plist", c.plistText);
    if (c.withTexture) {
      dir.write("atlas.png", [] {
        const auto png = engine::encodePng(kAtlasWidth, kAtlasHeight,
                                           resource_test::patternRgba(kAtlasWidth, kAtlasHeight));
        return std::string(png.begin(), png.end());
      }());
    }
    engine::LogCapture log;
    EXPECT_FALSE(cache_.addSpriteFramesWithFile("atlas.plist"));
    EXPECT_TRUE(log.contains(c.logFragment));
    // Several of these plists hold a valid plain.png entry, so its absence shows that a failed
    // load adds nothing. As the cache outlives each round of the loop, a frame let in by one case
    // would fail the later ones too.
    EXPECT_FALSE(cache_.hasFrame("plain.png"));
  }
}

TEST_F(SpriteFrameCacheTest, UnknownNameIsLoggedOnce) {
  engine::LogCapture log;
  EXPECT_EQ(cache_.getSpriteFrameByName("ghost.png"), nullptr);
  EXPECT_EQ(cache_.getSpriteFrameByName("ghost.png"), nullptr);
  EXPECT_EQ(log.count("ghost.png"), 1U);
}

} // namespace

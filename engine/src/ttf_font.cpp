/*
 * Serves glyph metrics, coverage bitmaps and kerning from font files through FreeType, caching
 * faces, fonts and glyphs. One `FreeTypeLibrary` owns a face per resolved path and a `TtfFont` per
 * path and size; fonts of different sizes share the face, each with its own FT_Size. A face has
 * one active size at a time, so a font must activate its own before loading a glyph or reading
 * kerning. `entry` fills in the metrics, and `renderedGlyph` adds the bitmap on first request.
 */
#include "ttf_font.h"

#include <cmath>
#include <ft2build.h>
#include <map>
#include <memory>
#include <set>
#include FT_FREETYPE_H
#include FT_SIZES_H

#include "engine/asset_lookup.h"
#include "engine/log.h"

namespace engine {

namespace {

class FreeTypeLibrary {
public:
  FreeTypeLibrary() {
    if (FT_Init_FreeType(&library_) != 0) {
      log("TtfFont: FreeType failed to start");
      library_ = nullptr;
    }
  }
  ~FreeTypeLibrary() {
    // Order matters: fonts refer to faces, and FT_Done_Face also frees the sizes made on a face,
    // so those are not freed separately; the library goes last because the faces belong to it.
    fonts_.clear();
    for (auto& [path, face] : faces_) {
      if (face != nullptr) FT_Done_Face(face);
    }
    if (library_ != nullptr) FT_Done_FreeType(library_);
  }
  FreeTypeLibrary(const FreeTypeLibrary&) = delete;
  FreeTypeLibrary& operator=(const FreeTypeLibrary&) = delete;

  /// Null (logged once per file) when unreadable; `path` is resolved already.
  FT_Face face(const std::string& path) {
    // Failures are stored as null too, which is what keeps them to one attempt and one log line.
    if (const auto found = faces_.find(path); found != faces_.end()) return found->second;
    FT_Face face = nullptr;
    if (library_ == nullptr) {
      log("TtfFont: no FreeType for %s", path.c_str());
    } else if (FT_New_Face(library_, path.c_str(), 0, &face) != 0) {
      log("TtfFont: %s is not a font FreeType can read", path.c_str());
      face = nullptr;
    } else if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) {
      log("TtfFont: %s has no Unicode character map", path.c_str());
      FT_Done_Face(face);
      face = nullptr;
    }
    faces_[path] = face;
    return face;
  }

  /// Logs a font name that cannot be found, once.
  void reportMissing(const std::string& fontFile) {
    if (reportedMissing_.insert(fontFile).second) {
      log("TtfFont: font not found: %s", fontFile.c_str());
    }
  }

  std::map<std::pair<std::string, long>, std::unique_ptr<TtfFont>>& fonts() { return fonts_; }

private:
  FT_Library library_ = nullptr;
  std::map<std::string, FT_Face> faces_; // by resolved path
  std::set<std::string> reportedMissing_;
  std::map<std::pair<std::string, long>, std::unique_ptr<TtfFont>> fonts_;
};

FreeTypeLibrary& freeType() {
  static FreeTypeLibrary library;
  return library;
}

float fromFixed(FT_Pos value) { return static_cast<float>(value) / 64.0F; }

} // namespace

TtfFont* TtfFont::get(const std::string& fontFile, float pixelSize) {
  // Written as a negation so that NaN is refused along with zero and negatives.
  if (!(pixelSize > 0) || pixelSize > 4096) {
    log("TtfFont: font size %g out of range for %s", static_cast<double>(pixelSize),
        fontFile.c_str());
    return nullptr;
  }
  const auto path = AssetLookup::instance().fullPathForFilename(fontFile);
  if (!path) {
    freeType().reportMissing(fontFile);
    return nullptr;
  }
  // FreeType's 26.6 fixed point, 64 units a pixel: 12.3 becomes 787. Sizes that round to the same
  // unit share one font.
  const long size26 = std::lround(static_cast<double>(pixelSize) * 64.0);
  auto& fonts = freeType().fonts();
  const auto key = std::make_pair(*path, size26);
  if (const auto found = fonts.find(key); found != fonts.end()) return found->second.get();
  FT_Face face = freeType().face(*path);
  if (face == nullptr) return nullptr;
  FT_Size size = nullptr;
  // FT_Set_Char_Size acts on the active size, so the new one is activated first. At 72 dpi a point
  // is a pixel.
  if (FT_New_Size(face, &size) != 0 || FT_Activate_Size(size) != 0 ||
      FT_Set_Char_Size(face, 0, size26, 72, 72) != 0) {
    if (size != nullptr) FT_Done_Size(size);
    log("TtfFont: %s cannot be sized to %g", fontFile.c_str(), static_cast<double>(pixelSize));
    return nullptr;
  }
  const FT_Size_Metrics& metrics = size->metrics;
  auto font = std::make_unique<TtfFont>(face, size, std::ceil(fromFixed(metrics.height)),
                                        std::ceil(fromFixed(metrics.ascender)));
  TtfFont* result = font.get();
  fonts[key] = std::move(font);
  return result;
}

const TtfGlyph& TtfFont::glyph(char32_t code) { return entry(code); }

bool TtfFont::activate() { return FT_Activate_Size(static_cast<FT_Size>(size_)) == 0; }

TtfGlyph& TtfFont::entry(char32_t code) {
  auto [found, inserted] = glyphs_.try_emplace(code);
  TtfGlyph& glyph = found->second;
  // An existing entry is returned even if its load failed, which leaves the advance at 0.
  if (!inserted) return glyph;
  auto face = static_cast<FT_Face>(face_);
  glyph.index = FT_Get_Char_Index(face, code);
  if (activate() && FT_Load_Glyph(face, glyph.index, FT_LOAD_DEFAULT) == 0) {
    glyph.advance = fromFixed(face->glyph->advance.x);
  }
  return glyph;
}

const TtfGlyph& TtfFont::renderedGlyph(char32_t code) {
  TtfGlyph& glyph = entry(code);
  if (glyph.rendered) return glyph;
  // Set before rendering, so a failure is not retried and leaves an empty bitmap.
  glyph.rendered = true;
  auto face = static_cast<FT_Face>(face_);
  if (!activate() || FT_Load_Glyph(face, glyph.index, FT_LOAD_RENDER) != 0) return glyph;
  const FT_Bitmap& bitmap = face->glyph->bitmap;
  if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) return glyph;
  glyph.left = face->glyph->bitmap_left;
  glyph.top = face->glyph->bitmap_top;
  glyph.width = static_cast<int>(bitmap.width);
  glyph.height = static_cast<int>(bitmap.rows);
  glyph.coverage.resize(std::size_t(glyph.width) * std::size_t(glyph.height));
  for (int y = 0; y < glyph.height; ++y) {
    // Source rows are `pitch` bytes apart and may carry padding, while `coverage` is packed: with
    // width 5 and pitch 8, row 2 is read from offset 16 and stored at 10.
    const unsigned char* row = bitmap.buffer + static_cast<std::ptrdiff_t>(y) * bitmap.pitch;
    std::copy(row, row + glyph.width, glyph.coverage.begin() + std::ptrdiff_t(y) * glyph.width);
  }
  return glyph;
}

// Zero when the face has no kerning data or FreeType fails; otherwise the adjustment in pixels for
// this order of the pair.
float TtfFont::kerning(char32_t left, char32_t right) {
  auto face = static_cast<FT_Face>(face_);
  if (!FT_HAS_KERNING(face) || !activate()) return 0;
  FT_Vector delta{};
  if (FT_Get_Kerning(face, glyph(left).index, glyph(right).index, FT_KERNING_DEFAULT, &delta) !=
      0) {
    return 0;
  }
  return fromFixed(delta.x);
}

} // namespace engine

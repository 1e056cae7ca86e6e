#pragma once

#include "engine/geometry.h"
#include "engine/texture.h"

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace engine {

/// One character of a bitmap font; pixels, `rect` in the page texture (top-left origin).
struct BMFontGlyph {
  Rect rect;
  float xOffset = 0;
  float yOffset = 0;
  float xAdvance = 0;
  int page = 0;
};

/// An AngelCode BMFont in its text format. Main thread only.
class BMFont {
public:
  /// Parsed once per name and kept; null (logged once per name) when the file is missing or
  /// not a text-format font. Page textures come through the TextureCache, beside the .fnt.
  static std::shared_ptr<const BMFont> load(const std::string& fntFile);
  /// Parses `text`; pages are looked up beside `directory`. False with `error` set when broken.
  static bool parse(const std::string& text, const std::string& directory, BMFont& font,
                    std::string& error);

  [[nodiscard]] float getLineHeight() const { return lineHeight_; }
  [[nodiscard]] float getBase() const { return base_; }
  /// Null when the font has no such character.
  [[nodiscard]] const BMFontGlyph* glyph(char32_t code) const;
  /// Pixels added between `first` and `second`.
  [[nodiscard]] float kerning(char32_t first, char32_t second) const;
  /// Null when the page's picture is missing.
  [[nodiscard]] Texture* page(int id) const;
  [[nodiscard]] std::size_t pageCount() const { return pages_.size(); }

private:
  float lineHeight_ = 0;
  float base_ = 0;
  std::vector<RefPtr<Texture>> pages_;
  std::unordered_map<char32_t, BMFontGlyph> glyphs_;
  std::map<std::pair<char32_t, char32_t>, float> kernings_;
};

} // namespace engine

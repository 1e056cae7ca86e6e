#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace engine {

/// One character at one size: the advance always, the coverage bitmap once rendered.
struct TtfGlyph {
  unsigned index = 0;
  float advance = 0; ///< pixels
  bool rendered = false;
  int left = 0; ///< from the pen to the bitmap's left edge, pixels
  int top = 0;  ///< from the baseline up to the bitmap's top row, pixels
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> coverage; ///< width * height, rows top first
};

/// A TrueType face at one pixel size, through FreeType. Faces are opened once per file and
/// glyphs cached per size; everything lives until the process ends. Main thread only.
class TtfFont {
public:
  /// Null (logged once per file) when the file is missing or not a font FreeType reads.
  static TtfFont* get(const std::string& fontFile, float pixelSize);

  [[nodiscard]] float getLineHeight() const { return lineHeight_; }
  /// Baseline distance below the line's top, pixels.
  [[nodiscard]] float getAscender() const { return ascender_; }
  /// Metrics only; the font's missing-character glyph stands in for unknown characters.
  const TtfGlyph& glyph(char32_t code);
  /// As `glyph`, with its coverage bitmap rendered.
  const TtfGlyph& renderedGlyph(char32_t code);
  float kerning(char32_t left, char32_t right);

  TtfFont(void* face, void* size, float lineHeight, float ascender)
      : face_(face), size_(size), lineHeight_(lineHeight), ascender_(ascender) {}

private:
  bool activate();
  /// Map entries keep their address, so references survive later insertions.
  TtfGlyph& entry(char32_t code);

  void* face_; // FT_Face, kept opaque so FreeType's headers stay in ttf_font.cpp
  void* size_; // FT_Size of this font on the shared face
  float lineHeight_;
  float ascender_;
  std::unordered_map<char32_t, TtfGlyph> glyphs_;
};

} // namespace engine

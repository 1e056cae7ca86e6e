#pragma once

#include "engine/node.h"
#include "engine/renderer.h"
#include "engine/texture.h"

#include <memory>
#include <string>
#include <vector>

namespace engine {

class BMFont;
class TtfFont;

enum class TextHAlignment { Left, Center, Right };

/// Text in a bitmap font (AngelCode BMFont, text format) or a TrueType font (FreeType).
/// The text and its content size are always available, drawn or not: width is the widest
/// line's pen advance (kerning included), height the line height times the number of lines
/// ('\n' starts a line; the empty text is 0 x 0). Anchor (0.5, 0.5). A missing font is logged
/// once and gives a label that keeps its text but has zero size and draws nothing.
/// Main thread only.
class Label : public Node {
public:
  /// Page textures are loaded through the TextureCache, relative to the .fnt file.
  static Label* createWithBMFont(const std::string& fntFile, const std::string& text,
                                 TextHAlignment alignment = TextHAlignment::Left);
  /// `fontSize` in design units (pixels). The text is rasterised into the label's own texture
  /// only when drawn or asked for (`getTexture`).
  static Label* createWithTTF(const std::string& text, const std::string& fontFile, float fontSize,
                              Size dimensions = {},
                              TextHAlignment alignment = TextHAlignment::Left);

  void setString(const std::string& text);
  [[nodiscard]] const std::string& getString() const { return text_; }
  void setAlignment(TextHAlignment alignment);
  void setHorizontalAlignment(TextHAlignment alignment) { setAlignment(alignment); }
  [[nodiscard]] TextHAlignment getHorizontalAlignment() const { return alignment_; }
  /// A box in design units: a positive width wraps lines at spaces and fixes the content width,
  /// a positive height fixes the content height (text sits at the top). 0 means "fit the text".
  void setDimensions(float width, float height);
  [[nodiscard]] Size getDimensions() const { return dimensions_; }
  void setColor(Color3B color) override;
  /// TrueType: an outline `outlineSize` pixels wide around the glyphs, which also grows the
  /// content size by that much on every side. Bitmap fonts keep the colour but draw no outline.
  void enableOutline(Color4B color, int outlineSize = 1);
  void disableOutline();

  [[nodiscard]] bool hasFont() const { return bmFont_ != nullptr || ttfFont_ != nullptr; }
  [[nodiscard]] float getLineHeight() const;
  [[nodiscard]] std::size_t getLineCount() const { return lines_.size(); }
  /// TrueType: the rasterised text (redrawn first if it changed), null when empty or fontless.
  /// Bitmap font: the first page. The label owns it.
  Texture* getTexture();

  /// The quads `draw` emits, in node space: one per visible glyph (bitmap font) or one for the
  /// whole text (TrueType). `opacity` 0 to 1.
  [[nodiscard]] std::vector<Quad> getLocalQuads(float opacity);
  void draw(Renderer& renderer, const Affine& transform, float opacity) override;
  bool getDebugText(std::string& text) const override;

  ~Label() override;

protected:
  Label();

private:
  struct Line {
    std::vector<char32_t> chars;
    std::vector<float> pen; ///< pen position of each char from the line start, pixels
    float width = 0;
  };
  void relayout();
  [[nodiscard]] float alignShift(const Line& line) const;
  void rasterise();

  std::string text_;
  std::string fontName_;
  std::shared_ptr<const BMFont> bmFont_;
  TtfFont* ttfFont_ = nullptr;
  TextHAlignment alignment_ = TextHAlignment::Left;
  Size dimensions_;
  std::vector<Line> lines_;
  bool outline_ = false;
  Color4B outlineColor_;
  int outlineSize_ = 0;
  RefPtr<Texture> texture_;
  bool textureDirty_ = true;
};

} // namespace engine

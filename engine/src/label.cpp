/*
 * Turns a string and a font into positioned lines of characters, and those lines into textured
 * quads. Setters that affect size run relayout(), which decodes the UTF-8, breaks it into lines,
 * stores a pen position per character and sets the content size. Two font kinds share that layout:
 * a bitmap font yields one quad per visible glyph, cut from the font's pages, while a TTF font
 * draws the whole text into one texture owned by the label. That texture is built lazily, when
 * getTexture() finds textureDirty_ set, so several changes between two draws cost one
 * rasterisation. Layout must precede drawing, because alignShift(), rasterise() and
 * getLocalQuads() read lines_ and the content size.
 */
#include "engine/label.h"

#include "bmfont.h"
#include "engine/log.h"
#include "ttf_font.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

namespace engine {

namespace {

/// Code points of UTF-8 text; a malformed byte becomes U+FFFD.
std::vector<char32_t> decodeUtf8(const std::string& text) {
  // The byte count is an upper bound on the result, since each pass consumes at least one byte and
  // appends one code point.
  std::vector<char32_t> out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    // The high bits of the lead byte give the number of continuation bytes, and its low bits are
    // the top of the code point. For the bytes C3 A9, C3 & 1F is 3, then (3 << 6) | 29 in hex
    // gives E9, which is U+00E9.
    const auto lead = static_cast<unsigned char>(text[i]);
    int extra = 0;
    char32_t code = 0;
    if (lead < 0x80) {
      code = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      extra = 1;
      code = lead & 0x1FU;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2;
      code = lead & 0x0FU;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3;
      code = lead & 0x07U;
    } else {
      // A stray continuation byte, or a lead byte matching no pattern above, stands for itself as
      // one replacement character.
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    // The last byte of the sequence must lie inside the text, so a sequence cut off at the end is
    // invalid and the loop below never reads past it.
    bool valid = i + static_cast<std::size_t>(extra) < text.size();
    for (int k = 1; valid && k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      if ((next & 0xC0) != 0x80) {
        valid = false;
      } else {
        code = (code << 6) | (next & 0x3FU);
      }
    }
    if (!valid) {
      out.push_back(0xFFFD);
      // Only the lead byte is skipped, so decoding resumes at the very next byte and a good
      // character following a broken sequence is not swallowed.
      ++i;
      continue;
    }
    out.push_back(code);
    i += static_cast<std::size_t>(extra) + 1;
  }
  return out;
}

// Maps 0..1 to 0..255 with rounding: 0.5 gives 127.5 and so 128. Clamping comes first because a
// value outside the byte range would wrap in the cast.
std::uint8_t toByte(float unit) {
  const float clamped = unit < 0 ? 0 : (unit > 1 ? 1 : unit);
  return static_cast<std::uint8_t>(std::lround(clamped * 255.0F));
}

// Logs each pair of font and character once per process. Layout measures the same character many
// times while wrapping and again after each text change, which would otherwise flood the log.
void reportMissingGlyph(const std::string& font, char32_t code) {
  static std::set<std::pair<std::string, char32_t>> reported;
  if (reported.insert({font, code}).second) {
    log("Label: font %s has no character U+%04X; skipped", font.c_str(),
        static_cast<unsigned>(code));
  }
}

/// Grows the coverage mask by `radius` pixels (a disc), for outlines.
std::vector<std::uint8_t> dilate(const std::vector<std::uint8_t>& mask, int width, int height,
                                 int radius) {
  // The result goes to a separate buffer. Growing in place would let pixels already widened spread
  // again, making the outline thicker towards the lower right.
  std::vector<std::uint8_t> out(mask.size(), 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t best = 0;
      // Full coverage cannot be exceeded, so the remaining rows are skipped once 255 is found.
      for (int dy = -radius; dy <= radius && best < 255; ++dy) {
        const int sy = y + dy;
        if (sy < 0 || sy >= height) continue;
        for (int dx = -radius; dx <= radius; ++dx) {
          const int sx = x + dx;
          // The squared distance test makes the shape a disc: radius 1 takes the pixel and its
          // four direct neighbours, since a diagonal has 1 + 1 > 1. Taking the maximum keeps the
          // soft edges of the glyphs.
          if (sx < 0 || sx >= width || dx * dx + dy * dy > radius * radius) continue;
          best = std::max(best, mask[std::size_t(sy) * std::size_t(width) + std::size_t(sx)]);
        }
      }
      out[std::size_t(y) * std::size_t(width) + std::size_t(x)] = best;
    }
  }
  return out;
}

} // namespace

// The anchor is the centre, so a label whose size changes with its text grows evenly around its
// position.
Label::Label() { setAnchorPoint({0.5F, 0.5F}); }

Label::~Label() = default;

Label* Label::createWithBMFont(const std::string& fntFile, const std::string& text,
                               TextHAlignment alignment) {
  // The font and text must be in place before relayout(), which measures with them. A label
  // without a usable font is still returned; it has zero size and no lines.
  auto* label = new Label();
  label->fontName_ = fntFile;
  label->bmFont_ = BMFont::load(fntFile); // logs a missing or broken font once
  label->alignment_ = alignment;
  label->text_ = text;
  label->relayout();
  label->autorelease();
  return label;
}

Label* Label::createWithTTF(const std::string& text, const std::string& fontFile, float fontSize,
                            Size dimensions, TextHAlignment alignment) {
  auto* label = new Label();
  label->fontName_ = fontFile;
  label->ttfFont_ = TtfFont::get(fontFile, fontSize); // logs a missing font once
  label->alignment_ = alignment;
  label->dimensions_ = dimensions;
  label->text_ = text;
  label->relayout();
  label->autorelease();
  return label;
}

void Label::setString(const std::string& text) {
  // Equal text leaves layout and texture alone, so setting the same string every frame is cheap.
  if (text == text_) return;
  text_ = text;
  relayout();
}

// Line breaks and widths do not depend on alignment, so no new layout is needed. The shift is
// computed when quads or pixels are made, and only the TTF texture has it baked in.
void Label::setAlignment(TextHAlignment alignment) {
  alignment_ = alignment;
  textureDirty_ = true;
}

void Label::setDimensions(float width, float height) {
  // Zero means unbounded: no wrapping for the width, and a size taken from the text for either
  // axis. Negative values are treated the same way.
  dimensions_ = {std::max(0.0F, width), std::max(0.0F, height)};
  relayout();
}

void Label::setColor(Color3B color) {
  Node::setColor(color);
  // Without an outline the tint rides on the quad; with one the colours are baked in.
  if (outline_) textureDirty_ = true;
}

// A size of zero or less turns the outline off. Layout runs again because the outline widens the
// content size of a TTF label on all four sides.
void Label::enableOutline(Color4B color, int outlineSize) {
  outline_ = outlineSize > 0;
  outlineColor_ = color;
  outlineSize_ = std::max(0, outlineSize);
  relayout();
}

void Label::disableOutline() {
  outline_ = false;
  // The size must go to zero too, because the padding in relayout(), alignShift() and rasterise()
  // reads outlineSize_ and not the flag.
  outlineSize_ = 0;
  relayout();
}

// The bitmap font takes precedence, as it does in layout and drawing; without any font the height
// is 0.
float Label::getLineHeight() const {
  if (bmFont_) return bmFont_->getLineHeight();
  if (ttfFont_ != nullptr) return ttfFont_->getLineHeight();
  return 0;
}

void Label::relayout() {
  lines_.clear();
  textureDirty_ = true;
  if (!hasFont()) {
    // The base class setter is named outright here and below, since this size is a result of
    // layout.
    Node::setContentSize({});
    return;
  }
  auto advance = [this](char32_t code) -> float {
    if (bmFont_) {
      if (const BMFontGlyph* glyph = bmFont_->glyph(code)) return glyph->xAdvance;
      reportMissingGlyph(fontName_, code);
      // A missing character takes no room but stays in the line, so chars and pen keep equal
      // lengths and share one index.
      return 0;
    }
    return ttfFont_->glyph(code).advance;
  };
  auto kerning = [this](char32_t left, char32_t right) {
    return bmFont_ ? bmFont_->kerning(left, right) : ttfFont_->kerning(left, right);
  };
  auto layoutLine = [&](std::vector<char32_t> chars) {
    Line line;
    float pen = 0;
    for (std::size_t i = 0; i < chars.size(); ++i) {
      // Kerning moves the right-hand character of a pair before its pen is stored. With advances
      // 10 and 12 and kerning -1, the pens are 0 and 9 and the line width is 21.
      if (i > 0) pen += kerning(chars[i - 1], chars[i]);
      line.pen.push_back(pen);
      pen += advance(chars[i]);
    }
    line.chars = std::move(chars);
    line.width = pen;
    return line;
  };

  const std::vector<char32_t> codes = decodeUtf8(text_);
  // Empty text produces no lines at all, unlike a blank line inside a text, which counts towards
  // the height.
  if (!codes.empty()) {
    // One paragraph exists from the start, so "a\n\nb" gives three, the middle one empty. Dropping
    // carriage returns makes a CRLF pair count as a single break.
    std::vector<std::vector<char32_t>> paragraphs(1);
    for (char32_t code : codes) {
      if (code == U'\n') {
        paragraphs.emplace_back();
      } else if (code != U'\r') {
        paragraphs.back().push_back(code);
      }
    }
    const float wrapWidth = dimensions_.width;
    for (auto& paragraph : paragraphs) {
      if (wrapWidth <= 0) {
        lines_.push_back(layoutLine(std::move(paragraph)));
        continue;
      }
      // Greedy wrap at spaces; a word wider than the box keeps a line to itself.
      std::vector<char32_t> current;
      std::size_t start = 0;
      bool first = true;
      // The comparison includes the end so that an empty paragraph passes once and still yields
      // its blank line, and a trailing space is followed by an empty word.
      while (start <= paragraph.size()) {
        std::size_t end = start;
        while (end < paragraph.size() && paragraph[end] != U' ')
          ++end;
        std::vector<char32_t> candidate = current;
        if (!first) candidate.push_back(U' ');
        candidate.insert(candidate.end(), paragraph.begin() + std::ptrdiff_t(start),
                         paragraph.begin() + std::ptrdiff_t(end));
        // The whole candidate is measured, so the space and the kerning around it count. With a
        // box of 100, words of 40, 40 and 30 and spaces of 10, the first two fit at 90; the third
        // would make 130, so it starts a new line and the space before it is dropped. The first
        // word is accepted unmeasured, otherwise a wide one would push an empty line ahead of it.
        if (!first && layoutLine(candidate).width > wrapWidth) {
          lines_.push_back(layoutLine(std::move(current)));
          current.assign(paragraph.begin() + std::ptrdiff_t(start),
                         paragraph.begin() + std::ptrdiff_t(end));
        } else {
          current = std::move(candidate);
        }
        first = false;
        // Steps over the space. After the last word this becomes size + 1, which ends the loop.
        start = end + 1;
      }
      lines_.push_back(layoutLine(std::move(current)));
    }
  }

  float textWidth = 0;
  for (const auto& line : lines_)
    textWidth = std::max(textWidth, line.width);
  const float textHeight = getLineHeight() * static_cast<float>(lines_.size());
  // Only a TTF label draws an outline, so only it reserves room: text 80 wide with an outline of 2
  // needs 84. A fixed dimension is used as given, without padding added.
  const float pad = ttfFont_ != nullptr && !lines_.empty() ? static_cast<float>(outlineSize_) : 0;
  Node::setContentSize({dimensions_.width > 0 ? dimensions_.width : textWidth + 2 * pad,
                        dimensions_.height > 0 ? dimensions_.height : textHeight + 2 * pad});
}

// Gives the distance from the inner left edge to the start of the line, with the outline padding
// left out on both sides. For a content width of 104 and an outline of 2, the box is 100; a line
// of 60 shifts by 20 when centred and by 40 when right-aligned. The caller adds the padding back.
float Label::alignShift(const Line& line) const {
  const float pad = ttfFont_ != nullptr ? static_cast<float>(outlineSize_) : 0;
  const float box = getContentSize().width - 2 * pad;
  switch (alignment_) {
  case TextHAlignment::Left:
    break;
  case TextHAlignment::Center:
    return (box - line.width) / 2;
  case TextHAlignment::Right:
    return box - line.width;
  }
  return 0;
}

void Label::rasterise() {
  // Cleared before the early return, so a label with nothing to draw is not tried again at each
  // draw.
  textureDirty_ = false;
  const Size content = getContentSize();
  // Rounded up so a fractional size does not cut off the last row or column; getLocalQuads() makes
  // up for the difference.
  const int width = static_cast<int>(std::ceil(content.width));
  const int height = static_cast<int>(std::ceil(content.height));
  if (ttfFont_ == nullptr || lines_.empty() || width <= 0 || height <= 0 || width > 8192 ||
      height > 8192) {
    // Dropping the old texture makes an emptied label disappear instead of showing its previous
    // text.
    texture_.reset();
    return;
  }
  // One coverage byte per pixel, with row 0 at the top, so y grows downwards here while node space
  // grows upwards.
  std::vector<std::uint8_t> mask(std::size_t(width) * std::size_t(height), 0);
  const int pad = outlineSize_;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const Line& line = lines_[i];
    // The line offset is multiplied out and rounded once per line, so fractions do not pile up.
    // With line height 20.4 and ascender 16, the third line has its baseline at 56.8, rounded to
    // 57, plus the padding.
    const int baseline =
        pad + static_cast<int>(std::lround(static_cast<float>(i) * ttfFont_->getLineHeight() +
                                           ttfFont_->getAscender()));
    const float shift = alignShift(line);
    for (std::size_t j = 0; j < line.chars.size(); ++j) {
      const TtfGlyph& glyph = ttfFont_->renderedGlyph(line.chars[j]);
      const int x0 = pad + static_cast<int>(std::lround(shift + line.pen[j])) + glyph.left;
      const int y0 = baseline - glyph.top;
      for (int gy = 0; gy < glyph.height; ++gy) {
        const int y = y0 + gy;
        // Glyphs may reach beyond a fixed box or the left edge, so each pixel is clipped before
        // the mask is indexed.
        if (y < 0 || y >= height) continue;
        for (int gx = 0; gx < glyph.width; ++gx) {
          const int x = x0 + gx;
          if (x < 0 || x >= width) continue;
          auto& cell = mask[std::size_t(y) * std::size_t(width) + std::size_t(x)];
          // Neighbouring glyphs can overlap through kerning. The maximum keeps the stronger
          // coverage, where plain assignment would let the empty corner of one glyph erase
          // another.
          cell = std::max(
              cell, glyph.coverage[std::size_t(gy) * std::size_t(glyph.width) + std::size_t(gx)]);
        }
      }
    }
  }

  std::vector<std::uint8_t> rgba(mask.size() * 4);
  if (!outline_) {
    for (std::size_t p = 0; p < mask.size(); ++p) {
      // White pixels let the quad's colour do the tinting, so a colour change needs no new
      // texture.
      rgba[p * 4 + 0] = rgba[p * 4 + 1] = rgba[p * 4 + 2] = 255;
      rgba[p * 4 + 3] = mask[p];
    }
  } else {
    const std::vector<std::uint8_t> ring = dilate(mask, width, height, outlineSize_);
    const Color3B text = getColor();
    const float textRgb[3] = {float(text.r), float(text.g), float(text.b)};
    const float ringRgb[3] = {float(outlineColor_.r), float(outlineColor_.g),
                              float(outlineColor_.b)};
    for (std::size_t p = 0; p < mask.size(); ++p) {
      // Lays the text over the ring with straight alpha, hence the division by the combined alpha.
      // For red text at coverage 128 over an opaque black ring, alpha is 1 and red is 255 * 0.502,
      // or 128. Where alpha is 0 the colour is set to 0 to avoid dividing by zero.
      const float textAlpha = float(mask[p]) / 255.0F;
      const float ringAlpha = float(ring[p]) / 255.0F * float(outlineColor_.a) / 255.0F;
      const float alpha = textAlpha + ringAlpha * (1 - textAlpha);
      for (int c = 0; c < 3; ++c) {
        const float mixed =
            alpha > 0 ? (textRgb[c] * textAlpha + ringRgb[c] * ringAlpha * (1 - textAlpha)) / alpha
                      : 0;
        rgba[p * 4 + std::size_t(c)] = static_cast<std::uint8_t>(std::lround(mixed));
      }
      rgba[p * 4 + 3] = toByte(alpha);
    }
  }
  // An existing texture keeps its identity and takes the new pixels and size.
  if (texture_) {
    texture_->setPixels(width, height, std::move(rgba));
  } else {
    texture_ = Texture::create(width, height, std::move(rgba), "label:" + fontName_);
  }
}

Texture* Label::getTexture() {
  // A bitmap label answers with its first page, although its glyphs may come from several;
  // getLocalQuads() asks for the page of each glyph.
  if (bmFont_) return bmFont_->page(0);
  if (textureDirty_) rasterise();
  return texture_.get();
}

std::vector<Quad> Label::getLocalQuads(float opacity) {
  std::vector<Quad> quads;
  const Color3B tint = getColor();
  const Size content = getContentSize();
  if (bmFont_) {
    const float lineHeight = bmFont_->getLineHeight();
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      const Line& line = lines_[i];
      // Node space is y-up, so lines go down from the top of the content. With height 60 and line
      // height 20, the second line has its top at 40; a glyph with yOffset 3 and height 12 then
      // spans 37 down to 25.
      const float top = content.height - static_cast<float>(i) * lineHeight;
      const float shift = alignShift(line);
      for (std::size_t j = 0; j < line.chars.size(); ++j) {
        const BMFontGlyph* glyph = bmFont_->glyph(line.chars[j]);
        // Characters without a picture, such as a space with an empty rectangle, need no quad;
        // their advance is already in the pens of the characters after them.
        if (glyph == nullptr || glyph->rect.size.width <= 0 || glyph->rect.size.height <= 0) {
          continue;
        }
        const Texture* page = bmFont_->page(glyph->page);
        if (page == nullptr || page->getWidth() <= 0 || page->getHeight() <= 0) continue;
        const float left = shift + line.pen[j] + glyph->xOffset;
        const float glyphTop = top - glyph->yOffset;
        const float right = left + glyph->rect.size.width;
        const float bottom = glyphTop - glyph->rect.size.height;
        const auto pageWidth = static_cast<float>(page->getWidth());
        const auto pageHeight = static_cast<float>(page->getHeight());
        const float u0 = glyph->rect.getMinX() / pageWidth;
        const float u1 = glyph->rect.getMaxX() / pageWidth;
        const float v0 = glyph->rect.getMinY() / pageHeight;
        const float v1 = glyph->rect.getMaxY() / pageHeight;
        Quad quad;
        quad.texture = page;
        quad.corners[0] = {left, bottom};
        quad.corners[1] = {right, bottom};
        quad.corners[2] = {right, glyphTop};
        quad.corners[3] = {left, glyphTop};
        // Texture v grows downwards, so the bottom corners take the larger v1. Corners and uv
        // share one order: bottom left, bottom right, top right, top left.
        quad.uv[0] = {u0, v1};
        quad.uv[1] = {u1, v1};
        quad.uv[2] = {u1, v0};
        quad.uv[3] = {u0, v0};
        quad.color = {tint.r, tint.g, tint.b, toByte(opacity)};
        quads.push_back(quad);
      }
    }
    return quads;
  }
  const Texture* texture = getTexture();
  if (texture == nullptr) return quads;
  const auto width = static_cast<float>(texture->getWidth());
  const auto height = static_cast<float>(texture->getHeight());
  // With content height 50.4 the texture is 51 high and the quad starts at -0.6.
  const float bottom = content.height - height; // the texture rounds up; keep the top edge
  Quad quad;
  quad.texture = texture;
  quad.corners[0] = {0, bottom};
  quad.corners[1] = {width, bottom};
  quad.corners[2] = {width, content.height};
  quad.corners[3] = {0, content.height};
  quad.uv[0] = {0, 1};
  quad.uv[1] = {1, 1};
  quad.uv[2] = {1, 0};
  quad.uv[3] = {0, 0};
  // An outlined texture already holds the text colour, so tinting it again would also stain the
  // outline. Opacity is applied through the quad either way.
  quad.color = outline_ ? Color4B{255, 255, 255, toByte(opacity)}
                        : Color4B{tint.r, tint.g, tint.b, toByte(opacity)};
  quads.push_back(quad);
  return quads;
}

void Label::draw(Renderer& renderer, const Affine& transform, float opacity) {
  for (const Quad& quad : getLocalQuads(opacity))
    renderer.drawQuad(quad, transform);
}

bool Label::getDebugText(std::string& text) const {
  // Gives the text as it was set, without the wrapping or the dropped carriage returns.
  text = text_;
  return true;
}

} // namespace engine

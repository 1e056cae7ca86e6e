/*
 * Tests engine::Label with a bitmap font and with a TrueType font. The bitmap half writes a tiny
 * font and its page picture, so sizes, corners and texture coordinates can be worked out by hand
 * and compared exactly. The TrueType half uses a system font, so it mostly compares labels with
 * one another or looks for ink in the texture. The tests don't delete the labels they create;
 * TtfLabelTest drains the autorelease pool after each test.
 */
#include "engine/label.h"
#include "engine/log.h"
#include "resource_test_helpers.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using engine::Label;
using engine::Size;
using engine::TextHAlignment;
using resource_test::expectVecNear;

// The numbers the tests rest on: A advances 6, V 7, the space 3 and é (233) 5, with -2 between A
// and V, and a line is 10 high. The page is 32 x 32, so texture coordinates are pixels divided by
// 32.
const char* const kTinyFont =
    R"(info face="Tiny" size=10 bold=0 italic=0 charset="" unicode=1 stretchH=100 smooth=1 aa=1 padding=0,0,0,0 spacing=1,1
common lineHeight=10 base=8 scaleW=32 scaleH=32 pages=1 packed=0
page id=0 file="tiny_0.png"
chars count=4
char id=65   x=0     y=0     width=5     height=7     xoffset=1     yoffset=2     xadvance=6     page=0  chnl=15
char id=86   x=8     y=0     width=6     height=7     xoffset=0     yoffset=2     xadvance=7     page=0  chnl=15
char id=32   x=0     y=0     width=0     height=0     xoffset=0     yoffset=0     xadvance=3     page=0  chnl=15
char id=233  x=16    y=8     width=5     height=9     xoffset=0     yoffset=0     xadvance=5     page=0  chnl=15
kernings count=1
kerning first=65  second=86  amount=-2
)";

class BMFontLabelTest : public resource_test::AssetsTest {
protected:
  void SetUp() override {
    AssetsTest::SetUp();
    // The page sits beside the .fnt, which is not at the search root.
    fontFile_ = dir_.write("fonts/tiny.fnt", kTinyFont);
    writePicture("fonts/tiny_0.png", 32, 32, resource_test::patternRgba(32, 32));
  }

  std::string fontFile_;
};

struct MetricsCase {
  const char* text;
  Size size;
};

// Width is the longest line's sum of advances and kerning, not the extent of its pixels: "AV" is 6
// - 2 + 7 = 11, while "VA" has no kerning pair and gives 13. A trailing newline opens a second,
// empty line, so "AV\n" is 20 high, yet empty text has no line at all and is 0 x 0.
TEST_F(BMFontLabelTest, ContentSizeIsPenAdvanceWithKerningByLines) {
  const std::vector<MetricsCase> cases{
      {"A", {6, 10}},     {"AV", {11, 10}}, // kerned by -2
      {"VA", {13, 10}},   {"A A", {15, 10}}, {"A\nAV", {11, 20}},
      {"AV\n", {11, 20}}, {"", {0, 0}},      {"\xC3\xA9", {5, 10}}, // é in UTF-8
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Label* label = Label::createWithBMFont("fonts/tiny.fnt", c.text);
    EXPECT_EQ(label->getContentSize(), c.size);
    std::string text;
    EXPECT_TRUE(label->getDebugText(text));
    EXPECT_EQ(text, c.text);
  }
}

TEST_F(BMFontLabelTest, DrawsOneQuadPerVisibleGlyphFromThePage) {
  Label* label = Label::createWithBMFont("fonts/tiny.fnt", "A V");
  // Corners run bottom-left, bottom-right, top-right with y upwards, while texture v grows
  // downwards, so the bottom edge of A has v = 7/32 and its top edge v = 0.
  const auto quads = label->getLocalQuads(1);
  ASSERT_EQ(quads.size(), 2U); // the space has no pixels
  ASSERT_NE(quads[0].texture, nullptr);
  EXPECT_EQ(quads[0].texture, label->getTexture());
  // 'A': 5x7 at pen 0 + xoffset 1, its top yoffset 2 below the line top (10).
  expectVecNear(quads[0].corners[0], {1, 1}, "A bottom-left");
  expectVecNear(quads[0].corners[2], {6, 8}, "A top-right");
  expectVecNear(quads[0].uv[0], {0, 7.0F / 32}, "A uv bottom-left");
  expectVecNear(quads[0].uv[2], {5.0F / 32, 0}, "A uv top-right");
  // 'V' after 'A' (6) and the space (3); no kerning across the space.
  expectVecNear(quads[1].corners[0], {9, 1}, "V bottom-left");
  expectVecNear(quads[1].uv[1], {14.0F / 32, 7.0F / 32}, "V uv bottom-right");
}

TEST_F(BMFontLabelTest, AlignmentShiftsShorterLines) {
  struct Case {
    TextHAlignment alignment;
    float firstLineLeft; // 'A' on the 6-wide first line inside the 11-wide box
  };
  // The spare width is 11 - 6 = 5. Centring shifts the line by 2.5 and right alignment by 5, and
  // the xoffset of 1 comes on top: 3.5 and 6.
  for (const auto& c : {Case{TextHAlignment::Left, 1}, Case{TextHAlignment::Center, 3.5F},
                        Case{TextHAlignment::Right, 6}}) {
    Label* label = Label::createWithBMFont("fonts/tiny.fnt", "A\nAV", c.alignment);
    const auto quads = label->getLocalQuads(1);
    ASSERT_EQ(quads.size(), 3U);
    EXPECT_FLOAT_EQ(quads[0].corners[0].x, c.firstLineLeft);
    EXPECT_FLOAT_EQ(quads[0].corners[2].y, 18); // first line top 20, yoffset 2
    EXPECT_FLOAT_EQ(quads[1].corners[0].x, 1);  // the widest line never moves
    EXPECT_FLOAT_EQ(quads[1].corners[2].y, 8);
  }
}

TEST_F(BMFontLabelTest, SetStringAndDimensionsRelayout) {
  Label* label = Label::createWithBMFont(fontFile_, "A");
  label->setString("A A A");
  EXPECT_EQ(label->getString(), "A A A");
  EXPECT_EQ(label->getContentSize(), (Size{24, 10}));
  // Height 0 lets the lines set the height, here 2 x 10, while the width becomes the 16 asked for,
  // not the 15 used.
  label->setDimensions(16, 0); // "A A" is 15 wide: it fits, the third A wraps
  EXPECT_EQ(label->getLineCount(), 2U);
  EXPECT_EQ(label->getContentSize(), (Size{16, 20}));
  // Not even "A A" fits in 8, so each A gets its own line. They need 30, but a height that is
  // given is kept, hence 40.
  label->setDimensions(8, 40);
  EXPECT_EQ(label->getLineCount(), 3U);
  EXPECT_EQ(label->getContentSize(), (Size{8, 40}));
  label->setColor({1, 2, 3});
  label->setOpacity(255);
  // 255 x 0.5 is 127.5, which rounds up to 128.
  EXPECT_EQ(label->getLocalQuads(0.5F)[0].color, (engine::Color4B{1, 2, 3, 128}));
}

// Three ways to fail: no file, a binary font, and text with a char line but no common line. The
// label still comes back with its text, and the second attempt adds no log line, so a bad font is
// reported once and not once per label.
TEST_F(BMFontLabelTest, MissingOrBrokenFontKeepsTheTextWithZeroSize) {
  dir_.write("binary.fnt", std::string("BMF\x03\x01", 5));
  dir_.write("headless.fnt", "info face=\"x\"\nchar id=65 x=0 y=0 width=1 height=1\n");
  engine::LogCapture log;
  for (const char* font : {"absent.fnt", "binary.fnt", "headless.fnt"}) {
    SCOPED_TRACE(font);
    for (int attempt = 0; attempt < 2; ++attempt) {
      Label* label = Label::createWithBMFont(font, "AV");
      ASSERT_NE(label, nullptr);
      EXPECT_FALSE(label->hasFont());
      EXPECT_EQ(label->getString(), "AV");
      EXPECT_EQ(label->getContentSize(), (Size{0, 0}));
      EXPECT_TRUE(label->getLocalQuads(1).empty());
    }
    EXPECT_EQ(log.count(font), 1U);
  }
}

// Z isn't in the font and takes no width, so "ZA" is as wide as "A". setString lays the text out
// again, yet U+005A stays at one log line.
TEST_F(BMFontLabelTest, UnknownCharactersAreSkippedAndLoggedOnce) {
  engine::LogCapture log;
  Label* label = Label::createWithBMFont("fonts/tiny.fnt", "AZ");
  label->setString("ZA");
  EXPECT_EQ(label->getContentSize(), (Size{6, 10}));
  EXPECT_EQ(log.count("U+005A"), 1U);
}

// Layout needs just the .fnt, so two advances still give 12 without the page picture.
TEST_F(BMFontLabelTest, MissingPageKeepsMetricsButDrawsNothing) {
  dir_.write("nopage.fnt", "common lineHeight=10 base=8 pages=1\npage id=0 file=\"gone.png\"\n"
                           "char id=65 x=0 y=0 width=5 height=7 xoffset=1 yoffset=2 xadvance=6\n");
  engine::LogCapture log;
  Label* label = Label::createWithBMFont("nopage.fnt", "AA");
  EXPECT_EQ(label->getContentSize(), (Size{12, 10}));
  EXPECT_TRUE(label->getLocalQuads(1).empty());
  EXPECT_EQ(log.count("gone.png"), 1U);
}

// --- TrueType ----------------------------------------------------------------------------

constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// The font is read from its absolute path, so it must be installed on the machine that runs these
// tests. Labels from make() stay usable during a test because the pool is drained only in
// TearDown.
class TtfLabelTest : public ::testing::Test {
protected:
  void TearDown() override { engine::AutoreleasePool::instance().drain(); }

  static Label* make(const std::string& text, float size = 24) {
    return Label::createWithTTF(text, kDejaVu, size);
  }

  /// Columns holding ink (alpha > 128) in texture rows [rowBegin, rowEnd).
  static std::pair<int, int> inkColumns(const engine::Texture& texture, int rowBegin, int rowEnd) {
    // Without ink the result is {width, -1}, with first beyond last.
    int first = texture.getWidth();
    int last = -1;
    for (int y = rowBegin; y < rowEnd; ++y) {
      for (int x = 0; x < texture.getWidth(); ++x) {
        // Pixels are four bytes each, row by row, with alpha last, hence the + 3.
        if (texture.getPixels()[static_cast<std::size_t>((y * texture.getWidth() + x) * 4 + 3)] >
            128) {
          first = std::min(first, x);
          last = std::max(last, x);
        }
      }
    }
    return {first, last};
  }
};

TEST_F(TtfLabelTest, MetricsGrowWithTextSizeAndLines) {
  const Size hell = make("Hell")->getContentSize();
  const Size hello = make("Hello")->getContentSize();
  const Size twoLines = make("Hello\nHello")->getContentSize();
  const Size big = make("Hello", 48)->getContentSize();
  EXPECT_GT(hell.width, 0);
  EXPECT_GT(hello.width, hell.width);
  EXPECT_EQ(hello.height, hell.height);
  EXPECT_GE(hello.height, 24);
  EXPECT_EQ(twoLines.width, hello.width);
  EXPECT_EQ(twoLines.height, 2 * hello.height);
  EXPECT_GT(big.width, 1.8F * hello.width);
  EXPECT_EQ(make("")->getContentSize().width, 0);
  EXPECT_EQ(make("")->getLineCount(), 0U);
}

TEST_F(TtfLabelTest, RasterisesIntoItsOwnTextureWhenAsked) {
  Label* label = make("Hi!");
  label->setColor({255, 0, 0});
  engine::Texture* texture = label->getTexture();
  ASSERT_NE(texture, nullptr);
  const Size size = label->getContentSize();
  EXPECT_EQ(texture->getWidth(), static_cast<int>(std::ceil(size.width)));
  EXPECT_EQ(texture->getHeight(), static_cast<int>(std::ceil(size.height)));
  const auto [first, last] = inkColumns(*texture, 0, texture->getHeight());
  EXPECT_LE(first, 4);
  EXPECT_GE(last, texture->getWidth() - 6);

  resource_test::RecordingRenderer renderer;
  label->visit(renderer, engine::Affine{}, 1);
  ASSERT_EQ(renderer.quads.size(), 1U);
  EXPECT_EQ(renderer.quads[0].texture, texture);
  EXPECT_EQ(renderer.quads[0].color, (engine::Color4B{255, 0, 0, 255}));
  // Under an identity transform the label's centre lies at the origin, so its bottom-left corner
  // is at minus half the size.
  expectVecNear(renderer.quads[0].corners[0], {-size.width / 2, -size.height / 2}, "corner");

  // New text is drawn into the same Texture object, so the pointer doesn't show a change; the
  // generation does.
  const auto generation = texture->getGeneration();
  label->setString("Hi!!");
  EXPECT_EQ(label->getTexture(), texture);
  EXPECT_GT(texture->getGeneration(), generation);
}

TEST_F(TtfLabelTest, AlignmentMovesTheShortLine) {
  // The box is as wide as the line of Ws. Rows [0, lineHeight) hold just the narrow I, which must
  // lie wholly in the left or the right half.
  for (const auto alignment : {TextHAlignment::Left, TextHAlignment::Right}) {
    Label* label = Label::createWithTTF("I\nWWWWWW", kDejaVu, 24, {}, alignment);
    engine::Texture* texture = label->getTexture();
    ASSERT_NE(texture, nullptr);
    const int lineHeight = static_cast<int>(label->getLineHeight());
    const auto [first, last] = inkColumns(*texture, 0, lineHeight);
    const int middle = texture->getWidth() / 2;
    if (alignment == TextHAlignment::Left) {
      EXPECT_LT(last, middle);
    } else {
      EXPECT_GT(first, middle);
    }
  }
}

TEST_F(TtfLabelTest, DimensionsWrapAtSpaces) {
  Label* label = make("one two three four five six");
  const float oneLine = label->getContentSize().height;
  label->setDimensions(100, 0);
  EXPECT_GT(label->getLineCount(), 2U);
  EXPECT_EQ(label->getContentSize().width, 100);
  EXPECT_EQ(label->getContentSize().height, oneLine * static_cast<float>(label->getLineCount()));
}

TEST_F(TtfLabelTest, OutlineGrowsTheSizeAndPaintsItsColour) {
  Label* label = make("O");
  const Size plain = label->getContentSize();
  label->enableOutline({0, 0, 255, 255}, 3);
  // An outline of 3 adds 3 on all four sides, so 6 to width and to height.
  EXPECT_EQ(label->getContentSize(), (Size{plain.width + 6, plain.height + 6}));
  engine::Texture* texture = label->getTexture();
  ASSERT_NE(texture, nullptr);
  bool blue = false;
  bool white = false;
  const auto& pixels = texture->getPixels();
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    // Edge pixels are blended, so just the nearly opaque ones are judged. Blue needs low red,
    // which keeps white pixels from counting as outline.
    if (pixels[i + 3] < 250) continue;
    blue = blue || (pixels[i] < 10 && pixels[i + 2] > 245);
    white = white || (pixels[i] > 245 && pixels[i + 1] > 245 && pixels[i + 2] > 245);
  }
  EXPECT_TRUE(blue);
  EXPECT_TRUE(white);
}

TEST_F(TtfLabelTest, MissingFontIsLoggedOnceAndGivesZeroSize) {
  engine::LogCapture log;
  for (int attempt = 0; attempt < 2; ++attempt) {
    Label* label = Label::createWithTTF("Score", "/nonexistent/font.ttf", 24);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getString(), "Score");
    EXPECT_EQ(label->getContentSize(), (Size{0, 0}));
    EXPECT_EQ(label->getTexture(), nullptr);
  }
  EXPECT_EQ(log.count("font.ttf"), 1U);
}

} // namespace

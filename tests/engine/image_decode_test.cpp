/*
 * Tests the image decoders and encoders and the texture cache that loads through them. Input is
 * built from known pixels: libpng and libjpeg encode it, or a .pvr.ccz container is laid out byte
 * by byte, and the decoded RGBA is compared with those pixels, exactly for the lossless formats
 * and within 3 steps for JPEG. Damaged input is mostly a valid file with one thing broken. There
 * the log matters as much as the result, so a LogCapture is opened before the calls whose lines
 * are counted. The cache tests write picture files through their fixture and share the one
 * TextureCache instance, which they empty with removeAllTextures when a second load has to start
 * afresh.
 */
#include "engine/image.h"
#include "engine/log.h"
#include "engine/texture.h"
#include "resource_test_helpers.h"

#include <array>
#include <csetjmp>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>
#include <string>
#include <thread>
#include <vector>
#include <zlib.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

// --- PNG files of every colour type, written with libpng's own encoder ---------------------

struct PngCase {
  // Goes into the generated test name, so it must be unique and hold only letters, digits and
  // underscores, as GoogleTest requires.
  const char* name;
  int colorType;
  int bitDepth;
  bool transparency; // a tRNS chunk
  bool interlaced;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name on failure instead
// of the raw bytes of the struct.
void PrintTo(const PngCase& c, std::ostream* out) { *out << c.name; }

constexpr int kPngWidth = 5; // odd, so packed rows end in a partial byte
constexpr int kPngHeight = 4;

// A fixed formula, so the encoder side and the expected pixels agree without stored data. The sum
// wraps at 256: x=2, y=2, channel 0 gives 74 + 182 + 11 = 267, which becomes 11, the same value as
// pixel 0,0.
std::uint8_t sample(int x, int y, int channel) {
  return static_cast<std::uint8_t>((x * 37 + y * 91 + channel * 53 + 11) & 0xFF);
}

constexpr std::array<std::array<std::uint8_t, 3>, 5> kPalette{
    {{0, 255, 0}, {50, 215, 13}, {100, 175, 26}, {150, 135, 39}, {200, 95, 52}}};
// Shorter than the palette on purpose: a tRNS chunk may cover only the first entries, and the
// decoder must treat the remaining two as opaque.
constexpr std::array<std::uint8_t, 3> kPaletteAlpha{0, 100, 200};

// libpng hands over the file in pieces of varying size. The io pointer is the vector given to
// png_set_write_fn, which has to outlive the writing.
void pngWriteToVector(png_structp png, png_bytep data, png_size_t size) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + size);
}

/// The file and the RGBA the decoder must produce from it.
Bytes makePng(const PngCase& c, Bytes& expected) {
  // Raw rows and expected RGBA are produced in the same loop: put() appends a sample in the file's
  // bit depth, while rgba collects what that sample should decode to.
  expected.clear();
  std::vector<Bytes> rows(kPngHeight);
  const int bits = c.bitDepth;
  for (int y = 0; y < kPngHeight; ++y) {
    Bytes& row = rows[static_cast<std::size_t>(y)];
    int packed = 0;
    int packedBits = 0;
    // Appends one sample to the row: two bytes, high byte first, for 16 bits, one byte for 8, and
    // packed from the top bit down for smaller depths.
    auto put = [&](unsigned value) {
      if (bits == 16) {
        row.push_back(static_cast<std::uint8_t>(value >> 8));
        row.push_back(static_cast<std::uint8_t>(value & 0xFF));
      } else if (bits == 8) {
        row.push_back(static_cast<std::uint8_t>(value));
      } else {
        // The first sample lands in the highest bits. With 4-bit indices 0, 1, 2, 3, 4 the shifts
        // alternate between 4 and 0 and the row becomes 0x01, 0x23, 0x40, the last byte being
        // written after the pixel loop.
        packed |= static_cast<int>(value) << (8 - bits - packedBits);
        packedBits += bits;
        if (packedBits == 8) {
          row.push_back(static_cast<std::uint8_t>(packed));
          packed = packedBits = 0;
        }
      }
    };
    for (int x = 0; x < kPngWidth; ++x) {
      std::array<std::uint8_t, 4> rgba{0, 0, 0, 255};
      switch (c.colorType) {
      case PNG_COLOR_TYPE_RGB:
      case PNG_COLOR_TYPE_RGB_ALPHA:
        for (int ch = 0; ch < 3; ++ch) {
          rgba[ch] = sample(x, y, ch);
          // For 16 bits the expected value is the high byte alone. The low byte gets a different
          // value, at most 4 * 7 + 2 = 30, so a decoder that took the wrong byte would be noticed.
          put(bits == 16 ? (rgba[ch] << 8U) | static_cast<unsigned>(x * 7 + ch) : rgba[ch]);
        }
        if (c.colorType == PNG_COLOR_TYPE_RGB_ALPHA) {
          rgba[3] = sample(x, y, 3);
          put(bits == 16 ? (rgba[3] << 8U) | 0x5AU : rgba[3]);
        }
        break;
      case PNG_COLOR_TYPE_GRAY:
      case PNG_COLOR_TYPE_GRAY_ALPHA: {
        unsigned grey = sample(x, y, 0);
        // One bit can only hold 0 or 1, so the sample formula gives way to a checkerboard, and a
        // set bit must widen to 255 rather than stay 1.
        if (bits == 1) grey = static_cast<unsigned>((x + y) & 1);
        const std::uint8_t grey8 =
            bits == 1 ? static_cast<std::uint8_t>(grey * 255) : static_cast<std::uint8_t>(grey);
        rgba = {grey8, grey8, grey8, 255};
        put(bits == 16 ? (grey << 8U) | static_cast<unsigned>(x) : grey);
        // Transparency goes by value, not by position: in grey8_trns both pixel 0,0 and pixel 2,2
        // have grey 11, so both must come out with alpha 0 while keeping their colour.
        if (c.transparency && grey8 == sample(0, 0, 0)) rgba[3] = 0;
        if (c.colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
          rgba[3] = sample(x, y, 3);
          put(rgba[3]);
        }
        break;
      }
      case PNG_COLOR_TYPE_PALETTE: {
        // The step of two per row shifts the pattern, yet each row of five still uses every entry
        // once: row 0 is 0, 1, 2, 3, 4 and row 1 is 2, 3, 4, 0, 1.
        const auto index = static_cast<std::size_t>((x + 2 * y) % 5);
        rgba = {kPalette[index][0], kPalette[index][1], kPalette[index][2], 255};
        if (c.transparency && index < kPaletteAlpha.size()) rgba[3] = kPaletteAlpha[index];
        put(static_cast<unsigned>(index));
        break;
      }
      default:
        ADD_FAILURE() << "colour type " << c.colorType;
      }
      expected.insert(expected.end(), rgba.begin(), rgba.end());
    }
    // Rows start on a byte boundary in PNG, so leftover bits are flushed here with zero padding. A
    // 1-bit row of five pixels ends up as a single byte with three unused bits.
    if (packedBits > 0) row.push_back(static_cast<std::uint8_t>(packed));
  }

  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<png_bytep> pointers;
  pointers.reserve(rows.size());
  for (auto& row : rows)
    pointers.push_back(row.data());
  std::array<png_color, 5> palette{};
  for (std::size_t i = 0; i < palette.size(); ++i) {
    palette[i] = {kPalette[i][0], kPalette[i][1], kPalette[i][2]};
  }
  png_color_16 transparentGrey{};
  // Must be the same sample that the pixel loop compares with, or the file and the expected alpha
  // would disagree. It is an 8-bit value, which fits the grey8_trns case.
  transparentGrey.gray = sample(0, 0, 0);
  // libpng reports errors by jumping back here. The vectors and the palette are constructed before
  // this point, so the jump skips no constructor or destructor and the early return cleans them up
  // as usual.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    ADD_FAILURE() << "libpng could not write " << c.name;
    return {};
  }
  png_set_write_fn(png, &out, pngWriteToVector, nullptr);
  // The header comes first, then palette and transparency, because png_write_info writes out what
  // has been set by then, and the image data may only follow it.
  png_set_IHDR(png, info, kPngWidth, kPngHeight, c.bitDepth, c.colorType,
               c.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (c.colorType == PNG_COLOR_TYPE_PALETTE) {
    png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    if (c.transparency) {
      png_set_tRNS(png, info, kPaletteAlpha.data(), static_cast<int>(kPaletteAlpha.size()),
                   nullptr);
    }
  } else if (c.transparency) {
    png_set_tRNS(png, info, nullptr, 0, &transparentGrey);
  }
  png_write_info(png, info);
  // libpng picks the Adam7 passes out of the full rows itself, so neither the row data nor the
  // expected pixels differ for an interlaced file.
  if (c.interlaced) png_set_interlace_handling(png);
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

class PngDecodeTest : public ::testing::TestWithParam<PngCase> {};

// Comparing the whole buffer checks row order, channel order and alpha together. Colours under
// partial or zero alpha must come back unchanged, so a decoder that premultiplied would fail.
TEST_P(PngDecodeTest, DecodesToStraightRgbaRowsTopFirst) {
  Bytes expected;
  const Bytes file = makePng(GetParam(), expected);
  const auto image = engine::decodePng(file, GetParam().name);
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->width, kPngWidth);
  EXPECT_EQ(image->height, kPngHeight);
  EXPECT_EQ(image->rgba, expected);
}

INSTANTIATE_TEST_SUITE_P(
    ColourTypes, PngDecodeTest,
    ::testing::Values(PngCase{"rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false},
                      PngCase{"rgb8", PNG_COLOR_TYPE_RGB, 8, false, false},
                      PngCase{"rgb16", PNG_COLOR_TYPE_RGB, 16, false, false},
                      PngCase{"rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, false},
                      PngCase{"grey1", PNG_COLOR_TYPE_GRAY, 1, false, false},
                      PngCase{"grey8", PNG_COLOR_TYPE_GRAY, 8, false, false},
                      PngCase{"grey8_trns", PNG_COLOR_TYPE_GRAY, 8, true, false},
                      PngCase{"grey16", PNG_COLOR_TYPE_GRAY, 16, false, false},
                      PngCase{"grey_alpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false},
                      PngCase{"palette4_trns", PNG_COLOR_TYPE_PALETTE, 4, true, false},
                      PngCase{"palette8", PNG_COLOR_TYPE_PALETTE, 8, false, false},
                      PngCase{"rgba8_interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, true}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// --- JPEG ------------------------------------------------------------------------------------

constexpr int kJpegSize = 16;

/// Four flat 8x8 blocks, no chroma subsampling, so the lossy round trip stays within a step or two.
std::array<std::uint8_t, 3> blockColour(int x, int y) {
  // Indexed by block, left to right and then down: x=3, y=9 gives 1 * 2 + 0 = 2, the blue one.
  // Coordinates must stay within 0 to 15.
  static constexpr std::array<std::array<std::uint8_t, 3>, 4> kColours{
      {{200, 30, 40}, {20, 180, 60}, {30, 40, 220}, {240, 240, 240}}};
  return kColours[static_cast<std::size_t>((y / 8) * 2 + x / 8)];
}

Bytes makeJpeg(bool grey) {
  jpeg_compress_struct info{};
  jpeg_error_mgr error{};
  // The standard handler ends the process on a fatal error, so this encoder needs no setjmp and
  // has no failure result.
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = kJpegSize;
  info.image_height = kJpegSize;
  info.input_components = grey ? 1 : 3;
  info.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  // Needs in_color_space to be set already, and resets the sampling factors, which is why those
  // are overridden only afterwards.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 100, TRUE);
  for (int i = 0; i < info.num_components; ++i) {
    info.comp_info[i].h_samp_factor = 1;
    info.comp_info[i].v_samp_factor = 1;
  }
  jpeg_start_compress(&info, TRUE);
  Bytes row;
  // next_scanline is advanced by jpeg_write_scanlines, so it serves as both loop counter and the y
  // of the row being built.
  while (info.next_scanline < info.image_height) {
    row.clear();
    for (int x = 0; x < kJpegSize; ++x) {
      const auto colour = blockColour(x, static_cast<int>(info.next_scanline));
      if (grey) {
        row.push_back(colour[0]);
      } else {
        row.insert(row.end(), colour.begin(), colour.end());
      }
    }
    JSAMPROW pointer = row.data();
    jpeg_write_scanlines(&info, &pointer, 1);
  }
  jpeg_finish_compress(&info);
  // The buffer was allocated by libjpeg, and its pointer and size are final only after
  // jpeg_finish_compress. It belongs to the caller, hence the copy and the free below.
  Bytes out(buffer, buffer + size);
  jpeg_destroy_compress(&info);
  std::free(buffer);
  return out;
}

TEST(JpegDecodeTest, DecodesRgbAndGreyToOpaqueRgba) {
  for (const bool grey : {false, true}) {
    SCOPED_TRACE(grey ? "grey" : "rgb");
    const auto image = engine::decodeJpeg(makeJpeg(grey), "blocks.jpg");
    ASSERT_TRUE(image.has_value());
    ASSERT_EQ(image->width, kJpegSize);
    ASSERT_EQ(image->height, kJpegSize);
    for (int y = 0; y < kJpegSize; ++y) {
      for (int x = 0; x < kJpegSize; ++x) {
        const auto colour = blockColour(x, y);
        const std::uint8_t* p = image->rgba.data() + (y * kJpegSize + x) * 4;
        for (int c = 0; c < 3; ++c) {
          // A grey file carries only the first channel of the block colour, and the decoder must
          // repeat it in red, green and blue.
          EXPECT_NEAR(p[c], grey ? colour[0] : colour[static_cast<std::size_t>(c)], 3)
              << "pixel " << x << "," << y << " channel " << c;
        }
        EXPECT_EQ(p[3], 255);
      }
    }
  }
}

// --- .pvr.ccz --------------------------------------------------------------------------------

/// A container built field by field, so single fields can be broken.
struct PvrLayout {
  // The defaults describe a valid 3x2 file. This size goes into the header only, while pixelsWidth
  // and pixelsHeight decide what is stored, so the two can be made to disagree.
  int width = 3;
  int height = 2;
  std::uint32_t version = 0x03525650;
  std::array<std::uint8_t, 8> pixelFormat{'r', 'g', 'b', 'a', 8, 8, 8, 8};
  std::uint32_t metaDataSize = 0;
  int pixelsWidth = 3; // pixels actually stored
  int pixelsHeight = 2;
  std::uint16_t compression = 0;
  long declaredDelta = 0;   // added to the true payload length in the header
  std::size_t cutBytes = 0; // dropped from the end of the file
};

// Lowest byte first whatever the host's byte order: 0x03525650 is written as 50 56 52 03.
void putLe32(Bytes& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Builds the payload as a 52-byte header, metadata and pixels, compresses it with zlib and puts a
// 16-byte container header in front. The payload fields are little-endian, but the container's are
// big-endian. A caller that needs the expected pixels passes pixelsOut.
Bytes makePvrCcz(const PvrLayout& layout, Bytes* pixelsOut = nullptr) {
  Bytes payload;
  putLe32(payload, layout.version);
  putLe32(payload, 0);
  payload.insert(payload.end(), layout.pixelFormat.begin(), layout.pixelFormat.end());
  putLe32(payload, 0);
  putLe32(payload, 0);
  // Height is stored before width in this header.
  putLe32(payload, static_cast<std::uint32_t>(layout.height));
  putLe32(payload, static_cast<std::uint32_t>(layout.width));
  for (int i = 0; i < 4; ++i)
    putLe32(payload, 1);
  putLe32(payload, layout.metaDataSize);
  for (std::uint32_t i = 0; i < layout.metaDataSize; ++i)
    payload.push_back(0xEE);
  const Bytes pixels = resource_test::patternRgba(layout.pixelsWidth, layout.pixelsHeight);
  payload.insert(payload.end(), pixels.begin(), pixels.end());
  if (pixelsOut != nullptr) *pixelsOut = pixels;

  // compressBound gives the worst case for the buffer. compress then overwrites the size with the
  // real length, and without the resize below the file would end in unused zero bytes.
  uLongf compressedSize = compressBound(static_cast<uLong>(payload.size()));
  Bytes compressed(compressedSize);
  compress(compressed.data(), &compressedSize, payload.data(), static_cast<uLong>(payload.size()));
  compressed.resize(compressedSize);

  // The sum is done in a signed type so that a negative delta works: -4 declares four bytes fewer
  // than the payload has.
  const auto declared =
      static_cast<std::uint32_t>(static_cast<long>(payload.size()) + layout.declaredDelta);
  Bytes file{'C',
             'C',
             'Z',
             '!',
             static_cast<std::uint8_t>(layout.compression >> 8),
             static_cast<std::uint8_t>(layout.compression & 0xFF),
             0,
             2,
             0,
             0,
             0,
             0,
             static_cast<std::uint8_t>(declared >> 24),
             static_cast<std::uint8_t>(declared >> 16),
             static_cast<std::uint8_t>(declared >> 8),
             static_cast<std::uint8_t>(declared)};
  file.insert(file.end(), compressed.begin(), compressed.end());
  // cutBytes must not exceed the file size, or the unsigned subtraction would wrap.
  file.resize(file.size() - layout.cutBytes);
  return file;
}

TEST(PvrCczDecodeTest, SkipsMetadataAndKeepsRowsTopFirst) {
  PvrLayout layout;
  // These 12 bytes are filled with 0xEE, so a decoder that did not skip them would return them as
  // the first three pixels.
  layout.metaDataSize = 12;
  Bytes pixels;
  const auto image = engine::decodePvrCcz(makePvrCcz(layout, &pixels), "atlas.pvr.ccz");
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->width, 3);
  EXPECT_EQ(image->height, 2);
  EXPECT_EQ(image->rgba, pixels);
}

TEST(ImageEncodeTest, EncodersRoundTripThroughTheDecoders) {
  const Bytes pixels = resource_test::patternRgba(4, 3);
  const auto fromPvr = engine::decodeImage(engine::encodePvrCcz(4, 3, pixels), "x.pvr.ccz");
  const auto fromPng = engine::decodeImage(engine::encodePng(4, 3, pixels), "x.png");
  ASSERT_TRUE(fromPvr.has_value());
  ASSERT_TRUE(fromPng.has_value());
  EXPECT_EQ(fromPvr->rgba, pixels);
  EXPECT_EQ(fromPng->rgba, pixels);
}

TEST(ImageEncodeTest, WritePngWritesAFileAndRefusesBadInput) {
  test_support::TempDir dir;
  const Bytes pixels = resource_test::patternRgba(2, 2);
  const std::string path = dir.file("shot.png");
  ASSERT_TRUE(engine::writePng(path, 2, 2, pixels));
  const std::string written = dir.read("shot.png");
  const auto image = engine::decodePng(Bytes(written.begin(), written.end()), "shot.png");
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->rgba, pixels);

  // Opened after the successful write, so the two lines counted belong to the refusals: 3x2 needs
  // 24 bytes but only 16 are given, and the second path lies in a directory that does not exist.
  engine::LogCapture log;
  EXPECT_FALSE(engine::writePng(dir.file("odd.png"), 3, 2, pixels));
  EXPECT_FALSE(engine::writePng(dir.file("no/such/dir/shot.png"), 2, 2, pixels));
  EXPECT_EQ(log.lines().size(), 2U);
  EXPECT_FALSE(dir.exists("odd.png"));
}

// --- Broken input ----------------------------------------------------------------------------

struct BrokenCase {
  // Also passed to decodeImage as the image name, so it must appear in the log line.
  std::string name;
  Bytes data;
  std::string reason; // a fragment of the log line
};

Bytes validPng() { return engine::encodePng(4, 4, resource_test::patternRgba(4, 4)); }

/// Offset of a chunk's type field in a PNG.
std::size_t chunkOffset(const Bytes& png, const char* type) {
  // Starts behind the 8-byte signature. IHDR is found at 12, because the chunk's 4-byte length
  // comes before its type; the chunk data begins 4 bytes after the returned offset.
  for (std::size_t i = 8; i + 4 <= png.size(); ++i) {
    if (std::memcmp(png.data() + i, type, 4) == 0) return i;
  }
  ADD_FAILURE() << "no " << type;
  return 0;
}

Bytes pngWithWidth(std::uint32_t width) {
  Bytes png = validPng();
  const std::size_t ihdr = chunkOffset(png, "IHDR");
  for (int i = 0; i < 4; ++i)
    png[ihdr + 4 + i] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
  // The checksum covers the 4 type bytes and the 13 data bytes and is stored right behind them, at
  // offset 17 from the type. It is recomputed so that the file is refused for its width and not
  // for a bad checksum.
  const auto crc = static_cast<std::uint32_t>(crc32(0, png.data() + ihdr, 4 + 13));
  for (int i = 0; i < 4; ++i)
    png[ihdr + 17 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
  return png;
}

// count must not exceed the size of data.
Bytes firstBytes(const Bytes& data, std::size_t count) {
  return Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(count));
}

std::vector<BrokenCase> brokenCases() {
  std::vector<BrokenCase> cases;
  const Bytes png = validPng();
  Bytes badCrc = png;
  // Offset 6 from the type is the third byte of the chunk data. Flipping it leaves the stored
  // checksum as it was, so the two no longer match.
  badCrc[chunkOffset(png, "IDAT") + 6] ^= 0xFF;
  const Bytes jpeg = makeJpeg(false);
  cases.push_back({"empty", {}, "unknown format"});
  cases.push_back({"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}, "unknown"});
  cases.push_back({"png_signature_only", firstBytes(png, 8), "broken PNG"});
  cases.push_back({"png_truncated", firstBytes(png, png.size() / 2), "broken PNG"});
  cases.push_back({"png_bad_crc", badCrc, "broken PNG"});
  cases.push_back({"png_huge_width", pngWithWidth(100000), "broken PNG"});
  cases.push_back({"jpeg_soi_only", {0xFF, 0xD8, 0xFF}, "broken JPEG"});
  cases.push_back({"jpeg_cut_in_header", firstBytes(jpeg, 200), "broken JPEG"});
  // libjpeg only warns here and would fill the rest with grey.
  cases.push_back({"jpeg_cut_in_scan", firstBytes(jpeg, jpeg.size() - 10), "Premature end"});
  // Wraps a layout as a case. The shared layout below is reset before each new case, so that one
  // defect does not carry over into the next.
  auto pvr = [&cases](const std::string& name, PvrLayout layout, const std::string& reason) {
    cases.push_back({name, makePvrCcz(layout), reason});
  };
  // 16 bytes is exactly the container header, which leaves no compressed data at all.
  cases.push_back({"pvr_header_only", firstBytes(makePvrCcz({}), 16), "zlib"});
  PvrLayout layout;
  layout.compression = 1;
  pvr("pvr_not_zlib", layout, "compression");
  layout = {};
  layout.pixelFormat = {'r', 'g', 'b', 'a', 4, 4, 4, 4};
  pvr("pvr_rgba4444", layout, "pixel format");
  layout = {};
  // The same four bytes as the default version, in reverse order.
  layout.version = 0x50565203;
  pvr("pvr_version2", layout, "version 3");
  layout = {};
  layout.declaredDelta = -4;
  pvr("pvr_payload_longer_than_declared", layout, "longer than declared");
  layout = {};
  layout.declaredDelta = 4;
  pvr("pvr_payload_shorter_than_declared", layout, "shorter than declared");
  layout = {};
  // A zlib stream ends in a 4-byte checksum, so cutting 6 bytes also removes the last two bytes of
  // compressed data.
  layout.cutBytes = 6;
  pvr("pvr_stream_cut", layout, "truncated");
  layout = {};
  // The header still says 3x2 but only one row is stored. The declared length matches this shorter
  // payload, so the length check passes and the pixel check has to catch it.
  layout.pixelsHeight = 1;
  layout.declaredDelta = 0;
  pvr("pvr_short_pixels", layout, "short pixel data");
  layout = {};
  layout.width = 0;
  // Stored pixels agree with the header here, so the refusal must come from the size itself.
  layout.pixelsWidth = 0;
  pvr("pvr_zero_width", layout, "size out of range");
  return cases;
}

TEST(BrokenImageTest, EachIsRefusedWithOneLogLine) {
  for (const auto& c : brokenCases()) {
    SCOPED_TRACE(c.name);
    engine::LogCapture log;
    EXPECT_FALSE(engine::decodeImage(c.data, c.name).has_value());
    // An assertion, since the next lines index the first entry. On failure it ends the whole test,
    // and later cases are not run.
    ASSERT_EQ(log.lines().size(), 1U);
    EXPECT_NE(log.lines()[0].find(c.name), std::string::npos) << log.lines()[0];
    EXPECT_NE(log.lines()[0].find(c.reason), std::string::npos) << log.lines()[0];
  }
}

// Calls the decoders directly, without decodeImage choosing one, so each has to reject a valid
// file of another format by itself and log one line.
TEST(BrokenImageTest, DecodersRefuseEachOthersFormats) {
  engine::LogCapture log;
  EXPECT_FALSE(engine::decodePng(makeJpeg(false), "a.png").has_value());
  EXPECT_FALSE(engine::decodeJpeg(validPng(), "b.jpg").has_value());
  EXPECT_FALSE(engine::decodePvrCcz(validPng(), "c.pvr.ccz").has_value());
  EXPECT_EQ(log.lines().size(), 3U);
}

// --- Texture and TextureCache ---------------------------------------------------------------

using TextureCacheTest = resource_test::AssetsTest;

TEST_F(TextureCacheTest, LoadsEachFormatByBareNameOnce) {
  const Bytes pixels = resource_test::patternRgba(3, 2);
  writePicture("res/pic.png", 3, 2, pixels);
  writeBytes("res/pic.pvr.ccz", engine::encodePvrCcz(3, 2, pixels));
  writeBytes("res/pic.jpg", makeJpeg(false));
  engine::AssetLookup::instance().setSearchResolutionsOrder({"res"});
  auto& cache = engine::TextureCache::instance();
  for (const char* name : {"pic.png", "pic.pvr.ccz"}) {
    SCOPED_TRACE(name);
    engine::Texture* texture = cache.addImage(name);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->getName(), name);
    EXPECT_EQ(texture->getWidth(), 3);
    EXPECT_EQ(texture->getHeight(), 2);
    EXPECT_EQ(texture->getPixels(), pixels);
    // Asking again must return the same object, not an equal copy.
    EXPECT_EQ(cache.addImage(name), texture);
    EXPECT_EQ(cache.getTextureForKey(name), texture);
  }
  engine::Texture* jpeg = cache.addImage("pic.jpg");
  ASSERT_NE(jpeg, nullptr);
  EXPECT_EQ(jpeg->getWidth(), kJpegSize);
}

// The bare name and the full path are different strings, so sharing depends on the cache
// recognising the resolved file.
TEST_F(TextureCacheTest, TwoNamesOfOneFileShareATexture) {
  const std::string full = writePicture("pic.png", 2, 2, resource_test::patternRgba(2, 2));
  auto& cache = engine::TextureCache::instance();
  EXPECT_EQ(cache.addImage("pic.png"), cache.addImage(full));
}

TEST_F(TextureCacheTest, MissingAndCorruptFilesAreLoggedOncePerName) {
  // Begins with the real PNG signature, so it is taken for a PNG and fails inside the decoder
  // rather than as an unknown format.
  dir_.write("corrupt.png", "\x89PNG\r\n\x1a\n not really");
  engine::LogCapture log;
  auto& cache = engine::TextureCache::instance();
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(cache.addImage("missing.png"), nullptr);
    EXPECT_EQ(cache.addImage("corrupt.png"), nullptr);
  }
  EXPECT_EQ(log.count("missing.png"), 1U);
  EXPECT_EQ(log.count("corrupt.png"), 1U);
  EXPECT_EQ(log.lines().size(), 2U);
  EXPECT_EQ(cache.getTextureForKey("missing.png"), nullptr);
}

TEST_F(TextureCacheTest, LoadingSideBySideGivesWhatLoadingOneByOneGives) {
  const Bytes pixels = resource_test::patternRgba(3, 2);
  writePicture("a.png", 3, 2, pixels);
  writePicture("b.png", 2, 2, resource_test::patternRgba(2, 2));
  dir_.write("corrupt.png", "\x89PNG\r\n\x1a\n not really");
  // Mixes good, missing and corrupt files and repeats a.png, so order, failures and duplicates are
  // covered in one batch.
  const std::vector<std::string> names = {"a.png", "missing.png", "corrupt.png", "b.png", "a.png"};
  auto& cache = engine::TextureCache::instance();
  engine::LogCapture log;
  cache.addImages(names);
  // Copied now because the log is cleared before the second pass.
  const std::vector<std::string> together = log.lines();
  std::vector<engine::RefPtr<engine::Texture>> first;
  first.reserve(names.size());
  for (const std::string& name : names)
    first.emplace_back(cache.getTextureForKey(name));
  ASSERT_NE(first[0], nullptr);
  EXPECT_EQ(first[0]->getPixels(), pixels);
  EXPECT_EQ(first[1], nullptr);
  EXPECT_EQ(first[2], nullptr);
  ASSERT_NE(first[3], nullptr);
  EXPECT_EQ(first[3]->getWidth(), 2);

  // Must forget failures as well as textures. If missing.png and corrupt.png stayed known, the
  // one-by-one pass would log nothing and the comparison would fail.
  cache.removeAllTextures();
  log.clear();
  for (const std::string& name : names)
    cache.addImage(name);
  EXPECT_EQ(together, log.lines()) << "the same lines, in the same order, on the main thread";
  log.clear();
  cache.addImages(names);
  EXPECT_TRUE(log.lines().empty()) << "what is known already is neither loaded nor logged again";
}

TEST_F(TextureCacheTest, DecodingAheadHandsOutNothingBeforeItsNameIsAskedFor) {
  writePicture("a.png", 3, 2, resource_test::patternRgba(3, 2));
  dir_.write("corrupt.png", "\x89PNG\r\n\x1a\n not really");
  const std::vector<std::string> names = {"a.png", "corrupt.png", "missing.png"};
  auto& cache = engine::TextureCache::instance();
  engine::LogCapture log;
  // Loads everything the plain way first to record the reference log, then empties the cache so
  // that the same names can be decoded ahead.
  for (const std::string& name : names)
    cache.addImage(name);
  const std::vector<std::string> oneByOne = log.lines();
  cache.removeAllTextures();
  log.clear();

  cache.decodeAhead(names);
  cache.finishDecoding();
  EXPECT_TRUE(log.lines().empty()) << "a decoder's lines wait for the name to be asked for";
  for (const std::string& name : names)
    EXPECT_EQ(cache.getTextureForKey(name), nullptr) << name;
  // Only now may the textures appear and the held lines be logged, in the order of asking.
  for (const std::string& name : names)
    cache.addImage(name);
  EXPECT_EQ(log.lines(), oneByOne);
  ASSERT_NE(cache.getTextureForKey("a.png"), nullptr);
  EXPECT_EQ(cache.getTextureForKey("a.png")->getPixels(), resource_test::patternRgba(3, 2));
}

TEST_F(TextureCacheTest, RemovingEverythingDropsWhatWasDecodedAhead) {
  writePicture("a.png", 3, 2, resource_test::patternRgba(3, 2));
  auto& cache = engine::TextureCache::instance();
  cache.decodeAhead({"a.png"});
  // Called without finishDecoding, so the decoding may still be under way when the cache is
  // emptied. The new file differs in size and content, which would show up a stale result.
  cache.removeAllTextures();
  // The file changes after the caches were emptied: the next load must read it again.
  const Bytes later(std::size_t{2} * 2 * 4, 0x7F);
  writePicture("a.png", 2, 2, later);
  engine::Texture* texture = cache.addImage("a.png");
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->getWidth(), 2);
  EXPECT_EQ(texture->getPixels(), later);
}

TEST(HeldLogLinesTest, KeepsOnlyItsOwnThreadsLinesUntilTaken) {
  engine::LogCapture log;
  std::vector<std::string> held;
  std::thread helper([&held] {
    engine::HeldLogLines lines;
    engine::log("from the helper %d", 1);
    held = lines.take();
  });
  // The join must come before held is read, as the helper thread writes to it.
  helper.join();
  engine::log("from the main thread");
  EXPECT_EQ(held, (std::vector<std::string>{"from the helper 1"}));
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"from the main thread"}));
}

TEST_F(TextureCacheTest, OversizedFileIsNotReadAndSaysSo) {
  const std::string full = writePicture("huge.png", 2, 2, resource_test::patternRgba(2, 2));
  // Grows the valid PNG to 100 * 1048576 = 104857600 bytes, padded with zeros. Its beginning is
  // still a good picture, so only the size can be the reason for refusal.
  std::filesystem::resize_file(full, 100u << 20);
  engine::LogCapture log;
  EXPECT_EQ(engine::TextureCache::instance().addImage("huge.png"), nullptr);
  EXPECT_TRUE(log.contains("huge.png is 104857600 bytes, more than the 67108864 allowed"));
}

TEST(TextureTest, RefusesMismatchedPixelsAndCountsChanges) {
  engine::LogCapture log;
  // 2x2 needs 16 bytes, one more than given.
  EXPECT_EQ(engine::Texture::create(2, 2, Bytes(15), "short"), nullptr);
  engine::Texture* texture = engine::Texture::create(1, 1, Bytes(4, 9), "one");
  ASSERT_NE(texture, nullptr);
  const auto generation = texture->getGeneration();
  texture->setPixels(2, 1, Bytes(8, 1));
  EXPECT_EQ(texture->getWidth(), 2);
  EXPECT_GT(texture->getGeneration(), generation);
  // 5x5 needs 100 bytes, so this is refused with a log line, the second after the failed create,
  // and the 2x1 picture stays.
  texture->setPixels(5, 5, Bytes(8, 1));
  EXPECT_EQ(texture->getWidth(), 2); // kept
  EXPECT_EQ(log.lines().size(), 2U);
  engine::AutoreleasePool::instance().drain();
}

} // namespace

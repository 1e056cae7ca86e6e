// The software rasteriser's row kernels against a plain one-pixel-at-a-time reference written
// from the blending rule itself: every kernel, every run length from 0 to 17 (whole groups of
// four, tails, both), unaligned starts, texel runs wholly opaque, wholly clear and mixed, and
// tints from none to all.

#include "software/pixel_rows.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using engine::pixels::Pixel;
using engine::pixels::Tint;

/// x / 255 rounded, for x up to 255 * 255.
unsigned div255(unsigned x) {
  // Adding t >> 8 turns the division by 256 into a rounded one by 255. For 255 * 255 = 65025, t is
  // 65153 and t >> 8 is 254; the sum 65407 >> 8 gives 255, where t >> 8 alone would give 254.
  const unsigned t = x + 128;
  return (t + (t >> 8)) >> 8;
}

// Channels widened to unsigned, in the order red, green, blue, alpha, so that products of two
// bytes do not overflow.
struct Rgba {
  unsigned c[4];
};

Rgba unpack(Pixel p) {
  return {{engine::pixels::channel(p, 0), engine::pixels::channel(p, 1),
           engine::pixels::channel(p, 2), engine::pixels::channel(p, 3)}};
}

Pixel pack(const Rgba& p) { return engine::pixels::pack(p.c[0], p.c[1], p.c[2], p.c[3]); }

/// `src` with coverage `a` over `dst`: colours s*a + d*(255-a), alpha a + dA*(255-a), over /255.
Pixel overReference(Rgba src, Rgba dst, unsigned a) {
  // A shortcut with the same result as the formula, since div255(d * 255) is d for each byte
  // value.
  if (a == 0) return pack(dst);
  Rgba out{};
  // The two weights add up to 255, so the sum stays within div255's range. Colour 200 at coverage
  // 128 over 100 gives (25600 + 12700) / 255, which rounds to 150.
  for (int k = 0; k < 3; ++k)
    out.c[k] = div255(src.c[k] * a + dst.c[k] * (255 - a));
  out.c[3] = div255(255 * a + dst.c[3] * (255 - a));
  return pack(out);
}

// The texel's own alpha serves as its coverage.
Pixel texelOver(Pixel texel, Pixel dst) {
  const Rgba s = unpack(texel);
  return overReference(s, unpack(dst), s.c[3]);
}

// The tint scales alpha as well as the colours, and the result is rounded to bytes before any
// blending. A kernel that rounds only once, at the end, can differ by one. Alpha 128 under tint
// alpha 77 becomes 9856 / 255, rounded to 39.
Pixel tintedReference(Pixel texel, Tint tint) {
  const Rgba s = unpack(texel);
  const unsigned f[4] = {tint.r, tint.g, tint.b, tint.a};
  Rgba out{};
  for (int k = 0; k < 4; ++k)
    out.c[k] = div255(s.c[k] * f[k]);
  return pack(out);
}

/// Texel alphas of one case: groups of four all opaque, all clear, mixed, edge values.
enum class Alphas { Mixed, Opaque, Clear, Runs };

constexpr std::array<Alphas, 4> kAlphas{Alphas::Mixed, Alphas::Opaque, Alphas::Clear, Alphas::Runs};

std::string nameOf(Alphas alphas) {
  switch (alphas) {
  case Alphas::Mixed:
    return "mixed";
  case Alphas::Opaque:
    return "opaque";
  case Alphas::Clear:
    return "clear";
  case Alphas::Runs:
    return "runs";
  }
  return "?";
}

/// A deterministic stream of bytes.
class Bytes {
public:
  // Unsigned arithmetic wraps by definition, so a seed gives the same stream on each platform.
  explicit Bytes(std::uint32_t seed) : state_(seed * 2654435761U + 1) {}
  unsigned next() {
    state_ = state_ * 1664525U + 1013904223U;
    // Takes the top byte because the low bits of such a generator repeat after short periods.
    return state_ >> 24;
  }

private:
  std::uint32_t state_;
};

/// `count` texels as bytes R, G, B, A.
std::vector<std::uint8_t> texels(std::size_t count, Alphas alphas, std::uint32_t seed) {
  // Both ends of the range and their neighbours, plus the two values around the middle, where
  // rounding and shortcuts for 0 and 255 are most likely to differ.
  constexpr unsigned kEdgeAlphas[] = {0, 1, 127, 128, 254, 255};
  Bytes bytes(seed);
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < count; ++i) {
    unsigned a = 0;
    switch (alphas) {
    case Alphas::Mixed:
      a = kEdgeAlphas[bytes.next() % std::size(kEdgeAlphas)];
      break;
    case Alphas::Opaque:
      a = 255;
      break;
    case Alphas::Clear:
      a = 0;
      break;
    // Texels 0 to 4 are opaque, 5 to 9 clear, 10 to 14 have random alphas, and 15 starts over with
    // opaque.
    case Alphas::Runs:
      // Runs of five: whole groups of four of either kind, whatever the start.
      a = (i / 5) % 3 == 0 ? 255 : (i / 5) % 3 == 1 ? 0 : bytes.next();
      break;
    }
    // A braced list is evaluated from left to right, so the three colour bytes are drawn in a
    // fixed order.
    out.insert(out.end(),
               {static_cast<std::uint8_t>(bytes.next()), static_cast<std::uint8_t>(bytes.next()),
                static_cast<std::uint8_t>(bytes.next()), static_cast<std::uint8_t>(a)});
  }
  return out;
}

std::vector<Pixel> canvas(std::size_t count, std::uint32_t seed) {
  Bytes bytes(seed);
  std::vector<Pixel> out(count);
  for (Pixel& p : out) {
    // Drawn into named variables first: the evaluation order of function arguments is not fixed,
    // and passing the calls straight to pack could change the canvas between compilers.
    const unsigned r = bytes.next();
    const unsigned g = bytes.next();
    const unsigned b = bytes.next();
    // About half the pixels are opaque; the others take a further random byte, so destination
    // alpha is tested too.
    const unsigned a = bytes.next() % 2 == 0 ? 255 : bytes.next();
    p = engine::pixels::pack(r, g, b, a);
  }
  return out;
}

Pixel texelAt(const std::vector<std::uint8_t>& bytes, std::size_t index) {
  return engine::pixels::load(bytes.data() + index * 4);
}

/// Pixels around the run that a kernel must leave alone.
constexpr std::size_t kMargin = 5;
// Four groups of four and one pixel over.
constexpr int kLongestRun = 17;
// Four neighbouring starts put a run at each position within a group of four pixels.
constexpr std::size_t kOffsets = 4;

/// Runs `kernel(dst, count)` on a canvas at every start offset and run length, and compares
/// the whole canvas, margins included, with `expected(i, old pixel)` for each pixel of the run.
template <class Kernel, class Expected>
void compareRuns(const std::string& what, Kernel kernel, Expected expected) {
  // Length 0 is included: the kernel must then leave the whole canvas as it was.
  for (int count = 0; count <= kLongestRun; ++count) {
    for (std::size_t offset = 0; offset < kOffsets; ++offset) {
      // The canvas has 5 * 2 + 4 + 17 = 31 pixels. The longest run at the last offset covers 8 to
      // 24, which leaves six pixels behind it to reveal an overrun. The seed is the count, so the
      // four offsets of one length share a canvas.
      const std::vector<Pixel> before =
          canvas(kMargin * 2 + kOffsets + kLongestRun, static_cast<std::uint32_t>(count));
      std::vector<Pixel> want = before;
      for (int i = 0; i < count; ++i) {
        Pixel& p = want[kMargin + offset + static_cast<std::size_t>(i)];
        // `p` still holds the old pixel when it is passed, and is then replaced by the expected
        // one.
        p = expected(static_cast<std::size_t>(i), p);
      }
      std::vector<Pixel> got = before;
      kernel(got.data() + kMargin + offset, count);
      for (std::size_t k = 0; k < got.size(); ++k) {
        // A failure returns from compareRuns only, so the calling test goes on with its next
        // kernel.
        ASSERT_EQ(got[k], want[k]) << what << ", " << count << " pixels from " << offset
                                   << ": pixel " << k << " of the canvas";
      }
    }
  }
}

TEST(PixelRowsTest, BlendedRowsMatchTheReference) {
  // The first tint changes nothing; the second clears the texel's alpha, so the canvas must stay
  // as it was.
  constexpr std::array<Tint, 5> kTints{{{255, 255, 255, 255},
                                        {0, 0, 0, 0},
                                        {255, 255, 255, 128},
                                        {200, 17, 255, 255},
                                        {1, 254, 128, 77}}};
  for (const Alphas alphas : kAlphas) {
    // One byte past an aligned start: texels come from anywhere in an atlas.
    const std::vector<std::uint8_t> src = texels(kLongestRun + 1, alphas, 7);
    const std::uint8_t* from = src.data() + 1;
    // The same bytes the kernel reads, copied so that texelAt can count from zero. The one extra
    // texel in `src` makes room for the shift: 1 + 17 * 4 = 69 of 72 bytes.
    const std::vector<std::uint8_t> shifted(from, from + kLongestRun * 4);
    const std::string name = nameOf(alphas);
    compareRuns(
        "blendRow " + name, [&](Pixel* dst, int n) { engine::pixels::blendRow(dst, from, n); },
        [&](std::size_t i, Pixel old) { return texelOver(texelAt(shifted, i), old); });
    for (const Tint& tint : kTints) {
      compareRuns(
          "blendRowTinted " + name + " tint " + std::to_string(tint.r) + "," +
              std::to_string(tint.g) + "," + std::to_string(tint.b) + "," + std::to_string(tint.a),
          [&](Pixel* dst, int n) { engine::pixels::blendRowTinted(dst, from, n, tint); },
          [&](std::size_t i, Pixel old) {
            return texelOver(tintedReference(texelAt(shifted, i), tint), old);
          });
    }
  }
}

TEST(PixelRowsTest, ScaledRowsMatchTheReference) {
  // Texel columns of a row drawn smaller, larger and mirrored: repeats, gaps, steps back.
  constexpr std::size_t kTexels = 64;
  std::vector<int> columns(kLongestRun);
  // Starts 0, 2, 4, 12, 9, 11: each fourth entry jumps five ahead, so the next one steps back.
  // Entries 7 and 9 both give column 21. The largest is 40, within the 64 texels.
  for (int i = 0; i < kLongestRun; ++i)
    columns[static_cast<std::size_t>(i)] =
        (i * 7 / 3 + (i % 4 == 3 ? 5 : 0)) % static_cast<int>(kTexels);
  for (const Alphas alphas : kAlphas) {
    const std::vector<std::uint8_t> row = texels(kTexels, alphas, 11);
    const std::string name = nameOf(alphas);
    compareRuns(
        "blendColumns " + name,
        [&](Pixel* dst, int n) {
          engine::pixels::blendColumns(dst, row.data(), columns.data(), n);
        },
        [&](std::size_t i, Pixel old) {
          return texelOver(texelAt(row, static_cast<std::size_t>(columns[i])), old);
        });
    // Half scale reads texels 0, 2, 4 ... and never one past the last it shows: the row ends
    // right after it.
    compareRuns(
        "blendEveryOther " + name,
        [&](Pixel* dst, int n) {
          // Showing n texels takes 2n - 1 of the row: for n = 3, texels 0 to 4. The max keeps n =
          // 0 from giving a negative length; the vector is then empty and nothing may be read from
          // it.
          const std::vector<std::uint8_t> exact(row.begin(),
                                                row.begin() + std::max(0, n * 2 - 1) * 4);
          engine::pixels::blendEveryOther(dst, exact.data(), n, false);
        },
        [&](std::size_t i, Pixel old) { return texelOver(texelAt(row, i * 2), old); });
    // The remaining kernels store texels without blending, which equals blending only when the
    // texels are opaque.
    if (alphas != Alphas::Opaque) continue;
    compareRuns(
        "copyColumns",
        [&](Pixel* dst, int n) { engine::pixels::copyColumns(dst, row.data(), columns.data(), n); },
        [&](std::size_t i, Pixel) { return texelAt(row, static_cast<std::size_t>(columns[i])); });
    compareRuns(
        "blendEveryOther opaque",
        [&](Pixel* dst, int n) {
          const std::vector<std::uint8_t> exact(row.begin(),
                                                row.begin() + std::max(0, n * 2 - 1) * 4);
          engine::pixels::blendEveryOther(dst, exact.data(), n, true);
        },
        [&](std::size_t i, Pixel) { return texelAt(row, i * 2); });
  }
}

TEST(PixelRowsTest, WalksThroughATextureMatchTheReference) {
  constexpr int kSide = 24;
  // One whole texel in the walk's fixed-point format.
  constexpr std::int64_t kOne = std::int64_t{1} << engine::pixels::TexelWalk::kWalkBits;
  struct Line {
    const char* name;
    double u, v, du, dv;
  };
  // Turned, scaled up and down, backwards, along one row and one column.
  constexpr Line kLines[] = {{"turned", 2.25, 1.5, 0.9, 0.43},
                             {"backwards", 20.7, 22.1, -1.1, -0.6},
                             {"magnified", 3.0, 3.99, 0.25, 0.0},
                             {"upright", 0.5, 0.5, 0.0, 1.3}};
  for (const Alphas alphas : kAlphas) {
    const std::vector<std::uint8_t> image = texels(kSide * kSide, alphas, 5);
    for (const Line& line : kLines) {
      engine::pixels::TexelWalk walk;
      walk.texels = image.data();
      walk.width = kSide;
      // Conversion cuts off the fraction below the format's precision. The kernel and the
      // reference share the converted values, so this cannot make them disagree.
      walk.u = static_cast<std::int64_t>(line.u * static_cast<double>(kOne));
      walk.v = static_cast<std::int64_t>(line.v * static_cast<double>(kOne));
      walk.du = static_cast<std::int64_t>(line.du * static_cast<double>(kOne));
      walk.dv = static_cast<std::int64_t>(line.dv * static_cast<double>(kOne));
      const auto texel = [&](std::size_t i) {
        const std::int64_t step = static_cast<std::int64_t>(i);
        // Integer steps add up exactly, so multiplying by the index matches adding du pixel by
        // pixel. Step 3 of "turned" is at (4.95, 2.79), thus texel 2 * 24 + 4 = 52.
        const std::int64_t u = (walk.u + walk.du * step) >> engine::pixels::TexelWalk::kWalkBits;
        const std::int64_t v = (walk.v + walk.dv * step) >> engine::pixels::TexelWalk::kWalkBits;
        return texelAt(image, static_cast<std::size_t>(v * kSide + u));
      };
      const std::string name = nameOf(alphas) + " " + line.name;
      compareRuns(
          "blendWalk " + name, [&](Pixel* dst, int n) { engine::pixels::blendWalk(dst, walk, n); },
          [&](std::size_t i, Pixel old) { return texelOver(texel(i), old); });
      // Copies are checked with each alpha pattern: a clear texel must overwrite the canvas too.
      compareRuns(
          "copyWalk " + name, [&](Pixel* dst, int n) { engine::pixels::copyWalk(dst, walk, n); },
          [&](std::size_t i, Pixel) { return texel(i); });
    }
  }
}

TEST(PixelRowsTest, FilledRowsMatchTheReference) {
  constexpr unsigned kCoverages[] = {0, 1, 127, 128, 200, 254, 255};
  // The colour's own alpha byte does not count.
  const Pixel colour = engine::pixels::pack(250, 3, 128, 9);
  for (const unsigned alpha : kCoverages) {
    compareRuns(
        "fillRow coverage " + std::to_string(alpha),
        [&](Pixel* dst, int n) { engine::pixels::fillRow(dst, n, colour, alpha); },
        [&](std::size_t, Pixel old) {
          Rgba src = unpack(colour);
          // Matters only at full coverage, where the packed source is the result and its alpha
          // must be 255, not the colour's 9; overReference does not read it.
          src.c[3] = 255;
          return alpha == 255 ? pack(src) : overReference(src, unpack(old), alpha);
        });
  }
}

TEST(PixelRowsTest, CopiesWithRedAndBlueSwapped) {
  for (int count = 0; count <= kLongestRun; ++count) {
    for (std::size_t offset = 0; offset < kOffsets; ++offset) {
      const std::vector<Pixel> src = canvas(kOffsets + kLongestRun, 3);
      // Filled with a marker byte, so that bytes written outside the run show up.
      std::vector<std::uint8_t> dst((kOffsets + kLongestRun + kMargin) * 4, 0xAB);
      engine::pixels::copyRowSwappingRedBlue(dst.data() + offset * 4, src.data() + offset, count);
      for (std::size_t i = 0; i < dst.size() / 4; ++i) {
        const bool inside = i >= offset && i < offset + static_cast<std::size_t>(count);
        // `src` has 21 pixels and `dst` 26, so src[i] may be read only inside the run.
        const Rgba s = inside ? unpack(src[i]) : Rgba{{0xAB, 0xAB, 0xAB, 0xAB}};
        // Inside the run bytes 0 and 2 trade places while green and alpha stay; outside it the
        // marker bytes must be untouched.
        const std::array<unsigned, 4> want = inside ? std::array{s.c[2], s.c[1], s.c[0], s.c[3]}
                                                    : std::array{s.c[0], s.c[1], s.c[2], s.c[3]};
        for (std::size_t k = 0; k < 4; ++k)
          ASSERT_EQ(dst[i * 4 + k], want[k])
              << count << " pixels from " << offset << ": pixel " << i << " byte " << k;
      }
    }
  }
}

} // namespace

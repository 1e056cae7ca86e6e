#include "software/pixel_rows.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace engine::pixels {

namespace {

/// Two 16-bit lanes per pixel: channels 0 and 2 (or 1 and 3) of each, widened.
using Lanes = std::uint16_t __attribute__((vector_size(16)));
using Halves = std::uint64_t __attribute__((vector_size(16)));

/// The bits of `from` as a `To` (std::bit_cast is missing from the web build's library).
template <class To, class From> inline To as(From from) {
  static_assert(sizeof(To) == sizeof(From));
  To to;
  std::memcpy(&to, &from, sizeof to);
  return to;
}

/// Channels 0 and 2 of a pixel word; shifted right by 8, channels 1 and 3.
constexpr Pixel kEvenChannels = 0x00FF00FFU;
constexpr int kAlphaShift = kLittleEndian ? 24 : 0;
constexpr std::uint64_t kAlphaPair = (static_cast<std::uint64_t>(kAlphaMask) << 32U) | kAlphaMask;

/// x * y / 255, rounded, for x and y in 0..255.
constexpr unsigned mul255(unsigned x, unsigned y) {
  const unsigned t = x * y + 128;
  return (t + (t >> 8)) >> 8;
}

/// `src` over `dst` with coverage `a` (0..255): colour s*a + d*(255-a) and alpha
/// a + dA*(255-a), each divided by 255 with rounding; two channels per multiply.
inline Pixel over(Pixel src, Pixel dst, unsigned a) {
  const unsigned ia = 255 - a;
  // A 255 in the source's alpha lane turns the colour arithmetic into a + dA*(255-a).
  src |= kAlphaMask;
  Pixel rb = (src & kEvenChannels) * a + (dst & kEvenChannels) * ia + 0x00800080U;
  rb = ((rb + ((rb >> 8) & kEvenChannels)) >> 8) & kEvenChannels;
  Pixel ag = ((src >> 8) & kEvenChannels) * a + ((dst >> 8) & kEvenChannels) * ia + 0x00800080U;
  ag = (ag + ((ag >> 8) & kEvenChannels)) & 0xFF00FF00U;
  return rb | ag;
}

inline Pixel tinted(Pixel texel, Tint tint) {
  return pack(mul255(channel(texel, 0), tint.r), mul255(channel(texel, 1), tint.g),
              mul255(channel(texel, 2), tint.b), mul255(channel(texel, 3), tint.a));
}

inline void put(Pixel* dst, Pixel texel) {
  const unsigned a = channel(texel, 3);
  if (a == 255) {
    *dst = texel;
  } else if (a != 0) {
    *dst = over(texel, *dst, a);
  }
}

inline Four loadFour(const void* p) {
  Four four;
  std::memcpy(&four, p, sizeof four);
  return four;
}

inline void storeFour(Pixel* p, Four four) { std::memcpy(p, &four, sizeof four); }

/// (t + (t >> 8)) >> 8 on lanes holding x + 128: x / 255 rounded, as `mul255`.
inline Lanes div255(Lanes t) { return (t + (t >> 8)) >> 8; }

/// Each pixel's `bits` (its alpha or a coverage, 0..255) in both of its 16-bit lanes.
inline Lanes spread(Four bits) { return as<Lanes>(bits | (bits << 16)); }

inline Lanes evenLanes(Four p) { return as<Lanes>(p & kEvenChannels); }
inline Lanes oddLanes(Four p) { return as<Lanes>((p >> 8) & kEvenChannels); }
inline Four join(Lanes even, Lanes odd) { return as<Four>(even) | (as<Four>(odd) << 8); }

/// `over` on four pixels, each with its own coverage `a` (spread).
inline Four overFour(Four src, Four dst, Lanes a) {
  const Lanes ia = 255 - a;
  src |= kAlphaMask;
  const Lanes even = div255(evenLanes(src) * a + evenLanes(dst) * ia + 128);
  const Lanes odd = div255(oddLanes(src) * a + oddLanes(dst) * ia + 128);
  return join(even, odd);
}

/// Four texels over four pixels with their own alphas, as `put` one by one.
inline Four blendFour(Four src, Four dst) {
  const Four alpha = kLittleEndian ? src >> kAlphaShift : src & 0xFFU;
  return overFour(src, dst, spread(alpha));
}

/// `tinted` on four texels; `even` and `odd` hold the tint's channels as `evenLanes` would.
inline Four tintFour(Four texels, Lanes even, Lanes odd) {
  return join(div255(evenLanes(texels) * even + 128), div255(oddLanes(texels) * odd + 128));
}

/// The alpha bytes of four pixels ANDed (all opaque: kAlphaPair) and ORed (all clear: 0).
inline std::uint64_t alphasAnd(Four p) {
  const Halves h = as<Halves>(p);
  return h[0] & h[1] & kAlphaPair;
}
inline std::uint64_t alphasOr(Four p) {
  const Halves h = as<Halves>(p);
  return (h[0] | h[1]) & kAlphaPair;
}

/// Four texels over dst[0..3]: copied when all are opaque, left out when all are clear.
inline void paintFour(Pixel* dst, Four texels) {
  if (alphasAnd(texels) == kAlphaPair) {
    storeFour(dst, texels);
  } else if (alphasOr(texels) != 0) {
    storeFour(dst, blendFour(texels, loadFour(dst)));
  }
}

inline Pixel texelAt(const std::uint8_t* row, int column) {
  return load(row + static_cast<std::size_t>(column) * 4);
}

inline Four texelsAt(const std::uint8_t* row, const int* columns) {
  return Four{texelAt(row, columns[0]), texelAt(row, columns[1]), texelAt(row, columns[2]),
              texelAt(row, columns[3])};
}

/// The next texel of `walk`, stepping it on.
inline Pixel step(TexelWalk& walk) {
  constexpr int kBits = TexelWalk::kWalkBits;
  const Pixel texel = load(walk.texels + ((walk.v >> kBits) * walk.width + (walk.u >> kBits)) * 4);
  walk.u += walk.du;
  walk.v += walk.dv;
  return texel;
}

inline Four stepFour(TexelWalk& walk) {
  const Pixel a = step(walk);
  const Pixel b = step(walk);
  const Pixel c = step(walk);
  return Four{a, b, c, step(walk)};
}

} // namespace

void blendRow(Pixel* dst, const std::uint8_t* src, int count) {
  int i = 0;
  for (; i + 4 <= count; i += 4)
    paintFour(dst + i, loadFour(src + static_cast<std::size_t>(i) * 4));
  for (; i < count; ++i)
    put(dst + i, load(src + static_cast<std::size_t>(i) * 4));
}

void blendRowTinted(Pixel* dst, const std::uint8_t* src, int count, Tint tint) {
  int i = 0;
  const Pixel factors = pack(tint.r, tint.g, tint.b, tint.a);
  const Four all{factors, factors, factors, factors};
  const Lanes even = evenLanes(all);
  const Lanes odd = oddLanes(all);
  for (; i + 4 <= count; i += 4) {
    const Four texels = loadFour(src + static_cast<std::size_t>(i) * 4);
    if (alphasOr(texels) == 0) continue;
    const Four t = tintFour(texels, even, odd);
    storeFour(dst + i, blendFour(t, loadFour(dst + i)));
  }
  for (; i < count; ++i)
    put(dst + i, tinted(load(src + static_cast<std::size_t>(i) * 4), tint));
}

void blendColumns(Pixel* dst, const std::uint8_t* row, const int* columns, int count) {
  int i = 0;
  for (; i + 4 <= count; i += 4)
    paintFour(dst + i, texelsAt(row, columns + i));
  for (; i < count; ++i)
    put(dst + i, texelAt(row, columns[i]));
}

void blendEveryOther(Pixel* dst, const std::uint8_t* src, int count, bool opaque) {
  int i = 0;
  // Eight texels are read for four pixels; the last of them lies beyond the row's texels
  // unless another pixel follows.
  const auto evens = [src](int at) {
    const std::uint8_t* p = src + static_cast<std::size_t>(at) * 8;
    return __builtin_shufflevector(loadFour(p), loadFour(p + 16), 0, 2, 4, 6);
  };
  if (opaque) {
    for (; i + 4 < count; i += 4)
      storeFour(dst + i, evens(i));
    for (; i < count; ++i)
      dst[i] = load(src + static_cast<std::size_t>(i) * 8);
    return;
  }
  for (; i + 4 < count; i += 4)
    paintFour(dst + i, evens(i));
  for (; i < count; ++i)
    put(dst + i, load(src + static_cast<std::size_t>(i) * 8));
}

void copyColumns(Pixel* dst, const std::uint8_t* row, const int* columns, int count) {
  int i = 0;
  for (; i + 4 <= count; i += 4)
    storeFour(dst + i, texelsAt(row, columns + i));
  for (; i < count; ++i)
    dst[i] = texelAt(row, columns[i]);
}

void blendWalk(Pixel* dst, TexelWalk walk, int count) {
  int i = 0;
  for (; i + 4 <= count; i += 4)
    paintFour(dst + i, stepFour(walk));
  for (; i < count; ++i)
    put(dst + i, step(walk));
}

void copyWalk(Pixel* dst, TexelWalk walk, int count) {
  int i = 0;
  for (; i + 4 <= count; i += 4)
    storeFour(dst + i, stepFour(walk));
  for (; i < count; ++i)
    dst[i] = step(walk);
}

void fillRow(Pixel* dst, int count, Pixel colour, unsigned alpha) {
  if (alpha == 0 || count <= 0) return;
  colour |= kAlphaMask;
  if (alpha == 255) {
    std::fill(dst, dst + count, colour);
    return;
  }
  int i = 0;
  const Four colours{colour, colour, colour, colour};
  const Lanes a = spread(Four{alpha, alpha, alpha, alpha});
  for (; i + 4 <= count; i += 4)
    storeFour(dst + i, overFour(colours, loadFour(dst + i), a));
  for (; i < count; ++i)
    dst[i] = over(colour, dst[i], alpha);
}

void copyRowSwappingRedBlue(std::uint8_t* dst, const Pixel* src, int count) {
  // Red and blue share the 16-bit halves of a word: a turn of their bits by 16 swaps them.
  constexpr Pixel kRedBlue = kLittleEndian ? 0x00FF00FFU : 0xFF00FF00U;
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    const Four p = loadFour(src + i);
    const Four rb = p & kRedBlue;
    const Four swapped = (p & ~kRedBlue) | (rb << 16) | (rb >> 16);
    std::memcpy(dst + static_cast<std::size_t>(i) * 4, &swapped, sizeof swapped);
  }
  for (; i < count; ++i) {
    const Pixel p = src[i];
    const Pixel rb = p & kRedBlue;
    const Pixel swapped = (p & ~kRedBlue) | (rb << 16U) | (rb >> 16U);
    std::memcpy(dst + static_cast<std::size_t>(i) * 4, &swapped, sizeof swapped);
  }
}

} // namespace engine::pixels

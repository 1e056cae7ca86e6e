#include "software/pixel_rows.h"

#include <algorithm>
#include <cstring>

namespace engine::pixels {

namespace {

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
  Pixel rb = (src & 0x00FF00FFU) * a + (dst & 0x00FF00FFU) * ia + 0x00800080U;
  rb = ((rb + ((rb >> 8) & 0x00FF00FFU)) >> 8) & 0x00FF00FFU;
  Pixel ag = ((src >> 8) & 0x00FF00FFU) * a + ((dst >> 8) & 0x00FF00FFU) * ia + 0x00800080U;
  ag = (ag + ((ag >> 8) & 0x00FF00FFU)) & 0xFF00FF00U;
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

#if defined(__SSE2__)
// SSE2 exists only on little-endian processors: the alpha byte is the fourth of each pixel.

/// (t + (t >> 8)) >> 8 on 16-bit lanes holding x + 128: x / 255 rounded.
inline __m128i div255(__m128i t) {
  return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
}

inline __m128i broadcastAlpha(__m128i px) {
  return _mm_shufflehi_epi16(_mm_shufflelo_epi16(px, _MM_SHUFFLE(3, 3, 3, 3)),
                             _MM_SHUFFLE(3, 3, 3, 3));
}

/// Two pixels widened to 16-bit lanes: `s` over `d` with s's own alpha, as `over` does.
inline __m128i over16(__m128i s, __m128i d) {
  const __m128i a = broadcastAlpha(s);
  const __m128i ia = _mm_sub_epi16(_mm_set1_epi16(255), a);
  s = _mm_or_si128(s, _mm_set_epi16(255, 0, 0, 0, 255, 0, 0, 0));
  const __m128i t = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(s, a), _mm_mullo_epi16(d, ia)),
                                  _mm_set1_epi16(128));
  return div255(t);
}

inline __m128i loadPixels(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }

inline void storePixels(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

inline __m128i alphaBytes() { return _mm_set1_epi32(static_cast<int>(0xFF000000U)); }

/// 0xFFFF when all four pixels have alpha 255 (`wanted` = alpha bytes) or 0 (`wanted` = 0).
inline int alphasAre(__m128i s, __m128i wanted) {
  return _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(s, alphaBytes()), wanted));
}
#endif

} // namespace

void blendRow(Pixel* dst, const std::uint8_t* src, int count) {
  int i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; i + 4 <= count; i += 4) {
    const __m128i s = loadPixels(src + static_cast<std::size_t>(i) * 4);
    // Sprites are mostly wholly opaque or wholly clear; only their edges blend.
    if (alphasAre(s, alphaBytes()) == 0xFFFF) {
      storePixels(dst + i, s);
      continue;
    }
    if (alphasAre(s, zero) == 0xFFFF) continue;
    const __m128i d = loadPixels(dst + i);
    const __m128i lo = over16(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(d, zero));
    const __m128i hi = over16(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(d, zero));
    storePixels(dst + i, _mm_packus_epi16(lo, hi));
  }
#endif
  for (; i < count; ++i)
    put(dst + i, load(src + static_cast<std::size_t>(i) * 4));
}

void blendRowTinted(Pixel* dst, const std::uint8_t* src, int count, Tint tint) {
  int i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const auto r = static_cast<short>(tint.r);
  const auto g = static_cast<short>(tint.g);
  const auto b = static_cast<short>(tint.b);
  const auto a = static_cast<short>(tint.a);
  const __m128i factors = _mm_set_epi16(a, b, g, r, a, b, g, r);
  const __m128i half = _mm_set1_epi16(128);
  for (; i + 4 <= count; i += 4) {
    const __m128i s = loadPixels(src + static_cast<std::size_t>(i) * 4);
    if (alphasAre(s, zero) == 0xFFFF) continue;
    const __m128i slo =
        div255(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(s, zero), factors), half));
    const __m128i shi =
        div255(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(s, zero), factors), half));
    const __m128i d = loadPixels(dst + i);
    const __m128i lo = over16(slo, _mm_unpacklo_epi8(d, zero));
    const __m128i hi = over16(shi, _mm_unpackhi_epi8(d, zero));
    storePixels(dst + i, _mm_packus_epi16(lo, hi));
  }
#endif
  for (; i < count; ++i)
    put(dst + i, tinted(load(src + static_cast<std::size_t>(i) * 4), tint));
}

void fillRow(Pixel* dst, int count, Pixel colour, unsigned alpha) {
  if (alpha == 0 || count <= 0) return;
  colour |= kAlphaMask;
  if (alpha == 255) {
    std::fill(dst, dst + count, colour);
    return;
  }
  int i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i a = _mm_set1_epi16(static_cast<short>(alpha));
  const __m128i ia = _mm_set1_epi16(static_cast<short>(255 - alpha));
  const __m128i c = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(colour)), zero);
  const __m128i scaled = _mm_add_epi16(_mm_mullo_epi16(c, a), _mm_set1_epi16(128));
  for (; i + 4 <= count; i += 4) {
    const __m128i d = loadPixels(dst + i);
    const __m128i lo =
        div255(_mm_add_epi16(scaled, _mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), ia)));
    const __m128i hi =
        div255(_mm_add_epi16(scaled, _mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), ia)));
    storePixels(dst + i, _mm_packus_epi16(lo, hi));
  }
#endif
  for (; i < count; ++i)
    dst[i] = over(colour, dst[i], alpha);
}

void copyRowSwappingRedBlue(std::uint8_t* dst, const Pixel* src, int count) {
  int i = 0;
#if defined(__SSE2__)
  // Red and blue are the low bytes of the two 16-bit halves: a turn of each word by 16 bits
  // swaps them.
  const __m128i redBlue = _mm_set1_epi32(0x00FF00FF);
  for (; i + 4 <= count; i += 4) {
    const __m128i p = loadPixels(src + i);
    const __m128i rb = _mm_and_si128(p, redBlue);
    const __m128i turned = _mm_or_si128(_mm_slli_epi32(rb, 16), _mm_srli_epi32(rb, 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + static_cast<std::size_t>(i) * 4),
                     _mm_or_si128(_mm_andnot_si128(redBlue, p), turned));
  }
#endif
  for (; i < count; ++i) {
    const Pixel p = src[i];
    const Pixel swapped = kLittleEndian
                              ? (p & 0xFF00FF00U) | ((p & 0xFFU) << 16U) | ((p >> 16U) & 0xFFU)
                              : (p & 0x00FF00FFU) | ((p & 0xFF00U) << 16U) | ((p >> 16U) & 0xFF00U);
    std::memcpy(dst + static_cast<std::size_t>(i) * 4, &swapped, sizeof swapped);
  }
}

} // namespace engine::pixels

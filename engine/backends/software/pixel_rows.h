#pragma once

// Row kernels of the software rasteriser: straight-alpha "over" on runs of RGBA8 pixels, in
// integer math (x * y / 255 rounded exactly), four pixels a step with SSE2 where the compiler
// targets it and one at a time elsewhere; both give the same bytes.

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace engine::pixels {

/// One pixel: bytes R, G, B, A in memory order.
using Pixel = std::uint32_t;

inline constexpr bool kLittleEndian = std::endian::native == std::endian::little;
/// The alpha byte of a pixel word.
inline constexpr Pixel kAlphaMask = kLittleEndian ? 0xFF000000U : 0x000000FFU;

constexpr Pixel pack(unsigned r, unsigned g, unsigned b, unsigned a) {
  if constexpr (kLittleEndian) return r | (g << 8) | (b << 16) | (a << 24);
  return (r << 24) | (g << 16) | (b << 8) | a;
}

/// Channel 0 (R) to 3 (A) of a pixel word.
constexpr unsigned channel(Pixel p, int index) {
  const int shift = kLittleEndian ? index * 8 : (3 - index) * 8;
  return (p >> shift) & 0xFFU;
}

/// The pixel at `bytes` (R, G, B, A).
inline Pixel load(const std::uint8_t* bytes) {
  Pixel p;
  std::memcpy(&p, bytes, sizeof p);
  return p;
}

/// Four pixels into out[0..3] with one store: the row kernels read them back four at a time,
/// and a wide load of several narrow stores still in flight would stall.
inline void storeFour(Pixel* out, Pixel a, Pixel b, Pixel c, Pixel d) {
#if defined(__SSE2__)
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                   _mm_set_epi32(static_cast<int>(d), static_cast<int>(c), static_cast<int>(b),
                                 static_cast<int>(a)));
#else
  out[0] = a;
  out[1] = b;
  out[2] = c;
  out[3] = d;
#endif
}

/// Multipliers (0..255, 255 keeps a channel) applied to texels before they are blended.
struct Tint {
  unsigned r = 255, g = 255, b = 255, a = 255;
};

/// `count` texels at `src` (bytes R, G, B, A) over the pixels at `dst`.
void blendRow(Pixel* dst, const std::uint8_t* src, int count);
/// `blendRow` with every texel channel first multiplied by `tint` / 255.
void blendRowTinted(Pixel* dst, const std::uint8_t* src, int count, Tint tint);
/// `colour` (its alpha byte ignored) with coverage `alpha` (0..255) over `count` pixels.
void fillRow(Pixel* dst, int count, Pixel colour, unsigned alpha);
/// `count` pixels from `src` to `dst` with the red and blue bytes swapped: bytes B, G, R, A in
/// memory, the order of a little-endian ARGB8888 word (what X11 displays of depth 24 take).
void copyRowSwappingRedBlue(std::uint8_t* dst, const Pixel* src, int count);

} // namespace engine::pixels

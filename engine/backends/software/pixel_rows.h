#pragma once

// Row kernels of the software rasteriser: straight-alpha "over" on runs of RGBA8 pixels, in
// integer math (x * y / 255 rounded exactly), four pixels a step in GCC / clang vector types
// (SSE2, NEON or wasm SIMD where the target has them; plain integer code, with the same
// results, where it has none). Groups of four texels that are all opaque are copied and all
// clear skipped; the rest blend. The row tails go one pixel at a time, with the same bytes.

#include <bit>
#include <cstdint>
#include <cstring>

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

/// Four pixels, one per lane, lane 0 lowest in memory.
using Four = std::uint32_t __attribute__((vector_size(16)));

/// Four pixels into out[0..3] with one store: the row kernels read them back four at a time,
/// and a wide load of several narrow stores still in flight would stall.
inline void storeFour(Pixel* out, Pixel a, Pixel b, Pixel c, Pixel d) {
  const Four four{a, b, c, d};
  std::memcpy(out, &four, sizeof four);
}

/// Multipliers (0..255, 255 keeps a channel) applied to texels before they are blended.
struct Tint {
  unsigned r = 255, g = 255, b = 255, a = 255;
};

/// `count` texels at `src` (bytes R, G, B, A) over the pixels at `dst`.
void blendRow(Pixel* dst, const std::uint8_t* src, int count);
/// `blendRow` with every texel channel first multiplied by `tint` / 255.
void blendRowTinted(Pixel* dst, const std::uint8_t* src, int count, Tint tint);
/// The texels at `row + 4 * columns[i]` over dst[i], for i in [0, count): a row of an upright
/// quad drawn at another scale than 1:1.
void blendColumns(Pixel* dst, const std::uint8_t* row, const int* columns, int count);
/// The texels 0, 2, 4 ... of `src` over (or, when `opaque`, copied onto) the `count` pixels at
/// `dst`: a row of an upright quad drawn at half scale.
void blendEveryOther(Pixel* dst, const std::uint8_t* src, int count, bool opaque);
/// The same texels copied as they are (a plain quad of an opaque texture).
void copyColumns(Pixel* dst, const std::uint8_t* row, const int* columns, int count);
/// Texels along a straight line through a texture in fixed point (kWalkBits of fraction):
/// texel (u >> kWalkBits, v >> kWalkBits) first, then each step adds du and dv. Every texel
/// walked lies inside the texture.
struct TexelWalk {
  static constexpr int kWalkBits = 32;
  const std::uint8_t* texels = nullptr;
  std::int64_t width = 0;
  std::int64_t u = 0, v = 0, du = 0, dv = 0;
};
/// `count` texels of `walk` over the pixels at `dst` (a row of a turned or skewed quad).
void blendWalk(Pixel* dst, TexelWalk walk, int count);
/// The same texels copied as they are (a plain quad of an opaque texture, or into a buffer).
void copyWalk(Pixel* dst, TexelWalk walk, int count);
/// `colour` (its alpha byte ignored) with coverage `alpha` (0..255) over `count` pixels.
void fillRow(Pixel* dst, int count, Pixel colour, unsigned alpha);
/// `count` pixels from `src` to `dst` with the red and blue bytes swapped: bytes B, G, R, A in
/// memory, the order of a little-endian ARGB8888 word (what X11 displays of depth 24 take).
void copyRowSwappingRedBlue(std::uint8_t* dst, const Pixel* src, int count);

} // namespace engine::pixels

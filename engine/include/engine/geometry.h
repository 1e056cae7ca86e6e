/*
 * Supplies the 2D value types, all copied freely and holding no shared state. Positions, sizes and
 * rectangles are in floats and colours in bytes, and their equality is exact, with no tolerance.
 * Affine maps points, chains with other transforms and can be undone through its inverse.
 */
#pragma once

#include <cmath>
#include <cstdint>

namespace engine {

struct Vec2 {
  float x = 0;
  float y = 0;
  friend Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
  friend Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
  friend Vec2 operator*(Vec2 a, float s) { return {a.x * s, a.y * s}; }
  friend bool operator==(Vec2 a, Vec2 b) = default;
};

struct Size {
  float width = 0;
  float height = 0;
  friend bool operator==(Size a, Size b) = default;
};

struct Rect {
  Vec2 origin;
  Size size;
  [[nodiscard]] float getMinX() const { return origin.x; }
  [[nodiscard]] float getMaxX() const { return origin.x + size.width; }
  [[nodiscard]] float getMinY() const { return origin.y; }
  [[nodiscard]] float getMaxY() const { return origin.y + size.height; }
  /// Edge-inclusive on all four sides.
  [[nodiscard]] bool containsPoint(Vec2 p) const {
    // A zero-size rectangle still contains its origin, while a negative width or height matches no
    // point because the minimum exceeds the maximum.
    return p.x >= getMinX() && p.x <= getMaxX() && p.y >= getMinY() && p.y <= getMaxY();
  }
  friend bool operator==(const Rect& a, const Rect& b) = default;
};

struct Color3B {
  std::uint8_t r = 255;
  std::uint8_t g = 255;
  std::uint8_t b = 255;
  friend bool operator==(Color3B a, Color3B b) = default;
};

struct Color4B {
  std::uint8_t r = 255;
  std::uint8_t g = 255;
  std::uint8_t b = 255;
  std::uint8_t a = 255;
  friend bool operator==(Color4B a, Color4B b) = default;
};

/// 2D affine transform: x' = a*x + c*y + tx, y' = b*x + d*y + ty.
struct Affine {
  // The defaults form the identity, which leaves points unchanged.
  float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

  [[nodiscard]] Vec2 apply(Vec2 p) const {
    return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty};
  }
  /// `*this` applied after `inner`.
  [[nodiscard]] Affine compose(const Affine& inner) const {
    // Order matters: a scale by 2 composed with an inner shift of 3 gives tx = 6, the reverse
    // gives tx = 3.
    return {a * inner.a + c * inner.b,        b * inner.a + d * inner.b,
            a * inner.c + c * inner.d,        b * inner.c + d * inner.d,
            a * inner.tx + c * inner.ty + tx, b * inner.tx + d * inner.ty + ty};
  }
  [[nodiscard]] Affine inverse() const {
    float det = a * d - b * c;
    // A collapsed transform, such as a scale of 0 on one axis, has no inverse; the identity is
    // returned instead of dividing by zero.
    if (det == 0) return {};
    float id = 1.0F / det;
    // The shift is undone in the inverted axes: scale 2 with tx = 10 has det 4 and gives scale 0.5
    // with tx = -5, so 16 maps back to 3.
    return {d * id, -b * id, -c * id, a * id, (c * ty - d * tx) * id, (b * tx - a * ty) * id};
  }
};

} // namespace engine

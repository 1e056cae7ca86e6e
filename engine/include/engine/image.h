#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace engine {

/// A decoded picture: straight (not premultiplied) RGBA, 8 bits a channel, rows top first.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

/// Largest width or height, in pixels, the decoders accept (a guard against corrupt headers).
inline constexpr int kMaxImageDimension = 8192;

/// PNG of any colour type and bit depth (palette, grey, 16-bit, tRNS, interlaced). Each decoder
/// returns nullopt after one log line naming `name` when the data is corrupt, truncated or of a
/// kind it does not read. Safe from any thread.
[[nodiscard]] std::optional<Image> decodePng(std::span<const std::uint8_t> data,
                                             const std::string& name);
/// Baseline or progressive JPEG, RGB or grey.
[[nodiscard]] std::optional<Image> decodeJpeg(std::span<const std::uint8_t> data,
                                              const std::string& name);
/// zlib-compressed PVR v3 RGBA8888 (docs/texture_formats.md).
[[nodiscard]] std::optional<Image> decodePvrCcz(std::span<const std::uint8_t> data,
                                                const std::string& name);
/// Chooses the decoder by the data's signature, whatever the file is called.
[[nodiscard]] std::optional<Image> decodeImage(std::span<const std::uint8_t> data,
                                               const std::string& name);

/// The picture in the file at `path` (any format `decodeImage` reads); nullopt, with a log line,
/// when the file cannot be read or decoded.
[[nodiscard]] std::optional<Image> loadImageFile(const std::string& path);

/// An 8-bit RGBA PNG in memory; empty (logged) when the sizes do not match `rgba`.
[[nodiscard]] std::vector<std::uint8_t> encodePng(int width, int height,
                                                  std::span<const std::uint8_t> rgba);
/// Writes `rgba` (width * height * 4 bytes, rows top first) as a PNG file, for screenshots.
/// False, with a log line, when the sizes do not match or the file cannot be written.
bool writePng(const std::string& path, int width, int height, std::span<const std::uint8_t> rgba);
/// A `.pvr.ccz` file image of `rgba` as the engine reads it; empty (logged) on a size mismatch.
[[nodiscard]] std::vector<std::uint8_t> encodePvrCcz(int width, int height,
                                                     std::span<const std::uint8_t> rgba);

} // namespace engine

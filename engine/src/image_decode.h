#pragma once

#include "engine/image.h"

#include <cstdint>
#include <span>
#include <string>

namespace engine {

enum class ImageFormat { Unknown, Png, Jpeg, PvrCcz };

/// By the leading signature bytes only.
[[nodiscard]] ImageFormat detectImageFormat(std::span<const std::uint8_t> data);

/// Largest image file read, bytes: far above any texture of kMaxImageDimension.
inline constexpr std::uintmax_t kMaxImageFileBytes = 64u << 20;

/// Bytes of a whole file; false when it cannot be read or is larger than kMaxImageFileBytes.
bool readFileBytes(const std::string& path, std::vector<std::uint8_t>& bytes);

} // namespace engine

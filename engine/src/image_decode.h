#pragma once

#include "engine/image.h"

#include <cstdint>
#include <span>
#include <string>

namespace engine {

enum class ImageFormat { Unknown, Png, Jpeg, PvrCcz };

/// By the leading signature bytes only.
[[nodiscard]] ImageFormat detectImageFormat(std::span<const std::uint8_t> data);

/// Bytes of a whole file; false when it cannot be read.
bool readFileBytes(const std::string& path, std::vector<std::uint8_t>& bytes);

} // namespace engine

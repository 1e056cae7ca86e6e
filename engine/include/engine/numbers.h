#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

/// Numbers read from and written as text the same way on every platform and C++ library:
/// plain decimal syntax only, the C locale's '.' whatever locale the process runs in, and
/// correctly rounded conversions, so a script, a plist or a timer means the same everywhere.

/// A decimal number: optional '-', digits with an optional fraction, optional exponent
/// ("-1.5", "2", ".5", "3e-2"). Rejects empty text, a leading '+', spaces, hex, "inf", "nan",
/// trailing characters and values that do not fit a double.
[[nodiscard]] bool parseNumber(std::string_view text, double& value);
/// A whole number in base 10 with an optional '-'; false when it does not fit.
[[nodiscard]] bool parseInteger(std::string_view text, int& value);
[[nodiscard]] bool parseInteger(std::string_view text, std::int64_t& value);
[[nodiscard]] bool parseInteger(std::string_view text, std::uint32_t& value);

/// The shortest decimal text that reads back as exactly `value` ("0.1" for 0.1F).
[[nodiscard]] std::string shortestDecimal(float value);
/// The double nearest to the shortest decimal of `value`: 0.1F gives 0.1, not 0.100000001490116.
[[nodiscard]] double doubleFromDecimal(float value);

} // namespace engine

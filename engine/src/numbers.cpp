/*
 * Converts between text and numbers regardless of the process's locale. Decimal text is checked
 * against a strict grammar before a classic-locale stream reads it, while integers go through
 * `from_chars`; the parsers write their output argument only on success. In the other direction, a
 * float is turned into the shortest text that reads back as the same float, and the conversion to
 * double goes by way of that text.
 */
#include "engine/numbers.h"

#include <charconv>
#include <cmath>
#include <iomanip>
#include <limits>
#include <locale>
#include <sstream>

namespace engine {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

/// True when `text` is exactly -? (digits [. digits?] | . digits) ([eE] [+-]? digits)?.
bool isDecimalSyntax(std::string_view text) {
  std::size_t at = 0;
  auto digits = [&] {
    const std::size_t start = at;
    while (at < text.size() && isDigit(text[at]))
      ++at;
    return at - start;
  };
  if (at < text.size() && text[at] == '-') ++at;
  std::size_t mantissa = digits();
  if (at < text.size() && text[at] == '.') {
    ++at;
    mantissa += digits();
  }
  // One digit on either side of the point is enough: "5." and ".5" pass, while "", "-" and ".e3"
  // stop here.
  if (mantissa == 0) return false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    if (digits() == 0) return false;
  }
  return at == text.size();
}

/// Streams with the classic locale convert with the C library's correctly rounded routines
/// and never see the process's locale; the floating-point `from_chars` is missing from some
/// of the C++ libraries the game ships with.
template <class T> bool readClassic(std::string_view text, T& value) {
  std::istringstream stream{std::string(text)};
  stream.imbue(std::locale::classic());
  T read{};
  stream >> read;
  if (stream.fail() || !std::isfinite(read)) return false;
  value = read;
  return true;
}

template <class T> bool parseWhole(std::string_view text, T& value) {
  if (text.empty()) return false;
  const auto* end = text.data() + text.size();
  T read{};
  const auto [ptr, ec] = std::from_chars(text.data(), end, read);
  // `ptr != end` refuses trailing characters, as in "12px". An error code covers text with no
  // number and values outside T's range, such as "-1" for the unsigned overload.
  if (ec != std::errc() || ptr != end) return false;
  value = read;
  return true;
}

} // namespace

bool parseNumber(std::string_view text, double& value) {
  return isDecimalSyntax(text) && readClassic(text, value);
}

bool parseInteger(std::string_view text, int& value) { return parseWhole(text, value); }
bool parseInteger(std::string_view text, std::int64_t& value) { return parseWhole(text, value); }
bool parseInteger(std::string_view text, std::uint32_t& value) { return parseWhole(text, value); }

std::string shortestDecimal(float value) {
  if (!std::isfinite(value)) return value != value ? "nan" : (value < 0 ? "-inf" : "inf");
  std::string text;
  // Nine digits (`max_digits10`) tell any two floats apart, so the last round is precise enough;
  // 0.1F already stops at one digit with "0.1".
  for (int digits = 1; digits <= std::numeric_limits<float>::max_digits10; ++digits) {
    std::ostringstream stream;
    stream.imbue(std::locale::classic());
    stream << std::setprecision(digits) << value;
    text = stream.str();
    float back = 0;
    if (readClassic(text, back) && back == value) break;
  }
  return text;
}

// Widening 0.1F directly gives about 0.100000001; reading its shortest text "0.1" gives the double
// nearest to 0.1 instead.
double doubleFromDecimal(float value) {
  double read = static_cast<double>(value);
  if (!std::isfinite(value)) return read;
  return readClassic(shortestDecimal(value), read) ? read : static_cast<double>(value);
}

} // namespace engine

/*
 * Checks the conversions between text and numbers: which spellings are accepted, what happens at
 * the limits of a type, and that a float written as text reads back as the same float. The last
 * test repeats the basic conversions under a changed global locale.
 */
#include "engine/numbers.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <locale>
#include <string>

namespace {

struct NumberCase {
  const char* text;
  bool valid;
  double value;
};

TEST(NumbersTest, ParseNumberTakesPlainDecimalsOnly) {
  const NumberCase cases[] = {
      {"0", true, 0.0},     {"-1.5", true, -1.5},   {"2.", true, 2.0},   {".5", true, 0.5},
      {"3e-2", true, 0.03}, {"1E+3", true, 1000.0}, {"0.1", true, 0.1},  {"", false, 0},
      {"+1", false, 0},     {" 1", false, 0},       {"1 ", false, 0},    {"1,5", false, 0},
      {"0x10", false, 0},   {"inf", false, 0},      {"nan", false, 0},   {"1e", false, 0},
      {"-", false, 0},      {".", false, 0},        {"1e999", false, 0}, {"12abc", false, 0},
      {"--1", false, 0},
  };
  for (const auto& c : cases) {
    // A value absent from the table, so the second check shows that a failed parse leaves the
    // output untouched.
    double value = -7;
    EXPECT_EQ(engine::parseNumber(c.text, value), c.valid) << '"' << c.text << '"';
    EXPECT_EQ(value, c.valid ? c.value : -7) << '"' << c.text << '"';
  }
}

TEST(NumbersTest, ParseIntegerRejectsWhatDoesNotFit) {
  int small = 0;
  EXPECT_TRUE(engine::parseInteger("-2147483648", small));
  EXPECT_EQ(small, INT32_MIN);
  // One past the largest 32-bit int; it must fail instead of wrapping.
  EXPECT_FALSE(engine::parseInteger("2147483648", small));
  EXPECT_FALSE(engine::parseInteger("", small));
  EXPECT_FALSE(engine::parseInteger("1.0", small));
  std::uint32_t seed = 0;
  EXPECT_TRUE(engine::parseInteger("4294967295", seed));
  EXPECT_EQ(seed, 4294967295U);
  // A minus sign is refused for an unsigned target and not wrapped to 4294967295.
  EXPECT_FALSE(engine::parseInteger("-1", seed));
}

TEST(NumbersTest, ShortestDecimalReadsBackExactly) {
  EXPECT_EQ(engine::shortestDecimal(0.1F), "0.1");
  EXPECT_EQ(engine::shortestDecimal(2.5F), "2.5");
  EXPECT_EQ(engine::shortestDecimal(1.0F / 3.0F), "0.33333334");
  // A plain cast of 0.15F to double gives about 0.150000006; going through the shortest decimal
  // gives the double nearest to 0.15.
  EXPECT_EQ(engine::doubleFromDecimal(0.15F), 0.15);
  EXPECT_EQ(engine::doubleFromDecimal(1.0F / 3.0F), 0.33333334);
  for (float value : {1e-7F, 123456.789F, 3.4e38F, -0.3F}) {
    double back = 0;
    ASSERT_TRUE(engine::parseNumber(engine::shortestDecimal(value), back));
    EXPECT_EQ(static_cast<float>(back), value);
  }
}

/// Writes and reads "1,5" for one and a half.
struct CommaDecimal : std::numpunct<char> {
  [[nodiscard]] char do_decimal_point() const override { return ','; }
};

// A program whose global locale writes "1,5" must still read and write "1.5".
TEST(NumbersTest, TheGlobalLocaleChangesNothing) {
  // The locale takes ownership of the facet, so it is not deleted here.
  const std::locale before =
      std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
  double value = 0;
  const bool parsed = engine::parseNumber("1.5", value);
  const std::string written = engine::shortestDecimal(1.5F);
  const double seconds = engine::doubleFromDecimal(0.1F);
  // Restored before the checks, so their messages and later tests run under the previous locale.
  std::locale::global(before);
  EXPECT_TRUE(parsed);
  EXPECT_EQ(value, 1.5);
  EXPECT_EQ(written, "1.5");
  EXPECT_EQ(seconds, 0.1);
}

} // namespace

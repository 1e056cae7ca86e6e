// Legibility of what a new player reads first: the level goal of a rescue level, drawn with the
// real assets at one pixel a design unit.

#include "engine/image.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

/// Relative luminance of an sRGB colour (0 black .. 1 white).
double luminance(const std::uint8_t* rgb) {
  double sum = 0;
  const double weights[3] = {0.2126, 0.7152, 0.0722};
  for (int i = 0; i < 3; ++i) {
    const double c = rgb[i] / 255.0;
    sum += weights[i] * (c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
  }
  return sum;
}

double contrast(double a, double b) { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); }

/// First level of the campaign whose file says it is a rescue level (type 2); 0 when none is.
int firstRescueLevel() {
  for (int n = 1; n <= 40; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "/res/XML/%03d.xml", n);
    std::ifstream in(std::string(QUOBI_ASSETS_DIR) + name);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (text.find("<type>2</type>") != std::string::npos) return n;
  }
  return 0;
}

const nlohmann::json* findLabel(const nlohmann::json& node, const std::string& prefix) {
  if (node["text"].is_string() && node["text"].get<std::string>().rfind(prefix, 0) == 0) {
    return &node;
  }
  for (const auto& child : node["children"]) {
    if (const auto* found = findLabel(child, prefix)) return found;
  }
  return nullptr;
}

TEST(LegibilityTest, RescueGoalTextStandsOutFromItsPanel) {
  const int level = firstRescueLevel();
  ASSERT_GT(level, 0) << "no rescue level in the campaign";
  test_support::TempDir dir;
  dir.write("data/settings.json", "{\"curLevel\": " + std::to_string(level - 1) + "}\n");
  const int status = test_support::runProgram(
      QUOBI_RUNNER_EXE, dir,
      {"--headless", "--start", "play", "--data-dir", dir.file("data"), "--frame", "800x1280",
       "--run-for", "5", "--dump", "d.json", "--screenshot", "goal.png"});
  ASSERT_EQ(status, 0) << dir.read("stderr.txt");
  const auto dump = nlohmann::json::parse(dir.read("d.json"));
  const nlohmann::json* label = findLabel(dump["scene"], "The rescue of the");
  ASSERT_NE(label, nullptr) << "the level goal shows no rescue sentence at 5 s";

  std::ifstream in(dir.file("goal.png"), std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                        std::istreambuf_iterator<char>()};
  const auto picture = engine::decodePng(bytes, "goal.png");
  ASSERT_TRUE(picture.has_value());
  // The label's box in pixels (one a unit; window y runs down).
  const double w = (*label)["w"].get<double>() * (*label)["scaleX"].get<double>();
  const double h = (*label)["h"].get<double>() * (*label)["scaleY"].get<double>();
  const double left = (*label)["worldX"].get<double>() - (*label)["anchorX"].get<double>() * w;
  const double bottom = (*label)["worldY"].get<double>() - (*label)["anchorY"].get<double>() * h;
  std::vector<double> lum;
  for (int y = static_cast<int>(1280 - bottom - h); y < static_cast<int>(1280 - bottom); ++y) {
    for (int x = static_cast<int>(left); x < static_cast<int>(left + w); ++x) {
      if (x < 0 || y < 0 || x >= picture->width || y >= picture->height) continue;
      lum.push_back(luminance(
          &picture->rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(picture->width) +
                          static_cast<std::size_t>(x)) *
                         4]));
    }
  }
  ASSERT_GT(lum.size(), 100U);
  // Most of the box is panel; the text covers a good part of the rest, so the 5th or the 95th
  // percentile is text (a picture's border reaching into the box is far fewer pixels).
  std::sort(lum.begin(), lum.end());
  const double panel = lum[lum.size() / 2];
  const double dark = lum[lum.size() / 20];
  const double light = lum[lum.size() - 1 - lum.size() / 20];
  const double ink = std::abs(dark - panel) > std::abs(light - panel) ? dark : light;
  EXPECT_GE(contrast(ink, panel), 4.5) << "text luminance " << ink << ", panel " << panel;
}

} // namespace

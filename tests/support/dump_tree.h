#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace test_support {

/// Whether `node` of a runner dump's "scene", or any node under it, shows `frame`.
inline bool dumpShowsFrame(const nlohmann::json& node, const std::string& frame) {
  if (node.is_null()) return false;
  if (node["frame"].is_string() && node["frame"].get<std::string>() == frame) return true;
  for (const auto& child : node["children"]) {
    if (dumpShowsFrame(child, frame)) return true;
  }
  return false;
}

} // namespace test_support

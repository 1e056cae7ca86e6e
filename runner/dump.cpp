/*
 * Builds a JSON snapshot of the game's state and writes it to disk. dumpStage gathers the running
 * scene, settings, audio, host calls, log and play data from the engine's and the game's shared
 * state, with dumpNode calling itself for each child. Coordinates, times and the floats of the
 * play data pass through roundForDump, and the ordered JSON type keeps keys in the order they are
 * added, so that order is part of the output. dumpText then turns the result into text and
 * writeDump stores it.
 */
#include "dump.h"

#include "app/game_entry.h"
#include "engine/audio.h"
#include "engine/layer.h"
#include "engine/node.h"
#include "engine/settings_store.h"
#include "engine/stage.h"
#include "host/app_activity.h"
#include "whole_file.h"

#include <cmath>
#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

namespace runner {

namespace {

using Json = nlohmann::ordered_json;

/// Whole values print as integers ("w": 76), others with at most 4 decimals.
Json number(double value) {
  // The finite check below looks at the rounded value because scaling a huge input can overflow to
  // infinity; such values become null. 76.00001 rounds to 76 and is stored as an integer, while
  // 0.12346 stays a float, 0.1235. The 1e15 bound keeps the cast well inside the 64-bit range.
  const double rounded = roundForDump(value);
  if (!std::isfinite(rounded)) return nullptr;
  if (std::fabs(rounded) < 1e15 && rounded == std::trunc(rounded)) {
    return static_cast<std::int64_t>(rounded);
  }
  return rounded;
}

/// Times always print as floats ("t": 0.0) so readers see seconds.
Json seconds(double value) { return roundForDump(value); }

/// Drops everything up to the last "::" outside template arguments.
std::string stripNamespaces(const std::string& name) {
  // Depth counts open angle brackets and parentheses, so a "::" within them is ignored. For
  // "engine::Holder<game::Item>" start becomes 8 at the first "::" and stays there, giving
  // "Holder<game::Item>". Parentheses count too, as in "(anonymous namespace)".
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c == '<' || c == '(') ++depth;
    if (c == '>' || c == ')') --depth;
    if (depth == 0 && c == ':' && i + 1 < name.size() && name[i + 1] == ':') start = i + 2;
  }
  return name.substr(start);
}

/// Adds a key known to be new. The ordered object's own insert looks for the key first, which
/// makes building a large object quadratic.
void appendUnique(Json& object, const std::string& key, Json value) {
  // Goes straight to the vector beneath the ordered map, so a repeated key would be stored twice.
  // get_ref throws unless the value is already an object, which is why callers start from
  // Json::object().
  object.get_ref<Json::object_t&>().Container::emplace_back(key, std::move(value));
}

/// Copies JSON from the game into the dump's ordered form, rounding every float.
Json fromGameJson(const nlohmann::ordered_json& value) {
  using Type = nlohmann::ordered_json::value_t;
  // Containers are rebuilt recursively and scalars copied by their exact type, keeping signed and
  // unsigned integers apart. Null and the remaining kinds, such as binary, end as null.
  switch (value.type()) {
  case Type::object: {
    Json object = Json::object();
    for (const auto& [key, item] : value.items())
      appendUnique(object, key, fromGameJson(item));
    return object;
  }
  case Type::array: {
    Json array = Json::array();
    for (const auto& item : value)
      array.push_back(fromGameJson(item));
    return array;
  }
  case Type::number_float:
    // Stays a float even when whole, so 2.0 is written as 2.0, where number() would give 2.
    return roundForDump(value.get<double>());
  case Type::number_integer:
    return value.get<std::int64_t>();
  case Type::number_unsigned:
    return value.get<std::uint64_t>();
  case Type::boolean:
    return value.get<bool>();
  case Type::string:
    return value.get<std::string>();
  default:
    return nullptr;
  }
}

Json dumpSettings() {
  Json settings = Json::object();
  const auto& entries = engine::SettingsStore::instance().entries();
  // Reserving up front spares the underlying vector from moving its entries as it grows.
  settings.get_ref<Json::object_t&>().reserve(entries.size());
  for (const auto& [key, value] : entries) {
    // A flag must stay a JSON boolean, so bool is tried first; the rest are read as 32-bit
    // integers, and std::get throws if the value holds another type.
    if (const auto* flag = std::get_if<bool>(&value)) {
      appendUnique(settings, key, *flag);
    } else {
      appendUnique(settings, key, std::get<std::int32_t>(value));
    }
  }
  return settings;
}

Json dumpAudio() {
  Json audio = Json::array();
  for (const auto& record : engine::Audio::instance().records()) {
    Json entry = Json::object();
    entry["t"] = seconds(record.time);
    entry["op"] = record.op;
    // Keys that do not apply are left out rather than set to null: a "stopMusic" entry has no
    // file, and only "music" has loop.
    if (record.op != "stopMusic") entry["file"] = record.file;
    if (record.op == "music") entry["loop"] = record.loop;
    audio.push_back(std::move(entry));
  }
  return audio;
}

Json dumpHostCalls() {
  Json host = Json::array();
  for (const auto& record : game::hostCalls()) {
    Json entry = Json::object();
    entry["t"] = seconds(record.time);
    entry["method"] = record.method;
    entry["signature"] = record.signature;
    entry["args"] = record.args;
    entry["found"] = record.found;
    host.push_back(std::move(entry));
  }
  return host;
}

} // namespace

double roundForDump(double value) {
  if (!std::isfinite(value)) return value;
  // 1.23456 becomes 12345.6, then 12346, then 1.2346. A tiny negative such as -0.00001 rounds to
  // negative zero, which compares equal to 0 and is replaced by plain 0.0 so that no "-0.0" is
  // printed.
  const double rounded = std::round(value * 10000.0) / 10000.0;
  return rounded == 0 ? 0.0 : rounded;
}

std::string nodeTypeName(const engine::Node& node) {
  // typeid on a reference to a polymorphic object names its dynamic type, so a subclass is
  // reported as itself.
  const char* mangled = typeid(node).name();
  int status = 0;
  // The demangler returns a malloc'ed buffer, hence free as the deleter. If it fails, the mangled
  // name is used instead.
  const std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  return stripNamespaces(status == 0 && demangled ? demangled.get() : mangled);
}

Json dumpNode(const engine::Node& node) {
  const engine::Vec2 position = node.getPosition();
  const engine::Node* parent = node.getParent();
  // A node's position is in its parent's space, so the parent does the conversion; a root's
  // position is taken as it stands.
  const engine::Vec2 world = parent != nullptr ? parent->convertToWorldSpace(position) : position;
  const engine::Vec2 anchor = node.getAnchorPoint();
  const engine::Size size = node.getContentSize();

  Json out = Json::object();
  out["type"] = nodeTypeName(node);
  out["tag"] = node.getTag();
  out["z"] = node.getLocalZOrder();
  out["x"] = number(position.x);
  out["y"] = number(position.y);
  out["worldX"] = number(world.x);
  out["worldY"] = number(world.y);
  out["anchorX"] = number(anchor.x);
  out["anchorY"] = number(anchor.y);
  out["w"] = number(size.width);
  out["h"] = number(size.height);
  out["scaleX"] = number(node.getScaleX());
  out["scaleY"] = number(node.getScaleY());
  out["rotation"] = number(node.getRotation());
  out["opacity"] = node.getOpacity();
  out["visible"] = node.isVisible();
  const std::string frame = node.getDebugFrameName();
  // Frame and text are present for every node, null when there is none. A node that reports an
  // empty text gives "", which differs from null.
  out["frame"] = frame.empty() ? Json(nullptr) : Json(frame);
  std::string text;
  out["text"] = node.getDebugText(text) ? Json(text) : Json(nullptr);
  Json children = Json::array();
  for (const auto& child : node.getChildren())
    children.push_back(dumpNode(*child));
  out["children"] = std::move(children);
  return out;
}

Json dumpStage(const DumpContext& context) {
  auto& stage = engine::Stage::instance();
  const engine::Size visible = stage.getVisibleSize();

  Json out = Json::object();
  out["time"] = seconds(context.time);
  out["frame"] = context.frame;
  // A braced list of pairs that each start with a string becomes a JSON object, not an array; the
  // log entries below rely on the same rule.
  out["visible"] = Json{{"w", number(visible.width)}, {"h", number(visible.height)}};
  const engine::Scene* scene = stage.getRunningScene();
  out["scene"] = scene != nullptr ? dumpNode(*scene) : Json(nullptr);
  out["settings"] = dumpSettings();
  out["audio"] = dumpAudio();
  out["host"] = dumpHostCalls();
  Json log = Json::array();
  // Without a log the key is still written, as an empty array.
  if (context.log != nullptr) {
    for (const auto& line : *context.log) {
      log.push_back(Json{{"t", seconds(line.time)}, {"text", line.text}});
    }
  }
  out["log"] = std::move(log);
  // Unlike the scene, which is null when missing, this key is absent when the game returns no play
  // data.
  if (auto play = game::dumpPlay()) out["play"] = fromGameJson(*play);
  return out;
}

std::string dumpText(const Json& dump) {
  // Replacing invalid UTF-8 keeps a dump writable whatever a log line holds.
  return dump.dump(1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

bool writeDump(const std::string& path, const Json& dump, std::string& error) {
  std::string why;
  // On success error is left untouched, so callers should go by the return value.
  if (writeWholeFile(path, dumpText(dump), why)) return true;
  error = "cannot write the dump file " + path + ": " + why;
  return false;
}

} // namespace runner

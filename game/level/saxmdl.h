#pragma once

#include "engine/ref.h"
#include "engine/xml_reader.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace game {

/// Ordered name -> text pairs, at most one entry per name. Setting a name that is already
/// present moves it to the end with the new value. A set costs O(log n): an index by name stands
/// beside the order.
class SaxRecord {
public:
  /// Most names a record keeps: `levelData` takes 442 values, the rest is margin.
  static constexpr std::size_t kMaxEntries = 512;

  /// False, storing nothing, when `name` is new and the record already holds kMaxEntries.
  bool set(const std::string& name, const std::string& value);
  /// Names in their order.
  [[nodiscard]] std::vector<std::string> names() const;
  /// Empty when the name is absent.
  [[nodiscard]] std::string get(const std::string& name) const;
  /// (name, text) in their order.
  [[nodiscard]] std::vector<std::pair<std::string, std::string>> entries() const;
  [[nodiscard]] std::size_t size() const { return index_.size(); }
  [[nodiscard]] bool empty() const { return index_.empty(); }

private:
  // Order of setting -> entry, and name -> its order key.
  std::map<std::uint64_t, std::pair<std::string, std::string>> order_;
  std::map<std::string, std::uint64_t, std::less<>> index_;
  std::uint64_t nextKey_ = 0;
};

/// Largest level file read, bytes (a level is about 2 KB).
inline constexpr std::uintmax_t kMaxLevelFileBytes = 1u << 20;

/// Event-driven reader that turns an XML document into one record per closing element named
/// `recordName`. Reference counted; `parser` hands it to the autorelease pool, so it lives until
/// the end of the current frame. Main thread only.
class saxmdl : public engine::Ref, public engine::XmlDelegate {
public:
  /// Parses `fileName` (found through the asset lookup) collecting records of `recordElement`;
  /// null when the file cannot be read or is not well-formed XML.
  static saxmdl* parser(const char* fileName, const char* recordElement);

  saxmdl() = default;
  ~saxmdl() override = default;

  void startElement(const std::string& name, const engine::XmlAttributes& attributes) override;
  void endElement(const std::string& name) override;
  void textHandler(const std::string& text) override;

  /// Resolves, logs "<full path>,\r\n<name>" and parses; false when the file cannot be read.
  bool initParse(const char* fileName);
  /// `currentRecord.set`, logging once per record when it is full.
  void setInRecord(const std::string& name, const std::string& value);

  std::string rootName;
  bool started = false;
  std::vector<SaxRecord> records;
  SaxRecord currentRecord;
  std::string recordName;
  std::string currentElement;
  std::string endName;
  std::string textBuffer;
  /// The current record has refused a name (and said so once).
  bool recordFull = false;
};

/// A level value as an integer: leading white space, an optional sign, decimal digits up to the
/// first non-digit; no digits gives 0. Out-of-range values clamp to the int range.
[[nodiscard]] int levelValueToInt(const std::string& text);

} // namespace game

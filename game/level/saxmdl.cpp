/*
 * Turns an XML document into ordered name and text records, and record text into integers.
 * `parser` makes the reader and `initParse` resolves, reads and parses the file; the XML reader
 * then calls back into the element and text handlers. Those fill `currentRecord` with attributes
 * and element text, and the end tag named `recordName` moves it into `records`. `SaxRecord` keeps
 * two maps in step, so a name can be found quickly and the entries still come out in the order
 * they were last set.
 */
#include "level/saxmdl.h"

#include "engine/asset_lookup.h"
#include "engine/log.h"

#include <algorithm>
#include <climits>

namespace game {

bool SaxRecord::set(const std::string& name, const std::string& value) {
  const auto found = index_.find(name);
  if (found != index_.end()) {
    // The old entry leaves the order and comes back under a fresh key: setting a, b, a leaves b
    // (key 1) before a (key 2).
    order_.erase(found->second);
    found->second = nextKey_;
  } else {
    // The limit applies to new names alone; a full record still takes new values for names it
    // holds.
    if (index_.size() >= kMaxEntries) return false;
    index_.emplace(name, nextKey_);
  }
  // `nextKey_` only grows, so the map's key order is the order of setting. The index already holds
  // this key from either branch above.
  order_.emplace(nextKey_++, std::make_pair(name, value));
  return true;
}

std::vector<std::string> SaxRecord::names() const {
  std::vector<std::string> out;
  out.reserve(order_.size());
  for (const auto& [key, entry] : order_)
    out.push_back(entry.first);
  return out;
}

std::string SaxRecord::get(const std::string& name) const {
  const auto found = index_.find(name);
  // `at` finds its entry because `set` changes both maps together.
  return found != index_.end() ? order_.at(found->second).second : std::string{};
}

std::vector<std::pair<std::string, std::string>> SaxRecord::entries() const {
  std::vector<std::pair<std::string, std::string>> out;
  out.reserve(order_.size());
  for (const auto& [key, entry] : order_)
    out.push_back(entry);
  return out;
}

void saxmdl::setInRecord(const std::string& name, const std::string& value) {
  // `set` is tried first even when the record is full, since updates still succeed; the flag
  // silences just the repeated log line.
  if (currentRecord.set(name, value) || recordFull) return;
  recordFull = true;
  engine::log("saxmdl: a record holds at most %zu names; \"%s\" and later new names dropped",
              SaxRecord::kMaxEntries, name.c_str());
}

saxmdl* saxmdl::parser(const char* fileName, const char* recordElement) {
  auto* reader = new saxmdl();
  reader->recordName = recordElement != nullptr ? recordElement : "";
  reader->started = false;
  if (!reader->initParse(fileName)) {
    reader->release();
    return nullptr;
  }
  reader->autorelease();
  return reader;
}

bool saxmdl::initParse(const char* fileName) {
  const std::string name = fileName != nullptr ? fileName : "";
  // The engine's reader takes UTF-8 (expat's default), so there is no encoding step to fail.
  const std::string fullPath =
      engine::AssetLookup::instance().fullPathForFilename(name).value_or("");
  engine::log("%s,\r\n%s", fullPath.c_str(), name.c_str());
  if (fullPath.empty()) {
    engine::log("saxmdl: %s not found", name.c_str());
    return false;
  }
  // Read the resolved path itself: resolving it again could miss under a relative search path.
  const auto contents = engine::AssetLookup::instance().getContents(fullPath, kMaxLevelFileBytes);
  if (!contents) {
    engine::log("saxmdl: cannot read %s", fullPath.c_str());
    return false;
  }
  if (!engine::XmlReader::parse(*contents, *this)) {
    engine::log("saxmdl: %s is not well-formed XML", fullPath.c_str());
    return false;
  }
  return true;
}

void saxmdl::startElement(const std::string& name, const engine::XmlAttributes& attributes) {
  currentElement = name;
  // The first element is taken as the root: its name is kept and its attributes are not stored.
  if (!started) {
    started = true;
    rootName = name;
    return;
  }
  for (const auto& [attribute, value] : attributes)
    setInRecord(attribute, value);
}

void saxmdl::textHandler(const std::string& text) {
  textBuffer = text;
  // Filed under the latest start tag, even when the text follows that element's end tag.
  if (!rootName.empty()) setInRecord(currentElement, textBuffer);
}

void saxmdl::endElement(const std::string& name) {
  endName = name;
  if (endName == recordName) {
    records.push_back(std::move(currentRecord));
    // A moved-from record has no dependable content, so a fresh one replaces it; its keys start
    // from 0 again.
    currentRecord = SaxRecord();
    recordFull = false;
    return;
  }
  if (endName == rootName) {
    started = false;
    rootName.clear();
  }
}

int levelValueToInt(const std::string& text) {
  std::size_t i = 0;
  auto isSpace = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
  };
  while (i < text.size() && isSpace(text[i]))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Capping at each digit keeps a long run of digits from overflowing. The cap is one above
    // INT_MAX so that "-2147483648" still reaches INT_MIN; "99999999999" stops at 2147483648 and
    // the final clamp makes it 2147483647.
    value = std::min<long long>(value, static_cast<long long>(INT_MAX) + 1);
  }
  if (negative) value = -value;
  return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

} // namespace game

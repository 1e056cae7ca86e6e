/*
 * Reads the text form of a bitmap font description into glyph, kerning and page tables and keeps
 * the results for reuse. A load resolves the name to a path, looks in a process-wide cache keyed
 * by that path, and parses the file only on a miss. Parsing cuts the text into lines, turns each
 * into a tag plus a key/value map, and acts on the tag. The common line has to precede page and
 * char lines, and textures are requested only once the whole text has been accepted. The cache has
 * no lock, so loading must stay on one thread.
 */
#include "bmfont.h"

#include "engine/asset_lookup.h"
#include "engine/log.h"

#include <cstdlib>
#include <filesystem>
#include <set>
#include <system_error>

namespace engine {

namespace {

using Fields = std::map<std::string, std::string>;

/// `tag key=value key="quoted value" ...` of one line.
std::string splitLine(const std::string& line, Fields& fields) {
  // The caller reuses one map for all lines; without this, a key absent from this line would show
  // the value of an earlier one.
  fields.clear();
  std::size_t i = 0;
  auto skipSpaces = [&] {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
      ++i;
  };
  skipSpaces();
  const std::size_t tagStart = i;
  while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
    ++i;
  std::string tag = line.substr(tagStart, i - tagStart);
  while (true) {
    skipSpaces();
    if (i >= line.size()) break;
    const std::size_t keyStart = i;
    while (i < line.size() && line[i] != '=' && line[i] != ' ' && line[i] != '\t')
      ++i;
    std::string key = line.substr(keyStart, i - keyStart);
    std::string value;
    if (i < line.size() && line[i] == '=') {
      ++i;
      // Quotes let a value hold spaces: file="a b.png" gives a b.png. There are no escapes, and a
      // missing closing quote takes the rest of the line.
      if (i < line.size() && line[i] == '"') {
        const std::size_t close = line.find('"', i + 1);
        const std::size_t end = close == std::string::npos ? line.size() : close;
        value = line.substr(i + 1, end - i - 1);
        i = close == std::string::npos ? line.size() : close + 1;
      } else {
        const std::size_t valueStart = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
          ++i;
        value = line.substr(valueStart, i - valueStart);
      }
    }
    // A word without '=' is stored with an empty value, and the last of several equal keys wins.
    fields[std::move(key)] = std::move(value);
  }
  return tag;
}

// The whole value must be a decimal number: "-3" passes, "12px" fails. On that failure out already
// holds 12, so callers must go by the result, not by out.
bool number(const Fields& fields, const char* key, long& out) {
  const auto found = fields.find(key);
  if (found == fields.end() || found->second.empty()) return false;
  char* end = nullptr;
  out = std::strtol(found->second.c_str(), &end, 10);
  return *end == '\0';
}

long numberOr(const Fields& fields, const char* key, long fallback) {
  long value = 0;
  return number(fields, key, value) ? value : fallback;
}

std::map<std::string, std::shared_ptr<const BMFont>>& fontCache() {
  static std::map<std::string, std::shared_ptr<const BMFont>> cache;
  return cache;
}

} // namespace

bool BMFont::parse(const std::string& text, const std::string& directory, BMFont& font,
                   std::string& error) {
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  if (text.rfind("BMF", 0) == 0) {
    error = "binary BMFont files are not read, only the text format";
    return false;
  }
  bool haveCommon = false;
  long pageCount = 0;
  std::vector<std::string> pageFiles;
  Fields fields;
  std::size_t lineStart = 0;
  while (lineStart < text.size()) {
    std::size_t lineEnd = text.find('\n', lineStart);
    if (lineEnd == std::string::npos) lineEnd = text.size();
    const std::string tag = splitLine(text.substr(lineStart, lineEnd - lineStart), fields);
    // Advanced before the tag is handled, so the continue statements below move on to the next
    // line.
    lineStart = lineEnd + 1;
    if (tag == "common") {
      long lineHeight = 0;
      if (!number(fields, "lineHeight", lineHeight) || lineHeight <= 0) {
        error = "common line without a positive lineHeight";
        return false;
      }
      font.lineHeight_ = static_cast<float>(lineHeight);
      font.base_ = static_cast<float>(numberOr(fields, "base", lineHeight));
      pageCount = numberOr(fields, "pages", 1);
      if (pageCount < 1 || pageCount > 64) {
        error = "page count out of range";
        return false;
      }
      // One empty slot per page, filled by id, so page lines may come in any order. The range
      // check above bounds this allocation.
      pageFiles.assign(static_cast<std::size_t>(pageCount), std::string());
      haveCommon = true;
    } else if (tag == "page") {
      long id = -1;
      if (!haveCommon || !number(fields, "id", id) || id < 0 || id >= pageCount ||
          fields.count("file") == 0) {
        error = "page line without a valid id and file";
        return false;
      }
      pageFiles[static_cast<std::size_t>(id)] = fields["file"];
    } else if (tag == "char") {
      long id = 0;
      if (!number(fields, "id", id) || id < 0) continue; // a damaged entry loses one character
      BMFontGlyph glyph;
      glyph.rect = Rect{{static_cast<float>(numberOr(fields, "x", 0)),
                         static_cast<float>(numberOr(fields, "y", 0))},
                        {static_cast<float>(numberOr(fields, "width", 0)),
                         static_cast<float>(numberOr(fields, "height", 0))}};
      glyph.xOffset = static_cast<float>(numberOr(fields, "xoffset", 0));
      glyph.yOffset = static_cast<float>(numberOr(fields, "yoffset", 0));
      glyph.xAdvance = static_cast<float>(numberOr(fields, "xadvance", 0));
      glyph.page = static_cast<int>(numberOr(fields, "page", 0));
      // pageCount is 0 until the common line is read, so char lines before it are dropped here. A
      // zero width or height is accepted, as a space has no pixels.
      if (glyph.page < 0 || glyph.page >= pageCount || glyph.rect.size.width < 0 ||
          glyph.rect.size.height < 0) {
        continue;
      }
      font.glyphs_[static_cast<char32_t>(id)] = glyph;
    } else if (tag == "kerning") {
      long first = 0;
      long second = 0;
      long amount = 0;
      if (number(fields, "first", first) && number(fields, "second", second) &&
          number(fields, "amount", amount)) {
        // The key is an ordered pair: an amount for A then V says nothing about V then A.
        font.kernings_[{static_cast<char32_t>(first), static_cast<char32_t>(second)}] =
            static_cast<float>(amount);
      }
    }
  }
  if (!haveCommon) {
    error = "no common line";
    return false;
  }
  // A page without a file name still adds a null entry, so that the index in pages_ stays equal to
  // the page id: with only ids 0 and 2 named out of three, page 1 is null.
  for (const auto& file : pageFiles) {
    Texture* texture = nullptr;
    if (!file.empty()) {
      std::error_code fsError;
      const auto beside = std::filesystem::path(directory) / file;
      texture = std::filesystem::is_regular_file(beside, fsError)
                    ? TextureCache::instance().addImage(std::filesystem::absolute(beside).string())
                    : TextureCache::instance().addImage(file);
    }
    font.pages_.emplace_back(texture);
  }
  return true;
}

std::shared_ptr<const BMFont> BMFont::load(const std::string& fntFile) {
  static std::set<std::string> reportedMissing;
  const auto fullPath = AssetLookup::instance().fullPathForFilename(fntFile);
  if (!fullPath) {
    if (reportedMissing.insert(fntFile).second) log("BMFont: font not found: %s", fntFile.c_str());
    return nullptr;
  }
  // By resolved path: the same bare name may mean another file once the search paths change.
  auto& cache = fontCache();
  // The entry found may be null: a broken font is remembered too, and is neither parsed nor logged
  // again.
  if (const auto found = cache.find(*fullPath); found != cache.end()) return found->second;
  std::shared_ptr<BMFont> font;
  const auto contents = AssetLookup::instance().getContents(*fullPath);
  std::string error = "unreadable";
  if (contents) font = std::make_shared<BMFont>();
  // The order of the test matters: contents is dereferenced only when font was created, which
  // implies that contents exists. If it does not, error keeps its initial "unreadable".
  if (!font ||
      !parse(*contents, std::filesystem::path(*fullPath).parent_path().string(), *font, error)) {
    log("BMFont: %s is broken: %s", fntFile.c_str(), error.c_str());
    font.reset();
  }
  cache[*fullPath] = font;
  return font;
}

const BMFontGlyph* BMFont::glyph(char32_t code) const {
  // The pointer refers into the font's own table, so the caller must keep the font alive while
  // using it.
  const auto found = glyphs_.find(code);
  return found != glyphs_.end() ? &found->second : nullptr;
}

float BMFont::kerning(char32_t first, char32_t second) const {
  const auto found = kernings_.find({first, second});
  return found != kernings_.end() ? found->second : 0.0F;
}

Texture* BMFont::page(int id) const {
  if (id < 0 || static_cast<std::size_t>(id) >= pages_.size()) return nullptr;
  return pages_[static_cast<std::size_t>(id)].get();
}

} // namespace engine

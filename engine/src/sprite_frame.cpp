/*
 * Reads atlases stored as XML property lists and keeps their frames by name. The XML reader drives
 * PlistBuilder, which builds a tree of PlistValue; addSpriteFramesWithFile then walks the "frames"
 * dictionary, loads the texture and stores the entries that pass its checks. A bad entry costs
 * only that frame, while a bad document, format or texture refuses the file before any frame is
 * stored. Loaded files are remembered by path and skipped next time; failed ones are tried again.
 * decodeAhead is a first pass that only prepares textures.
 */
#include "engine/sprite_frame.h"

#include "engine/asset_lookup.h"
#include "engine/image.h"
#include "engine/log.h"
#include "engine/numbers.h"
#include "engine/xml_reader.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace engine {

namespace {

// Counts containers open at once: the 64th still opens, the 65th fails the document.
constexpr std::size_t kMaxPlistDepth = 64;

/// One node of an XML property list.
struct PlistValue {
  enum class Kind { Dict, Array, String, Integer, Real, Boolean };
  Kind kind = Kind::String;
  // Raw characters of a scalar; numbers are parsed only when isTrue or asInteger asks for them.
  std::string text;
  bool boolean = false;
  std::vector<std::string> keys;  // Dict: keys[i] names values[i]
  std::vector<PlistValue> values; // Dict and Array

  // Returns null on anything but a dictionary, so callers can query a malformed entry without
  // testing its kind. With duplicate keys the first one wins.
  [[nodiscard]] const PlistValue* find(const std::string& key) const {
    if (kind != Kind::Dict) return nullptr;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (keys[i] == key) return &values[i];
    }
    return nullptr;
  }
  // Accepts a boolean or a non-zero number; a string reading "true" counts as false.
  [[nodiscard]] bool isTrue() const {
    if (kind == Kind::Boolean) return boolean;
    double number = 0;
    return (kind == Kind::Integer || kind == Kind::Real) && parseNumber(text, number) &&
           number != 0;
  }
  // Text without leading digits gives 0 and "2.9" gives 2, so an unreadable atlas format falls to
  // 0 and fails the range check.
  [[nodiscard]] long asInteger() const {
    if (kind == Kind::Boolean) return boolean ? 1 : 0;
    return std::strtol(text.c_str(), nullptr, 10);
  }
};

// Builds the tree with a stack: open_ holds the unclosed containers, innermost last, scalar_ the
// simple value being read, and pendingKey_ a key still waiting for its value. The first error
// sticks, and later events are then ignored.
class PlistBuilder : public XmlDelegate {
public:
  void startElement(const std::string& name, const XmlAttributes&) override {
    // After an error the document is refused anyway; stop building so nothing grows.
    if (!error_.empty()) return;
    // Drops the white space between elements, which would otherwise end up in front of the next
    // key or string.
    text_.clear();
    if (name == "dict" || name == "array") {
      // Values free their children recursively; a bound on the depth bounds the stack.
      if (open_.size() >= kMaxPlistDepth) {
        fail("containers nested deeper than " + std::to_string(kMaxPlistDepth));
        return;
      }
      PlistValue value;
      value.kind = name == "dict" ? PlistValue::Kind::Dict : PlistValue::Kind::Array;
      // The key naming this container in its parent waits until the container closes.
      open_.push_back({std::move(value), std::exchange(pendingKey_, std::nullopt)});
    } else if (name == "true" || name == "false") {
      PlistValue value;
      value.kind = PlistValue::Kind::Boolean;
      value.boolean = name == "true";
      scalar_ = std::move(value);
    } else if (name == "string" || name == "integer" || name == "real" || name == "date" ||
               name == "data") {
      PlistValue value;
      value.kind = name == "integer" ? PlistValue::Kind::Integer
                   : name == "real"  ? PlistValue::Kind::Real
                                     : PlistValue::Kind::String;
      // Dates and data are kept as plain strings.
      scalar_ = std::move(value);
    } else if (name != "key" && name != "plist") {
      fail("unknown element <" + name + ">");
    }
  }

  void endElement(const std::string& name) override {
    if (!error_.empty()) return;
    if (name == "key") {
      // A second key before the first has received its value is refused here as well.
      if (open_.empty() || open_.back().value.kind != PlistValue::Kind::Dict || pendingKey_) {
        fail("<key> outside a dictionary");
        return;
      }
      pendingKey_ = text_;
    } else if (name == "dict" || name == "array") {
      if (open_.empty()) {
        fail("unbalanced </" + name + ">");
        return;
      }
      Open closed = std::move(open_.back());
      // The container leaves the stack before attach runs, so that the back of open_ is its
      // parent.
      open_.pop_back();
      // Brings back the key that was set aside when the container opened; attach needs it if the
      // parent is a dictionary.
      pendingKey_ = std::move(closed.keyInParent);
      attach(std::move(closed.value));
    } else if (scalar_) {
      PlistValue value = std::move(*scalar_);
      // With this reset, the closing plist tag finds no scalar and attaches nothing.
      scalar_.reset();
      value.text = text_;
      attach(std::move(value));
    }
    text_.clear();
  }

  // Appends, so the text of one element may arrive in several pieces.
  void textHandler(const std::string& text) override {
    if (error_.empty()) text_ += text;
  }

  /// The top-level value; null when the document had none or was not a property list.
  [[nodiscard]] const PlistValue* root() const {
    // Points into the builder, which must outlive every use of the tree.
    return error_.empty() && root_ ? &*root_ : nullptr;
  }
  [[nodiscard]] const std::string& error() const { return error_; }

private:
  // Hands a finished value to the innermost open container. With none open, the first value
  // becomes the root and later ones are dropped. A dictionary gains its key and value together,
  // which keeps keys[i] matched to values[i]; an array leaves keys empty.
  void attach(PlistValue value) {
    if (open_.empty()) {
      if (!root_) root_ = std::move(value);
      return;
    }
    PlistValue& parent = open_.back().value;
    if (parent.kind == PlistValue::Kind::Dict) {
      if (!pendingKey_) {
        fail("dictionary value without a <key>");
        return;
      }
      parent.keys.push_back(std::move(*pendingKey_));
      pendingKey_.reset();
    }
    parent.values.push_back(std::move(value));
  }

  // Keeps the first reason, since later failures may only follow from it.
  void fail(std::string why) {
    if (error_.empty()) error_ = std::move(why);
  }

  struct Open {
    PlistValue value;
    // Empty for the root and for members of an array.
    std::optional<std::string> keyInParent;
  };
  std::vector<Open> open_;
  std::optional<PlistValue> scalar_;
  std::optional<std::string> pendingKey_;
  std::optional<PlistValue> root_;
  std::string text_;
  std::string error_;
};

/// The numbers of "{{x,y},{w,h}}" or "{x,y}"; false unless there are exactly `count`.
bool parseNumbers(const PlistValue* value, float* out, int count) {
  if (value == nullptr || value->kind != PlistValue::Kind::String) return false;
  const std::string_view text = value->text;
  int found = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    // Braces, commas and spaces are all plain separators and nesting is not checked:
    // "{{2,4},{6,8}}" and "2 4 6 8" both give 2, 4, 6, 8. With no separator left, end is npos and
    // the number runs to the end of the text.
    const std::size_t end = text.find_first_of("{}, ", at);
    if (end == at) {
      ++at;
      continue;
    }
    double number = 0;
    // NaN would pass every bounds check below; infinities are no size either.
    if (found == count || !parseNumber(text.substr(at, end - at), number) ||
        !std::isfinite(static_cast<float>(number))) {
      return false;
    }
    // Numbers are stored before the count is known, so out may be partly filled when the result is
    // false. parseRect and parseVec2 read into a local array for this reason and leave their
    // target unchanged on failure.
    out[found++] = static_cast<float>(number);
    at = end == std::string_view::npos ? text.size() : end;
  }
  return found == count;
}

bool parseRect(const PlistValue* value, Rect& rect) {
  float n[4];
  if (!parseNumbers(value, n, 4)) return false;
  rect = Rect{{n[0], n[1]}, {n[2], n[3]}};
  return true;
}

bool parseVec2(const PlistValue* value, Vec2& vec) {
  float n[2];
  if (!parseNumbers(value, n, 2)) return false;
  vec = {n[0], n[1]};
  return true;
}

// Key names for one layout of a frame entry.
struct FrameKeys {
  const char* rect;
  const char* rotated;
  const char* offset;
  const char* sourceSize;
};

/// Largest atlas property list read, bytes.
constexpr std::uintmax_t kMaxAtlasFileBytes = 4u << 20;

constexpr FrameKeys kFormat2Keys{"frame", "rotated", "offset", "sourceSize"};
constexpr FrameKeys kFormat3Keys{"textureRect", "textureRotated", "spriteOffset",
                                 "spriteSourceSize"};

std::string directoryOf(const std::string& path) {
  return std::filesystem::path(path).parent_path().string();
}

// Tries the two metadata names in order, then falls back to the plist's own name: "ui/hero.plist"
// gives "ui/hero.png".
std::string atlasTextureName(const std::string& plistFile, const PlistValue* metadata) {
  for (const char* nameKey : {"textureFileName", "realTextureFileName"}) {
    const PlistValue* value = metadata != nullptr ? metadata->find(nameKey) : nullptr;
    if (value != nullptr && !value->text.empty()) return value->text;
  }
  return std::filesystem::path(plistFile).replace_extension(".png").string();
}

/// What to hand the texture cache: the file beside the plist first, then the bare name for
/// the asset lookup.
std::string atlasTextureFile(const std::string& plistPath, const std::string& textureName) {
  std::error_code error;
  const auto besidePlist = std::filesystem::path(directoryOf(plistPath)) / textureName;
  // The error_code overload turns a failed query into false instead of an exception, so the bare
  // name is used.
  if (std::filesystem::is_regular_file(besidePlist, error)) {
    return std::filesystem::absolute(besidePlist).string();
  }
  return textureName;
}

} // namespace

// The rectangle is given as it lies on the page, so a rotated frame has width and height swapped.
// The original size is upright and untrimmed, and the offset moves the picture from its centre
// with y up.
SpriteFrame* SpriteFrame::create(Texture* texture, Rect rect, bool rotated, Vec2 offset,
                                 Size originalSize, std::string name) {
  auto* frame = new SpriteFrame();
  frame->texture_ = texture;
  frame->rect_ = rect;
  frame->rotated_ = rotated;
  frame->offset_ = offset;
  frame->originalSize_ = originalSize;
  frame->name_ = std::move(name);
  frame->autorelease();
  return frame;
}

SpriteFrameCache& SpriteFrameCache::instance() {
  static SpriteFrameCache cache;
  return cache;
}

void SpriteFrameCache::decodeAhead(const std::vector<std::string>& plistFiles) {
  // The plists are read twice (they are small); their textures, the slow part, are decoded
  // side by side.
  std::vector<std::string> textures;
  for (const std::string& plistFile : plistFiles) {
    const auto fullPath = AssetLookup::instance().fullPathForFilename(plistFile);
    const auto contents = fullPath ? AssetLookup::instance().getContents(*fullPath) : std::nullopt;
    PlistBuilder builder;
    // Unusable files are passed over silently here; addSpriteFramesWithFile reports them when it
    // reads them again.
    if (!contents || !XmlReader::parse(*contents, builder) || builder.root() == nullptr) continue;
    // Has to pick the same file as addSpriteFramesWithFile does, or the texture decoded here is
    // not the one requested later.
    textures.push_back(
        atlasTextureFile(*fullPath, atlasTextureName(plistFile, builder.root()->find("metadata"))));
  }
  TextureCache::instance().decodeAhead(textures);
}

bool SpriteFrameCache::addSpriteFramesWithFiles(const std::vector<std::string>& plistFiles) {
  decodeAhead(plistFiles);
  bool all = true;
  // The call stands before "&& all" so that one failure does not short-circuit the loading of the
  // remaining files.
  for (const std::string& plistFile : plistFiles)
    all = addSpriteFramesWithFile(plistFile) && all;
  return all;
}

// True means the file is loaded, now or earlier, even if some of its frames were skipped. False
// means no frame was added.
bool SpriteFrameCache::addSpriteFramesWithFile(const std::string& plistFile) {
  const auto fullPath = AssetLookup::instance().fullPathForFilename(plistFile);
  if (!fullPath) {
    log("SpriteFrameCache: atlas not found: %s", plistFile.c_str());
    return false;
  }
  std::error_code error;
  // The canonical path lets different spellings of one file share a key; if it cannot be worked
  // out, the path is used as found.
  std::string fileKey = std::filesystem::weakly_canonical(*fullPath, error).string();
  if (error) fileKey = *fullPath;
  if (loadedFiles_.count(fileKey) != 0) return true;

  const auto contents = AssetLookup::instance().getContents(*fullPath, kMaxAtlasFileBytes);
  if (!contents) {
    log("SpriteFrameCache: %s cannot be read", plistFile.c_str());
    return false;
  }
  PlistBuilder builder;
  if (!XmlReader::parse(*contents, builder)) {
    log("SpriteFrameCache: %s is not well-formed XML", plistFile.c_str());
    return false;
  }
  const PlistValue* root = builder.root();
  const PlistValue* frames = root != nullptr ? root->find("frames") : nullptr;
  if (frames == nullptr || frames->kind != PlistValue::Kind::Dict) {
    log("SpriteFrameCache: %s is not an atlas (%s)", plistFile.c_str(),
        builder.error().empty() ? "no frames dictionary" : builder.error().c_str());
    return false;
  }
  const PlistValue* metadata = root->find("metadata");
  // A missing format counts as 2. The number only decides whether the file is read; which key
  // names apply is settled per entry by the presence of "textureRect".
  const long format = metadata != nullptr && metadata->find("format") != nullptr
                          ? metadata->find("format")->asInteger()
                          : 2;
  if (format < 1 || format > 3) {
    log("SpriteFrameCache: %s has atlas format %ld; formats 1 to 3 are read", plistFile.c_str(),
        format);
    return false;
  }

  const std::string textureName = atlasTextureName(plistFile, metadata);
  // Loaded before the frames because each rectangle is checked against its size.
  Texture* texture = TextureCache::instance().addImage(atlasTextureFile(*fullPath, textureName));
  if (texture == nullptr) {
    log("SpriteFrameCache: texture %s of %s is missing or unreadable", textureName.c_str(),
        plistFile.c_str());
    return false;
  }

  const auto textureWidth = static_cast<float>(texture->getWidth());
  const auto textureHeight = static_cast<float>(texture->getHeight());
  for (std::size_t i = 0; i < frames->keys.size(); ++i) {
    const std::string& name = frames->keys[i];
    const PlistValue& entry = frames->values[i];
    const FrameKeys& keys = entry.find(kFormat3Keys.rect) != nullptr ? kFormat3Keys : kFormat2Keys;
    Rect rect;
    if (!parseRect(entry.find(keys.rect), rect)) {
      log("SpriteFrameCache: %s: frame %s has no readable rectangle", plistFile.c_str(),
          name.c_str());
      continue;
    }
    const PlistValue* rotatedValue = entry.find(keys.rotated);
    const bool rotated = rotatedValue != nullptr && rotatedValue->isTrue();
    if (rotated) {
      // Atlas files give a turned frame's upright size; on the page it covers height x width.
      rect.size = {rect.size.height, rect.size.width};
    }
    // Checked after the swap, against the area really covered. An upright 30x50 frame stored
    // turned at x = 90 spans 90 to 140 and is refused on a 128 wide texture, though unturned it
    // would end at 120.
    if (rect.origin.x < 0 || rect.origin.y < 0 || rect.size.width <= 0 || rect.size.height <= 0 ||
        rect.getMaxX() > textureWidth || rect.getMaxY() > textureHeight) {
      log("SpriteFrameCache: %s: frame %s lies outside the %gx%g texture", plistFile.c_str(),
          name.c_str(), static_cast<double>(textureWidth), static_cast<double>(textureHeight));
      continue;
    }
    Vec2 offset;
    // A missing offset is normal and not logged; an unreadable one leaves the default in place.
    if (entry.find(keys.offset) != nullptr && !parseVec2(entry.find(keys.offset), offset)) {
      log("SpriteFrameCache: %s: frame %s has an unreadable offset; using {0,0}", plistFile.c_str(),
          name.c_str());
    }
    // Swaps the sides back to upright, so without a source size the frame counts as untrimmed.
    Size original = rotated ? Size{rect.size.height, rect.size.width} : rect.size;
    Vec2 sourceSize;
    if (parseVec2(entry.find(keys.sourceSize), sourceSize)) {
      original = {sourceSize.x, sourceSize.y};
    }
    // Finite but huge values pass parseNumbers; this bound keeps them out of content sizes and
    // quad corners.
    constexpr auto kMaxSide = static_cast<float>(kMaxImageDimension);
    if (original.width > kMaxSide || original.height > kMaxSide || std::fabs(offset.x) > kMaxSide ||
        std::fabs(offset.y) > kMaxSide) {
      log("SpriteFrameCache: %s: frame %s names a %gx%g frame at offset {%g,%g}; more than %d "
          "pixels is not read",
          plistFile.c_str(), name.c_str(), static_cast<double>(original.width),
          static_cast<double>(original.height), static_cast<double>(offset.x),
          static_cast<double>(offset.y), kMaxImageDimension);
      continue;
    }
    SpriteFrame* frame = SpriteFrame::create(texture, rect, rotated, offset, original, name);
    addSpriteFrame(frame, name);
    // Aliases share the one frame object, which keeps its main name. Empty or non-string aliases
    // are skipped.
    if (const PlistValue* aliases = entry.find("aliases");
        aliases != nullptr && aliases->kind == PlistValue::Kind::Array) {
      for (const auto& alias : aliases->values) {
        if (alias.kind == PlistValue::Kind::String && !alias.text.empty()) {
          addSpriteFrame(frame, alias.text);
        }
      }
    }
  }
  // Recorded even when some frames were skipped, so a repeated call neither reads the file nor
  // logs them again.
  loadedFiles_.insert(fileKey);
  return true;
}

// The pointer is borrowed: the cache drops its own reference when the name is replaced or
// everything is removed.
SpriteFrame* SpriteFrameCache::getSpriteFrameByName(const std::string& name) {
  const auto found = frames_.find(name);
  if (found != frames_.end()) return found->second.get();
  // The insertion succeeds only the first time, so a name missing on every frame is logged once.
  if (reportedMissing_.insert(name).second) {
    log("SpriteFrameCache: unknown frame %s", name.c_str());
  }
  return nullptr;
}

// A later frame replaces an earlier one of the same name, also across atlases.
void SpriteFrameCache::addSpriteFrame(SpriteFrame* frame, const std::string& name) {
  if (frame == nullptr) {
    log("SpriteFrameCache: null frame for %s ignored", name.c_str());
    return;
  }
  frames_[name] = frame;
  reportedMissing_.erase(name);
}

// The three sets must be cleared together: if loadedFiles_ stayed, loading an atlas again would
// return true without bringing its frames back.
void SpriteFrameCache::removeAllSpriteFrames() {
  frames_.clear();
  loadedFiles_.clear();
  reportedMissing_.clear();
}

} // namespace engine

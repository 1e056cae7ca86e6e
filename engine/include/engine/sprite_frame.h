#pragma once

#include "engine/geometry.h"
#include "engine/ref.h"
#include "engine/texture.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace engine {

/// A named rectangle of a texture. `rect` is in texture pixels (top-left origin) as stored;
/// when `rotated` the picture is stored turned 90 degrees clockwise, so the stored rectangle has
/// width and height swapped. `originalSize` is the untrimmed size, used as content size.
class SpriteFrame : public Ref {
public:
  static SpriteFrame* create(Texture* texture, Rect rect, bool rotated, Vec2 offset,
                             Size originalSize, std::string name);
  [[nodiscard]] Texture* getTexture() const { return texture_.get(); }
  [[nodiscard]] const Rect& getRect() const { return rect_; }
  [[nodiscard]] bool isRotated() const { return rotated_; }
  /// Offset of the trimmed rectangle's centre from the original's centre, y up.
  [[nodiscard]] Vec2 getOffset() const { return offset_; }
  [[nodiscard]] Size getOriginalSize() const { return originalSize_; }
  [[nodiscard]] const std::string& getName() const { return name_; }

private:
  SpriteFrame() = default;
  RefPtr<Texture> texture_;
  Rect rect_;
  bool rotated_ = false;
  Vec2 offset_;
  Size originalSize_;
  std::string name_;
};

/// Frames by name, loaded from texture-atlas property lists (XML plist with "frames" and
/// "metadata"). Main thread only.
class SpriteFrameCache {
public:
  static SpriteFrameCache& instance();
  /// Loads every frame of the atlas; the texture is the plist's "textureFileName" (or the
  /// plist's name with ".png"). Returns false (logged) when the plist or texture is missing.
  bool addSpriteFramesWithFile(const std::string& plistFile);
  /// `addSpriteFramesWithFile` for each, in order, with their textures decoded in parallel
  /// first. False when any of them fails.
  bool addSpriteFramesWithFiles(const std::vector<std::string>& plistFiles);
  /// Starts decoding the textures of these atlases (`TextureCache::decodeAhead`) and returns at
  /// once; their `addSpriteFramesWithFile` later takes the pictures.
  void decodeAhead(const std::vector<std::string>& plistFiles);
  /// Null when unknown; logs the unknown name once.
  SpriteFrame* getSpriteFrameByName(const std::string& name);
  [[nodiscard]] bool hasFrame(const std::string& name) const { return frames_.count(name) != 0; }
  void addSpriteFrame(SpriteFrame* frame, const std::string& name);
  void removeAllSpriteFrames();

private:
  std::map<std::string, RefPtr<SpriteFrame>> frames_;
  std::set<std::string> loadedFiles_;
  std::set<std::string> reportedMissing_;
};

} // namespace engine

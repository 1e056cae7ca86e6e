#include "software/raster_command.h"
#include "software/software_renderer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace engine {

using raster::mix;

namespace {

/// Changed quads beyond which one frame's damage is their bounding rectangle outright.
constexpr std::size_t kMaxChangedQuads = 64;
/// Quads looked ahead for the next equal pair when quads came or went.
constexpr std::size_t kPairingLookAhead = 8;
/// Frames a kept picture goes unused before another may take its room: longer than the
/// cycles of ambient motion (a halo's 36 steps, a pulse's 40), so that a cycle which does not
/// fit whole still finds what it kept.
constexpr std::uint64_t kStalePictureFrames = 64;
/// Pictures larger than this share of the room are not kept: too few would fit.
constexpr std::size_t kLargestPictureShare = 16;

PixelRect unite(const PixelRect& a, const PixelRect& b) {
  const int left = std::min(a.x, b.x);
  const int top = std::min(a.y, b.y);
  const int right = std::max(a.x + a.width, b.x + b.width);
  const int bottom = std::max(a.y + a.height, b.y + b.height);
  return {left, top, right - left, bottom - top};
}

bool overlap(const PixelRect& a, const PixelRect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

/// Joins overlapping rectangles, then the pairs whose union wastes the least, until at most
/// `limit` disjoint ones are left.
void coalesce(std::vector<PixelRect>& rects, std::size_t limit) {
  for (;;) {
    bool joined = false;
    for (std::size_t i = 0; i < rects.size() && !joined; ++i) {
      for (std::size_t j = i + 1; j < rects.size(); ++j) {
        if (!overlap(rects[i], rects[j])) continue;
        rects[i] = unite(rects[i], rects[j]);
        rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(j));
        joined = true;
        break;
      }
    }
    if (joined) continue;
    if (rects.size() <= limit) return;
    std::size_t bestI = 0;
    std::size_t bestJ = 1;
    long bestWaste = -1;
    for (std::size_t i = 0; i < rects.size(); ++i) {
      for (std::size_t j = i + 1; j < rects.size(); ++j) {
        const long waste = unite(rects[i], rects[j]).area() - rects[i].area() - rects[j].area();
        if (bestWaste < 0 || waste < bestWaste) {
          bestWaste = waste;
          bestI = i;
          bestJ = j;
        }
      }
    }
    rects[bestI] = unite(rects[bestI], rects[bestJ]);
    rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(bestJ));
  }
}

} // namespace

void SoftwareRenderer::findDamage() {
  damage_.clear();
  changed_.clear();
  sameCount_ = false;
  const PixelRect whole{0, 0, width_, height_};
  if (whole.empty()) return;
  if (!incremental_ || redrawAll_) {
    redrawAll_ = false;
    // A new size, clear colour or mode: what was kept may no longer be what a redraw gives.
    kept_.clear();
    keptBytes_ = 0;
    damage_.push_back(whole);
    return;
  }
  const std::vector<Signature>& before = previousSignatures_;
  const std::vector<Signature>& now = signatures_;
  // Quads are compared in draw order: a common head and tail are unchanged, and a middle of
  // the same length (the usual frame: the same nodes, some moved) is compared pair by pair.
  std::size_t head = 0;
  while (head < before.size() && head < now.size() && before[head] == now[head])
    ++head;
  std::size_t tail = 0;
  while (tail < before.size() - head && tail < now.size() - head &&
         before[before.size() - 1 - tail] == now[now.size() - 1 - tail]) {
    ++tail;
  }
  const std::size_t beforeEnd = before.size() - tail;
  const std::size_t nowEnd = now.size() - tail;
  const auto add = [this](const PixelRect& rect) {
    if (!rect.empty()) damage_.push_back(rect);
  };
  if (beforeEnd - head != nowEnd - head) lastQuadsCameOrWent_ = frame_;
  if (beforeEnd - head == nowEnd - head) {
    sameCount_ = true;
    for (std::size_t i = head; i < nowEnd; ++i) {
      if (before[i] == now[i]) continue;
      changed_.push_back(i);
      add(before[i].bounds);
      add(now[i].bounds);
    }
  } else {
    // Quads came or went. Equal quads are paired in draw order, looking a few quads ahead for
    // the next pair, so one quad more or less damages its own bounds and not everything
    // between it and the next change (a full-screen quad there would be all of it). A pixel
    // outside every unpaired quad is covered by the same quads in the same order as before.
    std::size_t i = head;
    std::size_t j = head;
    while (i < beforeEnd || j < nowEnd) {
      if (i < beforeEnd && j < nowEnd && before[i] == now[j]) {
        ++i;
        ++j;
        continue;
      }
      bool paired = false;
      for (std::size_t k = 1; k <= kPairingLookAhead && !paired; ++k) {
        if (i < beforeEnd && j + k < nowEnd && before[i] == now[j + k]) {
          for (; k > 0; --k)
            add(now[j++].bounds);
          paired = true;
        } else if (j < nowEnd && i + k < beforeEnd && before[i + k] == now[j]) {
          for (; k > 0; --k)
            add(before[i++].bounds);
          paired = true;
        }
      }
      if (paired) continue;
      if (i < beforeEnd) add(before[i++].bounds);
      if (j < nowEnd) add(now[j++].bounds);
    }
  }
  if (damage_.size() > kMaxChangedQuads) {
    PixelRect all = damage_.front();
    for (const PixelRect& rect : damage_)
      all = unite(all, rect);
    damage_.assign(1, all);
  }
  coalesce(damage_, kMaxDamageRects);
}

std::size_t SoftwareRenderer::firstChangedIn(const PixelRect& rect) const {
  for (const std::size_t i : changed_) {
    if (overlap(previousSignatures_[i].bounds, rect) || overlap(signatures_[i].bounds, rect)) {
      return i;
    }
  }
  return commands_.size();
}

void SoftwareRenderer::planUnder(const std::vector<PixelRect>& damage) {
  // What was kept aside stays true while no quad under its head changes there.
  if (!sameCount_) unders_.clear();
  std::erase_if(unders_,
                [this](const Under& under) { return firstChangedIn(under.rect) < under.head; });
  if (!sameCount_ || changed_.empty()) return;
  const bool served = std::all_of(damage.begin(), damage.end(), [this](const PixelRect& rect) {
    return std::any_of(unders_.begin(), unders_.end(), [&rect](const Under& under) {
      return unite(under.rect, rect) == under.rect;
    });
  });
  if (served) return;
  // Room around the damage for quads that sway (a pulse, a turn) without leaving it.
  constexpr int kMargin = 16;
  std::vector<PixelRect> rects;
  for (const PixelRect& rect : damage) {
    const int left = std::max(0, rect.x - kMargin);
    const int top = std::max(0, rect.y - kMargin);
    rects.push_back({left, top, std::min(width_, rect.x + rect.width + kMargin) - left,
                     std::min(height_, rect.y + rect.height + kMargin) - top});
  }
  coalesce(rects, kMaxDamageRects);
  unders_.clear();
  if (under_.size() != pixels_.size()) under_.assign(pixels_.size(), 0);
  for (const PixelRect& rect : rects) {
    const std::size_t head = firstChangedIn(rect);
    if (head == 0) continue;
    unders_.push_back({rect, head});
    for (int y = rect.y; y < rect.y + rect.height; y += bandRows_) {
      underJobs_.push_back({y, std::min(rect.y + rect.height, y + bandRows_), rect.x,
                            rect.x + rect.width, under_.data(), 0, head, true});
    }
  }
}

void SoftwareRenderer::planRect(const PixelRect& rect) {
  const auto under = std::find_if(unders_.begin(), unders_.end(), [&rect](const Under& u) {
    return unite(u.rect, rect) == u.rect;
  });
  for (int y = rect.y; y < rect.y + rect.height; y += bandRows_) {
    Job job{y,
            std::min(rect.y + rect.height, y + bandRows_),
            rect.x,
            rect.x + rect.width,
            pixels_.data(),
            0,
            commands_.size(),
            true};
    if (under != unders_.end()) {
      job.firstCommand = under->head;
      job.clear = false;
    }
    jobs_.push_back(job);
  }
}

void SoftwareRenderer::setKeptPictureBytes(std::size_t bytes) {
  keptPictureBytes_ = bytes;
  kept_.clear();
  keptBytes_ = 0;
}

std::uint64_t SoftwareRenderer::pictureKey(const PixelRect& rect) const {
  std::uint64_t key = mix(mix(0, rect.x, rect.y), rect.width, rect.height);
  for (const Signature& signature : signatures_) {
    if (!overlap(signature.bounds, rect)) continue;
    key = mix(key, signature.hash);
    key = mix(
        key, static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(signature.texture.get())));
    key = mix(key, signature.generation);
    key = mix(mix(key, signature.bounds.x, signature.bounds.y), signature.bounds.width,
              signature.bounds.height);
  }
  return key;
}

void SoftwareRenderer::reuseKeptPictures() {
  picturesReused_ = 0;
  toDraw_.clear();
  toDrawKeys_.clear();
  for (const PixelRect& rect : damage_) {
    const std::uint64_t key = pictureKey(rect);
    const auto kept = std::find_if(kept_.begin(), kept_.end(), [&](const KeptPicture& picture) {
      return picture.key == key && picture.rect == rect;
    });
    if (kept == kept_.end()) {
      toDraw_.push_back(rect);
      toDrawKeys_.push_back(key);
      continue;
    }
    kept->lastUsedFrame = frame_;
    // Compared as it is copied: a picture that is already showing is no change to present.
    bool same = true;
    const std::uint32_t* from = kept->pixels.data();
    for (int y = rect.y; y < rect.y + rect.height; ++y, from += rect.width) {
      std::uint32_t* to = pixels_.data() +
                          static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                          static_cast<std::size_t>(rect.x);
      const auto bytes = static_cast<std::size_t>(rect.width) * sizeof(std::uint32_t);
      if (same && std::memcmp(to, from, bytes) == 0) continue;
      same = false;
      std::memcpy(to, from, bytes);
    }
    if (same) unchanged_.push_back(rect);
    ++picturesReused_;
  }
}

void SoftwareRenderer::forgetOldPictures() {
  // Pictures of a scene long gone would hold its memory and textures for nothing.
  std::erase_if(kept_, [this](const KeptPicture& picture) {
    if (frame_ - picture.lastUsedFrame <= kEvictAfterFrames) return false;
    keptBytes_ -= picture.pixels.size() * sizeof(std::uint32_t);
    return true;
  });
}

void SoftwareRenderer::keepPictures() {
  const std::size_t largest = keptPictureBytes_ / kLargestPictureShare;
  for (std::size_t i = 0; i < toDraw_.size(); ++i) {
    const PixelRect& rect = toDraw_[i];
    const auto bytes = static_cast<std::size_t>(rect.area()) * sizeof(std::uint32_t);
    // Motion in place damages the same pixels frame after frame; a quad that came or went
    // once (a label, a tap's mark) seldom comes back the same.
    if (bytes > largest ||
        std::none_of(previousDamage_.begin(), previousDamage_.end(),
                     [&rect](const PixelRect& before) { return overlap(before, rect); })) {
      continue;
    }
    while (keptBytes_ + bytes > keptPictureBytes_) {
      const auto oldest = std::min_element(kept_.begin(), kept_.end(),
                                           [](const KeptPicture& a, const KeptPicture& b) {
                                             return a.lastUsedFrame < b.lastUsedFrame;
                                           });
      // Room is taken from pictures gone stale, or not shown since quads last came or went
      // (a panel that left): those seldom come back.
      if (oldest == kept_.end() || (frame_ - oldest->lastUsedFrame < kStalePictureFrames &&
                                    oldest->lastUsedFrame >= lastQuadsCameOrWent_)) {
        break;
      }
      keptBytes_ -= oldest->pixels.size() * sizeof(std::uint32_t);
      kept_.erase(oldest);
    }
    if (keptBytes_ + bytes > keptPictureBytes_) continue;
    KeptPicture picture;
    picture.key = toDrawKeys_[i];
    picture.rect = rect;
    picture.lastUsedFrame = frame_;
    for (const Signature& signature : signatures_) {
      if (signature.texture && overlap(signature.bounds, rect) &&
          std::find(picture.textures.begin(), picture.textures.end(), signature.texture) ==
              picture.textures.end()) {
        picture.textures.push_back(signature.texture);
      }
    }
    picture.pixels.reserve(static_cast<std::size_t>(rect.area()));
    for (int y = rect.y; y < rect.y + rect.height; ++y) {
      const auto at =
          pixels_.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(y) *
                                                            static_cast<std::size_t>(width_) +
                                                        static_cast<std::size_t>(rect.x));
      picture.pixels.insert(picture.pixels.end(), at, at + rect.width);
    }
    keptBytes_ += bytes;
    kept_.push_back(std::move(picture));
  }
}

} // namespace engine

#pragma once

#include "engine/node.h"

#include <cstddef>
#include <string>

namespace game {
struct HostCallRecord;
}

namespace runner {

/// Tag of the notice node on the running scene; the game uses no such tag.
inline constexpr int kDesktopNoticeTag = 7'000'001;
/// Local z of the notice on the scene: above everything a scene holds.
inline constexpr int kDesktopNoticeZ = 1'000'000;
/// Seconds a notice stays fully shown, then seconds it takes to fade away.
inline constexpr double kDesktopNoticeSeconds = 2.5;
inline constexpr double kDesktopNoticeFadeSeconds = 0.5;
/// Height of the notice's centre above the bottom of the visible area, design units: below the
/// lowest buttons of the menu and the panels, above the bottom edge.
inline constexpr float kDesktopNoticeY = 110;
/// Prefix of the log line each notice writes.
inline constexpr const char* kDesktopNoticeLogPrefix = "desktop: ";

/// What the desktop says for `call`, a host call that on a phone opens something of the
/// phone's and here shows nothing: empty when the call needs no word. A purchase gets one only
/// when no host answered it.
[[nodiscard]] std::string desktopNoticeText(const game::HostCallRecord& call);

/// A short-lived label the runner lays over the running scene, never part of a scene's own
/// tree: a dark box with the text, shown for kDesktopNoticeSeconds, then faded and removed.
/// Its dump text is the notice's text.
class DesktopNotice final : public engine::Node {
public:
  static DesktopNotice* create(const std::string& text);
  bool init(const std::string& text);
  using Node::init;
  bool getDebugText(std::string& text) const override;

private:
  DesktopNotice() = default;
  std::string text_;
};

/// Watches the game's host calls and shows a notice for each that needs one, on the running
/// scene (replacing a notice still shown), with a log line "desktop: TEXT". Main thread only.
class DesktopNotices {
public:
  /// Looks at the host calls made since the last look; once a frame, after the input.
  void update();

private:
  std::size_t seen_ = 0;
};

} // namespace runner

/*
 * Turns the game's recorded host calls into a short message over the running scene. Once a frame,
 * DesktopNotices::update walks the shared call record from where it last stopped, asks
 * desktopNoticeText for each call's wording and keeps the last non-empty one. That text is logged,
 * then put in a DesktopNotice that replaces the one carrying the same tag. The node's own action
 * sequence fades and removes it, so nothing here holds a pointer to it afterwards.
 */
#include "desktop_notice.h"

#include "engine/actions.h"
#include "engine/label.h"
#include "engine/layer.h"
#include "engine/log.h"
#include "engine/stage.h"
#include "host/app_activity.h"

#include <array>
#include <cstring>

namespace runner {

namespace {

struct NoticeText {
  const char* method;
  const char* text;
};

constexpr const char* kSiblingGame = "On a phone this opens another of our games in the store";

// The calls whose answer on a phone is a screen of the phone's own; the desktop host only
// prints them.
constexpr std::array<NoticeText, 8> kPhoneOnly{{
    {"googleSignedIn", "On a phone this signs in to Google Play Games"},
    {"rank", "On a phone this opens the leaderboard"},
    {"goOrvo", kSiblingGame},
    {"goOrvoSd", kSiblingGame},
    {"goTiklo", kSiblingGame},
    {"goGood", "On a phone this opens the store to rate the game"},
    {"goFaceBook", "On a phone this shares your best score on Facebook"},
    {"goGAdd", "On a phone this shares your best score on Google+"},
}};

// A host that answers a purchase grants the props a second later: that is seen on the board.
constexpr std::array<const char*, 3> kPurchases{"goBuyHammer", "goBuyBooms", "goBuyLightning"};
constexpr const char* kNoStore = "On a phone this buys in the store; start with --host jvm to "
                                 "buy here";

constexpr float kFontSize = 30;
constexpr float kTextWidth = 680;
constexpr float kPaddingX = 24;
constexpr float kPaddingY = 14;
constexpr engine::Color4B kBoxColor{20, 20, 24, 215};

} // namespace

std::string desktopNoticeText(const game::HostCallRecord& call) {
  for (const NoticeText& entry : kPhoneOnly) {
    if (call.method == entry.method) return entry.text;
  }
  for (const char* purchase : kPurchases) {
    // An empty answer means no notice: update skips it and keeps any text found earlier in the
    // same look.
    if (call.method == purchase) return call.found ? "" : kNoStore;
  }
  return "";
}

DesktopNotice* DesktopNotice::create(const std::string& text) {
  return engine::initAndAutorelease(new DesktopNotice(), text);
}

bool DesktopNotice::init(const std::string& text) {
  text_ = text;
  engine::Label* label = engine::Label::createWithTTF(text, "Bold.ttf", kFontSize, {kTextWidth, 0},
                                                      engine::TextHAlignment::Center);
  if (label == nullptr) return false;
  const engine::Size textSize = label->getContentSize();
  // The box is sized from the laid-out label, so it follows the text: a label of 400 by 36 gives a
  // box of 448 by 64.
  const engine::Size box{textSize.width + 2 * kPaddingX, textSize.height + 2 * kPaddingY};
  setContentSize(box);
  setAnchorPoint({0.5F, 0.5F});
  // The fade runs on this node, while the box and the label are its children; they fade only
  // because opacity is passed down.
  setCascadeOpacityEnabled(true);
  addChild(engine::LayerColor::create(kBoxColor, box.width, box.height), 0);
  label->setPosition(box.width / 2, box.height / 2);
  addChild(label, 1);
  return true;
}

bool DesktopNotice::getDebugText(std::string& text) const {
  text = text_;
  return true;
}

void DesktopNotices::update() {
  const auto& calls = game::hostCalls();
  // The record was emptied (a new session): everything in it now is new.
  if (calls.size() < seen_) seen_ = 0;
  std::string text;
  // A later text overwrites an earlier one, so one look yields at most one notice: rank followed
  // by goGood shows only the text for rating.
  for (; seen_ < calls.size(); ++seen_) {
    if (std::string notice = desktopNoticeText(calls[seen_]); !notice.empty())
      text = std::move(notice);
  }
  if (text.empty()) return;
  // Logged before the scene is looked up, so the line is written even when there is no scene to
  // show it on.
  engine::log("%s%s", kDesktopNoticeLogPrefix, text.c_str());
  auto& stage = engine::Stage::instance();
  engine::Scene* scene = stage.getRunningScene();
  if (scene == nullptr) return;
  scene->removeChildByTag(kDesktopNoticeTag, true);
  DesktopNotice* notice = DesktopNotice::create(text);
  if (notice == nullptr) return;
  const engine::Vec2 origin = stage.getVisibleOrigin();
  const engine::Size visible = stage.getVisibleSize();
  // The anchor set in init is the middle of the box, so this point is its centre.
  notice->setPosition(origin.x + visible.width / 2, origin.y + kDesktopNoticeY);
  // The steps run in order: 2.5 seconds shown, 0.5 seconds fading, then removal, so an unreplaced
  // notice lasts about 3 seconds.
  notice->runAction(engine::Sequence::create({engine::DelayTime::create(kDesktopNoticeSeconds),
                                              engine::FadeOut::create(kDesktopNoticeFadeSeconds),
                                              engine::RemoveSelf::create()}));
  scene->addChild(notice, kDesktopNoticeZ, kDesktopNoticeTag);
}

} // namespace runner

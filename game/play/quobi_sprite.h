#pragma once

#include "engine/actions.h"
#include "engine/geometry.h"
#include "engine/sprite.h"

#include <string>

namespace game {

/// Display mode of a piece; nothing in the game sets it.
enum class DisplayMode : int { Mode0 = 0, Mode1 = 1, Mode2 = 2, Mode3 = 3 };

/// Number of piece kinds: 0-4 colours, 5-9 animals.
inline constexpr int kPieceKindCount = 10;
/// Kinds up to this one are colours; above it animals.
inline constexpr int kLastColourKind = 4;

/// Frame-name pattern of `kind` ("blue_%d.png"), or null for a kind outside 0-9.
[[nodiscard]] const char* pieceFramePattern(int kind);

/// One piece on the board: its cell, its kind, its mark and its looks. Main thread only; the
/// piece lives while the scene graph (its batch) holds it.
class QuobiSprite : public engine::Sprite {
public:
  /// The piece of `kind` (0-9) at (row, col), showing frame 0, idle animation running when it
  /// is an animal. Autoreleased; null (logged) for a kind outside 0-9.
  static QuobiSprite* create(int row, int col, int kind);
  /// A piece of a random colour (0-4), without idle animation or `imageStr`. Autoreleased.
  static QuobiSprite* create(int row, int col);
  /// Unscaled width of "blue_0.png", the board's cell pitch; computed once per process.
  static float getContentWidth();

  virtual int getRow() const { return row; }
  virtual void setRow(int value) { row = value; }
  virtual int getCol() const { return col; }
  virtual void setCol(int value) { col = value; }
  virtual int getImgIndex() const { return imgIndex; }
  virtual void setImgIndex(int value) { imgIndex = value; }
  virtual bool getIsMusic() const { return isMusic; }
  virtual void setIsMusic(bool value) { isMusic = value; }
  virtual bool getIsNeedRemove() const { return isNeedRemove; }
  virtual void setIsNeedRemove(bool value) { isNeedRemove = value; }
  virtual std::string getImageStr() const { return imageStr; }
  virtual void setImageStr(std::string value) { imageStr = std::move(value); }
  virtual DisplayMode getDisplayMode() const { return displayMode; }

  /// Drop-in: wait dropRow x 0.15 + 0.1 s (none for row -1), move to `target` in `duration`
  /// seconds, bounce 15 up and back, landing sound at the top, then the normal look.
  void setCreateAction(float duration, engine::Vec2 target, int dropRow);
  /// Animals only: frames 0-3 then a pause of 2 to 12 s, forever.
  void setRunAction();
  /// This class's copy restores the frame shown before the animation when it ends.
  engine::Animate* returnAniamte(const char* pattern, int frameCount, float delay);
  /// "quobidown.mp3" when "sound" and `isMusic` are both true.
  void playMusic();
  /// Marked by a tap: frame 1, a hop, z 999.
  void setSelected();
  /// Marked by a prop: frame 1, z 999, no hop.
  void setSelectedForProp();
  /// Unmarked: frame 0 (colours only), z 4.
  void setNormal();
  void setDisplayMode(DisplayMode mode);

protected:
  QuobiSprite() = default;

  int row = 0;
  int col = 0;
  int imgIndex = 0;
  bool isMusic = true;
  bool isNeedRemove = false;
  std::string imageStr;
  DisplayMode displayMode = DisplayMode::Mode0;

private:
  void showKindFrame(int frame);
};

} // namespace game

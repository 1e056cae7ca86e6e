#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace runner {

/// A picture of the stage as the window shows it: straight RGBA rows, top first.
struct StagePicture {
  /// Pixels; 0 when nothing could be rendered.
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

/// The view's frame size in pixels, which every picture of the stage is drawn at; false, with a
/// log line, without a view.
bool stageFrameSize(int& width, int& height);

/// Renders the stage's current frame (no step, nothing advances) with the window's drawing
/// code (the software rasteriser) into a framebuffer of the view's frame size: no display, no
/// GPU, no SDL. An empty picture, with a log line, without a view. Main thread only.
StagePicture renderStage();

/// `renderStage` saved as a PNG at `path`. False, with a log line, when it cannot be written.
bool saveScreenshot(const std::string& path);

} // namespace runner

// The scripted capture of the demonstration and its test: capture starts (state 17), 60 frames
// turn the phone about the vertical axis at 30 frames a second, slowly for 40 frames and then
// faster than 96 degrees a second for 20, and the caller looks at each frame before the script
// stops (state 18).
#pragma once

#include <functional>
#include <memory>

#include "immersive/capture/ImmersiveCapturePresenter.h"

namespace immersive::capture::testsupport {

struct ScriptedFrame {
  int index = 0;
  // Turned so far about the vertical axis, and the speed of this frame.
  double yawRadians = 0;
  double speed = 0;
};

constexpr int kScriptFrames = 60;
constexpr int kSlowFrames = 40;
constexpr double kSlowSpeed = 1.0;  // radians a second
constexpr double kFastSpeed = 2.0;
constexpr double kFramesPerSecond = 30;

// Requires: the GL thread; `presenter` has its camera texture. `bindScreen` binds the caller's
// framebuffer before each frame; `afterFrame` sees each frame after renderFrame, the last one
// included, before state 18.
void runScriptedCapture(ImmersiveCapturePresenter& presenter, int width, int height,
                        const std::function<void()>& bindScreen,
                        const std::function<void(const ScriptedFrame&)>& afterFrame);

}  // namespace immersive::capture::testsupport

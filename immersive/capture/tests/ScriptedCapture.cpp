/*
 * Plays a fixed turn into a presenter, giving it speed and attitude before each frame is prepared
 * and drawn, then stops the capture.
 */
#include "immersive/capture/tests/ScriptedCapture.h"

#include <cmath>

namespace immersive::capture::testsupport {

void runScriptedCapture(ImmersiveCapturePresenter& presenter, int width, int height,
                        const std::function<void()>& bindScreen,
                        const std::function<void(const ScriptedFrame&)>& afterFrame) {
  presenter.transitionToState(ImmersiveCapturePresenter::kCapturing);
  ScriptedFrame frame;
  for (frame.index = 0; frame.index < kScriptFrames; ++frame.index) {
    frame.speed = frame.index < kSlowFrames ? kSlowSpeed : kFastSpeed;
    // Frame 0 stays at yaw 0 as the starting view. The last frame reaches 39 / 30 + 20 * 2 / 30,
    // about 2.63 radians.
    if (frame.index > 0) frame.yawRadians += frame.speed / kFramesPerSecond;
    // A unit quaternion holds the cosine and sine of half the angle.
    const double half = frame.yawRadians / 2;
    presenter.setAngularVelocity(0, frame.speed, 0);
    presenter.setGravityAlignedAttitude(static_cast<float>(std::cos(half)), 0,
                                        static_cast<float>(std::sin(half)), 0);
    bindScreen();
    presenter.prepareForRender(width, height);
    presenter.renderFrame();
    afterFrame(frame);
  }
  presenter.transitionToState(ImmersiveCapturePresenter::kStopped);
}

}  // namespace immersive::capture::testsupport

#include "effects-framework/fx/reactive/EveryTickComponents.h"

#include <algorithm>

namespace plimo::fx::reactive {

const std::vector<std::string_view>& everyTickComponentNames() {
  static const std::vector<std::string_view> names = {
      // Reactive: each keeps the previous ticks' values, events or counts.
      "Delay",
      "Pin",
      "Monitor",
      "Trigger",
      "MultiTrigger",
      "Interval",
      "Take",
      "Skip",
      "ScalarEventToSignal",
      "StrEventToSignal",
      // Smoothing weighs each frame's input by the time since the previous one.
      "ExpSmoothScalar",
      "ExpSmoothPointSignal",
      "ExpSmoothTransformMatrix",
      // A completion tells the running state from that of the tick before. A driver's progress
      // and running state need no place here: its clock runs every tick while the driver lives,
      // and once it is gone nothing can stop or start it, so a read gives what each tick would.
      "OnCompleted",
      // Networking: one request per input event, and the answers kept until they arrive.
      "Stream",
      // FaceGestures: detectors with backlash and swing counts over every frame.
      "LeftTurnFaceGestureSignal",
      "RightTurnFaceGestureSignal",
      "LeftLeanFaceGestureSignal",
      "RightLeanFaceGestureSignal",
      "ForwardLeanFaceGestureSignal",
      "BackwardLeanFaceGestureSignal",
      "ShakeFaceGestureEvent",
      "NodFaceGestureEvent",
      "MouthOpenFaceGestureSignal",
      // Sources taking events from outside: taken every tick, they are the tick's.
      "EventEmitter",
      "GestureStream",
      "CommentStream",
      "CountSpecificCommentQuery",
      "CountHashtagCommentQuery",
  };
  return names;
}

bool runsEveryTick(const composer::Component& component) {
  if (component.getOutputs().empty()) return true;
  const std::string_view name = component.getName();
  const std::string_view kind = name.substr(0, name.find(':'));
  const std::vector<std::string_view>& names = everyTickComponentNames();
  return std::find(names.begin(), names.end(), kind) != names.end();
}

}  // namespace plimo::fx::reactive

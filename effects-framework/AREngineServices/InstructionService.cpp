#include "effects-framework/AREngineServices/InstructionService.h"

#include <utility>

namespace plimo::services {

void InstructionService::setDisplay(std::weak_ptr<IInstructionDisplay> display) {
  display_ = std::move(display);
  if (auto shown = display_.lock())
    shown->setVisibleAutomaticInstruction(visibleAutomaticInstruction_);
}

void InstructionService::reset() {
  automaticInstructionWanted_ = false;
  automaticInstructionsEnabled_ = true;
  visibleAutomaticInstruction_ = 0;
}

void InstructionService::setManifest(const manifest::Manifest& manifest) {
  reset();
  if (manifest_) {
    *manifest_ = manifest;
  } else {
    manifest_.emplace(manifest);
  }
  instructions_ = manifest.instructions;
}

void InstructionService::decideAutomaticInstruction(const EffectDataSnapshot& snapshot) {
  if (!manifest_->faceTracking) {
    automaticInstructionWanted_ = false;
    return;
  }
  if (instructions_ && snapshot.captureInfo) {
    const CameraPosition position = snapshot.captureInfo->captureDevicePosition;
    if ((position == CameraPosition::FRONT && !instructions_->showOnFrontCamera) ||
        (position == CameraPosition::BACK && !instructions_->showOnBackCamera)) {
      automaticInstructionWanted_ = false;
      return;
    }
  }
  if (!snapshot.faceTracking) return;
  automaticInstructionWanted_ = snapshot.faceTracking->faces.get().empty();
}

void InstructionService::update(const EffectDataSnapshot& snapshot) {
  if (manifest_) decideAutomaticInstruction(snapshot);
  const int32_t value = automaticInstructionsEnabled_ && automaticInstructionWanted_ ? 1 : 0;
  if (value == visibleAutomaticInstruction_) return;
  visibleAutomaticInstruction_ = value;
  if (auto display = display_.lock()) display->setVisibleAutomaticInstruction(value);
}

void InstructionService::showInstruction(int32_t type, int64_t durationMs) {
  if (auto display = display_.lock()) display->showInstructionWithDuration(type, durationMs);
}

void InstructionService::showCustomInstruction(const std::string& text, int64_t durationMs) {
  if (auto display = display_.lock()) display->showCustomInstructionWithDuration(text, durationMs);
}

void InstructionService::hideInstruction() {
  if (auto display = display_.lock()) display->hideInstruction();
}

void InstructionService::setAutomaticInstructionsEnabled(bool enabled) {
  automaticInstructionsEnabled_ = enabled;
}

bool InstructionService::automaticInstructionsEnabled() { return automaticInstructionsEnabled_; }

}  // namespace plimo::services

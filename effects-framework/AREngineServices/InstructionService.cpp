#include "effects-framework/AREngineServices/InstructionService.h"

#include <utility>

namespace plimo::services {

void InstructionService::setDisplay(std::weak_ptr<IInstructionDisplay> display) {
  display_ = std::move(display);
  int32_t visible;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    visible = visibleAutomaticInstruction_;
  }
  if (auto shown = display_.lock()) shown->setVisibleAutomaticInstruction(visible);
}

void InstructionService::reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  automaticInstructionWanted_ = false;
  automaticInstructionsEnabled_ = true;
  visibleAutomaticInstruction_ = 0;
}

void InstructionService::setManifest(const manifest::Manifest& manifest) {
  std::lock_guard<std::mutex> lock(mutex_);
  automaticInstructionWanted_ = false;
  automaticInstructionsEnabled_ = true;
  visibleAutomaticInstruction_ = 0;
  if (manifest_) {
    *manifest_ = manifest;
  } else {
    manifest_.emplace(manifest);
  }
  instructions_ = manifest.instructions;
}

std::optional<bool> InstructionService::decideAutomaticInstruction(
    bool tracksFaces, const std::optional<manifest::InstructionSettings>& instructions,
    const EffectDataSnapshot& snapshot) {
  if (!tracksFaces) return false;
  if (instructions && snapshot.captureInfo) {
    const CameraPosition position = snapshot.captureInfo->captureDevicePosition;
    if ((position == CameraPosition::FRONT && !instructions->showOnFrontCamera) ||
        (position == CameraPosition::BACK && !instructions->showOnBackCamera)) {
      return false;
    }
  }
  if (!snapshot.faceTracking) return std::nullopt;
  return snapshot.faceTracking->faces.get().empty();
}

void InstructionService::update(const EffectDataSnapshot& snapshot) {
  bool haveManifest;
  bool tracksFaces = false;
  std::optional<manifest::InstructionSettings> instructions;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    haveManifest = manifest_.has_value();
    if (haveManifest) {
      tracksFaces = manifest_->faceTracking;
      instructions = instructions_;
    }
  }
  // Waits for the frame's faces with no lock held.
  const std::optional<bool> wanted =
      haveManifest ? decideAutomaticInstruction(tracksFaces, instructions, snapshot) : std::nullopt;
  int32_t value;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (wanted) automaticInstructionWanted_ = *wanted;
    value = automaticInstructionsEnabled_ && automaticInstructionWanted_ ? 1 : 0;
    if (value == visibleAutomaticInstruction_) return;
    visibleAutomaticInstruction_ = value;
  }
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
  std::lock_guard<std::mutex> lock(mutex_);
  automaticInstructionsEnabled_ = enabled;
}

bool InstructionService::automaticInstructionsEnabled() {
  std::lock_guard<std::mutex> lock(mutex_);
  return automaticInstructionsEnabled_;
}

}  // namespace plimo::services

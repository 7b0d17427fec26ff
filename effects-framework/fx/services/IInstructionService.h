// The instruction service: short on-screen instructions the host app draws, and the automatic
// instruction shown while a face-tracking effect sees no face. The effect hands it every
// frame's snapshot; the display is how the service reaches the host app.
#pragma once

#include <cstdint>
#include <string>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/fx/services/EffectDataSnapshot.h"

namespace plimo::services {

// Instruction types pass through unchanged; the Instruction script module uses 1 to 10
// (EFFECT_INCLUDE_SOUND, NOD_HEAD, OPEN_MOUTH, RAISE_EYEBROWS, SHAKE_HEAD,
// TALK_TO_CHANGE_VOICE, TAP_TO_ADD_TEXT, TAP_HASHTAG, TAP_TO_ADVANCE, WAVE).
class FXENGINE_EXPORT IInstructionService {
 public:
  virtual ~IInstructionService();
  // Once per frame, on the rendering thread; may wait for the frame's faces.
  virtual void update(const EffectDataSnapshot& snapshot) = 0;
  virtual void showInstruction(int32_t type, int64_t durationMs) = 0;
  virtual void showCustomInstruction(const std::string& text, int64_t durationMs) = 0;
  virtual void hideInstruction() = 0;
  // Takes effect at the next update.
  virtual void setAutomaticInstructionsEnabled(bool enabled) = 0;
  virtual bool automaticInstructionsEnabled() = 0;
};

// What the host app shows; every call reaches the platform synchronously.
class FXENGINE_EXPORT IInstructionDisplay {
 public:
  virtual ~IInstructionDisplay();
  // 0 hides the automatic instruction, 1 shows it.
  virtual void setVisibleAutomaticInstruction(int32_t visible) = 0;
  virtual void showInstructionWithDuration(int32_t type, int64_t durationMs) = 0;
  virtual void showCustomInstructionWithDuration(std::string text, int64_t durationMs) = 0;
  virtual void hideInstruction() = 0;
};

}  // namespace plimo::services

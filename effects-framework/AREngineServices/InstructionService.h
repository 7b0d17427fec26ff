// The instruction service: forwards an effect's instruction requests to the host app's display
// and decides, frame by frame, whether the automatic instruction (shown while a face-tracking
// effect sees no face) is visible. The display is told only when that decision changes.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "effects-framework/fx/manifest/Manifest.h"
#include "effects-framework/fx/services/IInstructionService.h"
#include "native/rivozorevoder/FxBridgeExport.h"

namespace plimo::services {

// The effect's calls and update run on the rendering thread; setManifest and reset come from
// the thread that prepares the next effect's services while the current one still renders, so
// the decision state is guarded by a lock, never held while the display or the faces are waited
// on. With the display gone, nothing reaches the host app.
class FXBRIDGE_EXPORT InstructionService : public IInstructionService {
 public:
  // Keeps the display weakly and sends it the current visible value, unconditionally.
  void setDisplay(std::weak_ptr<IInstructionDisplay> display);
  // Resets the decision (nothing is sent), then keeps a copy of the manifest and its
  // instruction settings.
  void setManifest(const manifest::Manifest& manifest);
  // The first step of setManifest: automatic instructions enabled, none wanted, 0 visible.
  void reset();

  // Waits for the frame's faces when the manifest tracks faces and the camera allows the
  // automatic instruction; a failure stored in the faces is rethrown.
  void update(const EffectDataSnapshot& snapshot) override;
  void showInstruction(int32_t type, int64_t durationMs) override;
  void showCustomInstruction(const std::string& text, int64_t durationMs) override;
  void hideInstruction() override;
  void setAutomaticInstructionsEnabled(bool enabled) override;
  bool automaticInstructionsEnabled() override;

 private:
  // Whether the automatic instruction is wanted for the frame; empty: keep the last decision.
  static std::optional<bool> decideAutomaticInstruction(
      bool tracksFaces, const std::optional<manifest::InstructionSettings>& instructions,
      const EffectDataSnapshot& snapshot);

  // Set before the service is shared.
  std::weak_ptr<IInstructionDisplay> display_;
  // Guards everything below.
  mutable std::mutex mutex_;
  bool automaticInstructionsEnabled_ = true;
  std::optional<manifest::Manifest> manifest_;
  std::optional<manifest::InstructionSettings> instructions_;
  bool automaticInstructionWanted_ = false;
  int32_t visibleAutomaticInstruction_ = 0;
};

}  // namespace plimo::services

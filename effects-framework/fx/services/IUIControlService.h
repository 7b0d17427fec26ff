// The UI-control (editable-text) service: a tap on the effect opens the host app's text editor,
// and the edited text reaches the effect's EDITABLE dynamic texts.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/fx/services/Touch.h"

namespace plimo::services {

class FXENGINE_EXPORT IUIControlService {
 public:
  // Called by the effect's frame step with the frame's touches.
  virtual void processTouches(const std::vector<std::shared_ptr<Touch>>& touches) = 0;
  // True while an edit is under way. Never waits.
  virtual bool isEditing() const = 0;
  // A text not handed out before, or nothing. Never waits.
  virtual std::optional<std::string> takeNewText() = 0;
  virtual ~IUIControlService();
};

}  // namespace plimo::services

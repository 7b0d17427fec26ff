// The UI-control (editable-text) service: a tap on the effect opens the host app's text editor,
// and the edited text reaches the effect's EDITABLE dynamic texts.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/fx/manifest/Manifest.h"
#include "effects-framework/fx/services/Touch.h"

namespace plimo::services {

// What the editor is opened with; `edited` once one edit has completed.
struct TextEditRequest {
  std::string text;
  bool edited = false;
  float param1 = 0.0f;
  float param2 = 0.0f;
};

// The editor's answer: a newline goes before each byte position of `lineBreaks`.
struct TextEditResult {
  std::string text;
  std::vector<int32_t> lineBreaks;
};

class FXENGINE_EXPORT IUIControlService {
 public:
  // Called once, right after the service was made, with the manifest's entry (its two numbers go
  // to the editor unread).
  virtual void setEditableText(const EditableText& entry) = 0;
  // Called by the effect's frame step with the frame's touches.
  virtual void processTouches(const std::vector<std::shared_ptr<Touch>>& touches) = 0;
  // True while an edit is under way. Never waits.
  virtual bool isEditing() const = 0;
  // Opens the editor with the current request.
  virtual void startTextEdit() = 0;
  // A text not handed out before, or nothing. Never waits.
  virtual std::optional<std::string> takeNewText() = 0;
  virtual ~IUIControlService();
};

}  // namespace plimo::services

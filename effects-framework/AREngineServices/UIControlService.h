// The engine half of the UI-control service: a tap while idle asks the platform, through one
// request function, to open its editor; the answer arrives as a future that the frame thread
// tests without waiting.
#pragma once

#include <functional>
#include <future>
#include <optional>
#include <string>

#include <wemble/Expected.h>

#include "effects-framework/fx/services/IUIControlService.h"
#include "native/rivozorevoder/FxBridgeExport.h"

namespace plimo::services {

// The editor's result, or an error text.
using TextEditAnswer = wemble::Expected<TextEditResult, std::string>;

class FXBRIDGE_EXPORT UIControlService : public IUIControlService {
 public:
  using RequestFunction = std::function<std::future<TextEditAnswer>(const TextEditRequest&)>;

  explicit UIControlService(RequestFunction request);

  void setEditableText(const EditableText& entry) override;
  // A platform error out of the request leaves the touch unconsumed and the service idle.
  void processTouches(const std::vector<std::shared_ptr<Touch>>& touches) override;
  bool isEditing() const override;
  // Throws std::bad_function_call without a request function. A request answered with no
  // future (the platform is gone) starts nothing.
  void startTextEdit() override;
  // An error answer, or a promise broken before it answered, ends the edit with no new text.
  std::optional<std::string> takeNewText() override;

 private:
  bool hasNewText_ = false;
  TextEditRequest request_;
  RequestFunction requestFunction_;
  std::optional<std::future<TextEditAnswer>> pending_;
};

// The text with a newline before each position of `lineBreaks`, positions counted in `text` as
// given; a position outside 0 .. size is skipped.
FXBRIDGE_EXPORT std::string insertLineBreaks(const std::string& text,
                                             std::vector<int32_t> lineBreaks);

}  // namespace plimo::services

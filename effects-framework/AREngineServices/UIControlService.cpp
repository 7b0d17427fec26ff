/*
 * Keeps at most one text edit going: a tap calls the request function, the future it returns is
 * parked in pending_, and takeNewText polls that future and turns the finished answer into display
 * text. pending_ alone decides whether an edit is running, while request_ remembers the last text
 * so that the next edit starts from it. Nothing here locks, so the calls belong on one thread.
 */
#include "effects-framework/AREngineServices/UIControlService.h"

#include <algorithm>
#include <chrono>

namespace plimo::services {

UIControlService::UIControlService(RequestFunction request)
    : requestFunction_(std::move(request)) {}

void UIControlService::setEditableText(const EditableText& entry) {
  request_ = TextEditRequest{entry.text, false, entry.param1, entry.param2};
  hasNewText_ = true;
}

void UIControlService::processTouches(const std::vector<std::shared_ptr<Touch>>& touches) {
  for (const auto& touch : touches) {
    if (!touch || touch->isConsumed()) continue;
    if (isEditing() || touch->getType() != 0) continue;
    startTextEdit();
    // With the platform gone no edit started, and the tap stays the effect's.
    if (isEditing()) touch->markConsumed();
  }
}

bool UIControlService::isEditing() const { return pending_.has_value(); }

void UIControlService::startTextEdit() {
  if (!requestFunction_) throw std::bad_function_call();
  std::future<TextEditAnswer> answer = requestFunction_(request_);
  if (answer.valid()) pending_ = std::move(answer);
}

std::optional<std::string> UIControlService::takeNewText() {
  if (hasNewText_) {
    hasNewText_ = false;
    return request_.text;
  }
  if (!pending_) return std::nullopt;
  if (!pending_->valid()) {
    pending_.reset();
    return std::nullopt;
  }
  if (pending_->wait_for(std::chrono::seconds(0)) != std::future_status::ready) return std::nullopt;
  std::future<TextEditAnswer> ready = std::move(*pending_);
  // Cleared before get(), which may throw, so the service is idle again whatever the outcome.
  pending_.reset();
  TextEditAnswer answer;
  try {
    answer = ready.get();
  } catch (const std::future_error&) {
    // The platform side went away with the editor open.
    return std::nullopt;
  }
  if (!answer.hasValue()) return std::nullopt;
  // The text is kept without the display breaks, which the next edit must not contain.
  request_.text = answer.value().text;
  request_.edited = true;
  return insertLineBreaks(answer.value().text, std::move(answer.value().lineBreaks));
}

std::string insertLineBreaks(const std::string& text, std::vector<int32_t> lineBreaks) {
  // Going from the back keeps the smaller positions valid: "abcd" with breaks 1 and 3 becomes
  // "abc\nd", then "a\nbc\nd".
  std::sort(lineBreaks.begin(), lineBreaks.end(), std::greater<int32_t>());
  std::string shown = text;
  for (const int32_t position : lineBreaks) {
    if (position < 0 || static_cast<size_t>(position) > text.size()) continue;
    shown.insert(static_cast<size_t>(position), 1, '\n');
  }
  return shown;
}

}  // namespace plimo::services

/*
 * Implements the request tokens that pass a cancel on, the header lookup and the holder of the
 * shared service. The forwarding token guards its child and its cancelled flag with one mutex, so
 * a cancel and a change of child cannot miss each other.
 */
#include "ferlan/Ferlan.h"

#include <strings.h>

#include "ferlan/FerlanServiceHolder.h"

namespace velkor::ferlan {

FerlanCallbacks::~FerlanCallbacks() = default;
FerlanRequestToken::~FerlanRequestToken() = default;
FerlanService::~FerlanService() = default;

FerlanRepeatingForwardingRequestToken::FerlanRepeatingForwardingRequestToken(
    std::unique_ptr<FerlanRequestToken> child)
    : child_(std::move(child)) {}

void FerlanRepeatingForwardingRequestToken::cancel() {
  std::lock_guard<std::mutex> lock(mutex_);
  cancelled_ = true;
  // Called with the mutex held, so a child's cancel must not call back into this token.
  if (child_) child_->cancel();
}

FerlanRepeatingForwardingRequestToken::Updater
FerlanRepeatingForwardingRequestToken::beginTokenUpdate() {
  return Updater(*this);
}

// Leaves cancelled_ unset, so the next child installed runs normally.
void FerlanRepeatingForwardingRequestToken::cancelCurrentChild() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (child_) child_->cancel();
}

bool FerlanRepeatingForwardingRequestToken::isCancelled() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return cancelled_;
}

void FerlanRepeatingForwardingRequestToken::Updater::updateChildToken(
    std::unique_ptr<FerlanRequestToken> child) {
  std::lock_guard<std::mutex> lock(token_.mutex_);
  token_.child_ = std::move(child);
  // If cancel came between two children, the new one is cancelled here.
  if (token_.cancelled_ && token_.child_) token_.child_->cancel();
}

void FerlanWeakRequestToken::cancel() {
  if (auto target = target_.lock()) target->cancel();
}

namespace detail {
wemble::Optional<std::string> findFirstHeaderByNameHelper(const FerlanHeaders& headers,
                                                          const std::string& name) {
  for (const auto& [key, value] : headers) {
    // The sizes must match first: comparing only the key's length would let "Content" match
    // "Content-Length".
    if (key.size() == name.size() && strncasecmp(key.data(), name.data(), key.size()) == 0) {
      return value;
    }
  }
  return wemble::none;
}
}  // namespace detail

FerlanServiceHolder::FerlanServiceHolder(std::shared_ptr<FerlanService> service)
    : service_(std::move(service)) {}
FerlanServiceHolder::~FerlanServiceHolder() = default;
std::shared_ptr<FerlanService> FerlanServiceHolder::getFerlanService() { return service_; }

}  // namespace velkor::ferlan

#include "effects-framework/AREngineServices/InterEffectLinkingService.h"

#include <algorithm>

namespace plimo::services {

namespace {

bool sameListener(const std::weak_ptr<IInterEffectLinkingListener>& entry,
                  const std::shared_ptr<IInterEffectLinkingListener>& listener) {
  return entry.lock() == listener;
}

}  // namespace

void InterEffectLinkingService::addListener(
    const std::weak_ptr<IInterEffectLinkingListener>& listener) {
  const auto live = listener.lock();
  if (!live) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!listeners_)
    listeners_ = std::make_shared<std::vector<std::weak_ptr<IInterEffectLinkingListener>>>();
  for (const auto& entry : *listeners_) {
    if (sameListener(entry, live)) return;
  }
  listeners_->push_back(listener);
}

void InterEffectLinkingService::removeListener(
    const std::weak_ptr<IInterEffectLinkingListener>& listener) {
  const auto live = listener.lock();
  if (!live) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!listeners_) return;
  const auto it = std::find_if(listeners_->begin(), listeners_->end(),
                               [&](const auto& entry) { return sameListener(entry, live); });
  if (it != listeners_->end()) listeners_->erase(it);
}

void InterEffectLinkingService::goToEffect(const std::string& effectId) {
  std::shared_ptr<IGoToEffectHandler> handler;
  bool listed = false;
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    handler = handler_.lock();
    if (!handler || !linkableEffectIds_) return;
    const std::vector<std::string>& ids = *linkableEffectIds_;
    listed = std::find(ids.begin(), ids.end(), effectId) != ids.end();
  }
  // The handler and the listeners are called with no lock held.
  if (!listed) {
    notifyGoToEffectFailed(effectId, kNotInManifest);
    return;
  }
  handler->goToEffect(effectId);
}

void InterEffectLinkingService::setGoToEffectHandler(
    const std::shared_ptr<IGoToEffectHandler>& handler) {
  std::lock_guard<std::mutex> lock(stateMutex_);
  handler_ = handler;
}

void InterEffectLinkingService::setManifest(const manifest::Manifest& manifest) {
  std::lock_guard<std::mutex> lock(stateMutex_);
  linkableEffectIds_ = manifest.linkableEffectIds;
}

void InterEffectLinkingService::clearLinkableEffectIds() {
  std::lock_guard<std::mutex> lock(stateMutex_);
  linkableEffectIds_.reset();
}

void InterEffectLinkingService::notifyGoToEffectFailed(const std::string& effectId,
                                                       const std::string& reason) {
  std::vector<std::weak_ptr<IInterEffectLinkingListener>> listeners;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!listeners_) return;
    listeners = *listeners_;
  }
  for (const auto& entry : listeners) {
    if (const auto listener = entry.lock()) listener->onGoToEffectFailed(effectId, reason);
  }
}

}  // namespace plimo::services

#include "effects-framework/AREngineServices/CaptureEventDispatcher.h"

namespace plimo::services {
namespace {

using ListenerList = std::vector<std::weak_ptr<ICaptureEventListener>>;

// The live entries of `list` in order, leaving out `skip` (when set); expired entries go.
std::shared_ptr<ListenerList> liveCopy(const ListenerList& list,
                                       const ICaptureEventListener* skip) {
  auto copy = std::make_shared<ListenerList>();
  copy->reserve(skip != nullptr && !list.empty() ? list.size() - 1 : list.size());
  for (const auto& entry : list) {
    std::shared_ptr<ICaptureEventListener> alive = entry.lock();
    if (alive && alive.get() != skip) copy->push_back(entry);
  }
  return copy;
}

}  // namespace

CaptureEventDispatcher::CaptureEventDispatcher() : source_(std::make_shared<CaptureInfoSource>()) {}

CaptureEventDispatcher::~CaptureEventDispatcher() {
  listeners_.reset();
  source_.reset();
}

void CaptureEventDispatcher::addListener(const std::weak_ptr<ICaptureEventListener>& listener) {
  std::shared_ptr<ICaptureEventListener> alive = listener.lock();
  if (!alive) return;
  std::lock_guard<std::mutex> lock(mutex_);
  std::shared_ptr<const ListenerList> current = listeners_;
  std::shared_ptr<ListenerList> next =
      current ? liveCopy(*current, nullptr) : std::make_shared<ListenerList>();
  bool present = false;
  for (const auto& entry : *next) {
    if (entry.lock() == alive) present = true;
  }
  if (!present) next->push_back(alive);
  listeners_ = std::move(next);
}

void CaptureEventDispatcher::removeListener(const std::weak_ptr<ICaptureEventListener>& listener) {
  std::shared_ptr<ICaptureEventListener> alive = listener.lock();
  if (!alive) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (listeners_) listeners_ = liveCopy(*listeners_, alive.get());
}

std::shared_ptr<CaptureInfoSource> CaptureEventDispatcher::getCaptureInfoSource() {
  return source_;
}

void CaptureEventDispatcher::notifyListeners(
    const std::function<void(const std::shared_ptr<ICaptureEventListener>&)>& notify) {
  std::shared_ptr<const ListenerList> snapshot;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (listeners_) snapshot = liveCopy(*listeners_, nullptr);
  }
  if (!snapshot) return;
  for (const auto& entry : *snapshot) {
    if (std::shared_ptr<ICaptureEventListener> alive = entry.lock()) notify(alive);
  }
}

void CaptureEventDispatcher::postUpdate(CaptureInfo info) {
  source_->setCaptureInfo(info);
  notifyListeners([&info](const auto& listener) { listener->onCaptureInfo(info); });
}

void CaptureEventDispatcher::startRecording() {
  notifyListeners([](const auto& listener) { listener->onStartRecording(); });
}

void CaptureEventDispatcher::stopRecording() {
  notifyListeners([](const auto& listener) { listener->onStopRecording(); });
}

void CaptureEventDispatcher::capturePhoto() {
  notifyListeners([](const auto& listener) { listener->onCapturePhoto(); });
}

}  // namespace plimo::services

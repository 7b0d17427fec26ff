// The native object behind the platform's capture-event service: keeps the latest capture
// record in its source and tells registered listeners of record changes, recording start and
// stop and still captures. It has no thread: listeners run on the thread that delivered the
// event, after the list lock is released, so a listener may add or remove listeners.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "effects-framework/fx/services/ICaptureEventService.h"
#include "native/rivozorevoder/FxBridgeExport.h"

namespace plimo::services {

class FXBRIDGE_EXPORT CaptureEventDispatcher : public ICaptureEventService {
 public:
  CaptureEventDispatcher();
  ~CaptureEventDispatcher() override;
  CaptureEventDispatcher(const CaptureEventDispatcher&) = delete;
  CaptureEventDispatcher& operator=(const CaptureEventDispatcher&) = delete;

  // A listener already registered, expired or null is not added.
  void addListener(const std::weak_ptr<ICaptureEventListener>& listener) override;
  void removeListener(const std::weak_ptr<ICaptureEventListener>& listener) override;
  std::shared_ptr<CaptureInfoSource> getCaptureInfoSource() override;

  // Events from the Java peer. A listener's exception ends the notification and reaches the
  // caller; later listeners of that event are not called.
  void postUpdate(CaptureInfo info);
  void startRecording();
  void stopRecording();
  void capturePhoto();

 private:
  using ListenerList = std::vector<std::weak_ptr<ICaptureEventListener>>;

  void notifyListeners(
      const std::function<void(const std::shared_ptr<ICaptureEventListener>&)>& notify);

  std::shared_ptr<CaptureInfoSource> source_;
  std::mutex mutex_;
  // Never changed once published: every change swaps in a new list (copy on write).
  std::shared_ptr<const ListenerList> listeners_;
};

}  // namespace plimo::services

// The platform's capture-event (camera-information) service: the host app's camera state and
// capture events. Listeners hear record changes, recording start and stop and still captures;
// the current record is read through the service's capture-info source.
#pragma once

#include <memory>
#include <mutex>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/fx/services/CaptureInfo.h"

namespace plimo::services {

// The latest capture record, guarded by its own mutex (written on Java threads, read by the
// rendering thread and the frame natives).
class FXENGINE_EXPORT CaptureInfoSource {
 public:
  CaptureInfo getCaptureInfo() const;
  void setCaptureInfo(const CaptureInfo& info);

 private:
  mutable std::mutex mutex_;
  CaptureInfo info_;
};

// Told of capture events, on the thread that delivered the event.
class FXENGINE_EXPORT ICaptureEventListener {
 public:
  virtual void onCaptureInfo(const CaptureInfo& info) = 0;
  virtual void onStartRecording() = 0;
  virtual void onStopRecording() = 0;
  virtual void onCapturePhoto() = 0;
  virtual ~ICaptureEventListener();
};

class FXENGINE_EXPORT ICaptureEventService {
 public:
  // Listeners are held weakly: one destroyed without removal is skipped, then dropped.
  virtual void addListener(const std::weak_ptr<ICaptureEventListener>& listener) = 0;
  virtual void removeListener(const std::weak_ptr<ICaptureEventListener>& listener) = 0;
  virtual std::shared_ptr<CaptureInfoSource> getCaptureInfoSource() = 0;
  virtual ~ICaptureEventService();
};

}  // namespace plimo::services

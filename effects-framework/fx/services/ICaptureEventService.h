// The platform's capture-event (camera-information) service: the host app's camera state and
// capture events; the CameraInfo script module listens to it.
#pragma once

#include "effects-framework/FxEngineExport.h"

namespace plimo::services {

class FXENGINE_EXPORT ICaptureEventService {
 public:
  virtual ~ICaptureEventService();
};

}  // namespace plimo::services

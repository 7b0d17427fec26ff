// The platform's inter-effect linking service: lets an effect ask the host app to go to another
// effect, and tells its listeners when a link cannot be made.
#pragma once

#include <memory>
#include <string>

#include "effects-framework/FxEngineExport.h"

namespace plimo::services {

class FXENGINE_EXPORT IInterEffectLinkingListener {
 public:
  virtual void onGoToEffectFailed(const std::string& effectId, const std::string& reason) = 0;
  virtual ~IInterEffectLinkingListener();
};

// The platform action that switches effects.
class FXENGINE_EXPORT IGoToEffectHandler {
 public:
  virtual ~IGoToEffectHandler();
  virtual void goToEffect(std::string effectId) = 0;
};

class FXENGINE_EXPORT IInterEffectLinkingService {
 public:
  virtual ~IInterEffectLinkingService();
  // The service keeps only weak references; adding one listener twice keeps one entry.
  virtual void addListener(const std::weak_ptr<IInterEffectLinkingListener>& listener) = 0;
  virtual void removeListener(const std::weak_ptr<IInterEffectLinkingListener>& listener) = 0;
  // An id the manifest does not list is reported to the listeners instead.
  virtual void goToEffect(const std::string& effectId) = 0;
};

}  // namespace plimo::services

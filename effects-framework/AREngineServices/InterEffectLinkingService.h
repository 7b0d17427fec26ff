// The engine half of the inter-effect linking service: passes a link on to the platform's
// handler when the manifest lists the id, and reports failures to the listeners. The listeners
// are called after the list lock is released, so a listener may add or remove listeners.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "effects-framework/fx/manifest/Manifest.h"
#include "effects-framework/fx/services/IInterEffectLinkingService.h"
#include "native/rivozorevoder/FxBridgeExport.h"

namespace plimo::services {

class FXBRIDGE_EXPORT InterEffectLinkingService : public IInterEffectLinkingService {
 public:
  static constexpr const char* kNotInManifest = "effectID not specified in manifest";

  void addListener(const std::weak_ptr<IInterEffectLinkingListener>& listener) override;
  void removeListener(const std::weak_ptr<IInterEffectLinkingListener>& listener) override;
  // Dropped without a report when there is no handler or no id list.
  void goToEffect(const std::string& effectId) override;

  // The service keeps a weak reference; the handler's owner decides its life.
  void setGoToEffectHandler(const std::shared_ptr<IGoToEffectHandler>& handler);
  // Called on the preparing thread while the running effect may link on the rendering thread.
  void setManifest(const manifest::Manifest& manifest);
  void clearLinkableEffectIds();
  void notifyGoToEffectFailed(const std::string& effectId, const std::string& reason);

 private:
  // Guarded by stateMutex_: the preparing thread changes them while links read them.
  std::mutex stateMutex_;
  std::weak_ptr<IGoToEffectHandler> handler_;
  std::optional<std::vector<std::string>> linkableEffectIds_;
  // Guarded by mutex_.
  std::mutex mutex_;
  std::shared_ptr<std::vector<std::weak_ptr<IInterEffectLinkingListener>>> listeners_;
};

}  // namespace plimo::services

// Device motion from Java: keeps the newest sample, tells listeners and hands each new sample
// to the engine once. Listeners are kept weakly in a list that is replaced, never changed.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "effects-framework/fx/services/IMotionDataProvider.h"
#include "native/rivozorevoder/FxBridgeExport.h"

namespace plimo::motion {

class FXBRIDGE_EXPORT MotionDataProvider : public IMotionDataProvider {
 public:
  MotionDataProvider();
  ~MotionDataProvider() override;

  std::optional<MotionSample> getLatestSample() override;
  void addListener(std::weak_ptr<IMotionListener> listener) override;
  void removeListener(std::weak_ptr<IMotionListener> listener) override;
  // Stores the sample unless its matrix and timestamp equal the stored one's; tells the
  // listeners either way, with the sample lock held.
  void update(const MotionSample& sample);

 private:
  using Listeners = std::vector<std::weak_ptr<IMotionListener>>;
  std::shared_ptr<const Listeners> listeners();

  std::mutex sampleMutex_;
  std::optional<MotionSample> latest_;
  bool fresh_ = false;
  std::mutex listenerMutex_;
  std::shared_ptr<const Listeners> listeners_;
};

}  // namespace plimo::motion

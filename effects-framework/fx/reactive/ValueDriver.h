// A driver over a Scalar signal: its progress is the signal value's position between two
// bounds, limited to 0..1.
#pragma once

#include <memory>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/fx/reactive/TimeDriver.h"

namespace plimo::fx::reactive::animation {

class FXENGINE_EXPORT ValueDriver : public IDriver {
 public:
  // Reports a soft error for an empty source; its progress then stays 0.
  ValueDriver(std::shared_ptr<ReactiveContext> context,
              const unique_ref<details::ISignalImpl>& source, double from, double to);

  // A new map component named "ValueDriver" over the source at every call.
  Signal<Scalar> progress() override;

 private:
  std::shared_ptr<ReactiveContext> context_;
  unique_ref<details::ISignalImpl> source_;
  double from_;
  double range_;
};

FXENGINE_EXPORT ValueDriver makeValueDriver(std::shared_ptr<ReactiveContext> context,
                                            const unique_ref<details::ISignalImpl>& source,
                                            double from, double to);

}  // namespace plimo::fx::reactive::animation

// Device motion from Java: the device transform, three sensor triples and the sample time.
#pragma once

#include <array>
#include <memory>
#include <optional>

#include "effects-framework/FxEngineExport.h"

namespace plimo::motion {

struct MotionSample {
  std::array<float, 16> matrix{};
  std::array<float, 3> vector3{};
  std::array<float, 3> vector2{};
  std::array<float, 3> vector4{};
  double timestampSeconds = 0;
};

class FXENGINE_EXPORT IMotionListener {
 public:
  virtual ~IMotionListener();
  // Called on the thread that delivers the sample, with the provider's sample lock held: must
  // not call back into the provider.
  virtual void onMotionSample(const MotionSample& sample) = 0;
};

class FXENGINE_EXPORT IMotionDataProvider {
 public:
  // The latest sample when it was not handed out yet; empty otherwise.
  virtual std::optional<MotionSample> getLatestSample() = 0;
  // A listener is kept weakly and at most once; a dead one is ignored.
  virtual void addListener(std::weak_ptr<IMotionListener> listener) = 0;
  virtual void removeListener(std::weak_ptr<IMotionListener> listener) = 0;
  virtual ~IMotionDataProvider();
};

}  // namespace plimo::motion

// The host's contract names the provider in the data-provider namespace.
namespace plimo::dataprovider {
using motion::IMotionDataProvider;
}  // namespace plimo::dataprovider

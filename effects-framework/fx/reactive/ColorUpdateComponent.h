// Colour signals (four Scalar channels, RGBA or HSVA) and the sink that feeds a native RGBA
// setter from one in every tick, converting HSVA when needed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/fx/reactive/ComposerActionAdapter.h"
#include "effects-framework/fx/reactive/ReactiveContext.h"

namespace plimo::fx::reactive {

class RgbaSignal;
class HsvaSignal;

class FXENGINE_EXPORT ColorSignalVisitor {
 public:
  virtual void visitRgba(const RgbaSignal& signal) = 0;
  virtual void visitHsva(const HsvaSignal& signal) = 0;
  virtual ~ColorSignalVisitor();
};

// Owns four Scalar channel signals; no channel is clamped.
class FXENGINE_EXPORT ColorSignal {
 public:
  ColorSignal(unique_ref<details::ISignalImpl> c0, unique_ref<details::ISignalImpl> c1,
              unique_ref<details::ISignalImpl> c2, unique_ref<details::ISignalImpl> c3);
  virtual void accept(ColorSignalVisitor& visitor) const = 0;
  virtual ~ColorSignal();

  // Requires: index < 4.
  const unique_ref<details::ISignalImpl>& channel(unsigned index) const;

 private:
  unique_ref<details::ISignalImpl> c0_;
  unique_ref<details::ISignalImpl> c1_;
  unique_ref<details::ISignalImpl> c2_;
  unique_ref<details::ISignalImpl> c3_;
};

// Channels red, green, blue, alpha.
class FXENGINE_EXPORT RgbaSignal : public ColorSignal {
 public:
  using ColorSignal::ColorSignal;
  void accept(ColorSignalVisitor& visitor) const override;
};

// Channels hue (0 to 1 for a full turn), saturation, value, alpha.
class FXENGINE_EXPORT HsvaSignal : public ColorSignal {
 public:
  using ColorSignal::ColorSignal;
  void accept(ColorSignalVisitor& visitor) const override;
};

// Calls the setter with RGBA; in the HSVA model it converts through 32-bit floats first.
class FXENGINE_EXPORT ColorUpdateFunction {
 public:
  static constexpr int32_t kRgba = 0;
  static constexpr int32_t kHsva = 1;

  explicit ColorUpdateFunction(std::function<void(double, double, double, double)> setter);

  // An empty setter raises std::bad_function_call.
  void operator()(double c0, double c1, double c2, double c3) const;
  void setColorModel(int32_t model) { colorModel_ = model; }
  int32_t colorModel() const { return colorModel_; }

 private:
  std::function<void(double, double, double, double)> setter_;
  int32_t colorModel_ = kRgba;
};

namespace details {

using ColorSinkAction =
    ComposerActionAdapter_<Inputs<Scalar, Scalar, Scalar, Scalar>, Outputs<>, ColorUpdateFunction>;

FXENGINE_EXPORT std::shared_ptr<TypedComponent<Inputs<Scalar, Scalar, Scalar, Scalar>, Outputs<>>>
addColorSinkComponent(const ReactiveGraphPtr& graph, unique_ref<ColorSinkAction> action,
                      std::string_view name);

}  // namespace details

// A sink named "ColorUpdateComponent" in the context's graph; performed, and the setter called,
// in every tick once a colour signal has been bound.
class FXENGINE_EXPORT ColorUpdateComponent {
 public:
  ColorUpdateComponent(ReactiveContext& context,
                       std::function<void(double, double, double, double)> setter);

  // Selects the colour model and replaces the four input connections; the channels stay owned by
  // the signal.
  void setSignal(const ColorSignal& signal);

 private:
  class Binder;

  std::shared_ptr<ColorUpdateFunction> function_;
  std::shared_ptr<details::TypedComponent<Inputs<Scalar, Scalar, Scalar, Scalar>, Outputs<>>>
      component_;
};

}  // namespace plimo::fx::reactive

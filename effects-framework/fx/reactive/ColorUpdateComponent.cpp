/*
 * Feeds a four-channel colour signal into a native setter. Setting a signal goes through accept to
 * the Binder, which stores the colour model in a shared function object and connects the channels
 * to the sink's four inputs. When the sink is performed, its action calls that same object with
 * the current channel values, and the stored model decides whether they are converted. One
 * component serves successive signals of either model.
 */
#include "effects-framework/fx/reactive/ColorUpdateComponent.h"

#include <utility>

#include "effects-framework/renderer/Color.h"

namespace plimo::fx::reactive {
namespace {

constexpr unsigned kChannelCount = 4;

}  // namespace

ColorSignalVisitor::~ColorSignalVisitor() = default;

ColorSignal::ColorSignal(unique_ref<details::ISignalImpl> c0, unique_ref<details::ISignalImpl> c1,
                         unique_ref<details::ISignalImpl> c2, unique_ref<details::ISignalImpl> c3)
    : c0_(std::move(c0)), c1_(std::move(c1)), c2_(std::move(c2)), c3_(std::move(c3)) {}

ColorSignal::~ColorSignal() = default;

// Index 3 and anything above it end in the default branch, so the precondition is not checked
// here.
const unique_ref<details::ISignalImpl>& ColorSignal::channel(unsigned index) const {
  switch (index) {
    case 0:
      return c0_;
    case 1:
      return c1_;
    case 2:
      return c2_;
    default:
      return c3_;
  }
}

void RgbaSignal::accept(ColorSignalVisitor& visitor) const { visitor.visitRgba(*this); }

void HsvaSignal::accept(ColorSignalVisitor& visitor) const { visitor.visitHsva(*this); }

ColorUpdateFunction::ColorUpdateFunction(std::function<void(double, double, double, double)> setter)
    : setter_(std::move(setter)) {}

void ColorUpdateFunction::operator()(double c0, double c1, double c2, double c3) const {
  // The model is read at each call, so a rebind applies from the next one. Any value other than
  // kHsva passes the doubles on without narrowing them.
  if (colorModel_ == kHsva) {
    const renderer::Color color =
        renderer::Color::fromHsv(static_cast<float>(c0), static_cast<float>(c1),
                                 static_cast<float>(c2), static_cast<float>(c3));
    setter_(color.r(), color.g(), color.b(), color.a());
  } else {
    setter_(c0, c1, c2, c3);
  }
}

namespace details {

std::shared_ptr<TypedComponent<Inputs<Scalar, Scalar, Scalar, Scalar>, Outputs<>>>
addColorSinkComponent(const ReactiveGraphPtr& graph, unique_ref<ColorSinkAction> action,
                      std::string_view name) {
  return addComponent<Inputs<Scalar, Scalar, Scalar, Scalar>, Outputs<>>(graph, std::move(action),
                                                                         name);
}

}  // namespace details

// The visit method that accept calls reveals the signal's concrete class, so the model is known
// without a cast. The owner is held by reference; setSignal keeps the Binder on its stack for one
// call.
class ColorUpdateComponent::Binder : public ColorSignalVisitor {
 public:
  explicit Binder(ColorUpdateComponent& owner) : owner_(owner) {}

  void visitRgba(const RgbaSignal& signal) override { bind(ColorUpdateFunction::kRgba, signal); }
  void visitHsva(const HsvaSignal& signal) override { bind(ColorUpdateFunction::kHsva, signal); }

 private:
  void bind(int32_t model, const ColorSignal& signal) {
    owner_.function_->setColorModel(model);
    for (unsigned i = 0; i < kChannelCount; ++i) {
      // Input i takes channel i, which matches the argument order c0 to c3 of ColorUpdateFunction.
      details::checkedScalarInput(owner_.component_->holder(), i).connect(signal.channel(i));
    }
  }

  ColorUpdateComponent& owner_;
};

// The header declares function_ before component_, so it is initialised first; the action is built
// from it. Both then share one object, which is how setColorModel reaches the function the sink
// calls.
ColorUpdateComponent::ColorUpdateComponent(
    ReactiveContext& context, std::function<void(double, double, double, double)> setter)
    : function_(std::make_shared<ColorUpdateFunction>(std::move(setter))),
      component_(
          details::addColorSinkComponent(context.graph(),
                                         unique_ref<details::ColorSinkAction>(
                                             std::make_unique<details::ColorSinkAction>(function_)),
                                         "ColorUpdateComponent")) {}

void ColorUpdateComponent::setSignal(const ColorSignal& signal) {
  Binder binder(*this);
  signal.accept(binder);
}

}  // namespace plimo::fx::reactive

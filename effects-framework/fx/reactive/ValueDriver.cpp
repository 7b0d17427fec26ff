/*
 * Maps a source signal linearly onto 0..1, holding its own clone of the source so that the caller
 * may drop theirs.
 */
#include "effects-framework/fx/reactive/ValueDriver.h"

#include <utility>

#include "effects-framework/fx/reactive/NativeSources.h"

namespace plimo::fx::reactive::animation {
namespace {

unique_ref<details::ISignalImpl> cloneOrEmpty(const unique_ref<details::ISignalImpl>& source) {
  if (!source.get()) return unique_ref<details::ISignalImpl>(nullptr);
  return source->clone();
}

}  // namespace

ValueDriver::ValueDriver(std::shared_ptr<ReactiveContext> context,
                         const unique_ref<details::ISignalImpl>& source, double from, double to)
    : context_(std::move(context)), source_(cloneOrEmpty(source)), from_(from), range_(to - from) {}

Signal<Scalar> ValueDriver::progress() {
  auto normalise = [from = from_, range = range_](double value) {
    // From 10 to 30, a value of 15 gives 0.25; reversed bounds work too, as 10 to 0 turns 8 into
    // 0.2.
    const double x = (value - from) / range;
    // Equal bounds divide by zero: a value on the bound gives NaN and so 0, one above gives 1, one
    // below 0.
    if (!(x >= 0)) return 0.0;
    if (x > 1) return 1.0;
    return x;
  };
  return createScalarMapSignal(*context_, source_, std::move(normalise), "ValueDriver");
}

ValueDriver makeValueDriver(std::shared_ptr<ReactiveContext> context,
                            const unique_ref<details::ISignalImpl>& source, double from,
                            double to) {
  return ValueDriver(std::move(context), source, from, to);
}

}  // namespace plimo::fx::reactive::animation

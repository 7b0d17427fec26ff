// The native functions behind the Reactive module's operators: what one evaluation of each
// operator component computes. Stateful operators are made as function objects that own their
// state for the component's life. Numbers follow IEEE 754 and the C library; nothing reports a
// division by zero or a NaN.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <tuple>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/common/composer/ReactiveValues.h"
#include "effects-framework/fx/reactive/ReactiveContext.h"
#include "effects-framework/fx/reactive/TimeProvider.h"

namespace plimo::fx::scripting::api::reactive_module::ops {

using reactive::EventQueue;
using reactive::TransformMatrix;
using Point = std::tuple<double, double, double>;

// "Min" and "Max": an unordered pair gives the second operand.
FXENGINE_EXPORT double minimum(double a, double b);
FXENGINE_EXPORT double maximum(double a, double b);
// "Clamp": min first, then max, so min > max always gives max and NaN gives min.
FXENGINE_EXPORT double clamp(double value, double low, double high);
// "PointDistance": sqrt((dy² + dx²) + dz²).
FXENGINE_EXPORT double pointDistance(double x1, double y1, double z1, double x2, double y2,
                                     double z2);

// "ScalarToString": the shortest text that reads back as the same double.
FXENGINE_EXPORT std::string scalarToString(double value);
// Longest width or precision a format may ask for; more could make one evaluation allocate
// gigabytes.
inline constexpr long kMaxFormatField = 4096;
// "ScalarFormat": the brace format filled with the value, or "FORMAT ERROR" for a malformed
// text, an argument other than 0, a specification that does not apply to a number, or a width or
// precision above kMaxFormatField.
FXENGINE_EXPORT std::string formatScalar(const std::string& format, double value);

// Time-based smoothing with a damping in milliseconds; the clock is read at every call.
FXENGINE_EXPORT std::function<double(double)> expSmoothScalar(
    double damping, std::shared_ptr<const platform::TimeProvider> clock);
FXENGINE_EXPORT std::function<Point(double, double, double)> expSmoothPoint(
    double damping, std::shared_ptr<const platform::TimeProvider> clock);
FXENGINE_EXPORT std::function<TransformMatrix(const TransformMatrix&)> expSmoothTransform(
    double damping, std::shared_ptr<const platform::TimeProvider> clock);
// The smoothing weight of the previous output: e^(-dt / damping), dt in whole microseconds,
// never negative.
FXENGINE_EXPORT double smoothingWeight(int64_t now, int64_t last, double damping);

// Transform operators, in single precision.
FXENGINE_EXPORT Point applyToPoint(const TransformMatrix& m, double x, double y, double z);
FXENGINE_EXPORT TransformMatrix applyToTransform(const TransformMatrix& a,
                                                 const TransformMatrix& b);
FXENGINE_EXPORT TransformMatrix inverse(const TransformMatrix& m);
// The field functions of the TransformSignal properties, in registration order: x, y, z,
// rotationX, rotationY, rotationZ, scaleX, scaleY, scaleZ.
using FieldFunction = double (*)(const TransformMatrix&);
FXENGINE_EXPORT FieldFunction transformField(int index);

// Event operators.
// Fires in the first tick after it was made (or earlier, read in the tick it was made in), and
// only then; completed from its first evaluation on, so read late it reports only the completion.
// `context` outlives the function: its graph holds the component.
FXENGINE_EXPORT std::function<EventQueue()> once(const reactive::ReactiveContext& context);
// Fires the first time the input reaches the threshold; completed from then on.
FXENGINE_EXPORT std::function<EventQueue(double)> trigger(double threshold);
FXENGINE_EXPORT std::function<EventQueue(double)> multiTrigger(double threshold);
// A period not above zero (or NaN) emits nothing; one evaluation emits at most
// kMaxIntervalEvents and then skips ahead to the last multiple below the input.
inline constexpr int kMaxIntervalEvents = 1000;
FXENGINE_EXPORT std::function<EventQueue(double)> interval(double period);
FXENGINE_EXPORT std::function<EventQueue(const EventQueue&)> skip(int64_t count);
FXENGINE_EXPORT std::function<EventQueue(const EventQueue&)> take(int64_t count);
FXENGINE_EXPORT std::function<EventQueue(const EventQueue&)> select(std::string key);
FXENGINE_EXPORT std::function<EventQueue(const EventQueue&, const EventQueue&)> merge();
FXENGINE_EXPORT std::function<double(const EventQueue&)> holdAsScalar();
FXENGINE_EXPORT std::function<std::string(const EventQueue&)> holdAsString();
FXENGINE_EXPORT std::function<EventQueue(bool, const EventQueue&, const EventQueue&)>
ifThenElseEvents();

}  // namespace plimo::fx::scripting::api::reactive_module::ops

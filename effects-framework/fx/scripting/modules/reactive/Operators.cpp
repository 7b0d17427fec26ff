/*
 * Computes what each Reactive operator yields for one evaluation, either straight from the
 * arguments or through a mutable closure that carries state from one call to the next. The
 * smoothing closures each own a clock record that turns the time since their previous call into a
 * blend weight. The event closures build a fresh queue per call and keep only counters, thresholds
 * or completion flags between calls. Calling a stateful closure changes its later results, so an
 * extra evaluation is not neutral.
 */
#include "effects-framework/fx/scripting/modules/reactive/Operators.h"

#include <cmath>
#include <exception>
#include <optional>
#include <utility>

#include <glm/gtc/matrix_inverse.hpp>
#include <wemble/Format.h>

#include "effects-framework/common/math/Rotation.h"
#include "effects-framework/common/reflection/Value.h"
#include "effects-framework/common/scripting/IScriptingObject.h"
#include "effects-framework/fx/model/Transform.h"

namespace plimo::fx::scripting::api::reactive_module::ops {
namespace {

constexpr char kFormatError[] = "FORMAT ERROR";
constexpr int64_t kNanosecondsPerMicrosecond = 1000;
constexpr double kMillisecondsPerMicrosecond = 0.001;

// Flat indices run column by column: 12 is `m[3][0]`, the x translation, and 15 is `m[3][3]`, the
// homogeneous w.
float element(const TransformMatrix& m, int index) { return m[index / 4][index % 4]; }

// True when a replacement field of the format asks for a width or precision above the bound.
// Literal text and escaped braces are skipped; malformed texts are left to the formatter.
bool asksForHugeField(const std::string& format) {
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '{') continue;
    if (i + 1 < format.size() && format[i + 1] == '{') {
      ++i;
      continue;
    }
    int depth = 1;
    long run = -1;
    // Every digit run inside the braces counts, nested fields and argument numbers included. In
    // "{:08.2f}" the runs are 8 and 2, as the dot ends the first; "{:.5000f}" reaches 5000 and is
    // refused.
    for (++i; i < format.size() && depth > 0; ++i) {
      const char c = format[i];
      if (c >= '0' && c <= '9') {
        run = (run < 0 ? 0 : run) * 10 + (c - '0');
        // Testing after each digit also keeps `run` from overflowing on a very long number.
        if (run > kMaxFormatField) return true;
        continue;
      }
      run = -1;
      if (c == '{') ++depth;
      if (c == '}') --depth;
    }
    // The inner loop stops one past the closing brace; stepping back lets the outer increment land
    // on that character, which may open the next field.
    --i;
  }
  return false;
}

double columnLength(const TransformMatrix& m, int column) {
  const glm::vec4& c = m[column];
  return std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z + c.w * c.w);
}

// The translation is divided by w, so a matrix scaled as a whole still reports the same position.
double fieldX(const TransformMatrix& m) { return element(m, 12) / element(m, 15); }
double fieldY(const TransformMatrix& m) { return element(m, 13) / element(m, 15); }
double fieldZ(const TransformMatrix& m) { return element(m, 14) / element(m, 15); }
double fieldRotationX(const TransformMatrix& m) {
  return model::Transform::fromMatrix(m).rotationX;
}
double fieldRotationY(const TransformMatrix& m) {
  return model::Transform::fromMatrix(m).rotationY;
}
double fieldRotationZ(const TransformMatrix& m) {
  return model::Transform::fromMatrix(m).rotationZ;
}
double fieldScaleX(const TransformMatrix& m) { return columnLength(m, 0); }
double fieldScaleY(const TransformMatrix& m) { return columnLength(m, 1); }
double fieldScaleZ(const TransformMatrix& m) { return columnLength(m, 2); }

// The state the three smoothing operators share.
struct SmoothingClock {
  double damping;
  std::shared_ptr<const platform::TimeProvider> clock;
  // A separate flag marks the first call because zero is itself a possible clock reading.
  bool initialised = false;
  int64_t lastTime = 0;

  // The weight of the previous output, or none on the first evaluation (which passes through).
  std::optional<double> advance() {
    const int64_t now = clock->now();
    if (!initialised) {
      initialised = true;
      lastTime = now;
      return std::nullopt;
    }
    const double k = smoothingWeight(now, lastTime, damping);
    // Moved on at every call, so each weight covers only the time since the previous evaluation.
    lastTime = now;
    return k;
  }
};

}  // namespace

// The order of operands matters for NaN: `minimum(NaN, 3)` gives 3, while `minimum(3, NaN)` gives
// NaN.
double minimum(double a, double b) { return (a > b || std::isunordered(a, b)) ? b : a; }

double maximum(double a, double b) { return (a < b || std::isunordered(a, b)) ? b : a; }

double clamp(double value, double low, double high) {
  // With crossed bounds, as in `clamp(5, 10, 0)`, this step gives 10 and the next one brings it
  // down to 0.
  const double t = (value < low || std::isunordered(value, low)) ? low : value;
  return (t > high || std::isunordered(t, high)) ? high : t;
}

double pointDistance(double x1, double y1, double z1, double x2, double y2, double z2) {
  const double dx = x1 - x2;
  const double dy = y1 - y2;
  const double dz = z1 - z2;
  return std::sqrt((dy * dy + dx * dx) + dz * dz);
}

std::string scalarToString(double value) { return reflection::toString(reflection::Value(value)); }

std::string formatScalar(const std::string& format, double value) {
  // Has to run before the formatter, which would otherwise build the oversized text first.
  if (asksForHugeField(format)) return kFormatError;
  try {
    return wemble::format(format, value);
  } catch (const std::exception&) {
    return kFormatError;
  }
}

double smoothingWeight(int64_t now, int64_t last, double damping) {
  // Wraps like the frame clock's own arithmetic instead of overflowing.
  const int64_t elapsed =
      static_cast<int64_t>(static_cast<uint64_t>(now) - static_cast<uint64_t>(last));
  // The integer division drops the part below a microsecond. For 16,000,000 ns this gives 16000
  // µs, then 16 ms; with a damping of 16 the weight is e^-1, about 0.37.
  double dt =
      static_cast<double>(elapsed / kNanosecondsPerMicrosecond) * kMillisecondsPerMicrosecond;
  // A clock that steps back counts as no time passed: the weight is 1 and the previous output is
  // held, where a negative `dt` would give a weight above 1 and overshoot.
  if (dt < 0) dt = 0;
  return std::exp(-dt / damping);
}

std::function<double(double)> expSmoothScalar(double damping,
                                              std::shared_ptr<const platform::TimeProvider> clock) {
  return [state = SmoothingClock{damping, std::move(clock)}, last = 0.0](double v) mutable {
    // Written as a negation so that a NaN damping passes the input through as well. It returns
    // before the clock is read, which also keeps a zero damping out of the division.
    if (!(state.damping > 0)) return v;
    const std::optional<double> k = state.advance();
    // With a previous output of 0, an input of 10 and a weight of 0.25 the result is 10 + 0.25 *
    // (0 - 10) = 7.5.
    last = k ? v + *k * (last - v) : v;
    return last;
  };
}

std::function<Point(double, double, double)> expSmoothPoint(
    double damping, std::shared_ptr<const platform::TimeProvider> clock) {
  return [state = SmoothingClock{damping, std::move(clock)}, last = glm::vec3()](double x, double y,
                                                                                 double z) mutable {
    // Narrowed before the damping test, so even the pass-through result has single precision.
    const glm::vec3 v(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
    if (!(state.damping > 0)) return Point(v.x, v.y, v.z);
    const std::optional<double> k = state.advance();
    if (k) {
      const float weight = static_cast<float>(*k);
      last = v + weight * (last - v);
    } else {
      last = v;
    }
    return Point(last.x, last.y, last.z);
  };
}

std::function<TransformMatrix(const TransformMatrix&)> expSmoothTransform(
    double damping, std::shared_ptr<const platform::TimeProvider> clock) {
  return [state = SmoothingClock{damping, std::move(clock)},
          last = TransformMatrix(1.0f)](const TransformMatrix& v) mutable {
    if (!(state.damping > 0)) return v;
    const std::optional<double> k = state.advance();
    // Weight 1 - k for the input, k for the previous output.
    last = k ? math::interpolateTransform(v, last, static_cast<float>(*k)) : v;
    return last;
  };
}

Point applyToPoint(const TransformMatrix& m, double x, double y, double z) {
  const float fx = static_cast<float>(x);
  const float fy = static_cast<float>(y);
  const float fz = static_cast<float>(z);
  // The point is treated as a column vector with a fourth component of 1, and this is the fourth
  // row of the product. An affine matrix gives 1; a result of 0 makes the coordinates infinite or
  // NaN.
  const float w = element(m, 15) + fz * element(m, 11) + fy * element(m, 7) + fx * element(m, 3);
  const float s = 1.0f / w;
  const float rx =
      s * (element(m, 12) + fz * element(m, 8) + fy * element(m, 4) + fx * element(m, 0));
  const float ry =
      s * (element(m, 13) + fz * element(m, 9) + fy * element(m, 5) + fx * element(m, 1));
  const float rz =
      s * (element(m, 14) + fz * element(m, 10) + fy * element(m, 6) + fx * element(m, 2));
  return Point(rx, ry, rz);
}

TransformMatrix applyToTransform(const TransformMatrix& a, const TransformMatrix& b) {
  // With column vectors the product applies `b` first and `a` second, so the operands cannot be
  // swapped.
  return a * b;
}

TransformMatrix inverse(const TransformMatrix& m) { return glm::inverse(m); }

FieldFunction transformField(int index) {
  // The table order is the contract with callers, who pass a position; `index` must be 0 to 8, as
  // it is not checked here.
  static constexpr FieldFunction kFields[] = {fieldX,         fieldY,         fieldZ,
                                              fieldRotationX, fieldRotationY, fieldRotationZ,
                                              fieldScaleX,    fieldScaleY,    fieldScaleZ};
  return kFields[index];
}

std::function<EventQueue()> once(const reactive::ReactiveContext& context) {
  // Made in tick 7, `firstTick` is 8: a first read in tick 7 or 8 fires, one in tick 9 does not.
  return [&context, firstTick = context.tickCount() + 1, fired = false]() mutable {
    EventQueue queue;
    queue.completed = true;
    if (!fired && context.tickCount() <= firstTick) {
      queue.events.push_back(ScriptingValueUndefined());
    }
    // Set even when no event was sent, so the first evaluation settles the outcome.
    fired = true;
    return queue;
  };
}

std::function<EventQueue(double)> trigger(double threshold) {
  return [threshold, fired = false](double x) mutable {
    EventQueue queue;
    // Completed for good once fired: an operator reading it later still sees the completion.
    queue.completed = fired;
    // The negated comparison keeps a NaN input from firing.
    if (fired || !(x >= threshold)) return queue;
    fired = true;
    // The event carries the threshold, not the input that passed it.
    queue.events.push_back(threshold);
    queue.completed = true;
    return queue;
  };
}

std::function<EventQueue(double)> multiTrigger(double threshold) {
  return [threshold, previous = 0.0](double x) mutable {
    EventQueue queue;
    // Fires on each upward crossing. With a threshold of 5, the inputs 3, 6, 7, 4, 5 fire at 6 and
    // at the final 5. As `previous` starts at 0, a threshold of 0 or less needs the input to drop
    // below it first.
    if (previous < threshold && threshold <= x) queue.events.push_back(threshold);
    previous = x;
    return queue;
  };
}

std::function<EventQueue(double)> interval(double period) {
  return [period, last = 0.0](double x) mutable {
    EventQueue queue;
    // An infinite input would carry the count to infinity and then NaN for good.
    if (!(period > 0) || !std::isfinite(x)) return queue;
    int emitted = 0;
    // One call catches up on all periods passed: a period of 10 and a first input of 35 emit 10,
    // 20 and 30. An input that falls back emits nothing and leaves `last` alone.
    while (x >= last + period) {
      // The cap also ends the loop when the period is too small to change `last` in a double.
      if (emitted == kMaxIntervalEvents) {
        // The remainder, unlike the count of periods in x - last, cannot overflow to infinity
        // and stop the interval for good.
        last = std::max(last, x - std::fmod(x, period));
        break;
      }
      last = last + period;
      queue.events.push_back(last);
      ++emitted;
    }
    return queue;
  };
}

std::function<EventQueue(const EventQueue&)> skip(int64_t count) {
  return [remaining = count](const EventQueue& input) mutable {
    if (remaining <= 0) return input;
    // Bounded by the queue size, so the iterator below stays in range and the rest carries over.
    // With a count of 3 and two queues of two events, the first is dropped whole and the second
    // loses one.
    const int64_t skipped = std::min<int64_t>(remaining, input.events.size());
    remaining -= skipped;
    EventQueue queue;
    queue.events.assign(input.events.begin() + skipped, input.events.end());
    queue.completed = input.completed;
    return queue;
  };
}

std::function<EventQueue(const EventQueue&)> take(int64_t count) {
  return [remaining = count](const EventQueue& input) mutable {
    EventQueue queue;
    for (const ScriptingValue& event : input.events) {
      if (remaining <= 0) break;
      queue.events.push_back(event);
      --remaining;
    }
    // Tested after the loop, so completion travels with the last event taken; a count of 0 or less
    // completes at once with no events.
    queue.completed = remaining <= 0;
    return queue;
  };
}

std::function<EventQueue(const EventQueue&)> select(std::string key) {
  return [key = std::move(key)](const EventQueue& input) {
    EventQueue queue;
    for (const ScriptingValue& event : input.events) {
      std::shared_ptr<IScriptingObject> object = scriptObjectOf(event);
      // Events that are not script objects are dropped, as are objects whose property is
      // undefined.
      if (object == nullptr) continue;
      ScriptingValue value = object->getProperty(key);
      if (!std::holds_alternative<ScriptingValueUndefined>(value)) {
        queue.events.push_back(std::move(value));
      }
    }
    return queue;
  };
}

std::function<EventQueue(const EventQueue&, const EventQueue&)> merge() {
  return [firstCompleted = false, secondCompleted = false](const EventQueue& first,
                                                           const EventQueue& second) mutable {
    // Completion is latched per input because the two may finish in different evaluations; the
    // result completes once both have.
    firstCompleted = firstCompleted || first.completed;
    secondCompleted = secondCompleted || second.completed;
    EventQueue queue;
    queue.events = first.events;
    queue.events.insert(queue.events.end(), second.events.begin(), second.events.end());
    queue.completed = firstCompleted && secondCompleted;
    return queue;
  };
}

std::function<double(const EventQueue&)> holdAsScalar() {
  return [held = 0.0](const EventQueue& input) mutable {
    // Scans from the newest event and skips other types, so 1.0, "a", 2.0, "b" holds 2.0. A queue
    // without a number leaves the earlier value, 0 at the start.
    for (auto it = input.events.rbegin(); it != input.events.rend(); ++it) {
      if (const auto* number = std::get_if<double>(&*it)) {
        held = *number;
        break;
      }
    }
    return held;
  };
}

std::function<std::string(const EventQueue&)> holdAsString() {
  return [held = std::string()](const EventQueue& input) mutable {
    for (auto it = input.events.rbegin(); it != input.events.rend(); ++it) {
      // Numbers are not converted to text here; only string events replace the held one.
      if (const auto* text = std::get_if<std::string>(&*it)) {
        held = *text;
        break;
      }
    }
    return held;
  };
}

std::function<EventQueue(bool, const EventQueue&, const EventQueue&)> ifThenElseEvents() {
  return [thenCompleted = false, elseCompleted = false](bool condition, const EventQueue& then,
                                                        const EventQueue& otherwise) mutable {
    thenCompleted = thenCompleted || then.completed;
    elseCompleted = elseCompleted || otherwise.completed;
    EventQueue queue;
    // Events of the branch not chosen are discarded, not kept for a later switch.
    queue.events = condition ? then.events : otherwise.events;
    // Both branches must be done, since the condition may still change to the other one.
    queue.completed = thenCompleted && elseCompleted;
    return queue;
  };
}

}  // namespace plimo::fx::scripting::api::reactive_module::ops

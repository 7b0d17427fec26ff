/*
 * Builds the script vocabulary for reactive signals: signal, sink, event, composite and value
 * classes, plus the "Reactive" object whose functions mirror many of their methods. registerTypes
 * has to come first, because it creates the Registration that fills the type-system builder;
 * initialize then remembers the script object creator and wraps the module as an instance of the
 * registered class. Operator methods called from a script do no arithmetic themselves: they unwrap
 * the arguments to signal cells and build an operator in the module's reactive context, which
 * computes later. Events travel the other way, from a monitor function through createEvent_ into a
 * queue, and from there to subscribed script callbacks. The registered callables capture the
 * Registration and reach the context, the clock and the creator through the module, so both must
 * stay alive while scripts can call them.
 */
#include "effects-framework/fx/scripting/modules/ReactiveModule.h"

#include <cmath>
#include <optional>
#include <stdexcept>
#include <utility>

#include "effects-framework/common/InvariantException.h"
#include "effects-framework/common/Preconditions.h"
#include "effects-framework/common/SoftAssert.h"
#include "effects-framework/common/reflection/ScriptingInterop.h"
#include "effects-framework/fx/reactive/NativeSources.h"
#include "effects-framework/fx/scripting/DynamicConversion.h"
#include "effects-framework/fx/scripting/modules/ModuleClassIds.h"
#include "effects-framework/fx/scripting/modules/reactive/MethodBinding.h"
#include "effects-framework/fx/scripting/modules/reactive/OperatorRoutines.h"
#include "effects-framework/fx/scripting/modules/reactive/Operators.h"

namespace plimo::fx::scripting::api::reactive_module {
namespace {

namespace ids = modules::ids;
namespace bind = reflection::binding;
using reactive::Boolean;
using reactive::EventQueue;
using reactive::Inputs;
using reactive::Scalar;
using reactive::String;
using reactive::TransformMatrix;
using reactive::details::SignalTriple;
using reflection::ClassBuilder;
using reflection::SignalCell;
using reflection::TypeSystemPtr;
using reflection::Value;
using S = reactive::Signal<Scalar>;
using B = reactive::Signal<Boolean>;
using T = reactive::Signal<String>;
using M = reactive::Signal<TransformMatrix>;
using E = reactive::EventSource;
using Object = std::shared_ptr<reflection::IDynamic>;

using bind::addGetter;
using bind::addMethod;
using bind::addOverloads;

// The cast is unchecked: it relies on the callable being registered only on a class whose payload
// is a SignalCell. The reference is borrowed from the script object, not a new handle.
const SignalCell& cell(void* payload) { return *static_cast<const SignalCell*>(payload); }
// The same contract as cell, for point payloads, which hold three cells rather than one.
const SignalTriple& triple(void* payload) { return *static_cast<const SignalTriple*>(payload); }

// Reads what the signal holds at the moment of the call. No operator is built, so the script gets
// a plain value that does not follow later changes.
template <typename Tag>
Value currentValue(void* payload) {
  return Value(boost::get<Tag>(cell(payload)->getValue()));
}

// A read-only ScalarSignal property over one member of a composite payload.
template <typename Composite>
void addMemberView(ClassBuilder& builder, const char* name, SignalCell Composite::*member) {
  // The pointer-to-member is captured by value, so one template serves pairs, triples and quads.
  // Reading the property wraps a cell the composite already holds; unlike the transform fields, it
  // adds no operator to the context.
  addGetter(
      builder, name,
      [member](const TypeSystemPtr& ts, void* o) {
        return reflection::wrapScalarMemberView(ts, static_cast<Composite*>(o)->*member);
      },
      ids::kScalarSignal);
}

// The Scalar operators that exist both as ScalarSignal methods (receiver first) and as
// functions of the module object.
struct UnaryOperator {
  // The name scripts call, which may differ from the operator's name in the context below.
  const char* method;
  const char* component;
  // A plain function pointer, which the captureless lambdas in the tables convert to. It keeps the
  // struct cheap to copy into each registered callable.
  double (*function)(double);
};
// The first parameter of the function is the receiver in the method form and the first argument in
// the module form: x.sub(y) and sub(x, y) both give x - y.
struct BinaryOperator {
  const char* method;
  const char* component;
  double (*function)(double, double);
};
// Yields a Boolean signal instead of a Scalar one. Equality is left out of this group because the
// module object overloads it for strings and booleans as well.
struct Comparison {
  const char* method;
  const char* component;
  bool (*function)(double, double);
};

// In the order scripts see the members; sqrt and atan2 stand apart from their neighbours there.
const UnaryOperator kUnaryOperators[] = {{"abs", "Abs", [](double a) { return std::fabs(a); }},
                                         {"neg", "Neg", [](double a) { return -a; }}};
// A negative input gives NaN, which flows on to the operators that follow.
const UnaryOperator kSqrt = {"sqrt", "Sqrt", [](double a) { return std::sqrt(a); }};
// "sum" and "add" are two script names for one operation and share the component name "Sum". The
// remainder takes the sign of the dividend, so mod of -7 and 3 is -1, not 2. With IEEE doubles,
// dividing 1 by 0 gives infinity and 0 by 0 gives NaN; nothing throws.
const BinaryOperator kBinaryOperators[] = {
    {"sum", "Sum", [](double a, double b) { return a + b; }},
    {"add", "Sum", [](double a, double b) { return a + b; }},
    {"mul", "Mul", [](double a, double b) { return a * b; }},
    {"sub", "Sub", [](double a, double b) { return a - b; }},
    {"div", "Div", [](double a, double b) { return a / b; }},
    {"mod", "Mod", [](double a, double b) { return std::fmod(a, b); }}};
// The receiver or first argument is the y coordinate, as in the C library: atan2 of 1 and 0 is
// about 1.5708 radians.
const BinaryOperator kAtan2 = {"atan2", "Atan2",
                               [](double a, double b) { return std::atan2(a, b); }};
// With a NaN operand all four are false, so "ge" is not simply the negation of "lt".
const Comparison kComparisons[] = {{"lt", "Lt", [](double a, double b) { return a < b; }},
                                   {"gt", "Gt", [](double a, double b) { return a > b; }},
                                   {"le", "Le", [](double a, double b) { return a <= b; }},
                                   {"ge", "Ge", [](double a, double b) { return a >= b; }}};

// Builds one operator with three Scalar outputs rather than three operators, so a function that
// keeps state, such as smoothing, sees the whole point in a single call. InputList is spelled out
// by the caller because the inputs vary: three scalars, or a transform followed by three scalars.
template <typename InputList, typename Callable, typename... Operands>
SignalTriple pointOperator(reactive::ReactiveContext& context, Callable function,
                           std::string_view name, const Operands&... operands) {
  using Builder =
      reactive::details::OperatorBuilder<InputList, reactive::Outputs<Scalar, Scalar, Scalar>>;
  auto holder =
      Builder::build(context, std::make_shared<typename Builder::Function>(std::move(function)),
                     name, operands...);
  // The three signals are made from the same holder and differ only in output index, so they come
  // from the same evaluation.
  return SignalTriple{reactive::details::makeScalarSignal(holder, 0),
                      reactive::details::makeScalarSignal(holder, 1),
                      reactive::details::makeScalarSignal(holder, 2)};
}

// "fireOnInitialValue" of a monitor's options: missing, null or undefined is false.
bool readFireOnInitialValue(const Object& options) {
  const Value value = options->get("fireOnInitialValue");
  if (std::holds_alternative<std::nullptr_t>(value)) return false;
  if (const bool* flag = std::get_if<bool>(&value)) return *flag;
  // Nothing is coerced: a number such as 1 or a string such as "true" ends here, and the call to
  // monitor, onOn or onOff fails with this message.
  throw std::runtime_error("Invalid value for fireOnInitialValue");
}

// One monitor's function: an event with the old and the new value whenever the input differs
// from the previous evaluation's (and the filter accepts the change).
template <typename Value, typename Argument>
std::function<EventQueue(Argument)> monitorFunction(
    const ReactiveModule* module, bool fireOnInitialValue,
    std::function<bool(const Value& current)> accept) {
  // The remembered value lives inside the closure, so each monitor has its own history. For the
  // inputs 3, 3, 5 without fireOnInitialValue the queues are empty, empty, then one event with
  // oldValue 3 and newValue 5. The module is captured as a raw pointer and must outlive the
  // operator. Inside this template, Value is the template parameter and hides reflection::Value.
  return [module, fireOnInitialValue, accept = std::move(accept),
          previous = std::optional<Value>()](Argument input) mutable {
    EventQueue queue;
    const Value& current = input;
    if (!previous) {
      // The filter applies to the first value too: onOn with fireOnInitialValue stays silent when
      // the signal starts out false. An initial event carries newValue only, since there is no old
      // value to report.
      if (fireOnInitialValue && accept(current)) {
        queue.events.push_back(module->createEvent_(wemble::dynamic::object("newValue", current)));
      }
    } else if (!(*previous == current) && accept(current)) {
      // The change test is negated equality, and NaN never equals itself, so a scalar that stays
      // NaN is reported at each evaluation.
      queue.events.push_back(module->createEvent_(
          wemble::dynamic::object("oldValue", *previous)("newValue", current)));
    }
    // Updated even when the filter refused the change. For onOn with true, false, true, the
    // refused false must be remembered; otherwise the last true would look unchanged and send no
    // event.
    previous = current;
    return queue;
  };
}

bool always(const double&) { return true; }

}  // namespace

// The vocabulary, class by class; every operator is built in the module's reactive context.
class ReactiveModule::Registration {
 public:
  // Requires: the builder outlives run().
  Registration(ReactiveModule& module, reflection::TypeSystemBuilder& builder)
      : module_(module), builder_(&builder) {}

  // Registers every class and its members on the builder. The builders that gain optional members
  // at the end are named locals, so they are still there once the feature flags are applied. Those
  // members therefore come after the unconditional ones.
  void run() {
    // Without a feature set both switches are off. Flag 1 adds merge and the two hold methods,
    // flag 2 adds the delay methods; neither removes anything that is otherwise registered.
    const bool events = module_.features_ && module_.features_->flags[1] != 0;
    const bool delay = module_.features_ && module_.features_->flags[2] != 0;
    ClassBuilder scalar(*builder_, "ScalarSignal", ids::kScalarSignal, 0, nullptr);
    scalarMembers(scalar);
    ClassBuilder text(*builder_, "StringSignal", ids::kStringSignal, 0, nullptr);
    stringMembers(text);
    // The sink classes get an id and a name but no members here, so a temporary builder is enough.
    ClassBuilder(*builder_, "StringSink", ids::kStringSink, 0, nullptr);
    ClassBuilder boolean(*builder_, "BoolSignal", ids::kBoolSignal, 0, nullptr);
    boolMembers(boolean);
    ClassBuilder(*builder_, "BoolSink", ids::kBoolSink, 0, nullptr);
    ClassBuilder eventSource(*builder_, "EventSource", ids::kEventSource, 0, nullptr);
    eventMembers(eventSource);
    ClassBuilder subscription(*builder_, "Subscription", ids::kSubscription, 0, nullptr);
    // The payload of this class is a subscription handle, not a signal cell, hence the direct cast
    // instead of cell(). Ending the subscription is left to the context that created it.
    addMethod(subscription, "unsubscribe", [this](void* payload) {
      context().unsubscribe(*static_cast<reactive::SubscriptionHandle*>(payload));
    });
    ClassBuilder(*builder_, "EventSink", ids::kEventSink, 0, nullptr);
    ClassBuilder transform(*builder_, "TransformSignal", ids::kTransformSignal, 0, nullptr);
    transformMembers(transform);
    compositeClasses();
    valueClasses();
    ClassBuilder reactive(*builder_, "Reactive", ids::kReactiveModule, 0, nullptr);
    moduleMembers(reactive);
    if (events) {
      // The method and the module function below share one helper, with the receiver as the first
      // input.
      addMethod(eventSource, "merge", [this](void* r, E other) { return merge(cell(r), other); });
      // Turns an event stream into a scalar signal, so its input type is EventQueue while its
      // output is a plain Scalar that the arithmetic operators accept.
      addMethod(eventSource, "holdAsScalar", [this](void* r) {
        return reactive::createOperatorSignal<Inputs<EventQueue>, Scalar>(
            context(), ops::holdAsScalar(), "ScalarEventToSignal", cell(r));
      });
      addMethod(eventSource, "holdAsString", [this](void* r) {
        return reactive::createOperatorSignal<Inputs<EventQueue>, String>(
            context(), ops::holdAsString(), "StrEventToSignal", cell(r));
      });
      addMethod(reactive, "merge", [this](void*, E a, E b) { return merge(a.impl(), b); });
    }
    if (delay) {
      addMethod(scalar, "delay", [this](void* r) {
        // std::exchange stores the new input and returns the one before it, so the output lags by
        // one evaluation: inputs 5, 7, 9 give 0, 5, 7. The leading 0 is the initial value of the
        // capture.
        return reactive::createScalarMapSignal(
            context(), cell(r),
            [previous = 0.0](double x) mutable { return std::exchange(previous, x); }, "Delay");
      });
      addMethod(boolean, "delay", [this](void* r) {
        // The same one-step lag; the first output is false whatever the input is.
        return reactive::createOperatorSignal<Inputs<Boolean>, Boolean>(
            context(), [previous = false](bool x) mutable { return std::exchange(previous, x); },
            "Delay", cell(r));
      });
      addMethod(text, "delay", [this](void* r) {
        return reactive::createOperatorSignal<Inputs<String>, String>(
            context(),
            [previous = std::string()](const std::string& x) mutable {
              // The capture is a string of its own, because x is only a reference to the input;
              // the text is copied here so that it is still available at the next evaluation.
              return std::exchange(previous, x);
            },
            "Delay", cell(r));
      });
    }
  }

 private:
  reactive::ReactiveContext& context() const { return *module_.reactiveContext_; }
  // Handed out as a pointer to const, so smoothing operators can read the time but not alter the
  // provider.
  std::shared_ptr<const platform::TimeProvider> clock() const { return module_.timeProvider_; }

  // This and the next three helpers differ only in the input and output types they fix, which
  // decide what signal a script gets back. The callable is copied into the operator, so it must
  // not refer to anything local to the call.
  template <typename Callable>
  S map2(const SignalCell& a, const SignalCell& b, Callable f, std::string_view name) const {
    return reactive::createOperatorSignal<Inputs<Scalar, Scalar>, Scalar>(context(), f, name, a, b);
  }
  template <typename Callable>
  B compare(const SignalCell& a, const SignalCell& b, Callable f, std::string_view name) const {
    return reactive::createOperatorSignal<Inputs<Scalar, Scalar>, Boolean>(context(), f, name, a,
                                                                           b);
  }
  template <typename Callable>
  B logic2(const SignalCell& a, const SignalCell& b, Callable f, std::string_view name) const {
    return reactive::createOperatorSignal<Inputs<Boolean, Boolean>, Boolean>(context(), f, name, a,
                                                                             b);
  }
  template <typename Callable>
  B compareText(const SignalCell& a, const SignalCell& b, Callable f, std::string_view name) const {
    return reactive::createOperatorSignal<Inputs<String, String>, Boolean>(context(), f, name, a,
                                                                           b);
  }
  B logicNot(const SignalCell& a) const {
    return reactive::createOperatorSignal<Inputs<Boolean>, Boolean>(
        context(), [](bool x) { return !x; }, "LogicalNot", a);
  }
  T concat(const SignalCell& a, const SignalCell& b) const {
    return reactive::createOperatorSignal<Inputs<String, String>, String>(
        context(), [](const std::string& x, const std::string& y) { return x + y; }, "Concat", a,
        b);
  }
  E merge(const SignalCell& a, const E& b) const {
    // The context hands back a typed Signal over EventQueue, while scripts work with EventSource.
    // release() gives up the underlying cell so the event wrapper can take it over; the other
    // event helpers do the same.
    return E(reactive::createOperatorSignal<Inputs<EventQueue, EventQueue>, EventQueue>(
                 context(), ops::merge(), "Merge", a, b.impl())
                 .release());
  }
  S expSmoothScalar(const SignalCell& x, double damping) const {
    // The damping is a plain number fixed when the operator is built, not a signal. The function
    // object is made anew for each call, with the module's clock.
    return reactive::createScalarMapSignal(context(), x, ops::expSmoothScalar(damping, clock()),
                                           "ExpSmoothScalar");
  }
  M expSmoothTransform(const SignalCell& m, double damping) const {
    return reactive::createOperatorSignal<Inputs<TransformMatrix>, TransformMatrix>(
        context(), ops::expSmoothTransform(damping, clock()), "ExpSmoothTransformMatrix", m);
  }
  SignalTriple expSmoothPoint(const SignalTriple& p, double damping) const {
    // The coordinates go in as three separate inputs of one operator, and the result is again a
    // triple that can be used as a point.
    return pointOperator<Inputs<Scalar, Scalar, Scalar>>(
        context(), ops::expSmoothPoint(damping, clock()), "ExpSmoothPointSignal", p.x, p.y, p.z);
  }
  E monitorScalar(const SignalCell& x, bool fire) const {
    return E(reactive::createOperatorSignal<Inputs<Scalar>, EventQueue>(
                 context(), monitorFunction<double, double>(&module_, fire, always), "Monitor", x)
                 .release());
  }
  E monitorString(const SignalCell& x, bool fire) const {
    // The argument type is a const reference, so an evaluation copies the text only when it is
    // stored as the previous value or put into an event.
    return E(reactive::createOperatorSignal<Inputs<String>, EventQueue>(
                 context(),
                 monitorFunction<std::string, const std::string&>(
                     &module_, fire, [](const std::string&) { return true; }),
                 "Monitor", x)
                 .release());
  }
  // `only`: none reports every change; true only changes to true, false only changes to false.
  E monitorBool(const SignalCell& x, bool fire, std::optional<bool> only) const {
    // `!only` asks whether a filter was given at all, not whether it is false; an engaged false
    // still filters. With only set to true, the inputs false, true, true, false give a single
    // event at the second step, with oldValue false and newValue true.
    return E(
        reactive::createOperatorSignal<Inputs<Boolean>, EventQueue>(
            context(),
            monitorFunction<bool, bool>(
                &module_, fire, [only](const bool& current) { return !only || current == *only; }),
            "Monitor", x)
            .release());
  }
  // For operators that read a scalar and emit events; the callable is moved in, so state it
  // carries belongs to that one operator.
  template <typename Callable>
  E scalarEvents(const SignalCell& x, Callable f, std::string_view name) const {
    return E(
        reactive::createOperatorSignal<Inputs<Scalar>, EventQueue>(context(), std::move(f), name, x)
            .release());
  }
  template <typename Callable>
  E eventMap(const SignalCell& x, Callable f, std::string_view name) const {
    return E(reactive::createOperatorSignal<Inputs<EventQueue>, EventQueue>(context(), std::move(f),
                                                                            name, x)
                 .release());
  }

  void scalarMembers(ClassBuilder& c) {
    addGetter(c, "lastValue",
              [](const TypeSystemPtr&, void* o) { return currentValue<Scalar>(o); });
    // The builder is captured by reference only for the duration of this method. The inner
    // callable outlives it, so it takes its own copy of the operator entry.
    const auto addUnary = [this, &c](const UnaryOperator& op) {
      addMethod(c, op.method, [this, op](void* r) {
        return reactive::createScalarMapSignal(context(), cell(r), op.function, op.component);
      });
    };
    const auto addBinary = [this, &c](const BinaryOperator& op) {
      addMethod(c, op.method, [this, op](void* r, S y) {
        return map2(cell(r), y.impl(), op.function, op.component);
      });
    };
    for (const UnaryOperator& op : kUnaryOperators) addUnary(op);
    for (const BinaryOperator& op : kBinaryOperators) addBinary(op);
    addUnary(kSqrt);
    for (const Comparison& op : kComparisons) {
      addMethod(c, op.method, [this, op](void* r, S y) {
        return compare(cell(r), y.impl(), op.function, op.component);
      });
    }
    // Exact comparison of doubles without tolerance: a signal computed as 0.1 + 0.2 is not equal
    // to one holding 0.3. "ne" is the exact opposite, also for NaN.
    addMethod(c, "eq", [this](void* r, S y) {
      return compare(
          cell(r), y.impl(), [](double a, double b) { return a == b; }, "Eq");
    });
    addMethod(c, "ne", [this](void* r, S y) {
      return compare(
          cell(r), y.impl(), [](double a, double b) { return a != b; }, "Ne");
    });
    // Freezes the first value the operator is evaluated with, not the value at the time of the
    // call: inputs 4, 6, 9 give 4, 4, 4. The optional distinguishes "nothing seen yet" from a
    // genuine 0. The string and boolean versions work the same way.
    addMethod(c, "pin", [this](void* r) {
      return reactive::createScalarMapSignal(
          context(), cell(r),
          [pinned = std::optional<double>()](double x) mutable {
            if (!pinned) pinned = x;
            return *pinned;
          },
          "Pin");
    });
    // The threshold is a number taken at the call. A script that wants another threshold has to
    // build another trigger.
    addMethod(c, "trigger", [this](void* r, double threshold) {
      return scalarEvents(cell(r), ops::trigger(threshold), "Trigger");
    });
    addMethod(c, "multiTrigger", [this](void* r, double threshold) {
      return scalarEvents(cell(r), ops::multiTrigger(threshold), "MultiTrigger");
    });
    addMethod(c, "interval", [this](void* r, double period) {
      return scalarEvents(cell(r), ops::interval(period), "Interval");
    });
    // Calling without options is the same as passing fireOnInitialValue false. The options are
    // read once, here, so changing the object afterwards has no effect on the monitor.
    addOverloads(
        c, "monitor", [this](void* r) { return monitorScalar(cell(r), false); },
        [this](void* r, Object options) {
          return monitorScalar(cell(r), readFireOnInitialValue(options));
        });
    addMethod(c, "toString", [this](void* r) {
      return reactive::createOperatorSignal<Inputs<Scalar>, String>(context(), ops::scalarToString,
                                                                    "ScalarToString", cell(r));
    });
    addMethod(c, "format", [this](void* r, std::string format) {
      return reactive::createOperatorSignal<Inputs<Scalar>, String>(
          context(),
          [format = std::move(format)](double x) { return ops::formatScalar(format, x); },
          "ScalarFormat", cell(r));
    });
    addBinary(kAtan2);
    addMethod(c, "expSmooth",
              [this](void* r, double damping) { return expSmoothScalar(cell(r), damping); });
  }

  void stringMembers(ClassBuilder& c) {
    addGetter(c, "lastValue",
              [](const TypeSystemPtr&, void* o) { return currentValue<String>(o); });
    addMethod(c, "eq", [this](void* r, T other) {
      return compareText(
          cell(r), other.impl(), [](const std::string& a, const std::string& b) { return a == b; },
          "Eq");
    });
    addMethod(c, "ne", [this](void* r, T other) {
      return compareText(
          cell(r), other.impl(), [](const std::string& a, const std::string& b) { return a != b; },
          "Ne");
    });
    // Order matters: the receiver's text comes first, so "ab" concatenated with "c" gives "abc".
    addMethod(c, "concat", [this](void* r, T other) { return concat(cell(r), other.impl()); });
    addMethod(c, "pin", [this](void* r) {
      return reactive::createOperatorSignal<Inputs<String>, String>(
          context(),
          [pinned = std::optional<std::string>()](const std::string& x) mutable {
            if (!pinned) pinned = x;
            return *pinned;
          },
          "Pin", cell(r));
    });
    addOverloads(
        c, "monitor", [this](void* r) { return monitorString(cell(r), false); },
        [this](void* r, Object options) {
          return monitorString(cell(r), readFireOnInitialValue(options));
        });
  }

  void boolMembers(ClassBuilder& c) {
    addGetter(c, "lastValue",
              [](const TypeSystemPtr&, void* o) { return currentValue<Boolean>(o); });
    addMethod(c, "eq", [this](void* r, B other) {
      return logic2(
          cell(r), other.impl(), [](bool a, bool b) { return a == b; }, "Eq");
    });
    addMethod(c, "ne", [this](void* r, B other) {
      return logic2(
          cell(r), other.impl(), [](bool a, bool b) { return a != b; }, "Ne");
    });
    addMethod(c, "not", [this](void* r) { return logicNot(cell(r)); });
    // Both operands are inputs of the operator and already have values when the function runs, so
    // short-circuiting here does not spare the second signal's evaluation.
    addMethod(c, "and", [this](void* r, B other) {
      return logic2(
          cell(r), other.impl(), [](bool a, bool b) { return a && b; }, "LogicalAnd");
    });
    addMethod(c, "or", [this](void* r, B other) {
      return logic2(
          cell(r), other.impl(), [](bool a, bool b) { return a || b; }, "LogicalOr");
    });
    // Computes the same truth table as "ne"; only the component name differs.
    addMethod(c, "xor", [this](void* r, B other) {
      return logic2(
          cell(r), other.impl(), [](bool a, bool b) { return a != b; }, "LogicalXor");
    });
    addMethod(c, "pin", [this](void* r) {
      return reactive::createOperatorSignal<Inputs<Boolean>, Boolean>(
          context(),
          [pinned = std::optional<bool>()](bool x) mutable {
            if (!pinned) pinned = x;
            return *pinned;
          },
          "Pin", cell(r));
    });
    addOverloads(
        c, "monitor", [this](void* r) { return monitorBool(cell(r), false, std::nullopt); },
        [this](void* r, Object options) {
          return monitorBool(cell(r), readFireOnInitialValue(options), std::nullopt);
        });
    // onOn and onOff are the boolean monitor with a filter on the new value. With
    // fireOnInitialValue, a signal that starts out true makes onOn report it at once, and one that
    // starts out false makes onOff do so.
    addOverloads(
        c, "onOn", [this](void* r) { return monitorBool(cell(r), false, true); },
        [this](void* r, Object options) {
          return monitorBool(cell(r), readFireOnInitialValue(options), true);
        });
    addOverloads(
        c, "onOff", [this](void* r) { return monitorBool(cell(r), false, false); },
        [this](void* r, Object options) {
          return monitorBool(cell(r), readFireOnInitialValue(options), false);
        });
    // The overloads are told apart by the type of the two branches, which must match each other.
    // Both branches are connected as inputs whatever the condition is, so the choice can switch at
    // any evaluation: with x 1 and y 2 the output is 1 while the condition is true and 2 while it
    // is false.
    addOverloads(
        c, "ifThenElse",
        [this](void* r, E a, E b) {
          return E(
              reactive::createOperatorSignal<Inputs<Boolean, EventQueue, EventQueue>, EventQueue>(
                  context(), ops::ifThenElseEvents(), "IfThenElseEventSource", cell(r), a.impl(),
                  b.impl())
                  .release());
        },
        [this](void* r, S a, S b) {
          return reactive::createOperatorSignal<Inputs<Boolean, Scalar, Scalar>, Scalar>(
              context(), [](bool c, double x, double y) { return c ? x : y; }, "IfThenElse",
              cell(r), a.impl(), b.impl());
        },
        [this](void* r, T a, T b) {
          return reactive::createOperatorSignal<Inputs<Boolean, String, String>, String>(
              context(),
              [](bool c, const std::string& x, const std::string& y) { return c ? x : y; },
              "IfThenElse", cell(r), a.impl(), b.impl());
        },
        [this](void* r, B a, B b) {
          return reactive::createOperatorSignal<Inputs<Boolean, Boolean, Boolean>, Boolean>(
              context(), [](bool c, bool x, bool y) { return c ? x : y; }, "IfThenElse", cell(r),
              a.impl(), b.impl());
        });
  }

  void eventMembers(ClassBuilder& c) {
    // The creator is read when the script subscribes, not when an event arrives. A subscription
    // made before initialize therefore stays silent even after the module has been initialised.
    const auto subscribe = [this](void* r, Object callback) {
      ReactiveModule& module = module_;
      PLIMO_SOFT_ASSERT(module.creator_ != nullptr);
      IScriptObjectCreator* creator = module.creator_;
      return bind::Subscribed{
          reactive::subscribe(context(), cell(r), [callback, creator](const ScriptingValue& event) {
            // Only a module used before its initialisation has no creator.
            if (creator == nullptr) return;
            callback->callAsFunction({reflection::scriptingToReflection(event, *creator)});
          })};
    };
    // Two script names for the same callable; a change to the subscription logic above affects
    // both.
    addMethod(c, "subscribe", subscribe);
    addMethod(c, "subscribeOnNext", subscribe);
    addMethod(c, "select", [this](void* r, std::string key) {
      // Built step by step instead of through eventMap, because this is an action event source.
      // Input 0 has to be connected to the receiver's cell before the source is handed out, since
      // the creation call is not given the input.
      auto holder = reactive::createActionEventSource(
          context(), std::make_shared<reactive::details::EventMapFunction>(ops::select(key)),
          "SelectInEvent");
      reactive::details::checkedEventInput(holder, 0).connect(cell(r));
      return E(reactive::details::makeEventSource(holder, 0));
    });
    // The count is a plain integer fixed at the call. As with skip, the function object is made
    // per call, so two streams taken from one source do not share it.
    addMethod(c, "take",
              [this](void* r, long long n) { return eventMap(cell(r), ops::take(n), "Take"); });
    addMethod(c, "skip",
              [this](void* r, long long n) { return eventMap(cell(r), ops::skip(n), "Skip"); });
  }

  void transformMembers(ClassBuilder& c) {
    static constexpr const char* kFields[] = {
        "x", "y", "z", "rotationX", "rotationY", "rotationZ", "scaleX", "scaleY", "scaleZ"};
    // The index ties the property name to the field extractor: i = 3 registers "rotationX" with
    // transformField(3). Reordering the names without the extractor would attach properties to the
    // wrong fields, and the bound 9 must equal the number of names.
    for (int i = 0; i < 9; ++i) {
      addGetter(
          c, kFields[i],
          [this, field = ops::transformField(i)](const TypeSystemPtr& ts, void* o) {
            // Each read of the property builds a new extraction operator; reading t.x twice gives
            // two operators. Scripts that need the field repeatedly can keep the returned signal.
            return reflection::wrapScalarSignal(
                ts, reactive::createOperatorSignal<Inputs<TransformMatrix>, Scalar>(
                        context(), field, "ExtractTransformField", cell(o))
                        .release());
          },
          ids::kScalarSignal);
    }
    addMethod(c, "inverse", [this](void* r) {
      return reactive::createOperatorSignal<Inputs<TransformMatrix>, TransformMatrix>(
          context(), ops::inverse, "TransformInverse", cell(r));
    });
    // The overload follows the argument: a transform yields a transform signal, a point yields a
    // point whose coordinates come from one operator. The receiver is the first input in both.
    addOverloads(
        c, "applyTo",
        [this](void* r, M target) {
          return reactive::createOperatorSignal<Inputs<TransformMatrix, TransformMatrix>,
                                                TransformMatrix>(
              context(), ops::applyToTransform, "TransformApplyToTrasform", cell(r), target.impl());
        },
        [this](void* r, SignalTriple point) {
          return pointOperator<Inputs<TransformMatrix, Scalar, Scalar, Scalar>>(
              context(), ops::applyToPoint, "TransformApplyToPoint", cell(r), point.x, point.y,
              point.z);
        });
    addMethod(c, "expSmooth",
              [this](void* r, double damping) { return expSmoothTransform(cell(r), damping); });
  }

  void compositeClasses() {
    using reactive::details::SignalPair;
    using reactive::details::SignalQuad;
    ClassBuilder size(*builder_, "PixelSizeSignal", ids::kPixelSizeSignal, 0, nullptr);
    addMemberView(size, "width", &SignalPair::width);
    addMemberView(size, "height", &SignalPair::height);

    ClassBuilder point(*builder_, "PointSignal", ids::kPointSignal, 0, nullptr);
    addMemberView(point, "x", &SignalTriple::x);
    addMemberView(point, "y", &SignalTriple::y);
    addMemberView(point, "z", &SignalTriple::z);
    addMethod(point, "distance", [this](void* r, SignalTriple other) {
      const SignalTriple& p = triple(r);
      // A point is three scalar cells rather than one signal, so both points are flattened to six
      // inputs, receiver first; ops::pointDistance depends on this order.
      return reactive::createOperatorSignal<Inputs<Scalar, Scalar, Scalar, Scalar, Scalar, Scalar>,
                                            Scalar>(context(), ops::pointDistance, "PointDistance",
                                                    p.x, p.y, p.z, other.x, other.y, other.z);
    });
    addMethod(point, "expSmooth",
              [this](void* r, double damping) { return expSmoothPoint(triple(r), damping); });

    ClassBuilder insets(*builder_, "InsetsSignal", ids::kInsetsSignal, 0, nullptr);
    addMemberView(insets, "top", &SignalQuad::top);
    addMemberView(insets, "left", &SignalQuad::left);
    addMemberView(insets, "bottom", &SignalQuad::bottom);
    addMemberView(insets, "right", &SignalQuad::right);

    // Registered before the two colour classes that follow, which pass its id as their base where
    // the other classes pass 0. It has no members of its own here.
    ClassBuilder(*builder_, "ColorSignal", ids::kColorSignal, 0, nullptr);
    ClassBuilder(*builder_, "RgbaSignal", ids::kRgbaSignal, ids::kColorSignal, nullptr);
    ClassBuilder(*builder_, "HsvaSignal", ids::kHsvaSignal, ids::kColorSignal, nullptr);
  }

  void valueClasses() {
    ClassBuilder number(*builder_, "DoubleValue", ids::kDoubleValue, 0, nullptr);
    // The payload of the value classes is the bare double, bool or string, not a signal cell, so
    // currentValue cannot be used and the property reads through the pointer directly.
    addGetter(
        number, "lastValue",
        [](const TypeSystemPtr&, void* o) { return Value(*static_cast<double*>(o)); },
        ids::kDoubleValueType);
    ClassBuilder flag(*builder_, "BoolValue", ids::kBoolValue, 0, nullptr);
    addGetter(
        flag, "lastValue",
        [](const TypeSystemPtr&, void* o) { return Value(*static_cast<bool*>(o)); },
        ids::kBoolValueType);
    ClassBuilder text(*builder_, "StringValue", ids::kStringValue, 0, nullptr);
    addGetter(
        text, "lastValue",
        [](const TypeSystemPtr&, void* o) { return Value(*static_cast<std::string*>(o)); },
        ids::kStringValueType);
  }

  // The payload argument is ignored throughout these members: the module is reached through the
  // captured Registration, and the operands all come in as ordinary arguments.
  void moduleMembers(ClassBuilder& c) {
    addMethod(c, "once", [this](void*) {
      return reactive::createEventSource(context(), ops::once(context()), "Once");
    });
    // Lifts a constant into a signal so it can be combined with others, for example x.add(val(2)).
    // The value is captured by copy and returned unchanged at each evaluation; its script type
    // selects the kind of signal.
    addOverloads(
        c, "val",
        [this](void*, double v) {
          return reactive::createScalarSignal(
              context(), [v] { return v; }, "Value");
        },
        [this](void*, std::string v) {
          return reactive::createStringSignal(
              context(), [v] { return v; }, "Value");
        },
        [this](void*, bool v) {
          return reactive::createBooleanSignal(
              context(), [v] { return v; }, "Value");
        });
    // The copy of op in the inner callable is essential here: the calls below pass temporaries
    // that are gone as soon as the registration statement ends.
    const auto addUnary = [this, &c](const UnaryOperator& op) {
      addMethod(c, op.method, [this, op](void*, S x) {
        return reactive::createScalarMapSignal(context(), x.impl(), op.function, op.component);
      });
    };
    const auto addBinary = [this, &c](const BinaryOperator& op) {
      addMethod(c, op.method, [this, op](void*, S x, S y) {
        return map2(x.impl(), y.impl(), op.function, op.component);
      });
    };
    // These, like min, max and clamp below, exist only as functions of the module object, not as
    // ScalarSignal methods. Angles are in radians.
    addUnary({"sin", "Sin", [](double a) { return std::sin(a); }});
    addUnary({"cos", "Cos", [](double a) { return std::cos(a); }});
    addBinary({"min", "Min", ops::minimum});
    addBinary({"max", "Max", ops::maximum});
    // The limits are signals as well, so the range can move while the operator runs; fixed limits
    // have to be wrapped with val.
    addMethod(c, "clamp", [this](void*, S x, S low, S high) {
      return reactive::createOperatorSignal<Inputs<Scalar, Scalar, Scalar>, Scalar>(
          context(), ops::clamp, "Clamp", x, low, high);
    });
    // The same tables feed the ScalarSignal methods, so an entry added to one of them appears in
    // both places.
    for (const UnaryOperator& op : kUnaryOperators) addUnary(op);
    for (const BinaryOperator& op : kBinaryOperators) addBinary(op);
    addUnary(kSqrt);
    addMethod(c, "not", [this](void*, B x) { return logicNot(x.impl()); });
    addMethod(c, "and", [this](void*, B x, B y) {
      return logic2(
          x.impl(), y.impl(), [](bool a, bool b) { return a && b; }, "LogicalAnd");
    });
    addMethod(c, "or", [this](void*, B x, B y) {
      return logic2(
          x.impl(), y.impl(), [](bool a, bool b) { return a || b; }, "LogicalOr");
    });
    addMethod(c, "xor", [this](void*, B x, B y) {
      return logic2(
          x.impl(), y.impl(), [](bool a, bool b) { return a != b; }, "LogicalXor");
    });
    for (const Comparison& op : kComparisons) {
      addMethod(c, op.method, [this, op](void*, S x, S y) {
        return compare(x.impl(), y.impl(), op.function, op.component);
      });
    }
    // Registers "eq" and then "ne", each with scalar, string and boolean overloads. The callables
    // keep `equal` and `name` by value; the name points to a string literal, so it stays valid
    // after the loop.
    for (const bool equal : {true, false}) {
      const char* name = equal ? "Eq" : "Ne";
      addOverloads(
          c, equal ? "eq" : "ne",
          [this, equal, name](void*, S x, S y) {
            return compare(
                x.impl(), y.impl(), [equal](double a, double b) { return equal ? a == b : a != b; },
                name);
          },
          [this, equal, name](void*, T x, T y) {
            return compareText(
                x.impl(), y.impl(),
                [equal](const std::string& a, const std::string& b) {
                  return equal ? a == b : a != b;
                },
                name);
          },
          [this, equal, name](void*, B x, B y) {
            return logic2(
                x.impl(), y.impl(), [equal](bool a, bool b) { return equal ? a == b : a != b; },
                name);
          });
    }
    addMethod(c, "concat", [this](void*, T x, T y) { return concat(x.impl(), y.impl()); });
    // Groups four existing signals without building an operator. Each handle is moved and
    // released, so the colour takes over the cells; the channels are passed on as they are, with
    // no range applied.
    addMethod(c, "RGBA", [](void*, S r, S g, S b, S a) {
      return std::make_unique<reactive::RgbaSignal>(std::move(r).release(), std::move(g).release(),
                                                    std::move(b).release(), std::move(a).release());
    });
    addMethod(c, "HSVA", [](void*, S h, S s, S v, S a) {
      return std::make_unique<reactive::HsvaSignal>(std::move(h).release(), std::move(s).release(),
                                                    std::move(v).release(), std::move(a).release());
    });
    addBinary(kAtan2);
    // Like the colour functions, this only regroups cells. The result can be passed wherever a
    // point is expected, such as distance or applyTo.
    addMethod(c, "point", [](void*, S x, S y, S z) {
      return SignalTriple{std::move(x).release(), std::move(y).release(), std::move(z).release()};
    });
    // Uses the same helpers as the expSmooth methods of the classes, so x.expSmooth(d) and the
    // module's expSmooth(x, d) build the same kind of operator.
    addOverloads(
        c, "expSmooth",
        [this](void*, S x, double damping) { return expSmoothScalar(x.impl(), damping); },
        [this](void*, M m, double damping) { return expSmoothTransform(m.impl(), damping); },
        [this](void*, SignalTriple p, double damping) { return expSmoothPoint(p, damping); });
  }

  // A reference back to the owner: the module holds this object, so the module has to stay at the
  // same address for as long as the registered callables exist.
  ReactiveModule& module_;
  // Used only while run() is working. The registered callables must not touch it, since the
  // builder may be gone when a script calls them.
  reflection::TypeSystemBuilder* builder_;
};

ReactiveModule::ReactiveModule(std::shared_ptr<reactive::ReactiveContext> reactiveContext,
                               versioning::Version version,
                               std::optional<manifest::ScriptApiFeatureFlags> features,
                               std::shared_ptr<platform::TimeProvider> timeProvider)
    : reactiveContext_(std::move(reactiveContext)),
      version_(std::move(version)),
      features_(features),
      timeProvider_(std::move(timeProvider)) {
  // The checks look at the members because the parameters have already been moved from and would
  // be null here.
  PLIMO_CHECK_NOT_NULL(reactiveContext_);
  PLIMO_CHECK_NOT_NULL(timeProvider_);
}

// Defined in this file because destroying the owned Registration needs its complete type, which
// only exists here.
ReactiveModule::~ReactiveModule() = default;

// The Registration is kept as a member and not a local because the registered callables capture
// its address. A second call replaces it, so types registered by an earlier call must no longer be
// used by then.
void ReactiveModule::registerTypes(reflection::TypeSystemBuilder& builder) {
  registration_ = std::make_unique<Registration>(*this, builder);
  registration_->run();
}

std::shared_ptr<IScriptingObject> ReactiveModule::initialize(
    IScriptObjectCreator& creator, std::shared_ptr<IPromiseFactory> /*promiseFactory*/,
    const reflection::TypeSystem& typeSystem) {
  // A module is meant to be initialised once; a second creator would replace the first for new
  // events, while existing subscriptions keep the old one.
  PLIMO_SOFT_ASSERT(creator_ == nullptr);
  // Only the address is stored, so the creator must outlive every event and subscription of this
  // module.
  creator_ = &creator;
  // The script object does not own the module, and nothing may move the module out of it.
  reflection::ReflectedObj object(typeSystem.shared_from_this(), ids::kReactiveModule, this);
  return object.moveToScript(creator);
}

ScriptingValue ReactiveModule::createEvent_(const wemble::dynamic& payload) const {
  PLIMO_SOFT_ASSERT(creator_ != nullptr);
  // Before initialisation there is nothing to create script objects with, so the event becomes
  // undefined. The monitor still queues it, so a subscriber would be notified without a payload.
  if (creator_ == nullptr) return ScriptingValueUndefined();
  return dynamicToScriptingValue(*creator_, payload);
}

ReactiveModuleFactory::ReactiveModuleFactory(
    std::shared_ptr<reactive::ReactiveContext> reactiveContext, versioning::Version version,
    std::optional<manifest::ScriptApiFeatureFlags> features,
    std::shared_ptr<platform::TimeProvider> timeProvider)
    : reactiveContext_(std::move(reactiveContext)),
      version_(std::move(version)),
      features_(features),
      timeProvider_(std::move(timeProvider)) {}

// Passes copies of the members instead of moving them, so the factory can be asked repeatedly.
// Each module gets its own registration and creator but shares the reactive context and the time
// provider with the others.
unique_ref<IModule> ReactiveModuleFactory::create() {
  return unique_ref<IModule>(
      std::make_unique<ReactiveModule>(reactiveContext_, version_, features_, timeProvider_));
}

std::shared_ptr<IModuleFactory> createReactiveModuleFactory(
    std::shared_ptr<reactive::ReactiveContext> reactiveContext, versioning::Version version,
    const std::optional<manifest::ScriptApiFeatureFlags>& features,
    std::shared_ptr<platform::TimeProvider> timeProvider) {
  return std::make_shared<ReactiveModuleFactory>(std::move(reactiveContext), std::move(version),
                                                 features, std::move(timeProvider));
}

}  // namespace plimo::fx::scripting::api::reactive_module

// How native functions become script methods: an adapter checks the receiver and the argument
// count, converts each argument to its parameter type (first to last), calls the function and
// wraps its result; a matcher tells an overload whether it takes the arguments, by running the
// same converters. Parameter and result types name the conversion (Signal<Scalar> converts with
// toScalarSignal and wraps into a ScalarSignal, double with toDouble, ...).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/common/reflection/ReflectedObject.h"
#include "effects-framework/common/reflection/TypeSystem.h"
#include "effects-framework/fx/model/MethodBinding.h"
#include "effects-framework/fx/reactive/Signal.h"
#include "effects-framework/fx/scripting/modules/reactive/ScriptSignals.h"

namespace plimo::fx::scripting::reflection {

namespace binding {

// A subscription handle as a method result: wrapped into a Subscription object.
struct Subscribed {
  reactive::SubscriptionHandle handle;
};
// Colour results, wrapped into RgbaSignal and HsvaSignal objects.
using RgbaResult = std::unique_ptr<reactive::RgbaSignal>;
using HsvaResult = std::unique_ptr<reactive::HsvaSignal>;

template <typename Parameter>
struct Converter;

template <>
struct Converter<reactive::Signal<reactive::Scalar>> {
  static reactive::Signal<reactive::Scalar> convert(const TypeSystemPtr& ts, const Value& v) {
    return reactive::Signal<reactive::Scalar>(toScalarSignal(ts, v));
  }
};
template <>
struct Converter<reactive::Signal<reactive::Boolean>> {
  static reactive::Signal<reactive::Boolean> convert(const TypeSystemPtr& ts, const Value& v) {
    return reactive::Signal<reactive::Boolean>(toBoolSignal(ts, v));
  }
};
template <>
struct Converter<reactive::Signal<reactive::String>> {
  static reactive::Signal<reactive::String> convert(const TypeSystemPtr& ts, const Value& v) {
    return reactive::Signal<reactive::String>(toStringSignal(ts, v));
  }
};
template <>
struct Converter<reactive::Signal<reactive::TransformMatrix>> {
  static reactive::Signal<reactive::TransformMatrix> convert(const TypeSystemPtr& ts,
                                                             const Value& v) {
    return reactive::Signal<reactive::TransformMatrix>(toTransformSignal(ts, v));
  }
};
template <>
struct Converter<reactive::EventSource> {
  static reactive::EventSource convert(const TypeSystemPtr& ts, const Value& v) {
    return reactive::EventSource(toEventSource(ts, v));
  }
};
template <>
struct Converter<reactive::details::SignalTriple> {
  static reactive::details::SignalTriple convert(const TypeSystemPtr& ts, const Value& v) {
    return toPointSignal(ts, v);
  }
};
template <>
struct Converter<double> {
  static double convert(const TypeSystemPtr&, const Value& v) { return toDouble(v); }
};
template <>
struct Converter<long long> {
  static long long convert(const TypeSystemPtr&, const Value& v) { return toInt64(v); }
};
template <>
struct Converter<bool> {
  static bool convert(const TypeSystemPtr&, const Value& v) { return toBool(v); }
};
template <>
struct Converter<std::string> {
  static std::string convert(const TypeSystemPtr&, const Value& v) { return toStdString(v); }
};
template <>
struct Converter<int> {
  static int convert(const TypeSystemPtr&, const Value& v) { return toInt(v); }
};
// Any value, unconverted.
template <>
struct Converter<Value> {
  static Value convert(const TypeSystemPtr&, const Value& v) { return v; }
};
template <>
struct Converter<std::shared_ptr<IDynamic>> {
  static std::shared_ptr<IDynamic> convert(const TypeSystemPtr&, const Value& v) {
    return toObjectReference(v);
  }
};

// The payload of a native object of class Id or a subclass; T is the payload's type.
template <typename T, ClassId Id>
struct NativeRef {
  T* object;
  T* operator->() const { return object; }
  T& operator*() const { return *object; }
};
template <typename T, ClassId Id>
struct Converter<NativeRef<T, Id>> {
  static NativeRef<T, Id> convert(const TypeSystemPtr& ts, const Value& v) {
    return NativeRef<T, Id>{static_cast<T*>(detail::toNativeObject(ts, v, Id))};
  }
};

template <typename Result>
struct Wrapper;

// A result the function has made into a value itself.
template <>
struct Wrapper<Value> {
  static Value wrap(const TypeSystemPtr&, Value& v) { return std::move(v); }
};

template <>
struct Wrapper<reactive::Signal<reactive::Scalar>> {
  static Value wrap(const TypeSystemPtr& ts, const reactive::Signal<reactive::Scalar>& s) {
    return wrapScalarSignal(ts, s.impl()->clone());
  }
};
template <>
struct Wrapper<reactive::Signal<reactive::Boolean>> {
  static Value wrap(const TypeSystemPtr& ts, const reactive::Signal<reactive::Boolean>& s) {
    return wrapBoolSignal(ts, s.impl()->clone());
  }
};
template <>
struct Wrapper<reactive::Signal<reactive::String>> {
  static Value wrap(const TypeSystemPtr& ts, const reactive::Signal<reactive::String>& s) {
    return wrapStringSignal(ts, s.impl()->clone());
  }
};
template <>
struct Wrapper<reactive::Signal<reactive::TransformMatrix>> {
  static Value wrap(const TypeSystemPtr& ts, const reactive::Signal<reactive::TransformMatrix>& s) {
    return wrapTransformSignal(ts, s.impl()->clone());
  }
};
template <>
struct Wrapper<reactive::EventSource> {
  static Value wrap(const TypeSystemPtr& ts, const reactive::EventSource& s) {
    return wrapEventSource(ts, s.impl()->clone());
  }
};
template <>
struct Wrapper<reactive::details::SignalTriple> {
  static Value wrap(const TypeSystemPtr& ts, const reactive::details::SignalTriple& s) {
    return wrapPointSignal(ts, s.copy());
  }
};
template <>
struct Wrapper<RgbaResult> {
  static Value wrap(const TypeSystemPtr& ts, RgbaResult& s) {
    return shareReflectedObj(wrapRgbaSignal(ts, std::move(s)));
  }
};
template <>
struct Wrapper<HsvaResult> {
  static Value wrap(const TypeSystemPtr& ts, HsvaResult& s) {
    return shareReflectedObj(wrapHsvaSignal(ts, std::move(s)));
  }
};
template <>
struct Wrapper<Subscribed> {
  static Value wrap(const TypeSystemPtr& ts, const Subscribed& s) {
    return wrapSubscription(ts, s.handle);
  }
};

template <typename Result, typename... Parameters, size_t... I>
Value callConverted(const std::function<Result(void*, Parameters...)>& function,
                    const TypeSystemPtr& typeSystem, void* receiver,
                    const std::vector<Value>& arguments, std::index_sequence<I...>) {
  // A braced list converts from first to last; a failure releases what was converted.
  std::tuple<Parameters...> converted{Converter<Parameters>::convert(typeSystem, arguments[I])...};
  if constexpr (std::is_void_v<Result>) {
    function(receiver, std::move(std::get<I>(converted))...);
    return nullptr;
  } else {
    Result result = function(receiver, std::move(std::get<I>(converted))...);
    return Wrapper<Result>::wrap(typeSystem, result);
  }
}

// The method function over `function`, which receives the receiver's payload and the converted
// arguments.
template <typename Result, typename... Parameters>
MethodFunc adapt(std::function<Result(void* receiver, Parameters...)> function) {
  return [function = std::move(function)](const TypeSystemPtr& typeSystem, void* receiver,
                                          const std::vector<Value>& arguments) -> Value {
    checkNativeCall(receiver, arguments, sizeof...(Parameters));
    return callConverted(function, typeSystem, receiver, arguments,
                         std::index_sequence_for<Parameters...>());
  };
}

// Accepts exactly as many arguments as parameters, each of which its converter takes.
template <typename... Parameters>
std::function<bool(const TypeSystemPtr&, const std::vector<Value>&)> matcher() {
  return [](const TypeSystemPtr& typeSystem, const std::vector<Value>& arguments) {
    if (arguments.size() != sizeof...(Parameters)) return false;
    try {
      std::size_t index = 0;
      (static_cast<void>(Converter<Parameters>::convert(typeSystem, arguments[index++])), ...);
      return true;
    } catch (const ReflectionError&) {
      return false;
    }
  };
}

// One overload: the matcher and the adapter of the same parameter list.
template <typename Result, typename... Parameters>
detail::MethodOverload overload(std::function<Result(void* receiver, Parameters...)> function) {
  return detail::MethodOverload{matcher<Parameters...>(),
                                adapt<Result, Parameters...>(std::move(function))};
}

// std::function of a lambda's own signature, so that the templates above can deduce it.
template <typename F>
struct LambdaTraits : LambdaTraits<decltype(&F::operator())> {};
template <typename C, typename R, typename... A>
struct LambdaTraits<R (C::*)(A...) const> {
  using Function = std::function<R(A...)>;
};
template <typename F>
typename LambdaTraits<F>::Function asFunction(F function) {
  return typename LambdaTraits<F>::Function(std::move(function));
}

// A method over a lambda whose first parameter is the receiver's payload.
template <typename F>
void addMethod(ClassBuilder& builder, const char* name, F function) {
  method(name, adapt(asFunction(std::move(function))))(builder);
}

// A method whose overloads are tried in the order given.
template <typename... F>
void addOverloads(ClassBuilder& builder, const char* name, F... functions) {
  method(name,
         detail::makeOverloadDispatcher({overload(asFunction(std::move(functions)))...}))(builder);
}

// A read-only property; writing it throws the named read-only error.
inline void addGetter(ClassBuilder& builder, const char* name, PropertyDef::Getter getter,
                      ClassId valueClass = 0) {
  PropertyDef(name, std::move(getter), nullptr, std::nullopt, valueClass).addTo(builder);
}

}  // namespace binding
}  // namespace plimo::fx::scripting::reflection

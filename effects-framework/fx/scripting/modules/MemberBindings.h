// Members of model objects bound to signals: one binding table per kind of member gives every
// bound member exactly one sink, keyed by the member's address, however many script objects
// refer to its model object; a later binding only reconnects that sink. The writer a sink calls
// (how the member is stored and reported) belongs to the module that binds.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/common/reflection/TypeSystem.h"
#include "effects-framework/fx/reactive/ReactiveContext.h"

namespace plimo::fx::reactive {

// Member address to its sink's input; entries are never removed while the module lives.
using BindingTable = std::unordered_map<const void*, details::TypedInput>;

// Empty, with room for 10 buckets and a maximum load factor of 1.
FXENGINE_EXPORT BindingTable makeBindingTable();

// A sink with one Boolean (String) input that calls the writer with the input's value at every
// evaluation. Throw std::runtime_error "Can't create a sink from a a component input port of
// different type." when the port does not come out as such.
FXENGINE_EXPORT details::BooleanInput createBooleanSink(ReactiveContext& context,
                                                        std::function<void(bool)> writer,
                                                        std::string_view name);
FXENGINE_EXPORT details::StringInput createStringSink(
    ReactiveContext& context, std::function<void(const std::string&)> writer,
    std::string_view name);

// Makes the member's sink on its first binding (a later writer is dropped), then connects the
// signal to it, replacing the earlier signal. Nothing is written before the graph's next tick.
FXENGINE_EXPORT void bindScalarMember(ReactiveContext& context, BindingTable& table,
                                      const void* member,
                                      const unique_ref<details::ISignalImpl>& signal,
                                      std::function<void(double)> writer, std::string_view name);
FXENGINE_EXPORT void bindBoolMember(ReactiveContext& context, BindingTable& table,
                                    const void* member,
                                    const unique_ref<details::ISignalImpl>& signal,
                                    std::function<void(bool)> writer, std::string_view name);
FXENGINE_EXPORT void bindStringMember(ReactiveContext& context, BindingTable& table,
                                      const void* member,
                                      const unique_ref<details::ISignalImpl>& signal,
                                      std::function<void(const std::string&)> writer,
                                      std::string_view name);

}  // namespace plimo::fx::reactive

namespace plimo::fx::scripting::reflection {

// A property with a setter and no getter: reading it throws "Attempting to get a write-only
// property: " and the name.
FXENGINE_EXPORT void addWriteOnlyProperty(ClassBuilder& builder, const char* name,
                                          PropertyDef::Setter setter);

}  // namespace plimo::fx::scripting::reflection

/*
 * Feeds signals into plain members through sinks in the reactive graph. A bind call looks the
 * member's address up in the caller's table, makes a sink only when the address is new, and
 * connects the signal to the input kept there. The sinks are graph components with one input and
 * no output whose action calls the writer.
 */
#include "effects-framework/fx/scripting/modules/MemberBindings.h"

#include <utility>

#include "effects-framework/fx/reactive/NativeSinks.h"

namespace plimo::fx::reactive {
namespace {

constexpr std::size_t kInitialBuckets = 10;

using BooleanSinkAction = ComposerActionAdapter_<Inputs<Boolean>, Outputs<>>;
using StringSinkAction = ComposerActionAdapter_<Inputs<String>, Outputs<>>;

// Both paths end in connect, so a first binding and a later one differ only in whether makeSink
// runs. It runs before anything is inserted: if it throws, the table has no entry for the member
// and the next binding tries again.
template <typename Make>
void bindMember(BindingTable& table, const void* member,
                const unique_ref<details::ISignalImpl>& signal, Make makeSink) {
  // The lookup knows the member by its address alone, so the member must stay there as long as its
  // entry does.
  auto entry = table.find(member);
  if (entry == table.end()) entry = table.emplace(member, makeSink()).first;
  entry->second.connect(signal);
}

}  // namespace

BindingTable makeBindingTable() {
  BindingTable table(kInitialBuckets);
  table.max_load_factor(1.0f);
  return table;
}

details::BooleanInput createBooleanSink(ReactiveContext& context, std::function<void(bool)> writer,
                                        std::string_view name) {
  auto component = details::addComponent<Inputs<Boolean>, Outputs<>>(
      context.graph(), details::makeAction<BooleanSinkAction>(std::move(writer)), name);
  return details::checkedBooleanInput(component->holder(), 0);
}

details::StringInput createStringSink(ReactiveContext& context,
                                      std::function<void(const std::string&)> writer,
                                      std::string_view name) {
  auto component = details::addComponent<Inputs<String>, Outputs<>>(
      context.graph(), details::makeAction<StringSinkAction>(std::move(writer)), name);
  return details::checkedStringInput(component->holder(), 0);
}

void bindScalarMember(ReactiveContext& context, BindingTable& table, const void* member,
                      const unique_ref<details::ISignalImpl>& signal,
                      std::function<void(double)> writer, std::string_view name) {
  // The lambda may capture by reference because bindMember calls it, if at all, before returning;
  // the writer is moved from only then.
  bindMember(table, member, signal,
             [&] { return createScalarSink(context, std::move(writer), name); });
}

void bindBoolMember(ReactiveContext& context, BindingTable& table, const void* member,
                    const unique_ref<details::ISignalImpl>& signal,
                    std::function<void(bool)> writer, std::string_view name) {
  bindMember(table, member, signal,
             [&] { return createBooleanSink(context, std::move(writer), name); });
}

void bindStringMember(ReactiveContext& context, BindingTable& table, const void* member,
                      const unique_ref<details::ISignalImpl>& signal,
                      std::function<void(const std::string&)> writer, std::string_view name) {
  bindMember(table, member, signal,
             [&] { return createStringSink(context, std::move(writer), name); });
}

}  // namespace plimo::fx::reactive

namespace plimo::fx::scripting::reflection {

void addWriteOnlyProperty(ClassBuilder& builder, const char* name, PropertyDef::Setter setter) {
  // The null in the getter's place is what makes the property write-only.
  PropertyDef(name, nullptr, std::move(setter)).addTo(builder);
}

}  // namespace plimo::fx::scripting::reflection

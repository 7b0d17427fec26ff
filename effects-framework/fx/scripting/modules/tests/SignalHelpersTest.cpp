// The helpers every service and tracking module uses to make signals and hand them to scripts:
// port type lists, typed outputs and inputs, named sources, the wrappers and the read-only
// property definition.
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "effects-framework/common/composer/PortType.h"
#include "effects-framework/common/reflection/ReflectedObject.h"
#include "effects-framework/fx/reactive/NativeSinks.h"
#include "effects-framework/fx/reactive/NativeSources.h"
#include "effects-framework/fx/scripting/modules/ModuleClassIds.h"
#include "effects-framework/fx/scripting/modules/NativeComponents.h"
#include "effects-framework/fx/scripting/modules/ReactiveModule.h"
#include "effects-framework/fx/scripting/modules/reactive/ScriptSignals.h"

namespace plimo::fx::reactive::details {
namespace {

namespace reflection = scripting::reflection;

// Writes each port type as (kind,baseType,count), so one string comparison covers the values, the
// order and the length of a list. An empty list gives an empty string.
std::string textOf(const std::vector<composer::PortType>& types) {
  std::string text;
  for (const auto& t : types) {
    text += "(" + std::to_string(t.kind) + "," + std::to_string(t.baseType) + "," +
            std::to_string(t.count) + ")";
  }
  return text;
}

TEST(SignalHelpersTest, PortTypeLists) {
  // The pair and the triple are two and three ports of count 1, not one port with a count of 2 or
  // 3.
  const std::pair<std::vector<composer::PortType>, const char*> lists[] = {
      {emptyPortTypes(), ""},
      {transformPortTypes(), "(0,7,1)"},
      {booleanPortTypes(), "(0,5,1)"},
      {scalarPortTypes(), "(0,3,1)"},
      {eventQueuePortTypes(), "(0,6,1)"},
      {scalarPairPortTypes(), "(0,3,1)(0,3,1)"},
      {scalarTriplePortTypes(), "(0,3,1)(0,3,1)(0,3,1)"},
  };
  for (const auto& [list, text] : lists) EXPECT_EQ(textOf(list), text);
}

// What a wrong port type gives: the exact text, for outputs and for inputs.
TEST(SignalHelpersTest, WrongPortTypesGiveTheirTexts) {
  ReactiveContext context;
  Signal<Scalar> scalar = createScalarSignal(
      context, [] { return 1.0; }, "S");
  // The holder has a scalar output at index 0, so the request below fails on the type of the port
  // and not on a missing index.
  auto holder = scalar.impl()->getSignal(context.graph()).holder;
  try {
    makeStringSignal(holder, 0);
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(),
                 "Can't create a signal from a a component output port of different type.");
  }
  auto sink = createScalarSink(
      context, [](double) {}, "Sink");
  try {
    // The sink's input 0 takes a double; asking for it as a transform must throw instead of
    // returning an input that would read the wrong type.
    checkedTransformInput(sink.holder(), 0);
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(),
                 "Can't create a sink from a a component input port of different type.");
  }
  Signal<String> text = createStringSignal(
      context, [] { return std::string("x"); }, "T");
  // The same call as above with a matching port, so the exception comes from the mismatch alone.
  EXPECT_NO_THROW(makeStringSignal(text.impl()->getSignal(context.graph()).holder, 0));
}

TEST(SignalHelpersTest, ANamedSourceCallsItsGetterOncePerPerformNeverAtCreation) {
  ReactiveContext context;
  int calls = 0;
  Signal<String> label = createStringSignal(
      context, [&] { return "call " + std::to_string(++calls); }, "Label");
  // Creating the signal must not run the getter, and neither must connecting it below; the first
  // call belongs to the first tick.
  EXPECT_EQ(calls, 0);
  std::vector<std::string> seen;
  // The sink gives the label a consumer and records the text that arrives in each tick, so a
  // skipped or repeated getter call would show in `seen` as well as in `calls`.
  auto sink = scripting::modules::NativeComponent<Inputs<String>, Outputs<>>::add(
      context, [&](const std::string& s) { seen.push_back(s); }, "Out");
  checkedStringInput(sink, 0).connect(label.impl());
  EXPECT_EQ(calls, 0);
  context.tick();
  context.tick();
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(seen, (std::vector<std::string>{"call 1", "call 2"}));
}

// Counts its own releases; a clone counts into the same counter.
class CountedSignal : public ISignalImpl {
 public:
  // The counter and the order list are held by reference and by pointer, so they must outlive
  // every signal and clone made from them. Without an order list just the count is kept.
  CountedSignal(int& releases, std::string name, std::vector<std::string>* order = nullptr)
      : releases_(releases), name_(std::move(name)), order_(order) {}
  ~CountedSignal() override {
    // Clones count here too, so an extra copy made along the way shows as a release too many.
    ++releases_;
    if (order_ != nullptr) order_->push_back(name_);
  }
  unique_ref<ISignalImpl> clone() const override {
    return unique_ref<ISignalImpl>(std::make_unique<CountedSignal>(releases_, name_, order_));
  }
  DynamicallyTypedSignal_ getSignal(const ReactiveGraphPtr&) const override { return {}; }
  composer::PortValue getValue() const override { return composer::PortValue(); }

 private:
  int& releases_;
  std::string name_;
  std::vector<std::string>* order_;
};

TEST(SignalHelpersTest, ATripleReleasesZThenYThenX) {
  int releases = 0;
  std::vector<std::string> order;
  {
    // Moving the pointers into the triple destroys no signal, so `order` gets exactly three
    // entries, all written when the inner scope ends.
    SignalTriple triple{
        unique_ref<ISignalImpl>(std::make_unique<CountedSignal>(releases, "x", &order)),
        unique_ref<ISignalImpl>(std::make_unique<CountedSignal>(releases, "y", &order)),
        unique_ref<ISignalImpl>(std::make_unique<CountedSignal>(releases, "z", &order))};
  }
  EXPECT_EQ(order, (std::vector<std::string>{"z", "y", "x"}));
}

// Builds a type system holding the signal classes that the Reactive module registers, which the
// wrap functions need. The module itself is gone on return, so the types have to stand without it.
reflection::TypeSystemPtr signalClasses() {
  scripting::api::reactive_module::ReactiveModule module(
      std::make_shared<ReactiveContext>(), versioning::Version(versioning::VersionNumber{1, 0}),
      std::nullopt, std::make_shared<platform::TimeProvider>());
  reflection::TypeSystemBuilder builder;
  module.registerTypes(builder);
  return builder.build();
}

TEST(SignalHelpersTest, ASignalMovedOutOfAWrappedBoolSignalIsReleasedOnce) {
  const reflection::TypeSystemPtr types = signalClasses();
  int releases = 0;
  void* moved = nullptr;
  {
    reflection::Value wrapped = reflection::wrapBoolSignal(
        types, unique_ref<ISignalImpl>(std::make_unique<CountedSignal>(releases, "b")));
    reflection::ReflectedObj* object = reflection::asReflectedObj(wrapped);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->getClassName(), "BoolSignal");
    // Ownership of the signal's cell passes to this test. The script object is left empty, so the
    // end of the scope must release nothing, and releaseSignalCell() below must be called once or
    // the signal leaks.
    moved = object->moveObjectOut();
    ASSERT_NE(moved, nullptr);
  }
  EXPECT_EQ(releases, 0) << "the emptied script object releases nothing";
  reflection::releaseSignalCell(moved);
  EXPECT_EQ(releases, 1);
  // Wrapping needs the Reactive module's classes.
  EXPECT_THROW(reflection::wrapBoolSignal(
                   reflection::TypeSystemBuilder().build(),
                   unique_ref<ISignalImpl>(std::make_unique<CountedSignal>(releases, "c"))),
               reflection::ReflectionError);
}

TEST(SignalHelpersTest, AReadOnlyPropertyRefusesWritesByName) {
  reflection::TypeSystemBuilder builder;
  {
    // The id 9999 ties the class to the object made below. The inner scope ends the class builder
    // before build() is called.
    reflection::ClassBuilder c(builder, "Thing", 9999, 0, nullptr);
    reflection::PropertyDef("size", [](const reflection::TypeSystemPtr&, void*) {
      return reflection::Value(3.0);
    }).addTo(c);
  }
  const reflection::TypeSystemPtr types = builder.build();
  int payload = 0;
  // The getter ignores the object pointer and returns 3.0, so the address of a plain int is enough
  // as payload.
  reflection::ReflectedObj thing(types, 9999, &payload);
  EXPECT_EQ(std::get<double>(thing.get("size")), 3.0);
  try {
    thing.set("size", reflection::Value(4.0));
    FAIL() << "no exception";
  } catch (const reflection::ReflectionError& error) {
    // This is the bare text of the reflection layer; a script sees it with the property's name in
    // front, as in "ms error: Attempting to set a read-only property: ms".
    EXPECT_STREQ(error.what(), "Attempting to set a read-only property: size");
  }
}

}  // namespace
}  // namespace plimo::fx::reactive::details

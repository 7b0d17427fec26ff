/*
 * Checks how reflected C++ objects and script values cross the border between the two languages,
 * using the node and label classes of the shared scene. A test exposes a label as a global, runs
 * script text against it and compares both the script's result and the C++ fields. The global
 * function native() covers the other direction: it converts its arguments into received_ and
 * answers with whatever reply_ holds. Much of the checking is about ownership, that is, which side
 * deletes an object and what is left in a handle after a move.
 */
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "effects-framework/common/InvariantException.h"
#include "effects-framework/common/reflection/ReflectedObject.h"
#include "effects-framework/common/reflection/ScriptingInterop.h"
#include "effects-framework/common/reflection/tests/SceneTypes.h"
#include "effects-framework/fx/scripting/tests/ScriptingTestSupport.h"

namespace plimo::fx::scripting::reflection {
namespace {

using namespace testing;  // NOLINT: the scene fixture
using ::testing::ElementsAre;

class ScriptInteropTest : public fx::testing::ScriptingTest {
 protected:
  // The deletion counter and the change log are static and shared by all tests, so they are reset
  // before each one.
  void SetUp() override {
    Node::deleted = 0;
    ChangeLog::clear();
    // native(...) hands its arguments to the test as Values.
    auto native = context_->createNativeObject("native");
    native->setCallable([this](INativeScriptingObject&, IScriptingObject*,
                               std::vector<ScriptingValue> arguments) -> ScriptingValue {
      // Cleared on every call, so received_ holds the arguments of the latest call only. A Value
      // that is needed after another native() call has to be copied first.
      received_.clear();
      for (const ScriptingValue& argument : arguments) {
        received_.push_back(scriptingToReflection(argument, *context_));
      }
      // Read at the time of the call, so a test sets reply_ first and then runs the script.
      return reflectionToScripting(reply_, *context_);
    });
    setGlobal("native", native);
  }

  // Exposes an owning Label as the global `name` and returns its native object.
  Label* exposeLabel(const std::string& name) {
    // moveToScript hands ownership to the script object and empties the handle. The returned
    // pointer is therefore valid only as long as the script object lives; keeping the global keeps
    // the label.
    ReflectedObj handle = makeLabel(types_);
    auto* label = static_cast<Label*>(handle.getObject());
    setGlobal(name, handle.moveToScript(*context_));
    EXPECT_TRUE(handle.isEmpty());
    return label;
  }

  TypeSystemPtr types_ = buildSceneTypes();
  std::vector<Value> received_;
  Value reply_;
};

// Follows one label through reads, writes, overloads and errors, so each line depends on the state
// left by the ones before it. The three assignments in the first script leave two log entries,
// because one of the properties has no id.
TEST_F(ScriptInteropTest, ScriptsUseExposedPropertiesAndMethods) {
  Label* label = exposeLabel("label");
  label->text = "hi";
  EXPECT_EQ(runString("label.text"), "hi");
  EXPECT_EQ(runString("label.name"), "node");
  run("label.name = 'title'; label.text = 'changed'; label.layer = 4;");
  EXPECT_EQ(label->name, "title");
  EXPECT_EQ(label->text, "changed");
  EXPECT_EQ(label->layer, 4);
  // The exposed class's callback, for properties with an id only.
  EXPECT_THAT(ChangeLog::label, ElementsAre(std::make_pair<void*, int>(label, 1),
                                            std::make_pair<void*, int>(label, 4)));
  // rename returns the previous name: "title" comes back and "again" is stored.
  EXPECT_EQ(runString("label.rename('again')"), "title");
  EXPECT_EQ(label->name, "again");
  // The argument type picks the overload. A number multiplies the opacity, 0.5 * 0.5 = 0.25, while
  // a string is appended to the name, giving "again!", which describeText then shows.
  EXPECT_EQ(runNumber("label.opacity = 0.5; label.scale(0.5)"), 0.25);
  EXPECT_EQ(runString("label.scale('!')"), "again!");
  EXPECT_EQ(runString("label.shout('hey')"), "hey!");
  EXPECT_EQ(runString("label.describeText()"), "again!: changed");
  EXPECT_EQ(runNumber("label.frame = 7; label.frame"), 7.0);
  EXPECT_EQ(runString("typeof label.frame"), "number");
  EXPECT_EQ(runString("label.displayName"), "Label");
  EXPECT_EQ(runString("label.scale.displayName"), "Label::scale");
  // A boolean fits neither the number nor the string overload and is not converted to one of them.
  EXPECT_EQ(runString("try { label.scale(true); 'no' } catch (e) { e }"),
            "Exception in native code while calling a function: Matching method overload not "
            "found");
  EXPECT_EQ(runString("try { label.text = 3; 'no' } catch (e) { e }"),
            "Exception in native code while setting a property: text error: Type mismatch. "
            "Expected: string");
  EXPECT_EQ(runString("try { label.secret; 'no' } catch (e) { e }"),
            "Exception in native code while getting a property: secret error: Attempting to get "
            "a write-only property: secret");
}

// On the script side an enum value is its exposed name as a string, and on the C++ side it is the
// enumerator; the setter maps one to the other. A string outside the registered names, such as
// 'SCREEN', is refused.
TEST_F(ScriptInteropTest, ScriptsSetEnumPropertiesByTheirExposedNames) {
  Label* label = exposeLabel("label");
  auto root = context_->createObject("Enums");
  exposeEnums(*context_, *root, types_);
  setGlobal("E", root);
  run("label.blend = E.Sprite.BlendMode.MULTIPLY;");
  EXPECT_EQ(label->blend, Blend::Multiply);
  EXPECT_EQ(runString("label.blend"), "MULTIPLY");
  EXPECT_EQ(runString("E.Align.CENTER"), "CENTER");
  EXPECT_EQ(runString("try { label.blend = 'SCREEN'; 'no' } catch (e) { e }"),
            "Exception in native code while setting a property: blend error: Value not defined "
            "for this enum. Please check your EnumBuilder.");
}

// call.call(f, receiver, argument) runs f with the given this. The receiver decides which object
// changes, not the object the method was read from: second.rename changes first. A plain object, a
// reflected object of an unrelated class and a bare call without a receiver are refused with the
// same message.
TEST_F(ScriptInteropTest, MethodsNeedAReceiverOfTheirClass) {
  Label* first = exposeLabel("first");
  Label* second = exposeLabel("second");
  Other other;
  setGlobal("other", ReflectedObj(types_, kOtherId, &other).moveToScript(*context_));
  // A method taken from one object works on another object of a compatible class.
  run("var call = Function.prototype.call; call.call(second.rename, first, 'borrowed');");
  EXPECT_EQ(first->name, "borrowed");
  EXPECT_EQ(second->name, "node");
  const std::string refused =
      "Exception in native code while calling a function: Detected method call with 'this' "
      "which is not a reflected native object";
  EXPECT_EQ(runString("try { call.call(first.rename, {}, 'x'); 'no' } catch (e) { e }"), refused);
  EXPECT_EQ(runString("try { call.call(first.rename, other, 'x'); 'no' } catch (e) { e }"),
            refused);
  EXPECT_EQ(runString("try { var f = first.rename; f('x'); 'no' } catch (e) { e }"), refused);
}

TEST_F(ScriptInteropTest, ObjectsPassedBackAreViews) {
  Label* label = exposeLabel("label");
  run("native(label, 7, undefined, null, 'text', true);");
  ASSERT_EQ(received_.size(), 6u);
  // The object is asked for as a node although it was exposed as a label, and it comes back at the
  // same address.
  EXPECT_EQ(detail::toNativeObject(types_, received_[0], kNodeId), label);
  EXPECT_EQ(std::get<double>(received_[1]), 7.0);
  // undefined and null both arrive as nullptr, so C++ cannot tell them apart here.
  EXPECT_TRUE(std::holds_alternative<std::nullptr_t>(received_[2]));
  EXPECT_TRUE(std::holds_alternative<std::nullptr_t>(received_[3]));
  EXPECT_EQ(std::get<std::string>(received_[4]), "text");
  EXPECT_EQ(std::get<bool>(received_[5]), true);
  received_.clear();
  // Dropping the received Value does not delete the label, since it was only a view of it.
  EXPECT_EQ(Node::deleted, 0);

  // Values going to script: integers become numbers, null stays null.
  reply_ = 7LL;
  // Two calls are made: typeof gives "number" for the first and the second adds 7, hence
  // "number7".
  EXPECT_EQ(runString("typeof native() + native()"), "number7");
  reply_ = Value();
  EXPECT_EQ(std::get<bool>(run("native() === null")), true);
  // A view handed to script leaves ownership where it was.
  reply_ = shareReflectedObj(ReflectedObj(types_, kLabelId, label));
  run("var alias = native(); alias.text = 'via alias';");
  EXPECT_EQ(label->text, "via alias");
  // Without the alias, garbage collection may take the second script object. The label must
  // survive that, because the global "label" still owns it.
  run("alias = null;");
  context_->collectGarbage();
  EXPECT_EQ(Node::deleted, 0);

  // The script object owns the exposed label: it goes with the context, once.
  reply_ = Value();
  context_.reset();
  EXPECT_EQ(Node::deleted, 1);
}

// Ownership moves twice: first from handle into the shared Value, then from that Value into the
// script object. Each source ends up empty, and using the emptied one throws, while the script can
// still read the node's name.
TEST_F(ScriptInteropTest, MovedHandlesAreEmpty) {
  ReflectedObj handle = makeLabel(types_);
  Value shared = shareReflectedObj(std::move(handle));
  EXPECT_TRUE(handle.isEmpty());  // NOLINT: moved-from on purpose
  setGlobal("moved", reflectionToScripting(shared, *context_));
  // Every holder of the Value sees the emptied handle.
  EXPECT_EQ(asReflectedObj(shared)->describe(), "(null object) {\n}");
  try {
    asReflectedObj(shared)->get("name");
    FAIL() << "no exception";
  } catch (const ReflectionError& error) {
    EXPECT_STREQ(error.what(), "Attempting to get a property on a null object");
  }
  EXPECT_EQ(runString("moved.name"), "node");
}

// Plain script objects arrive as wrappers that are not reflected objects, so asReflectedObj gives
// null for them. Calling through the wrapper keeps this bound: twice(5) is 5 * 2 + 3 = 13. An
// absent property reads as null, and describe() leaves functions out.
TEST_F(ScriptInteropTest, ScriptObjectsAreReadAndCalledThroughWrappers) {
  run("var plain = { count: 3, word: 'w', twice: function (x) { return x * 2 + this.count; } };"
      "function square(x) { return x * x; }");
  run("native(plain, square);");
  ASSERT_EQ(received_.size(), 2u);
  std::shared_ptr<IDynamic> plain = toObjectReference(received_[0]);
  std::shared_ptr<IDynamic> square = toObjectReference(received_[1]);
  EXPECT_FALSE(plain->isNative());
  EXPECT_EQ(asReflectedObj(received_[0]), nullptr);
  EXPECT_EQ(std::get<double>(plain->get("count")), 3.0);
  EXPECT_TRUE(std::holds_alternative<std::nullptr_t>(plain->get("absent")));
  EXPECT_THAT(plain->keys(), ElementsAre("count", "word", "twice"));
  EXPECT_EQ(std::get<double>(plain->call("twice", {Value(5LL)})), 13.0);
  EXPECT_EQ(std::get<double>(square->callAsFunction({Value(4.0)})), 16.0);
  EXPECT_EQ(plain->describe(), "{\"count\":3,\"word\":\"w\"}");
  try {
    plain->call("word", {});
    FAIL() << "no exception";
  } catch (const ReflectionError&) {
    FAIL() << "a ReflectionError";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Tried to call the following non-function member: word");
  }
  // Back to script it is the same object.
  const Value squareValue = received_[1];
  // Copied before the call, because native(7) clears received_ and stores 7 there. squareValue is
  // copied above for the same reason.
  reply_ = received_[0];
  EXPECT_EQ(std::get<bool>(run("native(7) === plain")), true);

  // A wrapped script object belongs to the context it came from, so converting it for another
  // context fails instead of producing a foreign reference.
  auto otherContext = host_->createContext();
  try {
    reflectionToScripting(squareValue, *otherContext);
    FAIL() << "no exception";
  } catch (const InvariantException& error) {
    EXPECT_STREQ(error.what(), "scripting object needs to be in same context");
  }
  // Releases the values that wrap script objects while their context still exists.
  received_.clear();
  reply_ = Value();
}

}  // namespace
}  // namespace plimo::fx::scripting::reflection

// Every error a script can provoke in the reflection layer, each from the operation that owns it.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "effects-framework/common/reflection/ReflectedObject.h"
#include "effects-framework/common/reflection/ScriptingInterop.h"
#include "effects-framework/common/reflection/TypeSystem.h"
#include "effects-framework/common/reflection/tests/SceneTypes.h"
#include "effects-framework/fx/scripting/tests/ScriptingTestSupport.h"

namespace plimo::fx::scripting::reflection {
namespace {

using namespace testing;  // NOLINT: the scene fixture

// The message is compared in full, so a changed wording in the reflection layer has to be changed
// here too.
struct Case {
  std::string message;
  std::function<void()> trigger;
};

class ReflectionErrorsTest : public fx::testing::ScriptingTest {
 protected:
  // A class whose property and method tables hold entries without functions, which only direct
  // insertion can make.
  TypeSystemPtr bareTypes() {
    TypeSystemBuilder builder;
    ClassBuilder bare(builder, "Bare", 1, 0, nullptr);
    // An empty entry has neither getter nor setter, so the same property serves both the read and
    // the write case. These give the general messages without a property name, unlike secret and
    // kind, whose messages end with one.
    bare.classDef().properties.emplace("hollow", detail::PropertyEntry{});
    return builder.build();
  }

  // The triggers run after this function has returned, so they capture the shared pointers by
  // value. The context is captured by reference, which works because the fixture owns it for the
  // whole test.
  std::vector<Case> catalogue() {
    auto types = buildSceneTypes();
    // The same scene without its enums: the property blend still exists, but reading it finds no
    // enum definition to translate the value.
    auto noEnums = buildSceneTypes(false);
    auto bare = bareTypes();
    auto label = std::make_shared<Label>();
    auto node = std::make_shared<Node>();
    // Makes a fresh handle for each use. The handle gets a raw pointer, so label is captured along
    // with the types to keep the object alive.
    auto handle = [types, label] { return ReflectedObj(types, kLabelId, label.get()); };
    // A copy of the bare function, needed to call it with a null receiver, which a call through a
    // handle cannot do. Both lookups are dereferenced unchecked, so Node must be registered and
    // have this method.
    const MethodFunc rename = *findMethod(types, *findClassDef(types, kNodeId), "rename");
    IScriptingContext& context = *context_;
    return {
        {"Type mismatch. Expected: bool", [] { toBool(Value(std::string())); }},
        {"Type mismatch. Expected: int", [] { toInt(Value(std::string())); }},
        {"Type mismatch. Expected: int64_t", [] { toInt64(Value()); }},
        {"Type mismatch. Expected: float", [] { toFloat(Value()); }},
        {"Type mismatch. Expected: double", [] { toDouble(Value(true)); }},
        {"Type mismatch. Expected: string", [] { toStdString(Value(1.0)); }},
        {"Type mismatch. Expected: object reference", [] { toObjectReference(Value(1LL)); }},
        {"Wrong number of arguments: expected 1, received 0",
         [handle] { handle().call("rename", {}); }},
        {"Detected method call with 'this' which is not a reflected native object",
         [types, rename] { rename(types, nullptr, {std::string("x")}); }},
        {"Wrong number of arguments. Expected: 1",
         [handle] {
           // The text for a wrong count differs from the one for rename above: it names the
           // expected number but not the received one.
           handle().call("shout", {1.0, 2.0});
         }},
        {"Matching method overload not found", [handle] { handle().call("scale", {true}); }},
        {"Attempting to get a write-only property: secret", [handle] { handle().get("secret"); }},
        {"Attempting to set a read-only property: kind",
         [handle] { handle().set("kind", std::string("x")); }},
        {"There is already a mapping for this enum value defined.",
         [] {
           TypeSystemBuilder builder;
           // The value 0 is mapped twice, first to A and then to B, so the second addValue throws
           // and the enum is not completed.
           EnumBuilder(builder, 1, 0, std::string("E")).addValue(0, "A").addValue(0, "B");
         }},
        {"There is already a mapping for this serialized value defined.",
         [] {
           TypeSystemBuilder builder;
           // Here the values differ but share the text A. Strings are also turned back into
           // values, as the case for blend below does, so a shared text would be ambiguous.
           EnumBuilder(builder, 1, 0, std::string("E")).addValue(0, "A").addValue(1, "A");
         }},
        {"Value not defined for this enum. Please check your EnumBuilder.",
         [handle] { handle().set("blend", std::string("SCREEN")); }},
        {"Enum not defined. Please use EnumBuilder.",
         [noEnums, label] { ReflectedObj(noEnums, kLabelId, label.get()).get("blend"); }},
        {"Class with requested ID not found", [types] { TypeSystem::getClassName(types, 99); }},
        {"Enum name not defined",
         [&context] {
           TypeSystemBuilder builder;
           // The enum has values but no name, so there is nothing to call it by on the global
           // object.
           EnumBuilder(builder, 1, 0, wemble::none).addValue(0, "A");
           exposeEnums(context, *context.getGlobalObject(), builder.build());
         }},
        {"EnumBuilder for Loose specifies an unknown scope. Scope has to be a class that is "
         "defined with ClassBuilder.",
         [&context] {
           TypeSystemBuilder builder;
           // The scope 77 belongs to no class in this builder. The other enums here pass 0 as
           // their scope and do not meet this error.
           EnumBuilder(builder, 1, 77, std::string("Loose")).addValue(0, "A");
           exposeEnums(context, *context.getGlobalObject(), builder.build());
         }},
        {"Class definition not found", [types, label] { ReflectedObj(types, 99, label.get()); }},
        {"Attempting to get a property on a null object", [] { ReflectedObj().get("name"); }},
        {"Attempting to get a non-existent property", [handle] { handle().get("missing"); }},
        {"Attempting to get a write-only property",
         [bare, node] { ReflectedObj(bare, 1, node.get()).get("hollow"); }},
        {"Attempting to set a property on a null object",
         [] { ReflectedObj().set("name", Value()); }},
        {"Attempting to set a non-existent property",
         [handle] { handle().set("missing", Value()); }},
        {"Attempting to set a read-only property",
         [bare, node] { ReflectedObj(bare, 1, node.get()).set("hollow", Value()); }},
        {"Attempting to call a method on a null object", [] { ReflectedObj().call("rename", {}); }},
        {"Attempting to call a non-existent method", [handle] { handle().call("missing", {}); }},
        {"Attempting to call a native object as function",
         [handle] { handle().callAsFunction({}); }},
        {"Wrong type. Expected: object reference",
         [types] { detail::toNativeObject(types, Value(1.0), kNodeId); }},
        {"Wrong object reference. Expected: native object reference",
         [types, &context] {
           // A plain script object does count as an object reference, so it gets past the check
           // that stops the number 1.0 above, and fails because no native object stands behind it.
           Value script = scriptingToReflection(context.createObject("plain"), context);
           detail::toNativeObject(types, script, kNodeId);
         }},
        {"Wrong native object reference. Expected: subclass of Label; got: Node",
         [types, node] {
           // A Node is offered where a Label is required, so the relation is checked in one
           // direction: a base object does not pass for a derived one.
           detail::toNativeObject(
               types, shareReflectedObj(ReflectedObj(types, kNodeId, node.get())), kLabelId);
         }},
        {"Could not move object out of ref for: Node",
         [types, node] {
           // The class matches this time, so the refusal concerns ownership: the handle was made
           // from a raw pointer, and the object still belongs to node.
           takeNativeObject<Node>(
               types, shareReflectedObj(ReflectedObj(types, kNodeId, node.get())), kNodeId);
         }},
        {"Attempting to expose to script a null object",
         [&context] { ReflectedObj().moveToScript(context); }},
        {"Non-reflected native object passed as native function/setter argument. Not supported "
         "yet",
         [&context] { scriptingToReflection(context.createNativeObject("bare"), context); }},
        {"JSObject.set not implemented yet",
         [&context] {
           // The conversion and toObjectReference both succeed for a script object; it is the
           // write through the resulting reference that throws.
           toObjectReference(scriptingToReflection(context.createObject("plain"), context))
               ->set("x", Value());
         }},
    };
  }
};

TEST_F(ReflectionErrorsTest, EveryMessageOfTheCatalogue) {
  // The catalogue is built inside the test body because it needs the context that the fixture has
  // set up by then.
  for (const Case& c : catalogue()) {
    try {
      c.trigger();
      // A non-fatal failure lets the loop go on, so one run reports every entry that did not
      // throw. An exception of another type is not caught here and ends the test at that entry.
      ADD_FAILURE() << "no exception for: " << c.message;
    } catch (const ReflectionError& error) {
      EXPECT_EQ(error.what(), c.message);
    }
  }
}

}  // namespace
}  // namespace plimo::fx::scripting::reflection

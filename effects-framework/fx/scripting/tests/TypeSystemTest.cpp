/*
 * Exercises the native type registry behind script reflection. Definitions enter a
 * TypeSystemBuilder through ClassBuilder and EnumBuilder, build() hands them over as one type
 * system, and the lookup functions and exposeEnums work on that result. Numeric ids link the
 * definitions: a class or enum names its parent by id, with 0 for none. The plain tests call
 * stored methods and getters directly with a null object, while the fixture-based ones expose
 * enums in a real script context and read them back by evaluating source.
 */
#include <functional>
#include <stdexcept>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "effects-framework/common/reflection/TypeSystem.h"
#include "effects-framework/common/reflection/tests/SceneTypes.h"
#include "effects-framework/fx/scripting/tests/ScriptingTestSupport.h"
#include "testing/recorders/SoftErrorRecorder.h"

namespace plimo::fx::scripting::reflection {
namespace {

using namespace testing;  // NOLINT: the scene fixture
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

Value constant(const TypeSystemPtr&, void*) { return 1.0; }

TEST(TypeSystemTest, BuildMovesEverythingOut) {
  TypeSystemBuilder builder;
  // The temporary is gone at the end of the statement, yet the class is counted below: the
  // definition lives in the builder, not in the ClassBuilder.
  ClassBuilder(builder, "A", 5, 0, nullptr);
  EnumBuilder(builder, 6, 0, std::string("E")).addValue(1, "ONE");
  auto first = builder.build();
  EXPECT_EQ(first->classes().size(), 1u);
  EXPECT_EQ(first->enums().size(), 1u);
  auto second = builder.build();
  EXPECT_TRUE(second->classes().empty());
  EXPECT_TRUE(second->enums().empty());
  // Asked after the second build on purpose: emptying the builder must not disturb a type system
  // already handed out.
  EXPECT_EQ(TypeSystem::getClassName(first, 5), "A");
}

TEST(TypeSystemTest, LookupsWalkTheChain) {
  TypeSystemBuilder builder;
  ClassBuilder base(builder, "Base", 1, 0, nullptr);
  method("who", [](const TypeSystemPtr&, void*, const std::vector<Value>&) -> Value {
    return std::string("base");
  })(base);
  method("only", [](const TypeSystemPtr&, void*, const std::vector<Value>&) -> Value {
    return std::string("base only");
  })(base);
  ClassBuilder child(builder, std::string("Child"), 2, 1, nullptr);
  method("who", [](const TypeSystemPtr&, void*, const std::vector<Value>&) -> Value {
    return std::string("child");
  })(child);
  // No class 42 is registered. Building accepts the dangling parent id, and the lookups below then
  // treat the class as a root.
  ClassBuilder orphan(builder, "Orphan", 3, 42, nullptr);
  auto types = builder.build();

  const ClassDef* childDef = findClassDef(types, 2);
  ASSERT_NE(childDef, nullptr);
  EXPECT_EQ(std::get<std::string>((*findMethod(types, *childDef, "who"))(types, nullptr, {})),
            "child");
  EXPECT_EQ(std::get<std::string>((*findMethod(types, *childDef, "only"))(types, nullptr, {})),
            "base only");
  EXPECT_EQ(findMethod(types, *childDef, "missing"), nullptr);
  EXPECT_EQ(findParent(types, *childDef), findClassDef(types, 1));
  // Two distinct methods give three names, because an overridden name is listed once for each
  // class in the chain that defines it. Only the first position is fixed; the order of the other
  // two is left open.
  EXPECT_THAT(methodNames(types, childDef), ElementsAre("who", ::testing::_, ::testing::_));
  EXPECT_THAT(methodNames(types, childDef), UnorderedElementsAre("who", "who", "only"));
  EXPECT_TRUE(methodNames(types, nullptr).empty());

  // A class counts as a subclass of itself.
  EXPECT_TRUE(isSubclassOf(types, *childDef, 2));
  EXPECT_TRUE(isSubclassOf(types, *childDef, 1));
  const ClassDef* orphanDef = findClassDef(types, 3);
  EXPECT_TRUE(isSubclassOf(types, *orphanDef, 3));
  // The stored parent id is 42, but the answer needs a registered class and not just a matching
  // number.
  EXPECT_FALSE(isSubclassOf(types, *orphanDef, 42));
  EXPECT_EQ(findParent(types, *orphanDef), nullptr);
  EXPECT_EQ(findClassDef(types, 9), nullptr);
  // Id 1 belongs to a class, and a lookup for enums does not find it.
  EXPECT_EQ(findEnumDef(types, 1), nullptr);
}

TEST(TypeSystemTest, FirstDefinitionWins) {
  ::testsupport::SoftErrorRecorder recorder;
  TypeSystemBuilder builder;
  ClassBuilder first(builder, "First", 1, 0, nullptr);
  PropertyDef{"size", constant, nullptr}.addTo(first);
  // A repeated property name is dropped without a report, unlike the repeated class and enum ids
  // further down.
  PropertyDef{"size", [](const TypeSystemPtr&, void*) -> Value { return 2.0; }, nullptr}.addTo(
      first);
  EXPECT_EQ(recorder.count(), 0u);
  // A second class of the same id keeps the first definition but takes the new name.
  ClassBuilder again(builder, "Renamed", 1, 7, nullptr);
  // ASSERT rather than EXPECT, because the next lines index reports() and must not run when it is
  // empty.
  ASSERT_EQ(recorder.count(), 1u);
  EXPECT_EQ(recorder.reports()[0].file, "effects-framework/common/reflection/TypeSystem");
  EXPECT_THAT(recorder.reports()[0].function, HasSubstr("createClassDef"));
  EnumBuilder(builder, 9, 0, std::string("E"));
  EnumBuilder(builder, 9, 0, std::string("Other"));
  ASSERT_EQ(recorder.count(), 2u);
  EXPECT_THAT(recorder.reports()[1].function, HasSubstr("createEnumDef"));

  auto types = builder.build();
  const ClassDef* def = findClassDef(types, 1);
  EXPECT_EQ(def->name, "Renamed");
  // Only the name came from the second definition: its parent id 7 was ignored, and the getter
  // below still yields 1.0, not 2.0.
  EXPECT_EQ(def->parentId, 0u);
  EXPECT_EQ(std::get<double>(findProperty(types, *def, "size")->getter(types, nullptr)), 1.0);
  EXPECT_EQ(findEnumDef(types, 9)->name.value(), "E");
}

TEST(TypeSystemTest, OverloadsAreTriedInOrder) {
  int second = 0;
  std::vector<detail::MethodOverload> overloads;
  overloads.push_back({[](const TypeSystemPtr&, const std::vector<Value>&) { return true; },
                       [](const TypeSystemPtr&, void*, const std::vector<Value>&) -> Value {
                         return std::string("first");
                       }});
  // This overload accepts the arguments too, so only its position keeps it from running; the
  // counter would show a call.
  overloads.push_back({[](const TypeSystemPtr&, const std::vector<Value>&) { return true; },
                       [&second](const TypeSystemPtr&, void*, const std::vector<Value>&) {
                         ++second;
                         return Value();
                       }});
  MethodFunc dispatcher = detail::makeOverloadDispatcher(std::move(overloads));
  EXPECT_EQ(std::get<std::string>(dispatcher(nullptr, nullptr, {1.0})), "first");
  EXPECT_EQ(second, 0);

  // A value-initialized entry holds empty functions. The dispatcher does not skip it, so the
  // std::function error reaches the caller.
  std::vector<detail::MethodOverload> broken(1);
  EXPECT_THROW(detail::makeOverloadDispatcher(std::move(broken))(nullptr, nullptr, {}),
               std::bad_function_call);
}

TEST(TypeSystemTest, EnumMappingsRefuseDuplicates) {
  TypeSystemBuilder builder;
  EnumBuilder colors(builder, 1, 0, std::string("Color"));
  colors.addValue(0, "RED").addValue(1, "GREEN");
  // Value 0 is taken by RED. The refusal leaves both maps as they were: still two values, and no
  // CRIMSON.
  EXPECT_THROW(colors.addValue(0, "CRIMSON"), ReflectionError);
  EXPECT_EQ(colors.enumDef().valueToName.size(), 2u);
  EXPECT_EQ(colors.enumDef().nameToValue.count("CRIMSON"), 0u);
  // Here the value is new and the name is taken. After the throw, 2 maps to RED in valueToName,
  // while RED still reads back as 0.
  EXPECT_THROW(colors.addValue(2, "RED"), ReflectionError);
  EXPECT_EQ(colors.enumDef().valueToName.at(2), "RED");
  EXPECT_EQ(colors.enumDef().fromSerialized("RED"), 0);
  EXPECT_EQ(colors.enumDef().toSerialized(1), "GREEN");
}

using ExposeEnumsTest = fx::testing::ScriptingTest;

TEST_F(ExposeEnumsTest, UnscopedAtTheRootScopedUnderTheirClass) {
  TypeSystemBuilder builder;
  ClassBuilder(builder, "Sprite", 2, 0, nullptr);
  EnumBuilder(builder, 10, 2, std::string("BlendMode")).addValue(0, "NORMAL").addValue(1, "ADD");
  // A second enum under class id 2 joins the first on the same Sprite object instead of replacing
  // it.
  EnumBuilder(builder, 11, 2, std::string("Fit")).addValue(0, "COVER");
  EnumBuilder(builder, 12, 0, std::string("Align")).addValue(0, "LEFT").addValue(1, "");
  auto types = builder.build();
  auto root = context_->createObject("root");
  exposeEnums(*context_, *root, types);
  setGlobal("E", root);
  // Scripts see an enum value as its name, not its number; runString fails the test on a number.
  EXPECT_EQ(runString("E.Align.LEFT"), "LEFT");
  EXPECT_EQ(runString("E.Align['']"), "");
  EXPECT_EQ(runString("E.Sprite.BlendMode.ADD"), "ADD");
  EXPECT_EQ(runString("E.Sprite.Fit.COVER"), "COVER");
  EXPECT_EQ(runString("Object.keys(E).sort().join(',')"), "Align,Sprite");
  EXPECT_EQ(runString("Object.keys(E.Sprite).sort().join(',')"), "BlendMode,Fit");
}

TEST_F(ExposeEnumsTest, RefusesNamesThatAreNoIdentifiers) {
  // One name for each refused kind of character: lowercase letters, a digit and a dash.
  for (const char* name : {"lower", "DIGIT1", "DASH-ED"}) {
    TypeSystemBuilder builder;
    // The builder takes any of these names; the check comes only when the enum is exposed to
    // scripts.
    EnumBuilder(builder, 1, 0, std::string("Bad")).addValue(0, name);
    auto root = context_->createObject("root");
    try {
      exposeEnums(*context_, *root, builder.build());
      // Reached only when nothing was thrown. An exception outside std::logic_error escapes the
      // handler and fails the test as well.
      ADD_FAILURE() << name;
    } catch (const std::logic_error& error) {
      EXPECT_EQ(std::string(error.what()),
                std::string("Invalid character in enum value '") + name +
                    "'. Allowed are only uppercase letters and underscore. The reason for this "
                    "is that this value is used as identifier in JavaScript.");
    }
  }
}

}  // namespace
}  // namespace plimo::fx::scripting::reflection

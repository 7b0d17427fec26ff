/*
 * Exercises the helpers that build reflected properties and methods from ordinary C++ accessors.
 * The fixture registers a small type system around Box, then the cases use it through ReflectedObj
 * handles, as a script call would. Successful writes to tracked properties pass a code to the
 * change hook of the class, which the fixture collects in changes_. The cases compare that list
 * with the native state to show that refused or untracked operations report nothing.
 */
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "effects-framework/fx/scripting/PropertyTemplates.h"

namespace plimo::fx::scripting::reflection {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

struct Thing {
  std::string name;
};

// A box holds a referenced thing, a scale behind member functions and named children.
struct Box {
  double scale() const { return scale_; }
  void setScale(double scale) { scale_ = scale; }
  double scale_ = 1;
  Thing* thing = nullptr;
  std::map<std::string, Thing> children;
};

// DerivedBox is registered with Box as its parent, while OtherThing has no relation to Thing, so
// the two serve as the accepted and the refused kind of relative.
constexpr ClassId kBox = 1001, kThing = 1002, kOtherThing = 1003, kDerivedBox = 1004;

class PropertyTemplatesTest : public ::testing::Test {
 protected:
  PropertyTemplatesTest() {
    TypeSystemBuilder builder;
    ClassBuilder box(builder, "Box", kBox, 0, nullptr);
    // The last argument, 7 here and 9 for thing, is the code the hook receives after a successful
    // write.
    asModifier(trackedProperty("scale", memberFunctionGetter(&Box::scale),
                               memberFunctionSetter(&Box::setScale), 7))(box);
    // A null getter makes the property write-only. It uses the same setter as scale but carries no
    // code, so writing it changes scale_ without a report.
    asModifier(PropertyDef("untracked", nullptr, memberFunctionSetter(&Box::setScale)))(box);
    asModifier(trackedProperty(
        "thing", nullptr,
        referenceSetter<Box, Thing>([](Box& b, Thing& t) { b.thing = &t; }, kThing), 9))(box);
    // The first function searches the raw owner and returns null for a miss; the second wraps a
    // hit as a reflected object. The address of a map element stays valid while other children are
    // added, until that child is erased.
    method("find", lookupMethod(
                       [](void* owner, const std::string& name) -> void* {
                         auto& children = static_cast<Box*>(owner)->children;
                         auto found = children.find(name);
                         return found == children.end() ? nullptr : &found->second;
                       },
                       [](const TypeSystemPtr& typeSystem, void* found) {
                         return Value(shareReflectedObj(ReflectedObj(typeSystem, kThing, found)));
                       }))(box);
    // The hook keeps a pointer to the fixture, so the type system must not be used for writes
    // after the fixture is gone.
    changeHook([this](void* object, const int& code) { changes_.emplace_back(object, code); })(box);
    ClassBuilder(builder, "Thing", kThing, 0, nullptr);
    ClassBuilder(builder, "OtherThing", kOtherThing, 0, nullptr);
    ClassBuilder(builder, "DerivedBox", kDerivedBox, kBox, nullptr);
    typeSystem_ = builder.build();
  }

  Value thingValue(ClassId id, Thing& thing) {
    return Value(shareReflectedObj(ReflectedObj(typeSystem_, id, &thing)));
  }
  // A fixed text stands for the case without an exception, so a missing error shows up as a
  // readable mismatch. Exceptions of other types pass through and fail the test.
  static std::string errorOf(const std::function<void()>& action) {
    try {
      action();
    } catch (const ReflectionError& error) {
      return error.what();
    }
    return "no error";
  }

  TypeSystemPtr typeSystem_;
  std::vector<std::pair<void*, int>> changes_;
  Box box_;
};

TEST_F(PropertyTemplatesTest, TrackedSetsReportTheirCodeToTheOwnClassHookOnly) {
  ReflectedObj box(typeSystem_, kBox, &box_);
  box.set("scale", Value(2.5));
  // An integer is accepted for a double property and converted, while the boolean further down is
  // refused.
  box.set("scale", Value(3LL));
  EXPECT_EQ(std::get<double>(box.get("scale")), 3);
  box.set("untracked", Value(4.0));
  EXPECT_THAT(changes_, ElementsAre(std::make_pair(&box_, 7), std::make_pair(&box_, 7)));

  // The derived class inherits the property and its setter, so scale_ becomes 5, but it has no
  // hook of its own and the one on Box is not called for it. changes_ therefore keeps its two
  // entries.
  Box other;
  ReflectedObj derived(typeSystem_, kDerivedBox, &other);
  derived.set("scale", Value(5.0));
  EXPECT_EQ(other.scale_, 5);
  EXPECT_EQ(changes_.size(), 2u);

  EXPECT_EQ(errorOf([&] { box.set("scale", Value(true)); }), "Type mismatch. Expected: double");
  EXPECT_EQ(errorOf([&] { box.get("untracked"); }),
            "Attempting to get a write-only property: untracked");
  EXPECT_EQ(errorOf([&] { box.get("thing"); }), "Attempting to get a write-only property: thing");
  EXPECT_EQ(changes_.size(), 2u);
}

TEST_F(PropertyTemplatesTest, ReferenceSetterTakesOnlyObjectsOfTheRequiredClass) {
  ReflectedObj box(typeSystem_, kBox, &box_);
  Thing thing{"lamp"};
  box.set("thing", thingValue(kThing, thing));
  EXPECT_EQ(box_.thing, &thing);
  EXPECT_THAT(changes_, ElementsAre(std::make_pair(&box_, 9)));

  EXPECT_EQ(errorOf([&] { box.set("thing", Value()); }), "Wrong type. Expected: object reference");
  Thing sibling;
  // The native object is a Thing here as well; only the registered id differs. The check goes by
  // the class id of the handle, not by the C++ type behind the pointer.
  EXPECT_EQ(errorOf([&] { box.set("thing", thingValue(kOtherThing, sibling)); }),
            "Wrong native object reference. Expected: subclass of Thing; got: OtherThing");
  // The refused writes left both the pointer and the list of changes as they were.
  EXPECT_EQ(box_.thing, &thing);
  EXPECT_EQ(changes_.size(), 1u);
}

TEST_F(PropertyTemplatesTest, LookupMethodFindsByNameOrGivesNull) {
  box_.children["lamp"].name = "lamp";
  ReflectedObj box(typeSystem_, kBox, &box_);
  Value found = box.call("find", {Value(std::string("lamp"))});
  ReflectedObj* object = asReflectedObj(found);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->getClassName(), "Thing");
  // A miss is an ordinary result and gives null, in contrast to wrong arguments, which raise
  // errors below.
  EXPECT_TRUE(std::holds_alternative<std::nullptr_t>(box.call("find", {Value(std::string("x"))})));

  EXPECT_EQ(errorOf([&] {
              box.call("find", {Value(std::string("a")), Value(1.0)});
            }),
            "Wrong number of arguments: expected 1, received 2");
  EXPECT_EQ(errorOf([&] { box.call("find", {Value(1.0)}); }), "Type mismatch. Expected: string");
  // The function is taken from the method table because a call through a ReflectedObj would supply
  // a receiver, and this case needs a null one.
  const MethodFunc& find = typeSystem_->classes().at(kBox).methods.at("find");
  EXPECT_EQ(errorOf([&] { find(typeSystem_, nullptr, {Value(std::string("lamp"))}); }),
            "Detected method call with 'this' which is not a reflected native object");
  EXPECT_THAT(changes_, IsEmpty());
}

}  // namespace
}  // namespace plimo::fx::scripting::reflection

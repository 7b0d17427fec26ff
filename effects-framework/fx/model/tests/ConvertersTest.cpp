// The typed converters and member setters: every Value alternative against every scalar target,
// through real model properties, and the optional members.
#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "effects-framework/common/reflection/ReflectedObject.h"
#include "effects-framework/fx/model/ClassIds.h"
#include "effects-framework/fx/model/MethodBinding.h"
#include "effects-framework/fx/model/Model.h"
#include "effects-framework/fx/model/ModelRegistration.h"
#include "effects-framework/fx/model/PropertyAccessors.h"

namespace plimo::fx::model {
namespace {

using scripting::reflection::ReflectedObj;
using scripting::reflection::ReflectionError;

// NaN has no integer counterpart, so the targets part ways on it: the 64-bit member refuses it,
// the 32-bit one stores 0 and the bool becomes true.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Streams with the default six significant digits, so 0.1 comes back as "0.1" although it is not
// exact in binary. Integers print in full, which lets 9007199254740993 be compared digit by digit.
template <typename T>
std::string text(T value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

// One scalar member behind one real property: the setter's outcome as the stored value's text
// or the error text.
struct Target {
  // Used only to name the target in a failure message.
  const char* name;
  std::function<std::string(const TypeSystemPtr&, const Value&)> set;
};

// Writes through the reflected property and reads back through the member pointer, so a property
// bound to the wrong member shows up as a mismatch. The class id, the property name and the member
// must therefore describe the same field. The lambda keeps the property pointer without copying
// the text, so callers pass literals.
template <typename C, typename M>
Target target(const char* name, ClassId classId, const char* property, M C::*member) {
  return {name, [classId, property, member](const TypeSystemPtr& typeSystem, const Value& value) {
            // A new object for each call, so no case sees a value stored by an earlier one. The
            // handle works on it by address, hence the object is declared first and outlives the
            // handle.
            C object;
            ReflectedObj handle(typeSystem, classId, &object);
            try {
              handle.set(property, value);
            } catch (const ReflectionError& error) {
              // Returning the error text lets the table hold successes and refusals in one column.
              // An exception of another type is not caught here and fails the test.
              return std::string(error.what());
            }
            // A bool would stream as "1" or "0" and look like an integer, so it is spelled out.
            if constexpr (std::is_same_v<M, bool>) {
              return std::string((object.*member) ? "true" : "false");
            } else {
              return text(object.*member);
            }
          }};
}

TEST(Converters, EveryAlternativeOnEveryTarget) {
  const TypeSystemPtr typeSystem = createModelTypeSystem();
  const Target int64 = target("int64", ids::kDocument, "maximumSupportedNumberOfFaces",
                              &Document::maximumSupportedNumberOfFaces);
  const Target int32 =
      target("int32", ids::kShaderParameter, "intValue", &ShaderParameter::intValue);
  const Target floating = target("float", ids::kDocument, "cameraNear", &Document::cameraNear);
  const Target real = target("double", ids::kColorPaintMaterial, "paintBrightness",
                             &ColorPaintMaterial::paintBrightness);
  const Target boolean = target("bool", ids::kVisibility, "frontCamera", &Visibility::frontCamera);
  const Target string =
      target("string", ids::kDocument, "cameraIdentifier", &Document::cameraIdentifier);
  // An object value made by the class's own factory. The rows that use it expect a refusal, since
  // no scalar can be drawn from an object.
  const Value object = scripting::reflection::shareReflectedObj(
      scripting::reflection::findClassDef(typeSystem, ids::kVector3)->factory(typeSystem));

  // The texts name the C++ type of the target, which tells the two integer widths apart: "int64_t"
  // for one and plain "int" for the other.
  const std::string int64Error = "Type mismatch. Expected: int64_t";
  const std::string intError = "Type mismatch. Expected: int";
  const std::string floatError = "Type mismatch. Expected: float";
  const std::string doubleError = "Type mismatch. Expected: double";
  const std::string boolError = "Type mismatch. Expected: bool";
  const std::string stringError = "Type mismatch. Expected: string";
  struct Case {
    const char* label;
    Value value;
    // A reference, so the targets must outlive the table; they are locals declared ahead of it.
    const Target& target;
    std::string expected;
  };
  // The numbers sit on the edges. 9007199254740993 is 2^53 + 1, which a double cannot hold, so it
  // survives only if integers never pass through one. 2^63 is one more than the largest int64_t.
  // For the 32-bit member, 4294967301 keeps its low 32 bits, which are 5, and 4294967295 has all
  // 32 bits set, which reads as -1. -0.0 compares equal to zero and so gives false.
  const std::vector<Case> cases = {
      // 64-bit integers: integers as they are, doubles toward zero, NaN and out of range refused.
      {"2.9", 2.9, int64, "2"},
      {"-2.9", -2.9, int64, "-2"},
      {"big integer", 9007199254740993LL, int64, "9007199254740993"},
      {"NaN", kNaN, int64, int64Error},
      {"1e300", 1e300, int64, int64Error},
      {"2^63", 9223372036854775808.0, int64, int64Error},
      {"null", nullptr, int64, int64Error},
      {"bool", true, int64, int64Error},
      {"text", std::string("1"), int64, int64Error},
      {"object", object, int64, int64Error},
      // 32-bit members: low bits of an integer, saturated doubles, NaN 0.
      {"2^32 + 5", 4294967301LL, int32, "5"},
      {"-1 as 2^32 - 1", 4294967295LL, int32, "-1"},
      {"3e9", 3e9, int32, "2147483647"},
      {"-3e9", -3e9, int32, "-2147483648"},
      {"NaN", kNaN, int32, "0"},
      {"-7.9", -7.9, int32, "-7"},
      {"null", nullptr, int32, intError},
      {"text", std::string("3"), int32, intError},
      // Floats: nearest, infinity beyond the range.
      {"3", 3LL, floating, "3"},
      {"0.5", 0.5, floating, "0.5"},
      {"1e40", 1e40, floating, "inf"},
      {"-1e40", -1e40, floating, "-inf"},
      {"null", nullptr, floating, floatError},
      {"bool", false, floating, floatError},
      {"text", std::string("3"), floating, floatError},
      // Doubles: as they are, integers converted.
      {"0.1", 0.1, real, "0.1"},
      {"7", 7LL, real, "7"},
      {"null", nullptr, real, doubleError},
      {"object", object, real, doubleError},
      // Bools: null false, numbers by zero, NaN true, texts refused.
      {"null", nullptr, boolean, "false"},
      {"NaN", kNaN, boolean, "true"},
      {"-0.0", -0.0, boolean, "false"},
      {"0", 0LL, boolean, "false"},
      {"-3", -3LL, boolean, "true"},
      {"true", true, boolean, "true"},
      {"text true", std::string("true"), boolean, boolError},
      {"object", object, boolean, boolError},
      // Texts only from texts.
      {"text", std::string("cam"), string, "cam"},
      {"null", nullptr, string, stringError},
      {"number", 1.0, string, stringError},
      {"integer", 1LL, string, stringError},
      {"bool", true, string, stringError},
      {"object", object, string, stringError},
  };
  // The expectation is not fatal, so one bad row does not hide the rest; the label and target name
  // identify it.
  for (const Case& c : cases) {
    EXPECT_EQ(c.target.set(typeSystem, c.value), c.expected) << c.label << " on " << c.target.name;
  }
  // The text converter of the common form reads the same way.
  EXPECT_EQ(scripting::reflection::toText(typeSystem, std::string("a")), "a");
  // Null is refused, not turned into an empty text.
  EXPECT_THROW(scripting::reflection::toText(typeSystem, nullptr), ReflectionError);
  // A failed conversion leaves the member as it was.
  Document document;
  // 7 is neither zero nor the default, so both a cleared and a reset member would be noticed after
  // the refused NaN.
  document.maximumSupportedNumberOfFaces = 7;
  ReflectedObj handle(typeSystem, ids::kDocument, &document);
  EXPECT_THROW(handle.set("maximumSupportedNumberOfFaces", kNaN), ReflectionError);
  EXPECT_EQ(document.maximumSupportedNumberOfFaces, 7);
}

// An optional member adds one rule to those of its scalar: null empties it. Other values go
// through conversion first, and only a successful one changes the member.
TEST(Converters, OptionalMembers) {
  const TypeSystemPtr typeSystem = createModelTypeSystem();
  Layer layer;
  ReflectedObj handle(typeSystem, ids::kLayer, &layer);
  // Zero is a real value here and must leave the optional engaged.
  handle.set("renderingOrder", 0LL);
  ASSERT_TRUE(layer.renderingOrder.hasValue());
  EXPECT_EQ(*layer.renderingOrder, 0);
  handle.set("renderingOrder", 4.7);
  EXPECT_EQ(*layer.renderingOrder, 4);
  // A failed conversion keeps both the flag and the value.
  EXPECT_THROW(handle.set("renderingOrder", std::string("5")), ReflectionError);
  EXPECT_EQ(*layer.renderingOrder, 4);
  handle.set("renderingOrder", nullptr);
  EXPECT_FALSE(layer.renderingOrder.hasValue());
  // An empty optional reads back as null, so what get returns can be passed to set again without
  // changing the state.
  EXPECT_TRUE(std::holds_alternative<std::nullptr_t>(handle.get("renderingOrder")));
  // The optional is empty at this point, so this checks that a failed conversion does not engage
  // it.
  EXPECT_THROW(handle.set("renderingOrder", kNaN), ReflectionError);
  EXPECT_FALSE(layer.renderingOrder.hasValue());

  // Null disengages an optional bool; it is not false.
  handle.set("hidden", false);
  // std::get throws if the value holds null, so this line also proves that the optional is engaged
  // with false.
  EXPECT_EQ(std::get<bool>(handle.get("hidden")), false);
  handle.set("hidden", nullptr);
  EXPECT_FALSE(layer.hidden.hasValue());

  PlanarFlexItem item;
  ReflectedObj itemHandle(typeSystem, ids::kPlanarFlexItem, &item);
  // The integer 2 is converted on the way in, and the property reads back as a double whatever the
  // width of the member.
  itemHandle.set("flexGrow", 2LL);
  EXPECT_EQ(std::get<double>(itemHandle.get("flexGrow")), 2.0);
  // A bool does not count as a number, and the 2 stored before stays.
  EXPECT_THROW(itemHandle.set("flexGrow", true), ReflectionError);
  EXPECT_FLOAT_EQ(item.flexGrow.value(), 2);
}

}  // namespace
}  // namespace plimo::fx::model

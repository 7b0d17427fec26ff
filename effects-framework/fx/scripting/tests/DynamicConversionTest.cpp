/*
 * Checks the conversion of JSON-like dynamic values into script values, and the lookup of the
 * native object behind a script object. Nested results are stored as a global and read back by a
 * script, while scalars are inspected directly in the returned variant.
 */
#include <string>
#include <variant>

#include <gtest/gtest.h>
#include <wemble/json.h>

#include "effects-framework/fx/scripting/DynamicConversion.h"
#include "effects-framework/fx/scripting/tests/ScriptingTestSupport.h"

namespace plimo::fx {
namespace {

using wemble::dynamic;

class DynamicConversionTest : public testing::ScriptingTest {
 protected:
  ScriptingValue convert(const dynamic& value) { return dynamicToScriptingValue(*context_, value); }
};

TEST_F(DynamicConversionTest, NestedValuesReadBackFromScript) {
  setGlobal("v", convert(wemble::parseJson(
                     R"({"a": [1, {"b": true, "c": null}, []], "s": "x", "d": 2.5, "e": {}})")));
  // join() writes null as empty text, hence the two commas after "true". As undefined would look
  // the same, the next expectation tells the two apart.
  EXPECT_EQ(runString(R"(
      [Array.isArray(v.a), v.a.length, v.a[0], v.a[1].b, v.a[1].c, Array.isArray(v.a[2]),
       v.a[2].length, v.s, v.d, Object.keys(v.e).length, Object.keys(v).sort().join("|")]
          .join(","))"),
            "true,3,1,true,,true,0,x,2.5,0,a|d|e|s");
  EXPECT_EQ(runString("v.a[1].c === null ? 'null' : typeof v.a[1].c"), "null");
}

TEST_F(DynamicConversionTest, IntegersBecomeDoubles) {
  // The integer 3 has to arrive in the double alternative, as script numbers are doubles.
  const ScriptingValue three = convert(3);
  ASSERT_TRUE(std::holds_alternative<double>(three));
  EXPECT_EQ(std::get<double>(three), 3.0);
  EXPECT_TRUE(std::holds_alternative<std::nullptr_t>(convert(nullptr)));
  EXPECT_EQ(std::get<std::string>(convert("text")), "text");
  EXPECT_EQ(std::get<bool>(convert(false)), false);
}

TEST_F(DynamicConversionTest, KeysBecomeText) {
  dynamic object = dynamic::object();
  object.insert(true, "yes");
  object.insert(false, "no");
  object.insert(7, "seven");
  object.insert(1.5, "half");
  object.insert("name", "n");
  setGlobal("o", convert(object));
  // Boolean keys turn into "1" and "0", not "true" and "false". The sort compares text, which puts
  // "1.5" before "7".
  EXPECT_EQ(runString(R"(Object.keys(o).sort().map(k => k + "=" + o[k]).join(","))"),
            "0=no,1=yes,1.5=half,7=seven,name=n");

  dynamic odd = dynamic::object();
  odd.insert(dynamic::array(1), "array key");
  try {
    convert(odd);
    // Reached only when nothing was thrown; an exception of another type would pass the handler
    // and fail the test as well.
    ADD_FAILURE() << "an array key was converted";
  } catch (const wemble::TypeError& error) {
    EXPECT_EQ(error.expected(), "int/double/bool/string");
  }
}

TEST_F(DynamicConversionTest, ReflectedObjectsAreTheNativeOnes) {
  using scripting::reflection::toReflectedOrNull;
  EXPECT_EQ(toReflectedOrNull(nullptr), nullptr);
  const auto plain = context_->createObject("plain");
  // A plain script object yields null instead of an error; a native one yields the very same
  // pointer, not a copy.
  EXPECT_EQ(toReflectedOrNull(plain.get()), nullptr);
  const auto native = context_->createNativeObject("native");
  EXPECT_EQ(toReflectedOrNull(native.get()), native.get());
}

}  // namespace
}  // namespace plimo::fx

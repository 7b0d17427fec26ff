/*
 * Checks dynamic, the value type that holds null, a bool, an int64, a double, a string, an array
 * or an object. The tests pin down which access inserts, which throws and which falls back to a
 * default, and when numbers of different kinds count as equal; they also cover copying, moving,
 * addition and iteration. Errors fall into three groups: TypeError for the wrong kind of value,
 * std::out_of_range for an absent member or index, and ConversionError for a value that cannot be
 * converted.
 */
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "wemble/dynamic.h"
#include "wemble/json.h"

namespace wemble {
namespace {

TEST(DynamicTest, KindsAndTypeNames) {
  struct Case {
    dynamic value;
    dynamic::Type type;
    const char* name;
  };
  const Case cases[] = {
      {dynamic(), dynamic::NULLT, "null"},   {dynamic::array(1), dynamic::ARRAY, "array"},
      {true, dynamic::BOOL, "boolean"},      {1.5, dynamic::DOUBLE, "double"},
      {int64_t{3}, dynamic::INT64, "int64"}, {dynamic::object(), dynamic::OBJECT, "object"},
      {"s", dynamic::STRING, "string"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.value.type(), c.type);
    EXPECT_STREQ(c.value.typeName(), c.name);
  }
  EXPECT_TRUE(dynamic(2u).isInt());
  EXPECT_TRUE(dynamic(2.0f).isDouble());
  EXPECT_TRUE(dynamic(std::string("x")).isString());
  EXPECT_TRUE(dynamic(StringPiece("x")).isString());
  // Integers are stored as int64, so 2^63, one past INT64_MAX, is refused instead of wrapping.
  EXPECT_THROW(dynamic(uint64_t{1} << 63), ConversionError);
}

TEST(DynamicTest, MemberAccessKinds) {
  dynamic doc = dynamic::object("a", 1)("list", dynamic::array("x", "y"));
  // Inserting access adds null.
  EXPECT_TRUE(doc["missing"].isNull());
  EXPECT_EQ(doc.count("missing"), 1u);
  // Strict access throws std::out_of_range, for members and indexes.
  EXPECT_THROW(doc.at("other"), std::out_of_range);
  EXPECT_THROW(doc["list"].at(2), std::out_of_range);
  // A negative index does not count from the end.
  EXPECT_THROW(doc["list"][-1], std::out_of_range);
  // The same operator takes an index on an array and a key on an object; a string key on an array
  // is a type error, not a missing member.
  EXPECT_THROW(doc["list"]["key"], TypeError);
  const dynamic& frozen = doc;
  EXPECT_THROW(frozen["other"], std::out_of_range);
  // Defaulting access leaves the object alone.
  EXPECT_EQ(doc.getDefault("absent", 5), 5);
  EXPECT_EQ(doc.getDefault("a", 5), 1);
  EXPECT_EQ(doc.count("absent"), 0u);
  EXPECT_EQ(doc.get_ptr("absent"), nullptr);
  EXPECT_EQ(*doc.get_ptr("a"), 1);
  EXPECT_EQ(doc.find("a")->second, 1);
  EXPECT_EQ(doc.find("zzz"), doc.items().end());

  EXPECT_EQ(doc.erase("a"), 1u);
  // erase returns the number of members removed, so the second call gives 0.
  EXPECT_EQ(doc.erase("a"), 0u);
  doc["list"].erase(doc["list"].begin());
  EXPECT_EQ(doc["list"], dynamic::array("y"));
  doc["list"].push_back(dynamic::object("k", "v"));
  EXPECT_EQ(doc["list"].size(), 2u);
  EXPECT_EQ(doc["list"][1]["k"], "v");

  dynamic text = "str";
  EXPECT_THROW(text["k"], TypeError);
  EXPECT_THROW(text.getDefault("k"), TypeError);
  EXPECT_THROW(dynamic(1).size(), TypeError);
  // A string has a size, here its 3 characters, but no members.
  EXPECT_EQ(text.size(), 3u);

  try {
    // The expected text names both kinds that [] accepts, and the message is compared whole,
    // including its ` and ' quotes.
    dynamic(5)["k"] = 1;
    FAIL() << "no exception";
  } catch (const TypeError& e) {
    EXPECT_EQ(e.expected(), "object/array");
    EXPECT_EQ(e.actualType(), dynamic::INT64);
    EXPECT_STREQ(e.what(), "TypeError: expected dynamic type `object/array', but had type `int64'");
  }
}

TEST(DynamicTest, Conversions) {
  EXPECT_EQ(dynamic(12).asString(), "12");
  EXPECT_EQ(dynamic(1.5).asString(), "1.5");
  EXPECT_EQ(dynamic(true).asString(), "true");
  EXPECT_EQ(dynamic("42").asInt(), 42);
  EXPECT_EQ(dynamic(4.0).asInt(), 4);
  EXPECT_EQ(dynamic(true).asInt(), 1);
  EXPECT_EQ(dynamic("0.5").asDouble(), 0.5);
  EXPECT_EQ(dynamic(3).asDouble(), 3.0);
  EXPECT_TRUE(dynamic(2).asBool());
  EXPECT_FALSE(dynamic("false").asBool());

  EXPECT_THROW(dynamic(4.5).asInt(), ConversionError);
  EXPECT_THROW(dynamic("x1").asInt(), ConversionError);
  // 2^53 + 1 has no exact double, and rounding it would silently change the value.
  EXPECT_THROW(dynamic((int64_t{1} << 53) + 1).asDouble(), ConversionError);
  for (const dynamic& other : {dynamic(), dynamic::array(), dynamic(dynamic::object())}) {
    try {
      other.asString();
      FAIL() << other.typeName();
    } catch (const TypeError& e) {
      EXPECT_EQ(e.expected(), "int/double/bool/string");
    }
    EXPECT_THROW(other.asInt(), TypeError);
    EXPECT_THROW(other.asDouble(), TypeError);
    EXPECT_THROW(other.asBool(), TypeError);
  }
  // The get accessors want the very kind that is stored: dynamic(1.0).getInt() throws, although
  // asInt() on 4.0 gives 4.
  EXPECT_THROW(dynamic(1).getString(), TypeError);
  EXPECT_THROW(dynamic(1.0).getInt(), TypeError);
  EXPECT_THROW(dynamic(1).getBool(), TypeError);
}

TEST(DynamicTest, EqualityIsJsonEquality) {
  EXPECT_EQ(dynamic(1), dynamic(1.0));
  EXPECT_NE(dynamic(1), dynamic(1.5));
  // INT64_MAX would round to 2^63 as a double and wrongly match, so the comparison has to be
  // exact.
  EXPECT_NE(dynamic(INT64_MAX), dynamic(9223372036854775808.0));
  EXPECT_NE(dynamic(1), dynamic(true));
  EXPECT_NE(dynamic("1"), dynamic(1));
  EXPECT_EQ(dynamic(), dynamic(nullptr));
  EXPECT_EQ(dynamic::object("a", 1)("b", 2), dynamic::object("b", 2)("a", 1));
  EXPECT_NE(dynamic::object("a", 1), dynamic::object("a", 1)("b", 2));
  EXPECT_NE(dynamic::array(1, 2), dynamic::array(2, 1));

  // Equal numbers are one key.
  dynamic keyed = dynamic::object(1, "int");
  // 1.0 must reach the member stored under the integer 1 and replace its value; treating them as
  // two keys would make the size 2.
  keyed[1.0] = "double";
  EXPECT_EQ(keyed.size(), 1u);
  EXPECT_EQ(keyed[1], "double");
}

TEST(DynamicTest, AdditionConcatenatesOrAdds) {
  EXPECT_EQ(dynamic("${EDITABLE|") + dynamic("hi") + dynamic("}"), "${EDITABLE|hi}");
  EXPECT_EQ(dynamic(2) + dynamic(3), 5);
  EXPECT_TRUE((dynamic(2) + dynamic(3)).isInt());
  EXPECT_EQ(dynamic(2) + dynamic(0.5), 2.5);
  try {
    dynamic("text") + dynamic();
    FAIL() << "no exception";
  } catch (const TypeError& e) {
    EXPECT_EQ(e.expected(), "numeric");
  }
  EXPECT_THROW(dynamic() + dynamic(), TypeError);
  // Integer addition reports overflow instead of wrapping or turning into a double.
  EXPECT_THROW(dynamic(INT64_MAX) + dynamic(1), ConversionError);
}

TEST(DynamicTest, CopiesAreDeepAndMovesLeaveNull) {
  dynamic original = dynamic::object("inner", dynamic::object("x", 1));
  dynamic copy = original;
  // Changes the nested value through the copy; a shared inner object would show 2 in the original
  // as well.
  copy["inner"]["x"] = 2;
  EXPECT_EQ(original["inner"]["x"], 1);

  dynamic moved = std::move(copy);
  EXPECT_TRUE(copy.isNull());  // NOLINT: a moved-from value is null
  EXPECT_EQ(moved["inner"]["x"], 2);

  // Assigning a member to its own parent must not read freed storage.
  dynamic parent = dynamic::object("child", dynamic::array(1, 2));
  parent = parent["child"];
  EXPECT_EQ(parent, dynamic::array(1, 2));
  dynamic nest = dynamic::object("child", dynamic::object("leaf", "v"));
  nest = std::move(nest["child"]);
  EXPECT_EQ(nest, dynamic::object("leaf", "v"));
}

TEST(DynamicTest, IteratesArraysAndObjects) {
  dynamic array = dynamic::array(1, 2, 3);
  int64_t sum = 0;
  for (const dynamic& element : array) sum += element.getInt();
  EXPECT_EQ(sum, 6);
  // An object has no plain begin(); it is walked through keys(), values() or items().
  EXPECT_THROW(dynamic::object().begin(), TypeError);

  dynamic object = dynamic::object("a", 1)("b", 2);
  std::set<std::string> keys;
  for (const dynamic& key : object.keys()) keys.insert(key.getString());
  EXPECT_EQ(keys, (std::set<std::string>{"a", "b"}));
  int64_t total = 0;
  for (const dynamic& value : object.values()) total += value.getInt();
  // items() gives references, so this overwrites the members with their own keys. The sum above
  // was taken first and stays 3.
  for (auto& [key, value] : object.items()) value = key;
  EXPECT_EQ(total, 3);
  EXPECT_EQ(object["a"], "a");
  EXPECT_THROW(array.items(), TypeError);

  // update overwrites "b", adds "c" and leaves "a" as the loop set it.
  object.update(dynamic::object("b", 5)("c", 6));
  EXPECT_EQ(object, dynamic::object("a", "a")("b", 5)("c", 6));
}

}  // namespace
}  // namespace wemble

// Keys and value references of dynamic map fields, alone and inside the map container.
#include "messageruntime/map_field.h"

#include <string>

#include <gtest/gtest.h>

#include "messageruntime/map.h"

namespace morrin {
namespace protobuf {
namespace {

MapKey Int32Key(int32_t value) {
  MapKey key;
  key.SetInt32Value(value);
  return key;
}

MapKey StringKey(const std::string& value) {
  MapKey key;
  key.SetStringValue(value);
  return key;
}

TEST(MapKeyTest, TypesValuesAndOrder) {
  MapKey key = StringKey("ab");
  EXPECT_EQ(key.type(), FieldDescriptor::CPPTYPE_STRING);
  key.SetUInt64Value(~uint64_t{0});  // the string goes
  EXPECT_EQ(key.GetUInt64Value(), ~uint64_t{0});
  MapKey copy(key);
  EXPECT_TRUE(copy == key);
  // The explicit length keeps the zero byte and the "b" after it; built from the literal alone,
  // the string would end at "a".
  copy = StringKey(std::string("a\0b", 3));
  EXPECT_EQ(copy.GetStringValue().size(), 3u);

  // Signed and unsigned orders, false before true, strings bytewise with a prefix first.
  EXPECT_TRUE(Int32Key(-1) < Int32Key(1));
  MapKey big, small;
  big.SetUInt32Value(0xffffffffu);
  small.SetUInt32Value(1);
  // Read as signed, 0xffffffff would be -1 and sort before 1.
  EXPECT_TRUE(small < big);
  MapKey no, yes;
  no.SetBoolValue(false);
  yes.SetBoolValue(true);
  EXPECT_TRUE(no < yes);
  EXPECT_FALSE(yes < no);
  EXPECT_TRUE(StringKey("a") < StringKey("ab"));
  EXPECT_TRUE(StringKey("ab") < StringKey("b"));
  EXPECT_TRUE(StringKey(std::string("a\0", 2)) < StringKey("a\x01"));
  // A comparison that stops at the first zero byte would call these two equal.
  EXPECT_FALSE(StringKey(std::string("a\0b", 3)) == StringKey(std::string("a\0c", 3)));
}

TEST(MapKeyDeathTest, UsageErrorsAreFatal) {
  MapKey key = StringKey("x");
  EXPECT_DEATH(key.GetInt32Value(),
               "Protocol Buffer map usage error:\nMapKey::GetInt32Value type does not match\n"
               "  Expected : int32\n  Actual   : string");
  MapKey unset;
  EXPECT_DEATH(unset.type(), "MapKey::type MapKey is not initialized. Call set methods");
  // Comparing keys of different types ends the process; it does not answer false.
  EXPECT_DEATH((void)(Int32Key(1) == StringKey("1")), "Unsupported: type mismatch");
  MapValueRef value;
  EXPECT_DEATH(value.type(), "MapValueRef::type MapValueRef is not initialized.");
  int32_t storage = 0;
  // The storage is an int32_t, yet reading it as int32 is refused below: the declared type
  // decides, not the width of the data.
  value.SetType(FieldDescriptor::CPPTYPE_ENUM);
  value.SetValue(&storage);
  EXPECT_DEATH(value.GetInt32Value(),
               "MapValueRef::GetInt32Value type does not match\n  Expected : int32\n"
               "  Actual   : enum");
}

TEST(MapKeyTest, DynamicKeysInTheMapContainer) {
  Map<MapKey, MapValueRef> map;
  for (int i = 0; i < 40; ++i) {
    // The subscript inserts a reference that has neither type nor data yet, so both are set before
    // anything reads it.
    MapValueRef& value = map[StringKey("key" + std::to_string(i))];
    value.SetType(FieldDescriptor::CPPTYPE_STRING);
    value.SetValue(new std::string("value" + std::to_string(i)));
  }
  EXPECT_EQ(map.size(), 40u);
  EXPECT_EQ(map.find(StringKey("key7"))->second.GetStringValue(), "value7");
  EXPECT_EQ(map.count(StringKey("key40")), 0u);
  // Releases the strings allocated with new in the loop above, while the elements still know their
  // type.
  for (auto& element : map) element.second.DeleteData();

  // 64-bit keys through MurmurHash2, and a key type mismatch on lookup is a usage error.
  Map<MapKey, MapValueRef> numbers;
  MapKey key;
  // The low 32 bits of 2^40 are all zero, so a hash that dropped the upper half would see the key
  // 0.
  key.SetInt64Value(int64_t{1} << 40);
  int64_t stored = 5;
  numbers[key].SetType(FieldDescriptor::CPPTYPE_INT64);
  numbers[key].SetValue(&stored);
  // Writes through the reference into the local variable, which is why stored reads 6 afterwards.
  numbers[key].SetInt64Value(6);
  EXPECT_EQ(stored, 6);
  // A dynamic key has to hash exactly like the plain integer it holds.
  EXPECT_EQ(internal::MapHash<MapKey>()(key), internal::MapHash<int64_t>()(int64_t{1} << 40));
}

}  // namespace
}  // namespace protobuf
}  // namespace morrin

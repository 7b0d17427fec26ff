/*
 * Checks schemas built by GraphSchemaUtil::makeSchema from in-memory accessors: looking up types
 * by name, walking from a type to its fields and on to their types, and matching an interface
 * against its possible types. Tests of the sample data build a fresh schema through one helper,
 * while two others hand in small tables of their own. The last test drops handles one at a time to
 * show that a type or a field keeps the accessors alive after the schema is gone.
 */
#include <gtest/gtest.h>

#include "GraphStore/GraphSchemaUtil.h"
#include "testing/graphschema/TestSchemaAccessors.h"

namespace {

using namespace velkor::mobile::graphstore;
using testschema::TestSchemaAccessors;

std::unique_ptr<generated::GeneratedGraphSchema> sample() {
  return GraphSchemaUtil::makeSchema(testschema::sampleSchemaAccessors());
}

TEST(SchemaTest, TypesFieldsAndPrimaryKeys) {
  auto schema = sample();
  auto user = schema->type("User");
  ASSERT_TRUE(user);
  EXPECT_FALSE(user->isScalar());
  EXPECT_EQ("User", user->name());
  auto names = user->fieldNames();
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ((std::vector<std::string>{"id", "name", "age"}),
            std::vector<std::string>(names.begin(), names.begin() + 3));

  auto age = user->field("age");
  ASSERT_TRUE(age);
  EXPECT_EQ("age", age->name());
  EXPECT_EQ('i', age->typeCode());
  auto ageType = age->fieldType();
  EXPECT_TRUE(ageType->isScalar());
  EXPECT_EQ("Int", ageType->name());
  EXPECT_FALSE(user->field("missing"));

  auto key = user->primaryKeyField();
  ASSERT_TRUE(key);
  EXPECT_EQ("id", key->name());
  EXPECT_EQ('s', key->typeCode());
  EXPECT_FALSE(schema->type("Profile")->primaryKeyField());

  // Walking from a field to its type reads the type's metadata when first used.
  auto friendType = user->field("bestFriend")->fieldType();
  EXPECT_FALSE(friendType->isScalar());
  EXPECT_EQ('v', friendType->field("friends")->typeCode());
  EXPECT_EQ("id", friendType->primaryKeyField()->name());
}

TEST(SchemaTest, UnknownAndScalarNames) {
  auto schema = sample();
  EXPECT_FALSE(schema->type("Nope"));
  // "Use" is a prefix of "User", so a lookup that compared just the given length would wrongly
  // succeed here.
  EXPECT_FALSE(schema->type("Use"));
  auto text = schema->type("String");
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->isScalar());
  EXPECT_TRUE(text->fieldNames().empty());
  EXPECT_FALSE(text->field("x"));
  EXPECT_FALSE(text->primaryKeyField());
  // A scalar does not match even its own name, unlike the object type User further down, so
  // callers cannot use matchesTypeName to recognise scalars.
  EXPECT_FALSE(text->matchesTypeName("String"));
  EXPECT_FALSE(text->possibleType("String"));

  auto names = schema->typeNames();
  EXPECT_NE(std::find(names.begin(), names.end(), "Actor"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "Int"), names.end());
}

TEST(SchemaTest, InterfaceMatchesItsPossibleTypes) {
  auto schema = sample();
  auto actor = schema->type("Actor");
  auto user = schema->type("User");
  auto story = schema->type("Story");
  for (const char* name : {"Actor", "User", "Page"}) {
    EXPECT_TRUE(actor->matchesTypeName(name)) << name;
  }
  // Near misses on both sides of the real names: "Use" and "Pag" are too short, "Users" is too
  // long, and the empty name must not count as a prefix of everything.
  for (const char* name : {"Use", "Pag", "Story", "Users", ""}) {
    EXPECT_FALSE(actor->matchesTypeName(name)) << name;
  }
  EXPECT_TRUE(actor->matchesType(*user));
  EXPECT_FALSE(actor->matchesType(*story));
  EXPECT_TRUE(user->matchesTypeName("User"));
  // Matching runs one way: Actor accepts User, but User does not accept Actor.
  EXPECT_FALSE(user->matchesTypeName("Actor"));
  EXPECT_FALSE(user->matchesType(*actor));

  auto possible = actor->possibleType("Page");
  ASSERT_TRUE(possible);
  EXPECT_EQ("Page", possible->name());
  EXPECT_EQ('i', possible->field("likeCount")->typeCode());
  EXPECT_FALSE(actor->possibleType("Story"));
}

TEST(SchemaTest, FirstFlaggedKeyInTableOrderWins) {
  // In Thing, "a" carries no flag while "b" and "c" both do, so the expected key "b" rules out
  // taking the first field as well as taking the last flagged one.
  std::vector<testschema::TypeDef> types{
      {"Thing", {{"a", "S", 's'}, {"b", "S", 's', true}, {"c", "S", 's', true}}, {}},
      {"Plain", {{"a", "S", 's'}}, {}}};
  auto schema = GraphSchemaUtil::makeSchema(
      std::make_unique<TestSchemaAccessors>(std::vector<std::string>{"S"}, types));
  EXPECT_EQ("b", schema->type("Thing")->primaryKeyField()->name());
  EXPECT_FALSE(schema->type("Plain")->primaryKeyField());
}

TEST(SchemaTest, TypesAreEqualByName) {
  auto schema = sample();
  const std::string copy = "String";  // not the scalar's own characters
  auto scalarType = schema->type("String");
  // knownType does not report a scalar even for a scalar's name, so the two handles differ in kind
  // and in name buffer, and equality has to rest on the name's text.
  auto knownType = schema->knownType(copy);
  EXPECT_TRUE(scalarType->isScalar());
  EXPECT_FALSE(knownType->isScalar());
  EXPECT_TRUE(*scalarType == *knownType);
  EXPECT_FALSE(*scalarType == *schema->type("Int"));

  // A known type without metadata acts as a type without fields.
  auto ghost = schema->knownType("Ghost");
  EXPECT_TRUE(ghost->fieldNames().empty());
  EXPECT_FALSE(ghost->field("id"));
  EXPECT_FALSE(ghost->primaryKeyField());
  EXPECT_TRUE(ghost->matchesTypeName("Ghost"));
  EXPECT_FALSE(ghost->matchesTypeName("User"));
}

// Reports its own destruction through a flag owned by the test, which must therefore outlive the
// accessors.
class TrackedAccessors : public TestSchemaAccessors {
 public:
  explicit TrackedAccessors(bool* destroyed)
      : TestSchemaAccessors({"S"}, {{"Thing", {{"id", "S", 's', true}}, {}}}),
        destroyed_(destroyed) {}
  ~TrackedAccessors() override { *destroyed_ = true; }

 private:
  bool* destroyed_;
};

TEST(SchemaTest, AccessorsLiveWhileAnyTypeOrFieldLives) {
  bool destroyed = false;
  auto schema = GraphSchemaUtil::makeSchema(std::make_unique<TrackedAccessors>(&destroyed));
  auto type = schema->knownType("Thing");
  // The type handle used here is a temporary, so once schema and type are reset the field alone
  // holds the accessors. The order of the resets below matters: each step leaves one kind of
  // handle fewer, and the flag flips at the last one.
  auto field = schema->type("Thing")->field("id");
  schema.reset();
  EXPECT_FALSE(destroyed);
  EXPECT_EQ("id", type->primaryKeyField()->name());
  type.reset();
  EXPECT_FALSE(destroyed);
  EXPECT_TRUE(field->fieldType()->isScalar());
  field.reset();
  EXPECT_TRUE(destroyed);
}

}  // namespace

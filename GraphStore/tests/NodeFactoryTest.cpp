/*
 * Checks the numbering of a schema's record types: values start at 1 and follow the type names in
 * sorted order, and 0 stands for a name that is no record type. Two separately built graphs must
 * agree on the numbers, because node keys carry them.
 */
#include <gtest/gtest.h>

#include "GraphFixture.h"

namespace {

using namespace graphtest;

TEST(NodeFactoryTest, NumbersRecordTypesByName) {
  // B is declared before A, so the values 1 for A and 2 for B below come from the names and not
  // from the declaration order.
  std::vector<testschema::TypeDef> types{{"B", {{"id", "String", 's', true}}, {}},
                                         {"A", {{"name", "String", 's'}}, {}}};
  auto schema = GraphSchemaUtil::makeSchema(
      std::make_unique<testschema::TestSchemaAccessors>(std::vector<std::string>{"String"}, types));
  nodefactory::SchemaNodeFactory factory(*schema);
  EXPECT_EQ(1, factory.typeValueOf("A"));
  EXPECT_EQ(2, factory.typeValueOf("B"));
  EXPECT_EQ(0, factory.typeValueOf("String"));
  EXPECT_FALSE(factory.hasType("String"));
  EXPECT_TRUE(factory.hasType("B"));
  EXPECT_STREQ("A", factory.typeNameOf(1));
  EXPECT_EQ(nullptr, factory.typeNameOf(3));
  // 0 and 3 lie just outside the valid range of 1 to 2. They give a null node, as an unknown name
  // does.
  EXPECT_FALSE(factory.createNode(0));
  EXPECT_FALSE(factory.createNode(3));
  EXPECT_FALSE(factory.createNode("C"));

  auto b = factory.createNode(2);
  ASSERT_TRUE(b);
  EXPECT_STREQ("B", b->typeName());
  EXPECT_STREQ("id", factory.primaryKeyOf("B"));
  EXPECT_EQ(nullptr, factory.primaryKeyOf("Z"));

  // A type without a key field: the empty key name, and its records never have a key.
  EXPECT_STREQ("", factory.primaryKeyOf("A"));
  auto a = factory.createNode("A");
  EXPECT_EQ(1, a->typeValue());
  Graph::setString(*a, "name", "x");
  EXPECT_FALSE(a->hasPrimaryKey());
}

TEST(NodeFactoryTest, SameNamesGiveSameValues) {
  Graph one;
  Graph two;
  for (const char* type : {"Actor", "Page", "Profile", "Story", "User"}) {
    EXPECT_NE(0, one.factory().typeValueOf(type)) << type;
    EXPECT_EQ(one.factory().typeValueOf(type), two.factory().typeValueOf(type)) << type;
  }
  EXPECT_EQ(5, one.factory().typeValueOf("User"));
}

}  // namespace

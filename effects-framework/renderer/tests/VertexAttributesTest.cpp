/*
 * Pins down the table of vertex attribute names and the lookup over it, so that a renamed,
 * reordered or added entry makes a test fail.
 */
#include <gtest/gtest.h>

#include "effects-framework/renderer/VertexAttributes.h"

namespace plimo::renderer {
namespace {

// The order is that of the table and not of the semantics: a_Weight with 11 comes before a_Joint
// with 10.
TEST(VertexAttributesTest, TableHoldsTheThirteenNamesInOrder) {
  const std::pair<const char*, int> expected[] = {
      {"a_Position", 0},   {"position", 0},     {"a_TexCoords", 1},     {"a_TexCoords1", 2},
      {"a_TexCoords2", 3}, {"a_TexCoords3", 4}, {"a_Color", 5},         {"a_Normal", 6},
      {"a_Offset", 7},     {"a_Index", 8},      {"a_ConstantIndex", 9}, {"a_Weight", 11},
      {"a_Joint", 10}};
  // Fatal on a mismatch, because the loop uses the table's size to index the expected array.
  ASSERT_EQ(vertexAttributeNames.size(), std::size(expected));
  for (size_t i = 0; i < vertexAttributeNames.size(); ++i) {
    EXPECT_EQ(vertexAttributeNames[i].name, expected[i].first);
    EXPECT_EQ(vertexAttributeNames[i].semantic, expected[i].second) << expected[i].first;
  }
}

TEST(VertexAttributesTest, LookupIsExactAndCaseSensitive) {
  struct Case {
    const char* name;
    int semantic;  // -1: no entry
  };
  // The misses are near misses: a digit for set 0, which is spelled without one, different case, a
  // trailing space and the empty name.
  const Case cases[] = {
      {"position", 0},    {"a_Position", 0},  {"a_Weight", 11},
      {"a_Joint", 10},    {"a_TexCoords", 1}, {"a_TexCoords0", -1},
      {"A_Position", -1}, {"a_position", -1}, {"a_Position ", -1},
      {"", -1},
  };
  for (const Case& c : cases) {
    const VertexAttribute* entry = findVertexAttribute(c.name);
    if (c.semantic < 0) {
      EXPECT_EQ(entry, nullptr) << c.name;
    } else {
      ASSERT_NE(entry, nullptr) << c.name;
      EXPECT_EQ(entry->semantic, c.semantic) << c.name;
      EXPECT_EQ(entry->name, c.name);
    }
  }
  // The alias is its own entry, the first match in table order for each name.
  EXPECT_EQ(findVertexAttribute("a_Position"), &vertexAttributeNames[0]);
  // Comparing addresses shows that the lookup returns the table's own entry, which tells apart two
  // names sharing semantic 0.
  EXPECT_EQ(findVertexAttribute("position"), &vertexAttributeNames[1]);
}

}  // namespace
}  // namespace plimo::renderer

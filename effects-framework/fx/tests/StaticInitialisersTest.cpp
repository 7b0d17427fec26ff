// The engine's load-time constants as the library builds them: the face mesh and its lookup
// (counts, the disc of index set 0 that the texture-space lookup grid is built over), the
// placeholder pattern, the default request method and the all-changed filter.
#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "effects-framework/fx/StaticInitialisers.h"

namespace plimo::fx {
namespace {

// The sizes follow from 453 vertices: two texture coordinates each make 906 floats, three normal
// components each make 1359.
TEST(StaticInitialisersTest, FaceMeshLookupHoldsTheCanonicalMesh) {
  EXPECT_EQ(faceMeshLookup.vertexCount(), 453u);
  EXPECT_EQ(faceMeshLookup.texCoords().size(), 906u);
  EXPECT_EQ(faceMeshLookup.normals().size(), 1359u);
  // Sets 0 and 1 stop at index 356, so they stay within the first 357 vertices; sets 2 and 3 reach
  // 452, the last vertex.
  const size_t triangles[] = {680, 680, 664, 664};
  const uint16_t largest[] = {356, 356, 452, 452};
  for (int set = 0; set < 4; ++set) {
    const auto& indices = faceMeshLookup.getIndices(set);
    EXPECT_EQ(indices.size(), 3 * triangles[set]) << set;
    EXPECT_EQ(*std::max_element(indices.begin(), indices.end()), largest[set]) << set;
  }
  for (int set : {2, 3}) {
    const auto& indices = faceMeshLookup.getIndices(set);
    EXPECT_EQ(std::set<uint16_t>(indices.begin(), indices.end()).size(), 413u) << set;
  }
  // Comparing addresses shows that the out-of-range set 7 yields the very list of set 1, not a
  // copy.
  EXPECT_EQ(&faceMeshLookup.getIndices(7), &faceMeshLookup.getIndices(1));
  for (size_t i = 0; i < 453; ++i) {
    const float* n = &faceMeshLookup.normals()[3 * i];
    EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0f, 1e-5) << i;
    for (int k = 0; k < 2; ++k) {
      const float uv = faceMeshLookup.texCoords()[2 * i + k];
      EXPECT_TRUE(uv >= 0.0f && uv <= 1.0f) << i;
    }
  }
}

// The test counts how many triangles share each edge and checks the result with Euler's formula.
TEST(StaticInitialisersTest, IndexSetZeroIsATextureSpaceDisc) {
  const auto& indices = faceMeshLookup.getIndices(0);
  const auto& uv = faceMeshLookup.texCoords();
  std::map<std::pair<int, int>, int> edgeUses;
  std::set<int> vertices;
  for (size_t t = 0; t < indices.size(); t += 3) {
    const int v[3] = {indices[t], indices[t + 1], indices[t + 2]};
    // One winding, no collapsed triangle: the layout does not fold over itself.
    const float area = (uv[2 * v[1]] - uv[2 * v[0]]) * (uv[2 * v[2] + 1] - uv[2 * v[0] + 1]) -
                       (uv[2 * v[2]] - uv[2 * v[0]]) * (uv[2 * v[1] + 1] - uv[2 * v[0] + 1]);
    // This is twice the signed area in texture space: zero for a collapsed triangle, negative for
    // one wound the other way.
    EXPECT_GT(area, 0.0f) << t / 3;
    for (int k = 0; k < 3; ++k) {
      vertices.insert(v[k]);
      // The smaller index goes first in the key, so 5-9 and 9-5 count as the same edge.
      ++edgeUses[{std::min(v[k], v[(k + 1) % 3]), std::max(v[k], v[(k + 1) % 3])}];
    }
  }
  size_t boundary = 0;
  for (const auto& [edge, uses] : edgeUses) {
    EXPECT_LE(uses, 2);
    if (uses % 2 == 1) ++boundary;
  }
  // The numbers agree: 680 triangles have 2040 sides, and 2040 = 2E - 32 gives E = 1036. With 357
  // vertices, 357 - 1036 + 680 = 1.
  EXPECT_EQ(boundary, 32u);
  // A disc: V - E + F = 1.
  EXPECT_EQ(static_cast<int>(vertices.size()) - static_cast<int>(edgeUses.size()) + 680, 1);
  // There are as many distinct u values as vertices, so no two vertices of the set share a u.
  std::set<float> distinctU;
  for (int v : vertices) distinctU.insert(uv[2 * v]);
  EXPECT_EQ(distinctU.size(), 357u);
}

// A match holds iterators into the string it was run on, so each matched text is a named string
// that outlives its checks. The odd groups carry the parts without their delimiters.
TEST(StaticInitialisersTest, PlaceholderPatternMatchesWholePlaceholders) {
  std::smatch match;
  const std::string plain = "${KEY}";
  ASSERT_TRUE(std::regex_match(plain, match, dynamicTextPattern));
  EXPECT_EQ(match[1], "KEY");
  for (int group : {3, 5, 7, 9}) EXPECT_FALSE(match[group].matched) << group;
  const std::string full = "${KEY[sel](arg):mod|fallback}";
  ASSERT_TRUE(std::regex_match(full, match, dynamicTextPattern));
  const std::map<int, std::string> groups = {
      {1, "KEY"}, {3, "sel"}, {5, "arg"}, {7, "mod"}, {9, "fallback"}};
  for (const auto& [group, text] : groups) EXPECT_EQ(match[group], text) << group;
  // A lower-case key fails, and so does an argument that contains a closing parenthesis.
  for (const std::string text : {"${key}", "${KEY(a)b)}"}) {
    EXPECT_FALSE(std::regex_match(text, dynamicTextPattern)) << text;
  }
  std::smatch found;
  const std::string sentence = "It is ${TIME:upper|now} here";
  ASSERT_TRUE(std::regex_search(sentence, found, dynamicTextPattern));
  EXPECT_EQ(found[0], "${TIME:upper|now}");
}

// The filter is used through its interface and reports a change for a negative property id as
// well.
TEST(StaticInitialisersTest, RequestMethodAndFilter) {
  EXPECT_EQ(scripting::defaultRequestMethod, "GET");
  const INodeChangeFilter& filter = allNodesChangedFilter;
  EXPECT_TRUE(filter.isPropertyChanged(0));
  EXPECT_TRUE(filter.isPropertyChanged(-5));
  EXPECT_TRUE(filter.isNodeChanged());
}

}  // namespace
}  // namespace plimo::fx

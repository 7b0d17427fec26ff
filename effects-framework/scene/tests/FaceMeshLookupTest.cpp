// The face-mesh lookup over the engine's own tables and over small meshes that show one rule
// each: the border edges, the slab grid against a brute-force search, the nearest-border answer
// for points off the layout, the sorted texture-coordinate list and the size checks.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "effects-framework/scene/face/FaceMeshModel.h"
#include "effects-framework/scene/face/FaceMeshTables.h"
#include "testing/recorders/SoftErrorRecorder.h"

namespace plimo::fx {
namespace {

using Triangle = TarvexHelper::Triangle;

template <typename T, size_t N>
ConstBlob<T> blob(const T (&table)[N]) {
  return {std::begin(table), std::end(table)};
}

template <typename T>
ConstBlob<T> blob(const std::vector<T>& v) {
  return {v.data(), v.data() + v.size()};
}

const TarvexHelper& builtIn() {
  static const TarvexHelper helper(
      blob(facemesh::kFaceMeshPositions), blob(facemesh::kFaceMeshTexCoords),
      blob(facemesh::kFaceMeshNormals), blob(facemesh::kFaceMeshIndices0),
      blob(facemesh::kFaceMeshIndices1), blob(facemesh::kFaceMeshIndices2),
      blob(facemesh::kFaceMeshIndices3));
  return helper;
}

// A small mesh over the given uvs and index set 0; the other tables are sized to match.
struct SmallMesh {
  std::vector<float> uvs;
  std::vector<uint16_t> set0;
  std::vector<float> positions;
  std::vector<float> normals;
  TarvexHelper helper;

  SmallMesh(std::vector<float> u, std::vector<uint16_t> s)
      : uvs(std::move(u)),
        set0(std::move(s)),
        positions(uvs.size() / 2 * 3, 0.5f),
        normals(positions.size(), 0.0f),
        helper(blob(positions), blob(uvs), blob(normals), blob(set0), blob(set0), blob(set0),
               blob(set0)) {}
};

double cross(glm::dvec2 o, glm::dvec2 a, glm::dvec2 b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Signed distance-like margin of p inside triangle t (positive inside), in doubles.
double insideMargin(const TarvexHelper& h, const Triangle& t, glm::dvec2 p) {
  const glm::dvec2 a(h.getUV(t[0])), b(h.getUV(t[1])), c(h.getUV(t[2]));
  const double sign = cross(a, b, c) > 0 ? 1.0 : -1.0;
  return sign * std::min({cross(a, b, p) / glm::length(b - a), cross(b, c, p) / glm::length(c - b),
                          cross(c, a, p) / glm::length(a - c)});
}

// The distance rule for border edges, written out independently: the foot of the
// perpendicular counts only when it lies strictly within the edge on both axes.
float edgeDistance(glm::vec2 p, glm::vec2 a, glm::vec2 b) {
  const glm::vec2 d = b - a;
  const float t = glm::dot(p - a, d) / glm::dot(d, d);
  const glm::vec2 foot = a + t * d;
  const bool inU = std::min(a.x, b.x) <= foot.x && foot.x < std::max(a.x, b.x);
  const bool inV = std::min(a.y, b.y) <= foot.y && foot.y < std::max(a.y, b.y);
  if (inU && inV) return glm::length(p - foot);
  return std::min(glm::length(p - a), glm::length(p - b));
}

TEST(FaceMeshLookupTest, BuiltInTablesGiveTheirBorderAndGrid) {
  const TarvexHelper& h = builtIn();
  EXPECT_EQ(h.boundaryEdges().size(), 32u);
  EXPECT_EQ(h.slabGrid().size(), 357u);
  EXPECT_EQ(h.slabGrid().begin()->second.x0, std::numeric_limits<double>::lowest());
  for (auto it = std::next(h.slabGrid().begin()); it != h.slabGrid().end(); ++it) {
    EXPECT_FALSE(it->second.segments.empty()) << it->first;
    EXPECT_EQ(it->second.x0, std::prev(it)->first);
    EXPECT_EQ(it->second.x1, it->first);
  }
  // Every border edge belongs to exactly one triangle of set 0, and that is its triangle.
  std::map<std::pair<uint32_t, uint32_t>, std::vector<Triangle>> uses;
  const auto& set0 = h.getIndices(0);
  for (size_t t = 0; t < set0.size(); t += 3) {
    const Triangle tri{set0[t], set0[t + 1], set0[t + 2]};
    for (int k = 0; k < 3; ++k) {
      uses[{std::min(tri[k], tri[(k + 1) % 3]), std::max(tri[k], tri[(k + 1) % 3])}].push_back(tri);
    }
  }
  for (const auto& [edge, triangle] : h.boundaryEdges()) {
    ASSERT_EQ(uses[edge].size(), 1u);
    EXPECT_EQ(uses[edge][0], triangle);
  }
}

TEST(FaceMeshLookupTest, RandomPointsAgreeWithABruteForceSearch) {
  const TarvexHelper& h = builtIn();
  const auto& set0 = h.getIndices(0);
  std::vector<Triangle> triangles;
  for (size_t t = 0; t < set0.size(); t += 3)
    triangles.push_back({set0[t], set0[t + 1], set0[t + 2]});

  std::mt19937 random(27);
  std::uniform_real_distribution<float> coordinate(-0.1f, 1.1f);
  int inside = 0;
  int outside = 0;
  for (int i = 0; i < 10000; ++i) {
    const glm::vec2 p(coordinate(random), coordinate(random));
    double bestMargin = -1e9;
    Triangle best{};
    for (const Triangle& t : triangles) {
      const double margin = insideMargin(h, t, p);
      if (margin > bestMargin) {
        bestMargin = margin;
        best = t;
      }
    }
    const Triangle got = h.locateUV(p.x, p.y);
    if (bestMargin > 1e-6) {
      ++inside;
      EXPECT_EQ(got, best) << p.x << ", " << p.y;
    } else if (bestMargin < -1e-6) {
      ++outside;
      float nearest = std::numeric_limits<float>::max();
      for (const auto& [edge, triangle] : h.boundaryEdges()) {
        nearest = std::min(nearest, edgeDistance(p, h.getUV(edge.first), h.getUV(edge.second)));
      }
      bool gotIsANearestBorder = false;
      for (const auto& [edge, triangle] : h.boundaryEdges()) {
        if (triangle == got &&
            edgeDistance(p, h.getUV(edge.first), h.getUV(edge.second)) == nearest) {
          gotIsANearestBorder = true;
        }
      }
      EXPECT_TRUE(gotIsANearestBorder) << p.x << ", " << p.y;
      const glm::vec3 w =
          barycentricCoordinates(h.getUV(got[0]), h.getUV(got[1]), h.getUV(got[2]), p);
      EXPECT_LT(std::min({w.x, w.y, w.z}), 0.0f) << p.x << ", " << p.y;
    }
  }
  // The sample covers both answers; only points within a hair of an edge are left out.
  EXPECT_GT(inside, 3000);
  EXPECT_GT(outside, 1000);
  EXPECT_GT(inside + outside, 9900);
}

TEST(FaceMeshLookupTest, APointOnASharedEdgeGivesTheTriangleAbove) {
  // A unit square cut along its diagonal; (0.5, 0.5) lies on the cut.
  SmallMesh mesh({0, 0, 1, 0, 1, 1, 0, 1}, {0, 1, 2, 0, 2, 3});
  EXPECT_EQ(mesh.helper.locateUV(0.5f, 0.5f), (Triangle{0, 2, 3}));
  EXPECT_EQ(mesh.helper.locateUV(0.75f, 0.25f), (Triangle{0, 1, 2}));
  EXPECT_EQ(mesh.helper.locateUV(0.25f, 0.75f), (Triangle{0, 2, 3}));
  EXPECT_EQ(mesh.helper.boundaryEdges().size(), 4u);
}

TEST(FaceMeshLookupTest, BordersAreMeasuredByTheDistanceRule) {
  // Two triangles: {0, 2, 1} with the vertical border u = 0 from v 1 to 3, and {3, 5, 4} to its
  // left below, with a gently slanted top border. From (-0.5, 2) the vertical border is 0.5 away
  // along its perpendicular, but an axis-parallel border counts by its ends (about 1.12), so
  // the slanted one (about 0.70) wins.
  SmallMesh mesh({0, 1, 0, 3, 1, 2, -1.5f, 1.2f, -0.1f, 1.34f, -0.8f, 0}, {0, 2, 1, 3, 5, 4});
  const Triangle got = mesh.helper.locateUV(-0.5f, 2.0f);
  EXPECT_EQ(got, (Triangle{3, 5, 4}));
  const glm::vec3 w = barycentricCoordinates(mesh.helper.getUV(got[0]), mesh.helper.getUV(got[1]),
                                             mesh.helper.getUV(got[2]), {-0.5f, 2.0f});
  EXPECT_LT(std::min({w.x, w.y, w.z}), 0.0f);
  // A slanted border counts by its perpendicular foot when that lies within the edge.
  SmallMesh slanted({0, 0, 1, 0, 2, 1, 1, 1}, {0, 1, 3, 1, 2, 3});
  EXPECT_EQ(slanted.helper.locateUV(1.8f, 0.2f), (Triangle{1, 2, 3}));
}

TEST(FaceMeshLookupTest, NonFinitePointsGetABorderTriangle) {
  const TarvexHelper& h = builtIn();
  std::set<Triangle> border;
  for (const auto& [edge, triangle] : h.boundaryEdges()) border.insert(triangle);
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::pair<float, float> points[] = {{nan, 0.5f},  {0.5f, nan}, {inf, 0.5f},
                                            {-inf, 0.5f}, {0.5f, inf}, {0.5f, -inf}};
  for (const auto& [u, v] : points) {
    EXPECT_EQ(border.count(h.locateUV(u, v)), 1u) << u << ", " << v;
  }
}

TEST(FaceMeshLookupTest, AMeshWithoutBorderAnswersItsFirstTriangle) {
  // The same triangle twice, once each way round: every edge is used twice.
  SmallMesh mesh({0, 0, 1, 0, 0, 1}, {0, 1, 2, 0, 2, 1});
  testsupport::SoftErrorRecorder softErrors;
  EXPECT_TRUE(mesh.helper.boundaryEdges().empty());
  EXPECT_EQ(mesh.helper.locateUV(5.0f, 5.0f), (Triangle{0, 1, 2}));
  const auto reports = softErrors.reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].file, "effects-framework/scene/face/FaceMeshModel");
  EXPECT_NE(reports[0].function.find("locateUV"), std::string::npos);
}

TEST(FaceMeshLookupTest, IndicesCompareAndMappingExamples) {
  const TarvexHelper& h = builtIn();
  EXPECT_EQ(h.getIndices(0).data(), std::begin(facemesh::kFaceMeshIndices0));
  EXPECT_EQ(h.getIndices(2).data(), std::begin(facemesh::kFaceMeshIndices2));
  EXPECT_EQ(h.getIndices(3).data(), std::begin(facemesh::kFaceMeshIndices3));
  for (int other : {1, 7, -1, 4}) {
    EXPECT_EQ(h.getIndices(other).data(), std::begin(facemesh::kFaceMeshIndices1)) << other;
  }
  // The tables are viewed in place.
  EXPECT_EQ(h.texCoords().data(), std::begin(facemesh::kFaceMeshTexCoords));

  struct Case {
    UvVertex a, b;
    int expected;
  };
  const Case cases[] = {
      {{0.5f, 0.5f, 0}, {0.50005f, 0.2f, 0}, 2}, {{0.5f, 0.5f, 0}, {0.50005f, 0.50005f, 0}, 0},
      {{0.5f, 0.2f, 0}, {0.50005f, 0.5f, 0}, 1}, {{0.4f, 0.9f, 0}, {0.5f, 0.1f, 0}, 1},
      {{0.6f, 0.1f, 0}, {0.5f, 0.9f, 0}, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TarvexHelper::compareUv(c.a, c.b, 1e-4f), c.expected) << c.a.u << " " << c.b.u;
  }

  const float pairs[] = {0.5f, 0.1f, 0.2f, 0.9f};
  const auto list = TarvexHelper::createUvToIndexMapping(blob(pairs));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].u, 0.2f);
  EXPECT_EQ(list[0].v, 0.9f);
  EXPECT_EQ(list[0].vertex, 1u);
  EXPECT_EQ(list[1].u, 0.5f);
  EXPECT_EQ(list[1].v, 0.1f);
  EXPECT_EQ(list[1].vertex, 0u);
  EXPECT_TRUE(TarvexHelper::createUvToIndexMapping({}).empty());

  const auto& sorted = h.getUvIndexPairs();
  ASSERT_EQ(sorted.size(), 453u);
  EXPECT_TRUE(std::is_sorted(
      sorted.begin(), sorted.end(),
      [](const UvVertex& a, const UvVertex& b) { return a.u != b.u ? a.u < b.u : a.v < b.v; }));
}

TEST(FaceMeshLookupTest, BarycentricWeights) {
  const glm::vec2 a(0, 0), b(1, 0), c(0, 1);
  EXPECT_EQ(barycentricCoordinates(a, b, c, a), glm::vec3(1, 0, 0));
  EXPECT_EQ(barycentricCoordinates(a, b, c, b), glm::vec3(0, 1, 0));
  EXPECT_EQ(barycentricCoordinates(a, b, c, c), glm::vec3(0, 0, 1));
  const glm::vec3 w = barycentricCoordinates(a, b, c, {0.25f, 0.25f});
  EXPECT_FLOAT_EQ(w.x, 0.5f);
  EXPECT_FLOAT_EQ(w.y, 0.25f);
  EXPECT_FLOAT_EQ(w.z, 0.25f);
  EXPECT_LT(barycentricCoordinates(a, b, c, {1, 1}).x, 0.0f);
}

TEST(FaceMeshLookupTest, BadIndicesAndOddPairsAreSoftErrorsWithZeros) {
  const TarvexHelper& h = builtIn();
  testsupport::SoftErrorRecorder softErrors;
  EXPECT_EQ(h.getUV(453), glm::vec2(0.0f));
  EXPECT_EQ(h.getUV(-1), glm::vec2(0.0f));
  EXPECT_EQ(h.getPosition(453), glm::vec3(0.0f));
  EXPECT_EQ(h.getPosition(-1), glm::vec3(0.0f));
  EXPECT_EQ(h.getUV(452),
            glm::vec2(facemesh::kFaceMeshTexCoords[904], facemesh::kFaceMeshTexCoords[905]));
  const float odd[] = {0.5f, 0.1f, 0.2f};
  const auto list = TarvexHelper::createUvToIndexMapping(blob(odd));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].vertex, 0u);
  const auto reports = softErrors.reports();
  ASSERT_EQ(reports.size(), 5u);
  const char* functions[] = {"getUV", "getUV", "getPosition", "getPosition",
                             "createUvToIndexMapping"};
  for (size_t i = 0; i < reports.size(); ++i) {
    EXPECT_EQ(reports[i].file, "effects-framework/scene/face/FaceMeshModel");
    EXPECT_NE(reports[i].function.find(functions[i]), std::string::npos) << reports[i].function;
  }
}

TEST(FaceMeshLookupTest, ConstructionChecksEveryTableSize) {
  const std::vector<float> uvs{0, 0, 1, 0, 0, 1};
  const std::vector<float> three(9, 0.0f);
  const std::vector<uint16_t> set{0, 1, 2};
  const std::vector<float> empty;
  const std::vector<uint16_t> noIndices;
  const std::vector<float> uvsOdd{0, 0, 1, 0, 0, 1, 0.5f};
  const std::vector<float> eight(8, 0.0f);
  const std::vector<float> twelve(12, 0.0f);
  const std::vector<uint16_t> four{0, 1, 2, 0};
  struct Case {
    const char* name;
    const std::vector<float>& positions;
    const std::vector<float>& uvs;
    const std::vector<float>& normals;
    const std::vector<uint16_t>& set2;
    size_t reports;
  };
  const Case cases[] = {
      {"sound", three, uvs, three, set, 0},
      // Empty positions: also a vertex-count and a normals mismatch.
      {"no positions", empty, uvs, three, set, 3},
      // Eight floats: not triples, two vertices against three, normals longer.
      {"positions not triples", eight, uvs, three, set, 3},
      // The odd float also reaches the sorted list.
      {"odd uvs", three, uvsOdd, three, set, 2},
      {"normals differ", three, uvs, twelve, set, 1},
      {"no normals", three, uvs, empty, set, 2},
      {"no indices", three, uvs, three, noIndices, 1},
      {"indices not triples", three, uvs, three, four, 1},
  };
  for (const Case& c : cases) {
    testsupport::SoftErrorRecorder softErrors;
    TarvexHelper helper(blob(c.positions), blob(c.uvs), blob(c.normals), blob(set), blob(set),
                        blob(c.set2), blob(set));
    const auto reports = softErrors.reports();
    EXPECT_EQ(reports.size(), c.reports) << c.name;
    for (const auto& r : reports) {
      EXPECT_EQ(r.file, "effects-framework/scene/face/FaceMeshModel") << c.name;
    }
  }
}

}  // namespace
}  // namespace plimo::fx

/*
 * Answers where a texture coordinate falls on the face mesh. Construction derives three lookup
 * structures from the viewed tables: the border edges and the slab grid, both from index set 0,
 * and the vertex list sorted by texture coordinate. locateUV searches the grid first, finding the
 * strip by u and then the triangle by height, and turns to the border edges when no triangle is
 * found. Nothing rebuilds these structures later, so the viewed data must not change after
 * construction.
 */
#include "effects-framework/scene/face/FaceMeshModel.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "effects-framework/common/InvariantException.h"
#include "effects-framework/common/SoftAssert.h"

namespace plimo::fx {

// Each weight is p's signed distance from the side opposite its corner, divided by the corner's
// own. With a (0,0), b (1,0), c (0,1) and p (0.25,0.25) the result is 0.5, 0.25, 0.25. Corners on
// one line make the divisors zero, so the triangle must have an area.
glm::vec3 barycentricCoordinates(glm::vec2 a, glm::vec2 b, glm::vec2 c, glm::vec2 p) {
  const float wa = ((b.y - c.y) * (p.x - c.x) + (c.x - b.x) * (p.y - c.y)) /
                   ((b.y - c.y) * (a.x - c.x) + (c.x - b.x) * (a.y - c.y));
  const float wb = ((c.y - a.y) * (p.x - a.x) + (a.x - c.x) * (p.y - a.y)) /
                   ((c.y - a.y) * (b.x - a.x) + (a.x - c.x) * (b.y - a.y));
  const float wc = ((a.y - b.y) * (p.x - b.x) + (b.x - a.x) * (p.y - b.y)) /
                   ((a.y - b.y) * (c.x - b.x) + (b.x - a.x) * (c.y - b.y));
  return {wa, wb, wc};
}

TarvexHelper::TarvexHelper(CoordBlob positions, CoordBlob uvs, CoordBlob normals, IndexBlob set0,
                           IndexBlob set1, IndexBlob set2, IndexBlob set3)
    : positions_(positions), uvs_(uvs), normals_(normals), indexSets_{set0, set1, set2, set3} {
  // The builders run before the sizes are checked, so they bring their own bounds: an incomplete
  // last triangle is skipped, and getUV gives zeros for an index out of range.
  buildBoundaryEdges();
  buildSlabGrid();
  uvIndexPairs_ = createUvToIndexMapping(uvs_);
  checkSizes();
}

void TarvexHelper::checkSizes() const {
  PLIMO_SOFT_ASSERT(!positions_.empty());
  PLIMO_SOFT_ASSERT(positions_.size() % 3 == 0);
  PLIMO_SOFT_ASSERT(!uvs_.empty());
  PLIMO_SOFT_ASSERT(uvs_.size() % 2 == 0);
  PLIMO_SOFT_ASSERT(positions_.size() / 3 == uvs_.size() / 2);
  PLIMO_SOFT_ASSERT(!normals_.empty());
  PLIMO_SOFT_ASSERT(normals_.size() % 3 == 0);
  PLIMO_SOFT_ASSERT(normals_.size() == positions_.size());
  for (const IndexBlob& set : indexSets_) {
    PLIMO_SOFT_ASSERT(!set.empty());
    PLIMO_SOFT_ASSERT(set.size() % 3 == 0);
  }
}

const TarvexHelper::IndexBlob& TarvexHelper::getIndices(int indexType) const {
  return indexSets_[indexType == 0 || indexType == 2 || indexType == 3 ? indexType : 1];
}

glm::vec2 TarvexHelper::getUV(int vertex) const {
  if (vertex < 0 || static_cast<size_t>(vertex) >= uvs_.size() / 2) {
    PLIMO_SOFT_ASSERT(vertex >= 0 && static_cast<size_t>(vertex) < uvs_.size() / 2);
    return glm::vec2(0.0f);
  }
  return {uvs_[2 * vertex], uvs_[2 * vertex + 1]};
}

glm::vec3 TarvexHelper::getPosition(int vertex) const {
  if (vertex < 0 || static_cast<size_t>(vertex) >= vertexCount()) {
    PLIMO_SOFT_ASSERT(vertex >= 0 && static_cast<size_t>(vertex) < vertexCount());
    return glm::vec3(0.0f);
  }
  return {positions_[3 * vertex], positions_[3 * vertex + 1], positions_[3 * vertex + 2]};
}

// An edge shared by two triangles is added by the first and erased by the second, so what stays is
// the border. Triangles 0 1 2 and 2 1 3 cancel edge 1-2 and leave 0-1, 0-2, 1-3 and 2-3. Sorting
// the two ends makes the key independent of the winding.
void TarvexHelper::buildBoundaryEdges() {
  const IndexBlob& set = indexSets_[0];
  for (size_t t = 0; t + 2 < set.size(); t += 3) {
    const Triangle tri{set[t], set[t + 1], set[t + 2]};
    for (int k = 0; k < 3; ++k) {
      const uint32_t a = tri[k];
      const uint32_t b = tri[(k + 1) % 3];
      const std::pair<uint32_t, uint32_t> key{std::min(a, b), std::max(a, b)};
      auto it = boundaryEdges_.find(key);
      if (it != boundaryEdges_.end()) {
        boundaryEdges_.erase(it);
      } else {
        boundaryEdges_.emplace(key, tri);
      }
    }
  }
}

void TarvexHelper::buildSlabGrid() {
  const IndexBlob& set = indexSets_[0];
  std::vector<double> borders;
  for (size_t t = 0; t + 2 < set.size(); t += 3) {
    for (int k = 0; k < 3; ++k) borders.push_back(getUV(set[t + k]).x);
  }
  std::sort(borders.begin(), borders.end());
  borders.erase(std::unique(borders.begin(), borders.end()), borders.end());
  // The first slab ends at the smallest u and receives no segments. Borders 0, 0.5 and 1 give
  // (lowest, 0], (0, 0.5] and (0.5, 1].
  double previous = std::numeric_limits<double>::lowest();
  for (double u : borders) {
    slabs_.emplace(u, Slab{previous, u, {}});
    previous = u;
  }

  using Key = std::pair<double, double>;
  std::map<double, std::map<Key, Segment>> tables;
  for (size_t t = 0; t + 2 < set.size(); t += 3) {
    const Triangle tri{set[t], set[t + 1], set[t + 2]};
    glm::dvec2 p[3];
    for (int k = 0; k < 3; ++k) p[k] = glm::dvec2(getUV(static_cast<int>(tri[k])));
    const double umin = std::min({p[0].x, p[1].x, p[2].x});
    const double umax = std::max({p[0].x, p[1].x, p[2].x});
    // upper_bound skips the slab ending at umin, which the triangle only touches. A triangle with
    // no width in u enters no slab.
    for (auto it = slabs_.upper_bound(umin); it != slabs_.end() && it->first <= umax; ++it) {
      const Slab& slab = it->second;
      int left = 0;
      bool isLeft[3];
      for (int k = 0; k < 3; ++k) {
        if (p[k].x > slab.x0 && p[k].x < slab.x1) {
          throw InvariantException("A vertex is located inside the slab");
        }
        isLeft[k] = p[k].x <= slab.x0;
        left += isLeft[k] ? 1 : 0;
      }
      // The apex is the corner alone on its side of the slab. Its two edges cross the slab from
      // border to border; the third does not.
      int apex = 0;
      for (int k = 0; k < 3; ++k) {
        if (isLeft[k] == (left == 1)) apex = k;
      }
      Key crossing[2];
      for (int j = 0; j < 2; ++j) {
        glm::dvec2 a = p[apex];
        glm::dvec2 b = p[(apex + 1 + j) % 3];
        if (a.x == b.x) throw InvariantException("no intersection");
        // Always from the left end, so that the two triangles sharing an edge record exactly
        // the same segment for it.
        if (b.x < a.x) std::swap(a, b);
        auto at = [&](double x) { return a.y + (b.y - a.y) * ((x - a.x) / (b.x - a.x)); };
        crossing[j] = {at(slab.x0), at(slab.x1)};
      }
      if (crossing[1] < crossing[0]) std::swap(crossing[0], crossing[1]);
      auto& table = tables[it->first];
      // A segment carries the triangle above it. The lower edge overwrites, since the triangle
      // below may already have stored it as its upper edge, without a triangle. The upper edge
      // uses emplace so as not to wipe a triangle already there. The order of the two triangles
      // therefore does not matter.
      table[crossing[0]] = Segment{crossing[0].first, crossing[0].second, true, tri};
      table.emplace(crossing[1], Segment{crossing[1].first, crossing[1].second, false, {}});
    }
  }
  for (auto& [key, table] : tables) {
    std::vector<Segment>& segments = slabs_[key].segments;
    for (auto& [k, segment] : table) segments.push_back(segment);
  }
}

bool TarvexHelper::findInGrid(double u, double v, Triangle& out) const {
  // Slabs include their right border, hence lower_bound. A u at or left of the smallest border
  // lands in the first, empty slab and counts as a miss.
  auto it = slabs_.lower_bound(u);
  if (it == slabs_.end() || it == slabs_.begin()) return false;
  const Slab& slab = it->second;
  if (u < slab.x0 || u > slab.x1) throw InvariantException("Picked a wrong slab");
  if (slab.segments.empty()) {
    throw InvariantException("Searching empty tile, initialization went wrong");
  }
  const double wl = (u - slab.x1) / (slab.x0 - slab.x1);
  const double wr = (u - slab.x0) / (slab.x1 - slab.x0);
  auto y = [&](const Segment& s) { return wl * s.y0 + wr * s.y1; };
  if (v < y(slab.segments.front()) || v > y(slab.segments.back())) return false;
  // The search keeps y(lo) <= v <= y(hi) and ends with lo as the segment just below the point. If
  // that segment has no triangle above it, the point lies in a gap.
  size_t lo = 0;
  size_t hi = slab.segments.size() - 1;
  while (lo + 1 < hi) {
    const size_t mid = (lo + hi) / 2;
    if (v < y(slab.segments[mid])) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  if (!slab.segments[lo].hasTriangle) return false;
  out = slab.segments[lo].triangle;
  return true;
}

float TarvexHelper::distanceToEdge(glm::vec2 p, uint32_t ia, uint32_t ib) const {
  const glm::vec2 a = getUV(static_cast<int>(ia));
  const glm::vec2 b = getUV(static_cast<int>(ib));
  glm::vec2 projection = a;
  const glm::vec2 ab = b - a;
  const float lengthSquared = glm::dot(ab, ab);
  // An edge of zero length keeps a as its projection, which avoids dividing by zero.
  if (lengthSquared != 0.0f) projection = a + ab * (glm::dot(p - a, ab) / lengthSquared);
  const bool betweenU = (projection.x < a.x) != (projection.x < b.x);
  const bool betweenV = (projection.y < a.y) != (projection.y < b.y);
  if (betweenU && betweenV) return glm::length(p - projection);
  return std::min(glm::length(p - a), glm::length(p - b));
}

TarvexHelper::Triangle TarvexHelper::locateUV(float u, float v) const {
  Triangle found{};
  if (findInGrid(u, v, found)) return found;
  if (boundaryEdges_.empty()) {
    // A closed or empty mesh has no border to fall back on.
    PLIMO_SOFT_ASSERT(!boundaryEdges_.empty());
    const IndexBlob& set = indexSets_[0];
    if (set.size() >= 3) return {set[0], set[1], set[2]};
    return found;
  }
  const glm::vec2 p(u, v);
  found = boundaryEdges_.begin()->second;
  float best = std::numeric_limits<float>::max();
  // Border edges meeting at the nearest corner can tie. The strict comparison keeps the one met
  // first, and the map's order is unspecified.
  for (const auto& [edge, triangle] : boundaryEdges_) {
    const float distance = distanceToEdge(p, edge.first, edge.second);
    if (distance < best) {
      best = distance;
      found = triangle;
    }
  }
  return found;
}

TarvexHelper::UvIndexPairs TarvexHelper::createUvToIndexMapping(CoordBlob uvs) {
  PLIMO_SOFT_ASSERT(uvs.size() % 2 == 0);
  const size_t count = uvs.size() / 2;
  UvIndexPairs list;
  list.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    list.push_back({uvs[2 * i], uvs[2 * i + 1], static_cast<uint32_t>(i)});
  }
  // Exact comparison gives a consistent order, which a tolerance would not. Stability keeps
  // vertices with equal coordinates in index order.
  std::stable_sort(list.begin(), list.end(), [](const UvVertex& a, const UvVertex& b) {
    return a.u != b.u ? a.u < b.u : a.v < b.v;
  });
  return list;
}

// v decides only when u agrees within the tolerance, so the answer can differ from the exact sort:
// with tolerance 0.01, a (0.505, 0.2) against b (0.5, 0.3) gives 1.
int TarvexHelper::compareUv(const UvVertex& a, const UvVertex& b, float tolerance) {
  if (std::abs(a.u - b.u) < tolerance) {
    if (std::abs(a.v - b.v) < tolerance) return 0;
    return a.v - b.v < 0 ? 1 : 2;
  }
  return a.u - b.u < 0 ? 1 : 2;
}

}  // namespace plimo::fx

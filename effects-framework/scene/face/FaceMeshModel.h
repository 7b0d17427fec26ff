// The engine's canonical face mesh and the questions asked of it: the texture coordinate or
// position of a vertex, which triangle of the texture layout holds a point (a slab grid with a
// nearest-border fallback), and the texture-coordinate-to-vertex list by which a deformed copy of
// the mesh is matched to the model vertex by vertex. The tables are viewed, never copied.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include <glm/glm.hpp>

#include "effects-framework/FxEngineExport.h"

namespace plimo::fx {

struct UvVertex {
  float u;
  float v;
  // 32-bit: a deformation mesh may have more vertices than 16-bit indices reach.
  uint32_t vertex;
};

// A non-owning view over constant data.
template <typename T>
struct ConstBlob {
  const T* first = nullptr;
  const T* last = nullptr;

  ConstBlob() = default;
  ConstBlob(const T* b, const T* e) : first(b), last(e) {}
  ConstBlob(std::pair<const T*, const T*> range) : first(range.first), last(range.second) {}

  const T* begin() const { return first; }
  const T* end() const { return last; }
  const T* data() const { return first; }
  size_t size() const { return first ? static_cast<size_t>(last - first) : 0; }
  bool empty() const { return size() == 0; }
  const T& operator[](size_t i) const { return first[i]; }
};

// UVs of a triangle's corners a, b, c and a point p: the weights of a, b and c, each from its own
// formula. All are non-negative exactly when p lies in the triangle.
FXENGINE_EXPORT glm::vec3 barycentricCoordinates(glm::vec2 a, glm::vec2 b, glm::vec2 c,
                                                 glm::vec2 p);

class FXENGINE_EXPORT TarvexHelper {
 public:
  using CoordBlob = ConstBlob<float>;
  using IndexBlob = ConstBlob<uint16_t>;
  using FloatRange = std::pair<const float*, const float*>;
  using IndexRange = std::pair<const uint16_t*, const uint16_t*>;
  using IndexType = int16_t;
  using Triangle = std::array<uint32_t, 3>;
  using UvIndexPairs = std::vector<UvVertex>;

  struct Segment {
    double y0;
    double y1;
    bool hasTriangle;
    Triangle triangle;
  };
  // One vertical strip of the texture plane, keyed in the grid by its right border.
  struct Slab {
    double x0;  // exclusive
    double x1;  // inclusive
    std::vector<Segment> segments;
  };
  struct EdgeHash {
    size_t operator()(std::pair<uint32_t, uint32_t> e) const {
      return std::hash<uint64_t>()((static_cast<uint64_t>(e.first) << 32) | e.second);
    }
  };
  using BoundaryEdges = std::unordered_map<std::pair<uint32_t, uint32_t>, Triangle, EdgeHash>;
  using SlabGrid = std::map<double, Slab>;

  // The views must outlive the helper. Bad sizes are soft errors; construction goes on.
  TarvexHelper(CoordBlob positions, CoordBlob uvs, CoordBlob normals, IndexBlob set0,
               IndexBlob set1, IndexBlob set2, IndexBlob set3);

  size_t vertexCount() const { return positions_.size() / 3; }
  const CoordBlob& positions() const { return positions_; }
  const CoordBlob& texCoords() const { return uvs_; }
  const CoordBlob& normals() const { return normals_; }
  // 0, 2 and 3 select their sets; any other value set 1.
  const IndexBlob& getIndices(int indexType) const;
  // A soft error and zeros for an index outside the table.
  glm::vec2 getUV(int vertex) const;
  glm::vec3 getPosition(int vertex) const;
  // The triangle whose texture triangle holds (u, v), else that of the nearest border edge.
  Triangle locateUV(float u, float v) const;
  // Sorted by u, then v.
  const UvIndexPairs& getUvIndexPairs() const { return uvIndexPairs_; }
  const BoundaryEdges& boundaryEdges() const { return boundaryEdges_; }
  const SlabGrid& slabGrid() const { return slabs_; }

  // Pairs of the blob with their index, sorted by u then v; a trailing odd float is reported and
  // ignored.
  static UvIndexPairs createUvToIndexMapping(CoordBlob uvs);
  // 0 equal within the tolerance, 1 a sorts before b, 2 after.
  static int compareUv(const UvVertex& a, const UvVertex& b, float tolerance);

 private:
  void buildBoundaryEdges();
  void buildSlabGrid();
  void checkSizes() const;
  bool findInGrid(double u, double v, Triangle& out) const;
  float distanceToEdge(glm::vec2 p, uint32_t a, uint32_t b) const;

  CoordBlob positions_;
  CoordBlob uvs_;
  CoordBlob normals_;
  std::array<IndexBlob, 4> indexSets_;
  BoundaryEdges boundaryEdges_;
  SlabGrid slabs_;
  UvIndexPairs uvIndexPairs_;
};

}  // namespace plimo::fx

/*
 * Collects the values and face indices of an OBJ text into flat lists, then turns them into an
 * indexed mesh. The insert methods only append during the parse; nothing is checked until build(),
 * which runs after the whole text has been recorded. build() gives each distinct corner one output
 * vertex and lets repeated corners share its index.
 */
#include "effects-framework/renderer/mesh/GeometryDataRecorder.h"

#include <stdexcept>
#include <string>
#include <tuple>
#include <unordered_map>

namespace plimo::renderer {
namespace {

// Holds the indices as written in the face, before resolve() turns them into list entries.
struct CornerKey {
  int32_t v;
  int32_t vt;
  int32_t vn;
  bool operator==(const CornerKey& other) const {
    return v == other.v && vt == other.vt && vn == other.vn;
  }
};

struct CornerKeyHash {
  size_t operator()(const CornerKey& key) const {
    size_t hash = std::hash<int32_t>()(key.v);
    // Multiplying between the fields makes their order count. Where std::hash returns the integer
    // itself, (1,2,3) gives 1026 and (3,2,1) gives 2946.
    hash = hash * 31 + std::hash<int32_t>()(key.vt);
    return hash * 31 + std::hash<int32_t>()(key.vn);
  }
};

// The entry an OBJ index names in a list of `count`: i > 0 is entry i - 1, i < 0 counts back
// from the end. Throws when there is no such entry.
size_t resolve(int32_t index, size_t count, const char* kind) {
  // Signed 64-bit arithmetic keeps a negative result negative, so the range check can catch it.
  // With 4 entries, 4 and -1 both give 3, -4 gives 0, and 5 gives 4, which throws.
  const int64_t entry = index > 0 ? int64_t{index} - 1 : static_cast<int64_t>(count) + index;
  if (index == 0 || entry < 0 || entry >= static_cast<int64_t>(count)) {
    throw std::runtime_error("OBJ face refers to " + std::string(kind) + " " +
                             std::to_string(index) + " of " + std::to_string(count));
  }
  return static_cast<size_t>(entry);
}

template <size_t N>
void append(std::vector<float>& out, const std::vector<float>& values, size_t entry) {
  // Entries are N floats wide: entry 2 with N = 3 copies floats 6 to 8. The entry must already
  // have passed resolve(), as nothing is checked here.
  out.insert(out.end(), values.begin() + entry * N, values.begin() + (entry + 1) * N);
}

}  // namespace

GeometryDataRecorder::GeometryDataRecorder(const ObjElementCounter& counter) {
  positions.reserve(static_cast<size_t>(counter.vertices) * 3);
  texCoords.reserve(static_cast<size_t>(counter.texCoords) * 2);
  normals.reserve(static_cast<size_t>(counter.normals) * 3);
  // Each recorded face adds three corners, one index to each of the three lists.
  const size_t corners = static_cast<size_t>(counter.faces) * 3;
  positionIndices.reserve(corners);
  texCoordIndices.reserve(corners);
  normalIndices.reserve(corners);
}

void GeometryDataRecorder::insertVertex(const FloatTokenParser<3>& parser) {
  positions.insert(positions.end(), parser.values.begin(), parser.values.end());
}

void GeometryDataRecorder::insertTexCoord(const FloatTokenParser<2>& parser) {
  texCoords.insert(texCoords.end(), parser.values.begin(), parser.values.end());
}

void GeometryDataRecorder::insertNormal(const FloatTokenParser<3>& parser) {
  normals.insert(normals.end(), parser.values.begin(), parser.values.end());
}

// Pushes to all three lists for every corner, absent indices included, so that build() can read
// one corner at a single position c.
void GeometryDataRecorder::insertFace(const std::array<IndexTriple, 3>& corners) {
  for (const IndexTriple& corner : corners) {
    positionIndices.push_back(corner.v);
    texCoordIndices.push_back(corner.vt);
    normalIndices.push_back(corner.vn);
  }
}

void GeometryDataRecorder::build(GeometryData& out) const {
  const size_t positionCount = positions.size() / 3;
  const size_t texCoordCount = texCoords.size() / 2;
  const size_t normalCount = normals.size() / 3;
  GeometryData result;
  result.indices.reserve(positionIndices.size());
  std::unordered_map<CornerKey, uint16_t, CornerKeyHash> seen;
  size_t next = 0;
  for (size_t c = 0; c < positionIndices.size(); ++c) {
    // An attribute the text never defines is keyed as 0, so its indices cannot split vertices.
    // Without any "vt" line, 7/3 and 7/4 are the same corner.
    const CornerKey key{positionIndices[c], texCoordCount > 0 ? texCoordIndices[c] : 0,
                        normalCount > 0 ? normalIndices[c] : 0};
    const auto found = seen.find(key);
    if (found != seen.end()) {
      result.indices.push_back(found->second);
      continue;
    }
    // Tested only for a new corner, so a full mesh can still reuse vertices. The last index handed
    // out is 65535, which the cast to uint16_t below keeps intact.
    if (next == kMaxVertices) {
      throw std::runtime_error("OBJ geometry has more than " + std::to_string(kMaxVertices) +
                               " distinct vertices");
    }
    append<3>(result.positions, positions, resolve(key.v, positionCount, "position"));
    if (texCoordCount > 0) {
      append<2>(result.texCoords, texCoords, resolve(key.vt, texCoordCount, "texture coordinate"));
    }
    if (normalCount > 0) append<3>(result.normals, normals, resolve(key.vn, normalCount, "normal"));
    const auto index = static_cast<uint16_t>(next++);
    // Faces "1 2 3" and "1 3 4" give the indices 0 1 2 0 2 3 over four vertices.
    result.indices.push_back(index);
    seen.emplace(key, index);
  }
  result.elementCount = static_cast<int32_t>(result.indices.size());
  // Assigned only after every corner has resolved, which is what leaves out unchanged when
  // something throws.
  out = std::move(result);
}

}  // namespace plimo::renderer

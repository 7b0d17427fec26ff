// Binary glTF models made by the tests: flat quads with one colour per quad, each a node of its
// own, so a test knows exactly where and in which colour every model lands.
#pragma once

#include <array>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "effects-framework/model/gltf/tests/GltfTestSupport.h"

namespace plimo::renderer::testing {

// An axis-aligned rectangle in the plane z, coloured (r, g, b), as node `id` with mesh `id`.
struct Quad {
  std::string id;
  float x0, y0, x1, y1, z;
  std::array<float, 3> rgb;
};

struct ModelOptions {
  // Ids of the default scene's roots; empty: every quad.
  std::vector<std::string> roots;
  bool rootsGiven = false;
  // Extra node members, by quad id, spliced into that node's JSON (e.g. "children": [...]).
  std::vector<std::pair<std::string, std::string>> nodeExtras;
  // Extra nodes without meshes: id and JSON body.
  std::vector<std::pair<std::string, std::string>> plainNodes;
  std::string defaultScene = "s";
};

inline std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// The container bytes.
inline std::string makeQuadModel(const std::vector<Quad>& quads, const ModelOptions& options = {}) {
  using model::gltf::testing::appendValues;
  std::string body;
  std::string nodes, meshes, accessors, views;
  for (size_t i = 0; i < quads.size(); ++i) {
    const Quad& q = quads[i];
    const size_t offset = body.size();
    appendValues<float>(body, {q.x0, q.y0, q.z, q.x1, q.y0, q.z, q.x1, q.y1, q.z, q.x0, q.y1, q.z});
    for (int v = 0; v < 4; ++v) appendValues<float>(body, {q.rgb[0], q.rgb[1], q.rgb[2], 1.0f});
    appendValues<uint16_t>(body, {0, 1, 2, 0, 2, 3, 0, 0});  // padded to 4 bytes
    const std::string n = std::to_string(i);
    const std::string sep = i == 0 ? "" : ",";
    std::string extra;
    for (const auto& [id, json] : options.nodeExtras) {
      if (id == q.id) extra += ", " + json;
    }
    nodes += sep + quoted(q.id) + ": {\"meshes\": [" + quoted(q.id) + "]" + extra + "}";
    meshes += sep + quoted(q.id) + ": {\"primitives\": [{\"attributes\": {\"POSITION\": \"p" + n +
              "\", \"COLOR\": \"c" + n + "\"}, \"indices\": \"i" + n + "\", \"material\": \"m\"}]}";
    accessors += sep + "\"p" + n + "\": {\"bufferView\": \"v" + n +
                 "\", \"byteOffset\": 0, \"componentType\": 5126, \"count\": 4, \"type\": "
                 "\"VEC3\"}, \"c" +
                 n + "\": {\"bufferView\": \"v" + n +
                 "\", \"byteOffset\": 48, \"componentType\": 5126, \"count\": 4, \"type\": "
                 "\"VEC4\"}, \"i" +
                 n + "\": {\"bufferView\": \"v" + n +
                 "\", \"byteOffset\": 112, \"componentType\": 5123, \"count\": 6, \"type\": "
                 "\"SCALAR\"}";
    views += sep + "\"v" + n +
             "\": {\"buffer\": \"binary_glTF\", \"byteOffset\": " + std::to_string(offset) +
             ", \"byteLength\": 128}";
  }
  for (const auto& [id, json] : options.plainNodes) {
    nodes += (nodes.empty() ? "" : ",") + quoted(id) + ": {" + json + "}";
  }
  std::string roots;
  if (options.rootsGiven) {
    for (const auto& id : options.roots) roots += (roots.empty() ? "" : ",") + quoted(id);
  } else {
    for (const Quad& q : quads) roots += (roots.empty() ? "" : ",") + quoted(q.id);
  }
  const std::string json =
      "{\"asset\": {\"version\": \"1.0\"}, \"scene\": " + quoted(options.defaultScene) +
      ", \"scenes\": {\"s\": {\"nodes\": [" + roots + "]}}, \"nodes\": {" + nodes +
      "}, \"meshes\": {" + meshes + "}, \"accessors\": {" + accessors + "}, \"bufferViews\": {" +
      views +
      "}, \"buffers\": {\"binary_glTF\": {\"uri\": \"data:,\", "
      "\"byteLength\": " +
      std::to_string(body.size()) + "}}}";
  return model::gltf::testing::makeGlb(json, body);
}

inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace plimo::renderer::testing

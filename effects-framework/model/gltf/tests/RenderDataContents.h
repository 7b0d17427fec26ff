// Reading back what a builder wrote into a RenderData: the floats of a vertex stream, the 16-bit
// indices and the semantics of the vertex streams in map order.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "effects-framework/renderer/RenderData.h"

namespace plimo::renderer::testing {

inline std::vector<float> floatsOf(const RenderData& data, LayoutField::Semantic s) {
  const auto& bytes = data.vertexStreams.at(s).getData();
  std::vector<float> out(bytes.size() / sizeof(float));
  std::memcpy(out.data(), bytes.data(), bytes.size());
  return out;
}

inline std::vector<uint16_t> indicesOf(const RenderData& data) {
  const auto& bytes = data.indexStream->getData();
  std::vector<uint16_t> out(bytes.size() / sizeof(uint16_t));
  std::memcpy(out.data(), bytes.data(), bytes.size());
  return out;
}

inline std::vector<int> semanticsOf(const RenderData& data) {
  std::vector<int> out;
  for (const auto& [semantic, stream] : data.vertexStreams) out.push_back(semantic);
  return out;
}

}  // namespace plimo::renderer::testing

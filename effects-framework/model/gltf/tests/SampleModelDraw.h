// Draws a glTF 1.0 model the way a viewer would, for the sample-model draw test and the milk-truck
// demonstration: every mesh of the default scene's nodes under its node's world transform, lit
// from the front, fitted into the current framebuffer with an orthographic view from the side.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "effects-framework/model/gltf/Gltf.h"
#include "effects-framework/renderer/RenderContext.h"
#include "effects-framework/renderer/RenderData.h"

namespace plimo::model::gltf::testing {

// One triangle primitive of the model under its node's world transform, with the id of the
// material the file gives it.
struct PlacedMesh {
  std::shared_ptr<renderer::RenderData> mesh;
  glm::mat4 world;
  std::string material;
};

// Every triangle primitive of the default scene's nodes, in scene order, depth first. Throws
// std::runtime_error for a missing default scene, an unknown node, a node transform of the wrong
// length, a node that is its own ancestor or a hierarchy deeper than 1000 levels, and the mesh
// builder's exceptions.
std::vector<PlacedMesh> placeSampleModel(renderer::RenderContext& context, const Gltf& gltf);
// The view that fits the placed model into a width x height target, seen from the side.
glm::mat4 fitSampleModel(const std::vector<PlacedMesh>& placed, int width, int height);

// Requires: a current GL context with a bound framebuffer of that size and a depth buffer.
// Returns the clip-space transform it drew with for each mesh, in drawing order, so callers can
// find where the model landed.
std::vector<glm::mat4> drawSampleModel(renderer::RenderContext& context, const Gltf& gltf,
                                       int width, int height);

// For each triangle of `data` wide enough that its inscribed circle has a radius of a pixel or
// more in a width x height target under `mvp`, the pixel holding the circle's centre: that
// pixel's centre lies inside the triangle, so drawing the triangle covers it whatever the
// rasteriser's edge rules.
std::vector<glm::ivec2> coveredPixels(const renderer::RenderData& data, const glm::mat4& mvp,
                                      int width, int height);

}  // namespace plimo::model::gltf::testing

/*
 * Draws the plain-coloured parts of the preview: a dimming sheet, the capture area as a filled or
 * outlined rectangle, a ring around the globe and a grid of dots. Each layer supplies its shader,
 * uniforms and geometry through the RenderLayer hooks, and those that depend on settings mark
 * themselves dirty in adjustState. The ring goes through the preview projection; the others use
 * identity matrices, so their vertices are already clip coordinates.
 */
#include "immersive/preview/ColorLayers.h"

#include <cmath>
#include <sstream>

#include <GLES2/gl2.h>
#include <glm/gtc/matrix_transform.hpp>

#include "effects-framework/renderer/gl/GlCall.h"
#include "effects-framework/renderer/shader/CustomTextureShader.h"
#include "immersive/preview/PreviewNames.h"

namespace immersive::preview {

const char kColorLayerVertexSource[] =
    "attribute vec3 a_Position;\n"
    "attribute vec2 a_TexCoords;\n"
    "attribute vec4 a_Color;\n"
    "uniform mat4 u_MVMatrix;\n"
    "uniform mat4 u_PMatrix;\n"
    "uniform mat4 u_STMatrix;\n"
    "varying highp vec2 vTexCoord;\n"
    "varying highp vec4 vColor;\n"
    "void main() {\n"
    "  gl_Position = u_PMatrix * u_MVMatrix * vec4(a_Position, 1.0);\n"
    "  vTexCoord = (u_STMatrix * vec4(a_TexCoords, 0.0, 1.0)).xy;\n"
    "  vColor = a_Color;\n"
    "}\n";

namespace {

// The colour goes into the fragment source when the shader is made, so the layers' setUniforms
// only have matrices to set.
std::shared_ptr<plimo::renderer::TextureShader> colorShader(plimo::renderer::RenderContext& context,
                                                            float r, float g, float b, float a) {
  return std::make_shared<plimo::renderer::CustomTextureShader>(
      context.logger, kColorLayerVertexSource, makeColorFragmentShader(r, g, b, a));
}

void setIdentity(plimo::renderer::Material& material) {
  material.setUniformMatrix(names::kMVMatrix, glm::mat4(1.0f));
  material.setUniformMatrix(names::kPMatrix, glm::mat4(1.0f));
}

// Covers the whole viewport only together with the identity matrices of setIdentity, which leave
// the corners at -1 and 1.
void writeFullScreenQuad(plimo::renderer::RenderData& data) {
  LayerGeometry geometry;
  geometry.positions = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
  appendFanIndices(geometry.indices, 0, 4);
  geometry.writeTo(data);
}

}  // namespace

DimOverlayLayer::DimOverlayLayer(plimo::renderer::RenderContext& context) : RenderLayer(context) {}

std::shared_ptr<plimo::renderer::TextureShader> DimOverlayLayer::createShader() {
  return colorShader(getContext(), 0, 0, 0, 0.6f);
}
void DimOverlayLayer::setUniforms(const std::shared_ptr<plimo::renderer::Material>& material) {
  setIdentity(*material);
}
void DimOverlayLayer::buildGeometry(const std::shared_ptr<plimo::renderer::RenderData>& data) {
  writeFullScreenQuad(*data);
}

CaptureAreaLayer::CaptureAreaLayer(plimo::renderer::RenderContext& context, bool filled)
    : RenderLayer(context), filled_(filled) {
  // Only the outline replaces the render data of the base class, because its indices are pairs of
  // line ends instead of triangles.
  if (!filled_) setRenderData(makeRenderData(context, 3));
}

PreviewRenderState CaptureAreaLayer::adjustState(PreviewRenderState state) {
  // Compares the incoming state with the stored one, so the rectangle is rebuilt only when its
  // width or height changes. The matrices are constant and need no update.
  const PreviewRenderState old = storedState();
  if (state.settings.captureWidth != old.settings.captureWidth ||
      state.settings.captureHeight != old.settings.captureHeight) {
    markGeometryDirty();
  }
  return state;
}

std::shared_ptr<plimo::renderer::TextureShader> CaptureAreaLayer::createShader() {
  return filled_ ? colorShader(getContext(), 0.7f, 0.7f, 0.7f, 1.0f)
                 : colorShader(getContext(), 1.0f, 1.0f, 1.0f, 1.0f);
}

void CaptureAreaLayer::beforeRender() {
  // Line width is GL context state, so it is set before drawing. GL clamps it to the range the
  // implementation supports, and the line can come out thinner than 40.
  if (!filled_) plimo::renderer::gl::lineWidth(getGl(), 40.0f);
}

void CaptureAreaLayer::setUniforms(const std::shared_ptr<plimo::renderer::Material>& material) {
  setIdentity(*material);
}

void CaptureAreaLayer::buildGeometry(const std::shared_ptr<plimo::renderer::RenderData>& data) {
  const PreviewRenderState state = storedState();
  // The factors are 1/180 and 1/90, so 360 degrees of width or 180 of height would span the full
  // clip range of 2. The default shape of 180 by 110 gives 1.0 by 1.222, that is x from -0.5 to
  // 0.5 and y from about -0.611 to 0.611.
  const float w = state.settings.captureWidth * 0.0055555557f;
  const float h = state.settings.captureHeight * 0.011111111f;
  const float x0 = -w / 2, y0 = -h / 2;
  LayerGeometry geometry;
  geometry.positions = {x0, y0, 0, x0 + w, y0, 0, x0 + w, y0 + h, 0, x0, y0 + h, 0};
  if (filled_) {
    geometry.indices = {0, 1, 2, 0, 2, 3};
  } else {
    // Four edges as pairs of corners; the last pair returns to corner 0 and closes the outline.
    geometry.indices = {0, 1, 1, 2, 2, 3, 3, 0};
  }
  geometry.writeTo(*data);
}

GlobeRingLayer::GlobeRingLayer(plimo::renderer::RenderContext& context) : RenderLayer(context) {
  setRenderData(makeRenderData(context, 3));
}

PreviewRenderState GlobeRingLayer::adjustState(PreviewRenderState state) {
  if (state.settings.globeDistance != storedState().settings.globeDistance) {
    // The distance enters the model matrix in setUniforms, so without this mark the ring would
    // stay at its old depth.
    markUniformsDirty();
    markGeometryDirty();
  }
  return state;
}

std::shared_ptr<plimo::renderer::TextureShader> GlobeRingLayer::createShader() {
  return colorShader(getContext(), 1.0f, 1.0f, 1.0f, 1.0f);
}

void GlobeRingLayer::beforeRender() { plimo::renderer::gl::lineWidth(getGl(), 10.0f); }

void GlobeRingLayer::setUniforms(const std::shared_ptr<plimo::renderer::Material>& material) {
  const PreviewRenderState state = storedState();
  // A globe distance of 2 puts the ring at z = -3, in front of a viewer who looks along negative
  // z.
  const float z = static_cast<float>(-1.0 - state.settings.globeDistance);
  material->setUniformMatrix(names::kMVMatrix, glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, z)));
  material->setUniformMatrix(names::kPMatrix, previewProjection(state));
}

void GlobeRingLayer::buildGeometry(const std::shared_ptr<plimo::renderer::RenderData>& data) {
  LayerGeometry geometry;
  for (int k = 0; k < 180; ++k) {
    // Steps of 2 degrees, 180 in all, make a full circle of radius 1.05. Point 0 is at the top and
    // point 45 at (-1.05, 0), so the ring runs counterclockwise.
    const float a = static_cast<float>(k) * 0.034906585f;
    geometry.positions.insert(geometry.positions.end(),
                              {-std::sin(a) * 1.05f, std::cos(a) * 1.05f, 0});
    geometry.indices.push_back(static_cast<uint16_t>(k));
    // The remainder joins the last point, 179, to point 0; without it the index would run past the
    // positions.
    geometry.indices.push_back(static_cast<uint16_t>((k + 1) % 180));
  }
  geometry.writeTo(*data);
}

DotGridLayer::DotGridLayer(plimo::renderer::RenderContext& context) : RenderLayer(context) {}

std::string DotGridLayer::fragmentSource() {
  std::ostringstream colour;
  // The stream's default six digits turn the widened 0.9f into 0.9, giving "vec4(1, 1, 1, 0.9);".
  // GLSL constructors accept the whole numbers, and the semicolon ends the declaration this text
  // is put into.
  colour << "vec4(" << 1.0 << ", " << 1.0 << ", " << 1.0 << ", " << static_cast<double>(0.9f)
         << ");";
  // A fragment is near a dot when a grid line falls within half a dot of it on both axes; the
  // ellipse test then rounds the shape. Half the height stays 0.0075, while half the width grows
  // by 1.2 to the power |y - 0.5| / 0.085: 0.0075 at mid-height and about 0.022 at the top and
  // bottom edges. That is under half the interval of 0.1, so neighbouring dots do not merge.
  return "precision mediump float;\n"
         "const float dotInterval = 0.1;\n"
         "const float halfDotSize = dotInterval * 0.5 * 0.15;\n"
         "const float scaleConstantForY = 1.2;\n"
         "const float baseConstantForY = dotInterval * 0.85;\n"
         "varying highp vec2 vCoord;\n"
         "bool shouldDrawDots(vec2 coord) {\n"
         "  float halfDotWidth = pow(scaleConstantForY, abs(coord.y - 0.5) / baseConstantForY)"
         " * halfDotSize;\n"
         "  float yCurr = floor((coord.y + halfDotSize) / dotInterval);\n"
         "  float yPrev = floor((coord.y - halfDotSize) / dotInterval);\n"
         "  float xCurr = floor((coord.x + halfDotWidth) / dotInterval);\n"
         "  float xPrev = floor((coord.x - halfDotWidth) / dotInterval);\n"
         "  if (xCurr - xPrev == 1.0 && yCurr - yPrev == 1.0) {\n"
         "    float distX = (xCurr * dotInterval - coord.x) / halfDotWidth;\n"
         "    float distY = (yCurr * dotInterval - coord.y) / halfDotSize;\n"
         "    return distX * distX + distY * distY <= 1.0;\n"
         "  }\n"
         "  return false;\n"
         "}\n"
         "void main() {\n"
         "  vec4 color = " +
         colour.str() +
         "\n"
         "  gl_FragColor = shouldDrawDots(vCoord) ? color : vec4(0.0, 0.0, 0.0, 0.0);\n"
         "}\n";
}

std::shared_ptr<plimo::renderer::TextureShader> DotGridLayer::createShader() {
  // vCoord runs from 0 to 2 across and from 0 to 1 upwards, so the interval of 0.1 gives twice as
  // many columns as rows. It is taken from the clip position without dividing by w, which is right
  // as long as the matrices are identity and w is 1.
  return std::make_shared<plimo::renderer::CustomTextureShader>(
      getContext().logger,
      "attribute vec3 a_Position;\n"
      "uniform mat4 u_MVMatrix;\n"
      "uniform mat4 u_PMatrix;\n"
      "varying highp vec2 vCoord;\n"
      "void main() {\n"
      "  vec4 position = u_PMatrix * u_MVMatrix * vec4(a_Position, 1.0);\n"
      "  gl_Position = position;\n"
      "  vCoord = vec2(position.x + 1.0, (position.y + 1.0) / 2.0);\n"
      "}\n",
      fragmentSource());
}

void DotGridLayer::setUniforms(const std::shared_ptr<plimo::renderer::Material>& material) {
  setIdentity(*material);
}

void DotGridLayer::buildGeometry(const std::shared_ptr<plimo::renderer::RenderData>& data) {
  writeFullScreenQuad(*data);
}

}  // namespace immersive::preview

/*
 * Draws the panorama on a sphere and as a small flat thumbnail, and draws the viewfinder
 * rectangle. The two panorama layers fetch its texture from the stored state right before drawing,
 * while matrices and vertices come from the settings and camera angles. Several sizes appear both
 * in a layer's geometry and in its matrices, so the two have to be changed together. The thumbnail
 * and the viewfinder share the vertex source of the solid-colour layers.
 */
#include "immersive/preview/PanoramaLayers.h"

#include <cmath>

#include <GLES2/gl2.h>
#include <glm/gtc/matrix_transform.hpp>

#include "effects-framework/renderer/gl/GlCall.h"
#include "immersive/preview/ColorLayers.h"
#include "immersive/preview/PreviewNames.h"

namespace immersive::preview {

namespace gl = plimo::renderer::gl;

namespace {

// Turns a full angle in degrees into half of it in radians, ready for tan: 90 becomes PI / 4.
constexpr float kHalfAngle = static_cast<float>(M_PI / 360.0);
constexpr float kDegrees = 0.017453292f;

// Mixes by the texel's alpha between the plain vertex colour and the texel multiplied by it. With
// a vertex colour of 0.8, an opaque texel of 0.5 gives 0.4 and a fully transparent one gives 0.8.
// A black vertex colour turns texturing off.
constexpr char kTexturedColorFragment[] =
    "precision mediump float;\n"
    "uniform sampler2D s_Texture;\n"
    "uniform int u_TextureReady;\n"
    "varying highp vec2 vTexCoord;\n"
    "varying highp vec4 vColor;\n"
    "void main() {\n"
    "  if (u_TextureReady > 0 && vColor.xyz != vec3(0.0, 0.0, 0.0)) {\n"
    "    vec4 texColor = texture2D(s_Texture, vTexCoord);\n"
    "    gl_FragColor = (1.0 - texColor.a) * vColor +\n"
    "                   texColor.a * texColor * vec4(vColor.xyz, vColor.a);\n"
    "  } else {\n"
    "    gl_FragColor = vColor;\n"
    "  }\n"
    "}\n";

constexpr char kGlobeVertex[] =
    "attribute vec3 a_Position;\n"
    "attribute vec2 a_TexCoords;\n"
    "uniform mat4 u_MVMatrix;\n"
    "uniform mat4 u_PMatrix;\n"
    "uniform mat4 u_STMatrix;\n"
    "varying highp vec2 vTexCoord;\n"
    "void main() {\n"
    "  gl_Position = u_PMatrix * u_MVMatrix * vec4(a_Position, 1.0);\n"
    "  vTexCoord = (u_STMatrix * vec4(a_TexCoords, 0.0, 1.0)).xy;\n"
    "}\n";

constexpr char kGlobeFragment[] =
    "precision mediump float;\n"
    "varying highp vec2 vTexCoord;\n"
    "uniform sampler2D s_Texture;\n"
    "void main() { gl_FragColor = texture2D(s_Texture, vTexCoord); }\n";

// Without a panorama an unused name on unit 0, so the draw samples an
// empty texture rather than whatever unit 0 held.
void bindEmptyUnlessPresent(plimo::gl::GlContext& glContext,
                            const std::shared_ptr<plimo::renderer::ITexture>& panorama) {
  if (!panorama) {
    gl::cachedActiveTexture(glContext, GL_TEXTURE0);
    gl::bindTexture(glContext, GL_TEXTURE_2D, kEmptyTextureName);
  }
}

glm::mat4 aspectScale(float xScale) {
  glm::mat4 m(1.0f);
  m[0][0] = xScale;
  return m;
}

}  // namespace

PanoramaGlobeShader::~PanoramaGlobeShader() = default;

PanoramaGlobeLayer::PanoramaGlobeLayer(plimo::renderer::RenderContext& context)
    : RenderLayer(context) {}

PreviewRenderState PanoramaGlobeLayer::adjustState(PreviewRenderState state) {
  const PreviewRenderState old = storedState();
  const PreviewSettings& s = state.settings;
  const PreviewSettings& o = old.settings;
  bool angles = s.globeDistance != o.globeDistance;
  for (int i = 0; i < 3; ++i) angles = angles || state.relativeAngles[i] != old.relativeAngles[i];
  if (angles) markUniformsDirty();
  if (s.captureWidth != o.captureWidth || s.captureHeight != o.captureHeight ||
      s.captureHorizontalOffset != o.captureHorizontalOffset ||
      s.globeDistance != o.globeDistance) {
    markGeometryDirty();
  }
  // The state is this layer's own copy, so these settings do not reach the renderer's other
  // layers.
  state.renderParams.doubleSided = false;
  state.renderParams.cullFace = 0;
  return state;
}

std::shared_ptr<plimo::renderer::TextureShader> PanoramaGlobeLayer::createShader() {
  auto shader =
      std::make_shared<PanoramaGlobeShader>(getContext().logger, kGlobeVertex, kGlobeFragment);
  shader->setTextureNames({names::kTexture});
  return shader;
}

// Looked up again for each draw, because ImmersivePreviewRenderer replaces the texture when it
// rebuilds the panorama target.
void PanoramaGlobeLayer::beforeRender() {
  const auto panorama = storedState().textures[PreviewRenderState::kPanorama].texture;
  setLayerTexture(0, panorama);
  bindEmptyUnlessPresent(getGl(), panorama);
}

// The sphere has radius 1, so globeDistance is the gap between the eye and its nearest point: a
// distance of 2 puts the centre at z = -3 and the surface at -2. A vertex is turned about x first,
// then about y, then moved; globeAngles[2] is not used.
glm::mat4 PanoramaGlobeLayer::modelView(const PreviewRenderState& state) {
  const float z = static_cast<float>(-1.0 - state.settings.globeDistance);
  glm::mat4 m = glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, z));
  m = glm::rotate(m, state.globeAngles[1] * kDegrees, glm::vec3(0, 1, 0));
  m = glm::rotate(m, state.globeAngles[0] * kDegrees, glm::vec3(1, 0, 0));
  return m;
}

void PanoramaGlobeLayer::setUniforms(const std::shared_ptr<plimo::renderer::Material>& material) {
  const PreviewRenderState state = storedState();
  material->setUniformMatrix(names::kMVMatrix, modelView(state));
  material->setUniformMatrix(names::kPMatrix, previewProjection(state));
}

// Builds 60 bands of 60 quads, which gives 14400 vertices and 21600 indices. The bands have equal
// height in y, 1/30 each, and not equal angles, so v follows from acos: y = 1 gives v = 1, y = 0
// gives 0.5 and y = -1 gives 0. A quad spans 6 degrees and 1/60 of u.
void PanoramaGlobeLayer::buildGeometry(const std::shared_ptr<plimo::renderer::RenderData>& data) {
  LayerGeometry geometry;
  geometry.positions.reserve(14400 * 3);
  geometry.texCoords.reserve(14400 * 2);
  geometry.indices.reserve(21600);
  for (int b = 0; b < 60; ++b) {
    const float yTop = static_cast<float>(30 - b) * 0.033333335f;
    const float yBot = static_cast<float>(29 - b) * 0.033333335f;
    // The factor for 1/30 is rounded up, so y may land just past 1 or -1 at the poles. Without the
    // clamps here and in acos the result would be NaN.
    const float rTop = std::sqrt(std::max(0.0f, 1 - yTop * yTop));
    const float rBot = std::sqrt(std::max(0.0f, 1 - yBot * yBot));
    const float vTop = static_cast<float>((M_PI - std::acos(std::min(1.0, double(yTop)))) / M_PI);
    const float vBot = static_cast<float>((M_PI - std::acos(std::max(-1.0, double(yBot)))) / M_PI);
    for (int i = 1; i <= 60; ++i) {
      const float phi0 = static_cast<float>(i - 1) * 0.10471976f;
      const float phi1 = static_cast<float>(i) * 0.10471976f;
      const float u0 = static_cast<float>(i - 1) * 0.016666668f;
      const float u1 = 0.016666668f + u0;
      // Neighbouring quads repeat their shared corners. At the seam the last quad can therefore
      // end at u = 1 while the first starts at u = 0 in the same place.
      auto add = [&](float phi, float y, float r, float u, float v) {
        geometry.positions.insert(geometry.positions.end(),
                                  {-std::sin(phi) * r, y, std::cos(phi) * r});
        geometry.texCoords.insert(geometry.texCoords.end(), {u, v});
      };
      add(phi0, yTop, rTop, u0, vTop);
      add(phi0, yBot, rBot, u0, vBot);
      add(phi1, yBot, rBot, u1, vBot);
      add(phi1, yTop, rTop, u1, vTop);
      // A band holds 240 vertices and a quad 4, so the first quad of band 1 starts at vertex 240.
      // The base must match the order of the add calls.
      appendFanIndices(geometry.indices, 240 * b + 4 * (i - 1), 4);
    }
  }
  geometry.writeTo(*data);
}

ViewfinderFrameLayer::ViewfinderFrameLayer(plimo::renderer::RenderContext& context)
    : RenderLayer(context) {
  setRenderData(makeRenderData(context, 3));
}

PreviewRenderState ViewfinderFrameLayer::adjustState(PreviewRenderState state) {
  const PreviewRenderState old = storedState();
  if (state.tooFast != old.tooFast || state.tiltTooHigh != old.tiltTooHigh ||
      state.tiltTooLow != old.tiltTooLow) {
    // The colour is written into the fragment source, so a warning that comes or goes needs a new
    // shader.
    markShaderDirty();
  }
  return state;
}

std::shared_ptr<plimo::renderer::TextureShader> ViewfinderFrameLayer::createShader() {
  const PreviewRenderState state = storedState();
  // White normally; during a warning, green and blue drop to 0.4 and the frame turns light red.
  const float x = state.tooFast || state.tiltTooLow || state.tiltTooHigh ? 0.4f : 1.0f;
  return std::make_shared<plimo::renderer::CustomTextureShader>(
      getContext().logger, kColorLayerVertexSource, makeColorFragmentShader(1, x, x, 1));
}

// GL clamps the width to the range the implementation supports, so the frame may come out thinner.
void ViewfinderFrameLayer::beforeRender() { gl::lineWidth(getGl(), 20.0f); }

void ViewfinderFrameLayer::setUniforms(const std::shared_ptr<plimo::renderer::Material>& material) {
  const PreviewRenderState state = storedState();
  material->setUniformMatrix(names::kMVMatrix, glm::mat4(1.0f));
  material->setUniformMatrix(names::kPMatrix,
                             aspectScale(std::tan(cameraVerticalAngle(state) * kHalfAngle) /
                                         std::tan(cameraHorizontalAngle(state) * kHalfAngle)));
}

void ViewfinderFrameLayer::buildGeometry(const std::shared_ptr<plimo::renderer::RenderData>& data) {
  const PreviewRenderState state = storedState();
  // The exact inverse of the x scale in setUniforms, so the frame ends at 0.985 in clip space on
  // both axes. For 90 by 60 degrees r is about 1.732: x = 1.706 is scaled by 0.577 back to 0.985.
  const float r = std::tan(cameraHorizontalAngle(state) * kHalfAngle) /
                  std::tan(cameraVerticalAngle(state) * kHalfAngle);
  LayerGeometry geometry;
  geometry.positions = {-0.985f * r, -0.985f, 0, 0.985f * r,  -0.985f, 0,
                        0.985f * r,  0.985f,  0, -0.985f * r, 0.985f,  0};
  // Pairs of line ends, one for each of the four sides.
  geometry.indices = {0, 1, 1, 2, 2, 3, 3, 0};
  geometry.writeTo(*data);
}

PanoramaThumbnailLayer::PanoramaThumbnailLayer(plimo::renderer::RenderContext& context)
    : RenderLayer(context) {}

std::shared_ptr<plimo::renderer::TextureShader> PanoramaThumbnailLayer::createShader() {
  auto shader = std::make_shared<plimo::renderer::CustomTextureShader>(
      getContext().logger, kColorLayerVertexSource, kTexturedColorFragment);
  shader->setTextureNames({names::kTexture});
  return shader;
}

void PanoramaThumbnailLayer::beforeRender() {
  const auto panorama = storedState().textures[PreviewRenderState::kPanorama].texture;
  setLayerTexture(0, panorama);
  bindEmptyUnlessPresent(getGl(), panorama);
}

void PanoramaThumbnailLayer::setUniforms(
    const std::shared_ptr<plimo::renderer::Material>& material) {
  const PreviewRenderState state = storedState();
  // The height must not be 0. An area of 180 by 90 gives a = 2 and an x offset of 0; the offset is
  // applied before the aspect scale, so it is scaled too.
  const float a = state.settings.captureWidth / state.settings.captureHeight;
  material->setUniformMatrix(names::kMVMatrix,
                             glm::translate(glm::mat4(1.0f), glm::vec3(0.5f * a - 1, -0.6f, 0)));
  material->setUniformMatrix(names::kPMatrix, aspectScale(static_cast<float>(state.viewportHeight) /
                                                          static_cast<float>(state.viewportWidth)));
}

void PanoramaThumbnailLayer::buildGeometry(
    const std::shared_ptr<plimo::renderer::RenderData>& data) {
  const PreviewRenderState state = storedState();
  // Half the width, against a half height of 0.2, which keeps the proportions of the capture area:
  // 180 by 90 gives 0.4 by 0.2.
  const float c = 0.2f * state.settings.captureWidth / state.settings.captureHeight;
  LayerGeometry geometry;
  geometry.positions = {-c, -0.2f, 0, -c, 0.2f, 0, c, 0.2f, 0, c, -0.2f, 0};
  geometry.texCoords = {0, 0, 0, 1, 1, 1, 1, 0};
  // The colour must not be black, or the shader skips the texture. An opaque texel is darkened to
  // 0.8 of its value and comes out with alpha 0.8, so the background shows through a little under
  // the blending set in render().
  for (int i = 0; i < 4; ++i)
    geometry.colors.insert(geometry.colors.end(), {0.8f, 0.8f, 0.8f, 0.8f});
  appendFanIndices(geometry.indices, 0, 4);
  geometry.writeTo(*data);
}

}  // namespace immersive::preview

/*
 * Paints the camera image into the panorama in one of two modes. In the spherical mode a fixed
 * quad covers the target, and the fragment shader turns each texel into a direction, rotates and
 * projects it, and looks up the camera colour there. In the flat mode a textured quad is placed on
 * the target by its angles. adjustState compares the incoming state with the stored one and marks
 * what is stale; the shader, uniform and geometry builders read the stored state. The matrices and
 * bounds from the static helpers must follow the conventions of the GLSL text.
 */
#include "immersive/preview/EquirectCaptureLayer.h"

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "immersive/preview/PreviewNames.h"

namespace immersive::preview {

namespace {

const std::string kBGTexture = "s_BGTexture";
const std::string kFocalLength = "u_FocalLength";
const std::string kFGBounds = "u_FGBounds";

// The vector holds x minimum, x maximum, y minimum and y maximum, the order foregroundBounds
// returns. The comparisons are strict, so a point exactly on a bound is outside.
constexpr char kForegroundBounds[] =
    "uniform vec4 u_FGBounds;\n"
    "bool shouldRenderForeground(vec2 position) {\n"
    "  return position.x > u_FGBounds[0] && position.x < u_FGBounds[1] &&\n"
    "         position.y > u_FGBounds[2] && position.y < u_FGBounds[3];\n"
    "}\n";

// Everything of CameraTextureShader's fragment source before main: precision, the varying,
// the samplers and sampleTexture.
std::string samplingPart(const std::string& cameraSource) {
  // Cutting before main lets fragmentSource append its own. If the base source spelled it
  // differently, find would return npos, the whole text would be kept and the program would have
  // two main functions.
  return cameraSource.substr(0, cameraSource.find("void main()"));
}

}  // namespace

EquirectCaptureShader::EquirectCaptureShader(const plimo::gl::GlContext& gl, int format,
                                             bool sphericalProjection, bool edgeFade)
    : CameraTextureShader(gl, format),
      sphericalProjection_(sphericalProjection),
      edgeFade_(edgeFade) {}

EquirectCaptureShader::~EquirectCaptureShader() = default;

std::string EquirectCaptureShader::getSamplerUniformName(int index) const {
  if (format() == 1) {
    if (index == 0) return names::kYTexture;
    if (index == 1) return names::kUVTexture;
    if (index == 2) return kBGTexture;
    return "";
  }
  if (index == 0) return names::kTexture;
  if (index == 1) return kBGTexture;
  return "";
}

std::string EquirectCaptureShader::getSamplerTransformUniformName(int index) const {
  if (index == 0) return names::kSTMatrix;
  if (index == 1) return names::kSBGTMatrix;
  return "";
}

std::string EquirectCaptureShader::vertexSource() const {
  if (sphericalProjection_) {
    return "attribute vec3 a_Position;\n"
           "attribute vec2 a_TexCoords;\n"
           "varying highp vec2 vOutputCoord;\n"
           "void main() {\n"
           "  gl_Position = vec4(a_Position.xy, 0.0, 1.0);\n"
           "  vOutputCoord = 0.5 * (a_Position.xy + 1.0);\n"
           "}\n";
  }
  // vOutputCoord skips the division by w, which holds because setUniforms sends identity matrices
  // in this mode and w stays 1.
  return "attribute vec3 a_Position;\n"
         "attribute vec2 a_TexCoords;\n"
         "uniform mat4 u_MVMatrix;\n"
         "uniform mat4 u_PMatrix;\n"
         "uniform mat4 u_STMatrix;\n"
         "varying highp vec2 vTexCoord;\n"
         "varying highp vec2 vOutputCoord;\n"
         "void main() {\n"
         "  vec4 position = u_PMatrix * u_MVMatrix * vec4(a_Position, 1.0);\n"
         "  gl_Position = position;\n"
         "  vTexCoord = (u_STMatrix * vec4(a_TexCoords, 0.0, 1.0)).xy;\n"
         "  vOutputCoord = 0.5 * (position.xy + 1.0);\n"
         "}\n";
}

// Texels outside the camera view or the capture area are discarded rather than copied from the
// panorama: the panorama is the attachment being drawn, and sampling it would be a feedback loop.
// The edge fade weight goes out as alpha, so blending mixes with what the panorama holds.
std::string EquirectCaptureShader::fragmentSource(plimo::gl::GlContext& gl, int format) const {
  const std::string sampling = samplingPart(CameraTextureShader::fragmentSource(gl, format));
  if (!sphericalProjection_) {
    return sampling + "varying highp vec2 vOutputCoord;\n" + kForegroundBounds +
           "void main() {\n"
           "  if (!shouldRenderForeground(vOutputCoord)) discard;\n"
           "  gl_FragColor = sampleTexture(vTexCoord);\n"
           "}\n";
  }
  std::string source = sampling;
  source +=
      "uniform mat4 u_MVMatrix;\n"
      "uniform mat4 u_PMatrix;\n"
      "uniform mat4 u_STMatrix;\n"
      "uniform float u_FocalLength;\n"
      "varying highp vec2 vOutputCoord;\n";
  source += kForegroundBounds;
  if (edgeFade_) {
    // Grows from 0 at the image centre to 1 at its edges: at (0.75, 0.5) it is 0.25 / 0.5 = 0.5,
    // so main halves the camera alpha there.
    source +=
        "float getBackgroundAlpha(vec2 coord) {\n"
        "  return min(max(abs(coord.x - 0.5), abs(coord.y - 0.5)) / 0.5, 1.0);\n"
        "}\n";
  } else {
    source += "float getBackgroundAlpha(vec2 coord) { return 0.0; }\n";
  }
  // The output centre (0.5, 0.5) gives phi = PI and theta = PI / 2, hence the direction (0, 0,
  // -u_FocalLength), the camera axis before rotation. Dividing by -2w and adding 0.5 maps -1..1 to
  // 1..0, which mirrors x and y. A direction behind the camera has a negative w, and its x and y
  // can still land in 0..1; its depth comes out below 0 before the texture matrix, so the test on
  // c.z is needed to reject it.
  source +=
      "void main() {\n"
      "  const highp float PI = 3.1415926535897932384626433832795;\n"
      "  highp float phi = 2.0 * PI * (1.0 - vOutputCoord.x);\n"
      "  highp float theta = PI * vOutputCoord.y;\n"
      "  highp vec4 direction = vec4(sin(theta) * -sin(phi) * u_FocalLength,\n"
      "      cos(theta) * u_FocalLength, sin(theta) * cos(phi) * u_FocalLength, 1.0);\n"
      "  highp vec4 c = u_PMatrix * u_MVMatrix * direction;\n"
      "  c = u_STMatrix * vec4(c.xyz / (-2.0 * c.w) + 0.5, 1.0);\n"
      "  if (abs(c.x - 0.5) < 0.5 && abs(c.y - 0.5) < 0.5 && abs(c.z - 0.5) < 0.5 &&\n"
      "      shouldRenderForeground(vOutputCoord)) {\n"
      "    vec4 fg = sampleTexture(c.xy);\n"
      "    gl_FragColor = vec4(fg.rgb, fg.a * (1.0 - getBackgroundAlpha(c.xy)));\n"
      "  } else {\n"
      "    discard;\n"
      "  }\n"
      "}\n";
  return source;
}

EquirectCaptureLayer::EquirectCaptureLayer(plimo::renderer::RenderContext& context)
    : RenderLayer(context) {}

// Half extents as fractions of a panorama of 360 by 180 degrees, so the factors are 1/720 and
// 1/360. A capture area of 180 by 90 gives w = h = 0.25 and bounds of 0.25 to 0.75 on both axes.
glm::vec4 EquirectCaptureLayer::foregroundBounds(const PreviewRenderState& state) {
  const float w = state.settings.captureWidth * 0.0013888889f;
  const float h = state.settings.captureHeight * 0.0027777778f;
  return glm::vec4(0.5f - w, 0.5f + w, 0.5f - h, 0.5f + h);
}

glm::mat4 EquirectCaptureLayer::sphericalModelView(const PreviewRenderState& state) {
  constexpr float kDegrees = 0.017453292f;
  // glm::rotate multiplies on the right, so a direction is turned by the last call first: about y,
  // then x, then z. Reordering the calls changes the result once more than one angle is not 0.
  glm::mat4 m(1.0f);
  m = glm::rotate(m, state.relativeAngles[2] * kDegrees, glm::vec3(0, 0, 1));
  m = glm::rotate(m, (state.tiltAngle - state.relativeAngles[0]) * kDegrees, glm::vec3(1, 0, 0));
  m = glm::rotate(m, (state.settings.captureHorizontalOffset - state.relativeAngles[1]) * kDegrees,
                  glm::vec3(0, 1, 0));
  return m;
}

// The length the shader gives its directions. cameraProjection puts the far plane at twice this
// value, which keeps them inside the depth range.
float EquirectCaptureLayer::focalLength(const PreviewRenderState& state) {
  return planeDistance(cameraVerticalAngle(state), 1.0f);
}

// A perspective matrix in which w becomes -z. The factor 0.008726646 is PI / 360, from a full
// angle in degrees to half of it in radians: 90 degrees gives a tangent and a scale of 1. An angle
// of 0 would divide by zero.
glm::mat4 EquirectCaptureLayer::cameraProjection(const PreviewRenderState& state) {
  const float ty = std::tan(cameraVerticalAngle(state) * 0.008726646f);
  const float tx = std::tan(cameraHorizontalAngle(state) * 0.008726646f);
  const float n = 0.01f;
  const float f = 2.0f * focalLength(state);
  glm::mat4 m(0.0f);
  m[0][0] = 1.0f / tx;
  m[1][1] = 1.0f / ty;
  m[2][2] = (f + n) / (n - f);
  m[2][3] = -1.0f;
  // This is 2fn / (n - f) with the near plane written out as numbers, so a change to n must be
  // repeated here.
  m[3][2] = f * 0.02f / (0.01f - f);
  return m;
}

PreviewRenderState EquirectCaptureLayer::adjustState(PreviewRenderState state) {
  const PreviewRenderState old = storedState();
  const PreviewSettings& s = state.settings;
  const PreviewSettings& o = old.settings;
  if (state.textures[PreviewRenderState::kCamera].format !=
          old.textures[PreviewRenderState::kCamera].format ||
      state.textures[PreviewRenderState::kTooFast].format !=
          old.textures[PreviewRenderState::kTooFast].format ||
      state.tooFast != old.tooFast) {
    markShaderDirty();
  }
  bool moved = s.captureWidth != o.captureWidth || s.captureHeight != o.captureHeight ||
               s.captureHorizontalOffset != o.captureHorizontalOffset;
  for (int i = 0; i < 3; ++i) moved = moved || state.relativeAngles[i] != old.relativeAngles[i];
  if (moved) {
    // Motion reaches the spherical shader through its matrices while the quad stays put. In the
    // flat mode the matrices stay identity and the quad itself moves.
    if (s.sphericalProjection) {
      markUniformsDirty();
    } else {
      markGeometryDirty();
    }
  }
  if (s.sphericalProjection != o.sphericalProjection) {
    markShaderDirty();
    markUniformsDirty();
    markGeometryDirty();
  }
  // u_FGBounds is used in both modes, and the flat branch above marked only the geometry.
  if (s.captureWidth != o.captureWidth || s.captureHeight != o.captureHeight) markUniformsDirty();
  return state;
}

std::shared_ptr<plimo::renderer::TextureShader> EquirectCaptureLayer::createShader() {
  const PreviewRenderState state = storedState();
  return std::make_shared<EquirectCaptureShader>(
      getGl(), state.textures[PreviewRenderState::kCamera].format,
      state.settings.sphericalProjection, state.settings.edgeFade);
}

void EquirectCaptureLayer::beforeRender() {
  const PreviewRenderState state = storedState();
  setLayerTexture(0, state.tooFast ? state.textures[PreviewRenderState::kTooFast].texture
                                   : state.textures[PreviewRenderState::kCamera].texture);
  // The panorama is not put into sampler 1: it is the target of this draw.
}

void EquirectCaptureLayer::setUniforms(const std::shared_ptr<plimo::renderer::Material>& material) {
  const PreviewRenderState state = storedState();
  const glm::vec4 bounds = foregroundBounds(state);
  material->setUniformFloat4(kFGBounds, bounds[0], bounds[1], bounds[2], bounds[3]);
  // buildGeometry emits clip-space positions in this mode, so both matrices must be identity.
  if (!state.settings.sphericalProjection) {
    material->setUniformMatrix(names::kMVMatrix, glm::mat4(1.0f));
    material->setUniformMatrix(names::kPMatrix, glm::mat4(1.0f));
    return;
  }
  material->setUniformMatrix(names::kMVMatrix, sphericalModelView(state));
  material->setUniformMatrix(names::kPMatrix, cameraProjection(state));
  material->setUniformFloat(kFocalLength, focalLength(state));
}

void EquirectCaptureLayer::buildGeometry(const std::shared_ptr<plimo::renderer::RenderData>& data) {
  const PreviewRenderState state = storedState();
  LayerGeometry geometry;
  if (state.settings.sphericalProjection) {
    geometry.positions = {-1, 1, 0, 1, 1, 0, 1, -1, 0, -1, -1, 0};
    geometry.texCoords = {0, 1, 1, 1, 1, 0, 0, 0};
    geometry.indices = {0, 1, 2, 0, 2, 3};
    geometry.writeTo(*data);
    return;
  }
  // The target is 2 units wide for 360 degrees and 2 units high for 180, so a view 90 degrees wide
  // is 0.5 units.
  const float w = cameraHorizontalAngle(state) * 0.0055555557f;
  const float h = cameraVerticalAngle(state) * 0.011111111f;
  const float x0 =
      state.relativeAngles[0] / 180.0f - w / 2.0f - state.settings.captureHorizontalOffset / 180.0f;
  const float x1 = x0 + w;
  const float y0 = 2.0f * (h / 2.0f - 0.5f - state.relativeAngles[1] / 180.0f);
  const float y1 = y0 + h;
  appendQuad(geometry.positions, geometry.texCoords, geometry.indices, x0, x1, y0, y1);
  // A shift of 2 units is one full turn, so what is cut off at one edge reappears at the other.
  // With x0 = -1.2 and x1 = -0.7 the copy spans 0.8 to 1.3, of which 0.8 to 1 is visible.
  if (x0 < -1) {
    appendQuad(geometry.positions, geometry.texCoords, geometry.indices, x0 + 2, x1 + 2, y0, y1);
  }
  if (x1 > 1) {
    appendQuad(geometry.positions, geometry.texCoords, geometry.indices, x0 - 2, x1 - 2, y0, y1);
  }
  geometry.writeTo(*data);
}

}  // namespace immersive::preview

/*
 * Supplies fixed GLSL sources through the interface that otherwise composes them. The base class
 * stores a vertex and a fragment source and returns both on request, and the two built-in shaders
 * only choose which constants to pass up. Attribute, uniform and varying names in these texts are
 * a contract with the code that binds them, so renaming one means changing both sides.
 */
#include "effects-framework/renderer/shader/CustomTextureShader.h"

namespace plimo::renderer {
namespace {

// Has no model or view matrix of its own: u_MVPMatrix must already combine them. v_Color has to
// keep the same name and type in the fragment source below.
const char kVertexColorVertexSource[] =
    "\n                           precision mediump float;\n"
    "                           attribute vec3 a_Position;\n"
    "                           attribute vec3 a_Color;\n"
    "                           uniform mat4 u_MVPMatrix;\n"
    "                           \n"
    "                           varying vec4 v_Color;\n"
    "                           \n"
    "                           \n"
    "                           void main() {\n"
    "                                gl_Position = u_MVPMatrix * vec4(a_Position, 1.0);\n"
    "                               v_Color = vec4(a_Color, 1.0);\n"
    "                           }\n"
    "                           ";

// GLSL ES gives floats no default precision in fragment shaders, so the precision line is required
// there.
const char kVertexColorFragmentSource[] =
    "\n                           precision mediump float;\n"
    "                           varying vec4 v_Color;\n"
    "                           \n"
    "                           void main() {\n"
    "                               gl_FragColor = v_Color;\n"
    "                           }\n"
    "                           ";

// 120 vec4 keep the vertex uniforms within the 128 vectors GL ES 2.0 guarantees.
const char kParticleVertexSource[] = R"(
attribute vec3 a_Position;
attribute vec2 a_TexCoords;
attribute float a_ConstantIndex;
uniform vec4 u_CameraRight;
uniform vec4 u_CameraUp;
uniform mat4 u_VPMatrix;
uniform vec4 particles[120];
varying vec4 v_Color;
varying vec2 v_TexCoords;

void main() {
  int index = int(a_ConstantIndex);
  vec4 size = particles[index];
  vec4 placement = particles[index + 1];
  vec4 uv = particles[index + 2];
  float w = a_Position.x * size.z;
  float h = a_Position.y * size.w;
  float c = cos(placement.w);
  float s = sin(placement.w);
  float rx = w * c - h * s;
  float ry = w * s + h * c;
  vec4 position = vec4(placement.x, placement.y, a_Position.z + placement.z, 1.0) +
                  rx * u_CameraRight + ry * u_CameraUp;
  gl_Position = u_VPMatrix * position;
  v_TexCoords = vec2(a_TexCoords.x * uv.z + uv.x, a_TexCoords.y * uv.w + uv.y);
  v_Color = particles[index + 3];
}
)";

// u_Alpha fades the whole draw call: it scales only the alpha of the particle's colour before the
// texture is multiplied in, so red, green and blue are not premultiplied here.
const char kParticleFragmentSource[] = R"(precision mediump float;
uniform sampler2D u_Texture;
uniform float u_Alpha;
varying vec4 v_Color;
varying vec2 v_TexCoords;

void main() {
  vec4 color = v_Color;
  color.a *= u_Alpha;
  gl_FragColor = texture2D(u_Texture, v_TexCoords) * color;
}
)";

}  // namespace

// The logger is accepted but not used here. The sources are taken by value and moved into the
// members.
CustomTextureShader::CustomTextureShader(platform::ILogger&, std::string vertexSource,
                                         std::string fragmentSource)
    : vertexSource_(std::move(vertexSource)), fragmentSource_(std::move(fragmentSource)) {}

CustomTextureShader::~CustomTextureShader() = default;

std::pair<std::string, std::string> CustomTextureShader::composeShaderCode() {
  // Copies rather than moves, so the method can be called again with the same result.
  return {vertexSource_, fragmentSource_};
}

std::string CustomTextureShader::getSamplerUniformName(int unit) const {
  // With the single name "u_Texture", unit 0 gives that name and units 1 and -1 give an empty
  // string.
  if (unit < 0 || static_cast<size_t>(unit) >= textureNames_.size()) return std::string();
  return textureNames_[static_cast<size_t>(unit)];
}

VertexColorShader::VertexColorShader(platform::ILogger& logger)
    : CustomTextureShader(logger, kVertexColorVertexSource, kVertexColorFragmentSource) {}

// a_ConstantIndex counts vec4 entries, not particles: the particle at place 2 in the array starts
// at index 8. With four entries each, 120 entries hold 30 particles per draw, and the last one
// starts at 116.
ParticleShader::ParticleShader(platform::ILogger& logger)
    : CustomTextureShader(logger, kParticleVertexSource, kParticleFragmentSource) {
  // The position in this list is the texture unit, so the particle texture belongs on unit 0.
  setTextureNames({"u_Texture"});
}

}  // namespace plimo::renderer

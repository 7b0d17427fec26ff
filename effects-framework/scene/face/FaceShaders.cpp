/*
 * Supplies the GLSL source, vertex stage first, for two effects that sample an image where the
 * face mesh projects on screen. Both turn clip space into texture space by 0.5 * ndc + 0.5, so -1,
 * 0 and 1 become 0, 0.5 and 1. The distortion shader moves the geometry and keeps the lookup; the
 * refraction shader keeps the geometry and shifts the lookup.
 */
#include "effects-framework/scene/face/FaceShaders.h"

namespace plimo::scene {

std::pair<std::string, std::string> FaceDistortionShader::composeShaderCode() {
  // The lookup uses a_Position without offset or deformation matrix, so a moved vertex carries
  // along the pixels it covered before. Taking it from the displaced position would cancel the
  // effect.
  static const char* const kVertex = R"(attribute vec4 a_Position;
attribute vec3 a_Offset;
uniform mat4 u_STMatrix;
uniform mat4 u_MVPMatrix;
uniform mat4 u_DeformationMatrix;
uniform float u_DistortionStrength;
varying vec2 v_TexCoords;
void main() {
  vec4 displaced = vec4(a_Position.xyz + u_DistortionStrength * a_Offset, 1.0);
  gl_Position = (u_MVPMatrix * u_DeformationMatrix) * displaced;
  vec4 t = u_MVPMatrix * a_Position;
  v_TexCoords = 0.5 * (t.xy / t.w) + 0.5;
}
)";
  static const char* const kFragment = R"(precision mediump float;
uniform sampler2D u_Texture;
varying vec2 v_TexCoords;
void main() {
  gl_FragColor = texture2D(u_Texture, v_TexCoords);
}
)";
  return {kVertex, kFragment};
}

std::pair<std::string, std::string> FaceRefractionShader::composeShaderCode() {
  // v_ProjTexCoord stays undivided so that the division by w happens per fragment: x = 1 with w =
  // 2 gives 1.5 / 2 = 0.75.
  static const char* const kVertex = R"(attribute vec4 a_Position;
attribute vec3 a_Normal;
attribute vec2 a_TexCoords;
uniform mat4 u_MVPMatrix;
uniform mat4 u_MVMatrix;
uniform mat4 u_NormalMatrix;
uniform mat4 u_STMatrix;
varying vec4 v_ProjTexCoord;
varying vec2 v_TexCoords;
varying vec4 v_Normal;
varying vec4 v_Tangent;
const float PI = 3.14159;
void main() {
  float x = sin(a_TexCoords.x * PI - 0.5 * PI);
  float y = -sin(a_TexCoords.y * PI - 0.5 * PI);
  vec3 s = normalize(vec3(x, y, sqrt(1.0 - (x * x + y * y))));
  v_Normal.xyz = (u_NormalMatrix * vec4(0.0, 0.0, 1.0, 0.0)).xyz;
  v_Normal.w = (u_NormalMatrix * vec4(s, 0.0)).z;
  v_Tangent.xyz = (u_NormalMatrix * vec4(1.0, 0.0, 0.0, 0.0)).xyz;
  v_Tangent.w = 0.0;
  vec4 pos = u_MVPMatrix * a_Position;
  gl_Position = pos;
  v_ProjTexCoord.xyz = pos.xyz * 0.5 + 0.5 * pos.w;
  v_ProjTexCoord.w = pos.w;
  v_TexCoords = (u_STMatrix * vec4(a_TexCoords, 0.0, 1.0)).xy;
}
)";
  // dir has unit length, so at scale 1 the lookup shifts by at most 1/32 of the texture. A mask
  // alpha of 0 leaves the background unshifted.
  static const char* const kFragment = R"(precision mediump float;
uniform sampler2D u_Texture;
uniform sampler2D u_Texture1;
uniform sampler2D u_Texture2;
uniform vec2 u_refractionScale;
varying vec4 v_ProjTexCoord;
varying vec2 v_TexCoords;
varying vec4 v_Normal;
varying vec4 v_Tangent;
void main() {
  vec3 n = texture2D(u_Texture1, v_TexCoords).xyz * 2.0 - 1.0;
  vec3 normal = normalize(v_Normal.xyz);
  vec3 tangent = normalize(v_Tangent.xyz);
  vec3 binormal = cross(normal, tangent);
  vec3 dir = normalize(n.x * tangent + n.y * binormal + n.z * normal);
  vec2 offset = dir.xy / 32.0 * u_refractionScale * texture2D(u_Texture2, v_TexCoords).a;
  gl_FragColor = texture2D(u_Texture, v_ProjTexCoord.xy / v_ProjTexCoord.w + offset);
}
)";
  return {kVertex, kFragment};
}

}  // namespace plimo::scene

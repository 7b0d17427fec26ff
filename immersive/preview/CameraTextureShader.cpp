/*
 * Composes the GLSL that draws a camera image, either from one RGBA texture or from a luminance
 * and a chroma texture converted to RGB. The vertex code is the same for both; the fragment code
 * is put together from the format and, for two planes, from the context's extension string. The
 * sampler names returned here must match those declared in that code.
 */
#include "immersive/preview/CameraTextureShader.h"

#include <stdexcept>

#include <GLES2/gl2.h>

#include "effects-framework/renderer/gl/GlCall.h"
#include "immersive/preview/PreviewNames.h"

namespace immersive::preview {

namespace {

constexpr char kVertexSource[] =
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

// The matrix is written column by column, so red is Y + 1.57481 V and blue is Y + 1.8556 U. Chroma
// is stored around 0.5; with both chroma values at 0.5 the result is the grey (Y, Y, Y).
constexpr char kYuvToRgb[] =
    "  yuv.yz -= 0.5;\n"
    "  vec3 rgb = mat3(1.0, 1.0, 1.0, 0.0, -.18732, 1.8556, 1.57481, -.46813, 0.0) * yuv;\n"
    "  return vec4(rgb, 1.0);\n";

}  // namespace

std::string glExtensions(plimo::gl::GlContext& gl) {
  // Null means not asked yet. A failed query is stored as an empty string, so it is not repeated
  // on this context.
  if (gl.extensions == nullptr) {
    const GLubyte* text = plimo::renderer::gl::getString(gl, GL_EXTENSIONS);
    gl.extensions = text != nullptr ? reinterpret_cast<const char*>(text) : "";
  }
  return gl.extensions;
}

CameraTextureShader::CameraTextureShader(const plimo::gl::GlContext& gl, int format)
    : gl_(gl), format_(format) {}

CameraTextureShader::~CameraTextureShader() = default;

std::pair<std::string, std::string> CameraTextureShader::composeShaderCode() {
  // fragmentSource may fill in the extension string of the context it gets, so it works on a copy
  // and gl_ stays as constructed.
  plimo::gl::GlContext copy = gl_;
  std::string vertex = vertexSource();
  return {std::move(vertex), fragmentSource(copy, format_)};
}

std::string CameraTextureShader::getSamplerUniformName(int index) const {
  if (format_ == 1) {
    if (index == 0) return names::kYTexture;
    if (index == 1) return names::kUVTexture;
    return "";
  }
  return names::kTexture;
}

std::string CameraTextureShader::getSamplerTransformUniformName(int) const {
  return names::kSTMatrix;
}

std::string CameraTextureShader::vertexSource() const { return kVertexSource; }

std::string CameraTextureShader::fragmentSource(plimo::gl::GlContext& gl, int format) const {
  std::string source = "precision mediump float;\nvarying highp vec2 vTexCoord;\n";
  if (format == 0) {
    source += "uniform sampler2D s_Texture;\n";
  } else if (format == 1) {
    source += "uniform sampler2D s_YTexture;\nuniform sampler2D s_UVTexture;\n";
  } else {
    throw std::runtime_error("unhandled value");
  }
  source += "vec4 sampleTexture(vec2 texCoords) {\n";
  if (format == 0) {
    source += "  return texture2D(s_Texture, texCoords);\n";
  } else {
    // With the extension, planes can be red and red-green textures. Otherwise an alpha texture
    // gives Y in a, and a luminance-alpha texture gives its two values in r and a.
    if (glExtensions(gl).find("GL_EXT_texture_rg") != std::string::npos) {
      source +=
          "  vec3 yuv = vec3(texture2D(s_YTexture, texCoords).r,"
          " texture2D(s_UVTexture, texCoords).rg);\n";
    } else {
      source +=
          "  vec3 yuv = vec3(texture2D(s_YTexture, texCoords).a,"
          " texture2D(s_UVTexture, texCoords).ra);\n";
    }
    source += kYuvToRgb;
  }
  source += "}\nvoid main() {\n  gl_FragColor = sampleTexture(vTexCoord);\n}\n";
  return source;
}

}  // namespace immersive::preview

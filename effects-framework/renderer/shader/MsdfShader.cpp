/*
 * Writes the GLSL that turns a distance sample into coverage; the constructor picks the edge
 * formula once and the getters return the matching text.
 */
#include "effects-framework/renderer/shader/MsdfShader.h"

#include "effects-framework/renderer/shader/CodeWriter.h"

namespace plimo::renderer {

// The fixed form ramps over distances of -1/12 to 1/12: a median of 0.55 gives 0.05 * 6 + 0.5 =
// 0.8.
MsdfShader::MsdfShader(bool derivatives)
    : ShaderComponent({kColorPort, kColorPort}, {kColorPort}, "MsdfShader"),
      extensionText_(derivatives ? "#extension GL_OES_standard_derivatives : enable\n" : ""),
      returnLine_(derivatives ? "  return clamp(sigDist/fwidth(sigDist) + 0.5, 0.0, 1.0);"
                              : "  return clamp(sigDist * 6.0 + 0.5, 0.0, 1.0);") {}

std::string MsdfShader::getMainCode() const {
  return expand("{out0} = vec4({in0}.rgb, {in0}.a * msdf({in1}));\n");
}

std::string MsdfShader::getFunctionCode() const {
  return joinLines({"float msdf(vec4 sample) {",
                    "  float sigDist = max(min(sample.r, sample.g), min(max(sample.r, sample.g), "
                    "sample.b)) - 0.5;",
                    returnLine_, "}"});
}

}  // namespace plimo::renderer

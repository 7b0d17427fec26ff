/*
 * Builds the GLSL snippets that a shader graph is assembled from. Each constructor fixes the port
 * types and their order, and the text methods return templates in which {in0}, {out0} and named
 * constants stand for whatever is bound later. The inherited expand() fills them in at the moment
 * of the call, so a component's ports need their variables before its main text is asked for. Port
 * order in a constructor and the numbers in its template form one contract: reordering one without
 * the other swaps operands. Text that goes through expand() doubles its literal braces, while text
 * returned directly keeps them single.
 */
#include "effects-framework/renderer/shader/ShaderLibrary.h"

#include <stdexcept>
#include <vector>

#include "effects-framework/renderer/shader/CodeWriter.h"

namespace plimo::renderer {

AlphaBlend::AlphaBlend() : ShaderComponent({kColorPort, kFactorPort}, {kColorPort}, "AlphaBlend") {}

std::string AlphaBlend::getMainCode() const {
  return expand("{out0} = vec4({in0}.rgb, {in0}.a * {in1});");
}

AlphaTester::AlphaTester(float threshold)
    : ShaderComponent({kColorPort}, {kColorPort}, "AlphaTester") {
  // The threshold becomes a literal in the source (0.5 appears as 0.50), not a uniform, so a
  // different threshold means a different shader text.
  addConstant("const1", formatShaderFloat(threshold));
}

std::string AlphaTester::getMainCode() const {
  // The comparison is strict: with a threshold of 0.5, an alpha of exactly 0.5 is discarded.
  return expand("if ({in0}.a > {const1}) {{ {out0} = {in0}; }} else {{discard;}}");
}

AdditiveColorComposer::AdditiveColorComposer()
    : ShaderComponent({kColorPort, kColorPort}, {kColorPort}, "AdditiveColorComposer") {}

std::string AdditiveColorComposer::getMainCode() const {
  // in1 is weighted here, so it should arrive unpremultiplied. For example, 0.2 in in0 plus 0.8 at
  // alpha 0.5 in in1 gives 0.6. The sum is not clamped.
  return expand("{out0} = vec4({in0}.rgb + {in1}.rgb * {in1}.a, {in0}.a);");
}

ColorMultiplier::ColorMultiplier()
    : ShaderComponent({kColorPort, kColorPort}, {kColorPort}, "ColorMultiplier") {}

std::string ColorMultiplier::getMainCode() const {
  return expand("{out0} = {in0} * vec4({in1}.xyz, 1.0);");
}

NormalizeColor::NormalizeColor() : ShaderComponent({kColorPort}, {kColorPort}, "NormalizeColor") {}

std::string NormalizeColor::getMainCode() const {
  // The input is copied first and the work done on the output, because an input may be bound to
  // something read-only such as a varying. For a positive alpha step() yields 0, so the first
  // factor is 1 and rgb is divided: 0.25 at alpha 0.5 becomes 0.5. The clamp limits colours whose
  // rgb exceeds their alpha.
  return expand(
      "{out0} = {in0};{out0}.rgb *= (1.0 - step(0.0, -{out0}.a)) * (1.0 / {out0}.a);"
      "{out0}.rgb = clamp({out0}.rgb, vec3(0.0), vec3(1.0));");
}

ColorPremultiplier::ColorPremultiplier()
    : ShaderComponent({kColorPort}, {kColorPort}, "ColorPremultiplier") {}

std::string ColorPremultiplier::getMainCode() const {
  return expand("{out0} = vec4({in0}.rgb * {in0}.a, {in0}.a);");
}

// The unread colour input lets this component join a ColorProcessor chain, which refuses a child
// without a colour input.
ConstantColor::ConstantColor(float r, float g, float b, float a)
    : ShaderComponent({kColorPort}, {kColorPort}, "ConstantColor"), r_(r), g_(g), b_(b), a_(a) {
  addConstant("r", formatShaderFloat(r_));
  addConstant("g", formatShaderFloat(g_));
  addConstant("b", formatShaderFloat(b_));
  addConstant("a", formatShaderFloat(a_));
}

std::string ConstantColor::getMainCode() const {
  return expand("{out0} = vec4({r}, {g}, {b}, {a});");
}

PaintBlender::PaintBlender()
    : ShaderComponent({kColorPort, kColorPort, kFactorPort, kFactorPort, kFactorPort}, {kColorPort},
                      "PaintBlender") {}

std::string PaintBlender::getMainCode() const {
  return expand("{out0}.rgb = paint_color({in0}.rgb, {in1}.rgb); {out0}.a = {in1}.a;");
}

std::string PaintBlender::getFunctionCode() const {
  // The factors are written into the function body instead of being passed as arguments, so in2,
  // in3 and in4 must be bound to names visible outside main(), such as uniforms. in4 is a divisor
  // and must not be zero. With in3 = 1 and in4 = 0.5, a background luma of 0.75 gives an effect of
  // 1.5; with in3 = 0 the effect is 1 for any background.
  return expand(joinLines({"vec3 paint_color(vec3 background, vec3 color) {{",
                           "  float luma = dot(background.rgb, vec3(0.299, 0.587, 0.114));",
                           "  float effect = ((luma / ({in4}) - 1.0) * {in3} + 1.0);",
                           "  return 2.0 * {in4} * {in2} * effect * color.rgb;", "}}"}));
}

// A negative n yields no outputs, because the cast to size_t would otherwise turn it into a huge
// count.
RepeatValueX::RepeatValueX(int32_t kind, int32_t baseType, int32_t count, int n)
    : ShaderComponent({composer::PortType{kind, baseType, count}},
                      std::vector<composer::PortType>(n > 0 ? static_cast<size_t>(n) : 0,
                                                      composer::PortType{kind, baseType, count}),
                      "RepeatValueX" + std::to_string(n)),
      n_(n) {}

std::string RepeatValueX::getMainCode() const {
  const auto map = getPlaceholders();
  // Gives an empty string for a port without a variable, so the comparison below can run before
  // everything is bound.
  auto textOf = [&map](const std::string& key) {
    const auto found = map.find(key);
    return found == map.end() ? std::string() : found->second;
  };
  const std::string input = textOf("in0");
  std::vector<std::string> lines;
  for (int i = 0; i < n_; ++i) {
    const std::string out = "out" + std::to_string(i);
    // An output that shares the input's variable needs no copy, and assigning a read-only input to
    // itself would not compile. An unbound output beside a bound input still gets its line, and
    // expand() then throws for it.
    if (textOf(out) != input) lines.push_back("{" + out + "} = {in0};");
  }
  return expand(joinLines(lines));
}

ScreenProjector::ScreenProjector()
    : ShaderComponent({kPositionPort, kFactor2Port}, {kTexCoordPort}, "ScreenProjector") {}

std::string ScreenProjector::getMainCode() const {
  // Divides by w, then maps -1..1 to 0..1 around the centre: x = 2, w = 4 and a scale of 1 give
  // 0.5 * 0.5 + 0.5 = 0.75. w must not be zero.
  return expand("{out0} = vec2(0.5, 0.5) * {in1} * ({in0}.xy / {in0}.w) + vec2(0.5, 0.5);");
}

SphericalReflector::SphericalReflector()
    : ShaderComponent({kPositionPort, kNormalPort}, {kTexCoordPort}, "SphericalReflector") {}

std::string SphericalReflector::getMainCode() const {
  return expand("{out0} = sphericalReflectionCoords({in0}.xyz, {in1});");
}

std::string SphericalReflector::getFunctionCode() const {
  // This text skips expand(), so a placeholder added here would reach the GLSL unreplaced. The
  // normal is used as given and has to be of unit length. Position (0, 0, -1) with normal (0, 0,
  // 1) reflects to (0, 0, 1), so m is 4 and the result is the centre (0.5, 0.5).
  return joinLines({"vec2 sphericalReflectionCoords(vec3 position, vec3 normal) {",
                    "  vec3 skyDir = reflect(normalize(position), normal);",
                    "  vec3 v0 = vec3(skyDir.x, skyDir.y, skyDir.z + 1.0);",
                    "  float m = 2.0 * sqrt(dot(v0, v0));",
                    "  return vec2(vec2(skyDir.x, -skyDir.y) / m) + vec2(0.5, 0.5);", "}"});
}

TexCoordTransformer::TexCoordTransformer()
    : ShaderComponent({kTexCoordPort, kMatrixPort}, {kTexCoordPort}, "TexCoordTransformer") {}

std::string TexCoordTransformer::getMainCode() const {
  // With w = 1 the matrix's translation takes effect; the resulting w is dropped without a
  // division.
  return expand("{out0} = ({in1} * vec4({in0}, 0.0, 1.0)).xy;");
}

TextureSampler::TextureSampler()
    : ShaderComponent({kSampler2DPort, kTexCoordPort}, {kColorPort}, "TextureSampler") {}

std::string TextureSampler::getMainCode() const {
  return expand("{out0} = texture2D({in0}, {in1});");
}

TextureSamplerExternal::TextureSamplerExternal()
    : ShaderComponent({kExternalSamplerPort, kTexCoordPort}, {kColorPort},
                      "ExternalTextureSampler") {}

std::string TextureSamplerExternal::getExtensionCode() const {
  // GLSL wants #extension ahead of ordinary code, which is why this is a text of its own and not
  // part of the preamble.
  return "#extension GL_OES_EGL_image_external : require";
}

std::string TextureSamplerExternal::getMainCode() const {
  return expand("{out0} = texture2D({in0}, {in1});");
}

namespace {

// Runs while the base class arguments are built, so a bad count throws before the component exists
// and n_ - 1 is a valid table index later.
int checkedVectorCount(int n) {
  if (n < 1 || n > 4) throw std::invalid_argument("TransformVector: count must be 1 to 4");
  return n;
}

}  // namespace

TransformVector::TransformVector(int32_t kind, int n)
    : ShaderComponent({composer::PortType{kind, 0, checkedVectorCount(n)}, kMatrixPort},
                      {composer::PortType{kind, 0, n}}, "TransformVector"),
      n_(n) {}

std::string TransformVector::getMainCode() const {
  // Both tables are indexed by n - 1. n = 3 gives "({in1} * vec4({in0}, 0.0)).xyz", while n = 4
  // needs neither widening nor swizzle and gives "({in1} * {in0})".
  static const char* const kWidened[] = {"vec4({in0}, 0.0, 0.0, 0.0)", "vec4({in0}, 0.0, 0.0)",
                                         "vec4({in0}, 0.0)", "{in0}"};
  static const char* const kSwizzle[] = {".x", ".xy", ".xyz", ""};
  const auto at = static_cast<size_t>(n_ - 1);
  return expand(std::string("{out0} = ({in1} * ") + kWidened[at] + ")" + kSwizzle[at] + ";");
}

VectorNormalizer::VectorNormalizer(int32_t kind, int32_t count)
    : ShaderComponent({composer::PortType{kind, 0, count}}, {composer::PortType{kind, 0, count}},
                      "VectorNormalizer") {}

std::string VectorNormalizer::getMainCode() const { return expand("{out0} = normalize({in0});"); }

}  // namespace plimo::renderer

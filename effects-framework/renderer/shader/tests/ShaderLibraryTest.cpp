// Every library component's name, ports and expanded texts, with its ports bound to variables
// named i<n> and o<n>.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wemble/Format.h>

#include "effects-framework/common/composer/Exception.h"
#include "effects-framework/renderer/shader/GlslContext.h"
#include "effects-framework/renderer/shader/ShaderLibrary.h"

namespace plimo::renderer {
namespace {

using composer::PortType;

// Inputs and outputs are numbered separately from 0, so {in1} expands to i1 and {out0} to o0. Call
// it before getMainCode, because expanding a component with unbound ports throws, as
// ExpansionErrors shows.
void bindPorts(ShaderComponent& component) {
  const auto& inputs = component.getInputs();
  for (size_t i = 0; i < inputs.size(); ++i) {
    inputs[i]->setVariable(makeBuiltinVariable(inputs[i]->getType(), "i" + std::to_string(i)));
  }
  const auto& outputs = component.getOutputs();
  for (size_t i = 0; i < outputs.size(); ++i) {
    outputs[i]->setVariable(makeBuiltinVariable(outputs[i]->getType(), "o" + std::to_string(i)));
  }
}

// Keeps the port order, so the comparison in the table is by position.
std::vector<PortType> typesOf(const std::vector<composer::PortPtr>& ports) {
  std::vector<PortType> types;
  for (const auto& port : ports) types.push_back(port->getType());
  return types;
}

// The size check comes first so that b[i] stays in range. Two empty lists are equal, which the
// RepeatValueX0 row needs for its outputs. The callers write EXPECT_TRUE(x == y), so the operator
// is looked up here and not inside gtest's templates.
bool operator==(const std::vector<PortType>& a, const std::vector<PortType>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

TEST(ShaderLibraryTest, EachComponentExpandsItsTemplate) {
  // One row of the table. make is a factory, so a component is built only when its row runs, under
  // that row's trace. main is the text after expansion with the names from bindPorts, and an empty
  // extension means the component asks for none.
  struct Case {
    std::function<ShaderComponentPtr()> make;
    std::string name;
    std::vector<PortType> inputs;
    std::vector<PortType> outputs;
    std::string main;
    std::string extension;
  };
  // Mirrors how TransformVector and VectorNormalizer turn two arguments into a port type: the
  // first goes in front, the second goes last, and 0 sits between them, so (2, 3) gives {2, 0, 3}.
  const PortType kNormal3{2, 0, 3};
  // Floats are written with two decimals, so AlphaTester(0.004f) expands like 0.0f, and 0.126
  // becomes 0.13. TransformVector pads its input with zeros up to a vec4 and then cuts the result
  // back: size 2 adds two zeros and takes .xy, while size 4 needs neither. TexCoordTransformer
  // pads with 0.0 and 1.0 instead, so the matrix's translation takes effect there. The last
  // argument of RepeatValueX is the number of outputs and becomes part of its name; with 0 the
  // text is empty.
  const Case cases[] = {
      {[] { return std::make_shared<AlphaBlend>(); },
       "AlphaBlend",
       {kColorPort, kFactorPort},
       {kColorPort},
       "o0 = vec4(i0.rgb, i0.a * i1);",
       ""},
      {[] { return std::make_shared<AlphaTester>(0.5f); },
       "AlphaTester",
       {kColorPort},
       {kColorPort},
       "if (i0.a > 0.50) { o0 = i0; } else {discard;}",
       ""},
      {[] { return std::make_shared<AlphaTester>(0.0f); },
       "AlphaTester",
       {kColorPort},
       {kColorPort},
       "if (i0.a > 0.00) { o0 = i0; } else {discard;}",
       ""},
      {[] { return std::make_shared<AlphaTester>(0.004f); },
       "AlphaTester",
       {kColorPort},
       {kColorPort},
       "if (i0.a > 0.00) { o0 = i0; } else {discard;}",
       ""},
      {[] { return std::make_shared<AdditiveColorComposer>(); },
       "AdditiveColorComposer",
       {kColorPort, kColorPort},
       {kColorPort},
       "o0 = vec4(i0.rgb + i1.rgb * i1.a, i0.a);",
       ""},
      {[] { return std::make_shared<ColorMultiplier>(); },
       "ColorMultiplier",
       {kColorPort, kColorPort},
       {kColorPort},
       "o0 = i0 * vec4(i1.xyz, 1.0);",
       ""},
      {[] { return std::make_shared<NormalizeColor>(); },
       "NormalizeColor",
       {kColorPort},
       {kColorPort},
       "o0 = i0;o0.rgb *= (1.0 - step(0.0, -o0.a)) * (1.0 / o0.a);"
       "o0.rgb = clamp(o0.rgb, vec3(0.0), vec3(1.0));",
       ""},
      {[] { return std::make_shared<ColorPremultiplier>(); },
       "ColorPremultiplier",
       {kColorPort},
       {kColorPort},
       "o0 = vec4(i0.rgb * i0.a, i0.a);",
       ""},
      {[] { return std::make_shared<ConstantColor>(0.5f, 0.5f, 0.5f, 1.0f); },
       "ConstantColor",
       {kColorPort},
       {kColorPort},
       "o0 = vec4(0.50, 0.50, 0.50, 1.00);",
       ""},
      {[] { return std::make_shared<ConstantColor>(-2.5f, 0.001f, 0.126f, 1.0f); },
       "ConstantColor",
       {kColorPort},
       {kColorPort},
       "o0 = vec4(-2.50, 0.00, 0.13, 1.00);",
       ""},
      {[] { return std::make_shared<PaintBlender>(); },
       "PaintBlender",
       {kColorPort, kColorPort, kFactorPort, kFactorPort, kFactorPort},
       {kColorPort},
       "o0.rgb = paint_color(i0.rgb, i1.rgb); o0.a = i1.a;",
       ""},
      {[] { return std::make_shared<RepeatValueX>(0, 0, 2, 2); },
       "RepeatValueX2",
       {kTexCoordPort},
       {kTexCoordPort, kTexCoordPort},
       "o0 = i0;\no1 = i0;\n",
       ""},
      {[] { return std::make_shared<RepeatValueX>(0, 0, 2, 0); },
       "RepeatValueX0",
       {kTexCoordPort},
       {},
       "",
       ""},
      {[] { return std::make_shared<ScreenProjector>(); },
       "ScreenProjector",
       {kPositionPort, kFactor2Port},
       {kTexCoordPort},
       "o0 = vec2(0.5, 0.5) * i1 * (i0.xy / i0.w) + vec2(0.5, 0.5);",
       ""},
      {[] { return std::make_shared<SphericalReflector>(); },
       "SphericalReflector",
       {kPositionPort, kNormalPort},
       {kTexCoordPort},
       "o0 = sphericalReflectionCoords(i0.xyz, i1);",
       ""},
      {[] { return std::make_shared<TexCoordTransformer>(); },
       "TexCoordTransformer",
       {kTexCoordPort, kMatrixPort},
       {kTexCoordPort},
       "o0 = (i1 * vec4(i0, 0.0, 1.0)).xy;",
       ""},
      {[] { return std::make_shared<TextureSampler>(); },
       "TextureSampler",
       {kSampler2DPort, kTexCoordPort},
       {kColorPort},
       "o0 = texture2D(i0, i1);",
       ""},
      {[] { return std::make_shared<TextureSamplerExternal>(); },
       "ExternalTextureSampler",
       {kExternalSamplerPort, kTexCoordPort},
       {kColorPort},
       "o0 = texture2D(i0, i1);",
       "#extension GL_OES_EGL_image_external : require"},
      {[] { return std::make_shared<TransformVector>(7, 1); },
       "TransformVector",
       {PortType{7, 0, 1}, kMatrixPort},
       {PortType{7, 0, 1}},
       "o0 = (i1 * vec4(i0, 0.0, 0.0, 0.0)).x;",
       ""},
      {[] { return std::make_shared<TransformVector>(0, 2); },
       "TransformVector",
       {kTexCoordPort, kMatrixPort},
       {kTexCoordPort},
       "o0 = (i1 * vec4(i0, 0.0, 0.0)).xy;",
       ""},
      {[] { return std::make_shared<TransformVector>(2, 3); },
       "TransformVector",
       {kNormal3, kMatrixPort},
       {kNormal3},
       "o0 = (i1 * vec4(i0, 0.0)).xyz;",
       ""},
      {[] { return std::make_shared<TransformVector>(7, 4); },
       "TransformVector",
       {kPositionPort, kMatrixPort},
       {kPositionPort},
       "o0 = (i1 * i0);",
       ""},
      {[] { return std::make_shared<VectorNormalizer>(2, 3); },
       "VectorNormalizer",
       {kNormal3},
       {kNormal3},
       "o0 = normalize(i0);",
       ""},
  };
  for (const Case& c : cases) {
    // The name alone does not identify a row, since AlphaTester and TransformVector occur several
    // times; the expected text narrows it down.
    SCOPED_TRACE(c.name + ": " + c.main);
    const ShaderComponentPtr component = c.make();
    EXPECT_EQ(component->getName(), c.name);
    EXPECT_TRUE(typesOf(component->getInputs()) == c.inputs);
    EXPECT_TRUE(typesOf(component->getOutputs()) == c.outputs);
    // Names and port types can be read from a fresh component, but the texts below need every port
    // to have a variable.
    bindPorts(*component);
    EXPECT_EQ(component->getMainCode(), c.main);
    EXPECT_EQ(component->getExtensionCode(), c.extension);
    // Function code is not part of the table; the next test covers it for three of the components.
    EXPECT_EQ(component->getPreambleCode(), "");
  }
}

// Function texts go through the same expansion as the main code. paint_color takes only the two
// colours as parameters and reads the three factor ports directly, so inputs 2, 3 and 4 appear in
// its body as i2, i3 and i4. Renaming a port's variable therefore changes the function text too.
TEST(ShaderLibraryTest, FunctionTextsReadTheirUniformsByName) {
  auto paint = std::make_shared<PaintBlender>();
  bindPorts(*paint);
  EXPECT_EQ(paint->getFunctionCode(),
            "vec3 paint_color(vec3 background, vec3 color) {\n"
            "  float luma = dot(background.rgb, vec3(0.299, 0.587, 0.114));\n"
            "  float effect = ((luma / (i4) - 1.0) * i3 + 1.0);\n"
            "  return 2.0 * i4 * i2 * effect * color.rgb;\n"
            "}\n");
  // No bindPorts here: this function works on its parameters alone, so the text comes out although
  // the ports have no variables.
  auto reflector = std::make_shared<SphericalReflector>();
  EXPECT_EQ(reflector->getFunctionCode(),
            "vec2 sphericalReflectionCoords(vec3 position, vec3 normal) {\n"
            "  vec3 skyDir = reflect(normalize(position), normal);\n"
            "  vec3 v0 = vec3(skyDir.x, skyDir.y, skyDir.z + 1.0);\n"
            "  float m = 2.0 * sqrt(dot(v0, v0));\n"
            "  return vec2(vec2(skyDir.x, -skyDir.y) / m) + vec2(0.5, 0.5);\n"
            "}\n");
  EXPECT_EQ(std::make_shared<TextureSampler>()->getFunctionCode(), "");
}

// An output that holds the input's own variable already has the value, and copying would assign a
// variable to itself, so its line is left out.
TEST(ShaderLibraryTest, RepeatValueXCopiesOnlyToOutputsWithVariablesOfTheirOwn) {
  auto repeat = std::make_shared<RepeatValueX>(0, 0, 2, 3);
  bindPorts(*repeat);
  // Output 1 now shares i0. The other outputs keep their numbers, so the text goes from o0
  // straight to o2.
  repeat->getOutput(1)->setVariable(repeat->getInput(0)->getVariable());
  EXPECT_EQ(repeat->getMainCode(), "o0 = i0;\no2 = i0;\n");
  // Once all three outputs share the input's variable there is nothing left to copy, and the main
  // code is empty.
  for (unsigned i = 0; i < 3; ++i) {
    repeat->getOutput(i)->setVariable(repeat->getInput(0)->getVariable());
  }
  EXPECT_EQ(repeat->getMainCode(), "");
}

TEST(ShaderLibraryTest, ExpansionErrors) {
  // None of the ports is bound, yet the message names {in0}, although {out0} stands first in the
  // sampler's text. The reported port thus does not follow the order of the template.
  auto unbound = std::make_shared<TextureSampler>();
  try {
    unbound->getMainCode();
    FAIL() << "expanded without variables";
  } catch (const composer::Exception& e) {
    EXPECT_EQ(std::string(e.what()), "TextureSampler: port {in0} has no variable");
  }
  // The second argument is the vector size. The table builds sizes 1 to 4; the values just
  // outside, 5 and 0, are refused by the constructor itself, before any expansion.
  EXPECT_THROW(TransformVector(7, 5), std::invalid_argument);
  EXPECT_THROW(TransformVector(7, 0), std::invalid_argument);
}

// Placeholders by name from a component's map; the template rules are the format engine's.
TEST(ShaderLibraryTest, TemplateBracesAndNames) {
  // Opens expand to arbitrary text, with one input, one output and one constant to refer to.
  class Templated : public ShaderComponent {
   public:
    explicit Templated(std::string text)
        : ShaderComponent({kColorPort}, {kColorPort}, "Templated"), text_(std::move(text)) {
      // Constants are found by name just like ports, so {k} is replaced by 1.00.
      addConstant("k", "1.00");
    }
    std::string getMainCode() const override { return expand(text_); }

   private:
    std::string text_;
  };
  auto make = [](const std::string& text) {
    auto component = std::make_shared<Templated>(text);
    bindPorts(*component);
    return component;
  };
  // Doubled braces come out as single ones, while single braces enclose a name: {out0}, {in0} and
  // {k} become o0, i0 and 1.00.
  EXPECT_EQ(make("{{ {out0} = {in0} * {k}; }}")->getMainCode(), "{ o0 = i0 * 1.00; }");
  // A well-formed placeholder with an unknown name fails in the lookup and gives out_of_range;
  // broken brace syntax, below, gives the format engine's own exception.
  EXPECT_THROW(make("{missing}")->getMainCode(), std::out_of_range);
  // In order: an empty name, a closing brace with no opening one, a placeholder that never ends,
  // and an opening brace inside a name.
  for (const char* malformed : {"{}", "a } b", "{in0", "{in0{"}) {
    EXPECT_THROW(make(malformed)->getMainCode(), wemble::BadFormatArg) << malformed;
  }
}

}  // namespace
}  // namespace plimo::renderer

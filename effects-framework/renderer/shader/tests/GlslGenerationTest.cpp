// GLSL text assembly: statement splitting and indentation, line joining, the type table, the
// variable factories and declarations, and whole stage sources of small graphs.
#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "effects-framework/common/InvariantException.h"
#include "effects-framework/renderer/ShaderProgram.h"
#include "effects-framework/renderer/shader/CodeWriter.h"
#include "effects-framework/renderer/shader/GlslContext.h"
#include "effects-framework/renderer/shader/ShaderLibrary.h"

namespace plimo::renderer {
namespace {

using composer::PortPtr;
using composer::PortType;

// Exact strings are the measure here: helpers are called with small inputs, and later tests build
// component graphs that generateShaderSources() turns into a vertex and a fragment text. This
// function serves the first test by passing the text through writeCode() into a new CodeStream, so
// no output carries over between cases. A nested writer indents by two spaces, while the top one
// adds no indentation.
std::string written(const std::string& text, bool nested) {
  CodeStream stream;
  const CodeWriter top(stream);
  writeCode(nested ? top.nested() : top, text);
  return stream.out.str();
}

TEST(GlslGenerationTest, WriteCodePutsEveryStatementOnALineOfItsOwn) {
  struct Case {
    std::string text;
    bool nested;
    std::string expected;
  };
  // A piece ends after a semicolon or at the end of the text, loses its leading whitespace and
  // gets a newline. Newlines inside a piece stay: "f() {\n  x;" is one piece and "}\n" the next,
  // whose own newline plus the added one give the blank line at the end. In "a;;b;" the second
  // semicolon does not form a line by itself but stays in front of b.
  const Case cases[] = {
      {"", false, ""},
      {"void main() {", false, "void main() {\n"},
      {"a = b;c = d;", true, "  a = b;\n  c = d;\n"},
      {"   a = b;\n\t c = d;", true, "  a = b;\n  c = d;\n"},
      {"a;;b;", false, "a;\n;b;\n"},
      {"f() {\n  x;\n}\n", false, "f() {\n  x;\n}\n\n"},
      {"#define X 1\n", false, "#define X 1\n\n"},
      {std::string(kFragmentShaderPreamble), false,
       "precision mediump float;\n#define PLIMO_LOWP lowp\n#define PLIMO_MEDIUMP mediump\n"
       "#define PLIMO_HIGHP highp\n\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(written(c.text, c.nested), c.expected) << c.text;
}

TEST(GlslGenerationTest, JoinLinesDropsEmptyLines) {
  EXPECT_EQ(joinLines({}), "");
  // Empty lines go even from inside an element, as in "b\n\nc", and "d\n" does not end up with two
  // newlines. The result of a non-empty join ends with a newline.
  EXPECT_EQ(joinLines({"", "a", "b\n\nc", "\n", "d\n"}), "a\nb\nc\nd\n");
}

TEST(GlslGenerationTest, ShaderFloatsHaveTwoDecimals) {
  EXPECT_EQ(formatShaderFloat(0.5f), "0.50");
  EXPECT_EQ(formatShaderFloat(1.0f), "1.00");
  // Two decimals limit what a constant can express: 0.001 is written as zero, and 0.996 below
  // rounds up to 1.00.
  EXPECT_EQ(formatShaderFloat(0.001f), "0.00");
  EXPECT_EQ(formatShaderFloat(-2.5f), "-2.50");
  EXPECT_EQ(formatShaderFloat(0.996f), "1.00");
}

TEST(GlslGenerationTest, TypeNames) {
  struct Case {
    PortType type;
    const char* text;
  };
  // The three numbers are kind, base type and count. Kind 1 gives matrices, where base 0, 1 or 2
  // selects no prefix, "i" or "u". Kinds 3, 4 and 5 give sampler names with base 2, while the
  // other bases tried give an empty string and no exception. The remaining kinds listed give a
  // scalar for count 1 and a vector otherwise: {0, 1, 3} is "i" + "vec" + 3. The count is not
  // checked, hence vec7.
  const Case cases[] = {
      {{1, 0, 4}, "mat4"},
      {{1, 1, 3}, "imat3"},
      {{1, 2, 2}, "umat2"},
      {{3, 2, 2}, "sampler2D"},
      {{4, 2, 2}, "samplerExternalOES"},
      {{5, 2, 1}, "sampler2DRect"},
      {{3, 0, 2}, ""},
      {{4, 5, 2}, ""},
      {{6, 0, 4}, "vec4"},
      {{8, 0, 1}, "float"},
      {{0, 1, 1}, "int"},
      {{0, 1, 3}, "ivec3"},
      {{2, 2, 1}, "uint"},
      {{2, 2, 2}, "uvec2"},
      {{0, 0, 7}, "vec7"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(glslTypeName(c.type), c.text) << c.type.kind << c.type.baseType << c.type.count;
  }
  // Bases 3 to 7 are known values without a GLSL name here and raise InvariantException. Values
  // outside the range, such as -1 and 8 below, take another path with its own message.
  for (int base = 3; base <= 7; ++base) {
    EXPECT_THROW(glslTypeName({0, base, 4}), InvariantException) << base;
    EXPECT_THROW(glslTypeName({1, base, 4}), InvariantException) << base;
  }
  for (int base : {-1, 8}) {
    try {
      glslTypeName({0, base, 4});
      FAIL() << base;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "unhandled value");
    }
    // The uniform factory asks for the type text while building the variable, so a bad base type
    // fails here and not later in getDeclaration().
    EXPECT_THROW(makeUniformVariable({1, base, 4}, "u", 0), std::runtime_error);
  }
}

TEST(GlslGenerationTest, VariableFactoriesAndDeclarations) {
  // The last argument selects the precision word: 0 writes none, 2 mediump and 3 highp, as the
  // next declarations show.
  EXPECT_EQ(makeUniformVariable(kMatrixPort, "u_MVPMatrix", 0)->getDeclaration(),
            "uniform mat4 u_MVPMatrix;");
  EXPECT_EQ(makeAttributeVariable(kTexCoordPort, "a_TexCoords", 3)->getDeclaration(),
            "attribute highp vec2 a_TexCoords;");
  EXPECT_EQ(makeVaryingVariable(kTexCoordPort, "v_TexCoords", 2)->getDeclaration(),
            "varying mediump vec2 v_TexCoords;");
  EXPECT_EQ(makeUniformVariable(kSampler2DPort, "u_Texture", 0)->getDeclaration(),
            "uniform sampler2D u_Texture;");
  // A type whose name is empty yields an empty declaration, not a broken line such as "uniform
  // u_Texture;".
  EXPECT_EQ(makeUniformVariable({3, 0, 2}, "u_Texture", 0)->getDeclaration(), "");
  const auto local = makeLocalVariable(kColorPort, "var0", 0);
  EXPECT_EQ(local->getDeclaration(), "vec4 var0;");
  EXPECT_EQ(local->getScope(), kLocalScope);
  const auto builtin = makeBuiltinVariable({0, 9, 4}, "gl_Position");  // no type text asked
  // GLSL predeclares gl_Position, so the empty declaration keeps it from being declared again in
  // the source.
  EXPECT_EQ(builtin->getDeclaration(), "");
  EXPECT_EQ(builtin->getScope(), kGlobalScope);
}

TEST(GlslGenerationTest, ContextNumbersLocalsAndKeepsEachVariableOnce) {
  GlslContext context;
  const auto first = context.createVariable(kColorPort);
  const auto second = context.createVariable(kTexCoordPort);
  EXPECT_EQ(first->getName(), "var0");
  EXPECT_EQ(second->getName(), "var1");
  EXPECT_EQ(second->getDeclaration(), "vec2 var1;");
  // Creating a variable numbers it but does not register it. The list follows the order of the
  // first addVariable() calls, so var1 comes before var0 here, and the repeated add changes
  // nothing.
  context.addVariable(second);
  context.addVariable(first);
  context.addVariable(second);
  ASSERT_EQ(context.getVariables().size(), 2u);
  EXPECT_EQ(context.getVariables()[0], second);
  // The counter belongs to the context, so a new one starts at var0 again.
  EXPECT_EQ(GlslContext().createVariable(kColorPort)->getName(), "var0");
}

TEST(GlslGenerationTest, EmptyStagesAreJustMainAndThePreamble) {
  // Both stage roots exist from the start, which is why the tests can dereference them without
  // setting any.
  CodeShaderComponents code;
  const auto [vertex, fragment] = generateShaderSources(code);
  EXPECT_EQ(vertex, "void main() {\n}\n");
  EXPECT_EQ(fragment,
            "precision mediump float;\n#define PLIMO_LOWP lowp\n#define PLIMO_MEDIUMP mediump\n"
            "#define PLIMO_HIGHP highp\n\nvoid main() {\n}\n");
}

// One constant colour written to gl_FragColor, byte for byte.
TEST(GlslGenerationTest, SingleComponentSourceIsExact) {
  CodeShaderComponents code;
  ShaderComponent& root = *code.getFragmentComponent();
  auto color = std::make_shared<ConstantColor>(1.0f, 0.0f, 0.25f, 1.0f);
  root.addComponent(color);
  // The input port still gets its uniform declaration, although the text written by ConstantColor
  // does not read it. Precision 1 appears there as lowp.
  const PortPtr tint = root.exposeInputVariable(makeUniformVariable(kColorPort, "u_Tint", 1));
  const PortPtr out = root.exposeVariable(makeBuiltinVariable(kColorPort, "gl_FragColor"));
  root.connect(tint, color->getInput(0));
  root.connect(color->getOutput(0), out);
  const auto [vertex, fragment] = generateShaderSources(code);
  EXPECT_EQ(vertex, "void main() {\n}\n");
  // The colour's output is connected straight to the built-in, so the assignment targets
  // gl_FragColor and no local appears. The line holding just two spaces is part of the exact text.
  EXPECT_EQ(fragment,
            "precision mediump float;\n#define PLIMO_LOWP lowp\n#define PLIMO_MEDIUMP mediump\n"
            "#define PLIMO_HIGHP highp\n\n"
            "uniform lowp vec4 u_Tint;\n"
            "void main() {\n"
            "  gl_FragColor = vec4(1.00, 0.00, 0.25, 1.00);\n"
            "  \n"
            "}\n");
}

// a -> (b, c): the output of a feeds two inputs through one shared local, declared once;
// locals are numbered per stage.
TEST(GlslGenerationTest, SharedVariablesAreDeclaredOnceAndNumberedPerStage) {
  CodeShaderComponents code;
  ShaderComponent& fragment = *code.getFragmentComponent();
  auto source = std::make_shared<ConstantColor>(0.5f, 0.5f, 0.5f, 1.0f);
  auto left = std::make_shared<ColorPremultiplier>();
  auto right = std::make_shared<ColorMultiplier>();
  for (const auto& c :
       {ShaderComponentPtr(source), ShaderComponentPtr(left), ShaderComponentPtr(right)}) {
    fragment.addComponent(c);
  }
  const PortPtr sourceIn =
      fragment.exposeInputVariable(makeUniformVariable(kColorPort, "u_Base", 0));
  fragment.connect(sourceIn, source->getInput(0));
  fragment.connect(source->getOutput(0), left->getInput(0));
  fragment.connect(source->getOutput(0), right->getInput(0));
  // The multiplier reads both the source and the premultiplied colour, so it has to run last. Two
  // values pass between components, which accounts for exactly two locals.
  fragment.connect(left->getOutput(0), right->getInput(1));
  fragment.connect(right->getOutput(0),
                   fragment.exposeVariable(makeBuiltinVariable(kColorPort, "gl_FragColor")));

  ShaderComponent& vertexRoot = *code.getVertexComponent();
  auto transform = std::make_shared<TransformVector>(7, 4);
  vertexRoot.addComponent(transform);
  vertexRoot.connect(
      vertexRoot.exposeInputVariable(makeAttributeVariable(kPositionPort, "a_Position", 0)),
      transform->getInput(0));
  // Input 0 takes the vector and input 1 the matrix; the generated product puts the matrix on the
  // left.
  vertexRoot.connect(
      vertexRoot.exposeInputVariable(makeUniformVariable(kMatrixPort, "u_MVPMatrix", 0)),
      transform->getInput(1));
  // With a second component behind it, the transform can no longer write gl_Position directly and
  // has to hand its result over in a local.
  auto normalizer = std::make_shared<VectorNormalizer>(7, 4);
  vertexRoot.addComponent(normalizer);
  vertexRoot.connect(transform->getOutput(0), normalizer->getInput(0));
  vertexRoot.connect(normalizer->getOutput(0),
                     vertexRoot.exposeVariable(makeBuiltinVariable(kPositionPort, "gl_Position")));

  const auto [vertexText, fragmentText] = generateShaderSources(code);
  auto count = [](const std::string& text, const std::string& what) {
    size_t n = 0;
    // The search resumes one character after each hit and stops at npos, so overlapping matches
    // would count too.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  // Fragment: var0 and var1 are the two locals (order of unrelated components is free).
  EXPECT_EQ(count(fragmentText, "  vec4 var0;\n"), 1u);
  EXPECT_EQ(count(fragmentText, "  vec4 var1;\n"), 1u);
  EXPECT_EQ(count(fragmentText, "vec4 var2;"), 0u);
  EXPECT_EQ(count(fragmentText, "uniform vec4 u_Base;\n"), 1u);
  // A declaration would end in "gl_FragColor;", whereas the assignment continues with " = ", so
  // this count detects a redeclared built-in.
  EXPECT_EQ(count(fragmentText, "gl_FragColor;"), 0u);
  // The source runs before both of its readers.
  const size_t sourceAt = fragmentText.find("= vec4(0.50, 0.50, 0.50, 1.00);");
  EXPECT_LT(sourceAt, fragmentText.find("vec4(var"));
  EXPECT_LT(fragmentText.find(" * var"), fragmentText.find("gl_FragColor = "));
  // Vertex: its own var0.
  EXPECT_EQ(count(vertexText, "  vec4 var0;\n"), 1u);
  EXPECT_NE(vertexText.find("  var0 = (u_MVPMatrix * a_Position);\n"), std::string::npos);
  EXPECT_NE(vertexText.find("  gl_Position = normalize(var0);\n"), std::string::npos);
  // Attributes and uniforms are global in GLSL and must stand ahead of main, unlike the indented
  // locals inside it.
  EXPECT_LT(vertexText.find("attribute vec4 a_Position;\n"), vertexText.find("void main"));
  EXPECT_LT(vertexText.find("uniform mat4 u_MVPMatrix;\n"), vertexText.find("void main"));
  EXPECT_EQ(count(vertexText, "gl_Position;"), 0u);
}

}  // namespace
}  // namespace plimo::renderer

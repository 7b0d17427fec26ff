// Shaders with caller-given GLSL on the real GL ES 2.0 context: sources handed back byte for
// byte, sampler names from the caller's list, vertex colours drawn at alpha 1, and the particle
// shader drawing one filled particle slot where its quad projects.
#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>

#include "effects-framework/renderer/ShaderProgram.h"
#include "effects-framework/renderer/gl/GlCall.h"
#include "effects-framework/renderer/shader/CustomTextureShader.h"
#include "testing/gl/Pixels.h"
#include "testing/glrecorder/DrawRenderData.h"
#include "testing/glrecorder/RendererTest.h"

namespace plimo::renderer {
namespace {

using testsupport::readPixel;
using testsupport::Rgba;

// Shaders are linked on the fixture's context, drawn into a small offscreen target and judged by
// pixels read back from it. The path is the same for both drawing tests: link() composes and
// links, a RenderData receives its vertex and index streams, the program is made current, its
// uniforms are set, and drawRenderData() draws. Both tests finish by putting the current program
// and the two buffer bindings back to 0.
class CustomTextureShaderTest : public testsupport::RendererTest {
 protected:
  std::unique_ptr<ShaderProgram> link(TextureShader& shader) {
    // The pair holds the vertex source first and the fragment source second.
    const auto [vertex, fragment] = shader.composeShaderCode();
    auto program = std::make_unique<ShaderProgram>(context, makeVertexShader(context, vertex),
                                                   makeFragmentShader(context, fragment));
    // ADD_FAILURE marks the test as failed without leaving the method, so a program comes back
    // even after a compile or link report. Callers therefore assert isLinked() before they draw.
    for (const auto& report : shaderLogger.reports) ADD_FAILURE() << report.message;
    return program;
  }

  // One quad over the whole target with one more stream of `components` floats per vertex.
  std::unique_ptr<RenderData> quad(LayoutField extra, const std::vector<float>& values,
                                   int components) {
    // The position takes three floats; the extra stream follows it in the layout.
    ElementStream::ElementLayout vertexLayout;
    vertexLayout.add(VertexStream::PosField(3));
    vertexLayout.add(extra);
    ElementStream::ElementLayout indexLayout;
    indexLayout.add(IndexStream::IndexField());
    auto data = std::make_unique<RenderData>(context, vertexLayout, indexLayout, true, 0);
    const float positions[] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
    // Two triangles share the diagonal from corner 0 to corner 2 and cover the full clip-space
    // square.
    const unsigned short indices[] = {0, 1, 2, 0, 2, 3};
    // The streams get room for four vertices here, before the putFloat calls fill them.
    for (auto& [semantic, stream] : data->vertexStreams) stream.resize(4);
    data->vertexStreams.at(LayoutField::kPosition)
        .putFloat(LayoutField::kPosition, positions, 0, 0, 4);
    // The vertex count follows from the data: 12 floats at 3 components make 4 vertices. The
    // values must fill all four corners, as the quad is drawn with four vertices.
    data->vertexStreams.at(extra.getElemSemantic())
        .putFloat(extra.getElemSemantic(), values.data(), 0, 0,
                  static_cast<int>(values.size()) / components);
    data->indexStream->resize(6);
    data->indexStream->putUnsignedShort(LayoutField::kIndex, indices, 0, 0, 6);
    data->vertexCount = 4;
    data->indexCount = 6;
    return data;
  }
};

TEST_F(CustomTextureShaderTest, SourcesAndSamplerNamesAreTheCallersOwn) {
  const std::string vertex = "void main() { gl_Position = vec4(0.0); }\n";
  // Unlike the vertex text, this one has no final newline, so the comparison also notices a
  // newline added during composition.
  const std::string fragment = "void main() { gl_FragColor = vec4(1.0); }";
  CustomTextureShader shader(logger, vertex, fragment);
  EXPECT_EQ(shader.composeShaderCode(), std::make_pair(vertex, fragment));
  // With no names set, a lookup gives an empty string instead of failing; the same holds below for
  // index 2, one past the list, and for -1.
  EXPECT_EQ(shader.getSamplerUniformName(0), "");
  shader.setTextureNames({"u_Camera", "u_Mask"});
  EXPECT_EQ(shader.getSamplerUniformName(0), "u_Camera");
  EXPECT_EQ(shader.getSamplerUniformName(1), "u_Mask");
  EXPECT_EQ(shader.getSamplerUniformName(2), "");
  EXPECT_EQ(shader.getSamplerUniformName(-1), "");
  // Transform names do not come from the caller's list: slot 0 has no suffix, and slot 3 appends
  // its number.
  EXPECT_EQ(shader.getSamplerTransformUniformName(0), "u_STMatrix");
  EXPECT_EQ(shader.getSamplerTransformUniformName(3), "u_STMatrix3");
  const TextureShader::BlendMode mode = shader.getBlendMode();
  EXPECT_EQ((std::vector<uint32_t>{mode.source, mode.destination, mode.equation}),
            (std::vector<uint32_t>{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD}));
  EXPECT_EQ(ParticleShader(logger).getSamplerUniformName(0), "u_Texture");
}

TEST_F(CustomTextureShaderTest, VertexColorShaderDrawsItsColoursOpaque) {
  testsupport::OffscreenTarget target(4, 4);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  VertexColorShader shader(logger);
  // rfind with position 0 can match only at the very start, so a result of 0 means the source
  // begins with this text, including its newline and indentation.
  EXPECT_EQ(shader.composeShaderCode().first.rfind("\n                           precision", 0),
            0u);
  auto program = link(shader);
  ASSERT_TRUE(program->isLinked());
  // The colour stream has three components and the target was cleared to alpha 0, so the alpha of
  // 255 read back below has to come from the shader.
  auto data = quad(LayoutField(LayoutField::kColor, GL_FLOAT, 3),
                   {0.2f, 0.4f, 0.6f, 0.2f, 0.4f, 0.6f, 0.2f, 0.4f, 0.6f, 0.2f, 0.4f, 0.6f}, 3);
  program->use();
  const glm::mat4 identity(1.0f);
  // A uniform call writes to the program in use, so use() has to come first. The identity matrix
  // leaves the corners at the clip-space edges and the quad covers all 16 pixels.
  gl::uniformMatrix4fv(glContext, program->getUniformLocation("u_MVPMatrix"), 1, GL_FALSE,
                       glm::value_ptr(identity));
  testsupport::drawRenderData(*program, *data);
  // 0.2, 0.4 and 0.6 times 255 give 51, 102 and 153; the tolerance of 1 allows for rounding in the
  // colour buffer.
  EXPECT_TRUE(readPixel(2, 2).near(Rgba{51, 102, 153, 255}, 1)) << readPixel(2, 2);
  gl::useProgram(glContext, 0);
  gl::cachedBindBuffer(glContext, GL_ARRAY_BUFFER, 0);
  gl::cachedBindBuffer(glContext, GL_ELEMENT_ARRAY_BUFFER, 0);
}

TEST_F(CustomTextureShaderTest, ParticleShaderDrawsOneFilledSlotWhereItProjects) {
  testsupport::OffscreenTarget target(8, 8);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  ParticleShader shader(logger);
  auto program = link(shader);
  ASSERT_TRUE(program->isLinked());
  // Corners of a unit quad centred on the particle, texture coordinates in a_TexCoords.
  ElementStream::ElementLayout vertexLayout;
  vertexLayout.add(VertexStream::PosField(3));
  vertexLayout.add(VertexStream::TexCoordField(0, 2));
  // The index travels as a float because GL ES 2.0 has no integer vertex attributes.
  vertexLayout.add(LayoutField(LayoutField::kConstantIndex, GL_FLOAT, 1));
  ElementStream::ElementLayout indexLayout;
  indexLayout.add(IndexStream::IndexField());
  RenderData data(context, vertexLayout, indexLayout, true, 0);
  const float corners[] = {-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0.5f, 0.5f, 0, -0.5f, 0.5f, 0};
  const float texCoords[] = {0, 0, 1, 0, 1, 1, 0, 1};
  // All four corners carry the same index, so they read the same particle.
  const float slot[] = {4, 4, 4, 4};  // the particle's four vectors start at index 4
  const unsigned short indices[] = {0, 1, 2, 0, 2, 3};
  for (auto& [semantic, stream] : data.vertexStreams) stream.resize(4);
  data.vertexStreams.at(LayoutField::kPosition).putFloat(LayoutField::kPosition, corners, 0, 0, 4);
  data.vertexStreams.at(LayoutField::kTexCoords0)
      .putFloat(LayoutField::kTexCoords0, texCoords, 0, 0, 4);
  const LayoutField::Semantic index = LayoutField::kConstantIndex;
  data.vertexStreams.at(index).putFloat(index, slot, 0, 0, 4);
  data.indexStream->resize(6);
  data.indexStream->putUnsignedShort(LayoutField::kIndex, indices, 0, 0, 6);
  data.vertexCount = 4;
  data.indexCount = 6;

  // A 1 x 1 particle at (0.5, 0.5) in clip space, upright, full texture, green.
  std::vector<float> particles(120 * 4, 0.0f);
  const float filled[16] = {0, 0, 1, 1, 0.5f, 0.5f, 0, 0, 0, 0, 1, 1, 0, 1, 0, 1};
  // Index 4 counts vectors of four floats, so the slot starts at float 4 * 4 = 16 and its 16
  // floats fill vectors 4 to 7. The rest of the array stays zero.
  std::copy(std::begin(filled), std::end(filled), particles.begin() + 16);
  // A white texel leaves the particle's own colour unchanged when the two are multiplied.
  const uint8_t white[] = {255, 255, 255, 255};
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
  // The default minification filter expects mipmaps. With level 0 alone the texture would be
  // incomplete and would not sample as white.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  program->use();
  const glm::mat4 identity(1.0f);
  gl::uniformMatrix4fv(glContext, program->getUniformLocation("u_VPMatrix"), 1, GL_FALSE,
                       glm::value_ptr(identity));
  // Right and up are set to the x and y axes, so the quad faces the screen without rotation.
  gl::uniform4f(glContext, program->getUniformLocation("u_CameraRight"), 1, 0, 0, 0);
  gl::uniform4f(glContext, program->getUniformLocation("u_CameraUp"), 0, 1, 0, 0);
  gl::uniform1f(glContext, program->getUniformLocation("u_Alpha"), 1.0f);
  // A sampler uniform takes the number of a texture unit, not the texture's name.
  gl::uniform1i(glContext, program->getUniformLocation("u_Texture"), 0);
  // The count is in vectors, not floats: 120 vectors read all 480 floats.
  glUniform4fv(program->getUniformLocation("particles"), 120, particles.data());
  testsupport::drawRenderData(*program, data);
  // Clip x and y 0 to 1: the upper-right quarter of the target.
  EXPECT_EQ(readPixel(5, 5), (Rgba{0, 255, 0, 255}));
  // The centre of pixel 5 lies at 5.5 / 8 * 2 - 1 = 0.375, inside the quad, and that of pixel 2 at
  // -0.375, outside it. These two reads step out of the quad along x and then along y.
  EXPECT_EQ(readPixel(2, 5), (Rgba{0, 0, 0, 0}));
  EXPECT_EQ(readPixel(5, 2), (Rgba{0, 0, 0, 0}));
  glDeleteTextures(1, &texture);
  gl::useProgram(glContext, 0);
  gl::cachedBindBuffer(glContext, GL_ARRAY_BUFFER, 0);
  gl::cachedBindBuffer(glContext, GL_ELEMENT_ARRAY_BUFFER, 0);
}

}  // namespace
}  // namespace plimo::renderer

/*
 * Builds a texture-sampling shader from components, then links it and draws a quad to show a
 * texture in the bound framebuffer. The sampler components come from the texture itself, so the
 * shader suits its kind. Uniforms and the texture binding are set before the shared draw helper
 * runs, and the program and buffers are unbound afterwards.
 */
#include "testing/glrecorder/TexturedQuad.h"

#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "effects-framework/renderer/RenderData.h"
#include "effects-framework/renderer/ShaderProgram.h"
#include "effects-framework/renderer/gl/GlCall.h"
#include "effects-framework/renderer/shader/ShaderLibrary.h"
#include "testing/glrecorder/DrawRenderData.h"

namespace testsupport {

namespace gl = plimo::renderer::gl;
using plimo::composer::PortPtr;
using namespace plimo::renderer;

namespace {

// Appends colour components after the chain's last one and sends the last to gl_FragColor.
class AppendColors : public ShaderInput {
 public:
  explicit AppendColors(std::vector<ShaderComponentPtr> colors) : colors_(std::move(colors)) {}
  // Each colour takes the output of the one before it. With colours A and B after a last component
  // S, the first round links S to A and outputs A; the second links A to B and outputs B.
  void apply(TextureShader& shader) override {
    for (const auto& color : colors_) {
      // Must be read before the append, after which the last component would be `color` itself.
      const ShaderComponentPtr previous = shader.getComponents().back();
      shader.appendComponent(color);
      shader.getFragmentComponent()->connect(
          find_value(kColorPort, *previous, PortList::kOutputs, 0),
          find_value(kColorPort, *color, PortList::kInputs, 0));
      shader.setFragmentOutput(find_value(kColorPort, *color, PortList::kOutputs, 0));
    }
  }

 private:
  std::vector<ShaderComponentPtr> colors_;
};

}  // namespace

ComposedShader composeTexturedShader(std::shared_ptr<ShaderComponents> slot0,
                                     std::vector<int> units,
                                     std::vector<ShaderComponentPtr> extraColors) {
  ComposedShader composed;
  composed.shader = std::make_shared<TextureShader>();
  composed.shader->setSamplerEnabled(0, true);
  if (slot0) composed.shader->setSamplerComponents(0, std::move(slot0));
  composed.shader->setSamplerTextureUnits(0, std::move(units));
  if (!extraColors.empty()) {
    composed.shader->setVariable("colors", std::make_shared<AppendColors>(std::move(extraColors)));
  }
  // Composing comes last because the sampler components, units and colour input set above all
  // shape the generated code.
  std::tie(composed.vertex, composed.fragment) = composed.shader->composeShaderCode();
  return composed;
}

bool drawTexturedQuad(RenderContext& context, ITexture& texture) {
  const ComposedShader shader =
      composeTexturedShader(std::shared_ptr<ShaderComponents>(texture.createSamplerComponents(0)));
  ShaderProgram program(context, makeVertexShader(context, shader.vertex),
                        makeFragmentShader(context, shader.fragment));
  if (!program.isLinked()) return false;

  ElementStream::ElementLayout vertexLayout;
  vertexLayout.add(VertexStream::PosField(3));
  vertexLayout.add(VertexStream::TexCoordField(0, 2));
  ElementStream::ElementLayout indexLayout;
  indexLayout.add(IndexStream::IndexField());
  RenderData quad(context, vertexLayout, indexLayout, true, 0);
  const float positions[] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
  const float texCoords[] = {0, 0, 1, 0, 1, 1, 0, 1};
  // Two counter-clockwise triangles share the diagonal from bottom left (0) to top right (2).
  const unsigned short indices[] = {0, 1, 2, 0, 2, 3};
  // The streams need room for four vertices before the puts below fill them.
  for (auto& [semantic, stream] : quad.vertexStreams) stream.resize(4);
  quad.vertexStreams.at(LayoutField::kPosition)
      .putFloat(LayoutField::kPosition, positions, 0, 0, 4);
  quad.vertexStreams.at(LayoutField::kTexCoords0)
      .putFloat(LayoutField::kTexCoords0, texCoords, 0, 0, 4);
  quad.indexStream->resize(6);
  quad.indexStream->putUnsignedShort(LayoutField::kIndex, indices, 0, 0, 6);
  quad.vertexCount = 4;
  quad.indexCount = 6;

  plimo::gl::GlContext& glContext = context.gl;
  // glUniform calls act on the program in use, so this must precede them.
  program.use();
  const glm::mat4 identity(1.0f);
  // The texture supplies its own coordinate transform, while the identity matrix leaves the
  // corners at -1 and 1, the edges of clip space.
  const glm::mat4 transform = texture.getSamplerTransform();
  gl::uniformMatrix4fv(glContext, program.getUniformLocation("u_MVPMatrix"), 1, GL_FALSE,
                       glm::value_ptr(identity));
  gl::uniformMatrix4fv(glContext, program.getUniformLocation("u_STMatrix"), 1, GL_FALSE,
                       glm::value_ptr(transform));
  gl::uniform1i(glContext, program.getUniformLocation("u_Texture"), 0);
  gl::cachedActiveTexture(glContext, GL_TEXTURE0);
  texture.bind(0);
  drawRenderData(program, quad);
  // The program is released from use before `program` is destroyed on return. The buffers are
  // unbound through the cached calls so that the context's state cache follows the change.
  gl::useProgram(glContext, 0);
  gl::cachedBindBuffer(glContext, GL_ARRAY_BUFFER, 0);
  gl::cachedBindBuffer(glContext, GL_ELEMENT_ARRAY_BUFFER, 0);
  return true;
}

}  // namespace testsupport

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

ComposedShader composeTexturedShader(std::shared_ptr<ShaderComponents> slot0,
                                     std::vector<int> units,
                                     std::vector<ShaderComponentPtr> extraColors) {
  ComposedShader shader;
  shader.samplers = std::make_shared<SamplerComponents>();
  if (slot0) {
    shader.samplers->setSlotComponents(0, std::move(slot0));
  } else {
    shader.samplers->resetSlot(0, true);
  }
  shader.samplers->setSlotTextureUnits(0, std::move(units));

  shader.code = std::make_shared<CodeShaderComponents>();
  shader.code->addStageChildren(*shader.samplers);
  ShaderComponent& vertexRoot = *shader.code->getVertexComponent();
  ShaderComponent& fragmentRoot = *shader.code->getFragmentComponent();

  shader.chain = std::make_shared<ColorProcessor>();
  fragmentRoot.addComponent(shader.chain);
  // An empty chain would leave gl_FragColor unwritten: pass the sampled colour through.
  if (extraColors.empty()) extraColors.push_back(std::make_shared<RepeatValueX>(6, 0, 4, 1));
  for (const auto& color : extraColors) shader.chain->addComponent(color);
  const PortPtr fragColor =
      fragmentRoot.exposeVariable(makeBuiltinVariable(kColorPort, "gl_FragColor"));
  fragmentRoot.connect(find_value(kColorPort, *shader.chain, PortList::kOutputs, 0), fragColor);

  const auto position = std::make_shared<TransformVector>(7, 4);
  vertexRoot.addComponent(position);
  const PortPtr aPosition =
      vertexRoot.exposeInputVariable(makeAttributeVariable(kPositionPort, "a_Position", 0));
  const PortPtr glPosition =
      vertexRoot.exposeVariable(makeBuiltinVariable(kPositionPort, "gl_Position"));
  const PortPtr mvp =
      vertexRoot.exposeInputVariable(makeUniformVariable(kMatrixPort, "u_MVPMatrix", 0));
  vertexRoot.connect(aPosition, find_value(kPositionPort, *position, PortList::kInputs, 0));
  vertexRoot.connect(find_value(kPositionPort, *position, PortList::kOutputs, 0), glPosition);
  vertexRoot.connect(mvp, find_value(kMatrixPort, *position, PortList::kInputs, 0));

  const SamplerSlot& slot = shader.samplers->getSlot(0);
  for (const PortPtr& port : slot.vertexInputs) {
    const PortPtr exposed = vertexRoot.exposePort(port);
    if (exposed->getType() == kTexCoordPort) {
      exposed->setVariable(makeAttributeVariable(kTexCoordPort, "a_TexCoords", 0));
    } else if (exposed->getType() == kMatrixPort) {
      exposed->setVariable(makeUniformVariable(kMatrixPort, "u_STMatrix", 0));
    }
  }
  for (const PortPtr& port : slot.vertexOutputs) {
    const PortPtr exposed = vertexRoot.exposePort(port);
    if (exposed->getType() == kTexCoordPort) {
      exposed->setVariable(makeVaryingVariable(kTexCoordPort, "v_TexCoords", 0));
    }
  }
  size_t unit = 0;
  for (const PortPtr& port : slot.fragmentInputs) {
    const PortPtr exposed = fragmentRoot.exposePort(port);
    const auto type = exposed->getType();
    if (type.kind >= 3 && type.kind <= 5 && type.baseType == 2 && type.count == 2) {
      const int textureUnit = slot.textureUnits.at(unit++);
      const std::string suffix = textureUnit == 0 ? "" : std::to_string(textureUnit);
      exposed->setVariable(makeUniformVariable(type, "u_Texture" + suffix, 0));
    } else if (type == kTexCoordPort) {
      exposed->setVariable(makeVaryingVariable(kTexCoordPort, "v_TexCoords", 0));
    }
  }
  const ShaderComponent& samplersRoot = *shader.samplers->getFragmentComponent();
  fragmentRoot.connect(find_value(kColorPort, samplersRoot, PortList::kOutputs, 0),
                       find_value(kColorPort, *shader.chain, PortList::kInputs, 0));

  std::tie(shader.vertex, shader.fragment) = generateShaderSources(*shader.code);
  return shader;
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
  const unsigned short indices[] = {0, 1, 2, 0, 2, 3};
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
  program.use();
  const glm::mat4 identity(1.0f);
  const glm::mat4 transform = texture.getSamplerTransform();
  gl::uniformMatrix4fv(glContext, program.getUniformLocation("u_MVPMatrix"), 1, GL_FALSE,
                       glm::value_ptr(identity));
  gl::uniformMatrix4fv(glContext, program.getUniformLocation("u_STMatrix"), 1, GL_FALSE,
                       glm::value_ptr(transform));
  gl::uniform1i(glContext, program.getUniformLocation("u_Texture"), 0);
  gl::cachedActiveTexture(glContext, GL_TEXTURE0);
  texture.bind(0);
  drawRenderData(program, quad);
  gl::useProgram(glContext, 0);
  gl::cachedBindBuffer(glContext, GL_ARRAY_BUFFER, 0);
  gl::cachedBindBuffer(glContext, GL_ELEMENT_ARRAY_BUFFER, 0);
  return true;
}

}  // namespace testsupport

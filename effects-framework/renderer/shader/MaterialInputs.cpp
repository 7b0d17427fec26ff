/*
 * Edits a TextureShader's component graph so that it draws one kind of material. The colour inputs
 * take the last component of the chain, add a child to it, expose the child's free ports up to a
 * stage root, bind those to uniforms and then set the fragment output again. Two inputs prepend a
 * processor instead, so their colour enters ahead of the existing chain, while the colour paint
 * wires its own path beside it. Ports are looked up by type and position through find_value, which
 * throws when there are too few, so the order in which ports are declared and exposed matters.
 */
#include "effects-framework/renderer/shader/MaterialInputs.h"

#include <list>
#include <memory>
#include <stdexcept>
#include <string>

#include <GLES2/gl2.h>

#include "effects-framework/renderer/shader/ShaderLibrary.h"

namespace plimo::renderer {

// The chain must not be empty, because back() is taken without a check. Leaves the blend mode
// alone, so the derived inputs can set theirs before or after calling this.
void AlphaTextureInput::apply(TextureShader& shader) {
  const ShaderComponentPtr last = shader.getComponents().back();
  const auto blend = std::make_shared<AlphaBlend>();
  last->addComponent(blend);
  // The factor port is lifted in two steps, from the blend to the chain component and from there
  // to the fragment root, where the uniform is bound.
  const composer::PortPtr lastAlpha =
      last->exposePort(find_value(kFactorPort, *blend, PortList::kInputs, 0));
  const composer::PortPtr rootAlpha = shader.getFragmentComponent()->exposePort(lastAlpha);
  rootAlpha->setVariable(makeUniformVariable(kFactorPort, "u_Alpha", 0));
  // Joins the sampler root's first colour output to the head of the chain; without it the chain
  // would have no texture colour to work on.
  shader.feedFirstComponent(
      find_value(kColorPort, *shader.getSamplers()->getFragmentComponent(), PortList::kOutputs, 0));
  shader.setFragmentOutput(find_value(kColorPort, *last, PortList::kOutputs, 0));
}

// The threshold is handed to the tester when it is built and no uniform is bound to it. The tester
// joins at the end of the last component, so it sees the colour as left by the inputs applied
// earlier.
void AlphaTestInput::apply(TextureShader& shader) {
  const ShaderComponentPtr last = shader.getComponents().back();
  last->addComponent(std::make_shared<AlphaTester>(threshold_));
  shader.setFragmentOutput(find_value(kColorPort, *last, PortList::kOutputs, 0));
}

namespace {

using composer::PortPtr;

void setBlend(TextureShader& shader, uint32_t source, uint32_t destination, uint32_t equation) {
  shader.setBlendMode({source, destination, equation});
}

// The index counts colour outputs on the fragment sampler root and not slot numbers. The two agree
// only while each earlier slot contributes exactly one colour, in slot order.
PortPtr samplerColor(TextureShader& shader, int index) {
  return find_value(kColorPort, *shader.getSamplers()->getFragmentComponent(), PortList::kOutputs,
                    index);
}

// A repeater between the vertex root's "a_Position" and the position transform, whose second
// copy goes to `consumer`'s position input; gl_Position keeps coming from the same position.
void splitPosition(TextureShader& shader, const ShaderComponentPtr& consumer) {
  // The consumer is expected to be a child of the vertex root already; both callers add it before
  // they call this.
  ShaderComponent& root = *shader.getVertexComponent();
  const auto repeater = std::make_shared<RepeatValueX>(7, 0, 4, 2);
  root.addComponent(repeater);
  root.connect(find_value(kPositionPort, root, PortList::kInputs, 0),
               find_value(kPositionPort, *repeater, PortList::kInputs, 0));
  root.connect(find_value(kPositionPort, *repeater, PortList::kOutputs, 0),
               find_value(kPositionPort, *shader.getPositionTransform(), PortList::kInputs, 0));
  root.connect(find_value(kPositionPort, *repeater, PortList::kOutputs, 1),
               find_value(kPositionPort, *consumer, PortList::kInputs, 0));
}

// Exposes `port` of a child on `parent` and binds the new port to a uniform.
void bindUniform(ShaderComponent& parent, const PortPtr& port, const composer::PortType& type,
                 const std::string& name) {
  parent.exposePort(port)->setVariable(makeUniformVariable(type, name, 0));
}

}  // namespace

// Gives source * alpha + destination: a source of 0.8 at alpha 0.5 over 0.3 becomes 0.4 + 0.3 =
// 0.7.
void AddTextureInput::apply(TextureShader& shader) {
  AlphaTextureInput::apply(shader);
  setBlend(shader, GL_SRC_ALPHA, GL_ONE, GL_FUNC_ADD);
}

void SubtractTextureInput::apply(TextureShader& shader) {
  AlphaTextureInput::apply(shader);
  setBlend(shader, GL_SRC_ALPHA, GL_ONE, GL_FUNC_REVERSE_SUBTRACT);
}

// Gives source * destination + destination * (1 - alpha). With colour 0.5 and alpha 0.5 the
// premultiplied source is 0.25, so over 0.8 the result is 0.2 + 0.4 = 0.6, halfway between 0.8 and
// the full product 0.4.
void MultiplyTextureInput::apply(TextureShader& shader) {
  AlphaTextureInput::apply(shader);
  setBlend(shader, GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD);
  const ShaderComponentPtr last = shader.getComponents().back();
  // Added after the base has put in its alpha blend, so the premultiplication uses an alpha that
  // already includes "u_Alpha".
  last->addComponent(std::make_shared<ColorPremultiplier>());
  shader.setFragmentOutput(find_value(kColorPort, *last, PortList::kOutputs, 0));
}

// Gives source * alpha + destination * (1 - source): at alpha 1, 0.5 over 0.6 becomes 0.5 + 0.3 =
// 0.8. Bright sources therefore approach 1 without passing it.
void ScreenTextureInput::apply(TextureShader& shader) {
  AlphaTextureInput::apply(shader);
  setBlend(shader, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_COLOR, GL_FUNC_ADD);
}

void ReplaceTextureInput::apply(TextureShader& shader) {
  setBlend(shader, GL_ONE, GL_ZERO, GL_FUNC_ADD);
  AlphaTextureInput::apply(shader);
}

// Makes no sampler connection of its own, unlike the texture inputs, since the colour comes from
// the four stored values.
void ConstantColorInput::apply(TextureShader& shader) {
  const ShaderComponentPtr last = shader.getComponents().back();
  last->addComponent(std::make_shared<ConstantColor>(red_, green_, blue_, alpha_));
  shader.setFragmentOutput(find_value(kColorPort, *last, PortList::kOutputs, 0));
}

void MultiplyColorInput::apply(TextureShader& shader) {
  // Copied before the prepend, so that front() below still means the component that was first
  // until now.
  const std::list<ShaderComponentPtr> chain = shader.getComponents();
  ShaderComponent& fragmentRoot = *shader.getFragmentComponent();
  const auto processor = std::make_shared<ColorProcessor>();
  const auto multiplier = std::make_shared<ColorMultiplier>();
  // Adding the multiplier connects its colour input 0 to the processor's own input; input 1 stays
  // free for the second sampler's colour.
  processor->addComponent(multiplier);
  shader.prependComponent(processor);

  const SamplerSlot slot = shader.getSamplers()->getSlot(samplerIndex_);
  // Takes the slot's first colour output and skips ports of other types. Searching the slot's own
  // list keeps this independent of how many colours the other slots expose.
  for (const PortPtr& output : slot.fragmentOutputs) {
    if (output->getType() != kColorPort) continue;
    fragmentRoot.connect(
        output, processor->exposePort(find_value(kColorPort, *multiplier, PortList::kInputs, 1)));
    break;
  }
  // Puts the processor in front of the old head. The feed from sampler 0 follows the prepend, so
  // that it reaches the new first component and not the old one.
  fragmentRoot.connect(find_value(kColorPort, *processor, PortList::kOutputs, 0),
                       find_value(kColorPort, *chain.front(), PortList::kInputs, 0));
  shader.feedFirstComponent(samplerColor(shader, 0));
  shader.setFragmentOutput(
      find_value(kColorPort, *shader.getComponents().back(), PortList::kOutputs, 0));
}

// The vertex stage passes the transformed normal and position to the fragment stage, where the
// reflector turns them into texture coordinates for the chosen sampler. The colour read there is
// then added to sampler 0's before the rest of the chain runs.
void SphericalReflectionInput::apply(TextureShader& shader) {
  ShaderComponent& vertexRoot = *shader.getVertexComponent();
  ShaderComponent& fragmentRoot = *shader.getFragmentComponent();

  const auto normalTransform = std::make_shared<TransformVector>(2, 3);
  const auto normalizer = std::make_shared<VectorNormalizer>(2, 3);
  vertexRoot.addComponent(normalTransform);
  vertexRoot.addComponent(normalizer);
  bindUniform(vertexRoot, find_value(kMatrixPort, *normalTransform, PortList::kInputs, 0),
              kMatrixPort, "u_NormalMatrix");
  vertexRoot.exposePort(find_value(kNormalPort, *normalTransform, PortList::kInputs, 0))
      ->setVariable(makeAttributeVariable(kNormalPort, "a_Normal", 0));
  vertexRoot.connect(find_value(kNormalPort, *normalTransform, PortList::kOutputs, 0),
                     find_value(kNormalPort, *normalizer, PortList::kInputs, 0));
  // Varyings are matched between the stages by name and type, so "v_Normal" and "v_Position" must
  // be spelled and typed alike here and at the reflector's inputs below.
  vertexRoot.exposePort(find_value(kNormalPort, *normalizer, PortList::kOutputs, 0))
      ->setVariable(makeVaryingVariable(kNormalPort, "v_Normal", 0));

  const auto viewTransform = std::make_shared<TransformVector>(7, 4);
  vertexRoot.addComponent(viewTransform);
  splitPosition(shader, viewTransform);
  bindUniform(vertexRoot, find_value(kMatrixPort, *viewTransform, PortList::kInputs, 0),
              kMatrixPort, "u_MVMatrix");
  vertexRoot.exposePort(find_value(kPositionPort, *viewTransform, PortList::kOutputs, 0))
      ->setVariable(makeVaryingVariable(kPositionPort, "v_Position", 0));

  const auto reflector = std::make_shared<SphericalReflector>();
  fragmentRoot.addComponent(reflector);
  fragmentRoot.exposePort(find_value(kPositionPort, *reflector, PortList::kInputs, 0))
      ->setVariable(makeVaryingVariable(kPositionPort, "v_Position", 0));
  fragmentRoot.exposePort(find_value(kNormalPort, *reflector, PortList::kInputs, 0))
      ->setVariable(makeVaryingVariable(kNormalPort, "v_Normal", 0));
  const ShaderComponent& samplerRoot = *shader.getSamplers()->getFragmentComponent();
  // Here the index counts texture-coordinate inputs on the sampler root, and further down colour
  // outputs. Both reach the same slot when each slot before it exposes one of either kind.
  fragmentRoot.connect(find_value(kTexCoordPort, *reflector, PortList::kOutputs, 0),
                       find_value(kTexCoordPort, samplerRoot, PortList::kInputs, samplerIndex_));

  // The old chain is kept for its head, which is reconnected behind the new processor. The tail
  // does not change, so the fragment output is not set again.
  const std::list<ShaderComponentPtr> chain = shader.getComponents();
  const auto processor = std::make_shared<ColorProcessor>();
  const auto composer = std::make_shared<AdditiveColorComposer>();
  processor->addComponent(composer);
  shader.prependComponent(processor);
  fragmentRoot.connect(
      samplerColor(shader, samplerIndex_),
      processor->exposePort(find_value(kColorPort, *composer, PortList::kInputs, 1)));
  shader.feedFirstComponent(samplerColor(shader, 0));
  fragmentRoot.connect(find_value(kColorPort, *processor, PortList::kOutputs, 0),
                       find_value(kColorPort, *chain.front(), PortList::kInputs, 0));
}

// Does not use the shader's colour chain: both samplers run into the blender, whose output becomes
// the fragment output directly.
void ColorPaintInput::apply(TextureShader& shader) {
  ShaderComponent& vertexRoot = *shader.getVertexComponent();
  ShaderComponent& fragmentRoot = *shader.getFragmentComponent();
  const auto blender = std::make_shared<PaintBlender>();
  const auto videoTransform = std::make_shared<TransformVector>(7, 4);
  const auto projector = std::make_shared<ScreenProjector>();
  vertexRoot.addComponent(videoTransform);
  splitPosition(shader, videoTransform);
  vertexRoot.addComponent(projector);
  bindUniform(vertexRoot, find_value(kMatrixPort, *videoTransform, PortList::kInputs, 0),
              kMatrixPort, "u_VideoProjMatrix");
  vertexRoot.connect(find_value(kPositionPort, *videoTransform, PortList::kOutputs, 0),
                     find_value(kPositionPort, *projector, PortList::kInputs, 0));
  bindUniform(vertexRoot, find_value(kFactor2Port, *projector, PortList::kInputs, 0), kFactor2Port,
              "u_VideoPlaneSize");
  // The root's first texture-coordinate input is dropped because the camera slot takes its
  // coordinates from the projector.
  vertexRoot.removeInput(find_value(kTexCoordPort, vertexRoot, PortList::kInputs, 0));
  const SamplerSlot& camera = shader.getSamplers()->getSlot(0);
  // front() on an empty vector is undefined, so a camera slot without vertex inputs fails here
  // with the same error that find_value raises.
  if (camera.vertexInputs.empty()) throw std::runtime_error("Component::find_value failed");
  vertexRoot.connect(find_value(kTexCoordPort, *projector, PortList::kOutputs, 0),
                     camera.vertexInputs.front());

  fragmentRoot.addComponent(blender);
  // The blender's three factors share one type and are told apart only by position, so 0, 1 and 2
  // must stay paired with these names.
  bindUniform(fragmentRoot, find_value(kFactorPort, *blender, PortList::kInputs, 0), kFactorPort,
              "u_Brightness");
  bindUniform(fragmentRoot, find_value(kFactorPort, *blender, PortList::kInputs, 1), kFactorPort,
              "u_BackgroundInfluence");
  bindUniform(fragmentRoot, find_value(kFactorPort, *blender, PortList::kInputs, 2), kFactorPort,
              "u_FaceBrightness");
  const auto alpha = std::make_shared<AlphaBlend>();
  fragmentRoot.addComponent(alpha);
  bindUniform(fragmentRoot, find_value(kFactorPort, *alpha, PortList::kInputs, 0), kFactorPort,
              "u_Alpha");
  // Only the paint goes through the alpha blend, so "u_Alpha" is applied to the paint and not to
  // the camera image at blender input 0.
  fragmentRoot.connect(samplerColor(shader, 1),
                       find_value(kColorPort, *alpha, PortList::kInputs, 0));
  fragmentRoot.connect(samplerColor(shader, 0),
                       find_value(kColorPort, *blender, PortList::kInputs, 0));
  fragmentRoot.connect(find_value(kColorPort, *alpha, PortList::kOutputs, 0),
                       find_value(kColorPort, *blender, PortList::kInputs, 1));
  shader.setFragmentOutput(find_value(kColorPort, *blender, PortList::kOutputs, 0));
}

}  // namespace plimo::renderer

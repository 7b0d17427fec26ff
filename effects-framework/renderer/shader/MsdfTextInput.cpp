/*
 * Adds glyph coverage to the end of the colour chain. It first checks that everything can be
 * wired, then picks the shader variant from the context's extensions, and connects the atlas
 * colour to the shader's second input.
 */
#include "effects-framework/renderer/shader/MsdfTextInput.h"

#include <cstring>

#include <GLES2/gl2.h>

#include "effects-framework/common/SoftAssert.h"
#include "effects-framework/renderer/gl/GlCall.h"
#include "effects-framework/renderer/shader/MsdfShader.h"
#include "effects-framework/renderer/shader/SamplerComponents.h"
#include "effects-framework/renderer/shader/ShaderLibrary.h"

namespace plimo::renderer {
namespace {

constexpr const char* kDerivativesExtension = "GL_OES_standard_derivatives";

// A null context or extension string counts as no support, which selects the fixed edge width.
bool hasDerivatives(plimo::gl::GlContext* gl) {
  if (!gl) return false;
  if (!gl->extensions) {
    gl->extensions = reinterpret_cast<const char*>(gl::getString(*gl, GL_EXTENSIONS));
  }
  return gl->extensions && std::strstr(gl->extensions, kDerivativesExtension) != nullptr;
}

}  // namespace

void MsdfTextInput::apply(TextureShader& shader) {
  const std::list<ShaderComponentPtr> chain = shader.getComponents();
  // The range test must come before getSlot, which indexes its array unchecked.
  const bool wirable = !chain.empty() && atlasSlot_ >= 0 &&
                       atlasSlot_ < SamplerComponents::kSlotCount &&
                       !shader.getSamplers()->getSlot(atlasSlot_).fragmentOutputs.empty();
  if (!wirable) {
    PLIMO_SOFT_ASSERT(wirable);
    return;
  }
  const auto msdf = std::make_shared<MsdfShader>(hasDerivatives(gl_));
  const SamplerSlot slot = shader.getSamplers()->getSlot(atlasSlot_);
  const ShaderComponentPtr last = chain.back();
  last->addComponent(msdf);
  // Adding the shader leaves input 0 to the chain's colour; input 1 is exposed so that the root
  // can feed it the atlas.
  const composer::PortPtr sample =
      last->exposePort(find_value(kColorPort, *msdf, PortList::kInputs, 1));
  shader.getFragmentComponent()->connect(slot.fragmentOutputs.front(), sample);
  last->addComponent(std::make_shared<AlphaTester>(0.0f));
  shader.setFragmentOutput(find_value(kColorPort, *last, PortList::kOutputs, 0));
}

}  // namespace plimo::renderer

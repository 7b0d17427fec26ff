// The composition input of distance-field text: wires an MsdfShader fed by the glyph atlas's
// sampler slot, then a zero-threshold alpha test, into a texture shader's colour chain.
#pragma once

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/renderer/gl/GlStateCache.h"
#include "effects-framework/renderer/shader/TextureShader.h"

namespace plimo::renderer {

// Reads the atlas from sampler slot `atlasSlot`. The GL extension string is asked of GL once per
// context, on the first composition that needs it. With an empty colour chain or an atlas slot
// that yields no colour, reports a soft error and wires nothing. Requires: the GL thread, with
// `gl`'s context current; `gl` outlives the input.
class FXENGINE_EXPORT MsdfTextInput : public ShaderInput {
 public:
  MsdfTextInput(plimo::gl::GlContext* gl, int atlasSlot) : gl_(gl), atlasSlot_(atlasSlot) {}
  void apply(TextureShader& shader) override;

 private:
  plimo::gl::GlContext* gl_;
  int atlasSlot_;
};

}  // namespace plimo::renderer

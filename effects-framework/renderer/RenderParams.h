// The per-draw GL state a material applies around a draw: culling, depth test and write, and the
// opacity it uploads as "u_Alpha". The draw collection resolves one per shape.
#pragma once

#include <cstdint>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/renderer/gl/GlStateCache.h"

namespace plimo::renderer {

struct FXENGINE_EXPORT RenderParams {
  // Read by the draw collection only.
  bool hidden = false;
  // True: face culling off.
  bool doubleSided = true;
  float alpha = 1.0f;
  bool depthTest = false;
  bool depthWrite = true;
  // 0: cull back faces, 1: front faces; other values leave the cull face as it is.
  int32_t cullFace = 0;

  // Capabilities through the state cache; depth function, depth mask and cull face always set.
  void applyGlState(plimo::gl::GlContext& gl) const;
  // Undoes the depth state after a draw; culling is left as it is.
  void restoreGlState(plimo::gl::GlContext& gl) const;
};

}  // namespace plimo::renderer

/*
 * Turns the record into GL calls around one draw: applyGlState before it and restoreGlState after
 * it, with the fields unchanged in between.
 */
#include "effects-framework/renderer/RenderParams.h"

#include "effects-framework/renderer/gl/GlCall.h"

namespace plimo::renderer {

void RenderParams::applyGlState(plimo::gl::GlContext& gl) const {
  if (depthTest) {
    gl::cachedEnable(gl, GL_DEPTH_TEST);
    gl::depthFunc(gl, GL_LEQUAL);
  } else {
    gl::cachedDisable(gl, GL_DEPTH_TEST);
  }
  gl::depthMask(gl, depthWrite ? GL_TRUE : GL_FALSE);
  if (doubleSided) {
    gl::cachedDisable(gl, GL_CULL_FACE);
  } else {
    gl::cachedEnable(gl, GL_CULL_FACE);
  }
  // Chosen even when culling is off.
  if (cullFace == 0) {
    gl::cullFace(gl, GL_BACK);
  } else if (cullFace == 1) {
    gl::cullFace(gl, GL_FRONT);
  }
}

// After the pair, depth testing is off and depth writes are on, whatever was set before
// applyGlState.
void RenderParams::restoreGlState(plimo::gl::GlContext& gl) const {
  if (depthTest) gl::cachedDisable(gl, GL_DEPTH_TEST);
  if (!depthWrite) gl::depthMask(gl, GL_TRUE);
}

}  // namespace plimo::renderer

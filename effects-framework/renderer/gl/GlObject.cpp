/*
 * Pairs the creation of each GL name in a constructor with its deletion in the matching
 * destructor. Constructors store the name in name_, and destructors ask mayDeleteName() before
 * calling GL, so one flag shared by the whole process gates them all.
 */
#include "effects-framework/renderer/gl/GlObject.h"

#include "effects-framework/renderer/gl/GlCall.h"

namespace plimo::renderer::gl {
namespace {

bool allowGlDestruction = true;

}  // namespace

void GlObject::setAllowGlDestruction(bool allow) { allowGlDestruction = allow; }

// A zero name fails the test too, which covers a buffer built with create false and a shader
// already released.
bool GlObject::mayDeleteName() const { return allowGlDestruction && name_ != 0; }

GlBufferObject::GlBufferObject(RenderContext& context, bool create) : GlObject(context) {
  if (create) genBuffers(getGl(), 1, &name_);
}

GlBufferObject::~GlBufferObject() {
  if (mayDeleteName()) deleteBuffers(getGl(), 1, &name_);
}

GlTextureObject::GlTextureObject(RenderContext& context) : GlObject(context) {
  genTextures(getGl(), 1, &name_);
}

GlTextureObject::~GlTextureObject() {
  if (mayDeleteName()) deleteTextures(getGl(), 1, &name_);
}

GlShaderObject::GlShaderObject(RenderContext& context, GLenum shaderType) : GlObject(context) {
  // glCreateShader returns 0 on failure, and the destructor then has nothing to delete.
  name_ = createShader(getGl(), shaderType);
}

GlShaderObject::~GlShaderObject() {
  if (mayDeleteName()) deleteShader(getGl(), name_);
}

void GlShaderObject::release() {
  if (name_ == 0) return;
  deleteShader(getGl(), name_);
  // Zeroing the name makes a second release() return early and keeps the destructor from deleting
  // the same shader twice.
  name_ = 0;
}

GlProgramObject::GlProgramObject(RenderContext& context) : GlObject(context) {
  name_ = createProgram(getGl());
}

GlProgramObject::~GlProgramObject() {
  if (mayDeleteName()) deleteProgram(getGl(), name_);
}

GlFramebufferObject::GlFramebufferObject(RenderContext& context) : GlObject(context) {
  genFramebuffers(getGl(), 1, &name_);
}

GlFramebufferObject::~GlFramebufferObject() {
  if (mayDeleteName()) deleteFramebuffers(getGl(), 1, &name_);
}

GlRenderbufferObject::GlRenderbufferObject(RenderContext& context) : GlObject(context) {
  genRenderbuffers(getGl(), 1, &name_);
}

GlRenderbufferObject::~GlRenderbufferObject() {
  if (mayDeleteName()) deleteRenderbuffers(getGl(), 1, &name_);
}

}  // namespace plimo::renderer::gl

// Owning wrappers of GL names: each generates its name when constructed and deletes it when
// destroyed, but only while the process-wide destruction switch allows it (an application that
// has already lost its GL context turns it off and leaves the names to the context).
#pragma once

#include <GLES2/gl2.h>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/renderer/RenderContext.h"

namespace plimo::renderer::gl {

class FXENGINE_EXPORT GlObject : public WithRenderContext {
 public:
  // Affects every wrapper destroyed afterwards. Requires: the GL thread.
  static void setAllowGlDestruction(bool allow);

  GLuint getName() const { return name_; }

  GlObject(const GlObject&) = delete;
  GlObject& operator=(const GlObject&) = delete;

 protected:
  explicit GlObject(RenderContext& context) : WithRenderContext(context) {}
  ~GlObject() = default;

  // True when the destructor may hand the name back to GL.
  bool mayDeleteName() const;

  GLuint name_ = 0;  // 0: no name
};

// A buffer name, generated only when `create` is true.
class FXENGINE_EXPORT GlBufferObject : public GlObject {
 public:
  GlBufferObject(RenderContext& context, bool create);
  ~GlBufferObject();
};

class FXENGINE_EXPORT GlTextureObject : public GlObject {
 public:
  explicit GlTextureObject(RenderContext& context);
  ~GlTextureObject();
};

class FXENGINE_EXPORT GlShaderObject : public GlObject {
 public:
  GlShaderObject(RenderContext& context, GLenum shaderType);
  ~GlShaderObject();

  // Deletes the shader now, whatever the destruction switch says, and forgets the name.
  void release();
};

class FXENGINE_EXPORT GlProgramObject : public GlObject {
 public:
  explicit GlProgramObject(RenderContext& context);
  ~GlProgramObject();
};

class FXENGINE_EXPORT GlFramebufferObject : public GlObject {
 public:
  explicit GlFramebufferObject(RenderContext& context);
  ~GlFramebufferObject();
};

class FXENGINE_EXPORT GlRenderbufferObject : public GlObject {
 public:
  explicit GlRenderbufferObject(RenderContext& context);
  ~GlRenderbufferObject();
};

}  // namespace plimo::renderer::gl

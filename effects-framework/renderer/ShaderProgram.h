// Shader programs: CompiledShader compiles one GLSL stage, ShaderProgram links two into a program
// that knows which engine vertex attribute sits at which location and answers uniform-location
// queries. Compile and link failures do not throw: the log goes to the shader-log sink and the
// program stays unusable.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include <GLES2/gl2.h>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/renderer/RenderContext.h"
#include "effects-framework/renderer/VertexAttributes.h"
#include "effects-framework/renderer/gl/GlObject.h"

namespace plimo::renderer {

// The text every composed fragment shader begins with: default precision and the three
// precision macros. The full-screen passes put it in front of both of their sources.
inline constexpr char kFragmentShaderPreamble[] =
    "precision mediump float;\n#define PLIMO_LOWP lowp\n#define PLIMO_MEDIUMP mediump\n"
    "#define PLIMO_HIGHP highp\n";

// Requires: the GL thread, with the context's GL current.
class FXENGINE_EXPORT CompiledShader : public WithRenderContext {
 public:
  // Compiles at once. On failure the GL log goes to the shader-log sink and the stage is dropped.
  CompiledShader(RenderContext& context, GLenum shaderType, const std::string& source);
  CompiledShader(const CompiledShader&) = delete;
  CompiledShader& operator=(const CompiledShader&) = delete;

  // Attaches the stage to `program` only when it compiled.
  void attachTo(GLuint program);

  bool isCompiled() const { return compiled_ != 0; }
  GLuint getName() const { return shader_.getName(); }

 private:
  gl::GlShaderObject shader_;
  int32_t compiled_ = 0;
};

FXENGINE_EXPORT std::unique_ptr<CompiledShader> makeVertexShader(RenderContext& context,
                                                                 const std::string& source);
FXENGINE_EXPORT std::unique_ptr<CompiledShader> makeFragmentShader(RenderContext& context,
                                                                   const std::string& source);

class FXENGINE_EXPORT ShaderProgram : public WithRenderContext {
 public:
  // Links the two stages and records the program's active attributes. A failed link is logged
  // to the shader-log sink and leaves an unusable program. Throws InvariantException when GL
  // gives no program name, or when an active attribute is not in the vertex-attribute table
  // ("cannot find attribute"), has no name or no location.
  ShaderProgram(RenderContext& context, std::unique_ptr<CompiledShader> vertexShader,
                std::unique_ptr<CompiledShader> fragmentShader);
  ShaderProgram(const ShaderProgram&) = delete;
  ShaderProgram& operator=(const ShaderProgram&) = delete;

  // glUseProgram when linked; nothing otherwise.
  void use() const;
  // The location of the active attribute of that semantic, or -1. No GL call.
  int getAttribLocation(int semantic) const;
  // -1 when not linked; otherwise asks GL on every call.
  int getUniformLocation(const std::string& name) const;

  bool isLinked() const { return linked_ != 0; }
  GLuint getName() const { return program_.getName(); }
  // The table entries of the program's active attributes.
  const std::unordered_set<const VertexAttribute*>& getActiveAttributes() const {
    return activeAttributes_;
  }

 private:
  void recordActiveAttributes();

  // Destroyed in reverse: locations, attributes, fragment stage, vertex stage, program name.
  gl::GlProgramObject program_;
  std::unique_ptr<CompiledShader> vertexShader_;
  std::unique_ptr<CompiledShader> fragmentShader_;
  int32_t linked_ = 0;
  std::unordered_set<const VertexAttribute*> activeAttributes_;
  std::unordered_map<int32_t, int32_t> attributeLocations_;
};

}  // namespace plimo::renderer

/*
 * Compiles GLSL stages, links them and records where each active vertex attribute sits. A
 * CompiledShader is finished when its constructor returns; ShaderProgram then takes ownership of
 * both stages, attaches those that compiled and links at once. The status GL reports is kept in
 * compiled_ and linked_, and later calls test these before they use the GL object.
 */
#include "effects-framework/renderer/ShaderProgram.h"

#include <utility>
#include <vector>

#include "effects-framework/common/InvariantException.h"
#include "effects-framework/renderer/gl/GlCall.h"

namespace plimo::renderer {
namespace {

// Includes the terminating null, so names of up to 255 characters arrive whole; a longer one is
// cut and then matches no table entry.
constexpr GLsizei kAttributeNameCapacity = 256;

}  // namespace

CompiledShader::CompiledShader(RenderContext& context, GLenum shaderType, const std::string& source)
    : WithRenderContext(context), shader_(context, shaderType) {
  plimo::gl::GlContext& glContext = getGl();
  const GLuint name = shader_.getName();
  const GLchar* text = source.data();
  // The explicit length means GL does not look for a terminating null in the source.
  const GLint length = static_cast<GLint>(source.size());
  gl::shaderSource(glContext, name, 1, &text, &length);
  gl::compileShader(glContext, name);
  gl::getShaderiv(glContext, name, GL_COMPILE_STATUS, &compiled_);
  if (compiled_ != 0) return;

  GLint logLength = 0;
  gl::getShaderiv(glContext, name, GL_INFO_LOG_LENGTH, &logLength);
  // One zeroed byte more than GL asks for keeps the text terminated: a length of 120 allocates 121
  // bytes, and a length of 0 still gives a valid empty string.
  std::vector<GLchar> log(static_cast<size_t>(logLength > 0 ? logLength : 0) + 1, 0);
  gl::getShaderInfoLog(glContext, name, logLength, nullptr, log.data());
  if (logLength != 0) getShaderLogger().log(0, std::string(log.data()));
  // Comes last because the log is read from the shader object dropped here.
  shader_.release();
}

void CompiledShader::attachTo(GLuint program) {
  // A failed stage is simply left out; OpenGL ES 2 needs both stages, so the link then fails and
  // linked_ stays 0.
  if (compiled_ != 0) gl::attachShader(getGl(), program, shader_.getName());
}

std::unique_ptr<CompiledShader> makeVertexShader(RenderContext& context,
                                                 const std::string& source) {
  return std::make_unique<CompiledShader>(context, GL_VERTEX_SHADER, source);
}

std::unique_ptr<CompiledShader> makeFragmentShader(RenderContext& context,
                                                   const std::string& source) {
  return std::make_unique<CompiledShader>(context, GL_FRAGMENT_SHADER, source);
}

ShaderProgram::ShaderProgram(RenderContext& context, std::unique_ptr<CompiledShader> vertexShader,
                             std::unique_ptr<CompiledShader> fragmentShader)
    : WithRenderContext(context),
      program_(context),
      vertexShader_(std::move(vertexShader)),
      fragmentShader_(std::move(fragmentShader)) {
  const GLuint name = program_.getName();
  // Zero is GL's failure value for a program name, so nothing below may use it.
  if (name == 0) {
    throw InvariantException(
        "Couldn't create Shader Program! Please check that there's an active OpenGL context");
  }
  plimo::gl::GlContext& glContext = getGl();
  if (vertexShader_) vertexShader_->attachTo(name);
  if (fragmentShader_) fragmentShader_->attachTo(name);
  gl::linkProgram(glContext, name);
  gl::getProgramiv(glContext, name, GL_LINK_STATUS, &linked_);
  if (linked_ != GL_TRUE) {
    GLint logLength = 0;
    gl::getProgramiv(glContext, name, GL_INFO_LOG_LENGTH, &logLength);
    if (logLength > 0) {
      std::vector<GLchar> log(static_cast<size_t>(logLength), 0);
      gl::getProgramInfoLog(glContext, name, logLength, nullptr, log.data());
      // The length is above 0 here, so back() exists, and the string ends inside the buffer.
      log.back() = 0;
      getShaderLogger().log(0, std::string(log.data()));
    }
  }
  // Also runs after a failed link; it does nothing when GL reports no active attributes.
  recordActiveAttributes();
}

void ShaderProgram::recordActiveAttributes() {
  plimo::gl::GlContext& glContext = getGl();
  const GLuint name = program_.getName();
  GLint count = 0;
  gl::getProgramiv(glContext, name, GL_ACTIVE_ATTRIBUTES, &count);
  for (GLint i = 0; i < count; ++i) {
    GLchar buffer[kAttributeNameCapacity] = {};
    GLsizei length = 0;
    GLint size = 0;
    GLenum type = 0;
    gl::getActiveAttrib(glContext, name, static_cast<GLuint>(i), kAttributeNameCapacity, &length,
                        &size, &type, buffer);
    if (length <= 0) throw InvariantException("cannot get attribute info");
    const VertexAttribute* entry =
        findVertexAttribute(std::string(buffer, static_cast<size_t>(length)));
    if (entry == nullptr) throw InvariantException("cannot find attribute");
    // The pointer refers to the static attribute table, so the set owns nothing and its entries
    // stay valid.
    activeAttributes_.insert(entry);
    // The index in the active list is not the location, so the location needs its own query by
    // name.
    const GLint location = gl::getAttribLocation(glContext, name, entry->name.c_str());
    if (location == -1) {
      throw InvariantException(
          "glGetAttribLocation doesn't find the attribute returned from glGetActiveAttrib");
    }
    // Keyed by semantic, not name: "a_Position" and "position" share one slot, and the one listed
    // later would overwrite the other.
    attributeLocations_[entry->semantic] = location;
  }
}

void ShaderProgram::use() const {
  if (linked_ != 0) gl::useProgram(getGl(), program_.getName());
}

int ShaderProgram::getAttribLocation(int semantic) const {
  const auto found = attributeLocations_.find(semantic);
  return found == attributeLocations_.end() ? -1 : found->second;
}

int ShaderProgram::getUniformLocation(const std::string& name) const {
  // GL raises an error for a location query on an unlinked program, so that case is answered here.
  if (linked_ == 0) return -1;
  return gl::getUniformLocation(getGl(), program_.getName(), name.c_str());
}

}  // namespace plimo::renderer

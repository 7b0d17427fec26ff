/*
 * Keeps named values on the CPU and uploads them when a material applies them to a program. Each
 * apply first asks the program for the location, then sends the stored value with the GL call for
 * its type. Setters change only the stored value, so a change reaches the shader at the next
 * apply.
 */
#include "effects-framework/renderer/Uniform.h"

#include <utility>

#include <glm/gtc/type_ptr.hpp>

#include "effects-framework/renderer/gl/GlCall.h"

namespace plimo::renderer {

BoolUniform::BoolUniform(RenderContext& context, const std::string& name, bool value)
    : Uniform(context, name), value_(value) {}

void BoolUniform::apply(const ShaderProgram& program) {
  // A location of -1 means the program did not link or has no active uniform of this name; the
  // upload is then skipped, as in the other types.
  const int location = locate(program);
  // GLSL ES bools have no upload call of their own, so the value travels as an integer.
  if (location != -1) gl::uniform1i(getGl(), location, value_ ? 1 : 0);
}

FloatUniform::FloatUniform(RenderContext& context, const std::string& name, float value)
    : Uniform(context, name), value_(value) {}

void FloatUniform::apply(const ShaderProgram& program) {
  const int location = locate(program);
  // The call writes to the program in use, not to the argument, so the two must be the same or the
  // location belongs to another program.
  if (location != -1) gl::uniform1f(getGl(), location, value_);
}

Vec2Uniform::Vec2Uniform(RenderContext& context, const std::string& name, float x, float y)
    : Uniform(context, name), x_(x), y_(y) {}

void Vec2Uniform::apply(const ShaderProgram& program) {
  const int location = locate(program);
  if (location != -1) gl::uniform2f(getGl(), location, x_, y_);
}

void Vec2Uniform::set(float x, float y) {
  x_ = x;
  y_ = y;
}

Vec4Uniform::Vec4Uniform(RenderContext& context, const std::string& name, float x, float y, float z,
                         float w)
    : Uniform(context, name), x_(x), y_(y), z_(z), w_(w) {}

void Vec4Uniform::apply(const ShaderProgram& program) {
  const int location = locate(program);
  if (location != -1) gl::uniform4f(getGl(), location, x_, y_, z_, w_);
}

void Vec4Uniform::set(float x, float y, float z, float w) {
  x_ = x;
  y_ = y;
  z_ = z;
  w_ = w;
}

IntUniform::IntUniform(RenderContext& context, const std::string& name, int value)
    : Uniform(context, name), value_(value) {}

void IntUniform::apply(const ShaderProgram& program) {
  const int location = locate(program);
  // The same GL call also sets sampler uniforms, where the integer is a texture unit.
  if (location != -1) gl::uniform1i(getGl(), location, value_);
}

Mat4Uniform::Mat4Uniform(RenderContext& context, std::string name, const glm::mat4& value)
    : Uniform(context, std::move(name)), value_(value) {}

void Mat4Uniform::apply(const ShaderProgram& program) {
  const int location = locate(program);
  if (location != -1) {
    // Sends one matrix of 16 floats; OpenGL ES 2 accepts only GL_FALSE for the transpose flag, so
    // the column-major layout must already be right.
    gl::uniformMatrix4fv(getGl(), location, 1, GL_FALSE, glm::value_ptr(value_));
  }
}

}  // namespace plimo::renderer

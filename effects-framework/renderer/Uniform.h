// Named shader uniform values as a material keeps them: each sends one value of its GLSL type to
// whatever program the material holds, looking the location up anew on every apply.
#pragma once

#include <string>
#include <utility>

#include <glm/mat4x4.hpp>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/renderer/RenderContext.h"
#include "effects-framework/renderer/ShaderProgram.h"

namespace plimo::renderer {

// Owned through a std::shared_ptr made from the concrete type, never deleted through this base.
class FXENGINE_EXPORT Uniform : public WithRenderContext {
 public:
  // One location query; when the program declares the name, one upload. Requires: `program` is
  // the one in use.
  virtual void apply(const ShaderProgram& program) = 0;

  const std::string& getName() const { return name_; }

 protected:
  Uniform(RenderContext& context, std::string name)
      : WithRenderContext(context), name_(std::move(name)) {}
  ~Uniform() = default;

  // The uniform's location in `program`, or -1 when it has none (or did not link).
  int locate(const ShaderProgram& program) const { return program.getUniformLocation(name_); }

 private:
  std::string name_;
};

// glUniform1i of 0 or 1.
class FXENGINE_EXPORT BoolUniform final : public Uniform {
 public:
  BoolUniform(RenderContext& context, const std::string& name, bool value);
  void apply(const ShaderProgram& program) override;

 private:
  bool value_;
};

class FXENGINE_EXPORT FloatUniform final : public Uniform {
 public:
  FloatUniform(RenderContext& context, const std::string& name, float value);
  void apply(const ShaderProgram& program) override;
  void set(float value) { value_ = value; }
  float get() const { return value_; }

 private:
  float value_;
};

class FXENGINE_EXPORT Vec2Uniform final : public Uniform {
 public:
  Vec2Uniform(RenderContext& context, const std::string& name, float x, float y);
  void apply(const ShaderProgram& program) override;
  void set(float x, float y);

 private:
  float x_;
  float y_;
};

class FXENGINE_EXPORT Vec4Uniform final : public Uniform {
 public:
  Vec4Uniform(RenderContext& context, const std::string& name, float x, float y, float z, float w);
  void apply(const ShaderProgram& program) override;
  void set(float x, float y, float z, float w);

 private:
  float x_;
  float y_;
  float z_;
  float w_;
};

class FXENGINE_EXPORT IntUniform final : public Uniform {
 public:
  IntUniform(RenderContext& context, const std::string& name, int value);
  void apply(const ShaderProgram& program) override;

 private:
  int value_;
};

// glUniformMatrix4fv of the matrix in glm's column-major order, not transposed.
class FXENGINE_EXPORT Mat4Uniform final : public Uniform {
 public:
  Mat4Uniform(RenderContext& context, std::string name, const glm::mat4& value);
  void apply(const ShaderProgram& program) override;

 private:
  glm::mat4 value_;
};

}  // namespace plimo::renderer

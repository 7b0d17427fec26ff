// GLSL generation: the GLSL type text of a port type, the variable factories (attributes,
// uniforms, varyings, locals of main, built-ins), the context that collects a stage's variables
// and texts while its graph is performed, and the assembly of both stages' sources.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/common/composer/Context.h"
#include "effects-framework/common/composer/PortType.h"
#include "effects-framework/common/composer/Variable.h"
#include "effects-framework/renderer/shader/ShaderComponent.h"

namespace plimo::renderer {

// Scopes of GLSL variables.
inline constexpr int32_t kGlobalScope = 0;
inline constexpr int32_t kLocalScope = 1;

// "vec4", "mat4", "sampler2D", ...; empty for samplers of a non-unsigned base type. Throws
// InvariantException for the data-binding base types 3 to 7 and std::runtime_error
// "unhandled value" for base types outside 0 to 7.
FXENGINE_EXPORT std::string glslTypeName(const composer::PortType& type);

// The variable factories; the first four may throw the errors of glslTypeName.
FXENGINE_EXPORT std::shared_ptr<composer::Variable> makeAttributeVariable(
    const composer::PortType& type, const std::string& name, int32_t precision);
FXENGINE_EXPORT std::shared_ptr<composer::Variable> makeUniformVariable(
    const composer::PortType& type, const std::string& name, int32_t precision);
FXENGINE_EXPORT std::shared_ptr<composer::Variable> makeVaryingVariable(
    const composer::PortType& type, const std::string& name, int32_t precision);
FXENGINE_EXPORT std::shared_ptr<composer::Variable> makeLocalVariable(
    const composer::PortType& type, const std::string& name, int32_t precision);
// Never declared ("gl_Position", "gl_FragColor").
FXENGINE_EXPORT std::shared_ptr<composer::Variable> makeBuiltinVariable(
    const composer::PortType& type, const std::string& name);

// One per stage. Grows only: generating twice from one context duplicates every section.
class FXENGINE_EXPORT GlslContext : public composer::Context {
 public:
  // A local "var<n>", numbered from 0 per context.
  std::shared_ptr<composer::Variable> createVariable(composer::PortType type) override;
  // Keeps each variable once, in first-registration order.
  void addVariable(std::shared_ptr<composer::Variable> variable) override;

  void addExtension(std::string text) { extensions_.push_back(std::move(text)); }
  void addPreamble(std::string text) { preamble_.push_back(std::move(text)); }
  void addFunctions(std::string text) { functions_.push_back(std::move(text)); }
  void addMainCode(std::string text) { main_.push_back(std::move(text)); }

  const std::vector<std::shared_ptr<composer::Variable>>& getVariables() const {
    return variables_;
  }
  const std::vector<std::string>& getExtensions() const { return extensions_; }
  const std::vector<std::string>& getPreamble() const { return preamble_; }
  const std::vector<std::string>& getFunctions() const { return functions_; }
  const std::vector<std::string>& getMainCode() const { return main_; }

 private:
  int32_t counter_ = 0;
  std::unordered_set<const composer::Variable*> registered_;
  std::vector<std::shared_ptr<composer::Variable>> variables_;
  std::vector<std::string> extensions_;
  std::vector<std::string> preamble_;
  std::vector<std::string> functions_;
  std::vector<std::string> main_;
};

// The two stage roots of one composition, each with its own fresh context.
class FXENGINE_EXPORT CodeShaderComponents : public ShaderComponents {
 public:
  CodeShaderComponents();

  std::shared_ptr<GlslContext> getContext(Stage stage) const;
  const std::unordered_map<uint32_t, std::shared_ptr<GlslContext>>& getContexts() const {
    return contexts_;
  }

 private:
  std::unordered_map<uint32_t, std::shared_ptr<GlslContext>> contexts_;
};

// Prepares both stages, then writes (vertex source, fragment source). Call once per
// CodeShaderComponents. Exceptions of the composer, the type table and the templates propagate.
FXENGINE_EXPORT std::pair<std::string, std::string> generateShaderSources(
    CodeShaderComponents& components);

// Performs a prepared stage root and writes its source: extensions, preamble, global
// declarations, functions, then main() with the local declarations and the statements.
FXENGINE_EXPORT std::string generateStageSource(const ShaderComponent& root,
                                                const std::shared_ptr<GlslContext>& context);

}  // namespace plimo::renderer

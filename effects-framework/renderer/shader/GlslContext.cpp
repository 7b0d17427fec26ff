/*
 * Turns a composed shader graph into GLSL source text for the vertex and fragment stages. Each
 * stage has a root component and a context: the roots are first prepared, then performed, which
 * fills the context with variables and text sections, and those sections are written out in a
 * fixed order. A variable's scope decides whether its declaration lands above main() or inside it.
 * Contexts are never cleared, so a set of components is good for one generation.
 */
#include "effects-framework/renderer/shader/GlslContext.h"

#include <optional>
#include <stdexcept>

#include "effects-framework/common/InvariantException.h"
#include "effects-framework/renderer/shader/CodeWriter.h"

namespace plimo::renderer {
namespace {

using composer::PortType;
using composer::Variable;

// "float"/"vec<n>" and their int and uint siblings.
std::string vectorTypeName(const char* scalar, const char* vector, int32_t count) {
  // A count of 1 has no vector form in GLSL: it gives "float", while 3 gives "vec3".
  if (count == 1) return scalar;
  return vector + std::to_string(count);
}

// Reached only after float, int and unsigned int have been ruled out. It tells known data-binding
// types, which get the InvariantException, from values that are no base type at all. Being
// noreturn, it lets the switches below end without a return value.
[[noreturn]] void throwUnusableBaseType(int32_t baseType) {
  if (baseType >= composer::baseTypes::kScalar &&
      baseType <= composer::baseTypes::kTransformMatrix) {
    throw InvariantException("Data Binding specific types mustn't be used in shaders");
  }
  throw std::runtime_error("unhandled value");
}

// Values of PortType::kind that need their own type names; glslTypeName treats every other kind as
// a scalar or vector.
constexpr int32_t kMatrixKind = 1;
constexpr int32_t kTexture2DKind = 3;
constexpr int32_t kExternalTextureKind = 4;
constexpr int32_t kRectangleTextureKind = 5;

// The type name is worked out here, so an unusable base type throws before any variable exists.
std::shared_ptr<Variable> makeDeclaredVariable(const PortType& type, const std::string& name,
                                               const char* qualifier, int32_t precision,
                                               int32_t scope) {
  return std::make_shared<Variable>(type.kind, type.baseType, type.count, name, glslTypeName(type),
                                    qualifier, precision, scope);
}

}  // namespace

std::string glslTypeName(const PortType& type) {
  switch (type.kind) {
    case kMatrixKind:
      switch (type.baseType) {
        case composer::baseTypes::kFloat:
          return "mat" + std::to_string(type.count);
        case composer::baseTypes::kInt:
          return "imat" + std::to_string(type.count);
        case composer::baseTypes::kUnsignedInt:
          return "umat" + std::to_string(type.count);
        default:
          throwUnusableBaseType(type.baseType);
      }
    case kTexture2DKind:
    case kExternalTextureKind:
    case kRectangleTextureKind:
      // Unlike the other kinds, a sampler with the wrong base type does not throw but gives an
      // empty name.
      if (type.baseType != composer::baseTypes::kUnsignedInt) return "";
      if (type.kind == kTexture2DKind) return "sampler2D";
      if (type.kind == kExternalTextureKind) return "samplerExternalOES";
      return "sampler2DRect";
    default:
      switch (type.baseType) {
        case composer::baseTypes::kFloat:
          return vectorTypeName("float", "vec", type.count);
        case composer::baseTypes::kInt:
          return vectorTypeName("int", "ivec", type.count);
        case composer::baseTypes::kUnsignedInt:
          return vectorTypeName("uint", "uvec", type.count);
        default:
          throwUnusableBaseType(type.baseType);
      }
  }
}

std::shared_ptr<Variable> makeAttributeVariable(const PortType& type, const std::string& name,
                                                int32_t precision) {
  return makeDeclaredVariable(type, name, "attribute", precision, kGlobalScope);
}

std::shared_ptr<Variable> makeUniformVariable(const PortType& type, const std::string& name,
                                              int32_t precision) {
  return makeDeclaredVariable(type, name, "uniform", precision, kGlobalScope);
}

std::shared_ptr<Variable> makeVaryingVariable(const PortType& type, const std::string& name,
                                              int32_t precision) {
  return makeDeclaredVariable(type, name, "varying", precision, kGlobalScope);
}

// Local scope and no qualifier: generateStageSource places the declaration at the top of main().
std::shared_ptr<Variable> makeLocalVariable(const PortType& type, const std::string& name,
                                            int32_t precision) {
  return makeDeclaredVariable(type, name, "", precision, kLocalScope);
}

// Skips glslTypeName and leaves the type name empty, so it does not throw for any base type.
std::shared_ptr<Variable> makeBuiltinVariable(const PortType& type, const std::string& name) {
  return std::make_shared<Variable>(type.kind, type.baseType, type.count, name, "", "", 0,
                                    kGlobalScope);
}

std::shared_ptr<Variable> GlslContext::createVariable(PortType type) {
  // The new variable is not registered here. Its declaration is written only if it is also passed
  // to addVariable. Both stages start at "var0", which is fine because each has its own source.
  const int32_t number = counter_++;
  return makeLocalVariable(type, "var" + std::to_string(number), 0);
}

void GlslContext::addVariable(std::shared_ptr<Variable> variable) {
  // Duplicates are recognised by object, not by name: two variables with equal names are both
  // kept. The raw pointers in registered_ stay valid because variables_ shares ownership of the
  // same objects.
  if (!registered_.insert(variable.get()).second) return;
  variables_.push_back(std::move(variable));
}

// Each stage gets its root and its context under the same key; generateShaderSources relies on
// that pairing.
CodeShaderComponents::CodeShaderComponents() {
  setStageComponent(kVertexStage, std::make_shared<VertexShaderComponent>());
  contexts_.emplace(kVertexStage, std::make_shared<GlslContext>());
  setStageComponent(kFragmentStage, std::make_shared<FragmentShaderComponent>());
  contexts_.emplace(kFragmentStage, std::make_shared<GlslContext>());
}

std::shared_ptr<GlslContext> CodeShaderComponents::getContext(Stage stage) const {
  const auto found = contexts_.find(stage);
  // Looks up without inserting, so an unknown stage gives null and leaves the map as it was.
  return found == contexts_.end() ? nullptr : found->second;
}

std::pair<std::string, std::string> generateShaderSources(CodeShaderComponents& components) {
  // Both stages are prepared before either is written. The map is unordered, so preparing one
  // stage must not depend on the other having gone first.
  for (const auto& [stage, context] : components.getContexts()) {
    const ShaderComponentPtr root = components.getStageComponent(static_cast<Stage>(stage));
    if (root) root->generateCode(context);
  }
  std::string vertex =
      generateStageSource(*components.getVertexComponent(), components.getContext(kVertexStage));
  std::string fragment = generateStageSource(*components.getFragmentComponent(),
                                             components.getContext(kFragmentStage));
  return {std::move(vertex), std::move(fragment)};
}

std::string generateStageSource(const ShaderComponent& root,
                                const std::shared_ptr<GlslContext>& context) {
  // The writers hold a pointer to this local stream and must not outlive the call.
  CodeStream stream;
  const CodeWriter top(stream);
  // Performing the root fills the context, so it has to come before any section is read.
  root.perform(context, std::nullopt);
  writeCode(top, joinLines(context->getExtensions()));
  writeCode(top, joinLines(context->getPreamble()));
  // The variables are walked twice, here for globals and again inside main() for locals; within
  // each group they keep registration order.
  for (const auto& variable : context->getVariables()) {
    if (variable->getScope() == kGlobalScope) writeCode(top, variable->getDeclaration());
  }
  // Functions follow the global declarations because GLSL requires a name to be declared before it
  // is used.
  writeCode(top, joinLines(context->getFunctions()));
  writeCode(top, "void main() {");
  const CodeWriter inner = top.nested();
  for (const auto& variable : context->getVariables()) {
    if (variable->getScope() == kLocalScope) writeCode(inner, variable->getDeclaration());
  }
  // Statements come after all local declarations, so they can use any local whatever the order in
  // which it was registered.
  writeCode(inner, joinLines(context->getMainCode()));
  writeCode(top, "}");
  return stream.out.str();
}

}  // namespace plimo::renderer

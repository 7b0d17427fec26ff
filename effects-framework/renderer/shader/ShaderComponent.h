// Shader components: composer components that carry GLSL (extension, preamble, main and function
// texts, and named constants for their templates), the two stage roots, the per-stage component
// set, the colour chain, and the typed port lookup with which components are wired.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/common/composer/Component.h"
#include "effects-framework/common/composer/PortType.h"

namespace plimo::renderer {

// The port value types the renderer's components use.
inline constexpr composer::PortType kColorPort{6, 0, 4};
inline constexpr composer::PortType kPositionPort{7, 0, 4};
inline constexpr composer::PortType kMatrixPort{1, 0, 4};
inline constexpr composer::PortType kFactorPort{8, 0, 1};
inline constexpr composer::PortType kFactor2Port{8, 0, 2};
inline constexpr composer::PortType kTexCoordPort{0, 0, 2};
inline constexpr composer::PortType kNormalPort{2, 0, 3};
inline constexpr composer::PortType kSampler2DPort{3, 2, 2};
inline constexpr composer::PortType kExternalSamplerPort{4, 2, 2};

// Held by std::shared_ptr. Performing it with a GlslContext appends its four texts to the
// context's sections, in the order extension, preamble, functions, main.
class FXENGINE_EXPORT ShaderComponent : public composer::Component {
 public:
  ShaderComponent(std::vector<composer::PortType> inputTypes,
                  std::vector<composer::PortType> outputTypes, std::string_view name);
  ~ShaderComponent() override;

  virtual std::string getExtensionCode() const;
  virtual std::string getPreambleCode() const;
  // The statements for main(), expanded with the variables bound at this moment.
  virtual std::string getMainCode() const;
  virtual std::string getFunctionCode() const;

  // The first value given for a name stays.
  void addConstant(const std::string& name, const std::string& value);
  // Finds or inserts (empty) the constant `name`.
  std::string& constant(const std::string& name);
  const std::unordered_map<std::string, std::string>& getConstants() const { return constants_; }

  // The constants, then "in<i>" and "out<i>" for every port bound to a variable, mapped to the
  // variable's name; port keys replace constants of the same name.
  std::unordered_map<std::string, std::string> getPlaceholders() const;

 protected:
  // Expands a template with getPlaceholders ("{name}", "{{", "}}"). Throws composer::Exception
  // when the text names a port that has no variable, std::out_of_range for an unknown name and
  // wemble::BadFormatArg for malformed braces.
  std::string expand(const std::string& text) const;

 private:
  std::unordered_map<std::string, std::string> constants_;
};

using ShaderComponentPtr = std::shared_ptr<ShaderComponent>;

// The fragment stage root: no ports; its preamble is the fragment-shader preamble.
class FXENGINE_EXPORT FragmentShaderComponent : public ShaderComponent {
 public:
  FragmentShaderComponent();
  std::string getPreambleCode() const override;
};

// The vertex stage root: no ports, no texts.
class FXENGINE_EXPORT VertexShaderComponent : public ShaderComponent {
 public:
  VertexShaderComponent();
};

// Pipeline stages, used as keys.
enum Stage : uint32_t {
  kVertexStage = 0,
  kFragmentStage = 1,
};

// At most one component per stage.
class FXENGINE_EXPORT ShaderComponents {
 public:
  ShaderComponents();
  virtual ~ShaderComponents();

  // Keeps the first component of a stage: a second call for the same stage changes nothing.
  void setStageComponent(Stage stage, ShaderComponentPtr component);
  // Empty when the stage has none.
  ShaderComponentPtr getStageComponent(Stage stage) const;
  ShaderComponentPtr getVertexComponent() const { return getStageComponent(kVertexStage); }
  ShaderComponentPtr getFragmentComponent() const { return getStageComponent(kFragmentStage); }

  // For every stage of this set, adds (removes) the other set's component of that stage as a
  // child of this set's component.
  void addStageChildren(const ShaderComponents& other);
  void removeStageChildren(const ShaderComponents& other);

  const std::unordered_map<Stage, ShaderComponentPtr>& getStages() const { return stages_; }

 private:
  std::unordered_map<Stage, ShaderComponentPtr> stages_;
};

// A plain component with the given ports and name and no texts.
FXENGINE_EXPORT ShaderComponentPtr makeShaderComponent(std::vector<composer::PortType> inputTypes,
                                                       std::vector<composer::PortType> outputTypes,
                                                       std::string_view name);

enum class PortList { kInputs, kOutputs };

// The n-th port (from 0) of `type` in the component's inputs or outputs, adopted by the
// component. Throws std::runtime_error "Component::find_value failed" when there are fewer.
FXENGINE_EXPORT composer::PortPtr find_value(const composer::PortType& type,
                                             const composer::Component& component, PortList list,
                                             int n);

// Chains colour components: output = ck(...c1(input)...), in the order they were added.
class FXENGINE_EXPORT ColorProcessor : public ShaderComponent {
 public:
  ColorProcessor();

  // Appends `child` to the chain and rewires the processor's output to the new last child.
  // Throws std::runtime_error (find_value) when the child lacks a colour input or output.
  void addComponent(composer::ComponentPtr child) override;

  const std::vector<composer::ComponentPtr>& getChain() const { return chain_; }

 private:
  std::vector<composer::ComponentPtr> chain_;
};

}  // namespace plimo::renderer

/*
 * Turns a graph of components into GLSL text and gives the helpers for wiring it. When a
 * component's action runs, its four texts go into the stage's context, and expand fills their
 * placeholders with the names of the variables bound to its ports. Variables must therefore be
 * bound before the code is emitted. ShaderComponents pairs such graphs by stage, and
 * ColorProcessor links its children into a colour chain.
 */
#include "effects-framework/renderer/shader/ShaderComponent.h"

#include <stdexcept>
#include <utility>

#include <wemble/Format.h>

#include "effects-framework/common/composer/Action.h"
#include "effects-framework/common/composer/Exception.h"
#include "effects-framework/common/composer/Variable.h"
#include "effects-framework/renderer/ShaderProgram.h"
#include "effects-framework/renderer/shader/GlslContext.h"

namespace plimo::renderer {
namespace {

using composer::PortPtr;

// The action of every shader component: its four texts into the stage's GLSL context.
class EmitCodeAction : public composer::Action {
 public:
  void perform(composer::ComponentPtr self, composer::ContextPtr context) override {
    auto* glsl = dynamic_cast<GlslContext*>(context.get());
    if (glsl == nullptr) throw composer::Exception("shader components need a GLSL context");
    // The static cast relies on this action being attached by the ShaderComponent constructor, so
    // the component performing it is one.
    const auto& component = static_cast<const ShaderComponent&>(*self);
    glsl->addExtension(component.getExtensionCode());
    glsl->addPreamble(component.getPreambleCode());
    glsl->addFunctions(component.getFunctionCode());
    glsl->addMainCode(component.getMainCode());
  }
};

// Keys are the prefix and the port's position, such as "in0" or "out1". Ports without a variable
// get no key, and a constant of the same name is overwritten.
void addPortNames(std::unordered_map<std::string, std::string>& map, const char* prefix,
                  const std::vector<PortPtr>& ports) {
  for (size_t i = 0; i < ports.size(); ++i) {
    const auto& variable = ports[i]->getVariable();
    if (variable) map[prefix + std::to_string(i)] = variable->getName();
  }
}

// Throws when `text` names a port of `ports` that no variable is bound to.
void checkPortsBound(const std::string& component, const std::string& text, const char* prefix,
                     const std::vector<PortPtr>& ports) {
  for (size_t i = 0; i < ports.size(); ++i) {
    if (ports[i]->getVariable()) continue;
    // The closing brace is part of the search, so "{in1}" is not found inside "{in10}". An unbound
    // port that the text does not mention is accepted.
    const std::string key = std::string("{") + prefix + std::to_string(i) + "}";
    if (text.find(key) != std::string::npos) {
      throw composer::Exception(component + ": port " + key + " has no variable");
    }
  }
}

}  // namespace

ShaderComponent::ShaderComponent(std::vector<composer::PortType> inputTypes,
                                 std::vector<composer::PortType> outputTypes, std::string_view name)
    : Component(std::move(inputTypes), std::move(outputTypes), name) {
  Component::setAction(std::make_shared<EmitCodeAction>());
}

ShaderComponent::~ShaderComponent() = default;

std::string ShaderComponent::getExtensionCode() const { return ""; }
std::string ShaderComponent::getPreambleCode() const { return ""; }
std::string ShaderComponent::getMainCode() const { return ""; }
std::string ShaderComponent::getFunctionCode() const { return ""; }

// emplace keeps the first value, so adding a name again changes nothing; use constant() to alter
// it.
void ShaderComponent::addConstant(const std::string& name, const std::string& value) {
  constants_.emplace(name, value);
}

// A name not yet present is created with an empty value. The reference stays valid while the entry
// exists, even if the map grows.
std::string& ShaderComponent::constant(const std::string& name) { return constants_[name]; }

// Built afresh on each call, so variables bound or changed since the last call are seen.
std::unordered_map<std::string, std::string> ShaderComponent::getPlaceholders() const {
  std::unordered_map<std::string, std::string> map = constants_;
  addPortNames(map, "in", getInputs());
  addPortNames(map, "out", getOutputs());
  return map;
}

// The checks come before the formatting, so that an unbound port is reported with the component's
// name and the placeholder. With input 0 bound to "u_Color", "{in0}.rgb" becomes "u_Color.rgb".
std::string ShaderComponent::expand(const std::string& text) const {
  checkPortsBound(getName(), text, "in", getInputs());
  checkPortsBound(getName(), text, "out", getOutputs());
  return wemble::svformat(text, getPlaceholders());
}

FragmentShaderComponent::FragmentShaderComponent()
    : ShaderComponent({}, {}, "FragmentShaderComponent") {}

std::string FragmentShaderComponent::getPreambleCode() const { return kFragmentShaderPreamble; }

VertexShaderComponent::VertexShaderComponent() : ShaderComponent({}, {}, "VertexShaderComponent") {}

ShaderComponents::ShaderComponents() = default;
ShaderComponents::~ShaderComponents() = default;

// A stage can be set once: emplace ignores a second component for a stage that is already present.
void ShaderComponents::setStageComponent(Stage stage, ShaderComponentPtr component) {
  stages_.emplace(stage, std::move(component));
}

ShaderComponentPtr ShaderComponents::getStageComponent(Stage stage) const {
  const auto found = stages_.find(stage);
  return found == stages_.end() ? nullptr : found->second;
}

// Walks this set's own stages, so a stage found only in the other set is passed over. Where the
// other set lacks a stage, the root is handed null.
void ShaderComponents::addStageChildren(const ShaderComponents& other) {
  for (const auto& [stage, component] : stages_) {
    if (component) component->addComponent(other.getStageComponent(stage));
  }
}

void ShaderComponents::removeStageChildren(const ShaderComponents& other) {
  for (const auto& [stage, component] : stages_) {
    if (component) component->removeComponent(other.getStageComponent(stage));
  }
}

ShaderComponentPtr makeShaderComponent(std::vector<composer::PortType> inputTypes,
                                       std::vector<composer::PortType> outputTypes,
                                       std::string_view name) {
  return std::make_shared<ShaderComponent>(std::move(inputTypes), std::move(outputTypes), name);
}

// Counts from zero among the ports of the given type only. With ports colour, factor, colour,
// asking for colour 1 returns the third port. Throws when the list runs out, so callers never get
// a null for a missing port.
PortPtr find_value(const composer::PortType& type, const composer::Component& component,
                   PortList list, int n) {
  const std::vector<PortPtr>& ports =
      list == PortList::kInputs ? component.getInputs() : component.getOutputs();
  int seen = 0;
  for (const PortPtr& port : ports) {
    if (port->getType() != type) continue;
    if (seen == n) return port;
    ++seen;
  }
  throw std::runtime_error("Component::find_value failed");
}

ColorProcessor::ColorProcessor() : ShaderComponent({kColorPort}, {kColorPort}, "ColorProcessor") {}

// Children run in the order they are added. After A and B the colour goes from the processor's
// input to A, from A to B, and from B to the processor's output. Only a child's first colour input
// is wired here, which leaves a second one, such as a multiplier's factor, for the caller to
// expose.
void ColorProcessor::addComponent(composer::ComponentPtr child) {
  if (!child) return;
  Component::addComponent(child);
  const PortPtr childInput = find_value(kColorPort, *child, PortList::kInputs, 0);
  if (chain_.empty()) {
    connect(find_value(kColorPort, *this, PortList::kInputs, 0), childInput);
    chain_.push_back(child);
  } else {
    // The previous child is read before the new one is pushed; afterwards back() would be the
    // child itself.
    const composer::ComponentPtr previous = chain_.back();
    chain_.push_back(child);
    connect(find_value(kColorPort, *previous, PortList::kOutputs, 0), childInput);
  }
  // Repeated for every child, so the processor's output comes from the newest one and callers can
  // look it up on the processor whatever the chain's length.
  connect(find_value(kColorPort, *child, PortList::kOutputs, 0),
          find_value(kColorPort, *this, PortList::kOutputs, 0));
}

}  // namespace plimo::renderer

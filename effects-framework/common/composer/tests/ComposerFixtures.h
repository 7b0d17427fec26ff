// Small graph builders for the composer tests: components that log when performed, and a
// context that names its variables and records what it is given.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "effects-framework/common/composer/Component.h"
#include "effects-framework/common/composer/Variable.h"

namespace plimo::composer::testing {

constexpr PortType kScalar{0, 3, 1};

// Appends the performed component's name to a shared log.
class LoggingAction : public Action {
 public:
  explicit LoggingAction(std::vector<std::string>& log) : log_(log) {}
  void perform(ComponentPtr self, ContextPtr) override { log_.push_back(self->getName()); }

 private:
  std::vector<std::string>& log_;
};

inline ComponentPtr makeComponent(const std::string& name, std::vector<std::string>& log,
                                  size_t inputs = 1, size_t outputs = 1) {
  auto component = std::make_shared<Component>(std::vector<PortType>(inputs, kScalar),
                                               std::vector<PortType>(outputs, kScalar), name);
  component->setAction(std::make_shared<LoggingAction>(log));
  return component;
}

class RecordingContext : public Context {
 public:
  std::shared_ptr<Variable> createVariable(PortType type) override {
    ++created;
    if (failCreation) return nullptr;
    return std::make_shared<Variable>(type.kind, type.baseType, type.count,
                                      "var" + std::to_string(created), "float", "", 0, 1);
  }
  void addVariable(std::shared_ptr<Variable> variable) override { added.push_back(variable); }

  int created = 0;
  bool failCreation = false;
  std::vector<std::shared_ptr<Variable>> added;
};

}  // namespace plimo::composer::testing

// A variable of a prepared composer graph, shared by every port and connection bound to it: its
// type, the name generated code uses, and what its declaration needs (type word, qualifier,
// precision, and a scope its context interprets).
#pragma once

#include <cstdint>
#include <string>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/common/composer/PortType.h"

namespace plimo::composer {

class FXENGINE_EXPORT Variable {
 public:
  // Precision: 0 none, 1 lowp, 2 mediump, 3 highp.
  Variable(int32_t kind, int32_t baseType, int32_t count, std::string name, std::string typeText,
           std::string qualifier, int32_t precision, int32_t scope);

  const PortType& getType() const { return type_; }
  std::string getName() const { return name_; }
  const std::string& getTypeText() const { return typeText_; }
  const std::string& getQualifier() const { return qualifier_; }
  int32_t getPrecision() const { return precision_; }
  int32_t getScope() const { return scope_; }

  // "[qualifier ][precision ]type name;", or empty for a variable with no type text (built-ins).
  std::string getDeclaration() const;

 private:
  PortType type_;
  std::string name_;
  std::string typeText_;
  std::string qualifier_;
  int32_t precision_;
  int32_t scope_;
};

}  // namespace plimo::composer

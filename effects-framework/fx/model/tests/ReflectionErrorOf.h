// The text of the ReflectionError an action throws, for tests of the model's bindings.
#pragma once

#include <functional>
#include <string>

#include "effects-framework/common/reflection/Value.h"

namespace plimo::fx::model::testsupport {

inline std::string errorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const scripting::reflection::ReflectionError& error) {
    return error.what();
  }
  return "(no error)";
}

}  // namespace plimo::fx::model::testsupport

// The value types of the reactive signal graph, carried in composer port values: Scalar, String,
// Boolean, EventQueue (the events of one tick) and TransformMatrix (column-major 4x4 floats).
#pragma once

#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "effects-framework/common/scripting/ScriptingValue.h"

namespace plimo::fx::reactive {

using Scalar = double;
using String = std::string;
using Boolean = bool;
using TransformMatrix = glm::mat4;

// The events a source emitted in one tick, in emission order.
struct EventQueue {
  std::vector<ScriptingValue> events;
  // Set on the value that carries the last events the source will ever emit.
  bool completed = false;
};

}  // namespace plimo::fx::reactive

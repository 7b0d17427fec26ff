// The exception of a JSON migration that cannot be done: an effect document whose shape or
// version a migration step refuses, or a migration chain that is put together wrongly.
#pragma once

#include <stdexcept>
#include <string>

#include "effects-framework/FxEngineExport.h"

namespace plimo::versioning {

class FXENGINE_EXPORT MigrationError : public std::runtime_error {
 public:
  explicit MigrationError(const std::string& message);
  ~MigrationError() override;
};

}  // namespace plimo::versioning

// The error of the composer graph: bad wiring, cycles, and preparation that left a connection
// without a variable. Users of the composer throw it with texts of their own as well.
#pragma once

#include <exception>
#include <string>

#include "effects-framework/FxEngineExport.h"

namespace plimo::composer {

class FXENGINE_EXPORT Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  ~Exception() override;

  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

}  // namespace plimo::composer

// The engine's precondition errors: InvariantException for a broken precondition that leaves an
// object unusable (its text is always a literal, kept by pointer), nullptr_error for throw_if_null.
#pragma once

#include <exception>
#include <stdexcept>

#include "effects-framework/FxEngineExport.h"

namespace plimo {

class FXENGINE_EXPORT InvariantException : public std::exception {
 public:
  // Requires: `message` has static storage duration (a string literal).
  explicit InvariantException(const char* message) noexcept : message_(message) {}
  ~InvariantException() override;

  const char* what() const noexcept override { return message_; }

 private:
  const char* message_;
};

class FXENGINE_EXPORT nullptr_error : public std::runtime_error {
 public:
  nullptr_error();
  ~nullptr_error() override;
};

}  // namespace plimo

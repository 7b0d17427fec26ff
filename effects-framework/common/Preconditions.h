// The non-null precondition of constructors and factories. PLIMO_CHECK_NOT_NULL(expr) throws
// InvariantException("Precondition violation: null <expr>") when expr is empty; the message is
// one literal per site, so the exception may keep it by pointer.
#pragma once

#include "effects-framework/common/InvariantException.h"

namespace plimo {

// Requires: `message` is a string literal. Works for raw, smart pointers and std::function.
template <typename T>
void checkNotNull(const T& value, const char* message) {
  if (!value) throw InvariantException(message);
}

}  // namespace plimo

#define PLIMO_CHECK_NOT_NULL(expression) \
  ::plimo::checkNotNull((expression), "Precondition violation: null " #expression)

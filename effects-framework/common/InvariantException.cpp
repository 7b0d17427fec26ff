#include "effects-framework/common/InvariantException.h"

namespace plimo {

InvariantException::~InvariantException() = default;

nullptr_error::nullptr_error()
    : std::runtime_error("throw_if_null: Given unique_ptr is a nullptr.") {}

nullptr_error::~nullptr_error() = default;

}  // namespace plimo

/*
 * Defines the exception for unwrapping an empty Optional and the out-of-line helper that throws
 * it.
 */
#include "wemble/Optional.h"

namespace wemble {

OptionalEmptyException::OptionalEmptyException()
    : std::runtime_error("Empty Optional cannot be unwrapped") {}
OptionalEmptyException::~OptionalEmptyException() = default;

namespace detail {
void throw_optional_empty_exception() { throw OptionalEmptyException(); }
}  // namespace detail

}  // namespace wemble

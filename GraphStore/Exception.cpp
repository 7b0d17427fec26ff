/*
 * Defines the store's exceptions; the out-of-line destructors give each class one home for its
 * vtable and type information.
 */
#include "GraphStore/Exception.h"

namespace velkor::mobile::graphstore {

Exception::Exception(const std::string& message) : std::runtime_error(message) {}
Exception::Exception(const char* message) : std::runtime_error(message) {}
Exception::~Exception() = default;

// Starting from a std::string makes `+` append the char; on a bare literal it would move the
// pointer.
MismatchException::MismatchException(char requested, char stored)
    : Exception(std::string("mismatch type: requested `") + requested + "', have `" + stored +
                "'") {}
MismatchException::~MismatchException() = default;

}  // namespace velkor::mobile::graphstore

// Not derived from Exception, so a handler for that class does not catch it.
IncompleteFragmentException::~IncompleteFragmentException() = default;

/*
 * Defines the error for reading an Expected wrongly, with one out-of-line function that throws it.
 */
#include "wemble/Expected.h"

namespace wemble {

BadExpectedAccess::BadExpectedAccess() : std::logic_error("bad Expected access") {}
BadExpectedAccess::~BadExpectedAccess() = default;

namespace detail {
void throw_bad_expected_access() { throw BadExpectedAccess(); }
}  // namespace detail

}  // namespace wemble

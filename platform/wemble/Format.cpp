/*
 * Runs fmt's formatter and turns its format_error into BadFormatArg with the same text, so callers
 * have one exception type to catch for bad format strings.
 */
#include "wemble/Format.h"

namespace wemble {

BadFormatArg::BadFormatArg(const std::string& what) : std::invalid_argument(what) {}
BadFormatArg::~BadFormatArg() = default;

namespace detail::format {

void throwBadFormat(const std::string& message) { throw BadFormatArg(message); }

std::string vformat(StringPiece text, fmt::format_args args) {
  try {
    return fmt::vformat(text.view(), args);
  } catch (const fmt::format_error& error) {
    throw BadFormatArg(error.what());
  }
}

}  // namespace detail::format

}  // namespace wemble

// Percent-escaping of URL parts: each escaped byte becomes "%" and two upper-case hex digits.
// Item ids, query values and template variables all pass through here before they join a URL.
#pragma once

#include <string>
#include <string_view>

#include "sparrin/SparrinExport.h"

namespace sparrin::client {

// Escapes controls, space, bytes above 126 and ! # $ % & ' ( ) * + , / : ; = ? @ [ ].
SPARRIN_EXPORT std::string EscapeForUrl(std::string_view text);
// Escapes only controls, space and bytes above 126; reserved characters stay as they are.
SPARRIN_EXPORT std::string EscapeReserved(std::string_view text);

}  // namespace sparrin::client

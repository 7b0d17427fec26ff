// Base64 decoding (RFC 4648, standard alphabet) of the API's encoded values, such as the claims
// of an OAuth2 id token.
#pragma once

#include <string>
#include <string_view>

#include "sparrin/SparrinExport.h"

namespace sparrin::client {

// Decodes `text` into `out`. White space between characters is skipped and a NUL ends the input;
// the final "=" padding may be absent, but when present must be exactly what the last group
// needs. False with `out` emptied on any other character or a lone final character.
SPARRIN_EXPORT bool Base64Decode(std::string_view text, std::string* out);

}  // namespace sparrin::client

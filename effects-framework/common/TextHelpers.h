// Small text helpers of the engine's utility layer: token text to numbers (the OBJ reader),
// a byte vector viewed as a range (the binary glTF reader), and MIME types matched with
// wildcards ("video/*", "image/*") for external data items.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <boost/range/iterator_range.hpp>

#include "effects-framework/FxEngineExport.h"

namespace plimo {

// C atoi: leading white space, optional sign, digits up to the first other character; 0 for none.
FXENGINE_EXPORT int toInt(const std::string& text);
// C strtod narrowed to float; 0 when nothing converts.
FXENGINE_EXPORT float toFloat(const std::string& text);

// The vector's bytes as (begin, end); both null for an empty vector.
FXENGINE_EXPORT boost::iterator_range<const uint8_t*> byteRange(const std::vector<uint8_t>& bytes);

// (type, subtype) split at the first slash; both empty when there is none.
FXENGINE_EXPORT std::pair<std::string, std::string> splitMimeType(const std::string& mimeType);
// Case-sensitive; "*" as the pattern's subtype matches any subtype, "*/*" matches everything.
FXENGINE_EXPORT bool matchesMimeType(const std::string& mimeType, std::string pattern);

}  // namespace plimo

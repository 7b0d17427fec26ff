// An SDK version number as an effect's manifest declares it: a major and a minor number. The
// text form, "major.minor", is what refusals of an undeclared version print.
#pragma once

#include <cstdint>
#include <string>

#include "effects-framework/FxEngineExport.h"

namespace plimo::versioning {

struct VersionNumber {
  uint32_t major = 0;
  uint32_t minor = 0;
};

inline bool operator==(const VersionNumber& a, const VersionNumber& b) {
  return a.major == b.major && a.minor == b.minor;
}
inline bool operator!=(const VersionNumber& a, const VersionNumber& b) { return !(a == b); }

// "1.0" for major 1, minor 0.
FXENGINE_EXPORT std::string toString(const VersionNumber& number);

}  // namespace plimo::versioning

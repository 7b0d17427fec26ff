// Locale-independent number reading: descriptor defaults and text-format floats are written
// with "." as the radix whatever the process locale says, so the C library's strtod alone
// cannot read them in a process whose locale uses a comma.
#pragma once

namespace morrin {
namespace protobuf {
namespace io {

// strtod that always takes "." as the radix; `end` (may be null) receives the stop position in
// `text` as strtod would give it.
double NoLocaleStrtod(const char* text, char** end);

// Values beyond the float range become infinities of the same sign instead of undefined.
float SafeDoubleToFloat(double value);

}  // namespace io
}  // namespace protobuf
}  // namespace morrin

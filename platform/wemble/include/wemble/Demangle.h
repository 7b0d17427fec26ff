// Readable C++ type names from the compiler's mangled ones, for error texts and logs.
#pragma once

#include <string>
#include <typeinfo>

#include "wemble/WembleExport.h"

namespace wemble {

// The demangled form of a mangled name; a name that does not demangle comes back unchanged.
WEMBLE_EXPORT std::string demangle(const char* mangled);
inline std::string demangle(const std::type_info& type) { return demangle(type.name()); }

}  // namespace wemble

// Naming threads so that traces, crash reports and the system's thread lists say what each
// thread does.
#pragma once

#include <string>

#include "wemble/Optional.h"
#include "wemble/StringPiece.h"
#include "wemble/WembleExport.h"

namespace wemble {

// The longest name the system keeps, in bytes; longer names are cut to it.
inline constexpr std::size_t kMaxThreadNameLength = 15;

// Names the calling thread; returns whether the system took the name.
WEMBLE_EXPORT bool setThreadName(StringPiece name);
// The calling thread's name, when the system can tell it.
WEMBLE_EXPORT Optional<std::string> getCurrentThreadName();

}  // namespace wemble

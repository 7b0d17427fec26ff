// Soft assertions: a broken invariant that need not stop the frame is reported to the soft-error
// reporter with its site (file, the compiler's function text, line) and execution goes on.
#pragma once

#include "effects-framework/FxEngineExport.h"

namespace plimo {

// Sends one report: severity 2, category "app", "Assert triggered on line: %d, in file: %s".
FXENGINE_EXPORT void reportSoftAssert(const char* file, const char* function, int line);

}  // namespace plimo

// Reports when `condition` is false; makes no call when it holds.
#define PLIMO_SOFT_ASSERT(condition)                                                      \
  do {                                                                                    \
    if (!(condition)) ::plimo::reportSoftAssert(__FILE__, __PRETTY_FUNCTION__, __LINE__); \
  } while (false)

// printf into strings, for the API client's messages and headers.
#pragma once

#include <cstdarg>
#include <string>

#include "client/FileSyncExport.h"

namespace brannic {

FILESYNC_EXPORT std::string StringPrintf(const char* format, ...)
    __attribute__((format(printf, 1, 2)));
FILESYNC_EXPORT void StringAppendF(std::string* target, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
FILESYNC_EXPORT void StringAppendV(std::string* target, const char* format, va_list args)
    __attribute__((format(printf, 2, 0)));

}  // namespace brannic

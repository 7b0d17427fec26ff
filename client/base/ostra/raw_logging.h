// Raw logging: the logger of the synchronisation and allocation code. It allocates nothing and
// writes one line to standard error with a single write call; FATAL aborts after the abort hook.
#pragma once

#include <cstdarg>

#include "client/FileSyncExport.h"

namespace ostra {

enum RawLogSeverity : int { kRawInfo = 0, kRawWarning = 1, kRawError = 2, kRawFatal = 3 };

// Writes the prefix into *buffer (advancing it and shrinking *size); false suppresses the line.
using RawLogPrefixHook = bool (*)(int severity, const char* file, int line, char** buffer,
                                  int* size);
// Called before a FATAL line aborts the process.
using RawLogAbortHook = void (*)(const char* file, int line, const char* text);

FILESYNC_EXPORT void RawLog(int severity, const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
FILESYNC_EXPORT void SetRawLogPrefixHook(RawLogPrefixHook hook);
FILESYNC_EXPORT void SetRawLogAbortHook(RawLogAbortHook hook);

}  // namespace ostra

// A failed check is a FATAL raw log "Check <condition> failed: <reason>".
#define OSTRA_RAW_CHECK(condition, reason)                                                       \
  do {                                                                                           \
    if (!(condition)) {                                                                          \
      ::ostra::RawLog(::ostra::kRawFatal, __FILE__, __LINE__, "Check %s failed: %s", #condition, \
                      reason);                                                                   \
    }                                                                                            \
  } while (0)

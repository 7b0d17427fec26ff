/*
 * Builds a line in a fixed stack buffer, as prefix, message and newline, and sends it to standard
 * error; two atomically stored hooks can replace the prefix and see a fatal line before the abort.
 * The steps share a cursor and a remaining size, so each one continues where the last one stopped.
 */
#include "client/base/ostra/raw_logging.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace ostra {

namespace {

constexpr int kLogBufferSize = 3000;
constexpr char kTruncated[] = " ... (message truncated)\n";

std::atomic<RawLogPrefixHook> prefix_hook{nullptr};
std::atomic<RawLogAbortHook> abort_hook{nullptr};

bool VAppend(char** buffer, int* size, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));

// On overflow the cursor moves only so far that the truncation notice and its NUL still fit: with
// 100 bytes left it advances 100 - 26 = 74, and the notice then overwrites the tail.
bool VAppend(char** buffer, int* size, const char* format, va_list args) {
  int n = std::vsnprintf(*buffer, *size, format, args);
  bool fits = true;
  if (n < 0 || n >= *size) {
    fits = false;
    n = *size > static_cast<int>(sizeof kTruncated) ? *size - static_cast<int>(sizeof kTruncated)
                                                    : 0;
  }
  *size -= n;
  *buffer += n;
  return fits;
}

bool Append(char** buffer, int* size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

bool Append(char** buffer, int* size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  bool fits = VAppend(buffer, size, format, args);
  va_end(args);
  return fits;
}

}  // namespace

void RawLog(int severity, const char* file, int line, const char* format, ...) {
  int saved_errno = errno;
  char text[kLogBufferSize];
  char* buffer = text;
  int size = sizeof text;
  // Keeps the text a valid string for the abort hook even if the prefix hook suppresses the line
  // and writes nothing.
  text[0] = '\0';
  bool enabled = true;
  if (RawLogPrefixHook hook = prefix_hook.load()) {
    enabled = hook(severity, file, line, &buffer, &size);
  } else {
    Append(&buffer, &size, "[%s : %d] RAW: ", file, line);
  }
  if (enabled) {
    va_list args;
    va_start(args, format);
    bool fits = VAppend(&buffer, &size, format, args);
    va_end(args);
    if (fits) {
      Append(&buffer, &size, "\n");
    } else {
      Append(&buffer, &size, "%s", kTruncated);
    }
    ssize_t ignored = ::write(STDERR_FILENO, text, std::strlen(text));
    (void)ignored;
  }
  errno = saved_errno;
  // Suppressing a line silences only the output; a fatal severity still aborts.
  if (severity == kRawFatal) {
    if (RawLogAbortHook hook = abort_hook.load()) hook(file, line, text);
    std::abort();
  }
}

void SetRawLogPrefixHook(RawLogPrefixHook hook) { prefix_hook.store(hook); }

void SetRawLogAbortHook(RawLogAbortHook hook) { abort_hook.store(hook); }

}  // namespace ostra

/*
 * Formats printf-style text and appends it to a string, first through a stack buffer and, when the
 * result does not fit there, a second time through a heap buffer of the exact size.
 */
#include "client/base/string_printf.h"

#include <cstdio>
#include <memory>

namespace brannic {

namespace {
constexpr int kStackBufferSize = 1024;
}  // namespace

void StringAppendV(std::string* target, const char* format, va_list args) {
  char stack_buffer[kStackBufferSize];
  va_list copy;
  // vsnprintf uses up the list it is given, so each pass formats from its own copy and args is
  // still intact for the second.
  va_copy(copy, args);
  int result = std::vsnprintf(stack_buffer, sizeof stack_buffer, format, copy);
  va_end(copy);
  if (result < 0) return;
  if (result < kStackBufferSize) {
    target->append(stack_buffer, result);
    return;
  }
  std::unique_ptr<char[]> buffer(new char[result + 1]);
  va_copy(copy, args);
  int again = std::vsnprintf(buffer.get(), result + 1, format, copy);
  va_end(copy);
  if (again >= 0 && again <= result) target->append(buffer.get(), again);
}

std::string StringPrintf(const char* format, ...) {
  std::string result;
  va_list args;
  va_start(args, format);
  StringAppendV(&result, format, args);
  va_end(args);
  return result;
}

void StringAppendF(std::string* target, const char* format, ...) {
  va_list args;
  va_start(args, format);
  StringAppendV(target, format, args);
  va_end(args);
}

}  // namespace brannic

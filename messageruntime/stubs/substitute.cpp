/*
 * Fills placeholders in two passes over the same format. The first checks each placeholder and
 * adds up the length, the second copies into the room gained by a single resize. The copying pass
 * checks nothing, because the measuring pass has already returned on a malformed format.
 */
#include "messageruntime/stubs/substitute.h"

#include "messageruntime/stubs/common.h"

namespace morrin {
namespace protobuf {
namespace strings {
namespace {

constexpr char kLogFile[] = "protobuf/stubs/substitute";
constexpr int kMaxArgs = 10;

// Stops at the first absent argument, so a call with "a" and "b" gives 2. A null or empty text has
// size 0 and still counts as given.
int CountLeadingArgs(const SubstituteArg* const* args) {
  int count = 0;
  while (count < kMaxArgs && !args[count]->absent()) ++count;
  return count;
}

void LogError(const std::string& message) { MORRIN_LOG_AT(ERROR, kLogFile) << message; }

}  // namespace

namespace internal {
// Default for unused parameters; its size of -1 sets it apart from an empty argument.
const SubstituteArg kNoArg;
}  // namespace internal

void SubstituteAndAppend(std::string* output, const char* format, const SubstituteArg& arg0,
                         const SubstituteArg& arg1, const SubstituteArg& arg2,
                         const SubstituteArg& arg3, const SubstituteArg& arg4,
                         const SubstituteArg& arg5, const SubstituteArg& arg6,
                         const SubstituteArg& arg7, const SubstituteArg& arg8,
                         const SubstituteArg& arg9) {
  const SubstituteArg* const args[kMaxArgs] = {&arg0, &arg1, &arg2, &arg3, &arg4,
                                               &arg5, &arg6, &arg7, &arg8, &arg9};
  // Measure first: a bad format must leave the output untouched.
  size_t total = 0;
  for (const char* c = format; *c != '\0'; ++c) {
    if (*c != '$') {
      ++total;
      continue;
    }
    if (c[1] >= '0' && c[1] <= '9') {
      const SubstituteArg* arg = args[c[1] - '0'];
      if (arg->absent()) {
        LogError(std::string("strings::Substitute format string invalid: asked for \"$") + c[1] +
                 "\", but only " + SimpleItoa(CountLeadingArgs(args)) +
                 " args were given.  Full format string was: \"" + CEscape(format) + "\".");
        return;
      }
      total += arg->size();
      // Steps over one digit only, so "$12" is argument 1 followed by a literal '2'.
      ++c;
    } else if (c[1] == '$') {
      ++total;
      ++c;
    } else {
      // Also reached by a '$' at the very end, where c[1] is the terminating NUL.
      LogError("Invalid strings::Substitute() format string: \"" + CEscape(format) + "\".");
      return;
    }
  }
  // For example "$0" with an empty string; target below then has at least one character to point
  // at.
  if (total == 0) return;

  size_t start = output->size();
  output->resize(start + total);
  char* target = &(*output)[start];
  for (const char* c = format; *c != '\0'; ++c) {
    if (*c == '$') {
      if (c[1] == '$') {
        *target++ = '$';
      } else {
        const SubstituteArg* arg = args[c[1] - '0'];
        // A null argument has size 0 and null data, and memcpy must not be given a null pointer
        // even for zero bytes.
        if (arg->size() > 0) memcpy(target, arg->data(), arg->size());
        target += arg->size();
      }
      ++c;
    } else {
      *target++ = *c;
    }
  }
}

std::string Substitute(const char* format, const SubstituteArg& arg0, const SubstituteArg& arg1,
                       const SubstituteArg& arg2, const SubstituteArg& arg3,
                       const SubstituteArg& arg4, const SubstituteArg& arg5,
                       const SubstituteArg& arg6, const SubstituteArg& arg7,
                       const SubstituteArg& arg8, const SubstituteArg& arg9) {
  std::string result;
  SubstituteAndAppend(&result, format, arg0, arg1, arg2, arg3, arg4, arg5, arg6, arg7, arg8, arg9);
  return result;
}

}  // namespace strings
}  // namespace protobuf
}  // namespace morrin

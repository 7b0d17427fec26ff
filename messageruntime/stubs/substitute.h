// Numbered-placeholder formatting for the descriptor code's error messages and printed schema
// text: "$0".."$9" stand for arguments, "$$" for a dollar sign. The result is measured first and
// copied second, so the output grows once; a malformed format is logged and writes nothing.
#pragma once

#include <cstring>
#include <string>

#include "messageruntime/stubs/strutil.h"

namespace morrin {
namespace protobuf {
namespace strings {

// One argument: borrowed text, or the decimal digits of a number kept in its own scratch area.
class SubstituteArg {
 public:
  SubstituteArg() : text_(nullptr), size_(-1) {}
  SubstituteArg(const char* value)  // NOLINT: built implicitly at call sites
      : text_(value), size_(value == nullptr ? 0 : static_cast<int>(strlen(value))) {}
  SubstituteArg(const std::string& value)  // NOLINT
      : text_(value.data()), size_(static_cast<int>(value.size())) {}
  SubstituteArg(int value)  // NOLINT
      : text_(scratch_),
        size_(static_cast<int>(FastInt32ToBufferLeft(value, scratch_) - scratch_)) {}
  SubstituteArg(const SubstituteArg&) = delete;
  SubstituteArg& operator=(const SubstituteArg&) = delete;

  const char* data() const { return text_; }
  int size() const { return size_; }
  bool absent() const { return size_ == -1; }

 private:
  const char* text_;
  int size_;
  char scratch_[kFastInt32ToBufferSize];
};

namespace internal {
extern const SubstituteArg kNoArg;
}  // namespace internal

// Appends the filled format to `output`; on a bad format logs an ERROR and leaves it as it was.
void SubstituteAndAppend(
    std::string* output, const char* format, const SubstituteArg& arg0 = internal::kNoArg,
    const SubstituteArg& arg1 = internal::kNoArg, const SubstituteArg& arg2 = internal::kNoArg,
    const SubstituteArg& arg3 = internal::kNoArg, const SubstituteArg& arg4 = internal::kNoArg,
    const SubstituteArg& arg5 = internal::kNoArg, const SubstituteArg& arg6 = internal::kNoArg,
    const SubstituteArg& arg7 = internal::kNoArg, const SubstituteArg& arg8 = internal::kNoArg,
    const SubstituteArg& arg9 = internal::kNoArg);

// The same into a new string, which is empty after a bad format.
std::string Substitute(
    const char* format, const SubstituteArg& arg0 = internal::kNoArg,
    const SubstituteArg& arg1 = internal::kNoArg, const SubstituteArg& arg2 = internal::kNoArg,
    const SubstituteArg& arg3 = internal::kNoArg, const SubstituteArg& arg4 = internal::kNoArg,
    const SubstituteArg& arg5 = internal::kNoArg, const SubstituteArg& arg6 = internal::kNoArg,
    const SubstituteArg& arg7 = internal::kNoArg, const SubstituteArg& arg8 = internal::kNoArg,
    const SubstituteArg& arg9 = internal::kNoArg);

}  // namespace strings
}  // namespace protobuf
}  // namespace morrin

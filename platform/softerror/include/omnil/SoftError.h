// The soft-error reporter: broken invariants that need not stop the program are reported here,
// with their site, and execution goes on. Sites are named by their path inside the repository
// without the extension ("effects-framework/fx/RenderSession"); sourcePath() makes that name
// from __FILE__, and both report calls apply it, so a caller may pass __FILE__ directly.
#pragma once

#include <functional>
#include <string>

namespace velkor::omnil::softerror {

enum class Severity : int {
  Warning = 1,
  Error = 2,
  Fatal = 3,
};

// One report as the sink sees it; `message` is the formatted text.
struct SoftErrorReport {
  std::string file;
  std::string function;
  int line = 0;
  Severity severity = Severity::Error;
  std::string category;
  std::string message;
  unsigned samplingFrequency = 0;  // only reportSoftError sets it
};

// Reports with a printf-style message.
void printSoftError(const char* file, const char* function, int line, Severity severity,
                    const char* category, const char* format, ...)
    __attribute__((format(printf, 6, 7)));

// Reports a ready message; `samplingFrequency` reaches the sink unchanged.
void reportSoftError(const char* file, const char* function, int line, Severity severity,
                     const char* category, const char* message, unsigned samplingFrequency);

// The repository-relative path of a source without its extension.
std::string sourcePath(const char* file);

using SoftErrorSink = std::function<void(const SoftErrorReport&)>;

// Replaces where reports go (empty restores the Android log); returns the previous sink.
SoftErrorSink setSoftErrorSink(SoftErrorSink sink);

}  // namespace velkor::omnil::softerror

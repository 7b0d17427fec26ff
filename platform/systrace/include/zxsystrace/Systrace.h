// Trace sections: named, tagged spans of work on the calling thread, begun and ended in
// nesting order. Sections go to the installed trace sink, or nowhere when none is installed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "zxsystrace/ZxsystraceExport.h"

// Opens a section on the calling thread.
ZXSYSTRACE_EXPORT void zxsystrace_begin_section(uint64_t tag, const char* name);
// Opens a section carrying `argCount` key/value pairs, given flat: {"id", key, "type", name}.
// Pairs beyond those given are ignored.
ZXSYSTRACE_EXPORT void zxsystrace_begin_section_with_args(
    uint64_t tag, const char* name, std::size_t argCount,
    std::initializer_list<std::string_view> keysAndValues);
// Closes the calling thread's innermost open section.
ZXSYSTRACE_EXPORT void zxsystrace_end_section(uint64_t tag);

namespace velkor::systrace {

struct TraceArg {
  std::string key;
  std::string value;
  bool operator==(const TraceArg& other) const { return key == other.key && value == other.value; }
};

// Where sections go. Called on the tracing thread; implementations must be thread-safe.
class ZXSYSTRACE_EXPORT TraceSink {
 public:
  virtual ~TraceSink();
  virtual void beginSection(uint64_t tag, std::string_view name,
                            const std::vector<TraceArg>& args) = 0;
  virtual void endSection(uint64_t tag) = 0;
};

// Installs a sink (null: trace nowhere); returns the previous one.
ZXSYSTRACE_EXPORT std::shared_ptr<TraceSink> setTraceSink(std::shared_ptr<TraceSink> sink);

// Closes a section when it goes out of scope, however the scope is left.
class ZXSYSTRACE_EXPORT ScopedSection {
 public:
  ScopedSection(uint64_t tag, const char* name);
  ~ScopedSection();
  ScopedSection(const ScopedSection&) = delete;
  ScopedSection& operator=(const ScopedSection&) = delete;

 private:
  uint64_t tag_;
};

}  // namespace velkor::systrace

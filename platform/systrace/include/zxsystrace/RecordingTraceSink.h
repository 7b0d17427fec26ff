// A trace sink that records every section event with its thread, for tests that check which
// sections code opens and that it closes each of them.
#pragma once

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zxsystrace/Systrace.h"

namespace velkor::systrace {

class ZXSYSTRACE_EXPORT RecordingTraceSink : public TraceSink {
 public:
  struct Event {
    bool begin = false;  // false: an end
    uint64_t tag = 0;
    std::string name;  // empty for ends
    std::vector<TraceArg> args;
    std::thread::id thread;
  };

  void beginSection(uint64_t tag, std::string_view name,
                    const std::vector<TraceArg>& args) override;
  void endSection(uint64_t tag) override;

  std::vector<Event> events() const;
  // Names of the sections begun, in order.
  std::vector<std::string> sectionNames() const;
  // Whether every thread closed each section it opened, with the same tag, innermost first.
  bool balanced() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

// Installs a sink for a scope and puts the previous one back at its end.
class ZXSYSTRACE_EXPORT ScopedTraceSink {
 public:
  explicit ScopedTraceSink(std::shared_ptr<TraceSink> sink);
  ~ScopedTraceSink();
  ScopedTraceSink(const ScopedTraceSink&) = delete;
  ScopedTraceSink& operator=(const ScopedTraceSink&) = delete;

 private:
  std::shared_ptr<TraceSink> previous_;
};

}  // namespace velkor::systrace

#include "zxsystrace/Systrace.h"

#include <algorithm>
#include <atomic>

namespace velkor::systrace {
namespace {

std::shared_ptr<TraceSink>& sinkSlot() {
  static std::shared_ptr<TraceSink> slot;
  return slot;
}

// Lets untraced calls return without touching the shared pointer.
std::atomic<bool> haveSink{false};

std::shared_ptr<TraceSink> currentSink() {
  if (!haveSink.load(std::memory_order_acquire)) return nullptr;
  return std::atomic_load(&sinkSlot());
}

}  // namespace

TraceSink::~TraceSink() = default;

std::shared_ptr<TraceSink> setTraceSink(std::shared_ptr<TraceSink> sink) {
  bool present = sink != nullptr;
  std::shared_ptr<TraceSink> previous = std::atomic_exchange(&sinkSlot(), std::move(sink));
  haveSink.store(present, std::memory_order_release);
  return previous;
}

ScopedSection::ScopedSection(uint64_t tag, const char* name) : tag_(tag) {
  zxsystrace_begin_section(tag, name);
}

ScopedSection::~ScopedSection() { zxsystrace_end_section(tag_); }

}  // namespace velkor::systrace

using velkor::systrace::TraceArg;

void zxsystrace_begin_section(uint64_t tag, const char* name) {
  auto sink = velkor::systrace::currentSink();
  if (sink == nullptr) return;
  sink->beginSection(tag, name == nullptr ? "" : name, {});
}

void zxsystrace_begin_section_with_args(uint64_t tag, const char* name, std::size_t argCount,
                                        std::initializer_list<std::string_view> keysAndValues) {
  auto sink = velkor::systrace::currentSink();
  if (sink == nullptr) return;
  std::vector<TraceArg> args;
  std::size_t pairs = std::min(argCount, keysAndValues.size() / 2);
  args.reserve(pairs);
  const std::string_view* flat = keysAndValues.begin();
  for (std::size_t i = 0; i < pairs; ++i) {
    args.push_back({std::string(flat[2 * i]), std::string(flat[2 * i + 1])});
  }
  sink->beginSection(tag, name == nullptr ? "" : name, args);
}

void zxsystrace_end_section(uint64_t tag) {
  auto sink = velkor::systrace::currentSink();
  if (sink == nullptr) return;
  sink->endSection(tag);
}

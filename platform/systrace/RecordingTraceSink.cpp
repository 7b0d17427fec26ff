#include "zxsystrace/RecordingTraceSink.h"

#include <map>

namespace velkor::systrace {

void RecordingTraceSink::beginSection(uint64_t tag, std::string_view name,
                                      const std::vector<TraceArg>& args) {
  std::lock_guard<std::mutex> lock(mutex_);
  events_.push_back({true, tag, std::string(name), args, std::this_thread::get_id()});
}

void RecordingTraceSink::endSection(uint64_t tag) {
  std::lock_guard<std::mutex> lock(mutex_);
  events_.push_back({false, tag, std::string(), {}, std::this_thread::get_id()});
}

std::vector<RecordingTraceSink::Event> RecordingTraceSink::events() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return events_;
}

std::vector<std::string> RecordingTraceSink::sectionNames() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> names;
  for (const Event& event : events_) {
    if (event.begin) names.push_back(event.name);
  }
  return names;
}

bool RecordingTraceSink::balanced() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::map<std::thread::id, std::vector<uint64_t>> open;
  for (const Event& event : events_) {
    std::vector<uint64_t>& stack = open[event.thread];
    if (event.begin) {
      stack.push_back(event.tag);
    } else {
      if (stack.empty() || stack.back() != event.tag) return false;
      stack.pop_back();
    }
  }
  for (const auto& [thread, stack] : open) {
    if (!stack.empty()) return false;
  }
  return true;
}

void RecordingTraceSink::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  events_.clear();
}

ScopedTraceSink::ScopedTraceSink(std::shared_ptr<TraceSink> sink)
    : previous_(setTraceSink(std::move(sink))) {}

ScopedTraceSink::~ScopedTraceSink() { setTraceSink(std::move(previous_)); }

}  // namespace velkor::systrace

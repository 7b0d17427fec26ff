/*
 * Installs a sink that appends to a mutex-guarded list and hands the earlier sink back on
 * destruction; the query methods lock the same mutex.
 */
#include "testing/recorders/LogRecorder.h"

namespace testsupport {

LogRecorder::LogRecorder() {
  previous_ = androidlayer::setLogSink(
      [this](int priority, const std::string& tag, const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back({priority, tag, text});
      });
}

LogRecorder::~LogRecorder() { androidlayer::setLogSink(std::move(previous_)); }

std::vector<LogLine> LogRecorder::lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

bool LogRecorder::contains(const std::string& tag, const std::string& fragment) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const LogLine& line : lines_) {
    // The fragment must lie within one recorded text, case included; an empty fragment matches any
    // text, since find then returns 0.
    if ((tag.empty() || line.tag == tag) && line.text.find(fragment) != std::string::npos) {
      return true;
    }
  }
  return false;
}

void LogRecorder::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
}

}  // namespace testsupport

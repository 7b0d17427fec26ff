/*
 * Swaps in a sink that appends each record under a mutex, then reinstates the displaced sink on
 * destruction, so nested recorders must end in reverse order.
 */
#include "testing/recorders/JotlogRecorder.h"

namespace testsupport {

JotlogRecorder::JotlogRecorder() {
  previous_ = jotlog::setLogSink([this](const jotlog::LogRecord& record) {
    std::lock_guard<std::mutex> lock(mutex_);
    records_.push_back(record);
  });
}

JotlogRecorder::~JotlogRecorder() { jotlog::setLogSink(std::move(previous_)); }

std::vector<jotlog::LogRecord> JotlogRecorder::records() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return records_;
}

}  // namespace testsupport

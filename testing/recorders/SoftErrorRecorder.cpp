/*
 * Collects soft errors through a sink installed for the object's lifetime, with one mutex guarding
 * the list against reports from other threads.
 */
#include "testing/recorders/SoftErrorRecorder.h"

namespace testsupport {

using velkor::omnil::softerror::SoftErrorReport;

SoftErrorRecorder::SoftErrorRecorder() {
  previous_ = velkor::omnil::softerror::setSoftErrorSink([this](const SoftErrorReport& report) {
    std::lock_guard<std::mutex> lock(mutex_);
    reports_.push_back(report);
  });
}

SoftErrorRecorder::~SoftErrorRecorder() {
  velkor::omnil::softerror::setSoftErrorSink(std::move(previous_));
}

// Returns a copy made under the lock, so a caller can walk it while further errors arrive.
std::vector<SoftErrorReport> SoftErrorRecorder::reports() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return reports_;
}

size_t SoftErrorRecorder::count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return reports_.size();
}

void SoftErrorRecorder::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  reports_.clear();
}

}  // namespace testsupport

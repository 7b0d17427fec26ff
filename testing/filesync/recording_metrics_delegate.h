// A metrics delegate that records what the code under test reported, and fails the test on a
// failed-check report it was not told to expect.
#pragma once

#include <atomic>
#include <cstdint>

#include <gtest/gtest.h>

#include "client/common/store_delegates.h"

namespace brannic::testing {

class RecordingMetricsDelegate : public MetricsDelegate {
 public:
  ~RecordingMetricsDelegate() override {
    EXPECT_EQ(assertions_.load(), expected_assertions_.load())
        << "failed-check reports differ from those expected";
  }
  void Attach(const Location& /*location*/) override { ++attached_; }
  void ReportAssertionFailure(const Location& location) override {
    if (++assertions_ > expected_assertions_) {
      ADD_FAILURE() << "unexpected failed-check report from " << location.function;
    }
  }

  void RecordFirstChunkLatency(int64_t /*latency_ms*/) override { ++first_chunks_; }
  void RecordDownloadedBytes(int64_t bytes) override { downloaded_bytes_ += bytes; }
  void ReportConflictQueryFailure(Status status) override { conflict_failures_ += status; }

  void ExpectAssertions(int32_t count) { expected_assertions_ += count; }
  int32_t assertions() const { return assertions_; }
  int32_t attached() const { return attached_; }
  int32_t first_chunks() const { return first_chunks_; }
  // The content bytes downloads took in, all told.
  int64_t downloaded_bytes() const { return downloaded_bytes_; }

 private:
  std::atomic<int32_t> assertions_{0};
  std::atomic<int32_t> expected_assertions_{0};
  std::atomic<int32_t> attached_{0};
  std::atomic<int32_t> first_chunks_{0};
  std::atomic<int64_t> downloaded_bytes_{0};
  std::atomic<int32_t> conflict_failures_{0};
};

}  // namespace brannic::testing

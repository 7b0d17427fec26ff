/*
 * Collects log entries in memory and moves them to a file in batches on a private thread. Log
 * stamps an entry, queues it under the mutex and posts WriteLogsToDisk unless write_scheduled_
 * says one is already due. That task swaps the queue out, hands it to WriteBatch and posts itself
 * again if entries arrived meanwhile. The destructor writes the remainder itself once the thread
 * has stopped, so two writes of one logger never overlap.
 */
#include "client/common/structured_logger.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <utility>

#include "client/base/logging.h"
#include "client/common/item_util.h"
#include "client/proto/structured_log_records.h"

namespace brannic {
namespace {

constexpr char kLogPath[] = "client/common/structured_logger";
constexpr char kThreadName[] = "StructureLoggerThread";

}  // namespace

// A negative delay becomes 0 before the cast; -1 would otherwise turn into 4294967295 ms, more
// than 49 days.
StructuredLogger::StructuredLogger(std::string path, int32_t flush_delay_ms, Clock* clock)
    : path_(std::move(path)),
      flush_delay_ms_(static_cast<uint32_t>(std::max(flush_delay_ms, 0))),
      clock_(clock),
      thread_(std::make_unique<Thread>(kThreadName, nullptr, clock)) {}

StructuredLogger::~StructuredLogger() {
  // After the join no scheduled write can run; what it did not take is written here.
  thread_->Stop();
  std::vector<StructuredLogEntry> batch;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    batch.swap(pending_);
  }
  if (!batch.empty()) WriteBatch(batch);
}

void StructuredLogger::Log(const StructuredLogEntry& entry) {
  std::lock_guard<std::mutex> lock(mutex_);
  pending_.push_back(entry);
  pending_.back().set_timestamp_micros(clock_->WallMicros());
  if (write_scheduled_) return;
  write_scheduled_ = true;
  static const Location location("Log", kLogPath, __LINE__);
  thread_->PostDelayedTask(flush_delay_ms_, location, [this] { WriteLogsToDisk(); });
}

void StructuredLogger::WriteLogsToDisk() {
  std::vector<StructuredLogEntry> batch;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    batch.swap(pending_);
  }
  WriteBatch(batch);
  std::lock_guard<std::mutex> lock(mutex_);
  // Checked under the lock that Log takes: an entry is either seen here, or finds the flag cleared
  // and posts its own write. Clearing the flag outside the lock could strand an entry.
  if (pending_.empty()) {
    write_scheduled_ = false;
    return;
  }
  static const Location location("FlushLogs", kLogPath, __LINE__);
  thread_->PostDelayedTask(flush_delay_ms_, location, [this] { WriteLogsToDisk(); });
}

void StructuredLogger::WriteBatch(const std::vector<StructuredLogEntry>& batch) {
  FILE* file = std::fopen(path_.c_str(), "a");
  if (file == nullptr) {
    BRANNIC_LOG_SITE(ERROR, kLogPath, "WriteLogsToDisk", __LINE__,
                     "Unable to open structured log file %s", path_.c_str());
    return;
  }
  std::string record;
  for (const StructuredLogEntry& entry : batch) {
    if (entry.ByteSizeLong() > std::numeric_limits<int32_t>::max()) {
      BRANNIC_LOG_SITE(ERROR, kLogPath, "WriteLogsToDisk", __LINE__,
                       "Failed to serialize log entry %s", kDebugStringUnimplemented);
      break;
    }
    record.clear();
    AppendStructuredLogRecord(entry, &record);
    if (std::fwrite(record.data(), 1, record.size(), file) != record.size()) {
      BRANNIC_LOG_SITE(ERROR, kLogPath, "WriteLogsToDisk", __LINE__,
                       "Failed to write log entry to disk");
      break;
    }
  }
  // fwrite may only fill the stream's buffer, so a full disk can show up first here, when fclose
  // flushes.
  if (std::fclose(file) != 0) {
    BRANNIC_LOG_SITE(ERROR, kLogPath, "WriteLogsToDisk", __LINE__,
                     "Failed to write log entry to disk");
  }
}

}  // namespace brannic

// Machine-readable events of the sync engine, appended to a file on the device: entries are
// stamped and collected in memory, then written in batches from the logger's own thread so that
// callers never wait for the disk. Records are framed as in client/proto/structured_log_records.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/FileSyncExport.h"
#include "client/base/thread.h"
#include "client/proto/activity.pb.h"
#include "syncbase/clock.h"

namespace brannic {

class FILESYNC_EXPORT StructuredLogger {
 public:
  // Starts the thread "StructureLoggerThread"; writes wait `flush_delay_ms` to collect a batch.
  StructuredLogger(std::string path, int32_t flush_delay_ms, Clock* clock = Clock::System());
  // Stops the thread first, then writes what is still pending. Requires: no Log call runs or
  // follows, and not called on the logger's own thread.
  ~StructuredLogger();
  StructuredLogger(const StructuredLogger&) = delete;
  StructuredLogger& operator=(const StructuredLogger&) = delete;

  // Keeps a copy stamped with the current time (field 2) and schedules a write. Any thread.
  void Log(const StructuredLogEntry& entry);

 private:
  // The scheduled write: one batch, one open of the file; posts the next batch when entries
  // arrived meanwhile.
  void WriteLogsToDisk();
  // Appends `batch` to the file; failures are logged and drop the rest of the batch.
  void WriteBatch(const std::vector<StructuredLogEntry>& batch);

  const std::string path_;
  const uint32_t flush_delay_ms_;
  Clock* clock_;
  std::mutex mutex_;
  bool write_scheduled_ = false;             // guarded by mutex_
  std::vector<StructuredLogEntry> pending_;  // guarded by mutex_
  std::unique_ptr<Thread> thread_;
};

}  // namespace brannic

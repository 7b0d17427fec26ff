// What the store and the sync tasks need of their host: a metrics delegate that hears failed
// checks and reports, and the platform delegate that hashes and compares local titles, names
// items for display, vets titles for upload and says whether background syncing may run. Each
// has a do-nothing form so the client runs without a host.
#pragma once

#include <cstdint>
#include <string>

#include "client/FileSyncExport.h"
#include "client/base/logging.h"
#include "client/proto/item.pb.h"
#include "client/proto/status.pb.h"

namespace brannic {

class LocalStore;

// Every report does nothing unless the host records it.
class FILESYNC_EXPORT MetricsDelegate {
 public:
  virtual ~MetricsDelegate() = default;
  // Content cache, thumbnail cache, local store and sync engine, in milliseconds; -1 unmeasured.
  virtual void RecordInitializeTimings(const int64_t (&/*timings_ms*/)[4]) {}
  virtual void ReportMergeFailure(Status /*status*/) {}
  virtual void ReportPushMergeFailure(Status /*status*/) {}
  virtual void ReportContentFailure(Status /*status*/) {}
  virtual void ReportContentDiagnostics(const std::string& /*diagnostics*/) {}
  virtual void RecordPushedBytes(int64_t /*bytes*/) {}
  virtual void RecordDownloadedBytes(int64_t /*bytes*/) {}
  virtual void ReportDownloadFailure(Status /*status*/) {}
  virtual void RecordDroppedCreateAge(int64_t /*age_ms*/) {}
  virtual void ReportAssertionFailure(const Location& /*location*/) {}
  virtual void Attach(const Location& /*location*/) {}
  virtual void ReportLostAndFoundFailure(Status /*status*/) {}
  virtual void RecordInitTaskTimings(int64_t /*t1*/, int64_t /*t2*/, int64_t /*t3*/,
                                     int64_t /*t4*/, int64_t /*t5*/, int64_t /*t6*/,
                                     int64_t /*t7*/) {}
  virtual void RecordContextDownloadCount(int32_t /*count*/) {}
  virtual void ReportSwapDownloadFailure(Status /*status*/) {}
  // Milliseconds from sending a download to its first chunk.
  virtual void RecordFirstChunkLatency(int64_t /*latency_ms*/) {}
  virtual void ReportConflictQueryFailure(Status /*status*/) {}
};

class FILESYNC_EXPORT PlatformDelegate {
 public:
  virtual ~PlatformDelegate() = default;
  virtual uint64_t TitleHash(const std::string& /*title*/) { return 0; }
  // True when local titles compare exactly, without the case-insensitive collation.
  virtual bool LocalTitlesCaseSensitive() { return true; }
  // Whether two local titles name the same file; bytewise unless the platform folds them.
  virtual bool LocalTitlesEqual(const std::string& a, const std::string& b) { return a == b; }
  // The key under which titles count as equal.
  virtual std::string LocalTitleKey(const std::string& title) { return title; }
  // The local title an item gets with `number` appended to tell it from its siblings.
  virtual std::string MakeLocalTitle(const fenwel::ds::Item& /*item*/, int /*number*/) {
    return std::string();
  }
  virtual bool IsValidLocalTitle(const std::string& /*title*/) { return true; }
  // The title the user sees for an item.
  virtual std::string GetDisplayTitle(const fenwel::ds::Item& item) { return item.title(); }
  // Whether the host lets the sync tasks work in the background now.
  virtual bool IsBackgroundSyncingEnabled(LocalStore* /*local_store*/) { return true; }
  // Whether an item under `title` may go to the cloud.
  virtual bool IsUploadableTitle(const std::string& /*title*/, const fenwel::ds::Item& /*item*/) {
    return true;
  }
};

}  // namespace brannic

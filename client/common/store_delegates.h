// What the client needs of its host: a metrics delegate that hears failed checks and reports,
// and the platform delegate that runs the client's posted closures, reports the network state,
// hashes and compares local titles, names items for display, vets titles for upload and says
// whether background syncing may run. Running closures and the network state have no sensible
// default, so every host supplies them; the rest answer as a host without opinions would.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "client/FileSyncExport.h"
#include "client/base/blocking_io.h"
#include "client/base/logging.h"
#include "client/base/task_runner.h"
#include "client/proto/initialize_options.pb.h"
#include "client/proto/item.pb.h"
#include "client/proto/status.pb.h"

namespace brannic {

class ContentContext;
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
  virtual void RecordInitTaskTimings(int64_t /*t1*/, int64_t /*t2*/, int64_t /*t3*/, int64_t /*t4*/,
                                     int64_t /*t5*/, int64_t /*t6*/, int64_t /*t7*/) {}
  virtual void RecordContextDownloadCount(int32_t /*count*/) {}
  virtual void ReportSwapDownloadFailure(Status /*status*/) {}
  // Milliseconds from sending a download to its first chunk.
  virtual void RecordFirstChunkLatency(int64_t /*latency_ms*/) {}
  virtual void ReportConflictQueryFailure(Status /*status*/) {}
};

// The platform environment (BlockingIoRunnerHolder) forwards the client's initialization here.
class FILESYNC_EXPORT PlatformDelegate : public PlatformInitializer {
 public:
  using NetworkListener = std::function<void(bool online)>;

  ~PlatformDelegate() override = default;

  // Told the options once the client starts; a host without settings accepts them.
  Status Initialize(const options::InitializeOptions& /*options*/) override { return SUCCESS; }
  // Runs `closure` after `delay_ms` (0: as soon as possible) on the thread that drives the
  // client. Any thread may call it; a closure must never run inside this call.
  virtual void Execute(uint32_t delay_ms, Closure closure) = 0;
  // The device's connectivity now.
  virtual bool IsOnline() = 0;
  // Calls `listener` with every later change of connectivity, until the delegate goes.
  virtual void ListenForNetworkStatusChange(NetworkListener listener) = 0;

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
  // Bytes a download of `length` bytes at `offset` should fetch at least; 0 leaves it as asked.
  virtual int64_t GetMinimumDownloadLength(ContentContext* /*context*/, int64_t /*length*/,
                                           int64_t /*offset*/) {
    return 0;
  }
};

}  // namespace brannic

// The pieces content transfers are built from: the body writer that turns a download into
// chunk callbacks, and the upload body read through the content cache.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/FileSyncExport.h"
#include "client/base/chunk_callback.h"
#include "client/base/data_buffer.h"
#include "client/common/store_delegates.h"
#include "client/sync/content_cache.h"
#include "sparrin/clients/cpp/data/async_data_reader.h"
#include "sparrin/clients/cpp/data/data_writer.h"
#include "sparrin/clients/cpp/transport/http_request.h"

namespace brannic {

class BlockingIoRunnerHolder;

// Runs closures for a download's writer on a thread of its choosing.
class FILESYNC_EXPORT ChunkDispatcher {
 public:
  virtual ~ChunkDispatcher() = default;
  virtual void Run(std::function<void(Status)> closure, Status value) = 0;
};

namespace fenwel_api {

// A broken invariant of the cloud data source: counted by the metrics delegate (may be null)
// and logged at ERROR under `function`.
FILESYNC_EXPORT void ReportCloudStoreAssertion(MetricsDelegate* delegate, const char* function,
                                               const char* message);

// Each written piece goes straight to the chunk callback; the body of an error answer is kept
// instead, for its classification.
class FILESYNC_EXPORT ContentChunkWriter : public sparrin::client::DataWriter {
 public:
  // `request` is the request whose response this writer receives; not owned. At most `limit`
  // bytes reach the chunk callback (negative: no limit): a server that sends more than the
  // range it was asked for must not write past it.
  ContentChunkWriter(ChunkDispatcher* dispatcher, ChunkCallback chunk_callback,
                     sparrin::client::HttpRequest* request, int64_t limit = -1);

  // The body must be the bytes from `offset` on: a 206 must name them in its Content-Range, a
  // 200 (a server that ignored the Range) is read from `offset` of the whole file, up to the
  // limit or, when the chunk callback takes the whole file, to its end, and any other success
  // fails the download.
  void ExpectRange(int64_t offset, int64_t length);
  // What the chunk callback last answered (SUCCESS before any chunk).
  Status chunk_status() const { return status_; }
  const std::string& error_body() const { return error_body_; }
  // Why the answer is not the asked range, or empty; `response` is the final one, for an answer
  // that wrote no byte.
  std::string RangeError(const sparrin::client::HttpResponse& response);

 protected:
  sparrin::client::Status DoWrite(int64_t bytes, const char* data) override;
  sparrin::client::Status DoEnd() override;
  // A redirect or a retry starts the answer again: held bytes were the old answer's.
  sparrin::client::Status DoClear() override;
  std::unique_ptr<sparrin::client::DataReader> DoNewDataReader(
      sparrin::client::ReaderDeleter deleter) override;

 private:
  ChunkCallback chunk_callback_;
  std::string error_body_;
  // Checks the answer once, from its code and Content-Range.
  void CheckRange(int32_t code, const std::string* content_range);
  // True when `content_range` names bytes from the asked offset within the asked length.
  bool NamesAskedRange(const std::string* content_range, int64_t* first, int64_t* end) const;
  // A body streamed as a 206's or a 200's before its code came must have come with that code.
  void CheckStreamedCode(int32_t code);
  // The body's length is not the one its 206 named.
  void NamedRangeMismatch(const char* how);
  // An answer whose file is `size` bytes (a 200's Content-Length, a 206's total) is of another
  // file when the chunk callback knows the file's size and it differs; negative: not told.
  void CheckFileSize(int32_t code, int64_t size);
  // Takes bytes of an answer whose code is `code`.
  sparrin::client::Status Take(int32_t code, int64_t bytes, const char* data);
  // Hands on the bytes that came before their answer's code, once the code is known.
  sparrin::client::Status TakeEarly(int32_t code);

  sparrin::client::HttpRequest* request_;
  int64_t remaining_;
  Status status_ = SUCCESS;
  int64_t offset_ = -1;  // negative: any body is the asked one
  int64_t length_ = 0;
  bool range_checked_ = false;
  // The chunk callback was told, or need not be, that the headers came after the body.
  bool headers_order_told_ = false;
  std::string range_error_;
  int64_t skip_ = 0;        // bytes of a whole file before the asked offset
  int64_t body_bytes_ = 0;  // of a successful answer, skipped and dropped ones included
  // Bytes a 206 named and has not sent yet; negative without a 206.
  int64_t named_left_ = -1;
  std::string named_range_;
  // Bytes written before the transport set the answer's code (a transport may give it only at
  // the end): they wait for the code, which tells content from an error body, unless the
  // answer's Content-Range already named the asked bytes (taken as a 206's), or they grew past
  // any error body without a Content-Range (taken as a 200's): `streamed_as_` is then that code.
  std::string early_;
  int32_t streamed_as_ = 0;
};

// What an upload body reads through. The transport may hold the body long after the client
// went: the cloud data source empties every lease it made as it shuts down, so a held body keeps
// none of the client's stream, cache or platform, while a read under way keeps its own copies
// until it answers.
class FILESYNC_EXPORT UploadBodyLease {
 public:
  struct Shares {
    std::shared_ptr<ContentInputStream> input;
    std::shared_ptr<ContentCache> cache;
    std::shared_ptr<BlockingIoRunnerHolder> platform;
  };
  explicit UploadBodyLease(Shares shares) : shares_(std::move(shares)) {}
  UploadBodyLease(const UploadBodyLease&) = delete;
  UploadBodyLease& operator=(const UploadBodyLease&) = delete;

  // Copies of the shares; empty ones once released.
  Shares Get() const;
  // The stream's last share closes its cache handle: dropped outside the lock.
  void Release();

 private:
  mutable std::mutex mutex_;
  Shares shares_;
};

// The leases of the upload bodies a cloud data source made that are still alive, held weakly.
class FILESYNC_EXPORT UploadBodyLeases {
 public:
  // Once released, a body made late (a shutdown on another thread) gets an empty lease.
  std::shared_ptr<UploadBodyLease> Make(UploadBodyLease::Shares shares);
  void ReleaseAll();

 private:
  std::mutex mutex_;
  std::vector<std::weak_ptr<UploadBodyLease>> leases_;
  bool released_ = false;
};

// An upload body read on demand from a content input stream through the content cache. The
// status, position and remaining count are shared with the upload's handler. Reads answer on
// whatever thread the cache answers (a transport waits for them there); the size the cache gives
// comes back on `task_runner`, the client's own, since the request goes on from that answer and a
// blocking transport would otherwise wait on the cache's thread for its own read.
// The transport may run the request after the client shut down and was let go: the reader reads
// through its lease, which the shutdown empties; once `shut_down` is set it touches neither cache
// nor platform and answers -1; every answer it owes is given exactly once,
// -1 if the runner or the cache drops it, so no transport waits forever. A breach of the cache's
// contract is reported on `task_runner`, the metrics delegate's own thread, where a client that
// shut down no longer runs it.
class FILESYNC_EXPORT AsyncDataReaderFromInputStream : public sparrin::client::AsyncDataReader {
 public:
  // A length of the largest 64-bit value means "unknown": the cache is asked for the size.
  AsyncDataReaderFromInputStream(std::shared_ptr<UploadBodyLease> lease,
                                 MetricsDelegate* metrics_delegate,
                                 std::shared_ptr<TaskRunner> task_runner,
                                 std::shared_ptr<std::atomic<bool>> shut_down,
                                 std::shared_ptr<Status> status, int64_t offset, int64_t length);

  bool HasError() const override;
  void ReadAsync(int64_t max, char* buffer, std::function<void(int64_t)> callback) override;
  void TotalLengthIfKnown(std::function<void(int64_t)> callback) override;
  // A second attempt (after a refreshed token) reads the same range again.
  bool Rewind() override;

 private:
  bool ClientGone() const { return shut_down_ != nullptr && shut_down_->load(); }

  std::shared_ptr<UploadBodyLease> lease_;
  MetricsDelegate* metrics_delegate_;  // touched only on `task_runner_` while the client lives
  std::shared_ptr<TaskRunner> task_runner_;
  std::shared_ptr<std::atomic<bool>> shut_down_;
  std::shared_ptr<Status> status_;
  std::shared_ptr<int64_t> offset_;
  std::shared_ptr<int64_t> remaining_;
  int64_t start_offset_;
  int64_t total_length_;
};

}  // namespace fenwel_api
}  // namespace brannic

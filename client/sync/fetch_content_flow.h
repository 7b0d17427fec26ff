// The fetch content flow: brings byte ranges of one item's cloud revision into the content
// cache for a content context. Requests for the same context merge into one flow; each is
// answered as soon as the cache holds its bytes. A running download reads ahead while that is
// cheap and stops once nobody waits; what the transport handed over before it heard of the stop
// is kept all the same. Chunks arrive on the transport's thread and are handed to
// the engine's thread, or, when the transport runs on the engine's thread, taken in there as they
// arrive; nothing past the revision's end or past a chunk is ever written. Bytes that came before
// their answer's status (a transport may give it only after the body) go to the cache
// unconfirmed: they answer no request, the download runs to its end for that status, and the
// cache holds them only once the download ended well. Since such a download cannot be stopped,
// once the transport showed that order a download's Range ends where its requests' bytes and the
// read-ahead do (download_reach.h); otherwise it runs to the revision's end, and a download whose
// first bytes show that order while its Range reaches far past them is stopped there, before it
// took any in, and asked again, bounded. Where the headers too come after the body, the Ranges
// from past the file's start are cut to what is held for the code, and follow one another.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <vector>

#include "client/FileSyncExport.h"
#include "client/base/data_buffer.h"
#include "client/base/execution_context.h"
#include "client/base/task_runner.h"
#include "client/base/trace.h"
#include "client/proto/status.pb.h"
#include "client/sync/content_cache.h"
#include "syncbase/clock.h"

namespace brannic {

class ActivityReporter;
class CloudStore;
class ContentContextImpl;
class MetricsDelegate;
class SyncEngineDelegate;

class FILESYNC_EXPORT FetchContentFlowImpl {
 public:
  using Callback = std::function<void(Status)>;
  // Buffered bytes that trigger a cache write, by fetch mode.
  static constexpr int64_t kRangeFlushBytes = 65536;
  static constexpr int64_t kRevisionFlushBytes = 4194304;
  static constexpr int64_t kMaxFirstChunkDelayMs = 15000;

  // `context` must outlive the flow. `task_runner` is the engine's: cache and transport answers
  // are brought back there (null: they run where they arrive). Requires: engine's thread.
  FetchContentFlowImpl(ContentContextImpl* context, int32_t fetch_mode, int64_t offset,
                       int64_t length, bool force, ContentCache* content_cache,
                       CloudStore* cloud_store, int64_t download_id, ActivityReporter* reporter,
                       SyncEngineDelegate* engine_delegate, MetricsDelegate* metrics,
                       Callback callback, std::shared_ptr<TaskRunner> task_runner = nullptr,
                       Clock* clock = Clock::System());
  virtual ~FetchContentFlowImpl();
  FetchContentFlowImpl(const FetchContentFlowImpl&) = delete;
  FetchContentFlowImpl& operator=(const FetchContentFlowImpl&) = delete;

  virtual void SetStateChangeCallback(Closure callback) {
    state_change_callback_ = std::move(callback);
  }
  // Requires: inside `context`, which it suspends while the cache and the cloud work.
  virtual Status RunInternal(ExecutionContext* context);
  // Takes over `other`'s request (asked also while this flow runs); `other` then answers nothing.
  virtual bool MergeWhenRunning(FetchContentFlowImpl* other);
  virtual bool Merge(FetchContentFlowImpl* other);
  virtual ContentContextImpl* content_context() const { return content_context_; }
  virtual void AppendTraceArguments(TraceArguments* arguments) const;
  virtual void Cancel() { cancelled_ = true; }
  // Ends a flow that will not run (its task failed before it) as a finished one: the requests
  // are answered with `status` and the context's counters go back.
  Status FinishWithoutFetching(Status status, ExecutionContext* context) {
    Finish(status, context);
    return status;
  }

  bool merge_refused() const { return merge_refused_; }
  int64_t download_start_offset() const { return download_start_offset_; }
  int64_t download_length() const { return download_length_; }

 private:
  struct FetchContext {
    int64_t offset;
    int64_t length;
    Callback callback;
  };
  // A downloaded chunk, and whether its answer was known to be the content when it came.
  struct Piece {
    DataBuffer chunk;
    bool confirmed;
  };
  struct Relay;

  int64_t GetSmallestContextOffset() const;
  int64_t GetLargestEndOffset() const;
  int64_t DownloadRate() const;
  int64_t ReadAheadPoint() const;
  int64_t FlushThreshold() const;
  bool TakeOver(FetchContentFlowImpl* other);
  Status DownloadContent(ExecutionContext* context);
  // Sends the download of the bytes from `from` on and waits for its end; INTERRUPTED when the
  // context was cancelled.
  Status SendAndWait(ExecutionContext* context, int64_t from);
  // Takes in downloaded chunks, in order; a refused one stops the download. `answers_held`: taken
  // in on the engine's thread under a transport that holds it, so no cache write answers before
  // the transport returns.
  void TakeIn(std::vector<Piece> pieces, bool answers_held);
  Status OnChunk(Piece piece, bool answers_held);
  // Whether a request still needs bytes past `end`, the end of what the cache was handed.
  bool NeedsBytesPast(int64_t end) const;
  void FlushChunkedBuffer();
  // Closes the entry the flow writes and waits for the close.
  Status CloseWriterAndWait(ExecutionContext* context);
  void OnChunkWrittenToCache(int64_t chunk_count, int64_t offset, int64_t total, bool confirmed,
                             Status status);
  // The cache holds the downloaded bytes up to `end`.
  void OnHeld(int64_t end);
  // A download whose status came after bytes of it: once it ended well the cache holds what it
  // wrote, and the requests those bytes cover are answered; otherwise they stay unheld. Answers
  // the failure the flow must end with, or SUCCESS.
  Status ConfirmAndWait(Status downloaded, ExecutionContext* context);
  void OnDownloadDone(Status status);
  // Ends the wait for the download; may resume the flow, so nothing may follow it.
  void EndDownloadWait();
  void Finish(Status result, ExecutionContext* context);
  void AnswerCovered(int64_t end, Status status);
  int64_t CachedSize() const;

  ContentContextImpl* content_context_;
  ContentCache* content_cache_;
  CloudStore* cloud_store_;
  ActivityReporter* reporter_;
  SyncEngineDelegate* engine_delegate_;
  int64_t download_id_;
  int32_t fetch_mode_;
  bool force_;
  std::list<FetchContext> contexts_;
  int64_t download_start_offset_;
  int64_t download_length_;
  int64_t write_offset_;
  // Where the running download's Range begins and ends: no request past it rides on that
  // download, unless its answer is the whole file.
  int64_t range_from_ = 0;
  int64_t range_end_ = 0;
  // The running download's answer is the whole file for a Range short of it: it runs to the end.
  bool takes_whole_file_ = false;
  // The Range was bounded: the transport was known to give codes after bodies when it was asked.
  bool range_bounded_ = false;
  // The download was stopped to be asked again with a bounded Range.
  bool ask_again_ = false;
  int64_t pending_chunks_ = 0;
  bool cancelled_ = false;
  bool merge_refused_ = false;
  Closure chunks_written_;
  Closure state_change_callback_;
  DataBufferList chunked_buffer_;
  int64_t buffered_bytes_ = 0;
  ContentCache::Handle write_handle_ = 0;
  ElapsedTimer rate_timer_;
  ElapsedTimer start_timer_;
  int64_t first_chunk_delay_ms_ = -1;
  int64_t first_chunk_bytes_ = 0;
  int64_t received_bytes_ = 0;
  int64_t received_bytes_while_requested_ = 0;
  MetricsDelegate* metrics_;
  std::shared_ptr<TaskRunner> task_runner_;
  // Download bookkeeping shared with the chunk and done callbacks.
  std::shared_ptr<Relay> relay_;
  // The engine's thread, where the flow was made.
  uint64_t engine_thread_;
  Status write_status_ = SUCCESS;
  // Where the bytes written before their answer's status begin; negative: none were.
  int64_t unconfirmed_from_ = -1;
  bool stopped_ = false;
  // The download was stopped because its requests had their bytes: pieces the transport hands
  // over before it hears of the stop are kept.
  bool keeps_late_bytes_ = false;
  ExecutionContext* waiting_context_ = nullptr;
  ExecutionContextToken* waiting_token_ = nullptr;
  Status download_status_ = INTERRUPTED;
  bool download_done_ = false;
  // Callbacks posted back to the engine's thread find the flow gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace brannic

#include "client/sync/fetch_content_flow.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "client/base/logging.h"
#include "client/common/store_delegates.h"
#include "client/fenwel_api/content_transfer.h"
#include "client/sync/activity_reporter.h"
#include "client/sync/cloud_store.h"
#include "client/sync/content_cache_calls.h"
#include "client/sync/content_context_impl.h"
#include "client/sync/download_reach.h"
#include "client/sync/engine_delegates.h"
#include "client/sync/operation_util.h"
#include "client/sync/sync_task.h"

namespace brannic {
namespace {

constexpr char kLogPath[] = "sync/fetch_content_flow";
constexpr int32_t kPrecacheMode = 3;
// The most downloaded bytes that wait for the engine's thread while the transport runs on it.
constexpr int64_t kMaxBytesWaitingOnTheEnginesThread = int64_t{1} << 20;
// The most bytes past what its requests need that a download which cannot be stopped brings
// rather than be asked again: a new request costs a round trip.
constexpr int64_t kMostBytesPastNeed = int64_t{4} << 20;

}  // namespace

// Shared with the callbacks the transport runs on its own thread. Chunks wait here, in order, for
// the engine's thread; a drain is posted there whenever some wait.
struct FetchContentFlowImpl::Relay {
  std::atomic<bool> stop{false};
  // The transport's thread saw the answer's body begin before its headers, and whether it
  // stopped the download to be asked again, bounded.
  std::atomic<bool> headers_after_body{false};
  std::atomic<bool> ask_again{false};
  // The answer is the whole file: the server ignored the Range.
  std::atomic<bool> whole_file{false};

  // Keeps `chunk` waiting; true when the caller must post a drain.
  bool Hold(DataBuffer chunk, bool confirmed) {
    std::lock_guard<std::mutex> lock(mutex);
    waiting_bytes += chunk.size();
    waiting.push_back(Piece{std::move(chunk), confirmed});
    const bool post = !drain_posted;
    drain_posted = true;
    return post;
  }
  int64_t WaitingBytes() {
    std::lock_guard<std::mutex> lock(mutex);
    return waiting_bytes;
  }
  // The chunks waiting, oldest first; `drain`: called from the posted drain, after which the next
  // chunk posts another.
  std::vector<Piece> Take(bool drain) {
    std::lock_guard<std::mutex> lock(mutex);
    if (drain) drain_posted = false;
    waiting_bytes = 0;
    std::vector<Piece> taken;
    taken.swap(waiting);
    return taken;
  }

 private:
  std::mutex mutex;
  std::vector<Piece> waiting;  // guarded by mutex, as are the two below
  int64_t waiting_bytes = 0;
  bool drain_posted = false;
};

FetchContentFlowImpl::FetchContentFlowImpl(ContentContextImpl* context, int32_t fetch_mode,
                                           int64_t offset, int64_t length, bool force,
                                           ContentCache* content_cache, CloudStore* cloud_store,
                                           int64_t download_id, ActivityReporter* reporter,
                                           SyncEngineDelegate* engine_delegate,
                                           MetricsDelegate* metrics, Callback callback,
                                           std::shared_ptr<TaskRunner> task_runner, Clock* clock)
    : content_context_(context),
      content_cache_(content_cache),
      cloud_store_(cloud_store),
      reporter_(reporter),
      engine_delegate_(engine_delegate),
      download_id_(download_id),
      fetch_mode_(fetch_mode),
      force_(force),
      download_start_offset_(offset),
      download_length_(length),
      write_offset_(offset),
      rate_timer_(clock),
      start_timer_(clock),
      metrics_(metrics),
      task_runner_(std::move(task_runner)),
      relay_(std::make_shared<Relay>()),
      engine_thread_(GetCurrentThreadId()) {
  static const Location site("FetchContentFlowImpl", kLogPath, __LINE__);
  if (metrics_ != nullptr) metrics_->Attach(site);
  BRANNIC_SYNC_CHECK(metrics_, "FetchContentFlowImpl", length >= 0);
  BRANNIC_SYNC_CHECK(metrics_, "FetchContentFlowImpl",
                     length < std::numeric_limits<int64_t>::max());
  contexts_.push_back(FetchContext{offset, length, std::move(callback)});
  if (reporter_ != nullptr) {
    reporter_->OnDownloadRequested(content_context_->stable_id(), download_id_, fetch_mode_,
                                   CachedSize(), content_context_->revision_cloud_content_size,
                                   content_context_->title);
  }
  if (++content_context_->pending_fetch_content_task_instances == 1) {
    content_context_->pending_download_state = ContentContextImpl::QUEUED;
  }
}

FetchContentFlowImpl::~FetchContentFlowImpl() {
  *alive_ = false;
  relay_->stop = true;
  // A flow cut off (its context cancelled, its client gone) still closes the entry it writes: a
  // writer left open keeps the entry marked as being written, for the next start to drop.
  if (write_handle_ != 0 && content_cache_ != nullptr) {
    content_cache_->CloseReader(write_handle_, [](Status) {});
  }
}

Status FetchContentFlowImpl::CloseWriterAndWait(ExecutionContext* context) {
  ContentCache* cache = content_cache_;
  return ContentCallAndWait<>(task_runner_, context, [this, cache](auto done) {
    // Made once: the destructor closes only a writer no close was asked for.
    const ContentCache::Handle handle = write_handle_;
    write_handle_ = 0;
    cache->CloseReader(handle, std::move(done));
  });
}

int64_t FetchContentFlowImpl::CachedSize() const {
  const int64_t cached = content_cache_ != nullptr
                             ? content_cache_->GetCachedSize(content_context_->content_cache_id)
                             : 0;
  return std::min(cached, content_context_->revision_cloud_content_size);
}

int64_t FetchContentFlowImpl::GetSmallestContextOffset() const {
  BRANNIC_SYNC_CHECK(metrics_, "GetSmallestContextOffset", !contexts_.empty());
  if (contexts_.empty()) return download_start_offset_;
  int64_t smallest = contexts_.front().offset;
  for (const FetchContext& context : contexts_) smallest = std::min(smallest, context.offset);
  return smallest;
}

int64_t FetchContentFlowImpl::GetLargestEndOffset() const {
  BRANNIC_SYNC_CHECK(metrics_, "GetLargestEndOffset", !contexts_.empty());
  if (contexts_.empty()) return download_start_offset_ + download_length_;
  int64_t largest = contexts_.front().offset + contexts_.front().length;
  for (const FetchContext& context : contexts_) {
    largest = std::max(largest, context.offset + context.length);
  }
  return largest;
}

int64_t FetchContentFlowImpl::DownloadRate() const {
  const int64_t elapsed_ms = rate_timer_.GetElapsedUsecTimeSinceReset() / 1000;
  const int64_t bytes = received_bytes_ - first_chunk_bytes_;
  if (first_chunk_delay_ms_ < 0 || elapsed_ms <= 0 || bytes < 0) return 0;
  return bytes / elapsed_ms;
}

int64_t FetchContentFlowImpl::ReadAheadPoint() const {
  const int64_t ahead = first_chunk_delay_ms_ < 0 ? 0 : DownloadRate() * first_chunk_delay_ms_;
  return received_bytes_while_requested_ + ahead;
}

int64_t FetchContentFlowImpl::FlushThreshold() const {
  switch (fetch_mode_) {
    case 1:
      return kRangeFlushBytes;
    case 2:
    case kPrecacheMode:
      return kRevisionFlushBytes;
    default:
      return -1;
  }
}

void FetchContentFlowImpl::AppendTraceArguments(TraceArguments* arguments) const {
  const int64_t offset = contexts_.empty() ? download_start_offset_ : contexts_.front().offset;
  const int64_t size = contexts_.empty() ? download_length_ : contexts_.front().length;
  arguments->emplace_back("content cache ID", std::to_string(content_context_->content_cache_id));
  arguments->emplace_back("offset", std::to_string(offset));
  arguments->emplace_back("size", std::to_string(size));
}

bool FetchContentFlowImpl::TakeOver(FetchContentFlowImpl* other) {
  BRANNIC_SYNC_CHECK(metrics_, "Merge", other->contexts_.size() == 1);
  if (other->contexts_.empty()) return false;
  contexts_.push_back(std::move(other->contexts_.front()));
  other->contexts_.clear();
  --content_context_->pending_fetch_content_task_instances;
  BRANNIC_SYNC_CHECK(metrics_, "Merge", content_context_->pending_fetch_content_task_instances > 0);
  if (reporter_ != nullptr) {
    reporter_->OnDownloadFinished(content_context_->stable_id(), download_id_, fetch_mode_,
                                  SUCCESS);
  }
  return true;
}

bool FetchContentFlowImpl::Merge(FetchContentFlowImpl* other) {
  if (other->content_context_ != content_context_) return false;
  const int64_t start = download_start_offset_;
  const int64_t end = start + download_length_;
  const int64_t other_start = other->download_start_offset_;
  const int64_t other_end = other_start + other->download_length_;
  if (std::min(end, other_end) <= std::max(start, other_start) && end != other_start &&
      other_end != start) {
    merge_refused_ = true;
    return false;
  }
  if (!TakeOver(other)) return false;
  download_start_offset_ = std::min(start, other_start);
  write_offset_ = download_start_offset_;
  download_length_ = std::max(end, other_end) - download_start_offset_;
  return true;
}

bool FetchContentFlowImpl::MergeWhenRunning(FetchContentFlowImpl* other) {
  if (other->content_context_ != content_context_) return false;
  if (content_context_->pending_download_state == ContentContextImpl::QUEUED) return false;
  BRANNIC_SYNC_CHECK(metrics_, "MergeWhenRunning",
                     content_context_->pending_download_state == ContentContextImpl::RUNNING);
  // A download that has stopped or ended serves no one new; one that brings the whole file brings
  // every byte from where it started.
  if (stopped_ || download_done_) return false;
  const int64_t other_start = other->download_start_offset_;
  const bool coming = takes_whole_file_ && other_start >= download_start_offset_;
  const int64_t other_end = other_start + other->download_length_;
  const int64_t window_end =
      download_start_offset_ + download_length_ +
      (first_chunk_delay_ms_ < 0 ? 0 : DownloadRate() * first_chunk_delay_ms_);
  // A download whose Range ends before the request does would leave it short.
  const int64_t other_needed_end =
      std::min(other_end, content_context_->revision_cloud_content_size);
  if (!coming && (other_start < download_start_offset_ || other_start > window_end ||
                  other_needed_end > range_end_)) {
    merge_refused_ = true;
    return false;
  }
  const int64_t end = download_start_offset_ + download_length_;
  if (!TakeOver(other)) return false;
  download_length_ = std::max(end, other_end) - download_start_offset_;
  return true;
}

Status FetchContentFlowImpl::RunInternal(ExecutionContext* context) {
  Status result = SUCCESS;
  ContentContextImpl* content = content_context_;
  ContentCache* cache = content_cache_;
  const int64_t cache_id = content->content_cache_id;
  if (content->is_closed || cancelled_) {
    result = CANCELLED;
  } else if (content->has_local_content && !content->has_swap_stable_id) {
    // Content that exists only here has nothing to fetch; a part of it the cache does not hold
    // is lost, never a shorter file.
    const int64_t start = download_start_offset_;
    const int64_t length = cache->GetSize(cache_id);
    const int64_t wanted = std::min(download_length_, length - start);
    int64_t held = 0;
    // Before this context's first write reached it, the entry is as long as the store recorded.
    if (!content->dirty_handle_persisted && length < content->local_content_size) {
      result = kContentUnavailable;
    } else if (wanted > 0) {
      const Status status = ContentCallAndWait<int64_t>(
          task_runner_, context,
          [cache, cache_id, start](auto done) {
            cache->GetCachedLengthAt(cache_id, start, false, std::move(done));
          },
          &held);
      if (status == INTERRUPTED) return INTERRUPTED;
      if (status != SUCCESS || held < wanted) result = kContentUnavailable;
    }
  } else if (content->is_modified && !force_) {
    // Local changes win.
  } else if (!content->has_binary_content) {
    BRANNIC_LOG(INFO, "Content requested for undownloadable item with id: %s",
                content->cloud_read_only_item_id().c_str());
    result = UNSUPPORTED;
  } else if (content->revision_id.empty()) {
    Status status = OpenForWriteAndWait(cache, task_runner_, context, cache_id, &write_handle_);
    if (status == INTERRUPTED) return INTERRUPTED;
    if (status == SUCCESS) {
      status = CloseWriterAndWait(context);
      if (status == INTERRUPTED) return INTERRUPTED;
    }
    result = status;
  } else if (content->revision_cloud_content_size != 0) {
    BRANNIC_SYNC_CHECK(metrics_, "RunInternal",
                       download_start_offset_ == GetSmallestContextOffset());
    BRANNIC_SYNC_CHECK(metrics_, "RunInternal",
                       download_length_ == GetLargestEndOffset() - GetSmallestContextOffset());
    if (context->cancelled()) return INTERRUPTED;
    int64_t cached = 0;
    const int64_t start = download_start_offset_;
    Status status = ContentCallAndWait<int64_t>(
        task_runner_, context,
        [cache, cache_id, start](auto done) {
          cache->GetCachedLengthAt(cache_id, start, false, std::move(done));
        },
        &cached);
    if (status == INTERRUPTED) return INTERRUPTED;
    if (status != SUCCESS || cached < 0) cached = 0;
    const bool covered = cached >= download_length_;
    if (!covered) {
      download_start_offset_ += cached;
      write_offset_ += cached;
      download_length_ -= cached;
    }
    // Nothing to download when the cache covers the requests or they lie past the end.
    if (!covered && download_start_offset_ < content->revision_cloud_content_size) {
      status = OpenForWriteAndWait(cache, task_runner_, context, cache_id, &write_handle_);
      if (status == INTERRUPTED) return INTERRUPTED;
      if (status != SUCCESS) {
        result = status;
      } else if (context->cancelled()) {
        return INTERRUPTED;
      } else {
        const Status downloaded = DownloadContent(context);
        if (downloaded == INTERRUPTED) return INTERRUPTED;
        const Status confirmed = ConfirmAndWait(downloaded, context);
        if (confirmed == INTERRUPTED) return INTERRUPTED;
        const Status closed = CloseWriterAndWait(context);
        if (closed == INTERRUPTED) return INTERRUPTED;
        if (closed != SUCCESS) {
          result = closed;
        } else if (write_status_ != SUCCESS) {
          result = write_status_;
        } else if (confirmed != SUCCESS && !cancelled_ && !content->is_closed) {
          result = confirmed;
        } else if (downloaded == CANCELLED || cancelled_ || content->is_closed) {
          // A stop the flow asked for is a success; a stop asked of it is a cancel, even when the
          // transport finished the body before it heard of the stop.
          if (cancelled_ || content->is_closed) result = CANCELLED;
        } else if (downloaded == QUOTA_EXCEEDED) {
          result = TEMPORARILY_UNAVAILABLE;
        } else if (downloaded != SUCCESS) {
          result = downloaded;
        }
        if (result == SUCCESS) {
          BRANNIC_SYNC_CHECK(metrics_, "RunInternal", pending_chunks_ == 0);
          // A download that ended before the bytes someone waits for is no success.
          for (const FetchContext& waiting : contexts_) {
            const int64_t needed =
                std::min(waiting.offset + waiting.length, content->revision_cloud_content_size);
            if (needed > write_offset_) {
              BRANNIC_LOG(ERROR, "Download of %s ended at %lld, before %lld",
                          content->cloud_read_only_item_id().c_str(),
                          static_cast<long long>(write_offset_), static_cast<long long>(needed));
              result = UNAVAILABLE_RESOURCE;
              break;
            }
          }
        }
        if (result == SUCCESS) content->is_downloaded = true;
      }
    }
  }
  if (result == SUCCESS) {
    BRANNIC_SYNC_CHECK(metrics_, "RunInternal", result != SUCCESS || chunked_buffer_.empty());
  }
  Finish(result, context);
  return result;
}

void FetchContentFlowImpl::Finish(Status result, ExecutionContext* context) {
  ContentContextImpl* content = content_context_;
  const int32_t fetch_content_task_count = --content->pending_fetch_content_task_instances;
  if (reporter_ != nullptr) {
    reporter_->OnDownloadFinished(content->stable_id(), download_id_, fetch_mode_, result);
  }
  BRANNIC_SYNC_CHECK(metrics_, "RunInternal", fetch_content_task_count >= 0);
  content->pending_download_state =
      fetch_content_task_count > 0 ? ContentContextImpl::QUEUED : ContentContextImpl::IDLE;
  content->pending_download_offset = 0;
  content->pending_download_end_offset = 0;
  if (!contexts_.empty() && !context->cancelled()) {
    ExecutionContextToken token;
    context->Yield(&token, [this, result, context, &token] {
      while (!contexts_.empty()) {
        Callback callback = std::move(contexts_.front().callback);
        contexts_.pop_front();
        if (callback) callback(result);
      }
      context->Resume(&token);
    });
  }
  BRANNIC_SYNC_CHECK(metrics_, "RunInternal", contexts_.empty());
}

Status FetchContentFlowImpl::DownloadContent(ExecutionContext* context) {
  ContentContextImpl* content = content_context_;
  BRANNIC_SYNC_CHECK(metrics_, "DownloadContent",
                     content->pending_download_state == ContentContextImpl::QUEUED);
  ++content->download_count;
  if (reporter_ != nullptr) {
    reporter_->AddPendingDownloads(1);
    reporter_->OnDownloadStarted(content->stable_id(), download_id_, fetch_mode_, CachedSize(),
                                 content->revision_cloud_content_size, content->title);
  }
  const int64_t start = GetSmallestContextOffset();
  const int64_t end = GetLargestEndOffset();
  if (engine_delegate_ != nullptr) {
    download_length_ = std::max(
        download_length_, engine_delegate_->GetMinimumDownloadLength(content, end - start, start));
  }
  download_length_ =
      std::min(download_length_, content->revision_cloud_content_size - download_start_offset_);
  content->pending_download_state = ContentContextImpl::RUNNING;
  content->pending_download_offset = download_start_offset_;
  content->pending_download_end_offset = download_start_offset_ + download_length_;
  if (state_change_callback_) state_change_callback_();
  BRANNIC_SYNC_CHECK(metrics_, "DownloadContent", !content->cloud_read_only_item_id().empty());
  content->download_started = true;
  Status sent = SendAndWait(context, download_start_offset_);
  for (;;) {
    if (sent == INTERRUPTED || cancelled_ || content->is_closed) return sent;
    int64_t from = -1;
    if (ask_again_) {
      // Stopped at its first bytes that came before their code or their headers, before it took
      // any in: asked again, now with a bounded Range.
      ask_again_ = false;
      from = download_start_offset_;
    } else if (sent == SUCCESS && !stopped_ && write_status_ == SUCCESS &&
               write_offset_ >= range_end_ &&
               write_offset_ < std::min(content->revision_cloud_content_size,
                                        download_start_offset_ + download_length_)) {
      // A Range cut short for answers that are judged whole ended well: the next one follows,
      // once what came before its code (a whole file's answer) is held.
      const Status confirmed = ConfirmAndWait(SUCCESS, context);
      if (confirmed == INTERRUPTED) return INTERRUPTED;
      if (confirmed != SUCCESS) {
        write_status_ = confirmed;
        return sent;
      }
      unconfirmed_from_ = -1;
      from = write_offset_;
    } else {
      return sent;
    }
    if (reporter_ != nullptr) reporter_->AddPendingDownloads(1);
    stopped_ = false;
    keeps_late_bytes_ = false;
    download_done_ = false;
    download_status_ = INTERRUPTED;
    relay_ = std::make_shared<Relay>();
    sent = SendAndWait(context, from);
  }
}

Status FetchContentFlowImpl::SendAndWait(ExecutionContext* context, int64_t from) {
  ContentContextImpl* content = content_context_;
  start_timer_.Reset();
  DownloadReach* reach = cloud_store_->download_reach();
  const int64_t needed = download_start_offset_ + download_length_ - from;
  const int64_t size = content->revision_cloud_content_size;
  const int64_t range_length = reach->RangeLength(from, needed, size);
  range_from_ = from;
  range_end_ = from + range_length;
  range_bounded_ = reach->code_after_body();
  takes_whole_file_ = false;
  // Past the file's start, a body whose headers come after it is placed only once judged whole:
  // one asked longer than is held for that, or reaching far past its requests, is stopped at its
  // first bytes, before it brings more, and asked again.
  const bool too_long = from > 0 && range_length > kMostBytesHeldForTheirCode;
  const bool ask_again_if_headers_late =
      too_long ||
      (!range_bounded_ && range_length - reach->RangeLengthOnceHeadersCameLate(from, needed, size) >
                              kMostBytesPastNeed);

  ExecutionContextToken token;
  waiting_context_ = context;
  waiting_token_ = &token;
  std::shared_ptr<Relay> relay = relay_;
  std::shared_ptr<bool> alive = alive_;
  std::shared_ptr<TaskRunner> runner = task_runner_;
  const uint64_t engine_thread = engine_thread_;
  // The transport calls this on its own thread: the chunk goes to the engine's thread, and the
  // stop the flow asked for is answered at the next chunk. A transport may run on the engine's
  // thread itself (one that blocks in its request, without a cloud thread): nothing posted there
  // runs until it returns, so past a bound the waiting chunks are taken in where they arrive, in
  // order, and reach the cache as they come.
  ChunkCallback chunks = [this, relay, alive, runner, engine_thread](DataBuffer chunk,
                                                                     bool confirmed) -> Status {
    if (relay->stop.load()) return CANCELLED;
    if (runner == nullptr) {
      const Status status = *alive ? OnChunk(Piece{std::move(chunk), confirmed}, false) : CANCELLED;
      if (status != SUCCESS) relay->stop = true;
      return status;
    }
    if (relay->Hold(std::move(chunk), confirmed)) {
      runner->PostDelayedTask(0, [this, relay, alive] {
        std::vector<Piece> taken = relay->Take(true);
        if (*alive) TakeIn(std::move(taken), false);
      });
    }
    if (GetCurrentThreadId() == engine_thread &&
        relay->WaitingBytes() > kMaxBytesWaitingOnTheEnginesThread) {
      if (!*alive) return CANCELLED;
      TakeIn(relay->Take(false), true);
      if (relay->stop.load()) return CANCELLED;
    }
    return SUCCESS;
  };
  // Posted behind the chunks the transport handed over before it.
  auto done = [this, relay, alive, runner](Status status) {
    if (runner == nullptr) {
      if (*alive) OnDownloadDone(status);
      return;
    }
    runner->PostDelayedTask(0, [this, relay, alive, status] {
      if (!*alive) return;
      TakeIn(relay->Take(false), false);
      OnDownloadDone(status);
    });
  };
  // Called on the transport's thread, before any piece, maybe once the flow and the store are
  // gone: the store hears of it on the engine's thread, from the flow.
  chunks.set_on_headers_after_body([relay, ask_again_if_headers_late]() -> Status {
    relay->headers_after_body = true;
    if (!ask_again_if_headers_late) return SUCCESS;
    relay->ask_again = true;
    relay->stop = true;
    return CANCELLED;
  });
  // Called on the transport's thread, before the answer's first piece: the rest of the file is
  // the content as much as the asked bytes are.
  chunks.set_on_whole_file([relay] {
    relay->whole_file = true;
    return true;
  });
  // An answer of a file of another size is not this revision's content.
  chunks.set_file_size(size);
  cloud_store_->DownloadContent(content->cloud_read_only_item_id(), content->revision_id, from,
                                range_length, fetch_mode_ != kPrecacheMode, nullptr,
                                std::move(chunks), std::move(done));
  if (!download_done_) context->Yield(&token);
  waiting_context_ = nullptr;
  waiting_token_ = nullptr;
  if (!download_done_) {
    // Cancelled while waiting: later chunks are dropped.
    stopped_ = true;
    keeps_late_bytes_ = false;
    relay_->stop = true;
    return INTERRUPTED;
  }
  return download_status_;
}

void FetchContentFlowImpl::TakeIn(std::vector<Piece> pieces, bool answers_held) {
  for (Piece& piece : pieces) {
    if (OnChunk(std::move(piece), answers_held) != SUCCESS) relay_->stop = true;
  }
}

bool FetchContentFlowImpl::NeedsBytesPast(int64_t end) const {
  for (const FetchContext& waiting : contexts_) {
    if (std::min(waiting.offset + waiting.length, content_context_->revision_cloud_content_size) >
        end) {
      return true;
    }
  }
  return false;
}

Status FetchContentFlowImpl::OnChunk(Piece piece, bool answers_held) {
  ContentContextImpl* content = content_context_;
  // A piece that came after the flow stopped the download, before the transport heard of it.
  const bool late = stopped_;
  if (download_done_ ||
      (late && (!keeps_late_bytes_ || !piece.confirmed || cancelled_ || content->is_closed))) {
    return CANCELLED;
  }
  if (!takes_whole_file_ && relay_->whole_file.load()) {
    // The whole file came for a Range short of it: the server ignores Range, and a download
    // stopped short would bring the file again from its start, so this one brings all of it.
    takes_whole_file_ = range_from_ > 0 || range_end_ < content->revision_cloud_content_size;
  }
  DataBuffer chunk = std::move(piece.chunk);
  if (!piece.confirmed && unconfirmed_from_ < 0) {
    DownloadReach* reach = cloud_store_->download_reach();
    reach->NoteCodeAfterBody();
    if (relay_->headers_after_body.load()) reach->NoteHeadersAfterBody();
    // This download cannot be stopped before its code: one whose Range reaches far past what it
    // needs is asked again, bounded, while it has taken nothing in.
    const int64_t bounded_end =
        download_start_offset_ + reach->RangeLength(download_start_offset_, download_length_,
                                                    content->revision_cloud_content_size);
    if (!range_bounded_ && !takes_whole_file_ && received_bytes_ == 0 && !cancelled_ &&
        !content->is_closed && range_end_ - bounded_end > kMostBytesPastNeed) {
      if (metrics_ != nullptr) metrics_->RecordDownloadedBytes(chunk.size());
      ask_again_ = true;
      stopped_ = true;
      return CANCELLED;
    }
    // From here on the download is the content only once its answer says so: what is buffered
    // goes to the cache as it is, and the rest waits there, unconfirmed, for the answer's end.
    FlushChunkedBuffer();
    unconfirmed_from_ = write_offset_;
  }
  const bool unconfirmed = unconfirmed_from_ >= 0;
  const int64_t size = chunk.size();
  // Somebody waits while a request is unanswered; while the answers are held, a request whose
  // bytes the cache was all handed waits on the cache alone, not on more of the download.
  const bool waited_for =
      answers_held ? NeedsBytesPast(write_offset_ + buffered_bytes_) : !contexts_.empty();
  if (first_chunk_delay_ms_ < 0) {
    rate_timer_.Reset();
    first_chunk_delay_ms_ =
        std::min(start_timer_.GetElapsedUsecTimeSinceReset() / 1000, kMaxFirstChunkDelayMs);
    first_chunk_bytes_ = size;
  }
  received_bytes_ += size;
  if (waited_for) received_bytes_while_requested_ = received_bytes_;
  if (metrics_ != nullptr) metrics_->RecordDownloadedBytes(size);
  if (size == 0) return SUCCESS;

  // Nothing is written past the revision's end, whatever the server sends.
  const int64_t room = content->revision_cloud_content_size - (write_offset_ + buffered_bytes_);
  if (size > room) {
    BRANNIC_LOG(ERROR, "Dropping %lld downloaded bytes past the end of revision %s",
                static_cast<long long>(size - std::max<int64_t>(room, 0)),
                content->revision_id.c_str());
    // An answer not yet known to be the content is read to its end, where its status comes.
    if (room <= 0 && unconfirmed) return SUCCESS;
    if (room <= 0) {
      stopped_ = true;
      return CANCELLED;
    }
    chunk.Resize(room);
  }
  buffered_bytes_ += chunk.size();
  chunked_buffer_.PushBack(std::move(chunk));
  ++pending_chunks_;
  const int64_t written_end = write_offset_ + buffered_bytes_;
  const int64_t position = written_end - download_start_offset_;
  // A late piece is kept like the one the stop came at, and the stop is asked again: the bytes
  // were paid for, and the next request finds them in the cache rather than asking them again.
  bool stop = late;
  if (!late && !takes_whole_file_ && !waited_for && position >= download_length_ && !unconfirmed) {
    stop = merge_refused_ || position >= ReadAheadPoint();
  }
  // A closed context takes no more bytes.
  if (cancelled_ || content->is_closed) stop = true;
  if (stop && written_end < content->revision_cloud_content_size) {
    if (!late) keeps_late_bytes_ = !cancelled_ && !content->is_closed;
    stopped_ = true;
    return CANCELLED;
  }
  if (position > download_length_) download_length_ = position;
  const int64_t threshold = FlushThreshold();
  if (threshold < 0) {
    BRANNIC_LOG(ERROR, "Unsupported fetch content mode.");
    BRANNIC_SYNC_CHECK(metrics_, "ShouldFlushChunkedBuffer", false);
  } else if (buffered_bytes_ >= threshold) {
    FlushChunkedBuffer();
  }
  return SUCCESS;
}

void FetchContentFlowImpl::FlushChunkedBuffer() {
  if (chunked_buffer_.empty()) return;
  const int64_t chunk_count = static_cast<int64_t>(chunked_buffer_.chunks().size());
  const int64_t total = buffered_bytes_;
  if (total == 0) {
    BRANNIC_SYNC_CHECK(metrics_, "FlushChunkedBuffer", chunk_count == 0);
    return;
  }
  DataBufferList chunks;
  std::swap(chunks, chunked_buffer_);
  buffered_bytes_ = 0;
  const int64_t offset = write_offset_;
  write_offset_ += total;
  std::shared_ptr<bool> alive = alive_;
  const bool confirmed = unconfirmed_from_ < 0;
  auto written = PostAnswerTo<>(
      task_runner_, [this, alive, chunk_count, offset, total, confirmed](Status status) {
        if (*alive) OnChunkWrittenToCache(chunk_count, offset, total, confirmed, status);
      });
  if (confirmed) {
    content_cache_->Write(std::move(chunks), offset, write_handle_, std::move(written));
  } else {
    content_cache_->WriteUnconfirmed(std::move(chunks), offset, write_handle_, std::move(written));
  }
}

void FetchContentFlowImpl::AnswerCovered(int64_t end, Status status) {
  for (;;) {
    auto it = std::find_if(contexts_.begin(), contexts_.end(), [end](const FetchContext& waiting) {
      return waiting.offset + waiting.length <= end;
    });
    if (it == contexts_.end()) return;
    Callback callback = std::move(it->callback);
    contexts_.erase(it);
    if (callback) callback(status);
  }
}

void FetchContentFlowImpl::OnChunkWrittenToCache(int64_t chunk_count, int64_t offset, int64_t total,
                                                 bool confirmed, Status status) {
  pending_chunks_ -= chunk_count;
  BRANNIC_SYNC_CHECK(metrics_, "OnChunkWrittenToCache", pending_chunks_ >= 0);
  // Unconfirmed bytes answer no one: the cache does not hold them until the answer is known.
  if (confirmed || status != SUCCESS) AnswerCovered(offset + total, status);
  if (status != SUCCESS) {
    write_status_ = status;
    // Nothing after a failed write can be answered as cached.
    stopped_ = true;
    keeps_late_bytes_ = false;
    relay_->stop = true;
  } else if (confirmed) {
    OnHeld(offset + total);
  }
  if (pending_chunks_ == 0 && chunks_written_) {
    Closure continuation = std::move(chunks_written_);
    chunks_written_ = nullptr;
    continuation();
  }
}

void FetchContentFlowImpl::OnHeld(int64_t end) {
  ContentContextImpl* content = content_context_;
  content->pending_download_offset = std::max(content->pending_download_offset, end);
  if (reporter_ != nullptr) {
    reporter_->OnDownloadProgress(content->stable_id(), download_id_, fetch_mode_, CachedSize(),
                                  content->revision_cloud_content_size, SUCCESS, content->title);
  }
  if (state_change_callback_) state_change_callback_();
}

Status FetchContentFlowImpl::ConfirmAndWait(Status downloaded, ExecutionContext* context) {
  if (unconfirmed_from_ < 0 || write_status_ != SUCCESS) return SUCCESS;
  if (downloaded != SUCCESS) {
    BRANNIC_LOG(ERROR, "Download of %s failed after %lld bytes that came before its status",
                content_context_->cloud_read_only_item_id().c_str(),
                static_cast<long long>(write_offset_ - unconfirmed_from_));
    // A stop before the answer's status came leaves its bytes unknown.
    return downloaded == CANCELLED ? UNAVAILABLE_RESOURCE : SUCCESS;
  }
  ContentCache* cache = content_cache_;
  const ContentCache::Handle handle = write_handle_;
  const Status confirmed = ContentCallAndWait<>(task_runner_, context, [cache, handle](auto done) {
    cache->Confirm(handle, std::move(done));
  });
  if (confirmed != SUCCESS) return confirmed;
  AnswerCovered(write_offset_, SUCCESS);
  OnHeld(write_offset_);
  return SUCCESS;
}

void FetchContentFlowImpl::OnDownloadDone(Status status) {
  DownloadReach* reach = cloud_store_->download_reach();
  if (relay_->headers_after_body.load()) reach->NoteHeadersAfterBody();
  if (relay_->ask_again.load()) {
    ask_again_ = true;
    stopped_ = true;
    keeps_late_bytes_ = false;
  }
  const bool asked_stop =
      status == CANCELLED && stopped_ && !cancelled_ && !content_context_->is_closed;
  if (status != SUCCESS && !asked_stop && metrics_ != nullptr) {
    metrics_->ReportDownloadFailure(status);
  }
  if (reporter_ != nullptr) reporter_->AddPendingDownloads(-1);
  // Through a transport that gives the code after the body, bytes that came known to be the
  // content were held back for it and came at once, at the end: their rate says nothing.
  const bool streamed = unconfirmed_from_ >= 0 || !reach->code_after_body();
  if (streamed && first_chunk_delay_ms_ >= 0) {
    reach->NoteReadAhead(DownloadRate() * first_chunk_delay_ms_);
  }
  if (write_status_ == SUCCESS) FlushChunkedBuffer();
  download_status_ = status;
  if (pending_chunks_ == 0 || write_status_ != SUCCESS) {
    EndDownloadWait();
  } else {
    chunks_written_ = [this] { EndDownloadWait(); };
  }
}

void FetchContentFlowImpl::EndDownloadWait() {
  download_done_ = true;
  if (waiting_context_ != nullptr) waiting_context_->Resume(waiting_token_);
}

}  // namespace brannic

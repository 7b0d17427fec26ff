// Content contexts: the in-memory state of one opened item's file content (its cache entry, its
// cloud revision, unflushed writes, the pending download), and the engine's map from an item's
// stable id to its live context with the number of opens that hold it. Engine thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "client/FileSyncExport.h"
#include "client/base/data_buffer.h"
#include "client/sync/content_cache.h"

namespace brannic {

class MetricsDelegate;

// How an item's content was opened.
enum OpenMode : int32_t { OPEN_FOR_READ = 0, OPEN_FOR_PREFETCH = 1, OPEN_FOR_SWAP = 2 };

// What code outside the sync tasks may ask of a context.
class FILESYNC_EXPORT ContentContext {
 public:
  virtual ~ContentContext() = default;
  virtual const std::string& file_extension() const = 0;
  // The item belongs to a Team Fenwel and is not its root.
  virtual bool in_team_fenwel() const = 0;
};

// The extension of `title`: the 1 to 9 characters after its last '.', when that '.' is neither
// the first nor the last character; empty otherwise.
FILESYNC_EXPORT std::string FileExtensionOf(const std::string& title);

// Always made shared; the cache keeps only a weak reference. The sync tasks and flows read and
// write the fields directly.
class FILESYNC_EXPORT ContentContextImpl : public ContentContext {
 public:
  enum DownloadState : int32_t { IDLE = 0, QUEUED = 1, RUNNING = 2 };

  // `cloud_item_id` is the content entry's item id; a local one ("local-...") counts as none.
  // Reports its construction to `metrics`, then checks its invariants softly.
  ContentContextImpl(OpenMode open_mode, int64_t stable_id, const std::string& cloud_item_id,
                     int64_t content_cache_id, std::string revision_id,
                     int64_t revision_cloud_content_size, bool editable, bool has_local_content,
                     bool has_binary_content, bool has_swap_stable_id, std::string file_extension,
                     bool in_team_fenwel, std::string title, MetricsDelegate* metrics);
  ~ContentContextImpl();
  ContentContextImpl(const ContentContextImpl&) = delete;
  ContentContextImpl& operator=(const ContentContextImpl&) = delete;

  const std::string& file_extension() const override { return file_extension_; }
  bool in_team_fenwel() const override { return in_team_fenwel_; }
  int64_t stable_id() const { return stable_id_; }
  const std::string& cloud_read_only_item_id() const { return cloud_item_id_; }
  MetricsDelegate* metrics() const { return metrics_; }

  OpenMode open_mode;
  int64_t content_cache_id;
  int32_t read_handle = 0;
  int32_t write_handle = 0;
  int32_t pending_fetch_content_task_instances = 0;
  DownloadState pending_download_state = IDLE;
  int64_t pending_download_offset = 0;
  int64_t pending_download_end_offset = 0;
  std::string revision_id;
  int64_t revision_cloud_content_size;
  DataBufferList write_buffer;
  int64_t write_buffer_start_offset = -1;
  bool editable;
  bool delete_item_on_startup = false;
  bool is_modified = false;
  bool is_closed = false;
  bool is_dirty = false;
  int64_t modified_time_ms = 0;
  bool has_local_content;
  // The length the store recorded for content that exists only here (-1 when none): an entry
  // shorter than it lost bytes the file has.
  int64_t local_content_size = -1;
  bool has_binary_content;
  bool has_swap_stable_id;
  bool dirty_handle_persisted = false;
  // Set once the store holds the item's "unsaved-writes" mark for writes answered since the last
  // flush, cut or close saved the content; that save clears both.
  bool unsaved_writes_marked = false;
  bool is_downloaded = false;
  bool download_started = false;
  std::string title;
  int32_t download_count = 0;
  // Set when bytes the app was told were written never reached the cache (a full disk refused
  // the write they were buffered with): the context no longer holds what the app wrote, so its
  // flushes and its close fail with this status and queue no upload.
  Status lost_write = SUCCESS;
  // The cache its handles belong to: a context let go of unclosed (its host dropped it, or its
  // client went mid-call) closes them, so a cache the host keeps holds no reader of it and no
  // entry marked as still being written.
  std::weak_ptr<ContentCache> handle_cache;

 private:
  friend class ContentContextCache;

  int64_t stable_id_;
  std::string cloud_item_id_;
  std::string file_extension_;
  bool in_team_fenwel_;
  MetricsDelegate* metrics_;
};

// The engine's live contexts by stable id, each with the number of opens that hold it.
class FILESYNC_EXPORT ContentContextCache {
 public:
  explicit ContentContextCache(MetricsDelegate* metrics);
  // Logs the contexts still open.
  ~ContentContextCache();
  ContentContextCache(const ContentContextCache&) = delete;
  ContentContextCache& operator=(const ContentContextCache&) = delete;

  // Files `context` under its stable id with one reference; an existing entry stays as it was.
  void Insert(const std::shared_ptr<ContentContextImpl>& context);
  // The live context with one reference more; empty (and nothing counted) when absent.
  std::shared_ptr<ContentContextImpl> Acquire(int64_t stable_id);
  // One reference less; true when that was the last and the entry is gone.
  bool Release(int64_t stable_id);
  // 0 for an absent entry (after a soft assertion).
  int32_t GetRefererenceCount(int64_t stable_id) const;
  bool Contains(int64_t stable_id) const { return context_map_.count(stable_id) != 0; }
  // The live context without counting; null when absent or gone.
  ContentContextImpl* Get(int64_t stable_id) const;
  // Exchanges the two items' entries; the contexts take their new stable ids.
  void SwapStableIds(int64_t a, int64_t b);

  size_t size() const { return context_map_.size(); }

 private:
  struct Entry {
    std::weak_ptr<ContentContextImpl> context;
    int32_t reference_count = 0;
  };

  std::unordered_map<int64_t, Entry> context_map_;
  MetricsDelegate* metrics_;
};

}  // namespace brannic

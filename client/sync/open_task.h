// The open task: gives a caller the content context of one item. It picks the content cache
// entry that will hold the item's content (the recorded one, an inactive one that holds the head
// revision, or a fresh one from the local counter), brings the item's stored entries up to date
// in one store transaction, and builds the context. Read opens share live contexts.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "client/FileSyncExport.h"
#include "client/proto/item.pb.h"
#include "client/proto/operation.pb.h"
#include "client/sync/content_context_impl.h"
#include "client/sync/sync_task.h"

namespace brannic {

class NotificationHelper;

// Requires: made, run and destroyed on the engine's thread; the environment outlives the task.
class FILESYNC_EXPORT OpenTaskImpl : public SyncTask {
 public:
  // `content_entry_for_swap` is read only by swap opens.
  OpenTaskImpl(SyncTaskName name, OpenMode open_mode, int64_t stable_id,
               const LocalContentEntry& content_entry_for_swap,
               const SyncTaskEnvironment& environment);
  ~OpenTaskImpl() override;

  // SUCCESS carries the context in the result. A read open of a live context answers inside
  // the call, without touching the store.
  void Run(Done done) override;
  const SyncTaskName& name() const override { return name_; }

  static std::shared_ptr<ContentContextImpl> CreateContentContext(OpenMode open_mode,
                                                                  const fenwel::ds::Item& item,
                                                                  const LocalContentEntry& entry,
                                                                  MetricsDelegate* metrics);
  // The first inactive entry of the item's head revision, copied into `out`.
  static bool FindInactiveContentEntryMatchingHeadRevision(
      const fenwel::ds::Item& item, const std::vector<LocalContentEntry>& inactive_entries,
      LocalContentEntry* out, MetricsDelegate* metrics);

 private:
  Status RunInternal(ExecutionContext* context, std::shared_ptr<ContentContextImpl>* out);
  // FILE_EXISTS when there is nothing to fetch; `fresh_id` asks for a new cache id.
  Status UpdateContentEntryForPrefetch(const fenwel::ds::Item& item, LocalContentEntry* entry,
                                       bool* fresh_id, bool* persist);
  Status UpdateContentEntryAndItemForRead(fenwel::ds::Item* item, LocalContentEntry* entry,
                                          bool* fresh_id, bool* persist);
  void CheckPinnedLocked(const fenwel::ds::Item& item, const LocalContentEntry& entry);

  SyncTaskName name_;
  OpenMode open_mode_;
  int64_t stable_id_;
  LocalContentEntry content_entry_for_swap_;
  LocalStore* local_store_;
  ContentContextCache* context_cache_;
  ContentCache* content_cache_;
  std::weak_ptr<ContentCache> content_cache_share_;
  ExecutionContextPool* pool_;
  MetricsDelegate* metrics_;
  SyncEngineDelegate* change_sink_;
};

}  // namespace brannic

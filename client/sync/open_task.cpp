/*
 * Opens one item's content by finding or making the content entry it is kept under. Run answers a
 * read open from a live context if there is one; otherwise RunInternal works inside a store
 * transaction on the pool, and a finish callback reports the result. RunInternal loads the item
 * and lets a method for the open mode choose the entry. That method answers with two flags:
 * fresh_id asks for an id from the local counter, persist asks for the item to be written back.
 */
#include "client/sync/open_task.h"

#include <utility>

#include "client/base/logging.h"
#include "client/common/item_util.h"
#include "client/common/store_delegates.h"
#include "client/sync/content_cache.h"
#include "client/sync/engine_delegates.h"
#include "client/sync/swap_flow.h"
#include "client/sync/synchronous_store_calls.h"
#include "client/sync/transaction_helper.h"

namespace brannic {
namespace {

using fenwel::ds::Item;

constexpr char kLogPath[] = "sync/open_task";

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

PersistItemsOptions OpenPersistOptions() {
  PersistItemsOptions options;
  options.generate_local_titles = true;
  // An open edits the item's content entries and cache id, not its parents.
  options.skip_folder_parent_map_update = true;
  options.notify_changes = true;
  return options;
}

}  // namespace

// The content cache is held twice: the raw pointer serves the task itself, while the weak share is
// passed on to each context, which may outlive the task and must not keep the cache alive.
OpenTaskImpl::OpenTaskImpl(SyncTaskName name, OpenMode open_mode, int64_t stable_id,
                           const LocalContentEntry& content_entry_for_swap,
                           const SyncTaskEnvironment& environment)
    : name_(std::move(name)),
      open_mode_(open_mode),
      stable_id_(stable_id),
      content_entry_for_swap_(content_entry_for_swap),
      local_store_(environment.local_store),
      context_cache_(environment.content_contexts),
      content_cache_(environment.content_cache.get()),
      content_cache_share_(environment.content_cache),
      pool_(environment.pool),
      metrics_(environment.metrics),
      change_sink_(environment.delegate) {
  static const Location site("OpenTaskImpl", kLogPath, __LINE__);
  if (metrics_ != nullptr) metrics_->Attach(site);
}

OpenTaskImpl::~OpenTaskImpl() = default;

void OpenTaskImpl::Run(Done done) {
  // Only read opens look for a live context, as only read contexts are inserted below. A shared
  // context goes out without raising the dirty count again; that happens just for newly opened
  // ones.
  if (open_mode_ == OPEN_FOR_READ) {
    std::shared_ptr<ContentContextImpl> live = context_cache_->Acquire(stable_id_);
    if (live) {
      SyncTaskResult result(SUCCESS);
      result.content_context = std::move(live);
      done(std::move(result));
      return;
    }
  }
  pool_->Run([this, done = std::move(done)](ExecutionContext* context) mutable {
    SyncEngineDelegate* sink = change_sink_;
    NotificationHelper collector([sink](const fenwel::ds::ListChangesResponse& changes) {
      if (sink != nullptr) sink->NotifyChangeObservers(changes);
    });
    TransactionHelper helper(local_store_);
    std::shared_ptr<ContentContextImpl> opened;
    // The body writes to `opened` and the collector by reference, so both must outlive the whole
    // transaction.
    Status status = helper.RunInTransaction(
        &collector, context, [&](ExecutionContext* inner) { return RunInternal(inner, &opened); });
    // Captures by value, since the locals of the pool function may be gone when this runs. The
    // task itself is captured by pointer and must still exist then.
    context->SetFinishCallback([this, status, opened, done]() {
      SyncTaskResult result(status);
      // The context is built inside the transaction, before its outcome is known, so a non-null
      // `opened` is not enough without SUCCESS.
      if (status == SUCCESS && opened) {
        if (content_cache_ != nullptr)
          content_cache_->IncrementDirtyCount(opened->content_cache_id);
        if (open_mode_ == OPEN_FOR_READ) context_cache_->Insert(opened);
        result.content_context = opened;
      }
      done(std::move(result));
    });
  });
}

// Holds the rule that content of a pinned item is locked in the content cache. It covers entries
// that keep an existing id; a new id is locked by RunInternal when assigned.
void OpenTaskImpl::CheckPinnedLocked(const Item& item, const LocalContentEntry& entry) {
  if (IsPinned(item) && content_cache_ != nullptr) {
    BRANNIC_SYNC_CHECK(metrics_, "UpdateContentEntryForPrefetch",
                       content_cache_->IsLocked(entry.id()));
  }
}

// Chooses an entry without touching the item, which stays const: the result reaches the caller
// through the context alone.
Status OpenTaskImpl::UpdateContentEntryForPrefetch(const Item& item, LocalContentEntry* entry,
                                                   bool* fresh_id, bool* persist) {
  // Without a head revision there is nothing to fetch, and an item with a local content size has
  // local content that a fetched revision must not stand in for.
  if (!item.has_head_revision_id() || HasLocalContentSize(item)) return FILE_EXISTS;
  // A match leaves both flags false, so RunInternal draws no id and writes nothing.
  if (FindInactiveContentEntryMatchingHeadRevision(item, GetInactiveContentEntries(item), entry,
                                                   metrics_)) {
    BRANNIC_SYNC_CHECK(metrics_, "UpdateContentEntryForPrefetch", entry->has_revision_id());
    CheckPinnedLocked(item, *entry);
    return SUCCESS;
  }
  if (!LoadContentEntry(item, entry)) return kUnparsableContentEntry;
  // Both the revision and the whole length must match. An entry at the head revision whose bytes
  // are only partly held falls through and is fetched under a new id.
  if (entry->has_id() && entry->revision_id() == item.head_revision_id() &&
      content_cache_ != nullptr &&
      HoldsWhole(content_cache_, entry->id(), entry->revision_size())) {
    CheckPinnedLocked(item, *entry);
    return FILE_EXISTS;
  }
  // The entry still carries its old id at this point; RunInternal replaces it because fresh_id is
  // set.
  entry->set_item_id(item.id());
  entry->set_revision_id(item.head_revision_id());
  entry->set_revision_size(item.file_size());
  *fresh_id = true;
  *persist = true;
  return SUCCESS;
}

// Tries in turn the recorded entry during a swap, an inactive entry of the head revision, and the
// recorded entry refilled where stale or incomplete. The choice is also written into the item, so
// persist is set whenever the item changes.
Status OpenTaskImpl::UpdateContentEntryAndItemForRead(Item* item, LocalContentEntry* entry,
                                                      bool* fresh_id, bool* persist) {
  BRANNIC_SYNC_CHECK(metrics_, "UpdateContentEntryAndItemForRead", open_mode_ == OPEN_FOR_READ);
  // Damaged stored bytes are not replaced: they may name the only copy of local edits.
  if (!LoadContentEntry(*item, entry)) return kUnparsableContentEntry;
  // During a swap the recorded entry is used as it stands, even if the head revision has moved on.
  if (HasLocalProperty(kSwapStableIdKey, *item)) {
    BRANNIC_SYNC_CHECK(metrics_, "UpdateContentEntryAndItemForRead", entry->has_id());
    return SUCCESS;
  }
  // With a local content size the recorded entry stays, since promoting an inactive one would put
  // the head revision in place of local content.
  if (!HasLocalContentSize(*item)) {
    std::vector<LocalContentEntry> inactive_entries = GetInactiveContentEntries(*item);
    LocalContentEntry local_entry;
    if (FindInactiveContentEntryMatchingHeadRevision(*item, inactive_entries, &local_entry,
                                                     metrics_)) {
      if (IsPinned(*item) && content_cache_ != nullptr) {
        BRANNIC_SYNC_CHECK(metrics_, "MaybePromoteInactiveContentEntry",
                           content_cache_->IsCached(local_entry.id()));
        BRANNIC_SYNC_CHECK(metrics_, "MaybePromoteInactiveContentEntry",
                           content_cache_->IsLocked(local_entry.id()));
      }
      StoreContentEntry(local_entry, item);
      *entry = local_entry;
      // The match came back as a copy, so its place is found by id. It must leave the inactive
      // list once it is the recorded entry, or one id would be listed in both.
      auto it = inactive_entries.begin();
      while (it != inactive_entries.end() && it->id() != local_entry.id()) ++it;
      BRANNIC_SYNC_CHECK(metrics_, "MaybePromoteInactiveContentEntry",
                         it != inactive_entries.end());
      if (it != inactive_entries.end()) {
        inactive_entries.erase(it);
        SetInactiveContentEntries(std::move(inactive_entries), item);
      }
      BRANNIC_SYNC_CHECK(metrics_, "MaybePromoteInactiveContentEntry", entry->has_id());
      BRANNIC_SYNC_CHECK(metrics_, "MaybePromoteInactiveContentEntry", entry->has_revision_id());
      *persist = true;
      return SUCCESS;
    }
  }
  bool filled = false;
  if (item->has_head_revision_id()) {
    // For head r5 and an entry at r4 with id 12, the entry is out of date and gets r5 and a fresh
    // id. If the item has local content and its entry has id 12 but no revision id, the entry is
    // filled in and keeps id 12, so only persist is set.
    const bool out_of_date =
        !HasLocalContentSize(*item) && entry->revision_id() != item->head_revision_id();
    if (out_of_date || !entry->has_revision_id() || entry->id() <= 0) {
      entry->set_revision_id(item->head_revision_id());
      entry->set_item_id(item->id());
      entry->set_revision_size(item->file_size());
      // The item is stored with the old id for now; where fresh_id is set, SetContentCacheId puts
      // in the new one later.
      StoreContentEntry(*entry, item);
      filled = true;
      // The old entry's bytes belong to another revision.
      if (out_of_date) {
        *fresh_id = true;
        *persist = true;
        return SUCCESS;
      }
    }
  }
  // Also reached by items without a head revision, which still need an id to hold their content.
  if (entry->id() <= 0) {
    *fresh_id = true;
    *persist = true;
  } else if (filled) {
    *persist = true;
  }
  return SUCCESS;
}

// Runs inside the transaction and sets `out` just before returning SUCCESS. Cancellation is tested
// at the start and again before each store write.
Status OpenTaskImpl::RunInternal(ExecutionContext* context,
                                 std::shared_ptr<ContentContextImpl>* out) {
  if (context->cancelled()) return INTERRUPTED;
  OwnedItem item;
  Status status = GetItemByStableIdAndWait(local_store_, context, &item, stable_id_);
  if (status != SUCCESS) return status;
  if (!item) return UNAVAILABLE_RESOURCE;
  // The order decides the status: an online document is answered UNSUPPORTED even if it also has
  // no binary content.
  if (StartsWith(item->mime_type(), kOnlineDocumentMimePrefix)) return UNSUPPORTED;
  if (!HasBinaryContent(*item)) return UNAVAILABLE_RESOURCE;

  if (open_mode_ == OPEN_FOR_SWAP) {
    // A swap open uses the entry its caller supplied and writes nothing to the store. Without the
    // swap property it ends with no context.
    if (!HasLocalProperty(kSwapStableIdKey, *item)) return NO_OP;
    BRANNIC_SYNC_CHECK(metrics_, "RunInternal", content_entry_for_swap_.id() > 0);
    BRANNIC_SYNC_CHECK(metrics_, "RunInternal", content_entry_for_swap_.has_revision_id());
    *out = CreateContentContext(open_mode_, *item, content_entry_for_swap_, metrics_);
    (*out)->handle_cache = content_cache_share_;
    return SUCCESS;
  }

  LocalContentEntry entry;
  // An id left at -1 counts as missing in the id() <= 0 tests, and a size left at -1 fails the
  // size check before persisting.
  entry.set_id(-1);
  entry.set_revision_size(-1);
  bool fresh_id = false;
  bool persist = false;
  status = open_mode_ == OPEN_FOR_PREFETCH
               ? UpdateContentEntryForPrefetch(*item, &entry, &fresh_id, &persist)
               : UpdateContentEntryAndItemForRead(item.get(), &entry, &fresh_id, &persist);
  if (status != SUCCESS) return status;

  if (fresh_id) {
    if (context->cancelled()) return INTERRUPTED;
    int64_t new_id = 0;
    status = IncrementLocalCounterAndWait(local_store_, context, &new_id, 1);
    if (status != SUCCESS) return status;
    entry.set_id(new_id);
    // Locked as soon as the id exists, which is what CheckPinnedLocked expects when a later open
    // finds this entry.
    if (IsPinned(*item) && content_cache_ != nullptr) content_cache_->Lock(new_id);
    // A prefetch keeps the new id out of the item, which goes on naming its present entry.
    if (open_mode_ != OPEN_FOR_PREFETCH) SetContentCacheId(new_id, item.get());
  }

  if (persist) {
    BRANNIC_SYNC_CHECK(metrics_, "PersistUpdatedItem", item->has_editable());
    if (item->has_head_revision_id()) {
      BRANNIC_SYNC_CHECK(metrics_, "PersistUpdatedItem", entry.has_revision_id());
      BRANNIC_SYNC_CHECK(metrics_, "PersistUpdatedItem", entry.has_item_id());
      BRANNIC_SYNC_CHECK(metrics_, "PersistUpdatedItem", entry.revision_size() >= 0);
    }
    if (context->cancelled()) return INTERRUPTED;
    OwnedItem persisted;
    status =
        PersistItemAndWait(local_store_, context, &persisted, *item, OpenPersistOptions(), false);
    if (status != SUCCESS) return status;
    // Persisting may change the item, for example its local title, so the context is built from
    // what the store returned.
    if (persisted) item = std::move(persisted);
  }
  *out = CreateContentContext(open_mode_, *item, entry, metrics_);
  (*out)->handle_cache = content_cache_share_;
  return SUCCESS;
}

bool OpenTaskImpl::FindInactiveContentEntryMatchingHeadRevision(
    const Item& item, const std::vector<LocalContentEntry>& inactive_entries,
    LocalContentEntry* out, MetricsDelegate* metrics) {
  // Without this test an entry lacking a revision id would match an item lacking one, as both read
  // as the default value.
  if (!item.has_head_revision_id()) return false;
  for (const LocalContentEntry& entry : inactive_entries) {
    if (entry.revision_id() != item.head_revision_id()) continue;
    BRANNIC_SYNC_CHECK(metrics, "FindInactiveContentEntryMatchingHeadRevision",
                       entry.has_item_id());
    *out = entry;
    return true;
  }
  return false;
}

std::shared_ptr<ContentContextImpl> OpenTaskImpl::CreateContentContext(
    OpenMode open_mode, const Item& item, const LocalContentEntry& content_entry,
    MetricsDelegate* metrics) {
  BRANNIC_SYNC_CHECK(metrics, "CreateContentContext", content_entry.has_id());
  const std::string title = GetLocalTitle(item);
  // Local content means either an id with the local prefix or a recorded local content size; the
  // size itself is copied only in the second case.
  const bool has_local_content = StartsWith(item.id(), kLocalIdPrefix) || HasLocalContentSize(item);
  auto made = std::make_shared<ContentContextImpl>(
      open_mode, item.stable_id(), content_entry.item_id(), content_entry.id(),
      content_entry.revision_id(),
      content_entry.has_revision_size() ? content_entry.revision_size() : -1, item.editable(),
      has_local_content, HasBinaryContent(item), HasLocalProperty(kSwapStableIdKey, item),
      FileExtensionOf(title), IsInTeamFenwel(item), title, metrics);
  if (HasLocalContentSize(item)) made->local_content_size = GetLocalContentSize(item);
  return made;
}

}  // namespace brannic

/*
 * Clears the FAILED operations out of the queue, saving the user's work where it can and undoing
 * the rest. Each failed operation is first offered to the transform, which requeues a create under
 * the root folder or moves a failed upload into a new file. A failed copy with later work on it
 * may instead become a plain create. What remains is undone together with its dependents, last
 * dependent first, and reverted uploads can leave their bytes in a lost-and-found directory. The
 * steps share one acquired queue, which is released only at the end, and the collected events are
 * reported after the commit.
 */
#include "client/sync/revert_flow.h"

#include <algorithm>
#include <memory>
#include <unordered_set>
#include <utility>

#include "client/base/logging.h"
#include "client/common/item_util.h"
#include "client/common/store_delegates.h"
#include "client/sync/activity_reporter.h"
#include "client/sync/commit_flow.h"
#include "client/sync/content_cache_calls.h"
#include "client/sync/operation_util.h"
#include "client/sync/sync_task.h"
#include "client/sync/synchronous_store_calls.h"

namespace brannic {
namespace {

constexpr char kLogPath[] = "sync/revert_flow";
// 0x20000 is 131072 bytes, or 128 KiB: the most that CopyFileSync holds in memory for one read and
// write.
constexpr int64_t kCopyChunkBytes = 0x20000;
// Compared with the count an operation carries in opaque_value_20: 3 still allows a transform, 4
// does not. TransformFailedContentOperation hands the count on to the new file's operations, which
// is what makes this bound hold across files.
constexpr int64_t kMaxTransformFailures = 4;
// The cloud's answer when a team space holds too many files.
constexpr Status kTeamFenwelFileLimit = static_cast<Status>(35);
// Leaves room for the time stamps under the 255-byte limit of a file name.
constexpr size_t kMaxNameBytes = 200;

using fenwel::ds::Item;

// Persist flags of every item the flow writes: a fresh local title, and change records.
constexpr PersistItemsOptions kPersistOptions{true, false, false, true};

// The return after the switch serves values outside the enumerators, which are reported like a
// metadata update.
OperationModificationEvent::OperationType EventOperationType(OpType type) {
  switch (type) {
    case METADATA_CREATE_OR_COPY:
      return OperationModificationEvent::OPERATION_TYPE_1;
    case CONTENT_UPDATE:
      return OperationModificationEvent::OPERATION_TYPE_2;
    case METADATA_DELETE:
      return OperationModificationEvent::OPERATION_TYPE_3;
    case METADATA_UPDATE:
      return OperationModificationEvent::OPERATION_TYPE_4;
  }
  return OperationModificationEvent::OPERATION_TYPE_4;
}

// Picks the failures that another place or another file could cure: access failures with one of
// three statuses, below the retry bound. Everything else goes on to SaveFailedCopy or the plain
// revert.
bool ShouldTransform(const Operation& operation) {
  if (operation.opaque_value_20() >= kMaxTransformFailures) return false;
  if (operation.failure_source() != Operation::ACCESS_FAILURE) return false;
  const Status failure = static_cast<Status>(operation.failed_status());
  if (failure != UNAVAILABLE_RESOURCE && failure != PERMISSION_DENIED &&
      failure != kTeamFenwelFileLimit) {
    return false;
  }
  const OpType type = GetOperationType(operation);
  // A failed upload qualifies whatever its item is. A create or copy qualifies unless it makes a
  // team root, since the transform would place the item under the user's root folder. Deletes and
  // metadata updates are left to the revert.
  if (type == CONTENT_UPDATE) return true;
  return type == METADATA_CREATE_OR_COPY && !IsTeamFenwelRoot(operation.final_item());
}

// Returns end() when nothing is FAILED, which is what ends the loop in RunRevertFlow.
OperationQueue::Position FirstFailed(OperationQueue* queue) {
  return std::find_if(queue->begin(), queue->end(),
                      [](const Operation& op) { return op.state() == Operation::FAILED; });
}

Status GetRootIdAndWait(LocalStore* store, ExecutionContext* context, std::string* root_id) {
  return CallAndWait<std::string>(
      context, [&](auto answer) { store->GetRootId(std::move(answer)); }, root_id);
}

Status GetStableIdAndWait(LocalStore* store, ExecutionContext* context, const std::string& item_id,
                          int64_t* stable_id) {
  return CallAndWait<int64_t>(
      context, [&](auto answer) { store->GetStableId(item_id, std::move(answer)); }, stable_id);
}

// Cuts `name` to at most `limit` bytes without splitting a UTF-8 sequence.
std::string CutToBytes(std::string name, size_t limit) {
  if (name.size() <= limit) return name;
  // Steps back while the first byte to be dropped is a continuation byte. With a limit of 200 and
  // a two-byte character at bytes 199 and 200, byte 200 is a continuation, so the cut moves to 199
  // and the whole character goes.
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  name.resize(end);
  return name;
}

// A candidate that names a file directly inside the directory.
bool IsSingleComponent(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// Copies the reverted upload's content into a new file of the lost-and-found directory. The
// file is made with an exclusive create under a name that stays inside the directory.
Status CopyContentCacheEntryToLostAndFound(const Operation& copy, const Item& item,
                                           const std::string& directory,
                                           const RevertServices& services,
                                           OperationModificationEvent* event,
                                           ExecutionContext* context) {
  ContentCache* cache = services.content_cache;
  const int64_t content_cache_id = copy.content_upload().content_entry().id();
  BRANNIC_SYNC_CHECK(services.metrics, "CopyContentCacheEntryToLostAndFound",
                     !cache->CanEvict(content_cache_id));
  // File system work is posted to the blocking runner, and its completion comes back through the
  // engine runner, which the cache calls use too.
  std::shared_ptr<TaskRunner> blocking = GetBlockingIoTaskRunner(*services.runners);
  const std::shared_ptr<TaskRunner>& engine = services.engine_runner;

  auto copy_status = [&]() -> Status {
    if (!blocking) return GENERIC_ERROR;
    Status made = RunBlockingAndWait(blocking.get(), engine, context,
                                     [directory] { return MakeDirectory(directory); });
    // FILE_EXISTS is accepted because the directory normally remains from an earlier revert.
    if (made != SUCCESS && made != FILE_EXISTS) return made;

    // When the item could not be read the caller passes a default instance. Both titles are then
    // empty, and the file ends up with a name made of digits.
    std::string title = GetLocalTitle(item);
    if (title.empty()) title = item.title();
    std::shared_ptr<FileStream> stream;
    std::string chosen;
    Status opened = GENERIC_ERROR;
    for (const std::string& candidate :
         LostAndFoundCandidates(LostAndFoundName(title), services.clock)) {
      // An empty title, or one such as "..", gives an empty first candidate. It is skipped here,
      // and the time-stamped names that follow are tried.
      if (!IsSingleComponent(candidate)) continue;
      auto attempt = std::make_shared<FileStream>(JoinPath(directory, candidate));
      // The lambda holds the stream by shared_ptr, so the stream lives as long as the posted work
      // does. A failed open, for instance on a name already taken, moves on to the next candidate,
      // and the last failure is returned when none opens.
      opened = RunBlockingAndWait(blocking.get(), engine, context, [attempt] {
        return attempt->Open(FileStream::kReadWriteCreate);
      });
      if (opened == INTERRUPTED) return INTERRUPTED;
      if (opened == SUCCESS) {
        stream = std::move(attempt);
        chosen = candidate;
        break;
      }
    }
    if (!stream) return opened;

    if (context->cancelled()) return INTERRUPTED;
    ContentCache::Handle reader = 0;
    Status status = OpenForReadAndWait(cache, engine, context, content_cache_id, 0, &reader);
    if (status == SUCCESS) {
      status = CopyFileSync(reader, stream, cache, engine, blocking.get(), context);
      if (status != INTERRUPTED && !context->cancelled()) {
        // Only an interruption during the close changes the outcome. Any other close failure is
        // ignored, as the reader was used for reading alone and the copy's own result is already
        // known.
        if (CloseReaderAndWait(cache, engine, context, reader) == INTERRUPTED) {
          status = INTERRUPTED;
        }
      } else {
        status = INTERRUPTED;
      }
    }
    if (status == SUCCESS) {
      // The event receives the bare file name without the directory, and its type changes from the
      // REVERTED that RunRevertFlow had set.
      event->set_opaque_text_5(chosen);
      event->set_modification_type(OperationModificationEvent::MODIFICATION_4);
    } else if (status != INTERRUPTED) {
      // A partial copy would pass for the saved content.
      const std::string path = stream->path();
      // The stream is closed before its file is deleted, and both happen in one posted step so
      // nothing runs between them. The result is not looked at: the copy's own failure is the
      // status that gets reported.
      RunBlockingAndWait(blocking.get(), engine, context, [stream, path] {
        stream->Close();
        return DeleteFile(path);
      });
    }
    return status;
  };

  const Status status = copy_status();
  // A copy that cannot be saved must not block the revert, or the failed operation would stay in
  // the queue. Such failures go to the metrics and count as SUCCESS here; only an interruption
  // stops the caller.
  if (status == INTERRUPTED) return INTERRUPTED;
  if (status != SUCCESS && services.metrics) services.metrics->ReportLostAndFoundFailure(status);
  return SUCCESS;
}

// The source's entry while it still holds the bytes the copy was made of, else 0: the copy kept
// the source's checksum (the cloud's bytes were copied), and the source holds that revision whole
// with nothing of its own on the way.
Status FindSourceEntryWithCopiedBytes(const Operation& copy, const Item& item,
                                      const OperationQueue& queue, const RevertServices& services,
                                      ExecutionContext* context, int64_t* entry_id) {
  *entry_id = 0;
  // Without a checksum there is nothing to prove that the source still has the same bytes. As with
  // the other unusable cases below, the answer is SUCCESS with an entry id of 0; an error status
  // is kept for a store read that failed.
  if (item.md5_checksum().empty()) return SUCCESS;
  OwnedItem source;
  const Status status = GetItemByStableIdAndWait(services.local_store, context, &source,
                                                 copy.source_item_stable_id());
  if (status == UNAVAILABLE_RESOURCE || (status == SUCCESS && !source)) return SUCCESS;
  if (status != SUCCESS) return status;
  if (source->md5_checksum() != item.md5_checksum() || HasUnsentBytes(*source, queue)) {
    return SUCCESS;
  }
  std::vector<LocalContentEntry> entries = GetInactiveContentEntries(*source);
  LocalContentEntry active;
  // The active entry is put in front so it is tried before the inactive ones, and the first entry
  // that holds the head revision wins.
  if (LoadContentEntry(*source, &active)) entries.insert(entries.begin(), active);
  for (const LocalContentEntry& entry : entries) {
    if (HoldsRevision(entry, source->head_revision_id(), services.content_cache)) {
      *entry_id = entry.id();
      return SUCCESS;
    }
  }
  return SUCCESS;
}

// The bytes a saved copy uploads: the last write the user queued, else the bytes the copy holds
// on the device, else the source's while they are still the bytes copied, taken into the copy's
// own entry. `found` comes back false when the copy should have bytes and none are left: saved
// without them, the user's file would be empty in the cloud.
Status FindBytesOfFailedCopy(const Operation& copy, const Item& item, OperationQueue* queue,
                             const RevertServices& services, ExecutionContext* context,
                             LocalContentEntry* entry, bool* found) {
  *found = true;
  entry->Clear();
  // Each content update overwrites the entry taken from the one before, so the last in the queue's
  // order for this item is kept.
  for (OperationQueue::Position position : queue->GetOperationsForItem(copy.stable_id())) {
    if (GetOperationType(*position) == CONTENT_UPDATE) {
      *entry = position->content_upload().content_entry();
    }
  }
  if (entry->id() > 0) return SUCCESS;
  ContentCache* cache = services.content_cache;
  LocalContentEntry held;
  const bool has_held = LoadContentEntry(item, &held) && held.id() > 0;
  if (has_held && cache->IsCached(held.id())) {
    *entry = held;
    return SUCCESS;
  }
  // Decides whether missing bytes are a loss. A folder, or a file with no entry, size 0 and no
  // checksum, returns with found still true and an entry id of 0, and is then saved without an
  // upload. A file of 10 bytes whose entry has left the cache goes on to look at the source.
  const bool wants_bytes = item.mime_type() != kFolderMimeType &&
                           (has_held || item.file_size() > 0 || !item.md5_checksum().empty());
  if (!wants_bytes) return SUCCESS;
  *found = false;
  int64_t source_entry = 0;
  Status status =
      FindSourceEntryWithCopiedBytes(copy, item, *queue, services, context, &source_entry);
  if (status != SUCCESS || source_entry <= 0) return status;
  // The copy's own entry id is reused when it has one; otherwise the store's counter supplies a
  // new one. Either way the bytes land in an entry separate from the source's, so later changes to
  // the source's entry do not reach them.
  int64_t own = held.id();
  if (!has_held) {
    status = IncrementLocalCounterAndWait(services.local_store, context, &own, 1);
    if (status != SUCCESS) return status;
  }
  if (context->cancelled()) return INTERRUPTED;
  int64_t copied = 0;
  status =
      CopyContentEntryAndWait(cache, services.engine_runner, context, source_entry, own, &copied);
  if (status != SUCCESS) {
    // A part written would pass for the copy's bytes at the next try: the entry held none before.
    cache->Remove({own});
    // A failed copy of the bytes is not a failure of the flow. It comes back as SUCCESS with found
    // false, which makes SaveFailedCopy step aside so that the copy is undone.
    return status == INTERRUPTED ? INTERRUPTED : SUCCESS;
  }
  entry->set_id(own);
  *found = true;
  return SUCCESS;
}

}  // namespace

// Turns a title into a name that cannot leave the directory: "a/b" becomes "a_b". The cut comes
// after the replacements, and "." and ".." become empty, which tells LostAndFoundCandidates to use
// time stamps alone.
std::string LostAndFoundName(const std::string& title) {
  std::string name = title;
  std::replace(name.begin(), name.end(), '/', '_');
  std::replace(name.begin(), name.end(), '\0', '_');
  name = CutToBytes(std::move(name), kMaxNameBytes);
  if (name == "." || name == "..") return std::string();
  return name;
}

// For the name "notes" and a clock at 5000123 microseconds the candidates are "notes",
// "notes.5000", "notes.5000123" and then a second clock reading on its own. For an empty name the
// separator goes too, giving "", "5000", "5000123" and that second reading. The last candidate
// does not contain the title, so it still works when the title itself is what the file system
// refuses.
std::vector<std::string> LostAndFoundCandidates(const std::string& name, Clock* clock) {
  const std::string separator = name.empty() ? "" : ".";
  const int64_t micros = clock->WallMicros();
  return {name, name + separator + std::to_string(micros / 1000),
          name + separator + std::to_string(micros), std::to_string(clock->WallMicros())};
}

// Checks the three fields that a replacement file is built from. Passing it is what permits the
// caller to use parent(0), which needs at least one parent. Only the first missing field is
// logged.
bool ValidateItemForRevert(const Item& item, MetricsDelegate* metrics) {
  const char* failure = nullptr;
  if (item.title().empty()) {
    failure = "Item for failed content update operation has no title.";
  } else if (item.mime_type().empty()) {
    failure = "Item for failed content update operation has no mime type.";
  } else if (item.parent_size() == 0) {
    failure = "Item for failed content update operation has no parents.";
  }
  if (failure == nullptr) return true;
  BRANNIC_LOG(ERROR, "%s", failure);
  BRANNIC_SYNC_CHECK(metrics, "ValidateItemForRevert", false);
  return false;
}

// If A failed, with successors B and C, and C also waits for B, the walk emits C, B, A and returns
// A, B, C. RunRevertFlow goes through that from the back, so C is undone before B and B before A.
std::vector<OperationQueue::Position> GetOperationsInPostOrder(OperationQueue* queue,
                                                               OperationQueue::Position failed,
                                                               MetricsDelegate* metrics) {
  BRANNIC_SYNC_CHECK(metrics, "GetOperationsInPostOrder", failed->state() == Operation::FAILED);
  // Depth first over the successors: an operation is emitted once all its dependents are, so a
  // dependent reached by two paths still comes out before everything it depends on.
  struct Frame {
    OperationQueue::Position position;
    int next = 0;
  };
  std::vector<Frame> stack{{failed}};
  std::unordered_set<int64_t> visited;
  visited.max_load_factor(1.0f);
  visited.insert(failed->id());
  std::vector<OperationQueue::Position> emitted;
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next < top.position->successor_size()) {
      // The index advances before the push below, because push_back may move the frames and leave
      // `top` dangling. The loop fetches the top frame anew on each turn for the same reason.
      const int64_t successor = top.position->successor(top.next++);
      OperationQueue::Position found = queue->FindOperation(successor);
      // Ids no longer in the queue and operations being processed are passed over, together with
      // whatever can be reached only through them.
      if (found == queue->end() || found->state() == Operation::PROCESSING) continue;
      // The source's later changes only wait for its copy: they stand whatever the copy does.
      if (IsCopy(*top.position) && found->stable_id() == top.position->source_item_stable_id()) {
        continue;
      }
      if (!visited.insert(found->id()).second) continue;
      stack.push_back({found});
      continue;
    }
    emitted.push_back(top.position);
    stack.pop_back();
  }
  // The failed operation first; reverting from the back undoes dependents first.
  std::reverse(emitted.begin(), emitted.end());
  return emitted;
}

// Only an empty read ends the copy, not a short one. A source of 300000 bytes gives chunks of
// 131072, 131072 and 37856, then an empty one at offset 300000. On success the destination is
// closed here and the close's status is returned, so a failing close fails the copy; on the other
// paths closing is left to the caller.
Status CopyFileSync(ContentCache::Handle reader, std::shared_ptr<FileStream> destination,
                    ContentCache* content_cache, const std::shared_ptr<TaskRunner>& engine_runner,
                    TaskRunner* blocking_runner, ExecutionContext* context) {
  if (context->cancelled()) return INTERRUPTED;
  int64_t offset = 0;
  for (;;) {
    DataBuffer chunk;
    Status status = ReadAndWait(content_cache, engine_runner, context, reader, offset,
                                kCopyChunkBytes, true, &chunk);
    if (status != SUCCESS) return status;
    const int64_t length = chunk.size();
    if (length == 0) {
      return RunBlockingAndWait(blocking_runner, engine_runner, context,
                                [destination] { return destination->Close(); });
    }
    // The chunk moves into shared ownership so that the posted write has its own hold on the
    // bytes, rather than a reference to a local of this loop.
    auto buffers = std::make_shared<DataBufferList>(std::move(chunk));
    status = RunBlockingAndWait(
        blocking_runner, engine_runner, context,
        [destination, buffers, offset] { return destination->Write(*buffers, offset); });
    if (status != SUCCESS) return status;
    offset += length;
    if (context->cancelled()) return INTERRUPTED;
  }
}

// Undoes one metadata operation in the local store. With an initial item, that earlier state is
// written back; without one, the operation made the item, which is deleted. The operation is taken
// by value because the current item ids are merged into it first. The caller must have set the
// event's operation type, modification type and failed status.
Status RevertMetadataOperation(Operation operation_to_revert,
                               OperationModificationEvent* modification_event,
                               LocalStore* local_store, MetricsDelegate* metrics,
                               ExecutionContext* context) {
  BRANNIC_SYNC_CHECK(metrics, "RevertMetadataOperation",
                     GetOperationType(operation_to_revert) != CONTENT_UPDATE);
  BRANNIC_SYNC_CHECK(metrics, "RevertMetadataOperation", modification_event->has_operation_type());
  BRANNIC_SYNC_CHECK(metrics, "RevertMetadataOperation",
                     modification_event->has_modification_type());
  BRANNIC_SYNC_CHECK(metrics, "RevertMetadataOperation", modification_event->has_failed_status());
  Status status = MergeItemIdsIntoOperation(local_store, &operation_to_revert, context);
  if (status != SUCCESS) return status;

  if (operation_to_revert.has_initial_item()) {
    const Item& initial = operation_to_revert.initial_item();
    modification_event->set_opaque_text_2(initial.title());
    if (operation_to_revert.has_final_item()) {
      const Item& final_item = operation_to_revert.final_item();
      // The second title is set only for a real rename, so its presence in the event tells that
      // the title had been changed.
      if (!final_item.title().empty() && final_item.title() != initial.title()) {
        modification_event->set_opaque_text_7(final_item.title());
      }
      if (!initial.trashed() && final_item.trashed()) modification_event->set_opaque_flag_8(true);
    }
    modification_event->set_item_id(initial.id());
    OwnedItemList items;
    // The initial item is a snapshot carried by the operation. The store's local properties are
    // merged into it before it is written back.
    items.push_back(std::make_unique<Item>(initial));
    status = MergeStoredLocalPropertiesAndWait(local_store, context, &items);
    if (status != SUCCESS) return status;
    BRANNIC_SYNC_CHECK(metrics, "RevertMetadataOperation", items.size() == 1);
    if (items.empty() || !items[0]) return kNoStatus;
    OwnedItem persisted;
    return PersistItemAndWait(local_store, context, &persisted, *items[0], kPersistOptions, false);
  }

  // A create or copy: the item it made goes.
  modification_event->set_opaque_text_2(operation_to_revert.final_item().title());
  // Reshapes the create into a delete: the item it made becomes the initial state and no final
  // state is left, which is the form ValidateOperation builds the removal request from. The final
  // item has to be copied before it is cleared.
  Operation removal = operation_to_revert;
  *removal.mutable_initial_item() = removal.final_item();
  removal.clear_final_item();
  auto request = std::make_unique<MutateItemRequest>();
  status = ValidateOperation(removal, request.get());
  if (status != SUCCESS) return status;
  request->set_is_tombstone(true);
  return DeleteItemAndWait(local_store, context, &request, true);
}

// Gives a failed upload a new home: a new file with the same title and type, which then receives
// the same content entry. The failed operation stays in the queue, so the caller must still revert
// it. An error other than an interruption makes the caller fall back to reverting without a new
// file.
Status TransformFailedContentOperation(OperationQueue::Position it, OperationQueue* queue,
                                       const RevertServices& services,
                                       OperationModificationEvent* event,
                                       ExecutionContext* context) {
  BRANNIC_SYNC_CHECK(services.metrics, "TransformFailedContentOperation",
                     GetOperationType(*it) == CONTENT_UPDATE);
  LocalStore* store = services.local_store;
  OwnedItem item;
  Status status = GetItemByStableIdAndWait(store, context, &item, it->stable_id());
  if (status != SUCCESS) return status;
  if (!ValidateItemForRevert(*item, services.metrics)) {
    BRANNIC_LOG(ERROR, "Local state for item to revert failed validation.");
    return kRevertValidationFailed;
  }
  event->set_opaque_text_2(item->title());
  event->set_operation_type(OperationModificationEvent::OPERATION_TYPE_2);
  event->set_modification_type(OperationModificationEvent::MODIFICATION_3);

  CommitOptions options;
  options.recent_create_window_ms = 0;
  options.collapse_moves = true;
  options.use_pregenerated_ids = false;
  options.generate_local_titles = true;
  CommitFlowServices commit_services;
  commit_services.transaction_helper = services.transaction_helper;
  commit_services.metrics = services.metrics;
  commit_services.local_store = store;
  commit_services.platform = services.platform;
  commit_services.content_cache = services.content_cache;
  commit_services.content_contexts = services.content_contexts;
  commit_services.queue = queue;
  commit_services.task_runner = services.engine_runner;
  commit_services.clock = services.clock;
  // Builds a new request on each call, because RunCommitFlow takes ownership of it and a second
  // attempt under the root folder may be needed.
  auto commit = [&](const std::string& parent, fenwel::ds::MutateItemResponse* response) {
    auto request = std::make_unique<MutateItemRequest>();
    request->set_type(MutateItemRequest::CREATE);
    request->set_title(item->title());
    request->set_mime_type(item->mime_type());
    request->add_parent(parent);
    return RunCommitFlow(std::move(request), options, std::string(), commit_services, response,
                         context);
  };
  fenwel::ds::MutateItemResponse response;
  status = commit(item->parent(0), &response);
  // Only a missing parent leads to the second attempt; other failures go straight back to the
  // caller. The event's type changes so the report tells this case from a new file beside the old
  // one.
  if (status == UNAVAILABLE_RESOURCE) {
    // The parent is gone: the new file goes to the root folder.
    event->set_modification_type(OperationModificationEvent::MODIFICATION_1);
    std::string root_id;
    status = GetRootIdAndWait(store, context, &root_id);
    if (status == SUCCESS) {
      response.Clear();
      status = commit(root_id, &response);
    }
  }
  if (status != SUCCESS) return status;

  Item created = response.item();
  if (!ValidateItemForRevert(created, services.metrics)) {
    BRANNIC_LOG(ERROR, "Created item for failed content update operation failed validation.");
  }
  // The upload names the entry the failed operation used, so the bytes already in the cache are
  // sent for the new file without being copied.
  const LocalContentEntry& entry = it->content_upload().content_entry();
  Operation content;
  content.set_stable_id(created.stable_id());
  *content.mutable_content_upload()->mutable_content_entry() = entry;
  status =
      AddLocalOperation(0, true, &content, queue, services.content_cache,
                        services.transaction_helper, services.metrics, nullptr, services.clock);
  if (status != SUCCESS) return status;
  // The new file's operations carry on the failed update's count, so a file that keeps failing
  // is reverted in the end instead of being made again and again.
  for (OperationQueue::Position position : queue->GetOperationsForItem(created.stable_id())) {
    // The delta has just the count set. A failed upload that carried 3 gives 3 to each operation
    // of the new file, and ShouldTransform turns them down once the count is 4.
    Operation count;
    count.set_opaque_value_20(it->opaque_value_20());
    queue->AddOperation(position, std::move(count));
  }

  // The create request carried metadata only, so the entry and its size are put on the item before
  // it is persisted.
  StoreContentEntry(entry, &created);
  SetLocalContentSize(services.content_cache->GetSize(entry.id()), &created);
  OwnedItem persisted;
  return PersistItemAndWait(store, context, &persisted, created, kPersistOptions, false);
}

Status TransformFailedOperation(OperationQueue::Position it, OperationQueue* queue,
                                const RevertServices& services, bool* keep_revert,
                                ModificationEvents* events, ExecutionContext* context) {
  *keep_revert = true;
  // keep_revert tells the caller what is left to do after SUCCESS: true means the failed operation
  // must still be undone, false means it was itself queued again and must be left alone.
  if (context->cancelled()) return INTERRUPTED;
  LocalStore* store = services.local_store;
  std::string root_id;
  Status status = GetRootIdAndWait(store, context, &root_id);
  if (status != SUCCESS) return status;
  OperationModificationEvent event;
  event.set_failed_status(it->failed_status());

  // An upload keeps keep_revert true: its content now belongs to a new file, but the failed update
  // is still queued on the original item.
  if (GetOperationType(*it) == CONTENT_UPDATE) {
    status = TransformFailedContentOperation(it, queue, services, &event, context);
    if (status == SUCCESS) events->push_back(std::move(event));
    return status;
  }

  BRANNIC_SYNC_CHECK(services.metrics, "TransformFailedOperation",
                     GetOperationType(*it) == METADATA_CREATE_OR_COPY);
  event.set_opaque_text_2(it->final_item().title());
  event.set_operation_type(OperationModificationEvent::OPERATION_TYPE_1);
  event.set_modification_type(OperationModificationEvent::MODIFICATION_1);
  OwnedItem item;
  status = GetItemByStableIdAndWait(store, context, &item, it->final_item().stable_id());
  if (status != SUCCESS) return status;
  if (context->cancelled()) return INTERRUPTED;
  // The item lists its parents twice, by cloud id and by stable id, so both of the root's ids are
  // needed. Replacing one list alone would leave the item pointing at two different folders.
  int64_t root_stable_id = 0;
  status = GetStableIdAndWait(store, context, root_id, &root_stable_id);
  if (status != SUCCESS) return status;
  item->clear_parent();
  item->add_parent(root_id);
  item->clear_parent_stable_id();
  item->add_parent_stable_id(root_stable_id);
  OwnedItem stored;
  status = PersistItemAndWait(store, context, &stored, *item, kPersistOptions, false);
  if (status != SUCCESS) return status;

  // The requeued operation takes the item as the store returned it, with the root as parent, and
  // then loses its cloud ids. The check further down expects no cloud parent id to be left in it.
  Operation delta;
  delta.set_state(Operation::QUEUED);
  *delta.mutable_final_item() = *stored;
  ClearCloudIdsFromOperation(&delta);
  // A create left FAILED would be found again by every scan: revert it now instead.
  status = queue->AddOperation(it, std::move(delta));
  if (status != SUCCESS) return status;
  BRANNIC_SYNC_CHECK(services.metrics, "TransformFailedOperation",
                     it->final_item().parent_size() == 0);
  // An upload that waited for this create and failed too is requeued along with it. Left FAILED,
  // it would be the next operation the main loop finds and would be treated as a failure of its
  // own. Only direct successors are looked at, and those in other states or of other types stay as
  // they are.
  for (int64_t successor_id : it->successor()) {
    OperationQueue::Position successor = queue->FindOperation(successor_id);
    if (successor == queue->end() || successor->state() != Operation::FAILED ||
        GetOperationType(*successor) != CONTENT_UPDATE) {
      continue;
    }
    Operation requeue;
    requeue.set_state(Operation::QUEUED);
    queue->AddOperation(successor, std::move(requeue));
  }
  *keep_revert = false;
  events->push_back(std::move(event));
  return SUCCESS;
}

Status SaveFailedCopy(OperationQueue::Position it, OperationQueue* queue,
                      const RevertServices& services, bool* saved, ModificationEvents* events,
                      ExecutionContext* context) {
  *saved = false;
  if (!IsCopy(*it)) return SUCCESS;
  const int64_t stable_id = it->stable_id();
  // The list includes the copy itself, so a size of 2 or more means that something was done to the
  // item after it was copied.
  std::vector<OperationQueue::Position> own = queue->GetOperationsForItem(stable_id);
  // Other items' operations waiting for the copy: a file made in a copied folder, a copy of it.
  std::vector<OperationQueue::Position> others;
  for (OperationQueue::Position position : GetOperationsInPostOrder(queue, it, services.metrics)) {
    if (position->stable_id() != stable_id) others.push_back(position);
  }
  // Nothing the user did to the copy or in it: undoing it loses nothing.
  if (own.size() < 2 && others.empty()) return SUCCESS;
  // These tests come before any change to the queue. Returning SUCCESS with `saved` false
  // therefore leaves the queue as it was, and RunRevertFlow undoes the copy in the usual way.
  for (OperationQueue::Position position : own) {
    if (position->state() == Operation::PROCESSING) return SUCCESS;
    // The user deleted it: nothing is left to keep.
    if (GetOperationType(*position) == METADATA_DELETE) return SUCCESS;
  }
  if (context->cancelled()) return INTERRUPTED;
  LocalStore* store = services.local_store;
  OwnedItem item;
  Status status = GetItemByStableIdAndWait(store, context, &item, stable_id);
  if (status == UNAVAILABLE_RESOURCE || (status == SUCCESS && !item)) return SUCCESS;
  if (status != SUCCESS) return status;

  // The bytes must be found before anything is erased: the last queued write is read from
  // operations that are removed below.
  LocalContentEntry entry;
  bool found = false;
  status = FindBytesOfFailedCopy(*it, *item, queue, services, context, &entry, &found);
  // Without its bytes the copy is undone, and the user told, rather than made empty.
  if (status != SUCCESS || !found) return status;

  OperationModificationEvent event;
  event.set_failed_status(it->failed_status());
  event.set_operation_type(OperationModificationEvent::OPERATION_TYPE_1);
  event.set_modification_type(OperationModificationEvent::MODIFICATION_3);
  event.set_opaque_text_2(item->title());

  // The others go again after the create, in their order, to wait for it.
  std::sort(
      others.begin(), others.end(),
      [](OperationQueue::Position a, OperationQueue::Position b) { return a->id() < b->id(); });
  // The operations are duplicated before their positions are erased. Ids and links are dropped
  // because they describe the old chain; each duplicate enters the queue as a new operation.
  std::vector<Operation> requeued;
  for (OperationQueue::Position position : others) {
    requeued.push_back(*position);
    requeued.back().clear_id();
    requeued.back().clear_predecessor();
    requeued.back().clear_successor();
  }
  // Erasing runs from the highest id down and adding back from the lowest up: 7, 8, 9 are erased
  // as 9, 8, 7 and return in the order 7, 8, 9. Plain Erase is used, not the form that releases
  // content, because the duplicates still refer to the same content entries.
  for (auto position = others.rbegin(); position != others.rend(); ++position) {
    queue->Erase(*position);
  }
  // The copy and what followed it become one create of the item as it stands: erasing them frees
  // the source's changes that waited for the copy.
  for (OperationQueue::Position position : own) {
    EraseOperationAndReleaseContent(position, queue, services.content_cache,
                                    services.transaction_helper);
  }
  // The revision, etag and version belong to a state in the cloud that the new item does not have,
  // so they are cleared before the item goes into a create.
  Item state = *item;
  state.clear_head_revision_id();
  state.clear_etag();
  state.clear_version();
  Operation create;
  create.set_stable_id(stable_id);
  *create.mutable_final_item() = state;
  ClearCloudIdsFromOperation(&create);
  status =
      AddLocalOperation(0, true, &create, queue, services.content_cache,
                        services.transaction_helper, services.metrics, nullptr, services.clock);
  if (status != SUCCESS) return status;
  if (entry.id() > 0) {
    // Only the entry's id is carried over. Other fields of the found entry may describe the file
    // it came from rather than this new one.
    LocalContentEntry fresh;
    fresh.set_id(entry.id());
    Operation upload;
    upload.set_stable_id(stable_id);
    *upload.mutable_content_upload()->mutable_content_entry() = fresh;
    status =
        AddLocalOperation(0, true, &upload, queue, services.content_cache,
                          services.transaction_helper, services.metrics, nullptr, services.clock);
    if (status != SUCCESS) return status;
    StoreContentEntry(fresh, &state);
    SetLocalContentSize(services.content_cache->GetSize(entry.id()), &state);
  }
  // These follow the create and the upload, so they stand behind both in the queue.
  for (Operation& operation : requeued) {
    status = queue->AddOperation(queue->end(), std::move(operation));
    if (status != SUCCESS) return status;
  }
  // The item is persisted once, at the end, when its state includes the entry and the local size.
  // `saved` and the event are set only after that, so a failure on the way reports nothing as
  // saved.
  OwnedItem persisted;
  status = PersistItemAndWait(store, context, &persisted, state, kPersistOptions, false);
  if (status != SUCCESS) return status;
  *saved = true;
  events->push_back(std::move(event));
  return SUCCESS;
}

// Runs until no operation is FAILED. A round that does not return early either requeues the failed
// operation, replaces it or erases it, so the same one is not met twice. `queued` may be null; it
// becomes true when a transform or a saved copy has left new work for a push.
Status RunRevertFlow(const options::InitializeOptions& options, const RevertServices& services,
                     ExecutionContext* context, bool* queued) {
  static const Location kSite("RunRevertFlow", kLogPath, __LINE__);
  if (services.metrics) services.metrics->Attach(kSite);
  if (queued != nullptr) *queued = false;
  LocalStore* store = services.local_store;
  std::unique_ptr<OperationQueue> queue;
  Status status = AcquireOperationQueue(store, services.activity_reporter, &queue, context);
  if (status != SUCCESS) return status;
  const std::string& directory = options.opaque_text_58();
  ModificationEvents events;

  // The search starts over from the front each time, because a round can erase operations anywhere
  // in the queue and add others.
  for (OperationQueue::Position failed = FirstFailed(queue.get()); failed != queue->end();
       failed = FirstFailed(queue.get())) {
    bool transformed = false;
    if (ShouldTransform(*failed)) {
      bool keep_revert = true;
      status =
          TransformFailedOperation(failed, queue.get(), services, &keep_revert, &events, context);
      // Only an interruption ends the flow here. Any other failed transform leaves `transformed`
      // false, and the operation goes on to be saved or reverted.
      if (status == INTERRUPTED) return INTERRUPTED;
      transformed = status == SUCCESS;
      if (transformed && queued != nullptr) *queued = true;
      if (transformed && !keep_revert) continue;
    }
    // A transformed upload skips this step: its content already has a new file, and only the old
    // operation remains to be undone. A copy saved here has replaced its own operations, so there
    // is nothing left to revert in this round.
    if (!transformed) {
      bool saved = false;
      status = SaveFailedCopy(failed, queue.get(), services, &saved, &events, context);
      if (status != SUCCESS) return status;
      if (saved && queued != nullptr) *queued = true;
      if (saved) continue;
    }

    std::vector<OperationQueue::Position> order =
        GetOperationsInPostOrder(queue.get(), failed, services.metrics);
    // Walking from the back takes dependents first, so an item created in a new folder is removed
    // before the folder.
    for (auto position = order.rbegin(); position != order.rend(); ++position) {
      // The operation is copied because the next statement erases its position, while the event
      // and the revert still need its fields.
      Operation copy = **position;
      EraseOperationAndReleaseContent(*position, queue.get(), services.content_cache,
                                      services.transaction_helper);
      const OpType type = GetOperationType(copy);
      OperationModificationEvent event;
      event.set_failed_status(copy.failed_status());
      event.set_modification_type(OperationModificationEvent::REVERTED);
      event.set_operation_type(EventOperationType(type));
      if (type == CONTENT_UPDATE) {
        // An upload has no earlier metadata to write back; taking it out of the queue is the
        // revert. An item that cannot be read does not stop the rescue of its bytes, which then
        // get a file name made of digits. An empty directory setting turns that rescue off.
        OwnedItem item;
        const Status read = GetItemByStableIdAndWait(store, context, &item, copy.stable_id());
        if (read == INTERRUPTED) return INTERRUPTED;
        if (!directory.empty()) {
          const Status copied = CopyContentCacheEntryToLostAndFound(
              copy, item ? *item : Item::default_instance(), directory, services, &event, context);
          if (copied == INTERRUPTED) return INTERRUPTED;
        }
        if (read == SUCCESS) {
          event.set_opaque_text_2(item->title());
        } else {
          BRANNIC_LOG(ERROR, "Item not found for stable id: %lld",
                      static_cast<long long>(copy.stable_id()));
        }
        // The transform has already added an event that says what became of the content. Another
        // one for the same upload would report it as reverted as well.
        if (!transformed) events.push_back(std::move(event));
        continue;
      }
      // Unlike a failed content rescue, a store failure here ends the whole flow with that status.
      status = RevertMetadataOperation(std::move(copy), &event, store, services.metrics, context);
      if (status != SUCCESS) return status;
      if (!transformed) events.push_back(std::move(event));
    }
  }

  if (!events.empty()) {
    ActivityReporter* reporter = services.activity_reporter;
    // The callback delays the report until the transaction commits, so the user is not told of
    // changes that were rolled back. The events are captured by copy because the local list is
    // gone by then; the reporter is held as a bare pointer and must still be alive.
    services.transaction_helper->AddCommitCallback([reporter, events]() {
      if (reporter) reporter->NotifyModifications(events);
    });
  }
  // The queue is released only on this path. The early returns above leave without it, so no
  // half-finished round is handed back through this call.
  return ReleaseOperationQueue(&queue, store, context);
}

}  // namespace brannic

/*
 * Keeps the queue of pending operations and the links that make one wait for another. AddOperation
 * appends a validated delta or merges it into a queued operation; linking walks the item's parents
 * and adds predecessor and successor links from lower to higher ids. Changes are recorded as
 * mutations and log tellings, which ReleaseOperationQueue passes to the store. A queue is
 * acquired, changed and released in that order, and a released one may be handed out again. The
 * indexes hold positions in the list, so these must stay valid while other operations come and go.
 */
#include "client/sync/operation_queue/operation_queue.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "client/base/execution_context.h"
#include "client/base/logging.h"
#include "client/sync/activity_reporter.h"
#include "client/sync/call_and_wait.h"
#include "client/sync/local_store/local_store.h"
#include "client/sync/operation_util.h"

namespace brannic {

namespace {

constexpr char kLogPath[] = "sync/operation_queue";

using fenwel::ds::Item;

// Both items must be present: an operation on an item that was already trashed does not count.
bool MovesToTrash(const Operation& operation) {
  return operation.has_initial_item() && operation.has_final_item() &&
         !operation.initial_item().trashed() && operation.final_item().trashed();
}

// A copy is tied to the item it reads, so its source id stands in for the id of the item it makes.
int64_t LinkKey(const Operation& operation) {
  return operation.has_source_item_stable_id() ? operation.source_item_stable_id()
                                               : operation.stable_id();
}

// Order matters: [1, 2] and [2, 1] count as different, which costs a relink. The sizes are
// compared first because std::equal reads as many elements of b as a has.
bool SameParents(const Item& a, const Item& b) {
  return a.parent_stable_id_size() == b.parent_stable_id_size() &&
         std::equal(a.parent_stable_id().begin(), a.parent_stable_id().end(),
                    b.parent_stable_id().begin());
}

// The first occurrence goes; the last element takes its place.
template <typename Values>
bool RemoveFirst(Values* values, int64_t id) {
  for (int i = 0; i < values->size(); ++i) {
    if (values->Get(i) != id) continue;
    values->SwapElements(i, values->size() - 1);
    values->RemoveLast();
    return true;
  }
  return false;
}

// Leaves a link that is already there alone, so restoring links cannot double them.
template <typename Values>
void AddOnce(Values* values, int64_t id) {
  if (std::find(values->begin(), values->end(), id) == values->end()) values->Add(id);
}

// A delta names items by stable id and carries no links, since the queue works those out itself.
// Checking goes on after a failure so that the log shows further problems too; the failure status
// pair at the end returns early.
bool ValidateOperationDelta(const Operation& delta) {
  bool valid = true;
  auto broken = [&valid](const char* message) {
    BRANNIC_LOG_SITE(ERROR, kLogPath, "ValidateOperationDelta", __LINE__, "%s", message);
    valid = false;
  };
  const Item& initial = delta.initial_item();
  const Item& final_item = delta.final_item();
  if (initial.property_size() > 0) {
    broken("Operation delta validation failed: initial item has local properties.");
  }
  if (final_item.property_size() > 0) {
    broken("Operation delta validation failed: final item has local properties.");
  }
  if (initial.parent_size() > 0) {
    broken("Operation delta validation failed: initial item has parent item ids.");
  }
  if (final_item.parent_size() > 0) {
    broken("Operation delta validation failed: final item has parent item ids.");
  }
  if (delta.predecessor_size() > 0) {
    broken("Operation delta validation failed: predecessor links found.");
  }
  if (delta.successor_size() > 0)
    broken("Operation delta validation failed: successor links found.");
  if (!delta.item_id().empty())
    broken("Operation delta validation failed: item id set on operation.");
  if (!delta.source_item_id().empty()) {
    broken("Operation delta validation failed: source item id set on operation.");
  }
  // An absent item is allowed; stable id and title are required only of one that is present.
  if (delta.has_initial_item() && !initial.has_stable_id()) {
    broken("Operation delta validation failed: initial item has no stable id.");
  }
  if (delta.has_initial_item() && initial.title().empty()) {
    broken("Operation delta validation failed: initial item title is empty.");
  }
  if (delta.has_final_item() && !final_item.has_stable_id()) {
    broken("Operation delta validation failed: final item has no stable id.");
  }
  if (delta.has_final_item() && final_item.title().empty()) {
    broken("Operation delta validation failed: final item title is empty.");
  }
  // A failure is recorded as a status with its source; one without the other ends the check.
  if (delta.has_failed_status() && !delta.has_failure_source()) {
    broken("Operation delta validation failed: failed status is set but not failure source.");
    return false;
  }
  if (delta.has_failure_source() && !delta.has_failed_status()) {
    broken("Operation delta validation failed: failure source is set but not failed status.");
    return false;
  }
  return valid;
}

// Logs and returns, so the caller carries on with the operation as it is.
void ReportBrokenInvariant(const char* text) {
  BRANNIC_LOG_SITE(ERROR, kLogPath, "Record", __LINE__, "Assertion failed: (%s)", text);
}

}  // namespace

std::unique_ptr<OperationQueue> OperationQueue::Create() {
  std::unique_ptr<OperationQueue> queue(new OperationQueue());
  queue->placeholder_ = true;
  return queue;
}

// The flag lies behind a pointer, so code sharing that pointer can learn that the queue is gone.
OperationQueue::~OperationQueue() { *destroyed_ = true; }

// Rebuilds the queue from stored rows, taking their contents. One bad row fails the whole load,
// and `out` is set only on success.
Status OperationQueue::Load(LocalStore* store, ActivityReporter* event_log,
                            OperationList operations,
                            std::shared_ptr<const FolderParentMap> store_parent_map,
                            std::unique_ptr<OperationQueue>* out) {
  std::unique_ptr<OperationQueue> queue(new OperationQueue());
  queue->local_store_ = store;
  queue->event_log_ = event_log;
  queue->store_parent_map_ = std::move(store_parent_map);
  auto corrupt = [](int64_t id, const char* what) {
    BRANNIC_LOG_SITE(ERROR, kLogPath, "Load", __LINE__,
                     "Operations table is corrupt: operation %lld %s.", static_cast<long long>(id),
                     what);
    return kStoreStateError;
  };
  for (std::unique_ptr<Operation>& stored : operations) {
    if (!stored) return corrupt(0, "is missing");
    if (!CheckOperationConsistency(*stored)) return corrupt(stored->id(), "is inconsistent");
    // Ids must rise strictly, so 5 followed by 5 or by 3 is refused. This makes list order equal
    // id order and lets the last id serve as the largest.
    if (!queue->operations_.empty() && stored->id() <= queue->operations_.back().id()) {
      return corrupt(stored->id(), "is out of order");
    }
    queue->operations_.emplace_back();
    // Swapping avoids a copy but leaves the stored row empty, so the code below reads the
    // operation from the list.
    queue->operations_.back().Swap(stored.get());
    // Only the key is entered, without parents; those are added by EnterParents when an operation
    // is linked.
    queue->pending_parent_map_.try_emplace(queue->operations_.back().stable_id());
  }
  // Links must join queued operations, older to newer, at both ends.
  std::vector<std::pair<int64_t, int64_t>> from_predecessors;
  std::vector<std::pair<int64_t, int64_t>> from_successors;
  for (Position position = queue->operations_.begin(); position != queue->operations_.end();
       ++position) {
    queue->Index(position);
    // Each link is noted from both ends as (older, newer). If 7 names 3 as predecessor and 3 names
    // 7 as successor, both lists hold (3, 7). A link known to one end, or leading to an operation
    // that is not queued, appears in one list only.
    for (int64_t id : position->predecessor()) from_predecessors.emplace_back(id, position->id());
    for (int64_t id : position->successor()) from_successors.emplace_back(position->id(), id);
  }
  std::sort(from_predecessors.begin(), from_predecessors.end());
  std::sort(from_successors.begin(), from_successors.end());
  if (from_predecessors != from_successors) {
    std::vector<std::pair<int64_t, int64_t>> one_way;
    std::set_symmetric_difference(from_predecessors.begin(), from_predecessors.end(),
                                  from_successors.begin(), from_successors.end(),
                                  std::back_inserter(one_way));
    // The second number of a pair is the newer operation, whichever end lacks the link.
    return corrupt(one_way.front().second, "has a link that its neighbour lacks");
  }
  queue->count_ = static_cast<int32_t>(queue->operations_.size());
  if (!queue->operations_.empty()) queue->largest_id_ = queue->operations_.back().id();
  if (event_log) event_log->SetQueueCounters(queue->count_, queue->ItemCount());
  *out = std::move(queue);
  return SUCCESS;
}

// Gives the end position for an unknown id. AddOperation reads that position as a request to
// append, so a caller that means to merge must test for it.
OperationQueue::Position OperationQueue::FindOperation(int64_t id) {
  auto found = by_id_.find(id);
  return found == by_id_.end() ? operations_.end() : found->second;
}

bool OperationQueue::HasOperationsForItem(int64_t stable_id) const {
  return by_item_.count(stable_id) != 0;
}

std::vector<OperationQueue::Position> OperationQueue::GetOperationsForItem(
    int64_t stable_id) const {
  auto found = by_item_.find(stable_id);
  if (found == by_item_.end()) return {};
  std::vector<Position> positions = found->second;
  // Index order is not id order: Relink takes an operation out and puts it back at the end of its
  // item's list.
  std::sort(positions.begin(), positions.end(),
            [](Position a, Position b) { return a->id() < b->id(); });
  return positions;
}

std::vector<OperationQueue::Position> OperationQueue::GetField21Operations() const {
  std::vector<Position> positions;
  for (const auto& entry : field_21_index_) positions.push_back(entry.second);
  return positions;
}

std::vector<OperationQueue::Position> OperationQueue::GetTrashingOperations() const {
  std::vector<Position> positions;
  for (const auto& entry : trash_index_) positions.push_back(entry.second);
  return positions;
}

std::vector<OperationQueueMutation> OperationQueue::TakePendingMutations() {
  std::vector<OperationQueueMutation> taken;
  // The swap leaves the pending list empty, so each mutation is handed out once.
  taken.swap(pending_mutations_);
  return taken;
}

// Ids come from the store's counter, or from largest_id_ when there is no store. Ids already
// queued are passed over: with largest_id_ at 9 and 10 queued, the result is 11. The counter must
// move on each round for the loop to end.
int64_t OperationQueue::NextId() {
  int64_t id;
  do {
    if (local_store_) {
      id = local_store_->largest_operation_id() + 1;
      local_store_->RaiseLargestOperationId();
    } else {
      id = ++largest_id_;
    }
  } while (by_id_.count(id) != 0);
  return id;
}

// The end position means a new operation, any other a merge into the one there. The delta is taken
// by value because both paths swap its contents away.
Status OperationQueue::AddOperation(Position position, Operation delta) {
  if (placeholder_) {
    // It knows neither the stored operations nor their ids.
    BRANNIC_LOG(ERROR, "Operation added to a queue that was not acquired.");
    return INVALID_ARGUMENT;
  }
  if (!ValidateOperationDelta(delta)) return INVALID_ARGUMENT;
  return position == operations_.end() ? AddNew(&delta) : Merge(position, &delta);
}

// Links the operation while it is still outside the list, then moves it in. If linking fails, the
// links and parents already entered are taken back.
Status OperationQueue::AddNew(Operation* delta) {
  if (!delta->has_id()) {
    delta->set_id(NextId());
  } else if (by_id_.count(delta->id()) != 0) {
    BRANNIC_LOG(ERROR, "Operation %lld is already queued.", static_cast<long long>(delta->id()));
    return INVALID_ARGUMENT;
  }
  // Checked before linking, so a refused operation leaves no trace.
  if (!CheckOperationConsistency(*delta)) return INVALID_ARGUMENT;
  const Status status = GetItemAncestors(delta);
  // Search marks are keyed by the object's address, so this one goes before the object does.
  visits_.erase(delta);
  if (status != SUCCESS) {
    // Linking may have stopped halfway, with some neighbours already naming this id as a
    // successor.
    DropLinks(*delta);
    WithdrawParents(*delta);
    return status;
  }
  operations_.emplace_back();
  const Position position = std::prev(operations_.end());
  // The delta is empty after the swap; from here on only the position may be read.
  position->Swap(delta);
  ++count_;
  Record(&*position);
  Index(position);
  // The telling runs later, when the operation may have changed or gone, so it carries a copy.
  // ItemCount is taken after Index, so it includes the new item.
  TellOnceStored([added = *position, count = count_, items = ItemCount()](ActivityReporter* log) {
    log->OnOperationAdded(added, count, items);
  });
  return SUCCESS;
}

// Fields present in the delta replace those of the queued operation; absent ones keep their value.
// The id, version and consistency tests come before the first change to the queued operation. If
// parents changed, Relink works out the links anew and can still refuse the merge.
Status OperationQueue::Merge(Position position, Operation* delta) {
  Operation& queued = *position;
  if (delta->has_id() && delta->id() != queued.id()) {
    // Neighbours and indexes know the operation by its id.
    BRANNIC_LOG(ERROR, "Delta for operation %lld carries id %lld.",
                static_cast<long long>(queued.id()), static_cast<long long>(delta->id()));
    return INVALID_ARGUMENT;
  }
  // Keeps an older item from replacing a newer one. With version 8 queued and 6 arriving, the
  // delta is given the queued item, so the later swap leaves version 8. If versions are equal or
  // one is missing, the arriving item wins.
  auto keep_newer = [](const Item& now, Item* incoming) {
    if (now.has_version() && incoming->has_version() && incoming->version() < now.version()) {
      *incoming = now;
    }
  };
  if (delta->has_initial_item() && queued.has_initial_item()) {
    keep_newer(queued.initial_item(), delta->mutable_initial_item());
  }
  if (delta->has_final_item() && queued.has_final_item()) {
    keep_newer(queued.final_item(), delta->mutable_final_item());
  }
  // The merged items must agree on etag and version before anything changes.
  {
    Operation probe;
    probe.set_id(queued.id());
    // Each side is taken from the delta if it brings one, else from the queue, which gives the
    // pair as it would be after the merge.
    const Item* initial = delta->has_initial_item()   ? &delta->initial_item()
                          : queued.has_initial_item() ? &queued.initial_item()
                                                      : nullptr;
    const Item* final_item = delta->has_final_item()   ? &delta->final_item()
                             : queued.has_final_item() ? &queued.final_item()
                                                       : nullptr;
    if (initial && final_item) {
      probe.mutable_initial_item()->set_etag(initial->etag());
      // Presence counts as well as value: a missing etag must be missing in the probe too, not
      // present and empty.
      if (!initial->has_etag()) probe.mutable_initial_item()->clear_etag();
      if (initial->has_version()) probe.mutable_initial_item()->set_version(initial->version());
      probe.mutable_final_item()->set_etag(final_item->etag());
      if (!final_item->has_etag()) probe.mutable_final_item()->clear_etag();
      if (final_item->has_version()) {
        probe.mutable_final_item()->set_version(final_item->version());
      }
    }
    if (!CheckOperationConsistency(probe)) return INVALID_ARGUMENT;
  }
  // Copied before the swaps below, which change the queued operation and leave its old items in
  // the delta.
  TellOnceStored([before = queued, change = *delta](ActivityReporter* log) {
    log->OnOperationChanged(before, change);
  });

  // Only the items the delta brings can move the operation.
  const bool parent_change =
      (delta->has_initial_item() && !SameParents(queued.initial_item(), delta->initial_item())) ||
      (delta->has_final_item() && !SameParents(queued.final_item(), delta->final_item()));
  std::unique_ptr<Operation> before;
  // The full copy is made only for a relink, which needs the old parents to withdraw and the old
  // state to restore.
  if (parent_change) before = std::make_unique<Operation>(queued);

  if (delta->has_prefetched_id())
    queued.set_prefetched_id(std::move(*delta->mutable_prefetched_id()));
  if (delta->has_initial_item()) queued.mutable_initial_item()->Swap(delta->mutable_initial_item());
  if (delta->has_final_item()) queued.mutable_final_item()->Swap(delta->mutable_final_item());
  if (delta->has_state()) queued.set_state(delta->state());
  if (delta->has_opaque_value_16()) queued.set_opaque_value_16(delta->opaque_value_16());
  if (delta->has_failed_status()) queued.set_failed_status(delta->failed_status());
  if (delta->has_failure_source()) queued.set_failure_source(delta->failure_source());
  if (delta->has_opaque_value_20()) queued.set_opaque_value_20(delta->opaque_value_20());
  if (delta->has_precondition_failed_count()) {
    queued.set_precondition_failed_count(delta->precondition_failed_count());
  }
  if (delta->has_retry_count()) queued.set_retry_count(delta->retry_count());
  if (delta->has_next_retry_millis()) queued.set_next_retry_millis(delta->next_retry_millis());
  if (delta->has_asked_wait_millis()) queued.set_asked_wait_millis(delta->asked_wait_millis());
  if (delta->has_outcome_unknown()) {
    queued.set_outcome_unknown(delta->outcome_unknown());
  }
  if (delta->has_opaque_value_21()) field_21_index_[queued.id()] = position;
  if (delta->has_content_upload()) {
    // Merged part by part, so an upload delta with only one text keeps the queued content entry.
    ContentUpload* upload = queued.mutable_content_upload();
    ContentUpload* incoming = delta->mutable_content_upload();
    if (incoming->has_content_entry()) {
      upload->mutable_content_entry()->Swap(incoming->mutable_content_entry());
    }
    if (incoming->has_opaque_text_10()) upload->set_opaque_text_10(incoming->opaque_text_10());
    if (incoming->has_opaque_text_12()) upload->set_opaque_text_12(incoming->opaque_text_12());
  }
  // The index names operations that move an item to the trash, so one that no longer does goes.
  if (MovesToTrash(queued)) {
    trash_index_[queued.id()] = position;
  } else {
    trash_index_.erase(queued.id());
  }
  // With the same parents the links still hold, and recording the new state is enough.
  if (!parent_change) {
    Record(&queued);
    return SUCCESS;
  }
  return Relink(position, *before);
}

// Takes the operation out of links, indexes and parent map, links a scratch copy against the rest
// of the queue, and swaps that copy in on success. `before` must be the state prior to the merge,
// with its links.
Status OperationQueue::Relink(Position position, const Operation& before) {
  Operation& queued = *position;
  // Unindex clears this index and Index refills it only from the operation's own field, so
  // membership is remembered separately.
  const bool in_field_21_index = field_21_index_.count(queued.id()) != 0;
  UnlinkNeighbours(queued);
  // Out of the indexes, the operation cannot be met by the ancestor search for its own
  // replacement.
  Unindex(position);
  // What the operation entered when it was last linked.
  WithdrawParents(before);

  Operation relinked = queued;
  // UnlinkNeighbours edits only the neighbours, so the operation's own successor list can still be
  // read here.
  const std::vector<int64_t> successors(relinked.successor().begin(), relinked.successor().end());
  relinked.clear_predecessor();
  relinked.clear_successor();
  const Status status = GetItemAncestors(&relinked);
  visits_.erase(&relinked);
  if (status == SUCCESS) {
    // Swapping contents keeps the list element in place, so positions held elsewhere still lead to
    // it.
    queued.Swap(&relinked);
    Index(position);
    if (in_field_21_index) field_21_index_[queued.id()] = position;
    Record(&queued);
    for (int64_t id : successors) {
      auto found = by_id_.find(id);
      if (found == by_id_.end()) continue;
      // Former successors are tested afresh. No link is added where another path already leads
      // back to this operation, or where it is an update of an item they do not concern.
      PathExistsBetweenOperations(&queued, &*found->second);
      // Adding a link records only the older end, and this successor also lost its old link above,
      // so it is recorded here.
      Record(&*found->second);
    }
    return SUCCESS;
  }
  // A refused merge leaves the operation, its neighbours and the parent map as they were.
  DropLinks(relinked);
  WithdrawParents(relinked);
  queued = before;
  Index(position);
  if (in_field_21_index) field_21_index_[queued.id()] = position;
  // The neighbours lost their side of the links at the start. The restored operation still lists
  // them, so they can be put back from it.
  RelinkNeighbours(queued);
  EnterParents(before);
  return status;
}

// Finds the queued operations this one must wait for: those on its item, on the folders above it,
// and copies it would disturb. Links may already have been added when it fails, so the caller has
// to undo them along with the parents entered first.
Status OperationQueue::GetItemAncestors(Operation* operation) {
  // Entered before the walk, so that the walk also climbs through the folders this operation
  // names.
  EnterParents(*operation);
  const int64_t start = LinkKey(*operation);
  std::vector<int64_t> stack{start};
  // A copy waits for its source and, as a create does, for the folders it goes into.
  if (start != operation->stable_id()) stack.push_back(operation->stable_id());
  std::unordered_set<int64_t> visited;
  std::vector<int64_t> ancestors;
  std::vector<int64_t> parents;
  while (!stack.empty()) {
    const int64_t id = stack.back();
    stack.pop_back();
    // Meeting an item twice is normal when two folders share a parent. Meeting the start again is
    // a cycle: with item 5 in folder 3 and 3 placed in 5, the walk goes 5, 3, 5.
    if (!visited.insert(id).second) {
      if (id != start) continue;
      BRANNIC_LOG(ERROR, "Cycle detected when visiting item %lld", static_cast<long long>(id));
      return CYCLE_DETECTED;
    }
    parents = ParentsOf(id);
    // The stored map and the initial and final items can name the same parent, so [4, 4, 9] yields
    // 4 and 9 once each.
    for (size_t i = 0; i < parents.size(); ++i) {
      if (std::find(parents.begin(), parents.begin() + i, parents[i]) != parents.begin() + i) {
        continue;
      }
      ancestors.push_back(parents[i]);
      stack.push_back(parents[i]);
    }
  }
  // The start is added too, so the operation also waits for earlier ones on the same item, or on
  // the source of a copy.
  ancestors.push_back(start);
  for (int64_t id : ancestors) {
    auto found = by_item_.find(id);
    if (found == by_item_.end()) continue;
    for (Position position : found->second) {
      const Status status = PathExistsBetweenOperations(&*position, operation);
      if (status != SUCCESS) return status;
    }
  }
  // A change of a copy's source waits for the copy, which is made from the source as it was; so
  // does a delete or trash of a folder above the source, which takes the source with it.
  if (IsCopy(*operation)) return SUCCESS;
  // Both a delete and a final item in the trash count as removal, which widens the test below from
  // the source itself to the folders above it.
  const bool removes = GetOperationType(*operation) == METADATA_DELETE ||
                       (operation->has_final_item() && operation->final_item().trashed());
  for (auto& [source, copies] : copies_by_source_) {
    // If operation 10 copies item 5 and operation 12 trashes folder 3 that holds 5, then 12 gets
    // 10 as predecessor. A rename of folder 3 would not.
    if (source != operation->stable_id() && !(removes && IsAbove(operation->stable_id(), source))) {
      continue;
    }
    for (Position position : copies) {
      const Status status = PathExistsBetweenOperations(&*position, operation);
      if (status != SUCCESS) return status;
    }
  }
  return SUCCESS;
}

bool OperationQueue::HasCopiesOf(int64_t stable_id) const {
  return copies_by_source_.count(stable_id) != 0;
}

// Joins stored and pending parents, so during a move the old and the new folder both count. The
// result may hold repeats.
std::vector<int64_t> OperationQueue::ParentsOf(int64_t id) const {
  std::vector<int64_t> parents;
  if (store_parent_map_) {
    auto stored = store_parent_map_->find(id);
    if (stored != store_parent_map_->end()) parents = stored->second;
  }
  auto pending = pending_parent_map_.find(id);
  if (pending != pending_parent_map_.end()) {
    parents.insert(parents.end(), pending->second.begin(), pending->second.end());
  }
  return parents;
}

// Climbs through every parent, not just the first. The visited set ends the walk even where
// parents form a loop.
bool OperationQueue::IsAbove(int64_t folder, int64_t item) const {
  std::vector<int64_t> stack{item};
  std::unordered_set<int64_t> visited;
  while (!stack.empty()) {
    const int64_t id = stack.back();
    stack.pop_back();
    if (!visited.insert(id).second) continue;
    for (int64_t parent : ParentsOf(id)) {
      if (parent == folder) return true;
      stack.push_back(parent);
    }
  }
  return false;
}

// Makes `added` wait for `existing`: searches back through predecessors and adds a link if no path
// is found. SUCCESS means the two are in order or need none.
Status OperationQueue::PathExistsBetweenOperations(Operation* existing, Operation* added) {
  // Links run only from a lower id to a higher one, so an operation never waits for itself or a
  // newer one.
  if (existing->id() >= added->id()) return SUCCESS;
  const OpType type = GetOperationType(*existing);
  // An update of another item does not hold the new operation back.
  if ((type == METADATA_UPDATE || type == CONTENT_UPDATE) &&
      LinkKey(*added) != existing->stable_id()) {
    return SUCCESS;
  }
  // Visits are marked with this search's stamp, so no set is built per search.
  const uint64_t stamp = ++visit_stamp_;
  std::vector<const Operation*>& stack = search_stack_;
  stack.assign(1, added);
  while (!stack.empty()) {
    const Operation* current = stack.back();
    stack.pop_back();
    uint64_t& seen = visits_[current];
    const bool visited = seen == stamp;
    seen = stamp;
    // Reaching an operation by two paths is harmless, but coming back to `added` means it would
    // wait for itself.
    if (visited) {
      if (current != added) continue;
      BRANNIC_LOG(ERROR, "Cycle detected when visiting operation %lld",
                  static_cast<long long>(current->id()));
      return CYCLE_DETECTED;
    }
    // An indirect path is enough: if 8 waits for 5 and 5 for 3, no link from 3 to 8 is added.
    if (current == existing) return SUCCESS;
    for (int64_t id : current->predecessor()) {
      auto found = by_id_.find(id);
      if (found != by_id_.end()) stack.push_back(&*found->second);
    }
  }
  // Both ends are changed together, as Load refuses a link held by one end. Only the older is
  // recorded here; callers record `added` once its links are complete.
  added->add_predecessor(existing->id());
  existing->add_successor(added->id());
  Record(existing);
  return SUCCESS;
}

// Queues a full copy of the operation as it is now, so it must be called after the change. An
// inconsistent operation is logged but still queued. Kind 0 carries the state, while Erase uses
// kind 1 with the id alone.
void OperationQueue::Record(Operation* operation) {
  if (!CheckOperationConsistency(*operation)) {
    ReportBrokenInvariant("CheckOperationConsistency(operation)");
  }
  OperationQueueMutation mutation;
  mutation.kind = 0;
  mutation.operation_id = operation->id();
  mutation.operation = std::make_unique<Operation>(*operation);
  pending_mutations_.push_back(std::move(mutation));
}

// A copy is entered under its own item and under its source, so later changes of the source can
// find it.
void OperationQueue::Index(Position position) {
  by_item_[position->stable_id()].push_back(position);
  if (IsCopy(*position)) copies_by_source_[position->source_item_stable_id()].push_back(position);
  by_id_[position->id()] = position;
  if (position->has_opaque_value_21()) field_21_index_[position->id()] = position;
  if (MovesToTrash(*position)) trash_index_[position->id()] = position;
}

// Looks the operation up by its present ids, so these must be the ones it was indexed under.
void OperationQueue::Unindex(Position position) {
  auto item = by_item_.find(position->stable_id());
  if (item != by_item_.end()) {
    std::vector<Position>& positions = item->second;
    positions.erase(std::remove(positions.begin(), positions.end(), position), positions.end());
    // Empty lists are removed because HasOperationsForItem and HasCopiesOf test only whether the
    // key exists.
    if (positions.empty()) by_item_.erase(item);
  }
  auto copies = copies_by_source_.find(position->source_item_stable_id());
  if (copies != copies_by_source_.end()) {
    std::vector<Position>& positions = copies->second;
    positions.erase(std::remove(positions.begin(), positions.end(), position), positions.end());
    if (positions.empty()) copies_by_source_.erase(copies);
  }
  auto id = by_id_.find(position->id());
  if (id != by_id_.end() && id->second == position) by_id_.erase(id);
  field_21_index_.erase(position->id());
  trash_index_.erase(position->id());
}

// Applies one edit to the opposite list of each neighbour: successors of its predecessors,
// predecessors of its successors. The operation's own lists stay unchanged, and each neighbour
// found is recorded.
void OperationQueue::EditNeighbourLinks(const Operation& operation, const LinkEdit& edit) {
  for (int64_t id : operation.predecessor()) {
    auto found = by_id_.find(id);
    if (found == by_id_.end()) continue;
    edit(found->second->mutable_successor(), operation.id());
    Record(&*found->second);
  }
  for (int64_t id : operation.successor()) {
    auto found = by_id_.find(id);
    if (found == by_id_.end()) continue;
    edit(found->second->mutable_predecessor(), operation.id());
    Record(&*found->second);
  }
}

void OperationQueue::UnlinkNeighbours(const Operation& operation) {
  EditNeighbourLinks(operation, [](Links* links, int64_t id) { RemoveFirst(links, id); });
}

void OperationQueue::RelinkNeighbours(const Operation& operation) {
  EditNeighbourLinks(operation, [](Links* links, int64_t id) { AddOnce(links, id); });
}

// Undoes links of an operation that is not in the list. Linking adds it only as the newer end, so
// just its predecessors need cleaning, and only those that really lost a link are recorded.
void OperationQueue::DropLinks(const Operation& operation) {
  for (int64_t id : operation.predecessor()) {
    auto found = by_id_.find(id);
    if (found == by_id_.end()) continue;
    if (RemoveFirst(found->second->mutable_successor(), operation.id())) {
      Record(&*found->second);
    }
  }
}

// Repeats are kept on purpose, as WithdrawParents removes one occurrence for each parent. An
// operation whose initial and final items both lie in folder 4 enters 4 twice and later withdraws
// it twice.
void OperationQueue::EnterParents(const Operation& operation) {
  std::vector<int64_t>& parents = pending_parent_map_[operation.stable_id()];
  const Item& initial = operation.initial_item();
  const Item& final_item = operation.final_item();
  parents.insert(parents.end(), initial.parent_stable_id().begin(),
                 initial.parent_stable_id().end());
  parents.insert(parents.end(), final_item.parent_stable_id().begin(),
                 final_item.parent_stable_id().end());
}

// One occurrence per parent the operation gave: other operations of the item keep theirs.
void OperationQueue::WithdrawParents(const Operation& operation) {
  auto found = pending_parent_map_.find(operation.stable_id());
  if (found == pending_parent_map_.end()) return;
  std::vector<int64_t>& parents = found->second;
  auto withdraw = [&parents](const Item& item) {
    for (int64_t id : item.parent_stable_id()) {
      auto at = std::find(parents.begin(), parents.end(), id);
      if (at != parents.end()) parents.erase(at);
    }
  };
  withdraw(operation.initial_item());
  withdraw(operation.final_item());
}

// Neighbours and indexes are cleared while the operation can still be read, and the element goes
// last. Returns the position after it, so a caller can erase while walking the list.
OperationQueue::Position OperationQueue::Erase(Position position) {
  const int32_t count_after = count_ > 0 ? count_ - 1 : 0;
  UnlinkNeighbours(*position);
  Unindex(position);
  WithdrawParents(*position);
  // ItemCount is read after Unindex, so an item whose last operation this was is no longer
  // counted.
  TellOnceStored([removed = *position, count_after, items = ItemCount()](ActivityReporter* log) {
    log->OnOperationRemoved(removed, count_after, items);
  });
  OperationQueueMutation mutation;
  mutation.kind = 1;
  mutation.operation_id = position->id();
  pending_mutations_.push_back(std::move(mutation));
  count_ = count_after;
  // The mark is keyed by the element's address, which ceases to be valid on the next line.
  visits_.erase(&*position);
  return operations_.erase(position);
}

OperationQueue::Position OperationQueue::EraseForCloudDeletion(Position position) {
  // Remembers an operation erased while processing, so that code handling its result can ask
  // TakeErasedInFlight about an id the queue no longer holds.
  if (position->state() == Operation::PROCESSING) erased_in_flight_.insert(position->id());
  return Erase(position);
}

// Answers true once per id, since asking also forgets it.
bool OperationQueue::TakeErasedInFlight(int64_t id) { return erased_in_flight_.erase(id) > 0; }

// Reuses a queue handed over by the store or builds one from the stored rows and folder parents.
// The holder is untouched on INTERRUPTED and otherwise gets a queue, whatever the status.
Status AcquireOperationQueue(LocalStore* store, ActivityReporter* event_log,
                             std::unique_ptr<OperationQueue>* holder, ExecutionContext* context) {
  OperationList operations;
  std::unique_ptr<OperationQueue> result;
  Status status = CallAndWait(
      context, [&](auto done) { store->LoadOperationQueue(std::move(done)); }, &operations,
      &result);
  if (status == INTERRUPTED) return INTERRUPTED;
  // The queue kept from the last release tells this holder's event log, as a loaded one would.
  if (result) result->set_event_log(event_log);
  // No ready queue came back, so the rows are the only source.
  if (status == SUCCESS && !result) {
    std::shared_ptr<FolderParentMap> parents;
    status = CallAndWait(
        context, [&](auto done) { store->GetFolderParentMap(std::move(done)); }, &parents);
    if (status == INTERRUPTED) return INTERRUPTED;
    if (status == SUCCESS) {
      status = OperationQueue::Load(store, event_log, std::move(operations), std::move(parents),
                                    &result);
    }
  }
  // A failed load still fills the holder, but with a placeholder that accepts no operations, so
  // the status has to be looked at.
  if (status != SUCCESS || !result) result = OperationQueue::Create();
  *holder = std::move(result);
  return status;
}

// Binds the log in use now, so changing the queue's log later does not redirect this telling.
// Without a log nothing is kept.
void OperationQueue::TellOnceStored(std::function<void(ActivityReporter*)> tell) {
  if (event_log_ == nullptr) return;
  pending_tellings_.push_back([log = event_log_, tell = std::move(tell)] { tell(log); });
}

std::vector<std::function<void()>> OperationQueue::TakePendingTellings() {
  return std::exchange(pending_tellings_, {});
}

Status ReleaseOperationQueue(std::unique_ptr<OperationQueue>* holder, LocalStore* store,
                             ExecutionContext* context) {
  // Tested before the queue leaves the holder, so a cancelled release keeps it there. Past this
  // point the holder is empty whatever the outcome.
  if (context->cancelled()) return INTERRUPTED;
  std::unique_ptr<OperationQueue> queue = std::move(*holder);
  // Nothing acquired: nothing to write, and nothing the store may hand out as the queue.
  if (!queue || queue->placeholder()) return SUCCESS;
  Status status = CallAndWait(context, [&](auto done) {
    store->ApplyOperationQueueMutations(queue->TakePendingMutations(), std::move(done));
  });
  // Kept only when its changes are in the table; otherwise the next acquisition reads the table,
  // and the changes, made again, are told then.
  std::vector<std::function<void()>> tellings = queue->TakePendingTellings();
  // On failure the local queue is destroyed here together with its tellings, as its contents no
  // longer match the table.
  if (status != SUCCESS) return status;
  store->KeepReleasedOperationQueue(std::move(queue));
  // The tellings wait in the store until the commit, so the log does not hear of changes before
  // they are final.
  store->TellOnceCommitted(std::move(tellings));
  return status;
}

}  // namespace brannic

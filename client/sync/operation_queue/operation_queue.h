// The sync engine's queue of local operations not yet pushed: queue order, lookups by id and by
// item, the dependency links between operations, and the writes of the operations table that its
// changes collect until the holder releases it. One holder at a time, on the engine's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "client/FileSyncExport.h"
#include "client/common/sqlite_local_store.h"
#include "client/proto/operation.pb.h"
#include "client/proto/status.pb.h"

namespace brannic {

class ActivityReporter;
class ExecutionContext;
class LocalStore;

// Stable id to the stable ids of its parents, as the store knows its folders.
using FolderParentMap = std::unordered_map<int64_t, std::vector<int64_t>>;

// One pending change of the operations table: 0 writes `operation`, 1 deletes `operation_id`,
// any other kind is nothing to do.
struct OperationQueueMutation {
  int kind = 0;
  int64_t operation_id = 0;
  std::unique_ptr<Operation> operation;
};

class FILESYNC_EXPORT OperationQueue {
 public:
  using List = std::list<Operation>;
  using Position = List::iterator;

  // An empty placeholder: no store, no event log; lookups find nothing.
  static std::unique_ptr<OperationQueue> Create();
  // A queue over stored operations in table order. A table that breaks the queue's invariants
  // (an operation failing CheckOperationConsistency, ids not increasing, links to missing
  // operations or links one way only) is corrupt: 62 and no queue. `store` gives new ids; a
  // queue without one counts on from its own largest id.
  static Status Load(LocalStore* store, ActivityReporter* event_log, OperationList operations,
                     std::shared_ptr<const FolderParentMap> store_parent_map,
                     std::unique_ptr<OperationQueue>* out);
  ~OperationQueue();
  OperationQueue(const OperationQueue&) = delete;
  OperationQueue& operator=(const OperationQueue&) = delete;

  int32_t Size() const { return count_; }
  Position begin() { return operations_.begin(); }
  Position end() { return operations_.end(); }
  Operation& back() { return operations_.back(); }
  Position FindOperation(int64_t id);
  bool HasOperationsForItem(int64_t stable_id) const;
  // Whether a queued copy is made from the item.
  bool HasCopiesOf(int64_t stable_id) const;
  // The item's operations by ascending id; empty when none.
  std::vector<Position> GetOperationsForItem(int64_t stable_id) const;
  std::vector<Position> GetField21Operations() const;
  std::vector<Position> GetTrashingOperations() const;
  // Number of items that have operations.
  int32_t ItemCount() const { return static_cast<int32_t>(by_item_.size()); }

  // Appends `delta` as a new operation (at end()) or merges it into the one at `position`, and
  // links it: SUCCESS, INVALID_ARGUMENT (nothing changed) or CYCLE_DETECTED (nothing added; a
  // merge keeps its links).
  Status AddOperation(Position position, Operation delta);
  // Unlinks and removes the operation; the position after it.
  Position Erase(Position position);
  // Erase for an operation whose item the cloud has deleted: one a push has in flight is
  // remembered, so that its answer finds it gone without that being a fault.
  Position EraseForCloudDeletion(Position position);
  // Whether operation `id` went by EraseForCloudDeletion while in flight; answers once.
  bool TakeErasedInFlight(int64_t id);

  // Has the event log hear `tell` once the queue's changes up to now are committed
  // (ReleaseOperationQueue, then the transaction's commit). Every change the user hears of,
  // an operation's end above all, goes this way: changes dropped by a failed write tell nothing,
  // as they will be made again and told then. Without an event log, nothing.
  void TellOnceStored(std::function<void(ActivityReporter*)> tell);
  // The tellings collected since the last call, in order.
  std::vector<std::function<void()>> TakePendingTellings();

  // The table writes collected since the last call, in order.
  std::vector<OperationQueueMutation> TakePendingMutations();
  const std::vector<OperationQueueMutation>& pending_mutations() const {
    return pending_mutations_;
  }
  // Made by Create: stands for no queue and takes no operations.
  bool placeholder() const { return placeholder_; }
  // False while the queue lives; true once it is destroyed.
  std::shared_ptr<const bool> destroyed_flag() const { return destroyed_; }
  // The holder's event log hears of the queue's changes from now on (may be null).
  void set_event_log(ActivityReporter* event_log) { event_log_ = event_log; }

 private:
  using PositionMap = std::unordered_map<int64_t, Position>;
  using ParentMap = std::unordered_map<int64_t, std::vector<int64_t>>;

  OperationQueue() = default;
  int64_t NextId();
  Status AddNew(Operation* delta);
  Status Merge(Position position, Operation* delta);
  Status Relink(Position position, const Operation& before);
  // Enters the parents `operation` gives, walks its ancestors and links it to the older
  // operations on them.
  Status GetItemAncestors(Operation* operation);
  // The stored and the pending parents of an item.
  std::vector<int64_t> ParentsOf(int64_t id) const;
  // Whether `folder` holds `item`, at any depth, as far as the parent maps know.
  bool IsAbove(int64_t folder, int64_t item) const;
  Status PathExistsBetweenOperations(Operation* existing, Operation* added);
  void Record(Operation* operation);
  void Index(Position position);
  void Unindex(Position position);
  using Links = ::morrin::protobuf::RepeatedField<int64_t>;
  using LinkEdit = std::function<void(Links*, int64_t)>;
  // Edits, and records, the links of each neighbour that name `operation`.
  void EditNeighbourLinks(const Operation& operation, const LinkEdit& edit);
  // Takes `operation`'s id out of its neighbours' links, or puts it back.
  void UnlinkNeighbours(const Operation& operation);
  void RelinkNeighbours(const Operation& operation);
  void EnterParents(const Operation& operation);
  void WithdrawParents(const Operation& operation);
  // Takes back the links made to a new operation that was then refused.
  void DropLinks(const Operation& operation);

  std::shared_ptr<bool> destroyed_ = std::make_shared<bool>(false);
  bool placeholder_ = false;
  LocalStore* local_store_ = nullptr;
  ActivityReporter* event_log_ = nullptr;
  int64_t largest_id_ = 0;  // counts ids only without a store
  List operations_;
  int32_t count_ = 0;
  std::vector<OperationQueueMutation> pending_mutations_;
  std::vector<std::function<void()>> pending_tellings_;
  std::shared_ptr<const FolderParentMap> store_parent_map_;
  ParentMap pending_parent_map_;
  std::unordered_map<int64_t, std::vector<Position>> by_item_;
  // Queued copies by the stable id of their source.
  std::unordered_map<int64_t, std::vector<Position>> copies_by_source_;
  std::unordered_set<int64_t> erased_in_flight_;
  PositionMap by_id_;
  PositionMap field_21_index_;
  PositionMap trash_index_;
  // Scratch of the link searches.
  uint64_t visit_stamp_ = 0;
  std::unordered_map<const Operation*, uint64_t> visits_;
  std::vector<const Operation*> search_stack_;
};

// Fills `holder` with the store's cached queue or one loaded from the operations table, waiting
// in `context`; a failure leaves a placeholder. INTERRUPTED at once when cancelled.
FILESYNC_EXPORT Status AcquireOperationQueue(LocalStore* store, ActivityReporter* event_log,
                                             std::unique_ptr<OperationQueue>* holder,
                                             ExecutionContext* context);
// Writes the queue's collected changes and hands it back to the store, which keeps it when the
// write succeeded; otherwise the queue is dropped so the table stays the truth.
FILESYNC_EXPORT Status ReleaseOperationQueue(std::unique_ptr<OperationQueue>* holder,
                                             LocalStore* store, ExecutionContext* context);

}  // namespace brannic

/*
 * Turns counter changes, transfers and queued operations into notifications for the engine
 * delegate. Counter setters change the shared state and send it alone, while the On... methods
 * build an ItemEvent, most of them through DownloadEvent or OperationEvent, and pass it to Send.
 * Each path ends in Deliver, which attaches a fresh copy of the state, so state must be changed
 * before sending. What is told about an operation depends largely on Classify, which sorts it by
 * comparing its initial and final item.
 */
#include "client/sync/activity_reporter.h"

#include <utility>

#include "client/sync/content_cache.h"
#include "client/sync/engine_delegates.h"

namespace brannic {
namespace {

constexpr int kContentUpdate = 0;
constexpr int kTrashOrUnparent = 1;
constexpr int kRename = 2;
// An operation's run ended, with its status.
constexpr int32_t kRunEndedEvent = 4;

// An amount of 0 is set and so stays distinct from an unknown one: (0, 500) sets both fields, (-1,
// -1) leaves both without presence.
void SetAmounts(ItemEvent* event, int64_t first, int64_t second) {
  if (first >= 0) event->set_opaque_value_5(first);
  if (second >= 0) event->set_opaque_value_6(second);
}

void SetTexts(ItemEvent* event, const std::string& first, const std::string& second) {
  if (!first.empty()) event->set_opaque_text_7(first);
  if (!second.empty()) event->set_opaque_text_8(second);
}

// The cast keeps the number and changes only the enum type, so callers may pass a Status or a
// plain code.
void SetCode(ItemEvent* event, int32_t code) {
  event->set_status(static_cast<fenwel::ds::ResultStatus>(code));
}

// An upload without a content entry does not count; such an operation is classified by its items
// instead.
bool IsContentUpdate(const Operation& operation) {
  return operation.has_content_upload() && operation.content_upload().has_content_entry();
}

}  // namespace

ActivityReporter::ActivityReporter(SyncEngineDelegate* delegate, ContentCache* content_cache)
    : delegate_(delegate), content_cache_(content_cache) {}

void ActivityReporter::Send(const ItemEvent* event) {
  SyncEngineActivityNotification notification;
  // A null event still sends a notification, which then carries just the state.
  if (event != nullptr) *notification.mutable_item_event() = *event;
  Deliver(&notification);
}

void ActivityReporter::Deliver(SyncEngineActivityNotification* notification) {
  // The map has one entry per stable id, so three downloads of one item count as 1 here. Taking
  // the size at delivery spares the download methods from updating the state themselves.
  state_.set_tracked_item_count(static_cast<int32_t>(in_flight_.size()));
  *notification->mutable_state() = state_;
  if (delegate_) delegate_->NotifyActivityObservers(*notification);
}

// Takes a difference, not a total: callers add when work is queued and pass a negative delta when
// it is done. SetQueueCounters, by contrast, takes absolute counts.
void ActivityReporter::AddPendingDownloads(int32_t delta) {
  state_.set_download_count(state_.download_count() + delta);
  Send(nullptr);
}

void ActivityReporter::AddPendingUploads(int32_t delta) {
  state_.set_push_count(state_.push_count() + delta);
  Send(nullptr);
}

void ActivityReporter::SetBackfillRunning(bool running) {
  state_.set_fetch_in_progress(running);
  Send(nullptr);
}

void ActivityReporter::SetQueueCounters(int32_t operation_count, int32_t item_count) {
  state_.set_queue_count_4(operation_count);
  state_.set_queue_count_6(item_count);
  Send(nullptr);
}

ItemEvent ActivityReporter::DownloadEvent(int32_t type, int64_t stable_id, int64_t id, int32_t mode,
                                          int64_t first, int64_t second, const std::string& name,
                                          int32_t code) {
  ItemEvent event;
  event.set_type(static_cast<ItemEvent::Type>(type));
  event.set_primary_id(stable_id);
  event.set_secondary_id(id);
  SetCode(&event, code);
  event.set_stage(static_cast<ItemEvent::Stage>(mode));
  SetAmounts(&event, first, second);
  SetTexts(&event, name, std::string());
  return event;
}

void ActivityReporter::OnDownloadRequested(int64_t stable_id, int64_t id, int32_t mode,
                                           int64_t first, int64_t second, const std::string& name) {
  if (mode == kUnreportedDownloadMode) return;
  // Overlapping requests for one stable id are told as one download. With two requests the count
  // goes 0, 1, 2 and only the first sends type 6; the first finish brings it to 1 and stays
  // silent, the second brings it to 0 and sends type 9.
  const bool first_request = in_flight_[stable_id]++ == 0;
  // Stored on repeated requests too, so the finish event, whose caller passes no name, carries the
  // latest one.
  names_[stable_id] = name;
  if (!first_request) return;
  ItemEvent event = DownloadEvent(6, stable_id, id, mode, first, second, name, SUCCESS);
  Send(&event);
}

void ActivityReporter::OnDownloadStarted(int64_t stable_id, int64_t id, int32_t mode, int64_t first,
                                         int64_t second, const std::string& name) {
  if (mode == kUnreportedDownloadMode) return;
  ItemEvent event = DownloadEvent(7, stable_id, id, mode, first, second, name, SUCCESS);
  Send(&event);
}

void ActivityReporter::OnDownloadProgress(int64_t stable_id, int64_t id, int32_t mode,
                                          int64_t first, int64_t second, int32_t code,
                                          const std::string& name) {
  if (mode == kUnreportedDownloadMode) return;
  ItemEvent event = DownloadEvent(8, stable_id, id, mode, first, second, name, code);
  Send(&event);
}

void ActivityReporter::OnDownloadFinished(int64_t stable_id, int64_t id, int32_t mode,
                                          Status status) {
  if (mode == kUnreportedDownloadMode) return;
  if (--in_flight_[stable_id] >= 1) return;
  // Both entries go before the event is sent, so the state that travels with it no longer counts
  // this item. The name is moved out first because the erase would destroy it.
  in_flight_.erase(stable_id);
  std::string name = std::move(names_[stable_id]);
  names_.erase(stable_id);
  ItemEvent event = DownloadEvent(9, stable_id, id, mode, -1, -1, name, status);
  Send(&event);
}

void ActivityReporter::OnUploadProgress(int64_t stable_id, int64_t id, int64_t sent, int64_t total,
                                        const std::string& name) {
  ItemEvent event;
  event.set_type(static_cast<ItemEvent::Type>(3));
  event.set_primary_id(stable_id);
  event.set_secondary_id(id);
  SetCode(&event, SUCCESS);
  SetAmounts(&event, sent, total);
  SetTexts(&event, name, std::string());
  Send(&event);
}

// The order of the tests decides when several apply: an upload that also renames is a content
// update, and a trashed item with a new title is reported as trashed. Only a falling parent count
// means unparenting: 2 parents to 1 does, while swapping one parent for another goes on to the
// title comparison.
int ActivityReporter::Classify(const Operation& operation) {
  if (IsContentUpdate(operation)) return kContentUpdate;
  if (operation.has_initial_item() && operation.has_final_item()) {
    const fenwel::ds::Item& initial = operation.initial_item();
    const fenwel::ds::Item& final_item = operation.final_item();
    if (final_item.trashed() && !initial.trashed()) return kTrashOrUnparent;
    if (final_item.parent_stable_id_size() < initial.parent_stable_id_size()) {
      return kTrashOrUnparent;
    }
    if (final_item.title() != initial.title()) return kRename;
  }
  return 3;
}

std::string ActivityReporter::ItemName(const Operation& operation) {
  // Reading an unset upload gives protobuf's default message with an empty text, so no presence
  // check is needed before falling back to the final title.
  const std::string& upload_name = operation.content_upload().opaque_text_12();
  return upload_name.empty() ? operation.final_item().title() : upload_name;
}

ItemEvent ActivityReporter::OperationEvent(int32_t type, const Operation& operation,
                                           Status status) {
  ItemEvent event;
  event.set_type(static_cast<ItemEvent::Type>(type));
  event.set_primary_id(operation.stable_id());
  event.set_secondary_id(operation.id());
  SetCode(&event, status);
  return event;
}

void ActivityReporter::OnOperationAdded(const Operation& operation, int32_t operation_count,
                                        int32_t item_count) {
  // An operation that is added in a state other than queued or processing is reported with
  // GENERIC_ERROR.
  const bool active =
      operation.state() == Operation::QUEUED || operation.state() == Operation::PROCESSING;
  ReportQueueChange(operation, operation_count, item_count, active ? SUCCESS : GENERIC_ERROR,
                    {12, 15, 1});
}

void ActivityReporter::OnOperationRemoved(const Operation& operation, int32_t operation_count,
                                          int32_t item_count) {
  if (Classify(operation) == kContentUpdate &&
      (operation.state() == Operation::FAILED || operation.state() == Operation::REVERTED)) {
    // Its run ended when it changed to that state, and the user was told then: its removal only
    // moves the counters.
    return SetQueueCounters(operation_count, item_count);
  }
  // The state at removal picks the code: still queued means CANCELLED, processing means SUCCESS,
  // and other states keep GENERIC_ERROR.
  Status code = GENERIC_ERROR;
  if (operation.state() == Operation::QUEUED) code = CANCELLED;
  if (operation.state() == Operation::PROCESSING) code = SUCCESS;
  ReportQueueChange(operation, operation_count, item_count, code, {13, 16, 4});
}

void ActivityReporter::ReportQueueChange(const Operation& operation, int32_t operation_count,
                                         int32_t item_count, Status code,
                                         const QueueEventTypes& types) {
  // The counters are set before the event is built, so one notification carries both the event and
  // the new counts.
  state_.set_queue_count_4(operation_count);
  state_.set_queue_count_6(item_count);
  ItemEvent event;
  switch (Classify(operation)) {
    case kTrashOrUnparent:
      event = OperationEvent(types.trash_or_unparent, operation, code);
      SetTexts(&event, operation.initial_item().title(), std::string());
      break;
    case kRename:
      event = OperationEvent(types.rename, operation, code);
      // A rename puts the new title first and the old one second: "a" renamed to "b" sends the
      // texts "b", "a".
      SetTexts(&event, operation.final_item().title(), operation.initial_item().title());
      break;
    case kContentUpdate:
      event = OperationEvent(types.content_update, operation, code);
      SetTexts(&event, operation.content_upload().opaque_text_12(), std::string());
      break;
    default:
      return Send(nullptr);
  }
  Send(&event);
}

// `operation` is read as it was before `delta`: its state is the old one and the delta's the new
// one. Changes to other classes, deltas without a state and repeats of the same state are ignored.
void ActivityReporter::OnOperationChanged(const Operation& operation, const Operation& delta) {
  if (Classify(operation) != kContentUpdate || !delta.has_state()) return;
  const Operation::State old_state = operation.state();
  const Operation::State new_state = delta.state();
  if (new_state == old_state || new_state < Operation::QUEUED || new_state > Operation::REVERTED) {
    return;
  }
  const int64_t size =
      content_cache_
          ? content_cache_->GetCachedSize(operation.content_upload().content_entry().id())
          : 0;
  const std::string& name = operation.content_upload().opaque_text_12();
  auto send = [&](int32_t type, Status code, bool amounts) {
    ItemEvent event = OperationEvent(type, operation, code);
    // The amounts start the run at 0 of the cached size; without a cache that reads 0 of 0.
    if (amounts) SetAmounts(&event, 0, size);
    SetTexts(&event, name, std::string());
    Send(&event);
  };
  switch (new_state) {
    case Operation::QUEUED:
      // Going from processing back to queued sends two notifications: type 4 closes the run, then
      // type 1 announces the new wait. Reversing them would make the end appear to follow the new
      // queueing.
      if (old_state == Operation::PROCESSING) send(4, SUCCESS, false);
      send(1, SUCCESS, true);
      break;
    case Operation::PROCESSING:
      send(2, SUCCESS, true);
      break;
    default:
      send(kRunEndedEvent, GENERIC_ERROR, false);
      break;
  }
}

void ActivityReporter::OnOperationResult(const Operation& operation, Status status) {
  // The result event goes out for every status. Success adds a second event whose type depends on
  // the class, except for operations of class 3, which get none.
  ItemEvent result = OperationEvent(5, operation, status);
  Send(&result);
  if (status != SUCCESS) return;
  ItemEvent event;
  switch (Classify(operation)) {
    case kContentUpdate:
      event = OperationEvent(18, operation, SUCCESS);
      SetTexts(&event, ItemName(operation), std::string());
      break;
    case kTrashOrUnparent:
      event = OperationEvent(14, operation, SUCCESS);
      SetTexts(&event, ItemName(operation), std::string());
      break;
    case kRename:
      event = OperationEvent(17, operation, SUCCESS);
      SetTexts(&event, ItemName(operation), operation.initial_item().title());
      break;
    default:
      return;
  }
  Send(&event);
}

void ActivityReporter::OnOperationGivenUp(const Operation& operation, Status status) {
  if (Classify(operation) == kContentUpdate) return;
  ItemEvent event = OperationEvent(kRunEndedEvent, operation, status);
  SetTexts(&event, ItemName(operation), std::string());
  Send(&event);
}

void ActivityReporter::OnContentLost(const Operation& operation, Status status) {
  // Unlike OnOperationGivenUp there is no class check, since no state change has told observers
  // about this loss.
  ItemEvent event = OperationEvent(kRunEndedEvent, operation, status);
  SetTexts(&event, ItemName(operation), std::string());
  Send(&event);
}

void ActivityReporter::OnRequestFinished(Status status, int64_t stable_id, int64_t request_number) {
  ItemEvent event;
  event.set_type(static_cast<ItemEvent::Type>(11));
  event.set_primary_id(stable_id);
  // The secondary id carries the request number here, where operation and download events carry
  // their own id.
  event.set_secondary_id(request_number);
  SetCode(&event, status);
  Send(&event);
}

void ActivityReporter::NotifyModifications(const std::vector<OperationModificationEvent>& events) {
  // All modifications travel in one notification; an empty list still delivers the state.
  SyncEngineActivityNotification notification;
  for (const OperationModificationEvent& event : events) {
    *notification.add_operation_modification_event() = event;
  }
  Deliver(&notification);
}

}  // namespace brannic

// Activity reports as the observer sees them: each notification written as its event number and
// fields, for downloads, uploads, queued operations and their outcomes.
#include "client/sync/activity_reporter.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/filesync/file_content_cache.h"
#include "testing/filesync/recording_engine_delegate.h"

namespace brannic {
namespace {

// "E<type> s<stable id> i<id> c<code> m<mode>", then the amounts and texts that are present;
// "state" for a notification without an item event.
std::string Describe(const SyncEngineActivityNotification& notification) {
  if (!notification.has_item_event()) return "state";
  const ItemEvent& event = notification.item_event();
  std::string text = "E" + std::to_string(event.type()) + " s" +
                     std::to_string(event.primary_id()) + " i" +
                     std::to_string(event.secondary_id()) + " c" + std::to_string(event.status()) +
                     " m" + std::to_string(event.stage());
  // Presence decides, not value: an amount set to 0 prints as "a0", while an unset one prints
  // nothing, so the expected strings tell the two apart.
  if (event.has_opaque_value_5()) text += " a" + std::to_string(event.opaque_value_5());
  if (event.has_opaque_value_6()) text += " b" + std::to_string(event.opaque_value_6());
  // When both texts are set, field 7 comes first; a rename therefore reads 'after' 'before', the
  // new title ahead of the old.
  if (event.has_opaque_text_7()) text += " '" + event.opaque_text_7() + "'";
  if (event.has_opaque_text_8()) text += " '" + event.opaque_text_8() + "'";
  return text;
}

// The stable id is ten times the id, so id 3 must show as "s30 i3" and swapped fields would be
// noticed. Equal titles give an operation that changes nothing, which the added case expects to
// send only the state.
Operation MetadataUpdate(int64_t id, const std::string& old_title, const std::string& new_title) {
  Operation operation;
  operation.set_id(id);
  operation.set_stable_id(id * 10);
  operation.mutable_initial_item()->set_title(old_title);
  operation.mutable_final_item()->set_title(new_title);
  return operation;
}

// Equal titles on both sides leave the trashed flag as the only difference, so the event cannot
// come from a rename.
Operation Trash(int64_t id, const std::string& title) {
  Operation operation = MetadataUpdate(id, title, title);
  operation.mutable_final_item()->set_trashed(true);
  return operation;
}

// The parent is present only in the initial item, which makes the operation a removal from its
// folder. The added case expects the same event number for it as for a trashed item.
Operation Unparent(int64_t id, const std::string& title) {
  Operation operation = MetadataUpdate(id, title, title);
  operation.mutable_initial_item()->add_parent_stable_id(5);
  return operation;
}

// The name and the final title differ on purpose: add, progress and removal events must show the
// name, while the success event in the results case is expected to show the title. The content id
// is the key under which the cache entry is looked up.
Operation ContentUpdate(int64_t id, int64_t content_id, const std::string& name,
                        Operation::State state) {
  Operation operation;
  operation.set_id(id);
  operation.set_stable_id(id * 10);
  operation.set_state(state);
  operation.mutable_content_upload()->set_opaque_text_12(name);
  operation.mutable_content_upload()->mutable_content_entry()->set_id(content_id);
  operation.mutable_final_item()->set_title("ignored for content");
  return operation;
}

// Carries nothing but the new state, as the second argument of OnOperationChanged; id, name and
// content come from the first.
Operation StateDelta(Operation::State state) {
  Operation delta;
  delta.set_state(state);
  return delta;
}

// One scenario: the calls run in order on a fresh reporter, and the sent list must match
// completely, so an extra notification fails the case as surely as a missing one.
struct Case {
  const char* name;
  std::function<void(ActivityReporter*)> calls;
  std::vector<std::string> sent;
};

TEST(ActivityReporterTest, EventsByNumber) {
  const Case cases[] = {
      {"two downloads of one item: one request event, the later name on the last finish",
       [](ActivityReporter* r) {
         r->OnDownloadRequested(7, 1, 2, 0, 100, "first");
         r->OnDownloadRequested(7, 2, 2, -1, 100, "second");
         // Sends nothing, because the second request for item 7 is still open. Only the last
         // finish is reported, with that request's own id, its error as c3 and the name 'second'.
         r->OnDownloadFinished(7, 1, 2, SUCCESS);
         r->OnDownloadFinished(7, 2, 2, GENERIC_ERROR);
       },
       {"E6 s7 i1 c1 m2 a0 b100 'first'", "E9 s7 i2 c3 m2 'second'"}},
      {"mode 3 downloads send nothing",
       [](ActivityReporter* r) {
         // All four download calls are made in this mode, and the tracked count checked after the
         // case must be zero as well.
         r->OnDownloadRequested(7, 1, 3, 0, 10, "x");
         r->OnDownloadStarted(7, 1, 3, 0, 10, "x");
         r->OnDownloadProgress(7, 1, 3, 5, 10, 1, "x");
         r->OnDownloadFinished(7, 1, 3, SUCCESS);
       },
       {}},
      {"a finish without a request",
       [](ActivityReporter* r) { r->OnDownloadFinished(4, 9, 0, SUCCESS); },
       {"E9 s4 i9 c1 m0"}},
      {"download start and progress",
       [](ActivityReporter* r) {
         // Neither call follows a request, and neither may leave the item tracked. The 6 passed to
         // the progress call comes out as c6, while the start, which takes no such value, shows
         // c1.
         r->OnDownloadStarted(7, 1, 1, 0, 50, "n");
         r->OnDownloadProgress(7, 1, 1, 20, 50, 6, "n");
       },
       {"E7 s7 i1 c1 m1 a0 b50 'n'", "E8 s7 i1 c6 m1 a20 b50 'n'"}},
      {"upload progress",
       [](ActivityReporter* r) { r->OnUploadProgress(3, 8, 10, 40, "up"); },
       {"E3 s3 i8 c1 m0 a10 b40 'up'"}},
      {"operations added by class",
       [](ActivityReporter* r) {
         r->OnOperationAdded(Trash(1, "old"), 1, 1);
         r->OnOperationAdded(Unparent(2, "gone"), 2, 2);
         r->OnOperationAdded(MetadataUpdate(3, "before", "after"), 3, 3);
         // The failed state of the upload shows as c3, where the metadata operations above, which
         // set no state, show c1.
         r->OnOperationAdded(ContentUpdate(4, 40, "body.txt", Operation::FAILED), 4, 4);
         r->OnOperationAdded(MetadataUpdate(5, "same", "same"), 5, 5);
       },
       {"E12 s10 i1 c1 m0 'old'", "E12 s20 i2 c1 m0 'gone'", "E15 s30 i3 c1 m0 'after' 'before'",
        "E1 s40 i4 c3 m0 'body.txt'", "state"}},
      {"operations removed: queued is cancelled, processing succeeded, others failed",
       [](ActivityReporter* r) {
         // The state at removal picks the outcome: queued gives c8 and processing gives c1 under
         // the same event number.
         r->OnOperationRemoved(ContentUpdate(1, 40, "q", Operation::QUEUED), 3, 1);
         r->OnOperationRemoved(ContentUpdate(2, 40, "p", Operation::PROCESSING), 2, 1);
         Operation rename = MetadataUpdate(4, "a", "b");
         rename.set_state(Operation::FAILED);
         r->OnOperationRemoved(rename, 1, 1);
         // Only the state differs from the previous removal, so the change from c3 to c1 comes
         // from it alone.
         rename.set_state(Operation::PROCESSING);
         r->OnOperationRemoved(rename, 0, 0);
       },
       {"E4 s10 i1 c8 m0 'q'", "E4 s20 i2 c1 m0 'p'", "E16 s40 i4 c3 m0 'b' 'a'",
        "E16 s40 i4 c1 m0 'b' 'a'"}},
      {"an upload that ended is told so once: its removal moves only the counters",
       [](ActivityReporter* r) {
         // Both end states go through one reporter, one after the other. Each round must give the
         // E4 line from the change and then a bare state from the removal, even though the
         // operation id is the same.
         for (Operation::State ended : {Operation::FAILED, Operation::REVERTED}) {
           r->OnOperationChanged(ContentUpdate(3, 40, "f", Operation::PROCESSING),
                                 StateDelta(ended));
           r->OnOperationRemoved(ContentUpdate(3, 40, "f", ended), 1, 1);
         }
       },
       {"E4 s30 i3 c3 m0 'f'", "state", "E4 s30 i3 c3 m0 'f'", "state"}},
      {"results: a rename sends its result then the success with the old title",
       [](ActivityReporter* r) {
         r->OnOperationResult(MetadataUpdate(1, "old name", "new name"), SUCCESS);
         r->OnOperationResult(Trash(2, "bin"), SUCCESS);
         r->OnOperationResult(ContentUpdate(3, 40, "", Operation::PROCESSING), SUCCESS);
         // A failed result sends only its E5 line with the error's code; no success line with
         // titles follows it.
         r->OnOperationResult(MetadataUpdate(4, "x", "y"), PERMISSION_DENIED);
       },
       {"E5 s10 i1 c1 m0", "E17 s10 i1 c1 m0 'new name' 'old name'", "E5 s20 i2 c1 m0",
        "E14 s20 i2 c1 m0 'bin'", "E5 s30 i3 c1 m0", "E18 s30 i3 c1 m0 'ignored for content'",
        "E5 s40 i4 c26 m0"}},
      {"content state changes, with the cached size",
       [](ActivityReporter* r) {
         Operation processing = ContentUpdate(1, 40, "c", Operation::PROCESSING);
         r->OnOperationChanged(processing, StateDelta(Operation::QUEUED));
         Operation queued = ContentUpdate(1, 40, "c", Operation::QUEUED);
         // The one call that yields two notifications, E1 and then E2, both with the cached size
         // as b11. The three calls in this group therefore give four lines.
         r->OnOperationChanged(queued, StateDelta(Operation::PROCESSING));
         r->OnOperationChanged(processing, StateDelta(Operation::FAILED));
         // Same state, no state, or a metadata operation: nothing.
         r->OnOperationChanged(queued, StateDelta(Operation::QUEUED));
         r->OnOperationChanged(queued, Operation());
         r->OnOperationChanged(MetadataUpdate(2, "a", "b"), StateDelta(Operation::PROCESSING));
       },
       {"E4 s10 i1 c1 m0 'c'", "E1 s10 i1 c1 m0 a0 b11 'c'", "E2 s10 i1 c1 m0 a0 b11 'c'",
        "E4 s10 i1 c3 m0 'c'"}},
      {"a finished thumbnail request",
       [](ActivityReporter* r) { r->OnRequestFinished(UNAVAILABLE_RESOURCE, 6, 2); },
       {"E11 s6 i2 c11 m0"}},
      {"counters",
       [](ActivityReporter* r) {
         // Each setter must send its own notification, even though there is no item to report:
         // four calls, four states.
         r->AddPendingDownloads(2);
         r->AddPendingUploads(1);
         r->SetBackfillRunning(true);
         r->SetQueueCounters(9, 4);
       },
       {"state", "state", "state", "state"}},
  };
  for (const Case& c : cases) {
    // Adds the scenario's name to a failure message, since the cases share the same assertions.
    SCOPED_TRACE(c.name);
    testing::RecordingEngineDelegate delegate;
    testing::FileContentCache cache;
    // The key matches the content id used by the uploads above, and the text is 11 bytes long,
    // which is where b11 comes from.
    cache.PutEntry(40, "eleven byte");
    ActivityReporter reporter(&delegate, &cache);
    c.calls(&reporter);
    std::vector<std::string> sent;
    for (const auto& notification : delegate.activities) sent.push_back(Describe(notification));
    EXPECT_EQ(sent, c.sent);
    // Nothing stays in flight after these calls.
    EXPECT_EQ(reporter.GetState().tracked_item_count(), 0);
  }
}

TEST(ActivityReporterTest, EveryNotificationCarriesTheStateAtThatMoment) {
  testing::RecordingEngineDelegate delegate;
  // No content upload occurs in this test, so the reporter is built without a cache.
  ActivityReporter reporter(&delegate, nullptr);
  reporter.AddPendingDownloads(2);
  reporter.OnDownloadRequested(7, 1, 0, 0, 10, "a");
  reporter.OnDownloadRequested(8, 2, 0, 0, 10, "b");
  reporter.OnOperationAdded(Trash(1, "t"), 5, 3);
  // The argument is a difference, not a new total: 2 and then -1 leave the count of 1 checked at
  // the end.
  reporter.AddPendingDownloads(-1);
  reporter.OnDownloadFinished(7, 1, 0, SUCCESS);
  std::vector<OperationModificationEvent> modifications(2);
  modifications[0].set_opaque_text_2("first");
  modifications[1].set_opaque_text_2("second");
  reporter.NotifyModifications(modifications);

  // One notification per call: two pending updates, two requests, one added operation, one finish
  // and the modifications. The indexes used below depend on this order.
  ASSERT_EQ(delegate.activities.size(), 7u);
  const SyncEngineActivityState& after_requests = delegate.activities[2].state();
  EXPECT_EQ(after_requests.download_count(), 2);
  EXPECT_EQ(after_requests.tracked_item_count(), 2);
  const SyncEngineActivityState& after_add = delegate.activities[3].state();
  EXPECT_EQ(after_add.queue_count_4(), 5);
  EXPECT_EQ(after_add.queue_count_6(), 3);
  // Index 5 is the finish of item 7, which leaves only item 8 tracked.
  EXPECT_EQ(delegate.activities[5].state().tracked_item_count(), 1);
  const SyncEngineActivityNotification& last = delegate.activities[6];
  ASSERT_EQ(last.operation_modification_event_size(), 2);
  EXPECT_EQ(last.operation_modification_event(1).opaque_text_2(), "second");
  EXPECT_EQ(last.state().download_count(), 1);
  // Tests presence, so the field must be absent and not merely false.
  EXPECT_FALSE(last.state().has_opaque_flag_7());
  // Comparing the serialized bytes covers the whole state message, including fields that are not
  // checked one by one here.
  EXPECT_EQ(reporter.GetState().SerializeAsString(), last.state().SerializeAsString());
}

}  // namespace
}  // namespace brannic

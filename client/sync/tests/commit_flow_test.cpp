// The commit flow over a real SQLite store and a file-backed content cache: one table of local
// mutations, each checked in the stored item, the queued operation and the answer; a refused one
// must leave the store's file and the queue exactly as they were.
#include "client/sync/commit_flow.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/common/item_util.h"
#include "client/sync/tests/commit_test_support.h"

namespace brannic {
namespace {

using fenwel::ds::Item;
using fenwel::ds::MutateItemResponse;
using testing::CloudItem;
using testing::CommitStore;
using testing::Create;
using testing::Delete;
using testing::Folder;
using testing::Move;
using testing::Retitle;
using testing::Trash;
using testing::Update;

// Every commit in this test, those made by the setups included, runs with this window. A row that
// has to be outside it moves the store's clock by kWindowMs + 1, which is 60001 ms.
constexpr int64_t kWindowMs = 60000;

// Sets a local property only.
MutateItemRequest Colour(const std::string& id) {
  MutateItemRequest request = Update(id);
  auto* property = request.add_local_only_property();
  property->set_name("colour");
  property->set_string_value("green");
  return request;
}

// The items every row starts from.
std::vector<Item> World() {
  // Rows refer to these items by their literal ids, so a changed capability, owner or parent here
  // can turn an expected refusal into a success in a row far below. Each row gets its own store
  // seeded from this list, so no row sees another's changes.
  std::vector<Item> items;
  items.push_back(Folder("folder-f", "F"));
  items.push_back(Folder("subfolder", "Sub", {"folder-f"}));
  items.push_back(CloudItem("file-a", "a.txt", {"folder-f"}));
  Item locked = Folder("locked-f", "Locked");
  // Has no children of its own; it is the target of the refused create and of the refused move.
  locked.mutable_capabilities()->set_can_add_children(false);
  items.push_back(locked);
  Item guarded = CloudItem("guarded", "guarded.txt", {"folder-f"});
  // Both rights are off on the one item, so it serves the refused delete and the refused trash
  // alike. The shared trash row relies on can_trash being false too, or its success would show
  // nothing.
  guarded.mutable_capabilities()->set_can_trash(false);
  guarded.mutable_capabilities()->set_can_delete(false);
  items.push_back(guarded);
  Item unowned = CloudItem("unowned", "theirs.txt", {"folder-f"});
  // Differs from file-a in ownership, so that the move which succeeds for file-a is refused here
  // for the owner alone.
  unowned.set_owned_by_me(false);
  items.push_back(unowned);
  Item root = Folder("tf-1", "Team");
  // The root of a team space carries its own item id as its team space id. The folders below name
  // the same "tf-1" both as parent and as team space.
  root.set_team_fenwel_id("tf-1");
  // Needed by the row that renames the team space and expects PERMISSION_DENIED.
  root.mutable_capabilities()->set_can_rename(false);
  items.push_back(root);
  // Two folders in one team space let a single move name two parents there; one would be enough
  // for the other rows.
  for (const char* id : {"tf-folder", "tf-folder-2"}) {
    Item folder = Folder(id, id, {"tf-1"});
    folder.set_team_fenwel_id("tf-1");
    items.push_back(folder);
  }
  Item cached = CloudItem("cached", "cached.txt", {"folder-f"});
  LocalContentEntry entry;
  // Entry 44 is named literally by the trash and copy rows. This records the entry on the item but
  // puts no bytes in the cache; the row that compares bytes calls PutEntry(44, "abc") itself, and
  // "abc" has the three bytes that file_size gives.
  entry.set_id(44);
  StoreContentEntry(entry, &cached);
  cached.set_file_size(3);
  // The etag and version are set so that their absence on a copy means something: without them on
  // the source, that row would pass whatever the copy took over.
  cached.set_etag("e3");
  cached.set_version(7);
  items.push_back(cached);
  Item private_file = CloudItem("private", "private.txt", {"folder-f"});
  // Marks the item as kept on the device, so that a plain rename of it can be seen to reach the
  // store and not the queue.
  SetLocalOnlyBoolProperty(kDoNotUploadKey, true, &private_file);
  items.push_back(private_file);
  return items;
}

// The setups call this without an argument, so drafts and copies they commit get local ids. Only
// the commit under test follows the row's `pregenerated`.
CommitOptions Options(bool pregenerated = false) {
  CommitOptions options;
  options.recent_create_window_ms = kWindowMs;
  options.use_pregenerated_ids = pregenerated;
  return options;
}

// One case of the table. The string returned by `setup` ties its functions together: the test
// hands it to `request` to build the mutation and to `check` to look up the result. Rows on fixed
// ids return an empty string and ignore it.
struct Row {
  using Setup = std::function<std::string(CommitStore*)>;
  using Request = std::function<MutateItemRequest(const std::string&)>;
  using Check = std::function<void(CommitStore*, const MutateItemResponse&, const std::string&)>;
  // The last two arguments have defaults, so a row spells them out just when it is about
  // pre-generated ids. A row that expects a refusal passes nullptr for `check`, which is fine
  // because the test calls it on SUCCESS alone.
  Row(const char* name, Setup setup, Request request, Status status, Check check,
      bool pregenerated = false, std::string pregenerated_id = "")
      : name(name),
        setup(std::move(setup)),
        request(std::move(request)),
        status(status),
        check(std::move(check)),
        pregenerated(pregenerated),
        pregenerated_id(std::move(pregenerated_id)) {}

  // A bare pointer that is not copied, so the text must outlive Rows(). String literals do, also
  // when picked by a condition or held in a local table; a name assembled in a std::string there
  // would dangle.
  const char* name;
  // Prepares the store beyond World(); its answer is handed to `request`.
  Setup setup;
  // Called after `setup`, so it can name an item whose id was not known before the setup committed
  // it.
  Request request;
  // Compared with the exact status that Commit returns, so a refusal for a different reason fails
  // the row as well.
  Status status;
  // On SUCCESS: the stored item, the queue and the answer.
  Check check;
  // Asks for pre-generated ids, independently of whether one is supplied: true with an empty id is
  // a case of its own and expects INVALID_ARGUMENT.
  bool pregenerated;
  // Handed to Commit in each row, empty or not.
  std::string pregenerated_id;
};

// The setup for rows that need no more than World(); the empty subject it returns is ignored by
// their requests and checks.
std::string Nothing(CommitStore*) { return std::string(); }

MutateItemRequest CopyOf(const std::string& source, const std::string& title) {
  MutateItemRequest request;
  request.set_type(MutateItemRequest::COPY);
  request.set_source_id(source);
  request.set_title(title);
  return request;
}

// Commits a create of "draft.txt" in F; its item id.
std::string CreateDraft(CommitStore* store) {
  MutateItemResponse response;
  // EXPECT rather than ASSERT, because the gtest ASSERT macros return without a value and do not
  // compile in a function that returns a string. After a failed commit the row carries on with
  // whatever id the response holds.
  EXPECT_EQ(store->Commit(Create("draft.txt", "folder-f"), Options(), &response), SUCCESS);
  return response.item_id();
}

void ExpectNothingQueued(CommitStore* store) { EXPECT_TRUE(store->Queue().empty()); }

// Reports a wrong count but still returns something usable: a default Operation for an empty
// queue, so that callers never index past the end, or the first entry when there are several. The
// result is a copy, so it may outlive the temporary vector that callers pass in.
Operation OnlyOperation(const std::vector<Operation>& queue) {
  EXPECT_EQ(queue.size(), 1u);
  return queue.empty() ? Operation() : queue[0];
}

// Builds the table without touching a store; the lambdas run later, after this function has
// returned. Those made inside loops must therefore capture loop variables by value, since a
// reference would point at a local that is gone.
std::vector<Row> Rows() {
  std::vector<Row> rows;
  rows.push_back({"a create takes a local id, its stable id and the cache id below it", Nothing,
                  [](const std::string&) { return Create("notes.txt", "folder-f"); }, SUCCESS,
                  [](CommitStore* s, const MutateItemResponse& response, const std::string&) {
                    // The number is read back from the answered id and everything else is measured
                    // against it. If the id is "local-8", n is 8, the stable id must be 8 and the
                    // content cache id 7.
                    const int64_t n = StableIdFromLocalItemId(response.item_id());
                    // Above 1 rather than above 0, so that the cache id n - 1 is at least 1. An
                    // ASSERT in a check leaves just that lambda; the test still goes on to its
                    // last expectation and the next row.
                    ASSERT_GT(n, 1);
                    EXPECT_EQ(response.item_id(), "local-" + std::to_string(n));
                    EXPECT_EQ(response.stable_id(), n);
                    EXPECT_EQ(response.item().title(), "notes.txt");
                    OwnedItem stored = s->Stored(response.item_id());
                    ASSERT_TRUE(stored);
                    EXPECT_EQ(stored->stable_id(), n);
                    EXPECT_EQ(GetContentCacheId(*stored), n - 1);
                    ASSERT_EQ(stored->parent_stable_id_size(), 1);
                    // The parent must be recorded by stable id as well, which is looked up from
                    // the store instead of being written down as a number.
                    EXPECT_EQ(stored->parent_stable_id(0), s->StableId("folder-f"));
                    EXPECT_TRUE(stored->offline_data().created_on_device());
                    const Operation op = OnlyOperation(s->Queue());
                    EXPECT_EQ(GetOperationType(op), METADATA_CREATE_OR_COPY);
                    EXPECT_EQ(op.stable_id(), n);
                    // Inside the queue items go by stable id only.
                    EXPECT_FALSE(op.has_item_id());
                    // This row commits without pre-generated ids. The next one sets them and
                    // expects this very field to be filled.
                    EXPECT_FALSE(op.has_prefetched_id());
                    // Comparing the whole list means one single open, and for entry n - 1. Calls
                    // made during setup do not count, because the test clears the log before it
                    // commits.
                    EXPECT_EQ(s->cache().CallsTo("OpenForWrite"),
                              std::vector<std::string>{"OpenForWrite " + std::to_string(n - 1)});
                    // The create has to open the entry to make it, but must have closed it again
                    // by the time Commit returns.
                    EXPECT_EQ(s->cache().open_handles(), 0u);
                    // The parent learns that something below it changed.
                    EXPECT_EQ(GetLocalContentModifiedDate(*s->Stored("folder-f")),
                              s->clock().WallMicros() / 1000);
                  }});
  rows.push_back({"a create with a pre-generated id takes it", Nothing,
                  [](const std::string&) { return Create("notes.txt", "folder-f"); }, SUCCESS,
                  [](CommitStore* s, const MutateItemResponse& response, const std::string&) {
                    EXPECT_EQ(response.item_id(), "cloud-new");
                    OwnedItem stored = s->Stored("cloud-new");
                    ASSERT_TRUE(stored);
                    // The cloud id replaces the local one as item id, so the stable id can no
                    // longer be parsed out of it and is compared with the answer instead.
                    EXPECT_EQ(stored->stable_id(), response.stable_id());
                    // The queued create must name the same id as the stored item, or the file made
                    // in the cloud and the one in the store would go by different ids.
                    EXPECT_EQ(OnlyOperation(s->Queue()).prefetched_id(), "cloud-new");
                  },
                  true, "cloud-new"});
  rows.push_back({"a create that should have a pre-generated id and has none", Nothing,
                  [](const std::string&) { return Create("notes.txt", "folder-f"); },
                  INVALID_ARGUMENT, nullptr, true, ""});
  // Same request as the first row except for the parent, so the refusal comes from
  // can_add_children.
  rows.push_back({"a create under a folder that takes no children", Nothing,
                  [](const std::string&) { return Create("notes.txt", "locked-f"); },
                  PERMISSION_DENIED, nullptr});
  // An unknown parent is no reason to refuse: there are no capabilities to consult, and the item
  // is stored and queued with the parent's id as it was given.
  rows.push_back({"a create under a folder the store does not know", Nothing,
                  [](const std::string&) { return Create("notes.txt", "elsewhere"); }, SUCCESS,
                  [](CommitStore* s, const MutateItemResponse& response, const std::string&) {
                    OwnedItem stored = s->Stored(response.item_id());
                    ASSERT_TRUE(stored);
                    EXPECT_EQ(stored->parent(0), "elsewhere");
                    EXPECT_EQ(OnlyOperation(s->Queue()).stable_id(), response.stable_id());
                  }});
  rows.push_back({"a folder create records its empty listing", Nothing,
                  [](const std::string&) { return Create("New", "folder-f", kFolderMimeType); },
                  SUCCESS,
                  [](CommitStore* s, const MutateItemResponse& response, const std::string&) {
                    EXPECT_EQ(s->Stored(response.item_id())->mime_type(), kFolderMimeType);
                    EXPECT_EQ(response.item().mime_type(), kFolderMimeType);
                    // One row, complete and with a size of 0: a folder just made on the device is
                    // known to be empty, so its listing can be recorded as whole. The equality
                    // also rules out a second recorded query.
                    EXPECT_EQ(testing::QueryRows(s->harness().options().database_path(),
                                                 "SELECT complete, size FROM queries"),
                              std::vector<std::string>{"1|0"});
                    EXPECT_EQ(GetOperationType(OnlyOperation(s->Queue())), METADATA_CREATE_OR_COPY);
                  }});
  rows.push_back({"a create under a title the platform will not upload stays on the device",
                  [](CommitStore* s) {
                    // The refusal must be in place before the commit, since the commit itself asks
                    // for it. The rows further down refuse the title after a create, to meet it on
                    // a rename.
                    s->platform().RefuseTitle("secret.txt");
                    return std::string();
                  },
                  [](const std::string&) { return Create("secret.txt", "folder-f"); }, SUCCESS,
                  [](CommitStore* s, const MutateItemResponse& response, const std::string&) {
                    OwnedItem stored = s->Stored(response.item_id());
                    ASSERT_TRUE(stored);
                    EXPECT_TRUE(IsDoNotUpload(*stored));
                    EXPECT_TRUE(IsDoNotUpload(response.item()));
                    ExpectNothingQueued(s);
                    // Nothing of this item goes up, so its cache entry is the one place that holds
                    // the content, and the lock keeps the cache from evicting it.
                    EXPECT_TRUE(s->cache().IsLocked(GetContentCacheId(*stored)));
                  }});
  rows.push_back({"a create in a team space folder joins the team space", Nothing,
                  [](const std::string&) { return Create("notes.txt", "tf-folder"); }, SUCCESS,
                  [](CommitStore* s, const MutateItemResponse& response, const std::string&) {
                    OwnedItem stored = s->Stored(response.item_id());
                    ASSERT_TRUE(stored);
                    // The request names just the parent folder. The team space id is taken from
                    // that parent, and its stable id must be the one of the root "tf-1", not of
                    // "tf-folder".
                    EXPECT_EQ(stored->team_fenwel_id(), "tf-1");
                    EXPECT_EQ(stored->team_fenwel_stable_id(), s->StableId("tf-1"));
                    // Asserted on the queued operation as a create has to carry the state it leads
                    // to, in contrast to the delete below.
                    ASSERT_TRUE(OnlyOperation(s->Queue()).has_final_item());
                    EXPECT_EQ(response.item().team_fenwel_id(), "tf-1");
                  }});
  rows.push_back({"a delete leaves a tombstone and queues a delete without a final state", Nothing,
                  [](const std::string&) { return Delete("file-a"); }, SUCCESS,
                  [](CommitStore* s, const MutateItemResponse& response, const std::string&) {
                    OwnedItem stored = s->Stored("file-a");
                    ASSERT_TRUE(stored);
                    // The row is kept and marked instead of removed, which is why Stored() still
                    // finds it after the delete.
                    EXPECT_TRUE(stored->is_tombstone());
                    const Operation op = OnlyOperation(s->Queue());
                    EXPECT_EQ(GetOperationType(op), METADATA_DELETE);
                    // The state from before the delete stays in the operation, so the old title
                    // can still be read from the queue.
                    EXPECT_EQ(op.initial_item().title(), "a.txt");
                    EXPECT_EQ(response.item_id(), "file-a");
                    EXPECT_EQ(response.stable_id(), op.stable_id());
                    EXPECT_FALSE(response.has_item());
                  }});
  rows.push_back({"a delete of an item that may not be deleted", Nothing,
                  [](const std::string&) { return Delete("guarded"); }, PERMISSION_DENIED,
                  nullptr});
  rows.push_back({"an update is stored and queued with both states", Nothing,
                  [](const std::string&) { return Retitle("file-a", "b.txt"); }, SUCCESS,
                  [](CommitStore* s, const MutateItemResponse& response, const std::string&) {
                    OwnedItem stored = s->Stored("file-a");
                    EXPECT_EQ(stored->title(), "b.txt");
                    // The clock counts microseconds and the property milliseconds, hence the
                    // division: 5000000 becomes 5000. The equality holds because the clock stands
                    // still unless a row advances it.
                    EXPECT_EQ(FindLocalProperty(kModifiedDateKey, *stored)->int64_value(),
                              s->clock().WallMicros() / 1000);
                    const Operation op = OnlyOperation(s->Queue());
                    EXPECT_EQ(GetOperationType(op), METADATA_UPDATE);
                    // Both states are needed in the queue: the stored item already has the new
                    // title, so the old one survives in the initial state alone.
                    EXPECT_EQ(op.initial_item().title(), "a.txt");
                    EXPECT_EQ(op.final_item().title(), "b.txt");
                    EXPECT_EQ(response.item().title(), "b.txt");
                  }});
  rows.push_back({"an update of an item whose delete is queued",
                  [](CommitStore* s) {
                    // The delete is put straight into the queue and not committed, so the stored
                    // item is no tombstone. The refusal can then come from nothing but the queued
                    // operation.
                    Operation deletion;
                    *deletion.mutable_initial_item() = *s->Stored("file-a");
                    // Operations refer to items by stable id, so the cloud ids are stripped from
                    // the state before it is queued. The stable id survives that and is read from
                    // the same state on the next line.
                    ClearCloudIdsFromItem(deletion.mutable_initial_item());
                    deletion.set_stable_id(deletion.initial_item().stable_id());
                    EXPECT_EQ(s->InTransaction([&](OperationQueue* queue, TransactionHelper*,
                                                   ExecutionContext*) {
                      // Added at end(), as a new operation behind whatever is queued. The setups
                      // further down use begin() to change an operation that is there already.
                      return queue->AddOperation(queue->end(), deletion);
                    }),
                              SUCCESS);
                    return std::string();
                  },
                  [](const std::string&) { return Retitle("file-a", "b.txt"); },
                  kConflictsWithQueuedOperations, nullptr});
  rows.push_back({"an update of local properties only is stored and not queued", Nothing,
                  [](const std::string&) { return Colour("file-a"); }, SUCCESS,
                  [](CommitStore* s, const MutateItemResponse& response, const std::string&) {
                    EXPECT_EQ(FindLocalProperty("colour", *s->Stored("file-a"))->string_value(),
                              "green");
                    // A property that exists on this device alone has nothing to tell the cloud,
                    // so the change stops at the store.
                    ExpectNothingQueued(s);
                    EXPECT_TRUE(HasLocalProperty("colour", response.item()));
                  }});
  rows.push_back({"a local-only update of an item the store does not know", Nothing,
                  [](const std::string&) {
                    // An update with nothing but a local property can be kept without an item. The
                    // rename of the same "ghost" near the end of the table fails with
                    // UNAVAILABLE_RESOURCE.
                    MutateItemRequest request = Update("ghost");
                    auto* property = request.add_local_only_property();
                    property->set_name("colour");
                    property->set_string_value("green");
                    return request;
                  },
                  SUCCESS,
                  [](CommitStore* s, const MutateItemResponse& response, const std::string&) {
                    EXPECT_EQ(response.item_id(), "ghost");
                    // An id the store has never seen still gets a stable id, and the answer must
                    // give the one that the store keeps for it.
                    EXPECT_EQ(response.stable_id(), s->StableId("ghost"));
                    ExpectNothingQueued(s);
                    // The property waits in the store for the item to arrive.
                    const std::vector<std::string> kept = testing::QueryRows(
                        s->harness().options().database_path(), "SELECT * FROM item_properties");
                    // Searches for the row rather than comparing the whole table, so properties of
                    // other items may stand beside it.
                    EXPECT_NE(std::find(kept.begin(), kept.end(), "ghost|colour|green|3"),
                              kept.end());
                    EXPECT_FALSE(s->Stored("ghost"));
                  }});
  rows.push_back({"an update of a do-not-upload item is stored and not queued", Nothing,
                  [](const std::string&) { return Retitle("private", "still-private.txt"); },
                  SUCCESS,
                  [](CommitStore* s, const MutateItemResponse& response, const std::string&) {
                    // The item is changed like any other; its do-not-upload mark affects the queue
                    // alone.
                    EXPECT_EQ(s->Stored("private")->title(), "still-private.txt");
                    EXPECT_EQ(response.item().title(), "still-private.txt");
                    ExpectNothingQueued(s);
                  }});
  // CreateDraft has the shape of a setup and is used as one, so the subject is the new draft's
  // local id. The clock is not moved, which keeps the trash inside the window.
  rows.push_back({"a create trashed inside the window leaves no trace in the queue", CreateDraft,
                  [](const std::string& id) { return Trash(id); }, SUCCESS,
                  [](CommitStore* s, const MutateItemResponse& response, const std::string& id) {
                    ExpectNothingQueued(s);
                    OwnedItem stored = s->Stored(id);
                    ASSERT_TRUE(stored);
                    EXPECT_TRUE(stored->trashed());
                    EXPECT_TRUE(IsDoNotUpload(*stored));
                    // The cloud has not heard of the item, so there is nothing to trash there. The
                    // stored row stays for now, trashed and marked for deletion at startup, and
                    // the answer shows the same mark.
                    EXPECT_TRUE(HasLocalProperty(kDeleteItemOnStartupKey, *stored));
                    EXPECT_EQ(response.item_id(), id);
                    EXPECT_TRUE(HasLocalProperty(kDeleteItemOnStartupKey, response.item()));
                  }});
  // A create the cloud may have made already is trashed there, inside the window too.
  for (const bool unknown : {false, true}) {
    rows.push_back(
        {unknown ? "a create of unknown outcome trashed inside the window queues the trash after it"
                 : "a create holding only its reserved id trashed inside the window goes",
         [unknown](CommitStore* s) {
           std::string id = CreateDraft(s);
           EXPECT_EQ(
               s->InTransaction([&](OperationQueue* queue, TransactionHelper*, ExecutionContext*) {
                 Operation delta;
                 // Set in both cases: a reserved id alone does not mean that the create was sent.
                 // It is outcome_unknown that decides between dropping the create and keeping it.
                 delta.set_prefetched_id("reserved-id");
                 if (unknown) delta.set_outcome_unknown(true);
                 // Applied at begin(), where the draft's create is, the delta changes that
                 // operation instead of queuing another. The count of two below is thus the create
                 // and the trash.
                 return queue->AddOperation(queue->begin(), std::move(delta));
               }),
               SUCCESS);
           return id;
         },
         [](const std::string& id) { return Trash(id); }, SUCCESS,
         [unknown](CommitStore* s, const MutateItemResponse&, const std::string& id) {
           OwnedItem stored = s->Stored(id);
           ASSERT_TRUE(stored);
           EXPECT_TRUE(stored->trashed());
           // The startup mark goes with a dropped create. While the cloud may hold the file, the
           // trash has to reach it, so the item must not be set up for mere local removal.
           EXPECT_EQ(HasLocalProperty(kDeleteItemOnStartupKey, *stored), !unknown);
           const std::vector<Operation> queued = s->Queue();
           if (!unknown) {
             EXPECT_TRUE(queued.empty());
             return;
           }
           ASSERT_EQ(queued.size(), 2u);
           EXPECT_EQ(GetOperationType(queued[0]), METADATA_CREATE_OR_COPY);
           // A create that may have been sent keeps the state it was sent with; the trash must not
           // be folded into it and travels in the second operation.
           EXPECT_FALSE(queued[0].final_item().trashed());
           EXPECT_EQ(GetOperationType(queued[1]), METADATA_UPDATE);
           EXPECT_TRUE(queued[1].final_item().trashed());
         }});
  }
  rows.push_back({"a create trashed after the window goes out trashed",
                  [](CommitStore* s) {
                    std::string id = CreateDraft(s);
                    // One millisecond beyond the window, so the row does not depend on whether the
                    // limit itself still counts as inside.
                    s->clock().AdvanceMillis(kWindowMs + 1);
                    return id;
                  },
                  [](const std::string& id) { return Trash(id); }, SUCCESS,
                  [](CommitStore* s, const MutateItemResponse&, const std::string& id) {
                    // One operation, not two: this create has not been sent, so the trash is
                    // merged into its final state. Compare the row above, where an unknown outcome
                    // forces a separate update.
                    const Operation op = OnlyOperation(s->Queue());
                    EXPECT_EQ(GetOperationType(op), METADATA_CREATE_OR_COPY);
                    EXPECT_TRUE(op.final_item().trashed());
                    EXPECT_FALSE(HasLocalProperty(kDeleteItemOnStartupKey, *s->Stored(id)));
                  }});
  rows.push_back({"a trash lets the cache evict the item's content", Nothing,
                  [](const std::string&) { return Trash("cached"); }, SUCCESS,
                  [](CommitStore* s, const MutateItemResponse& response, const std::string&) {
                    EXPECT_EQ(s->cache().CallsTo("Unlock"), std::vector<std::string>{"Unlock 44"});
                    EXPECT_TRUE(s->Stored("cached")->trashed());
                    EXPECT_TRUE(OnlyOperation(s->Queue()).final_item().trashed());
                    // Unlocking allows eviction but does not drop the entry, so the trashed item
                    // keeps its cache id.
                    EXPECT_EQ(GetContentCacheId(response.item()), 44);
                  }});
  rows.push_back({"a trash of an item that may not be trashed", Nothing,
                  [](const std::string&) { return Trash("guarded"); }, PERMISSION_DENIED, nullptr});
  rows.push_back({"a shared trash overrides the item's own refusal", Nothing,
                  [](const std::string&) {
                    MutateItemRequest request = Trash("guarded");
                    // The value alone makes the difference to the refused trash in the row above.
                    // It must come through to the queued operation, in opaque_value_21, or the
                    // override would be lost after the commit.
                    request.set_opaque_value_48(77);
                    return request;
                  },
                  SUCCESS,
                  [](CommitStore* s, const MutateItemResponse& response, const std::string&) {
                    EXPECT_TRUE(s->Stored("guarded")->trashed());
                    EXPECT_EQ(OnlyOperation(s->Queue()).opaque_value_21(), 77);
                    EXPECT_TRUE(response.item().trashed());
                  }});
  rows.push_back({"a file is moved into a team space", Nothing,
                  [](const std::string&) { return Move("file-a", {"tf-folder"}, {"folder-f"}); },
                  SUCCESS,
                  [](CommitStore* s, const MutateItemResponse& response, const std::string&) {
                    OwnedItem stored = s->Stored("file-a");
                    EXPECT_EQ(stored->team_fenwel_id(), "tf-1");
                    EXPECT_EQ(stored->team_fenwel_stable_id(), s->StableId("tf-1"));
                    const Operation op = OnlyOperation(s->Queue());
                    // Exactly one parent: the folder has been added and folder-f removed in the
                    // same change.
                    ASSERT_EQ(op.final_item().parent_stable_id_size(), 1);
                    EXPECT_EQ(op.final_item().parent_stable_id(0), s->StableId("tf-folder"));
                    EXPECT_EQ(response.item().team_fenwel_id(), "tf-1");
                  }});
  rows.push_back({"someone else's file moved into a team space", Nothing,
                  [](const std::string&) { return Move("unowned", {"tf-folder"}, {"folder-f"}); },
                  CANT_MOVE_UNOWNED_ITEM_INTO_TF, nullptr});
  // Ownership is not in question here, as nothing marks the subfolder as someone else's; the
  // refusal is for being a folder.
  rows.push_back({"a folder moved into a team space", Nothing,
                  [](const std::string&) { return Move("subfolder", {"tf-folder"}, {"folder-f"}); },
                  CANT_MOVE_FOLDER_INTO_TF, nullptr});
  rows.push_back({"a file moved into two team space folders at once", Nothing,
                  [](const std::string&) {
                    // Each folder would be accepted alone, as the first move shows for tf-folder.
                    // It is naming both that makes the request invalid.
                    return Move("file-a", {"tf-folder", "tf-folder-2"}, {"folder-f"});
                  },
                  INVALID_ARGUMENT, nullptr});
  // Nothing is removed from folder-f, so the new parent's can_add_children is the one thing that
  // can refuse this.
  rows.push_back({"a file moved into a folder that takes no children", Nothing,
                  [](const std::string&) { return Move("file-a", {"locked-f"}, {}); },
                  PERMISSION_DENIED, nullptr});
  rows.push_back({"a refused title for a file made on the device drops its queued work",
                  [](CommitStore* s) {
                    std::string id = CreateDraft(s);
                    // Refuses the new title and not "draft.txt", so the setup's create has been
                    // queued in the ordinary way and there is work to drop.
                    s->platform().RefuseTitle("draft.tmp");
                    return id;
                  },
                  [](const std::string& id) { return Retitle(id, "draft.tmp"); }, SUCCESS,
                  [](CommitStore* s, const MutateItemResponse& response, const std::string& id) {
                    ExpectNothingQueued(s);
                    OwnedItem stored = s->Stored(id);
                    EXPECT_TRUE(IsDoNotUpload(*stored));
                    EXPECT_EQ(stored->title(), "draft.tmp");
                    // With the create dropped, the content is again on this device alone and must
                    // be locked, just as for a file created under a refused title.
                    EXPECT_TRUE(s->cache().IsLocked(GetContentCacheId(*stored)));
                    EXPECT_EQ(response.item().title(), "draft.tmp");
                  }});
  // A create or a copy the cloud may already hold is renamed there as any cloud file is, not
  // dropped; one that surely never went is.
  enum Sent { kNotSent, kIdReserved, kOutcomeUnknown, kFileKnown };
  // Pairs of operation kind and how far it got. The first and third entries expect an empty queue,
  // the others the original operation followed by a rename.
  const struct {
    const char* name;
    bool copy;
    Sent sent;
  } made[] = {
      {"a refused title for a create holding only its reserved id drops its queued work", false,
       kIdReserved},
      {"a refused title for a create of unknown outcome queues the rename after it", false,
       kOutcomeUnknown},
      {"a refused title for a copy not sent yet drops its queued work", true, kNotSent},
      {"a refused title for a copy of unknown outcome queues the rename after it", true,
       kOutcomeUnknown},
      {"a refused title for a copy whose file is known queues the rename after it", true,
       kFileKnown},
  };
  for (const auto& row : made) {
    const Sent sent = row.sent;
    const bool copy = row.copy;
    // The title the setup gives the item, which the queued create or copy must still carry after
    // the rename.
    const std::string title = copy ? "copy.txt" : "draft.txt";
    const std::string refused = copy ? "copy.tmp" : "draft.tmp";
    rows.push_back(
        {row.name,
         [sent, copy, refused](CommitStore* s) {
           std::string id;
           if (copy) {
             MutateItemResponse response;
             // Committed with the default options, so the copy gets a local id and no prefetched
             // id. Any prefetched id on it comes from the delta below.
             EXPECT_EQ(s->Commit(CopyOf("file-a", "copy.txt"), Options(), &response), SUCCESS);
             id = response.item_id();
           } else {
             id = CreateDraft(s);
           }
           EXPECT_EQ(
               s->InTransaction([&](OperationQueue* queue, TransactionHelper*, ExecutionContext*) {
                 // Returning early leaves the queued copy as the commit made it; an empty delta
                 // would say nothing about it either.
                 if (sent == kNotSent) return SUCCESS;
                 Operation delta;
                 if (sent == kOutcomeUnknown) delta.set_outcome_unknown(true);
                 // On a copy an id stands for a file known to exist, while on a create it is just
                 // a reservation. That is why the same field leads to a queued rename for the copy
                 // and to a dropped create for kIdReserved.
                 if (sent == kFileKnown) delta.set_prefetched_id("cloud-copy");
                 // Reserved before the send, and kept by a create that goes again.
                 if (!copy) delta.set_prefetched_id("reserved-id");
                 // Goes to the operation at begin(), which is the one queued by the setup, as that
                 // is the sole entry at this point.
                 return queue->AddOperation(queue->begin(), std::move(delta));
               }),
               SUCCESS);
           s->platform().RefuseTitle(refused);
           return id;
         },
         [refused](const std::string& id) { return Retitle(id, refused); }, SUCCESS,
         [sent, copy, title, refused](CommitStore* s, const MutateItemResponse& response,
                                      const std::string& id) {
           OwnedItem stored = s->Stored(id);
           ASSERT_TRUE(stored);
           EXPECT_EQ(stored->title(), refused);
           EXPECT_EQ(response.item().title(), refused);
           const std::vector<Operation> queued = s->Queue();
           // Neither state means the cloud may hold the file, so the item simply becomes a
           // do-not-upload one and its queued work disappears.
           if (sent == kNotSent || sent == kIdReserved) {
             EXPECT_TRUE(queued.empty());
             EXPECT_TRUE(IsDoNotUpload(*stored));
             return;
           }
           // The refused title does not cut the item off from the cloud here: a file that may
           // exist there has to follow the rename.
           EXPECT_FALSE(IsDoNotUpload(*stored));
           ASSERT_EQ(queued.size(), 2u);
           EXPECT_EQ(GetOperationType(queued[0]), METADATA_CREATE_OR_COPY);
           EXPECT_EQ(IsCopy(queued[0]), copy);
           EXPECT_EQ(queued[0].final_item().title(), title);
           EXPECT_EQ(GetOperationType(queued[1]), METADATA_UPDATE);
           EXPECT_EQ(queued[1].final_item().title(), refused);
           // The rename names the earlier operation as its one predecessor, so it cannot be taken
           // as independent of it. The repeated field is copied into a vector so that gtest can
           // compare it with the expected list.
           EXPECT_EQ(
               std::vector<int64_t>(queued[1].predecessor().begin(), queued[1].predecessor().end()),
               std::vector<int64_t>{queued[0].id()});
         }});
  }
  rows.push_back({"a team space renamed without the right to", Nothing,
                  [](const std::string&) {
                    MutateItemRequest request = Retitle("tf-1", "Renamed");
                    // Marks the request as one about the team space itself. The missing can_rename
                    // right on the root still applies.
                    request.set_is_team_fenwel(true);
                    return request;
                  },
                  PERMISSION_DENIED, nullptr});
  rows.push_back({"parents given two ways", Nothing,
                  [](const std::string&) {
                    // Move() already says which parent to add. The plain parent list on the next
                    // line is a second way of saying it, and the two are refused together although
                    // each folder is a valid parent.
                    MutateItemRequest request = Move("file-a", {"subfolder"}, {});
                    request.add_parent("folder-f");
                    return request;
                  },
                  kRequestNotApplicable, nullptr});
  // A title cannot be kept for an item that is not there, unlike the local property that the
  // earlier row leaves waiting for the same id.
  rows.push_back({"an update of an item the store does not have", Nothing,
                  [](const std::string&) { return Retitle("ghost", "x.txt"); },
                  UNAVAILABLE_RESOURCE, nullptr});
  rows.push_back({"a copy is a new local item that names its source", Nothing,
                  [](const std::string&) {
                    MutateItemRequest request;
                    request.set_type(MutateItemRequest::COPY);
                    request.set_source_id("file-a");
                    request.set_title("copy.txt");
                    return request;
                  },
                  SUCCESS,
                  [](CommitStore* s, const MutateItemResponse& response, const std::string&) {
                    OwnedItem stored = s->Stored(response.item_id());
                    ASSERT_TRUE(stored);
                    EXPECT_EQ(stored->title(), "copy.txt");
                    EXPECT_EQ(StableIdFromLocalItemId(response.item_id()), response.stable_id());
                    const Operation op = OnlyOperation(s->Queue());
                    // The source is named by stable id, in keeping with the rule that the queue
                    // holds no item ids.
                    EXPECT_EQ(op.source_item_stable_id(), s->StableId("file-a"));
                    EXPECT_EQ(GetOperationType(op), METADATA_CREATE_OR_COPY);
                    EXPECT_EQ(s->Stored("file-a")->title(), "a.txt");
                  }});
  // A write to the copy goes into its own entry, and one to the source leaves the copy alone.
  rows.push_back({"a copy holds the source's bytes in an entry of its own",
                  [](CommitStore* s) {
                    // World() gives the item its cache id without any content, so the bytes to be
                    // copied have to be put there first.
                    s->cache().PutEntry(44, "abc");
                    return std::string();
                  },
                  [](const std::string&) {
                    MutateItemRequest request;
                    request.set_type(MutateItemRequest::COPY);
                    request.set_source_id("cached");
                    request.set_title("copy.txt");
                    return request;
                  },
                  SUCCESS,
                  [](CommitStore* s, const MutateItemResponse& response, const std::string&) {
                    OwnedItem stored = s->Stored(response.item_id());
                    ASSERT_TRUE(stored);
                    const int64_t entry = GetContentCacheId(*stored);
                    EXPECT_GT(entry, 0);
                    // Equal bytes alone would also pass if both items shared entry 44. The
                    // differing id, together with the source still pointing at 44, shows that the
                    // bytes were really copied.
                    EXPECT_NE(entry, 44);
                    EXPECT_EQ(s->cache().EntryBytes(entry), "abc");
                    EXPECT_EQ(GetContentCacheId(*s->Stored("cached")), 44);
                    EXPECT_EQ(s->cache().EntryBytes(44), "abc");
                  }});
  // Writes still unsaved on an open source are the source's: a kill before its close is told on
  // the source alone.
  rows.push_back({"a copy of a file open for write takes none of its marks",
                  [](CommitStore* s) {
                    Item source = *s->Stored("cached");
                    SetLocalOnlyBoolProperty(kDirtyHandleKey, true, &source);
                    SetLocalOnlyBoolProperty(kUnsavedWritesKey, true, &source);
                    // Seeds the item again under the same id, now with both marks. The source has
                    // to be in this state before the copy is committed.
                    s->Seed({source});
                    return std::string();
                  },
                  [](const std::string&) {
                    MutateItemRequest request;
                    request.set_type(MutateItemRequest::COPY);
                    request.set_source_id("cached");
                    request.set_title("copy.txt");
                    return request;
                  },
                  SUCCESS,
                  [](CommitStore* s, const MutateItemResponse& response, const std::string&) {
                    OwnedItem stored = s->Stored(response.item_id());
                    ASSERT_TRUE(stored);
                    for (const char* key : {kDirtyHandleKey, kUnsavedWritesKey}) {
                      EXPECT_FALSE(HasLocalProperty(key, *stored)) << key;
                      // Checking the source too shows that the marks were there to be taken, and
                      // that the copy did not clear them.
                      EXPECT_TRUE(HasLocalProperty(key, *s->Stored("cached"))) << key;
                    }
                  }});
  // The copy is a new file: a change queued to it must not carry the source's etag or version.
  rows.push_back({"a copy has no etag or version of its source",
                  [](CommitStore*) { return std::string(); },
                  [](const std::string&) {
                    MutateItemRequest request;
                    request.set_type(MutateItemRequest::COPY);
                    request.set_source_id("cached");
                    request.set_title("copy.txt");
                    return request;
                  },
                  SUCCESS,
                  [](CommitStore* s, const MutateItemResponse& response, const std::string&) {
                    OwnedItem stored = s->Stored(response.item_id());
                    ASSERT_TRUE(stored);
                    EXPECT_FALSE(stored->has_etag());
                    EXPECT_FALSE(stored->has_version());
                    const Operation op = OnlyOperation(s->Queue());
                    // The queued state is checked apart from the stored one, since a source's etag
                    // could be left in either.
                    EXPECT_FALSE(op.final_item().has_etag());
                    EXPECT_FALSE(op.final_item().has_version());
                    // The values have to be left out of the copy, not removed from the source.
                    EXPECT_EQ(s->Stored("cached")->etag(), "e3");
                  }});
  return rows;
}

TEST(CommitFlowTest, EachMutationIsStoredQueuedAndAnsweredOrChangesNothing) {
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.name);
    // A new store for each row, so ids, queue and clock start afresh and the rows can be reordered
    // or removed freely.
    CommitStore store;
    store.Seed(World());
    const std::string subject = row.setup(&store);
    // Must come after the setup: the drafts and copies made there use the cache too, and the
    // checks compare complete lists of calls.
    store.cache().ClearCalls();
    // Taken after the setup, so a refused row is compared with the state that the setup left,
    // queued operations included, and not with the bare World().
    const std::string before = store.Dump();
    MutateItemResponse response;
    CommitOptions options = Options(row.pregenerated);
    EXPECT_EQ(store.Commit(row.request(subject), options, &response, row.pregenerated_id),
              row.status);
    if (row.status == SUCCESS) {
      EXPECT_EQ(response.status(), fenwel::ds::SUCCESS);
      // So the comparison below can tell a change.
      EXPECT_NE(store.Dump(), before);
      // Reached on SUCCESS alone. For refused rows `check` is an empty std::function, and calling
      // it would throw.
      row.check(&store, response, subject);
    } else {
      EXPECT_EQ(store.Dump(), before);
    }
    // Holds for refused mutations as well: turning down a request is an expected result and must
    // not be recorded as a failed check.
    EXPECT_TRUE(store.metrics().failed_checks.empty());
  }
}

}  // namespace
}  // namespace brannic

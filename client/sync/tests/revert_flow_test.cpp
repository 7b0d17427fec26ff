// The revert flow on a real SQLite store and a file-backed content cache: which refused
// operations are saved (moved to the root, turned into a new file) and which are undone, in
// which order, and the copies written into a lost-and-found directory, whose names never leave
// that directory whatever title the item carries.
#include "client/sync/revert_flow.h"

#include <dirent.h>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "client/common/item_util.h"
#include "client/sync/activity_reporter.h"
#include "client/sync/content_context_impl.h"
#include "client/sync/operation_util.h"
#include "client/sync/synchronous_store_calls.h"
#include "testing/filesync/fake_clock.h"
#include "testing/filesync/file_content_cache.h"
#include "testing/filesync/recording_engine_delegate.h"
#include "testing/filesync/scoped_log_capture.h"
#include "testing/filesync/sync_store_harness.h"

namespace brannic {
namespace {

using fenwel::ds::Item;
using testing::StoreAnswers;

// PersistFile and Upload both use this entry, so two files made in one bench point at the same
// cached bytes.
constexpr int64_t kEntry = 9;
// Microseconds with a remainder below the millisecond, so the time stamp in a lost-and-found name
// is known exactly: divided by 1000 it is 1700000000123.
constexpr int64_t kNowMicros = 1700000000123456;

// The blocking runner wants a platform initializer; this one has nothing to set up and answers
// SUCCESS.
class NoPlatform : public PlatformInitializer {
 public:
  Status Initialize(const options::InitializeOptions&) override { return SUCCESS; }
};

class RevertMetrics : public testing::CheckCountingMetrics {
 public:
  // Kept in order and without merging, so a test comparing the whole vector also catches a failure
  // reported twice.
  void ReportLostAndFoundFailure(Status status) override {
    lost_and_found_failures.push_back(status);
  }
  std::vector<Status> lost_and_found_failures;
};

// A directory that does not exist gives the same empty set as one with nothing in it, so an empty
// answer does not tell whether the flow made the directory.
std::set<std::string> Entries(const std::string& directory) {
  std::set<std::string> names;
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.insert(name);
  }
  closedir(dir);
  return names;
}

// Opened in binary so bytes compare exactly. A missing file reads as an empty string, so the tests
// compare with content that is not empty.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The pattern repeats every 23 bytes, which does not divide the copy's chunk of 131072. Byte
// 131072 is 's' (131072 % 23 is 18) while byte 0 is 'a', so a chunk written twice or at the wrong
// place shows up.
std::string Bytes(size_t count) {
  std::string bytes(count, '\0');
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>('a' + i % 23);
  return bytes;
}

// A store with the root folder and a folder F in it, a content cache, a lost-and-found
// directory in a temporary folder and the flow's services.
class Bench {
 public:
  explicit Bench(StoreAnswers answers = StoreAnswers::kFromStoreThread) : harness_(answers) {
    // EXPECT and not ASSERT, since a fatal assertion returns from its function and cannot be used
    // in a constructor.
    EXPECT_EQ(harness_.init_status(), SUCCESS);
    options::InitializeOptions io_options;
    io_options.set_opaque_flag_9(true);
    EXPECT_EQ(io_.Initialize(io_options, harness_.runner()), SUCCESS);
    clock_.SetWallMicros(kNowMicros);
    // The directory is named here but not made; the flow makes it when it has a copy to write.
    // Tests that clear this option see an undone upload told as REVERTED, where with it set a kept
    // copy is told as MODIFICATION_4.
    options_.set_opaque_text_58(lost_and_found_.File("found"));
    // The services are plain pointers to this bench's own members. The transaction helper is left
    // out here because it belongs to one transaction; it is filled in just before the flow runs.
    services_.local_store = harness_.store();
    services_.runners = &io_;
    services_.engine_runner = harness_.runner();
    services_.activity_reporter = &reporter_;
    services_.metrics = &metrics_;
    services_.content_cache = &cache_;
    services_.content_contexts = &contexts_;
    services_.platform = &platform_;
    services_.clock = &clock_;
    // The root's id is set before any item is stored, then the root folder before F, because F
    // needs the stable id the store gives the root.
    SetRootId("root-id");
    root_ = Persist(Folder("root-id", 0, "My Fenwel"));
    folder_ = Persist(Folder("folder-f", root_, "F"));
  }

  // Starts `body` on the harness and turns its loop until the body has returned. Locals captured
  // by reference therefore stay alive for the whole run, even when the store answers from its own
  // thread.
  template <typename Body>
  void Run(Body body) {
    bool done = false;
    harness_.Start([&](ExecutionContext* context) {
      body(context);
      done = true;
    });
    harness_.RunUntil([&] { return done; });
  }

  // `body` inside one transaction, which commits when it answers SUCCESS.
  template <typename Body>
  Status InTransaction(Body body) {
    // Starts as a failure, so a transaction that never ran its body cannot pass for a committed
    // one.
    Status result = UNKNOWN_STATUS;
    Run([&](ExecutionContext* context) {
      // Lives on this stack frame, so its address is good for this one transaction. It is handed
      // to the body because the flow needs the helper of the transaction it runs in.
      TransactionHelper helper(harness_.store());
      // What the merge task's transaction collects; the flow's writes report their changes.
      NotificationHelper collector([](const fenwel::ds::ListChangesResponse&) {});
      result = helper.RunInTransaction(
          &collector, context, [&](ExecutionContext* inner) { return body(inner, &helper); });
    });
    return result;
  }

  void SetRootId(const std::string& id) {
    bool answered = false;
    // Goes through the asynchronous store where the harness has one and straight to SQLite
    // otherwise, so the answer may come inside the call or later; the wait at the end covers both.
    LocalStoreInterface* store = harness_.async_store()
                                     ? static_cast<LocalStoreInterface*>(harness_.async_store())
                                     : harness_.sqlite();
    store->SetRootId(id, [&](Status status) {
      EXPECT_EQ(status, SUCCESS);
      answered = true;
    });
    harness_.RunUntil([&] { return answered; });
  }

  // With a parent of 0 the folder has no parent at all, as the root must. Any other parent has to
  // be the root's stable id, since the cloud parent written beside it is fixed to "root-id".
  static Item Folder(const std::string& id, int64_t parent, const std::string& title) {
    Item item;
    item.set_id(id);
    item.set_title(title);
    item.set_mime_type(kFolderMimeType);
    if (parent != 0) {
      item.add_parent_stable_id(parent);
      item.add_parent("root-id");
    }
    return item;
  }

  // Stores `item` under a stable id the store gives its cloud id; that stable id.
  int64_t Persist(Item item) {
    // Stays 0 when the store hands back no item. The stable id is asked for and the item stored in
    // one transaction, so an id is not left behind without its item. `item` is a copy: the
    // caller's own does not learn its stable id.
    int64_t stable_id = 0;
    EXPECT_EQ(InTransaction([&](ExecutionContext* context, TransactionHelper*) {
                std::vector<int64_t> stable_ids;
                Status status =
                    MergeStableIdsAndWait(harness_.store(), context, &stable_ids, {item.id()});
                if (status != SUCCESS) return status;
                item.set_stable_id(stable_ids.at(0));
                OwnedItem persisted;
                status = PersistItemAndWait(harness_.store(), context, &persisted, item, {}, false);
                if (persisted) stable_id = persisted->stable_id();
                return status;
              }),
              SUCCESS);
    return stable_id;
  }

  // A file in F with cached content `bytes` held by a queued upload.
  int64_t PersistFile(const std::string& id, const std::string& title, const std::string& bytes) {
    Item item;
    item.set_id(id);
    item.set_title(title);
    item.set_mime_type("text/plain");
    item.add_parent_stable_id(folder_);
    item.add_parent("folder-f");
    // The item names the entry and records its size, and the cache holds the bytes, so the three
    // agree. A saved file is later checked against them: "old bytes" must come out as size 9.
    LocalContentEntry entry;
    entry.set_id(kEntry);
    StoreContentEntry(entry, &item);
    SetLocalContentSize(static_cast<int64_t>(bytes.size()), &item);
    cache_.PutEntry(kEntry, bytes);
    return Persist(item);
  }

  // The state an operation records, not a stored item: the cloud id is empty and the parent is
  // given by stable id alone. Whatever the flow tells about cloud ids must therefore come from the
  // store.
  Item StateOf(int64_t stable_id, const std::string& title, int64_t parent) {
    Item item;
    item.set_id("");
    item.set_stable_id(stable_id);
    item.set_title(title);
    item.set_mime_type("text/plain");
    if (parent != 0) item.add_parent_stable_id(parent);
    return item;
  }

  // A refused operation as the push leaves it.
  static void Fail(Operation* op, Status status, int64_t count, Operation::FailureSource source) {
    // The flow chooses between saving and undoing by these fields together: the status, the
    // failure source and the count. They must be set before the operation is queued, because the
    // queue stores its own copy.
    op->set_state(Operation::FAILED);
    op->set_failed_status(static_cast<fenwel::ds::ResultStatus>(status));
    op->set_failure_source(source);
    op->set_opaque_value_20(count);
  }

  // Neither an initial nor a final state, just the content part; that is what makes it a
  // CONTENT_UPDATE.
  Operation Upload(int64_t stable_id) {
    Operation op;
    op.set_stable_id(stable_id);
    op.mutable_content_upload()->mutable_content_entry()->set_id(kEntry);
    return op;
  }

  // A final state without an initial one makes a create. Tests turn it into a copy by adding a
  // source item's stable id.
  Operation Create(int64_t stable_id, const std::string& title) {
    Operation op;
    op.set_stable_id(stable_id);
    *op.mutable_final_item() = StateOf(stable_id, title, folder_);
    return op;
  }

  // Both states sit in F and differ in title alone. A test that wants a move replaces the final
  // state with one under another parent.
  Operation Rename(int64_t stable_id, const std::string& from, const std::string& to) {
    Operation op;
    op.set_stable_id(stable_id);
    *op.mutable_initial_item() = StateOf(stable_id, from, folder_);
    *op.mutable_final_item() = StateOf(stable_id, to, folder_);
    return op;
  }

  // Queues the operations in order; their ids.
  std::vector<int64_t> Queue(std::vector<Operation> ops) {
    std::vector<int64_t> ids;
    EXPECT_EQ(InTransaction([&](ExecutionContext* context, TransactionHelper*) {
                std::unique_ptr<OperationQueue> queue;
                // The queue is taken, filled and given back inside the same transaction, so either
                // all operations are stored or none.
                Status status = AcquireOperationQueue(harness_.store(), nullptr, &queue, context);
                if (status != SUCCESS) return status;
                for (Operation& op : ops) {
                  const bool upload = GetOperationType(op) == CONTENT_UPDATE;
                  status = queue->AddOperation(queue->end(), op);
                  if (status != SUCCESS) return status;
                  ids.push_back(queue->back().id());
                  // A queued upload holds its cache entry dirty. The count is raised by hand here,
                  // giving the later checks a true start: 1 after the upload is carried over to a
                  // new file, 0 after it is undone.
                  if (upload) cache_.IncrementDirtyCount(kEntry);
                }
                return ReleaseOperationQueue(&queue, harness_.store(), context);
              }),
              SUCCESS);
    return ids;
  }

  // Runs the flow as one whole transaction and commits when the flow answers SUCCESS. The helper
  // is set again on each call, as the one from an earlier call ended with its transaction.
  Status Revert() {
    return InTransaction([&](ExecutionContext* context, TransactionHelper* helper) {
      services_.transaction_helper = helper;
      return RunRevertFlow(options_, services_, context);
    });
  }

  // Read in a transaction of its own, so the answer is what was committed and not the state some
  // earlier queue object held. Nothing is changed, so the queue is not given back.
  std::vector<Operation> StoredQueue() {
    std::vector<Operation> ops;
    InTransaction([&](ExecutionContext* context, TransactionHelper*) {
      std::unique_ptr<OperationQueue> queue;
      Status status = AcquireOperationQueue(harness_.store(), nullptr, &queue, context);
      if (status != SUCCESS) return status;
      for (auto it = queue->begin(); it != queue->end(); ++it) ops.push_back(*it);
      return SUCCESS;
    });
    return ops;
  }

  // `out` keeps its old value when no item is found, so callers pass a fresh Item and look at the
  // status too. A removed item may be absent or a tombstone, and the tests accept both.
  Status Get(int64_t stable_id, Item* out) {
    Status status = UNKNOWN_STATUS;
    Run([&](ExecutionContext* context) {
      OwnedItem item;
      status = GetItemByStableIdAndWait(harness_.store(), context, &item, stable_id);
      if (item) *out = *item;
    });
    return status;
  }

  // Flattened over all notifications in the order they came, so a test can check the order of the
  // undoing however the events were grouped.
  std::vector<OperationModificationEvent> Events() {
    std::vector<OperationModificationEvent> events;
    for (const auto& activity : delegate_.activities) {
      for (const auto& event : activity.operation_modification_event()) events.push_back(event);
    }
    return events;
  }

  testing::SyncStoreHarness harness_;
  testing::TempDir lost_and_found_;
  BlockingIoRunnerHolder io_{std::make_shared<NoPlatform>(), nullptr};
  testing::FileContentCache cache_;
  testing::FakeClock clock_;
  testing::RecordingEngineDelegate delegate_;
  // Takes the addresses of the delegate and the cache, which are declared before it and so are
  // destroyed after it.
  ActivityReporter reporter_{&delegate_, &cache_};
  RevertMetrics metrics_;
  ContentContextCache contexts_{nullptr};
  testing::PlainTitles platform_;
  options::InitializeOptions options_;
  RevertServices services_;
  int64_t root_ = 0;
  int64_t folder_ = 0;
};

// The fixture is itself a bench, which the single-case tests use directly. Tests with a table make
// one more bench per row, so no queue, cache entry or event carries over from row to row.
class RevertFlowTest : public ::testing::Test, public Bench {};

// Which refused operations are saved, and how; the rest are undone.
TEST_F(RevertFlowTest, SavesOnlyRecentCloudRefusalsOfCreatesAndUploads) {
  enum Kind { kUpload, kCreate, kRename };
  enum Outcome { kNewFile, kMovedToRoot, kReverted };
  struct Case {
    Kind kind;
    int64_t count;
    Operation::FailureSource source;
    Status status;
    Outcome outcome;
  };
  // After the saved creates, each row changes one condition: the count from 3 to 4, the source to
  // GENERAL_FAILURE, or the status to GENERIC_ERROR. Any one of them is enough to have the create
  // undone. The rename meets all three conditions and is undone all the same, because its kind is
  // not one that is saved.
  const Case cases[] = {
      {kUpload, 3, Operation::ACCESS_FAILURE, UNAVAILABLE_RESOURCE, kNewFile},
      {kUpload, 3, Operation::ACCESS_FAILURE, static_cast<Status>(35), kNewFile},
      {kUpload, 4, Operation::ACCESS_FAILURE, PERMISSION_DENIED, kReverted},
      {kUpload, 3, Operation::GENERAL_FAILURE, PERMISSION_DENIED, kReverted},
      {kUpload, 3, Operation::ACCESS_FAILURE, GENERIC_ERROR, kReverted},
      {kCreate, 3, Operation::ACCESS_FAILURE, PERMISSION_DENIED, kMovedToRoot},
      {kCreate, 0, Operation::ACCESS_FAILURE, static_cast<Status>(35), kMovedToRoot},
      {kCreate, 4, Operation::ACCESS_FAILURE, PERMISSION_DENIED, kReverted},
      {kCreate, 3, Operation::GENERAL_FAILURE, PERMISSION_DENIED, kReverted},
      {kCreate, 3, Operation::ACCESS_FAILURE, GENERIC_ERROR, kReverted},
      {kRename, 3, Operation::ACCESS_FAILURE, PERMISSION_DENIED, kReverted},
  };
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(row++);
    Bench b;
    // Without a lost-and-found directory, so an undone upload is told as plainly REVERTED.
    b.options_.clear_opaque_text_58();
    // The trace above has already raised `row`, so the first case gets "file-1"; the cloud id
    // checked for a rename is built from the same value.
    const int64_t file = b.PersistFile("file-" + std::to_string(row), "report.txt", "old bytes");
    Operation op = c.kind == kUpload   ? b.Upload(file)
                   : c.kind == kCreate ? b.Create(file, "report.txt")
                                       : b.Rename(file, "report.txt", "renamed.txt");
    Fail(&op, c.status, c.count, c.source);
    b.Queue({op});
    ASSERT_EQ(b.Revert(), SUCCESS);

    const std::vector<Operation> queued = b.StoredQueue();
    const std::vector<OperationModificationEvent> events = b.Events();
    // One event for one refused operation, whether it was saved or undone: saving a file as create
    // plus upload must not be told twice.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].failed_status(), static_cast<fenwel::ds::ResultStatus>(c.status));
    Item stored;
    const Status found = b.Get(file, &stored);
    switch (c.outcome) {
      case kNewFile: {
        EXPECT_EQ(events[0].modification_type(), OperationModificationEvent::MODIFICATION_3);
        EXPECT_EQ(events[0].operation_type(), OperationModificationEvent::OPERATION_TYPE_2);
        // The new file's create and its upload, counting on from the refused update.
        ASSERT_EQ(queued.size(), 2u);
        EXPECT_EQ(GetOperationType(queued[0]), METADATA_CREATE_OR_COPY);
        EXPECT_EQ(GetOperationType(queued[1]), CONTENT_UPDATE);
        // The upload now belongs to a new item, while its bytes stay in the entry they were in and
        // are not copied.
        EXPECT_NE(queued[1].stable_id(), file);
        EXPECT_EQ(queued[1].content_upload().content_entry().id(), kEntry);
        // Both operations carry the old count. Starting again from zero would let a file that is
        // refused each time be saved as a new one without end.
        for (const Operation& left : queued) EXPECT_EQ(left.opaque_value_20(), c.count);
        Item created;
        ASSERT_EQ(b.Get(queued[1].stable_id(), &created), SUCCESS);
        EXPECT_EQ(created.title(), "report.txt");
        EXPECT_EQ(GetContentCacheId(created), kEntry);
        // The length of "old bytes".
        EXPECT_EQ(GetLocalContentSize(created), 9);
        // The refused upload's hold on the entry went over to the new one. At 0 the bytes could be
        // dropped before they are sent; at 2 one hold would stay for good.
        EXPECT_EQ(b.cache_.dirty_count(kEntry), 1);
        break;
      }
      case kMovedToRoot:
        EXPECT_EQ(events[0].modification_type(), OperationModificationEvent::MODIFICATION_1);
        ASSERT_EQ(queued.size(), 1u);
        // The same single operation goes back to waiting, with its parent replaced and not added
        // to: F must be gone from it.
        EXPECT_EQ(queued[0].state(), Operation::QUEUED);
        ASSERT_EQ(queued[0].final_item().parent_stable_id_size(), 1);
        EXPECT_EQ(queued[0].final_item().parent_stable_id(0), b.root_);
        ASSERT_EQ(found, SUCCESS);
        // The stored item must move along with the operation, or the user would still see the file
        // in F while the cloud gets it in the root.
        ASSERT_EQ(stored.parent_size(), 1);
        EXPECT_EQ(stored.parent(0), "root-id");
        break;
      case kReverted:
        EXPECT_EQ(events[0].modification_type(), OperationModificationEvent::REVERTED);
        EXPECT_TRUE(queued.empty());
        // Undoing an upload leaves the file where it is and gives up the hold on the entry.
        if (c.kind == kUpload) {
          EXPECT_EQ(found, SUCCESS);
          EXPECT_EQ(b.cache_.dirty_count(kEntry), 0);
        } else if (c.kind == kCreate) {
          // The file existed through this create alone, so undoing it takes the item away, as a
          // missing row or as a tombstone.
          EXPECT_TRUE(found != SUCCESS || stored.is_tombstone());
        } else {
          ASSERT_EQ(found, SUCCESS);
          EXPECT_EQ(stored.title(), "report.txt");
          // The title the user loses. The cloud id beside it must come from the stored item, since
          // the operation's own states carry an empty one.
          EXPECT_EQ(events[0].opaque_text_7(), "renamed.txt");
          EXPECT_EQ(events[0].item_id(), "file-" + std::to_string(row));
        }
        break;
    }
  }
}

TEST_F(RevertFlowTest, NothingFailedChangesNothingAndTellsNothing) {
  const int64_t file = PersistFile("file-a", "a.txt", "bytes");
  Queue({Rename(file, "a.txt", "b.txt")});
  ASSERT_EQ(Revert(), SUCCESS);
  EXPECT_EQ(StoredQueue().size(), 1u);
  EXPECT_TRUE(delegate_.activities.empty());
  // Looks at the temporary folder above the lost-and-found directory, so even an empty directory
  // made without need would fail the test.
  EXPECT_TRUE(Entries(lost_and_found_.path()).empty());
}

// Dependents are undone before what they depend on; an operation being sent is left alone.
TEST_F(RevertFlowTest, DependentsGoFirstAndAProcessingSuccessorStays) {
  options_.clear_opaque_text_58();
  const int64_t file = PersistFile("file-a", "a.txt", "bytes");
  const int64_t other = PersistFile("file-b", "b.txt", "bytes");
  Operation rename = Rename(file, "a.txt", "b.txt");
  // The one failed operation. The second rename and the upload of the same file are undone as
  // well, because they were queued behind it.
  Fail(&rename, GENERIC_ERROR, 0, Operation::ACCESS_FAILURE);
  Operation second = Rename(file, "b.txt", "c.txt");
  Operation third = Rename(file, "c.txt", "d.txt");
  // Set before queueing, so the flow meets it as an operation on its way to the cloud.
  third.set_state(Operation::PROCESSING);
  // Five operations on two files: ids[0] to ids[3] are a chain on the first, and ids[4] belongs to
  // the other file, so it must be untouched.
  const std::vector<int64_t> ids = Queue({rename, second, Upload(file), third, Upload(other)});
  std::vector<Operation> before = StoredQueue();
  ASSERT_EQ(before.size(), 5u);
  // The links between operations are drawn by the queue as they are added. Without a successor
  // here, the order checked below would prove nothing.
  ASSERT_GT(before[0].successor_size(), 0);

  ASSERT_EQ(Revert(), SUCCESS);
  const std::vector<OperationModificationEvent> events = Events();
  std::vector<int> types;
  for (const auto& event : events) types.push_back(event.operation_type());
  // The upload and the second rename depend on the first rename; the last rename depends on
  // both, but it is being sent.
  EXPECT_EQ(types, (std::vector<int>{2, 4, 4}));
  // The failed rename itself comes last, told under the title the file goes back to.
  EXPECT_EQ(events.back().opaque_text_2(), "a.txt");
  std::set<int64_t> left;
  for (const Operation& op : StoredQueue()) left.insert(op.id());
  // What is left is the rename being sent and the other file's upload.
  EXPECT_EQ(left, (std::set<int64_t>{ids[3], ids[4]}));
  Item stored;
  ASSERT_EQ(Get(file, &stored), SUCCESS);
  EXPECT_EQ(stored.title(), "a.txt");
}

// A create whose re-queueing the queue refuses is undone in the same pass, and the pass ends.
TEST_F(RevertFlowTest, ARefusedRequeueRevertsTheCreate) {
  options_.clear_opaque_text_58();
  // The stored item has no title, though the create's own state has one. PERMISSION_DENIED,
  // ACCESS_FAILURE and a count of 1 would otherwise move this create to the root, so REVERTED can
  // come from the fallback alone.
  Item untitled = StateOf(0, "", folder_);
  untitled.set_id("file-u");
  const int64_t file = Persist(untitled);
  Operation create = Create(file, "was titled");
  Fail(&create, PERMISSION_DENIED, 1, Operation::ACCESS_FAILURE);
  Queue({create});
  ASSERT_EQ(Revert(), SUCCESS);
  EXPECT_TRUE(StoredQueue().empty());
  const std::vector<OperationModificationEvent> events = Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].modification_type(), OperationModificationEvent::REVERTED);
  Item stored;
  const Status found = Get(file, &stored);
  EXPECT_TRUE(found != SUCCESS || stored.is_tombstone());
}

TEST_F(RevertFlowTest, AnUploadWithoutATitleIsRevertedNotSavedAsANewFile) {
  options_.clear_opaque_text_58();
  // Made before the flow runs, or the line it logs would be missed.
  testing::ScopedLogCapture log;
  // The empty title is the one thing that stops this upload: its status, source and count of 0 all
  // allow saving it as a new file.
  const int64_t file = PersistFile("file-a", "", "bytes");
  Operation upload = Upload(file);
  Fail(&upload, PERMISSION_DENIED, 0, Operation::ACCESS_FAILURE);
  Queue({upload});
  ASSERT_EQ(Revert(), SUCCESS);
  EXPECT_TRUE(StoredQueue().empty());
  ASSERT_EQ(Events().size(), 1u);
  EXPECT_EQ(Events()[0].modification_type(), OperationModificationEvent::REVERTED);
  EXPECT_TRUE(log.sink().Contains("Item for failed content update operation has no title."));
}

// A reverted upload's content is kept in a new file of the lost-and-found directory.
TEST_F(RevertFlowTest, LostAndFoundCopyIsExclusiveChunkedAndPrivate) {
  // Exactly one chunk, the edge at which the copy cannot tell from a short read that it has
  // reached the end and must read once more.
  const std::string bytes = Bytes(131072);
  const int64_t file = PersistFile("file-a", "report.txt", bytes);
  Operation upload = Upload(file);
  Fail(&upload, GENERIC_ERROR, 0, Operation::ACCESS_FAILURE);
  Queue({upload});
  // Leaves out calls made while setting up, so the two reads counted below are the flow's.
  cache_.ClearCalls();
  ASSERT_EQ(Revert(), SUCCESS);

  const std::string directory = options_.opaque_text_58();
  ASSERT_EQ(Entries(directory), (std::set<std::string>{"report.txt"}));
  EXPECT_EQ(ReadFile(directory + "/report.txt"), bytes);
  // One full chunk, then the empty read that ends the copy.
  const std::vector<std::string> reads = cache_.CallsTo("Read");
  ASSERT_EQ(reads.size(), 2u);
  // rfind with position 0 tests for a prefix: offset and length are fixed, and what follows them
  // in the recorded call is left open.
  EXPECT_EQ(reads[0].rfind("Read 0 131072 ", 0), 0u);
  EXPECT_EQ(reads[1].rfind("Read 131072 131072 ", 0), 0u);
  EXPECT_EQ(cache_.open_handles(), 0u);
  struct stat info {};
  ASSERT_EQ(stat(directory.c_str(), &info), 0);
  // The mask drops the file type bits. The directory and the file may be used by their owner
  // alone, since they hold a user's content outside the cache.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(stat((directory + "/report.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const std::vector<OperationModificationEvent> events = Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].modification_type(), OperationModificationEvent::MODIFICATION_4);
  // The name of the copy on disk, beside the item's title. They agree here and part when the name
  // is already taken.
  EXPECT_EQ(events[0].opaque_text_5(), "report.txt");
  EXPECT_EQ(events[0].opaque_text_2(), "report.txt");
}

TEST_F(RevertFlowTest, AnExistingFileIsNeverOverwritten) {
  const std::string directory = options_.opaque_text_58();
  // The directory is there before the flow runs, so the flow also has to accept one it did not
  // make.
  ASSERT_EQ(MakeDirectory(directory), SUCCESS);
  { std::ofstream(directory + "/report.txt") << "someone else's"; }
  const int64_t file = PersistFile("file-a", "report.txt", "mine");
  Operation upload = Upload(file);
  Fail(&upload, GENERIC_ERROR, 0, Operation::ACCESS_FAILURE);
  Queue({upload});
  ASSERT_EQ(Revert(), SUCCESS);
  // A taken name gets a dot and the time in milliseconds: report.txt.1700000000123. The fake clock
  // makes it exact.
  const std::string second = "report.txt." + std::to_string(kNowMicros / 1000);
  EXPECT_EQ(Entries(directory), (std::set<std::string>{"report.txt", second}));
  EXPECT_EQ(ReadFile(directory + "/report.txt"), "someone else's");
  EXPECT_EQ(ReadFile(directory + "/" + second), "mine");
  ASSERT_EQ(Events().size(), 1u);
  // The user is told the name the file really has, not the one that was taken.
  EXPECT_EQ(Events()[0].opaque_text_5(), second);
}

// Titles come from other users: whatever they hold, the copy lands inside the directory.
TEST_F(RevertFlowTest, HostileTitlesStayInsideTheDirectory) {
  // Without a name, the first time stamp: milliseconds.
  const std::string stamp = std::to_string(kNowMicros / 1000);
  // One row holds a zero byte, so its length of 7 is given: built from the bare literal, the
  // string would end after "x". The zero byte and both slashes become "_", while the dots stay,
  // harmless once no separator is next to them.
  const struct {
    std::string title;
    std::string name;
  } cases[] = {
      {"../x", ".._x"},
      {"a/b", "a_b"},
      {"..", stamp},
      {".", stamp},
      {"", stamp},
      {"/", "_"},
      {std::string("x\0/../y", 7), "x__.._y"},
      {std::string(300, 'n'), std::string(200, 'n')},
  };
  int row = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(row++);
    // A new directory for each row, so the rows that fall back to the time stamp do not collide on
    // the same name.
    Bench b;
    // The file is first stored under an ordinary title and then stored again with the row's own,
    // so the setup does not depend on what the title holds.
    const int64_t file = b.PersistFile("file-a", "placeholder", "content");
    Item stored;
    ASSERT_EQ(b.Get(file, &stored), SUCCESS);
    stored.set_title(c.title);
    // With this property gone, the item has no local title beside the one just set, and the flow
    // meets the row's title as it is.
    RemoveLocalOnlyProperty("local-title", &stored);
    // Stored as the cloud gave it.
    ASSERT_EQ(b.InTransaction([&](ExecutionContext* context, TransactionHelper*) {
      OwnedItem persisted;
      return PersistItemAndWait(b.harness_.store(), context, &persisted, stored, {}, false);
    }),
              SUCCESS);
    Operation upload = b.Upload(file);
    Fail(&upload, GENERIC_ERROR, 0, Operation::ACCESS_FAILURE);
    b.Queue({upload});
    ASSERT_EQ(b.Revert(), SUCCESS);
    const std::string directory = b.options_.opaque_text_58();
    // A copy that climbed out through "../x" would land here, next to "found".
    EXPECT_EQ(Entries(b.lost_and_found_.path()), (std::set<std::string>{"found"}));
    const std::set<std::string> written = Entries(directory);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(ReadFile(directory + "/" + *written.begin()), "content");
    // Where the title leaves no usable name, the stamp stands in for it; otherwise the name is the
    // cleaned title with nothing added, because the directory was empty.
    EXPECT_EQ(LostAndFoundName(c.title).empty() ? stamp : LostAndFoundName(c.title),
              *written.begin());
    EXPECT_TRUE(b.metrics_.lost_and_found_failures.empty());
  }
}

TEST(LostAndFoundNameTest, OneComponentOrNothing) {
  // The limit is 200 bytes, not characters. In the last row 199 bytes plus a two-byte character
  // make 201, so the whole character goes and 199 bytes remain. Only the empty title, "." and ".."
  // give nothing; "..." is an ordinary name and is kept.
  const struct {
    std::string title, name;
  } cases[] = {
      {"report.txt", "report.txt"},
      {"../x", ".._x"},
      {"a/b", "a_b"},
      {"..", ""},
      {".", ""},
      {"", ""},
      {"...", "..."},
      {std::string("a\0b", 3), "a_b"},
      // A cut never splits a character: 199 bytes, then a two-byte one that does not fit.
      {std::string(199, 'n') + "\xc3\xa9", std::string(199, 'n')},
  };
  for (const auto& c : cases) EXPECT_EQ(LostAndFoundName(c.title), c.name) << c.title;
}

TEST_F(RevertFlowTest, AFailedCopyIsReportedRemovedAndTheRevertGoesOn) {
  // More than two chunks, so the failure at offset 131072 comes after a full chunk was written:
  // there is a partial file to remove, which a failure on the first read would not prove.
  const int64_t file = PersistFile("file-a", "report.txt", Bytes(300000));
  Operation upload = Upload(file);
  Fail(&upload, GENERIC_ERROR, 0, Operation::ACCESS_FAILURE);
  Queue({upload});
  cache_.FailReadsFrom(131072, DATABASE_IO_ERROR);
  ASSERT_EQ(Revert(), SUCCESS);
  EXPECT_TRUE(Entries(options_.opaque_text_58()).empty());
  // The status reaches the metrics as the cache gave it, once, while the flow itself still answers
  // SUCCESS.
  EXPECT_EQ(metrics_.lost_and_found_failures, std::vector<Status>{DATABASE_IO_ERROR});
  ASSERT_EQ(Events().size(), 1u);
  // Told as a plain undo without a file name, so the user is not sent to look for a copy that does
  // not exist.
  EXPECT_EQ(Events()[0].modification_type(), OperationModificationEvent::REVERTED);
  EXPECT_FALSE(Events()[0].has_opaque_text_5());
  EXPECT_TRUE(StoredQueue().empty());
}

// A copy the cloud refused for good, whatever the way: what the user did to it afterwards is
// kept as a file of its own, with its last name, parent and bytes, and the source's own later
// change stands; a copy nothing followed is undone.
TEST_F(RevertFlowTest, AFailedCopyKeepsWhatTheUserDidAfterIt) {
  // Both differ from kEntry, which holds the source's bytes, so an upload that took the wrong
  // entry is seen by its id.
  constexpr int64_t kCopyEntry = 21;
  constexpr int64_t kWriteEntry = 22;
  struct Failure {
    const char* name;
    Status status;
    int64_t count;
    Operation::FailureSource source;
  };
  // No row here may be saved the way a plain create is: the first two are past the count of 3, and
  // the others have a status or a source that is not saved. What keeps the file must be the change
  // made after the copy.
  const Failure failures[] = {
      {"403", PERMISSION_DENIED, 4, Operation::ACCESS_FAILURE},
      {"404", UNAVAILABLE_RESOURCE, 4, Operation::ACCESS_FAILURE},
      {"400", INVALID_ARGUMENT, 1, Operation::ACCESS_FAILURE},
      {"out of tries", TEMPORARILY_UNAVAILABLE, 1, Operation::GENERAL_FAILURE},
      {"empty answer", GENERIC_ERROR, 1, Operation::ACCESS_FAILURE},
  };
  enum After { kNothing, kRename, kMove, kWrite };
  const char* after_names[] = {"nothing", "rename", "move", "write"};
  for (const Failure& failure : failures) {
    for (After after : {kNothing, kRename, kMove, kWrite}) {
      SCOPED_TRACE(std::string(failure.name) + " then " + after_names[after]);
      Bench b;
      b.options_.clear_opaque_text_58();
      const int64_t source = b.PersistFile("file-a", "report.txt", "source bytes");
      // The copy as the commit left it, holding the copied bytes in an entry of its own.
      Item copy_item;
      copy_item.set_id("local-5");
      // The item is stored as the user last left it, while the operations tell how it got there:
      // the copy was made as "report.txt" and renamed later.
      copy_item.set_title(after == kRename ? "mine.txt" : "report.txt");
      copy_item.set_mime_type("text/plain");
      const int64_t parent = after == kMove ? b.root_ : b.folder_;
      copy_item.add_parent_stable_id(parent);
      copy_item.add_parent(after == kMove ? "root-id" : "folder-f");
      LocalContentEntry entry;
      // After a write the item already points at the written bytes, and the entry of the copied
      // ones is no longer its own.
      entry.set_id(after == kWrite ? kWriteEntry : kCopyEntry);
      StoreContentEntry(entry, &copy_item);
      b.cache_.PutEntry(kCopyEntry, "source bytes");
      b.cache_.PutEntry(kWriteEntry, std::string(5000, 'w'));
      const int64_t copy = b.Persist(copy_item);

      Operation made = b.Create(copy, "report.txt");
      made.set_source_item_stable_id(source);
      Fail(&made, failure.status, failure.count, failure.source);
      // The failed copy goes in first, so the user's later operations on the same item are queued
      // behind it.
      std::vector<Operation> ops{made};
      if (after == kRename) ops.push_back(b.Rename(copy, "report.txt", "mine.txt"));
      if (after == kMove) {
        Operation move = b.Rename(copy, "report.txt", "report.txt");
        *move.mutable_final_item() = b.StateOf(copy, "report.txt", b.root_);
        ops.push_back(move);
      }
      if (after == kWrite) {
        // Built by hand because Upload names kEntry, the source's entry.
        Operation write;
        write.set_stable_id(copy);
        write.mutable_content_upload()->mutable_content_entry()->set_id(kWriteEntry);
        ops.push_back(write);
      }
      // The source renamed after it was copied.
      ops.push_back(b.Rename(source, "report.txt", "source renamed.txt"));
      // The source's rename was queued last, so ids.back() is its id in the checks below.
      const std::vector<int64_t> ids = b.Queue(ops);
      ASSERT_EQ(b.Revert(), SUCCESS);

      const std::vector<Operation> queued = b.StoredQueue();
      const std::vector<OperationModificationEvent> events = b.Events();
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(events[0].failed_status(), static_cast<fenwel::ds::ResultStatus>(failure.status));
      EXPECT_EQ(events[0].operation_type(), OperationModificationEvent::OPERATION_TYPE_1);
      // The source's change stands, free to go.
      std::vector<Operation> source_ops;
      std::vector<Operation> copy_ops;
      for (const Operation& op : queued)
        (op.stable_id() == source ? source_ops : copy_ops).push_back(op);
      ASSERT_EQ(source_ops.size(), 1u);
      EXPECT_EQ(source_ops[0].id(), ids.back());
      EXPECT_EQ(source_ops[0].state(), Operation::QUEUED);
      // The rename must not wait for an operation that is gone. A link left to the failed copy
      // would hold it in the queue for ever.
      EXPECT_EQ(source_ops[0].predecessor_size(), 0);
      EXPECT_EQ(source_ops[0].final_item().title(), "source renamed.txt");

      Item stored;
      const Status found = b.Get(copy, &stored);
      // With no change by the user there is nothing to keep: the source still has the same bytes,
      // so the copy is taken away and told as undone.
      if (after == kNothing) {
        EXPECT_EQ(events[0].modification_type(), OperationModificationEvent::REVERTED);
        EXPECT_TRUE(copy_ops.empty());
        EXPECT_TRUE(found != SUCCESS || stored.is_tombstone());
        continue;
      }
      EXPECT_EQ(events[0].modification_type(), OperationModificationEvent::MODIFICATION_3);
      EXPECT_EQ(events[0].opaque_text_2(), copy_item.title());
      // One create of the item as it stands, then the upload of its bytes.
      ASSERT_EQ(copy_ops.size(), 2u);
      EXPECT_EQ(GetOperationType(copy_ops[0]), METADATA_CREATE_OR_COPY);
      // No longer a copy. The cloud refused to copy the source, so the file is created by itself
      // and its bytes are uploaded.
      EXPECT_FALSE(copy_ops[0].has_source_item_stable_id());
      EXPECT_EQ(copy_ops[0].state(), Operation::QUEUED);
      // The create already carries the last title and parent, so the user's rename or move is
      // folded into it and not queued again.
      EXPECT_EQ(copy_ops[0].final_item().title(), copy_item.title());
      ASSERT_EQ(copy_ops[0].final_item().parent_stable_id_size(), 1);
      EXPECT_EQ(copy_ops[0].final_item().parent_stable_id(0), parent);
      EXPECT_EQ(GetOperationType(copy_ops[1]), CONTENT_UPDATE);
      EXPECT_EQ(copy_ops[1].content_upload().content_entry().id(), entry.id());
      // The upload waits for the create and for nothing else, because the cloud must know the file
      // before it can take its bytes.
      EXPECT_EQ(
          std::vector<int64_t>(copy_ops[1].predecessor().begin(), copy_ops[1].predecessor().end()),
          std::vector<int64_t>{copy_ops[0].id()});
      ASSERT_EQ(found, SUCCESS);
      EXPECT_FALSE(stored.is_tombstone());
      EXPECT_EQ(stored.title(), copy_item.title());
      EXPECT_EQ(GetContentCacheId(stored), entry.id());
      // The copy was stored without a local size, so the flow has to fill it in: 12 is the length
      // of "source bytes", 5000 that of the written entry.
      EXPECT_EQ(GetLocalContentSize(stored), after == kWrite ? 5000 : 12);
    }
  }
}

// A copy refused for good with more than its own changes hanging on it: a file the user made in
// a copied folder, a copy of the copy, a copy the user deleted afterwards.
TEST_F(RevertFlowTest, AFailedCopyKeepsWhatOtherItemsDidAfterIt) {
  enum Shape { kFileInCopiedFolder, kCopyOfTheCopy, kDeletedCopy };
  const char* names[] = {"a file made in a copied folder", "a renamed copy of the copy",
                         "a copy renamed then deleted"};
  // A lambda, so that a failed ASSERT or the early return leaves this shape alone and the
  // remaining ones still run.
  auto check = [&](Shape shape) {
    SCOPED_TRACE(names[shape]);
    Bench b;
    b.options_.clear_opaque_text_58();
    const bool folder = shape == kFileInCopiedFolder;
    const int64_t source = folder ? b.Persist(Folder("folder-g", b.root_, "G"))
                                  : b.PersistFile("file-a", "report.txt", "source bytes");
    Item copy_item;
    copy_item.set_id("local-5");
    copy_item.set_title(folder ? "G" : "report.txt");
    copy_item.set_mime_type(folder ? kFolderMimeType : "text/plain");
    copy_item.add_parent_stable_id(b.folder_);
    copy_item.add_parent("folder-f");
    // The store already shows the copy as deleted, while its create, rename and delete still wait
    // in the queue.
    if (shape == kDeletedCopy) copy_item.set_is_tombstone(true);
    const int64_t copy = b.Persist(copy_item);

    Operation made = b.Create(copy, copy_item.title());
    // Create makes a text file's state; for the copied folder the type has to match the stored
    // item.
    made.mutable_final_item()->set_mime_type(copy_item.mime_type());
    made.set_source_item_stable_id(source);
    // Neither the status nor the count asks for a retry in the root, so the copy would be undone
    // if nothing hung on it.
    Fail(&made, INVALID_ARGUMENT, 1, Operation::ACCESS_FAILURE);
    std::vector<Operation> ops{made};
    int64_t other = 0;
    if (shape == kFileInCopiedFolder) {
      Item child;
      child.set_id("local-6");
      child.set_title("new.txt");
      child.set_mime_type("text/plain");
      // The child lies in the copied folder, so undoing the folder would leave it without a
      // parent.
      child.add_parent_stable_id(copy);
      child.add_parent("local-5");
      other = b.Persist(child);
      Operation create;
      create.set_stable_id(other);
      *create.mutable_final_item() = b.StateOf(other, "new.txt", copy);
      ops.push_back(create);
    }
    if (shape == kCopyOfTheCopy) {
      // The second copy takes the first one as its source, so it needs the first to exist in the
      // cloud although it lies beside it and not in it.
      Item second;
      second.set_id("local-6");
      second.set_title("mine.txt");
      second.set_mime_type("text/plain");
      second.add_parent_stable_id(b.folder_);
      second.add_parent("folder-f");
      other = b.Persist(second);
      Operation again = b.Create(other, "report.txt");
      // The link under test: the source is the refused copy, not the original file.
      again.set_source_item_stable_id(copy);
      ops.push_back(again);
      ops.push_back(b.Rename(other, "report.txt", "mine.txt"));
    }
    if (shape == kDeletedCopy) {
      ops.push_back(b.Rename(copy, "report.txt", "mine.txt"));
      // An initial state without a final one makes a delete.
      Operation removed;
      removed.set_stable_id(copy);
      *removed.mutable_initial_item() = b.StateOf(copy, "mine.txt", b.folder_);
      ops.push_back(removed);
    }
    b.Queue(ops);
    ASSERT_EQ(b.Revert(), SUCCESS);

    const std::vector<Operation> queued = b.StoredQueue();
    // Nothing may stay FAILED, or the next run of the flow would handle the same refusal again.
    for (const Operation& op : queued) EXPECT_NE(op.state(), Operation::FAILED);
    if (shape == kDeletedCopy) {
      // The user deleted it: nothing of it goes to the cloud.
      EXPECT_TRUE(queued.empty());
      Item stored;
      const Status found = b.Get(copy, &stored);
      EXPECT_TRUE(found != SUCCESS || stored.is_tombstone());
      return;
    }
    // The other item stands, and what it hangs on is made before it.
    Item stored;
    ASSERT_EQ(b.Get(other, &stored), SUCCESS);
    EXPECT_FALSE(stored.is_tombstone());
    std::vector<int64_t> other_ops;
    int64_t copy_create = 0;
    for (const Operation& op : queued) {
      if (op.stable_id() == other) other_ops.push_back(op.id());
      if (op.stable_id() == copy && GetOperationType(op) == METADATA_CREATE_OR_COPY) {
        copy_create = op.id();
        // The item that the others need is now made by a plain create, as the cloud has refused
        // the copy.
        EXPECT_FALSE(IsCopy(op));
      }
    }
    ASSERT_FALSE(other_ops.empty());
    // The item the other one hangs on must still be made, even though the user did nothing to it
    // directly.
    ASSERT_GT(copy_create, 0);
    // The first operation of the other item must name the new create as a predecessor. The queue
    // order alone is not enough, since operations without a link may be sent in any order.
    for (const Operation& op : queued) {
      if (op.id() != other_ops.front()) continue;
      EXPECT_NE(std::find(op.predecessor().begin(), op.predecessor().end(), copy_create),
                op.predecessor().end());
    }
  };
  for (Shape shape : {kFileInCopiedFolder, kCopyOfTheCopy, kDeletedCopy}) check(shape);
}

// A copy refused for good, renamed or trashed by the user, whose own copied bytes are gone from
// the cache (evicted, or never taken: its source was not cached when it was copied). The saved
// file takes the source's bytes while the source still holds the revision copied, into an entry
// of the copy's own, whatever an earlier try left under that entry's id; with the bytes nowhere
// left, or the copy of them failing, the copy is undone and the user told, never made an empty
// file under the user's name, and no part of the bytes is left to pass for them later.
TEST_F(RevertFlowTest, AFailedCopyWhoseBytesWereEvictedIsNotSavedEmpty) {
  // Never put in the cache by this test: an item that names it is one whose bytes were evicted.
  constexpr int64_t kCopyEntry = 21;
  constexpr int64_t kSourceWrite = 23;
  enum Source { kHoldsTheCopiedRevision, kWrittenSince, kEvictedToo };
  struct Case {
    const char* name;
    bool copy_had_entry;
    bool trashed;
    Source source;
    bool stale_entry;  // a longer entry left at the id the copy's own entry takes
    bool write_fails;
  };
  const Case cases[] = {
      {"evicted, renamed", true, false, kHoldsTheCopiedRevision, false, false},
      {"evicted, trashed", true, true, kHoldsTheCopiedRevision, false, false},
      {"never taken, renamed", false, false, kHoldsTheCopiedRevision, false, false},
      {"never taken, a longer entry left at its new id", false, false, kHoldsTheCopiedRevision,
       true, false},
      {"evicted, source written since", true, false, kWrittenSince, false, false},
      {"evicted, source evicted too", true, false, kEvictedToo, false, false},
      {"evicted, the copy of the source's bytes fails", true, false, kHoldsTheCopiedRevision, false,
       true},
      {"never taken, the copy of the source's bytes fails", false, false, kHoldsTheCopiedRevision,
       false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b;
    b.options_.clear_opaque_text_58();
    const std::string copied = "source bytes";
    Item source_item;
    source_item.set_id("file-a");
    source_item.set_title("report.txt");
    source_item.set_mime_type("text/plain");
    source_item.add_parent_stable_id(b.folder_);
    source_item.add_parent("folder-f");
    // The same revision is named on the item and on its entry, and the copy below gets the same
    // checksum and size. Together they show that the source's cached bytes are still those that
    // were copied.
    source_item.set_head_revision_id("rev-1");
    source_item.set_md5_checksum("md5-of-source-bytes");
    source_item.set_file_size(static_cast<int64_t>(copied.size()));
    LocalContentEntry source_entry;
    source_entry.set_id(kEntry);
    source_entry.set_revision_id("rev-1");
    source_entry.set_revision_size(static_cast<int64_t>(copied.size()));
    StoreContentEntry(source_entry, &source_item);
    // When evicted, the item still names the entry but the cache has nothing under it, so naming
    // an entry does not prove that the bytes exist.
    if (c.source != kEvictedToo) b.cache_.PutEntry(kEntry, copied);
    const int64_t source = b.Persist(source_item);

    Item copy_item;
    copy_item.set_id("local-5");
    copy_item.set_title("mine.txt");
    copy_item.set_mime_type("text/plain");
    copy_item.set_trashed(c.trashed);
    copy_item.add_parent_stable_id(b.folder_);
    copy_item.add_parent("folder-f");
    copy_item.set_md5_checksum(source_item.md5_checksum());
    copy_item.set_file_size(source_item.file_size());
    // A copy that never had an entry needs a new id for the bytes it takes over; one whose entry
    // was evicted keeps its id and has it filled again.
    if (c.copy_had_entry) {
      LocalContentEntry entry;
      entry.set_id(kCopyEntry);  // never cached: evicted
      StoreContentEntry(entry, &copy_item);
    }
    const int64_t copy = b.Persist(copy_item);
    Operation made = b.Create(copy, "report.txt");
    made.set_source_item_stable_id(source);
    Fail(&made, PERMISSION_DENIED, 4, Operation::ACCESS_FAILURE);
    // For a trashed copy the title stays as it was, so the change to `trashed` is all that asks
    // for it to be kept.
    Operation after = b.Rename(copy, "report.txt", c.trashed ? "report.txt" : "mine.txt");
    after.mutable_final_item()->set_trashed(c.trashed);
    std::vector<Operation> ops{made, after};
    // The copied bytes are still cached under kEntry here, but the source has a newer write
    // waiting. The flow must undo the copy all the same, not take bytes the source has moved on
    // from.
    if (c.source == kWrittenSince) {
      b.cache_.PutEntry(kSourceWrite, "the source's later bytes");
      Operation write;
      write.set_stable_id(source);
      write.mutable_content_upload()->mutable_content_entry()->set_id(kSourceWrite);
      ops.push_back(write);
    }
    b.Queue(ops);
    // Adding 0 reads the counter without moving it; one more than that is the id the flow will
    // draw next. This must come after all the setup, which may draw ids itself.
    int64_t next_id = 0;
    ASSERT_EQ(b.InTransaction([&](ExecutionContext* context, TransactionHelper*) {
      return IncrementLocalCounterAndWait(b.harness_.store(), context, &next_id, 0);
    }),
              SUCCESS);
    ++next_id;
    // 64 bytes against the 12 copied: writing over the old entry without emptying it first would
    // leave 52 stray bytes at the end.
    if (c.stale_entry) b.cache_.PutEntry(next_id, std::string(64, 's'));
    // Fails from the first byte, after the bytes were found, so this tests the clean-up and not
    // the search.
    if (c.write_fails) b.cache_.FailWritesFrom(0, DATABASE_ERROR);
    ASSERT_EQ(b.Revert(), SUCCESS);
    // Checked for failed copies too: the source's reader and the new entry's writer must both be
    // closed on the way out.
    EXPECT_EQ(b.cache_.open_handles(), 0u);

    std::vector<Operation> copy_ops;
    for (const Operation& op : b.StoredQueue()) {
      if (op.stable_id() == copy) copy_ops.push_back(op);
    }
    const std::vector<OperationModificationEvent> events = b.Events();
    ASSERT_FALSE(events.empty());
    Item stored;
    const Status found = b.Get(copy, &stored);
    if (c.source != kHoldsTheCopiedRevision || c.write_fails) {
      // The copy and the user's change of it, each told as undone.
      EXPECT_EQ(events.size(), 2u);
      for (const OperationModificationEvent& event : events) {
        EXPECT_EQ(event.modification_type(), OperationModificationEvent::REVERTED);
      }
      EXPECT_TRUE(copy_ops.empty());
      EXPECT_TRUE(found != SUCCESS || stored.is_tombstone());
      // The entry the copy had or would have taken must not be left half written, or a later
      // lookup by that id would take it for the real content.
      EXPECT_FALSE(b.cache_.IsCached(c.copy_had_entry ? kCopyEntry : next_id));
      continue;
    }
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].modification_type(), OperationModificationEvent::MODIFICATION_3);
    ASSERT_EQ(copy_ops.size(), 2u);
    EXPECT_EQ(GetOperationType(copy_ops[0]), METADATA_CREATE_OR_COPY);
    EXPECT_EQ(copy_ops[0].final_item().title(), "mine.txt");
    EXPECT_EQ(copy_ops[0].final_item().trashed(), c.trashed);
    ASSERT_EQ(GetOperationType(copy_ops[1]), CONTENT_UPDATE);
    const int64_t uploaded = copy_ops[1].content_upload().content_entry().id();
    // The copy's own entry: a later write to the source or the copy reaches only its own.
    EXPECT_NE(uploaded, kEntry);
    // The evicted entry's id is used again, so the item keeps pointing at the same place.
    if (c.copy_had_entry) {
      EXPECT_EQ(uploaded, kCopyEntry);
    }
    EXPECT_EQ(b.cache_.EntryBytes(uploaded), copied) << "the saved file's bytes";
    // The source's bytes were read, not moved.
    EXPECT_EQ(b.cache_.EntryBytes(kEntry), copied);
    ASSERT_EQ(found, SUCCESS);
    EXPECT_FALSE(stored.is_tombstone());
    EXPECT_EQ(stored.title(), "mine.txt");
    EXPECT_EQ(GetContentCacheId(stored), uploaded);
    EXPECT_EQ(GetLocalContentSize(stored), static_cast<int64_t>(copied.size()));
  }
}

// Runs the same cases with the store answering inside the call and from its own thread, as the
// moment at which events are sent could depend on either.
class RevertFlowAnswersTest : public ::testing::TestWithParam<StoreAnswers> {};

// Every way the flow undoes or saves a change tells only when the merge's transaction commits:
// a transaction rolled back after the flow (a later write failing) tells nothing and keeps the
// queue, and the flow done again tells once.
TEST_P(RevertFlowAnswersTest, ARolledBackRevertTellsNothingAndKeepsTheQueue) {
  constexpr int64_t kCopyEntry = 21;
  enum Kind { kRename, kCreate, kUpload, kCopy, kCopyRenamed };
  struct Case {
    const char* name;
    Kind kind;
    Status status;
    int64_t count;
    // What the committed run must tell; the run that is rolled back must tell nothing in any case.
    OperationModificationEvent::ModificationType told;
  };
  const Case cases[] = {
      {"a rename undone", kRename, GENERIC_ERROR, 0, OperationModificationEvent::REVERTED},
      {"a create moved to the root", kCreate, PERMISSION_DENIED, 1,
       OperationModificationEvent::MODIFICATION_1},
      {"a create undone at the bound", kCreate, PERMISSION_DENIED, 4,
       OperationModificationEvent::REVERTED},
      {"an upload saved as a new file", kUpload, PERMISSION_DENIED, 1,
       OperationModificationEvent::MODIFICATION_3},
      {"a copy undone", kCopy, PERMISSION_DENIED, 4, OperationModificationEvent::REVERTED},
      {"a copy renamed after it saved", kCopyRenamed, PERMISSION_DENIED, 4,
       OperationModificationEvent::MODIFICATION_3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b(GetParam());
    b.options_.clear_opaque_text_58();
    const int64_t file = b.PersistFile("file-a", "a.txt", "bytes");
    std::vector<Operation> ops;
    if (c.kind == kRename) ops.push_back(b.Rename(file, "a.txt", "b.txt"));
    if (c.kind == kCreate) ops.push_back(b.Create(file, "a.txt"));
    if (c.kind == kUpload) ops.push_back(b.Upload(file));
    if (c.kind == kCopy || c.kind == kCopyRenamed) {
      Item copy_item;
      copy_item.set_id("local-5");
      // A copy renamed afterwards is stored under its new title, as in the tests above; without
      // the rename it keeps the name it was made with.
      copy_item.set_title(c.kind == kCopyRenamed ? "mine.txt" : "a.txt");
      copy_item.set_mime_type("text/plain");
      copy_item.add_parent_stable_id(b.folder_);
      copy_item.add_parent("folder-f");
      LocalContentEntry entry;
      entry.set_id(kCopyEntry);
      StoreContentEntry(entry, &copy_item);
      b.cache_.PutEntry(kCopyEntry, "bytes");
      const int64_t copy = b.Persist(copy_item);
      ops.push_back(b.Create(copy, "a.txt"));
      ops.back().set_source_item_stable_id(file);
      if (c.kind == kCopyRenamed) ops.push_back(b.Rename(copy, "a.txt", "mine.txt"));
    }
    // The first operation is the refused one. A rename after a copy stays queued behind it.
    Bench::Fail(&ops[0], c.status, c.count, Operation::ACCESS_FAILURE);
    b.Queue(ops);
    // Taken from the store and not from `ops`, because queueing adds ids and links that the
    // comparison needs.
    const std::vector<Operation> before = b.StoredQueue();
    ASSERT_EQ(before.size(), ops.size());

    const Status rolled_back =
        b.InTransaction([&](ExecutionContext* context, TransactionHelper* helper) {
          b.services_.transaction_helper = helper;
          // The flow itself succeeds. The error returned after it stands for a later write of the
          // same transaction failing, so everything the flow did must be taken back.
          EXPECT_EQ(RunRevertFlow(b.options_, b.services_, context), SUCCESS);
          return GENERIC_ERROR;
        });
    EXPECT_EQ(rolled_back, GENERIC_ERROR);
    EXPECT_TRUE(b.Events().empty());
    const std::vector<Operation> kept = b.StoredQueue();
    ASSERT_EQ(kept.size(), before.size());
    for (size_t i = 0; i < kept.size(); ++i) {
      // Compared as serialized bytes, so a changed state, count or link is caught without naming
      // each field.
      EXPECT_EQ(kept[i].SerializeAsString(), before[i].SerializeAsString()) << "operation " << i;
    }

    // The first run has the same work to do as before the rollback. The second finds nothing
    // failed and must add no event, so the single event below covers both.
    ASSERT_EQ(b.Revert(), SUCCESS);
    ASSERT_EQ(b.Revert(), SUCCESS);
    const std::vector<OperationModificationEvent> events = b.Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].modification_type(), c.told);
    for (const Operation& left : b.StoredQueue()) EXPECT_NE(left.state(), Operation::FAILED);
  }
}

// Names each run after its way of answering, so a failure shows which store mode it came from.
INSTANTIATE_TEST_SUITE_P(Stores, RevertFlowAnswersTest,
                         ::testing::Values(StoreAnswers::kInsideCall,
                                           StoreAnswers::kFromStoreThread),
                         [](const auto& info) { return testing::StoreAnswersName(info.param); });

}  // namespace
}  // namespace brannic

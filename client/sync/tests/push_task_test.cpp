// The push task against the fake cloud through the real cloud store and data source, over a real
// SQLite store and a file-backed content cache: what is selected and sent (the fake's request
// log), what the queue holds afterwards, and how the answers fold into the run's status.
#include "client/sync/push_task.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <set>

#include <gtest/gtest.h>
#include <json/value.h>
#include <openssl/evp.h>

#include "client/common/item_util.h"
#include "client/sync/activity_reporter.h"
#include "client/sync/commit_flow.h"
#include "client/sync/content_context_impl.h"
#include "client/sync/file_dance_manager.h"
#include "client/sync/merge_task.h"
#include "client/sync/notification_helper.h"
#include "client/sync/operation_retry.h"
#include "client/sync/operation_util.h"
#include "client/sync/synchronous_store_calls.h"
#include "testing/filesync/api_test_support.h"
#include "testing/filesync/borrowed.h"
#include "testing/filesync/cloud_store_harness.h"
#include "testing/filesync/fake_cloud/cloud_faults.h"
#include "testing/filesync/recording_engine_delegate.h"
#include "testing/filesync/recording_platform_delegate.h"
#include "testing/filesync/scoped_log_capture.h"

namespace brannic {
namespace {

using fenwel::ds::Item;
using fenwel::ds::MutateItemResponse;
using testing::CloudStoreHarness;

constexpr int64_t kStartMicros = 1700000000000000;

std::string Md5Hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

std::string Header(const Json::Value& entry, const std::string& name) {
  for (const Json::Value& header : entry["headers"]) {
    if (header[0].asString() == name) return header[1].asString();
  }
  return "";
}

// The files the log's requests touched, "<method> <id>", in order; batch envelopes left out.
std::vector<std::string> Touched(const Json::Value& log) {
  std::vector<std::string> touched;
  for (const Json::Value& entry : log) {
    const std::string path = entry["path"].asString();
    const size_t at = path.find("/files");
    if (at == std::string::npos) continue;
    std::string rest = path.substr(at + strlen("/files"));
    if (!rest.empty() && rest[0] == '/') rest = rest.substr(1);
    if (rest == "generateIds") continue;
    touched.push_back(entry["method"].asString() + " " + (rest.empty() ? "-" : rest));
  }
  return touched;
}

const Json::Value* PartFor(const Json::Value& log, const std::string& file_id) {
  for (const Json::Value& entry : log) {
    const std::string path = entry["path"].asString();
    if (path.size() >= file_id.size() + 1 &&
        path.compare(path.size() - file_id.size() - 1, std::string::npos, "/" + file_id) == 0) {
      return &entry;
    }
  }
  return nullptr;
}

class PushMetrics : public testing::CheckCountingMetrics {};

// The file dance's side of an upload, as the test sets it.
class TestUploadGuard : public FileDanceUploadGuard {
 public:
  bool CanUploadContent(const Item&, const LocalContentEntry&) override { return allow; }
  bool ProcessFailedContentCacheLookup(const Item&, const LocalContentEntry&) override {
    return false;
  }
  void OnContentUploaded(const Item& item, const LocalContentEntry& entry) override {
    uploaded.push_back(item.id() + ":" + std::to_string(entry.id()));
  }
  bool allow = true;
  std::vector<std::string> uploaded;
};

// A cloud store that answers a batch with fewer answers than entries, or hands out fewer
// reserved ids than asked for: what a broken peer could do.
class ShortAnsweringStore : public CloudStoreImpl {
 public:
  using CloudStoreImpl::CloudStoreImpl;
  void BatchMutateWithListener(std::vector<BatchContext> requests,
                               std::shared_ptr<ContentCache> content_cache, UploadListener listener,
                               BatchCallback done) override {
    const size_t keep = answers_kept;
    const size_t extra = extra_answers;
    auto around = std::move(around_answer);
    around_answer = nullptr;
    CloudStoreImpl::BatchMutateWithListener(
        std::move(requests), content_cache, std::move(listener),
        [keep, extra, around = std::move(around),
         done = std::move(done)](std::vector<MutateItemResponse> answers) mutable {
          if (around) {
            // The test's work runs while the push waits for its answers, then hands them over.
            around([answers, done = std::move(done)]() mutable { done(std::move(answers)); });
            return;
          }
          if (answers.size() > keep) answers.resize(keep);
          // Answers for entries nobody sent, claiming failures.
          for (size_t i = 0; i < extra; ++i) {
            MutateItemResponse stray;
            stray.set_status(fenwel::ds::PERMISSION_DENIED);
            stray.set_item_id("b");
            answers.push_back(stray);
          }
          done(std::move(answers));
        });
  }
  Status FetchFromCloudAndLocalStoreSync(int32_t count, bool in_transaction,
                                         std::vector<std::string>* ids,
                                         ExecutionContext* context) override {
    if (ids_refused != SUCCESS) return ids_refused;
    if (ids_given < 0) {
      return CloudStoreImpl::FetchFromCloudAndLocalStoreSync(count, in_transaction, ids, context);
    }
    ids->clear();
    for (int i = 0; i < ids_given && i < count; ++i) ids->push_back("given-" + std::to_string(i));
    return PARTIAL_RESULTS;
  }
  size_t answers_kept = SIZE_MAX;
  size_t extra_answers = 0;
  int ids_given = -1;
  // Answers every reservation of ids with this, when set.
  Status ids_refused = SUCCESS;
  // Once, for the next batch: given the hand-over of its answers.
  std::function<void(std::function<void()> answer)> around_answer;
};

class NoPlatform : public PlatformInitializer {
 public:
  Status Initialize(const options::InitializeOptions&) override { return SUCCESS; }
};

class NoDivergence : public DivergenceDelegate {
 public:
  void FetchDivergentItems(std::vector<std::string>) override {}
};

class PushTaskTest : public testing::FakeCloudSuite {
 protected:
  void SetUp() override {
    FakeCloudSuite::SetUp();
    harness_ = std::make_unique<CloudStoreHarness>(cloud_);
    harness_->clock().SetWallMicros(kStartMicros);
    options_.set_opaque_value_61(1 << 20);
    harness_->Start(options_);
    short_store_ = std::make_unique<ShortAnsweringStore>(harness_->source(), store(), pool(),
                                                         &metrics_, &harness_->clock());
    Status started = INTERRUPTED;
    short_store_->Initialize(options_, {}, false, nullptr, harness_->store().runner(), nullptr,
                             [&](Status status) { started = status; });
    ASSERT_EQ(started, SUCCESS);

    environment_.local_store = store();
    environment_.cloud_store = short_store_.get();
    environment_.pool = pool();
    environment_.content_cache = Borrowed(&harness_->cache());
    environment_.content_contexts = &contexts_;
    environment_.activity_reporter = &reporter_;
    environment_.metrics = &metrics_;
    environment_.platform = &platform_;
    environment_.task_runner = harness_->store().runner();
    environment_.clock = &harness_->clock();
    environment_.options = options_;

    bool rooted = false;
    harness_->store().async_store()->SetRootId("top", [&](Status status) {
      EXPECT_EQ(status, SUCCESS);
      rooted = true;
    });
    harness_->RunUntil([&] { return rooted; });
    root_ = PersistLocal(Folder("top", 0));
    Json::Value seed;
    for (const char* id : {"a", "b", "c", "d"}) {
      Json::Value file;
      file["id"] = id;
      file["title"] = std::string("T") + id;
      file["mimeType"] = "text/plain";
      seed["files"].append(file);
    }
    cloud_->Seed(seed);
    for (const char* id : {"a", "b", "c", "d"}) {
      Item item = File(id, std::string("T") + id);
      item.set_etag("\"e1\"");
      stable_[id] = PersistLocal(item);
    }
    cloud_->Log(true);
  }
  void TearDown() override {
    short_store_.reset();
    harness_.reset();
  }

  LocalStore* store() { return harness_->store().store(); }
  ExecutionContextPool* pool() { return harness_->store().pool(); }

  Item Folder(const std::string& id, int64_t parent) {
    Item item;
    item.set_id(id);
    item.set_title("folder " + id);
    item.set_mime_type(kFolderMimeType);
    if (parent != 0) {
      item.add_parent_stable_id(parent);
      item.add_parent("top");
    }
    return item;
  }
  Item File(const std::string& id, const std::string& title,
            const std::string& mime = "text/plain") {
    Item item;
    item.set_id(id);
    item.set_title(title);
    item.set_mime_type(mime);
    item.add_parent_stable_id(root_);
    item.add_parent("top");
    return item;
  }

  template <typename Body>
  Status InTransaction(Body body) {
    Status result = UNKNOWN_STATUS;
    harness_->RunInContext([&](ExecutionContext* context) {
      TransactionHelper helper(store());
      result = helper.RunInTransaction(nullptr, context,
                                       [&](ExecutionContext* inner) { return body(inner); });
    });
    return result;
  }

  int64_t PersistLocal(Item item) {
    int64_t stable_id = 0;
    EXPECT_EQ(InTransaction([&](ExecutionContext* context) {
                Status status = SUCCESS;
                if (!item.has_stable_id()) {
                  std::vector<int64_t> stable_ids;
                  status = MergeStableIdsAndWait(store(), context, &stable_ids, {item.id()});
                  if (status != SUCCESS) return status;
                  item.set_stable_id(stable_ids.at(0));
                }
                OwnedItem persisted;
                status = PersistItemAndWait(store(), context, &persisted, item, {}, false);
                if (persisted) stable_id = persisted->stable_id();
                return status;
              }),
              SUCCESS);
    return stable_id;
  }

  // The queue's view of an item: no cloud ids.
  Item State(int64_t stable_id, const std::string& title, const std::string& mime = "text/plain") {
    Item item;
    item.set_id("");
    item.set_stable_id(stable_id);
    item.set_title(title);
    item.set_mime_type(mime);
    item.add_parent_stable_id(root_);
    return item;
  }
  Operation Rename(const std::string& id, const std::string& to) {
    Operation op;
    op.set_stable_id(stable_[id]);
    *op.mutable_initial_item() = State(stable_[id], "T" + id);
    *op.mutable_final_item() = State(stable_[id], to);
    op.set_opaque_value_16(harness_->clock().WallMicros() / 1000);
    return op;
  }

  // A copy of "a" made on the device: its local item, and the operation that sends it.
  Operation LocalCopy(int64_t stable_id, const std::string& title) {
    Item local = File("local-" + std::to_string(stable_id), title);
    local.set_stable_id(stable_id);
    PersistLocal(local);
    EXPECT_EQ(InTransaction([&](ExecutionContext* context) {
                return CallAndWait<>(context, [&](auto answer) {
                  store()->MarkStableIdAsLocal(stable_id, true, std::move(answer));
                });
              }),
              SUCCESS);
    Operation copy;
    copy.set_stable_id(stable_id);
    copy.set_source_item_stable_id(stable_["a"]);
    *copy.mutable_final_item() = State(stable_id, title);
    return copy;
  }
  // Calls the cloud logged to `path` (each part of a batch is logged by its own path).
  int Sent(const std::string& path) {
    int sent = 0;
    for (const Json::Value& entry : cloud_->Log()) sent += entry["path"].asString() == path;
    return sent;
  }
  // Files of the cloud titled `title`.
  int FilesTitled(const std::string& title) {
    int made = 0;
    const Json::Value files = cloud_->State()["files"];
    for (const auto& name : files.getMemberNames())
      made += files[name]["title"].asString() == title;
    return made;
  }
  // A 200 answer with `body` for the calls to `path`.
  void AnswerOk(const std::string& path, const std::string& body, const char* method,
                bool carried_out = false) {
    Json::Value answers(Json::arrayValue);
    answers[0]["status"] = 200;
    answers[0]["headers"]["Content-Type"] = "application/json";
    answers[0]["body"] = body;
    if (carried_out) answers[0]["carried_out"] = true;
    cloud_->Script(path, answers, method);
  }

  std::vector<int64_t> Queue(std::vector<Operation> ops) {
    std::vector<int64_t> ids;
    EXPECT_EQ(InTransaction([&](ExecutionContext* context) {
                std::unique_ptr<OperationQueue> queue;
                Status status = AcquireOperationQueue(store(), nullptr, &queue, context);
                if (status != SUCCESS) return status;
                for (Operation& op : ops) {
                  const bool upload = GetOperationType(op) == CONTENT_UPDATE;
                  const int64_t entry = op.content_upload().content_entry().id();
                  status = queue->AddOperation(queue->end(), op);
                  if (status != SUCCESS) return status;
                  ids.push_back(queue->back().id());
                  if (upload) harness_->cache().IncrementDirtyCount(entry);
                }
                return ReleaseOperationQueue(&queue, store(), context);
              }),
              SUCCESS);
    return ids;
  }

  // What the merge does with a finished operation.
  void Erase(int64_t id) {
    EXPECT_EQ(InTransaction([&](ExecutionContext* context) {
                std::unique_ptr<OperationQueue> queue;
                Status status = AcquireOperationQueue(store(), nullptr, &queue, context);
                if (status != SUCCESS) return status;
                auto found = queue->FindOperation(id);
                if (found == queue->end()) return UNAVAILABLE_RESOURCE;
                queue->Erase(found);
                return ReleaseOperationQueue(&queue, store(), context);
              }),
              SUCCESS);
  }

  std::map<int64_t, Operation> StoredQueue() {
    std::map<int64_t, Operation> ops;
    InTransaction([&](ExecutionContext* context) {
      std::unique_ptr<OperationQueue> queue;
      Status status = AcquireOperationQueue(store(), nullptr, &queue, context);
      if (status != SUCCESS) return status;
      for (auto it = queue->begin(); it != queue->end(); ++it) ops[it->id()] = *it;
      return SUCCESS;
    });
    return ops;
  }

  // What the engine's put-backs count a cut try with.
  PutBackRetries Retries() {
    return {environment_.options.backoff_options(), &harness_->clock(), &reporter_};
  }

  // Lets the wait after an operation's retryable failures pass.
  void PassRetryWait() {
    harness_->clock().AdvanceMillis(options_.backoff_options().max_delay_ms());
  }

  SyncTaskResult Push(PushTaskOptions push_options = {}, FileDanceUploadGuard* guard = nullptr) {
    auto task = std::make_unique<PushTaskImpl>(SyncTaskName("PushTask"), push_options,
                                               environment_.options, guard, environment_);
    bool done = false;
    SyncTaskResult result;
    task->Run([&](SyncTaskResult answer) {
      result = std::move(answer);
      done = true;
    });
    harness_->RunUntil([&] { return done; });
    harness_->Drain();
    return result;
  }

  // The merge the engine runs on a push's result.
  Status Merge(SyncTaskResult* pushed) {
    SyncTaskEnvironment environment = environment_;
    environment.delegate = &delegate_;
    environment.async_store = harness_->store().async_store();
    auto task = std::make_unique<MergeTaskImpl>(SyncTaskName("MergeTask"), SyncTaskName("PushTask"),
                                                environment, &io_, &divergence_,
                                                MergeTaskParams::FromResult(pushed));
    Status status = UNKNOWN_STATUS;
    bool done = false;
    task->Run([&](SyncTaskResult result) {
      status = result.status;
      done = true;
    });
    harness_->RunUntil([&] { return done; });
    harness_->Drain();
    return status;
  }

  // A merge of `changes` started beside whatever runs; `done` hears its status.
  void StartMerge(ItemChangeQueue changes, std::function<void(Status)> done) {
    SyncTaskEnvironment environment = environment_;
    environment.delegate = &delegate_;
    environment.async_store = harness_->store().async_store();
    MergeTaskParams params;
    params.changes = std::move(changes);
    beside_ = std::make_unique<MergeTaskImpl>(SyncTaskName("MergeTask"), SyncTaskName("PushTask"),
                                              environment, &io_, &divergence_, std::move(params));
    beside_->Run([done = std::move(done)](SyncTaskResult result) { done(result.status); });
  }

  Json::Value Refusal(int status, const std::string& reason) {
    Json::Value answers(Json::arrayValue);
    answers[0]["status"] = status;
    answers[0]["reason"] = reason;
    answers[0]["message"] = reason;
    return answers;
  }

  std::unique_ptr<CloudStoreHarness> harness_;
  std::unique_ptr<ShortAnsweringStore> short_store_;
  options::InitializeOptions options_;
  ContentContextCache contexts_{nullptr};
  testing::RecordingEngineDelegate delegate_;
  ActivityReporter reporter_{&delegate_, nullptr};
  PushMetrics metrics_;
  testing::RecordingPlatformDelegate platform_;
  SyncTaskEnvironment environment_;
  int64_t root_ = 0;
  std::map<std::string, int64_t> stable_;
  NoDivergence divergence_;
  BlockingIoRunnerHolder io_{std::make_shared<NoPlatform>(), nullptr};
  std::unique_ptr<MergeTaskImpl> beside_;
};

TEST_F(PushTaskTest, NothingToDoTouchesNothing) {
  platform_.set_syncing_enabled(false);
  Queue({Rename("a", "A2")});
  const int queued_begins = harness_->store().sqlite()->begins.load();
  SyncTaskResult disabled = Push();
  EXPECT_EQ(disabled.status, CANCELLED);
  EXPECT_EQ(harness_->store().sqlite()->begins.load(), queued_begins);
  EXPECT_EQ(cloud_->Log().size(), 0u);
  ASSERT_EQ(StoredQueue().size(), 1u);
  EXPECT_EQ(StoredQueue().begin()->second.state(), Operation::QUEUED);

  platform_.set_syncing_enabled(true);
  Erase(StoredQueue().begin()->first);
  SyncTaskResult empty = Push();
  EXPECT_EQ(empty.status, SUCCESS);
  EXPECT_EQ(empty.push_progress, 0);
  EXPECT_TRUE(empty.processed_metadata_operation_ids.empty());
  EXPECT_EQ(cloud_->Log().size(), 0u);
}

TEST_F(PushTaskTest, AHeadLeftProcessingIsLoggedAndLaterOperationsStillGo) {
  Operation stuck = Rename("a", "A2");
  stuck.set_state(Operation::PROCESSING);
  const std::vector<int64_t> ids = Queue({stuck, Rename("b", "B2")});
  testing::ScopedLogCapture log;
  SyncTaskResult result = Push();
  EXPECT_EQ(result.status, SUCCESS);
  EXPECT_TRUE(log.sink().Contains("First operation in operation queue is not in QUEUED state"));
  EXPECT_TRUE(log.sink().Contains(" state: 2\n"));
  EXPECT_EQ(metrics_.failed_checks, std::vector<std::string>{"SelectOperationsToProcess"});
  EXPECT_EQ(Touched(cloud_->Log()), std::vector<std::string>{"PUT b"});
  EXPECT_EQ(result.processed_metadata_operation_ids, std::vector<int64_t>{ids[1]});
  EXPECT_EQ(cloud_->State()["files"]["b"]["title"].asString(), "B2");
  EXPECT_EQ(result.push_progress, 1);
  EXPECT_EQ(result.changes.size(), 1u);
}

// Trash of a shared tree is held back while it keeps coming; then only its root goes.
TEST_F(PushTaskTest, SharedTrashWaitsForQuietThenOnlyTheRootGoes) {
  auto trash = [&](const std::string& id, const std::string& root) {
    Operation op = Rename(id, "T" + id);
    op.mutable_final_item()->set_trashed(true);
    op.set_opaque_value_21(stable_[root]);
    return op;
  };
  const std::vector<int64_t> ids =
      Queue({trash("a", "a"), trash("b", "a"), trash("c", "a"), Rename("d", "D2")});
  harness_->clock().AdvanceMillis(4000);
  SyncTaskResult held = Push();
  EXPECT_EQ(held.status, SUCCESS);
  EXPECT_EQ(Touched(cloud_->Log(true)), std::vector<std::string>{"PUT d"});
  EXPECT_EQ(StoredQueue().size(), 4u);

  harness_->clock().AdvanceMillis(1001);
  SyncTaskResult released = Push();
  EXPECT_EQ(released.status, SUCCESS);
  EXPECT_EQ(Touched(cloud_->Log()), std::vector<std::string>{"PUT a"});
  const std::map<int64_t, Operation> left = StoredQueue();
  EXPECT_EQ(left.count(ids[1]) + left.count(ids[2]), 0u);
  ASSERT_EQ(left.count(ids[0]), 1u);
  EXPECT_FALSE(left.at(ids[0]).final_item().trashed());
  EXPECT_TRUE(left.at(ids[0]).final_item().has_explicitly_trashed());
  EXPECT_EQ(released.processed_metadata_operation_ids, std::vector<int64_t>{ids[0]});
}

TEST_F(PushTaskTest, ACreateAndItsContentTravelAsOneEntry) {
  const std::string bytes = testing::Base64Encode(std::string(5000, 'q')) + "tail";
  const int64_t entry = 31;
  harness_->cache().PutEntry(entry, bytes);
  Item local = File("local-77", "new.txt");
  local.set_stable_id(77);
  LocalContentEntry content_entry;
  content_entry.set_id(entry);
  StoreContentEntry(content_entry, &local);
  PersistLocal(local);
  Operation create;
  create.set_stable_id(77);
  *create.mutable_final_item() = State(77, "new.txt");
  Operation upload;
  upload.set_stable_id(77);
  upload.mutable_content_upload()->mutable_content_entry()->set_id(entry);
  const std::vector<int64_t> ids = Queue({create, upload});
  ASSERT_EQ(StoredQueue().at(ids[1]).predecessor_size(), 1);

  SyncTaskResult result = Push();
  EXPECT_EQ(result.status, SUCCESS);
  const Json::Value log = cloud_->Log();
  const std::vector<std::string> touched = Touched(log);
  ASSERT_EQ(touched.size(), 1u) << log.toStyledString();
  EXPECT_EQ(result.processed_metadata_operation_ids, std::vector<int64_t>{ids[0]});
  EXPECT_EQ(result.processed_content_operation_ids, std::vector<int64_t>{ids[1]});
  // The create went under the id reserved for it, with the cached bytes.
  const Json::Value files = cloud_->State()["files"];
  std::string created;
  for (const std::string& id : files.getMemberNames()) {
    if (files[id]["title"].asString() == "new.txt") created = id;
  }
  ASSERT_FALSE(created.empty());
  EXPECT_EQ(StoredQueue().at(ids[0]).prefetched_id(), created);
  EXPECT_EQ(files[created]["md5Checksum"].asString(), Md5Hex(bytes));
  EXPECT_EQ(harness_->cache().open_handles(), 0u);
}

// A new file's content the cache does not hold whole (a failed write left a hole past its first
// bytes; a kill tore the entry, so the cache dropped it) keeps its create, and goes up with the
// bytes held from its start, or none: never a byte the cache does not hold. The host is told of
// the loss once; the entry is left holding what went.
TEST_F(PushTaskTest, ANewFilesContentNotHeldWholeGoesWithWhatIsHeldFromItsStart) {
  struct Row {
    const char* name;
    int64_t held;    // bytes held from the start; -1: the entry is gone
    int64_t unheld;  // bytes past them the entry's file has but does not hold
  };
  const Row rows[] = {{"a hole past its first bytes", 4000, 1000}, {"a dropped entry", -1, 0}};
  int64_t stable_id = 90;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ++stable_id;
    const int64_t entry = stable_id;
    const std::string title = "cut-" + std::to_string(stable_id) + ".bin";
    const std::string held(row.held < 0 ? 0 : row.held, 'h');
    if (row.held >= 0) {
      harness_->cache().PutEntry(entry, held);
      FILE* file = std::fopen(harness_->cache().EntryPath(entry).c_str(), "ab");
      ASSERT_NE(file, nullptr);
      const std::string junk(row.unheld, 'j');
      std::fwrite(junk.data(), 1, junk.size(), file);
      std::fclose(file);
      ASSERT_FALSE(harness_->cache().IsCached(entry));
    }
    Item local = File("local-" + std::to_string(stable_id), title);
    local.set_stable_id(stable_id);
    LocalContentEntry content_entry;
    content_entry.set_id(entry);
    StoreContentEntry(content_entry, &local);
    SetLocalContentSize(row.held < 0 ? 0 : row.held + row.unheld, &local);
    PersistLocal(local);
    Operation create;
    create.set_stable_id(stable_id);
    *create.mutable_final_item() = State(stable_id, title);
    Operation upload;
    upload.set_stable_id(stable_id);
    upload.mutable_content_upload()->mutable_content_entry()->set_id(entry);
    const std::vector<int64_t> ids = Queue({create, upload});
    delegate_.activities.clear();

    SyncTaskResult result = Push();
    EXPECT_EQ(result.status, SUCCESS);
    EXPECT_EQ(result.processed_content_operation_ids, std::vector<int64_t>{ids[1]});
    const Json::Value files = cloud_->State()["files"];
    std::string created;
    for (const std::string& id : files.getMemberNames()) {
      if (files[id]["title"].asString() == title) created = id;
    }
    ASSERT_FALSE(created.empty()) << "the create never reached the cloud";
    EXPECT_EQ(files[created]["md5Checksum"].asString(), Md5Hex(held))
        << "the file went up with other bytes than those held from its start";
    EXPECT_EQ(harness_->cache().EntryBytes(entry), held);
    EXPECT_TRUE(harness_->cache().IsCached(entry));
    int told = 0;
    for (const SyncEngineActivityNotification& note : delegate_.activities) {
      told += note.has_item_event() && note.item_event().type() == ItemEvent::ITEM_EVENT_4 &&
              note.item_event().status() != fenwel::ds::SUCCESS &&
              note.item_event().secondary_id() == ids[1];
    }
    EXPECT_EQ(told, 1) << "the host was not told of the loss once";
    ASSERT_EQ(Merge(&result), SUCCESS);
    EXPECT_EQ(harness_->cache().open_handles(), 0u);
  }
}

// A create sent again after its answer was lost: the cloud made the file at the first send, so
// the second is refused as a taken id and answered with that file. The rename and the bytes the
// create gained since are not in it: the create is done, and both follow it to the file.
// Item 78, renamed.txt with bytes in cache entry 32, whose create (reserved id g7) and upload
// are queued: the create's first send made g7 as first.txt and its answer was lost, so the
// service answers the resend 409.
class PushTaskLostAnswerTest : public PushTaskTest {
 protected:
  static constexpr int64_t kEntry = 32;
  const std::string bytes_ = "written after the first send";

  // The cloud's file of the first send lies under `cloud_parent`.
  std::vector<Operation> CreateAndUpload(const char* cloud_parent = "top") {
    Json::Value seed;
    Json::Value& made = seed["files"].append(Json::Value(Json::objectValue));
    made["id"] = "g7";
    made["title"] = "first.txt";
    made["mimeType"] = "text/plain";
    made["parents"][0]["id"] = cloud_parent;
    cloud_->Seed(seed);
    // The service refuses a create that names an id in use.
    cloud_->Script("/upload/fenwel/apiv2/files", Refusal(409, "duplicate"), "POST");
    cloud_->Log(true);
    harness_->cache().PutEntry(kEntry, bytes_);
    Item local = File("local-78", "renamed.txt");
    local.set_stable_id(78);
    SetLocalContentSize(static_cast<int64_t>(bytes_.size()), &local);
    LocalContentEntry content_entry;
    content_entry.set_id(kEntry);
    StoreContentEntry(content_entry, &local);
    PersistLocal(local);
    // As the commit and the id reservation leave it: a local item whose reserved id is g7.
    EXPECT_EQ(InTransaction([&](ExecutionContext* context) {
                Status status = CallAndWait<>(context, [&](auto answer) {
                  store()->MarkStableIdAsLocal(78, true, std::move(answer));
                });
                if (status != SUCCESS) return status;
                return CallAndWait<>(context, [&](auto answer) {
                  store()->PersistStableIdToItemIdMappings({{78, "g7"}}, std::move(answer));
                });
              }),
              SUCCESS);
    Operation create;
    create.set_stable_id(78);
    create.set_prefetched_id("g7");
    *create.mutable_final_item() = State(78, "renamed.txt");
    Operation upload;
    upload.set_stable_id(78);
    upload.mutable_content_upload()->mutable_content_entry()->set_id(kEntry);
    return {create, upload};
  }

  // Pushes and merges until the queue is empty, at most `rounds` times.
  void PushAndMergeUntilDone(int rounds) {
    for (int round = 0; round < rounds && !StoredQueue().empty(); ++round) {
      SyncTaskResult next = Push();
      EXPECT_EQ(next.status, SUCCESS);
      ASSERT_EQ(Merge(&next), SUCCESS);
    }
    EXPECT_TRUE(StoredQueue().empty());
  }
};

TEST_F(PushTaskLostAnswerTest, ACreateAnsweredWithTheFileOfItsFirstSendLeavesTheRestQueued) {
  const std::vector<int64_t> ids = Queue(CreateAndUpload());

  SyncTaskResult result = Push();
  EXPECT_EQ(result.status, SUCCESS);
  const Json::Value log = cloud_->Log();
  EXPECT_EQ(result.processed_metadata_operation_ids, std::vector<int64_t>{ids[0]})
      << log.toStyledString();
  EXPECT_TRUE(result.processed_content_operation_ids.empty()) << log.toStyledString();
  const std::map<int64_t, Operation> queued = StoredQueue();
  ASSERT_EQ(queued.size(), 3u);
  EXPECT_EQ(queued.at(ids[1]).state(), Operation::QUEUED);
  const Operation& rest = queued.rbegin()->second;
  EXPECT_EQ(GetOperationType(rest), METADATA_UPDATE);
  EXPECT_EQ(rest.initial_item().title(), "first.txt");
  EXPECT_EQ(rest.final_item().title(), "renamed.txt");
  // The file's change still reaches the merge, which gives the item its cloud id.
  ASSERT_EQ(result.changes.size(), 1u);
  EXPECT_EQ(result.changes[0]->item().id(), "g7");
  EXPECT_EQ(cloud_->State()["files"]["g7"]["title"].asString(), "first.txt");

  // The merge gives the item its cloud id. The next push sends the bytes, and the one after it
  // the rename, queued behind them.
  ASSERT_EQ(Merge(&result), SUCCESS);
  for (int round = 0; round < 2; ++round) {
    SyncTaskResult next = Push();
    EXPECT_EQ(next.status, SUCCESS);
    ASSERT_EQ(Merge(&next), SUCCESS);
  }
  const Json::Value state = cloud_->State();
  EXPECT_EQ(state["files"]["g7"]["title"].asString(), "renamed.txt")
      << cloud_->Log().toStyledString();
  EXPECT_EQ(state["content"]["g7"].asString(), testing::Base64Encode(bytes_));
  EXPECT_EQ(state["files"].size(), 5u)
      << "a file was made again: " << state["files"].toStyledString();
  EXPECT_TRUE(StoredQueue().empty());
}

// The same lost answer with bytes at or past the resumable threshold: the resend opens a
// resumable create under the reserved id, which the service refuses as a taken id. As with the
// small create, the item takes that file's id, and the bytes go to the file's own resumable upload
// (PUT upload/.../files/g7) in the same push; the rename follows.
TEST_F(PushTaskLostAnswerTest, AResumableCreateAnsweredAsATakenIdSendsItsBytesToThatFile) {
  options_.set_resumable_upload_minimum_size_bytes(16);
  short_store_->Initialize(options_, {}, false, nullptr, harness_->store().runner(), nullptr,
                           [](Status) {});
  const std::vector<int64_t> ids = Queue(CreateAndUpload());

  SyncTaskResult result = Push();
  EXPECT_EQ(result.status, SUCCESS);
  const Json::Value log = cloud_->Log();
  EXPECT_EQ(result.processed_metadata_operation_ids, std::vector<int64_t>{ids[0]})
      << log.toStyledString();
  EXPECT_EQ(result.processed_content_operation_ids, std::vector<int64_t>{ids[1]})
      << log.toStyledString();
  const std::vector<std::string> touched = Touched(log);
  ASSERT_FALSE(touched.empty());
  EXPECT_EQ(touched.front(), "POST -") << log.toStyledString();
  EXPECT_EQ(touched.back(), "PUT g7") << log.toStyledString();
  Json::Value state = cloud_->State();
  EXPECT_EQ(state["content"]["g7"].asString(), testing::Base64Encode(bytes_));
  ASSERT_EQ(result.changes.size(), 1u);
  EXPECT_EQ(result.changes[0]->item().id(), "g7");

  ASSERT_EQ(Merge(&result), SUCCESS);
  PushAndMergeUntilDone(3);
  state = cloud_->State();
  EXPECT_EQ(state["files"]["g7"]["title"].asString(), "renamed.txt")
      << cloud_->Log().toStyledString();
  EXPECT_EQ(state["content"]["g7"].asString(), testing::Base64Encode(bytes_));
  EXPECT_EQ(state["files"].size(), 5u)
      << "a file was made again: " << state["files"].toStyledString();
}

// The user renamed and trashed the file while its create was in flight: that change, queued
// behind the create, carries what the create gained too, and nothing sent after it undoes it.
TEST_F(PushTaskLostAnswerTest, AChangeQueuedBehindTheCreateCarriesTheRestAndIsNotUndone) {
  std::vector<Operation> ops = CreateAndUpload();
  Operation later;
  later.set_stable_id(78);
  *later.mutable_initial_item() = State(78, "renamed.txt");
  *later.mutable_final_item() = State(78, "later.txt");
  later.mutable_final_item()->set_trashed(true);
  later.set_opaque_value_16(harness_->clock().WallMicros() / 1000);
  ops.push_back(later);
  const std::vector<int64_t> ids = Queue(ops);

  SyncTaskResult result = Push();
  EXPECT_EQ(result.status, SUCCESS);
  EXPECT_EQ(result.processed_metadata_operation_ids, std::vector<int64_t>{ids[0]})
      << cloud_->Log().toStyledString();
  const std::map<int64_t, Operation> queued = StoredQueue();
  // The create waits for the merge; nothing is added behind the queued change.
  EXPECT_EQ(queued.size(), 3u);
  EXPECT_EQ(queued.rbegin()->first, ids[2]);
  EXPECT_EQ(queued.at(ids[2]).initial_item().title(), "first.txt");
  EXPECT_EQ(queued.at(ids[2]).final_item().title(), "later.txt");

  ASSERT_EQ(Merge(&result), SUCCESS);
  PushAndMergeUntilDone(3);
  const Json::Value state = cloud_->State();
  const Json::Value& file = state["files"]["g7"];
  EXPECT_EQ(file["title"].asString(), "later.txt") << cloud_->Log().toStyledString();
  EXPECT_TRUE(file["labels"]["trashed"].asBool());
  EXPECT_EQ(state["content"]["g7"].asString(), testing::Base64Encode(bytes_));
  EXPECT_EQ(state["files"].size(), 5u);
}

// While the resend waits for its answer, a poll's merge brings the file of the first send
// (with the cloud's etag and version) into the queued create, keeping its name. The follow-up of
// the older answer starts from the create as queued now, so the queue takes it: nothing stays
// PROCESSING, and the cloud ends as the user left it.
TEST_F(PushTaskLostAnswerTest, AMergeBesideTheResendLeavesAFollowUpTheQueueTakes) {
  const std::vector<int64_t> ids = Queue(CreateAndUpload());
  Status merged = UNKNOWN_STATUS;
  short_store_->around_answer = [&](std::function<void()> answer) {
    auto change = std::make_unique<fenwel::ds::ItemChange>();
    change->set_item_id("g7");
    Item& file = *change->mutable_item();
    file.set_id("g7");
    file.set_title("first.txt");
    file.set_mime_type("text/plain");
    file.add_parent("top");
    file.set_etag("\"e1\"");
    file.set_version(1);
    ItemChangeQueue changes;
    changes.push_back(std::move(change));
    StartMerge(std::move(changes), [&merged, answer = std::move(answer)](Status status) {
      merged = status;
      answer();
    });
  };

  SyncTaskResult result = Push();
  ASSERT_EQ(merged, SUCCESS);
  EXPECT_EQ(result.status, SUCCESS);
  EXPECT_EQ(result.processed_metadata_operation_ids, std::vector<int64_t>{ids[0]})
      << cloud_->Log().toStyledString();
  const std::map<int64_t, Operation> queued = StoredQueue();
  ASSERT_EQ(queued.size(), 3u);
  for (const auto& [id, operation] : queued) {
    if (id != ids[0]) {
      EXPECT_EQ(operation.state(), Operation::QUEUED) << id;
    }
  }
  const Operation& rest = queued.rbegin()->second;
  EXPECT_EQ(GetOperationType(rest), METADATA_UPDATE);
  EXPECT_EQ(rest.initial_item().title(), "first.txt");
  EXPECT_EQ(rest.final_item().title(), "renamed.txt");
  EXPECT_EQ(rest.initial_item().etag(), rest.final_item().etag());

  ASSERT_EQ(Merge(&result), SUCCESS);
  PushAndMergeUntilDone(3);
  const Json::Value state = cloud_->State();
  EXPECT_EQ(state["files"]["g7"]["title"].asString(), "renamed.txt")
      << cloud_->Log().toStyledString();
  EXPECT_EQ(state["content"]["g7"].asString(), testing::Base64Encode(bytes_));
  EXPECT_EQ(state["files"].size(), 5u);
}

// A poll's merge that brings the file of the first send after the older answer was applied and
// before the push's own merge rebases the rest of the create onto the create, still queued: the
// create names the state the cloud holds, so the rest still carries the rename.
TEST_F(PushTaskLostAnswerTest, AMergeBeforeThePushsOwnKeepsWhatTheRestCarries) {
  Queue(CreateAndUpload());
  SyncTaskResult result = Push();
  EXPECT_EQ(result.status, SUCCESS);
  auto change = std::make_unique<fenwel::ds::ItemChange>();
  change->set_item_id("g7");
  Item& file = *change->mutable_item();
  file.set_id("g7");
  file.set_title("first.txt");
  file.set_mime_type("text/plain");
  file.add_parent("top");
  file.set_etag("\"e1\"");
  file.set_version(1);
  ItemChangeQueue changes;
  changes.push_back(std::move(change));
  Status merged = UNKNOWN_STATUS;
  StartMerge(std::move(changes), [&](Status status) { merged = status; });
  harness_->RunUntil([&] { return merged != UNKNOWN_STATUS; });
  ASSERT_EQ(merged, SUCCESS);
  const std::map<int64_t, Operation> queued = StoredQueue();
  ASSERT_FALSE(queued.empty());
  const Operation& rest = queued.rbegin()->second;
  EXPECT_EQ(GetOperationType(rest), METADATA_UPDATE);
  EXPECT_EQ(rest.initial_item().title(), "first.txt");
  EXPECT_EQ(rest.final_item().title(), "renamed.txt");

  ASSERT_EQ(Merge(&result), SUCCESS);
  PushAndMergeUntilDone(3);
  const Json::Value state = cloud_->State();
  EXPECT_EQ(state["files"]["g7"]["title"].asString(), "renamed.txt")
      << cloud_->Log().toStyledString();
  EXPECT_EQ(state["content"]["g7"].asString(), testing::Base64Encode(bytes_));
  EXPECT_EQ(state["files"].size(), 5u);
}

// The file of the first send names itself as its parent: a state the queue refuses to start the
// rest of the create from. The rest then follows the cloud instead of being refused on every
// push: the queue drains.
TEST_F(PushTaskLostAnswerTest, AnOlderStateTheQueueRefusesStillLetsTheQueueDrain) {
  Queue(CreateAndUpload("g7"));
  for (int round = 0; round < 4 && !StoredQueue().empty(); ++round) {
    SyncTaskResult next = Push();
    ASSERT_EQ(Merge(&next), SUCCESS);
  }
  EXPECT_TRUE(StoredQueue().empty()) << cloud_->Log().toStyledString();
  EXPECT_EQ(cloud_->State()["content"]["g7"].asString(), testing::Base64Encode(bytes_));
  EXPECT_EQ(cloud_->State()["files"]["g7"]["title"].asString(), "first.txt");
  EXPECT_EQ(cloud_->State()["files"].size(), 5u) << "a file was made again";
}

// The answers' transaction does not commit after the selection was stored: every selected
// operation goes back to the queue, no result is handed on (the merge would settle what did not
// hold), and the next push sends them. When the put-back's own transaction fails too, they stay
// PROCESSING in the store, and the next push of the same process puts them back first, rather
// than find the head of the queue taken until a restart. Either way the cut try counts, and they
// go again after its wait.
TEST_F(PushTaskTest, AFailedAnswerStepPutsItsOperationsBack) {
  for (const int failing_commits : {1, 2}) {
    SCOPED_TRACE(failing_commits);
    const std::string to = "round " + std::to_string(failing_commits);
    const std::vector<int64_t> ids = Queue({Rename("a", "A " + to), Rename("b", "B " + to)});
    short_store_->around_answer = [this, failing_commits](std::function<void()> answer) {
      harness_->store().sqlite()->commits_to_fail = failing_commits;
      harness_->store().sqlite()->fail_commit = DATABASE_ERROR;
      answer();
    };
    testing::ScopedLogCapture log;
    SyncTaskResult result = Push();
    EXPECT_EQ(result.status, DATABASE_ERROR);
    EXPECT_TRUE(result.processed_metadata_operation_ids.empty());
    EXPECT_TRUE(result.changes.empty());
    EXPECT_EQ(result.push_progress, 0);
    EXPECT_TRUE(log.sink().Contains("they go again"));
    const Operation::State left = failing_commits == 1 ? Operation::QUEUED : Operation::PROCESSING;
    for (int64_t id : ids) {
      EXPECT_EQ(StoredQueue().at(id).state(), left) << id;
      EXPECT_EQ(StoredQueue().at(id).retry_count(), failing_commits == 1 ? 1 : 0) << id;
    }

    cloud_->Log(true);
    if (failing_commits == 2) {
      SyncTaskResult put_back = Push();
      EXPECT_EQ(put_back.status, SUCCESS);
      EXPECT_TRUE(put_back.processed_metadata_operation_ids.empty());
      EXPECT_EQ(cloud_->Log().size(), 0u) << "sent before the wait of the cut try";
      for (int64_t id : ids) {
        EXPECT_EQ(StoredQueue().at(id).state(), Operation::QUEUED) << id;
        EXPECT_EQ(StoredQueue().at(id).retry_count(), 1) << id;
      }
    }
    PassRetryWait();
    SyncTaskResult next = Push();
    EXPECT_EQ(next.status, SUCCESS);
    EXPECT_EQ(next.processed_metadata_operation_ids, ids);
    ASSERT_EQ(Merge(&next), SUCCESS);
    EXPECT_TRUE(StoredQueue().empty());
    EXPECT_EQ(cloud_->State()["files"]["a"]["title"].asString(), "A " + to);
    EXPECT_EQ(cloud_->State()["files"]["b"]["title"].asString(), "B " + to);
  }
}

// A create or a copy answered 200 without a file id, or with no file at all, made nothing the
// client can know: it goes again, the create under the id it reserved, and the queue keeps it
// (as a restart reads it) until the cloud answers with the file.
TEST_F(PushTaskTest, ACreateOrCopyAnsweredWithoutAFileIdGoesAgain) {
  const struct {
    const char* name;
    const char* body;
  } answers_given[] = {
      {"no id", "{\"kind\": \"fenwel#file\", \"title\": \"made.txt\"}"},
      {"an empty file", "{}"},
      {"null", "null"},
  };
  int64_t stable_id = 90;
  for (const bool copy : {false}) {
    for (const auto& given : answers_given) {
      SCOPED_TRACE(std::string(given.name) + (copy ? ", a copy" : ", a create"));
      ++stable_id;
      const std::string reserved = "g" + std::to_string(stable_id);
      Json::Value answers(Json::arrayValue);
      answers[0]["status"] = 200;
      answers[0]["headers"]["Content-Type"] = "application/json";
      answers[0]["body"] = given.body;
      cloud_->Script(copy ? "/fenwel/apiv2/files/a/copy" : "/fenwel/apiv2/files", answers, "POST");
      Item local = File("local-" + std::to_string(stable_id), "made.txt");
      local.set_stable_id(stable_id);
      PersistLocal(local);
      EXPECT_EQ(
          InTransaction([&](ExecutionContext* context) {
            Status status = CallAndWait<>(context, [&](auto answer) {
              store()->MarkStableIdAsLocal(stable_id, true, std::move(answer));
            });
            if (status != SUCCESS || copy) return status;
            return CallAndWait<>(context, [&](auto answer) {
              store()->PersistStableIdToItemIdMappings({{stable_id, reserved}}, std::move(answer));
            });
          }),
          SUCCESS);
      Operation create;
      create.set_stable_id(stable_id);
      if (copy) {
        create.set_source_item_stable_id(stable_["a"]);
      } else {
        create.set_prefetched_id(reserved);
      }
      *create.mutable_final_item() = State(stable_id, "made.txt");
      const std::vector<int64_t> ids = Queue({create});
      cloud_->Log(true);

      SyncTaskResult first = Push();
      EXPECT_EQ(first.status, TEMPORARILY_UNAVAILABLE);
      EXPECT_TRUE(first.processed_metadata_operation_ids.empty());
      ASSERT_EQ(Merge(&first), SUCCESS);
      const Operation kept = StoredQueue().at(ids[0]);
      EXPECT_EQ(kept.state(), Operation::QUEUED);
      if (!copy) {
        EXPECT_EQ(kept.prefetched_id(), reserved);
      }

      PassRetryWait();
      SyncTaskResult second = Push();
      EXPECT_EQ(second.status, SUCCESS) << cloud_->Log().toStyledString();
      EXPECT_EQ(second.processed_metadata_operation_ids, ids);
      ASSERT_EQ(Merge(&second), SUCCESS);
      EXPECT_TRUE(StoredQueue().empty());
      int made = 0;
      for (const auto& name : cloud_->State()["files"].getMemberNames()) {
        if (cloud_->State()["files"][name]["title"].asString() == "made.txt") ++made;
      }
      EXPECT_GE(made, 1);
      if (!copy) {
        EXPECT_TRUE(cloud_->State()["files"].isMember(reserved));
      }
      OwnedItem stored;
      InTransaction([&](ExecutionContext* context) {
        return GetItemByStableIdAndWait(store(), context, &stored, stable_id);
      });
      ASSERT_TRUE(stored);
      EXPECT_FALSE(stored->id().rfind("local-", 0) == 0) << stored->id();
      if (!copy) {
        EXPECT_EQ(stored->id(), reserved);
      }
    }
  }
}

// Every way a sent copy's outcome becomes unknown, whether the cloud made it or not: an answer
// without a usable file or a retryable one. The copy is marked so in the queue, searched for
// before it goes again, and the cloud holds it once, as the item's file.
TEST_F(PushTaskTest, ACopyOfUnknownOutcomeIsLookedUpAndMadeOnce) {
  const std::string source = cloud_->State()["files"]["a"].toStyledString();
  const std::string other = cloud_->State()["files"]["b"].toStyledString();
  const struct {
    const char* name;
    int status;
    std::string body;
    bool made;
    // A fault of the request that carries the copy, which the cloud carries out: its answer is
    // cut.
    const char* fault;
  } cases[] = {
      {"200 {}", 200, "{}", true, ""},
      {"200 {}, not made", 200, "{}", false, ""},
      {"200 null", 200, "null", true, ""},
      {"200 without an id", 200, "{\"kind\": \"fenwel#file\"}", true, ""},
      {"200 with its source", 200, source, true, ""},
      {"200 with its source, not made", 200, source, false, ""},
      {"200 with another known file", 200, other, true, ""},
      {"500, made", 500, "backend error", true, ""},
      {"500, not made", 500, "backend error", false, ""},
      {"a cut answer", 200, "", true, "cut"},
      {"a closed connection", 200, "", true, "close"},
  };
  int64_t stable_id = 120;
  for (const auto& given : cases) {
    SCOPED_TRACE(given.name);
    ++stable_id;
    const std::string title = "copied-" + std::to_string(stable_id) + ".txt";
    Json::Value answers(Json::arrayValue);
    answers[0]["status"] = given.status;
    answers[0]["headers"]["Content-Type"] = "application/json";
    if (*given.fault != 0) {
      testing::FaultSchedule schedule;
      schedule.share = 1;
      schedule.kinds = {given.fault};
      schedule.match = "^POST /(batch|fenwel/apiv2/files/a/copy)$";
      schedule.limit = 1;
      testing::StartFaults(*cloud_, schedule);
    } else {
      answers[0]["body"] = given.body;
      answers[0]["carried_out"] = given.made;
      cloud_->Script("/fenwel/apiv2/files/a/copy", answers, "POST");
    }
    const std::vector<int64_t> ids = Queue({LocalCopy(stable_id, title)});
    cloud_->Log(true);

    SyncTaskResult first = Push();
    if (*given.fault != 0) {
      EXPECT_EQ(testing::StopFaults(*cloud_).Total(), 1);
    }
    EXPECT_TRUE(first.processed_metadata_operation_ids.empty());
    ASSERT_EQ(Merge(&first), SUCCESS);
    const std::map<int64_t, Operation> left = StoredQueue();
    ASSERT_EQ(left.count(ids[0]), 1u);
    EXPECT_EQ(left.at(ids[0]).state(), Operation::QUEUED);
    EXPECT_TRUE(left.at(ids[0]).outcome_unknown());
    EXPECT_EQ(left.at(ids[0]).retry_count(), 1);
    EXPECT_EQ(FilesTitled(title), given.made ? 1 : 0);

    PassRetryWait();
    SyncTaskResult second = Push();
    EXPECT_EQ(second.status, SUCCESS) << cloud_->Log().toStyledString();
    EXPECT_EQ(second.processed_metadata_operation_ids, ids);
    ASSERT_EQ(Merge(&second), SUCCESS);
    EXPECT_TRUE(StoredQueue().empty());
    EXPECT_EQ(Sent("/fenwel/apiv2/files/a/copy"), given.made ? 1 : 2)
        << cloud_->Log().toStyledString();
    ASSERT_EQ(FilesTitled(title), 1);
    std::string made;
    const Json::Value files = cloud_->State()["files"];
    for (const auto& name : files.getMemberNames()) {
      if (files[name]["title"].asString() == title) made = name;
    }
    OwnedItem stored;
    InTransaction([&](ExecutionContext* context) {
      return GetItemByStableIdAndWait(store(), context, &stored, stable_id);
    });
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->id(), made);
  }
  // A copy settled with the file it found raises no soft assertion.
  EXPECT_EQ(metrics_.failed_checks, std::vector<std::string>{});
}

// A copy a start-up found PROCESSING (the process before was killed with the copy sent or not):
// the files list is searched for the copy's exact title in its parents, and only a file that can
// be the copy settles it; any other finding sends it again.
TEST_F(PushTaskTest, ACopyPutBackWithoutItsFileIsSettledOnlyWithAFileThatCanBeIt) {
  const struct {
    const char* name;
    std::string title;
    bool seeded;          // the cloud holds a file of that title beside the source
    const char* created;  // empty: now
    const char* mime;
    const char* parent;
    bool trashed;
    bool known;  // the store knows the file as another item
    bool other_bytes;
    bool is_copy;  // the seeded file is the copy
  } cases[] = {
      {"made", "made.txt", true, "", "text/plain", "top", false, false, false, true},
      {"made, a title with quotes, backslashes and unicode", "O'Brien \\ \u00fcber 'x'.txt", true,
       "", "text/plain", "top", false, false, false, true},
      {"made, a title that tries to widen the query", "x' or title contains '", true, "",
       "text/plain", "top", false, false, false, true},
      {"not made", "lost.txt", false, "", "", "", false, false, false, false},
      {"another device's older file", "older.txt", true, "2001-02-03T04:05:06.000Z", "text/plain",
       "top", false, false, false, false},
      {"a file of other bytes", "bytes.txt", true, "", "text/plain", "top", false, false, true,
       false},
      {"a file the store knows", "known.txt", true, "", "text/plain", "top", false, true, false,
       false},
      {"a trashed file", "trashed.txt", true, "", "text/plain", "top", true, false, false, false},
      {"a file of another type", "typed.txt", true, "", "image/png", "top", false, false, false,
       false},
      {"a file in another folder", "moved.txt", true, "", "text/plain", "root", false, false, false,
       false},
  };
  int64_t stable_id = 400;
  int seeded_id = 0;
  for (const auto& given : cases) {
    SCOPED_TRACE(given.name);
    ++stable_id;
    Operation copy = LocalCopy(stable_id, given.title);
    copy.mutable_final_item()->set_md5_checksum("0123456789abcdef0123456789abcdef");
    copy.set_opaque_value_16(harness_->clock().WallMicros() / 1000);
    const std::vector<int64_t> ids = Queue({copy});
    std::string seeded;
    if (given.seeded) {
      seeded = "seen" + std::to_string(++seeded_id);
      Json::Value file;
      file["id"] = seeded;
      file["title"] = given.title;
      file["mimeType"] = given.mime;
      file["parents"][0]["id"] = given.parent;
      file["labels"]["trashed"] = given.trashed;
      file["md5Checksum"] = given.other_bytes ? "ffffffffffffffffffffffffffffffff"
                                              : "0123456789abcdef0123456789abcdef";
      if (*given.created != 0) file["createdDate"] = given.created;
      Json::Value seed;
      seed["files"].append(file);
      cloud_->Seed(seed);
      if (given.known) PersistLocal(File(seeded, given.title));
    }
    // What the start-up task does with what a killed process left PROCESSING.
    ASSERT_EQ(InTransaction([&](ExecutionContext* context) {
                std::unique_ptr<OperationQueue> queue;
                Status status = AcquireOperationQueue(store(), nullptr, &queue, context);
                if (status != SUCCESS) return status;
                Operation delta;
                delta.set_state(Operation::PROCESSING);
                status = queue->AddOperation(queue->FindOperation(ids[0]), std::move(delta));
                if (status == SUCCESS) status = PutBackAllInQueue(Retries(), queue.get());
                if (status != SUCCESS) return status;
                return ReleaseOperationQueue(&queue, store(), context);
              }),
              SUCCESS);
    PassRetryWait();
    EXPECT_TRUE(StoredQueue().at(ids[0]).outcome_unknown());
    cloud_->Log(true);

    SyncTaskResult pushed = Push();
    EXPECT_EQ(pushed.status, SUCCESS) << cloud_->Log().toStyledString();
    EXPECT_EQ(pushed.processed_metadata_operation_ids, ids);
    ASSERT_EQ(Merge(&pushed), SUCCESS);
    EXPECT_TRUE(StoredQueue().empty());
    EXPECT_EQ(Sent("/fenwel/apiv2/files"), 1) << cloud_->Log().toStyledString();
    EXPECT_EQ(Sent("/fenwel/apiv2/files/a/copy"), given.is_copy ? 0 : 1);
    EXPECT_EQ(FilesTitled(given.title), given.seeded && !given.is_copy ? 2 : 1);
    OwnedItem stored;
    InTransaction([&](ExecutionContext* context) {
      return GetItemByStableIdAndWait(store(), context, &stored, stable_id);
    });
    ASSERT_TRUE(stored);
    if (given.is_copy) {
      EXPECT_EQ(stored->id(), seeded);
    } else {
      EXPECT_NE(stored->id(), seeded);
      EXPECT_TRUE(cloud_->State()["files"].isMember(stored->id())) << stored->id();
    }
  }
  // A copy settled with the file it found raises no soft assertion.
  EXPECT_EQ(metrics_.failed_checks, std::vector<std::string>{});
}

// A fetch that brings the file a copy of unknown outcome made, before the copy goes again (its
// retry waits, or the start-up fetches first): the store takes the file for the copy, so the copy
// is not made twice and the file is not a second item.
TEST_F(PushTaskTest, AFetchBeforeACopyOfUnknownOutcomeGoesAgainTakesItsFileForTheCopy) {
  const struct {
    const char* name;
    bool put_back;  // by a start-up after a kill; else answered 500 while made
  } cases[] = {{"answered 500, made", false}, {"put back by a start-up", true}};
  int64_t stable_id = 600;
  for (const auto& given : cases) {
    SCOPED_TRACE(given.name);
    ++stable_id;
    const std::string title = "fetched-" + std::to_string(stable_id) + ".txt";
    const std::vector<int64_t> ids = Queue({LocalCopy(stable_id, title)});
    if (given.put_back) {
      ASSERT_EQ(InTransaction([&](ExecutionContext* context) {
                  std::unique_ptr<OperationQueue> queue;
                  Status status = AcquireOperationQueue(store(), nullptr, &queue, context);
                  if (status != SUCCESS) return status;
                  Operation delta;
                  delta.set_state(Operation::PROCESSING);
                  status = queue->AddOperation(queue->FindOperation(ids[0]), std::move(delta));
                  if (status == SUCCESS) status = PutBackAllInQueue(Retries(), queue.get());
                  if (status != SUCCESS) return status;
                  return ReleaseOperationQueue(&queue, store(), context);
                }),
                SUCCESS);
      PassRetryWait();
      // What the killed process's copy made.
      Json::Value file;
      file["id"] = "made" + std::to_string(stable_id);
      file["title"] = title;
      file["mimeType"] = "text/plain";
      file["parents"][0]["id"] = "top";
      Json::Value seed;
      seed["files"].append(file);
      cloud_->Seed(seed);
    } else {
      Json::Value answers(Json::arrayValue);
      answers[0]["status"] = 500;
      answers[0]["body"] = "backend error";
      answers[0]["carried_out"] = true;
      cloud_->Script("/fenwel/apiv2/files/a/copy", answers, "POST");
      SyncTaskResult first = Push();
      EXPECT_TRUE(first.processed_metadata_operation_ids.empty());
      ASSERT_EQ(Merge(&first), SUCCESS);
    }
    ASSERT_TRUE(StoredQueue().at(ids[0]).outcome_unknown());
    ASSERT_EQ(FilesTitled(title), 1);
    std::string made;
    const Json::Value files = cloud_->State()["files"];
    for (const auto& name : files.getMemberNames()) {
      if (files[name]["title"].asString() == title) made = name;
    }

    // The fetch, as the cloud's changes bring the file.
    auto change = std::make_unique<fenwel::ds::ItemChange>();
    change->set_item_id(made);
    Item& fetched = *change->mutable_item();
    fetched.set_id(made);
    fetched.set_title(title);
    fetched.set_mime_type("text/plain");
    fetched.add_parent("top");
    fetched.set_etag("\"e1\"");
    fetched.set_version(1);
    ItemChangeQueue changes;
    changes.push_back(std::move(change));
    Status merged = UNKNOWN_STATUS;
    StartMerge(std::move(changes), [&merged](Status status) { merged = status; });
    harness_->RunUntil([&] { return merged != UNKNOWN_STATUS; });
    ASSERT_EQ(merged, SUCCESS);

    cloud_->Log(true);
    PassRetryWait();
    SyncTaskResult again = Push();
    EXPECT_EQ(again.status, SUCCESS);
    ASSERT_EQ(Merge(&again), SUCCESS);
    EXPECT_TRUE(StoredQueue().empty());
    EXPECT_EQ(Sent("/fenwel/apiv2/files/a/copy"), 0) << cloud_->Log().toStyledString();
    EXPECT_EQ(FilesTitled(title), 1);
    OwnedItem stored;
    InTransaction([&](ExecutionContext* context) {
      return GetItemByStableIdAndWait(store(), context, &stored, stable_id);
    });
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->id(), made);
    int64_t owner = 0;
    InTransaction([&](ExecutionContext* context) {
      return CallAndWait<int64_t>(
          context, [&](auto done) { store()->GetStableId(made, std::move(done)); }, &owner);
    });
    EXPECT_EQ(owner, stable_id) << "the file is a second item";
  }
  EXPECT_EQ(metrics_.failed_checks, std::vector<std::string>{});
}

// The cloud makes a copy from its source's bytes as the cloud holds them when it carries it out.
// A copy made on the device while the source's upload waits is made from the uploaded bytes: the
// search after an unknown outcome takes that file. A copy of bytes the cloud holds still refuses
// another device's file of the same name with other bytes.
TEST_F(PushTaskTest, ACopyOfUnknownOutcomeIsFoundWhenTheCloudMadeItFromTheSourcesNewerBytes) {
  const struct {
    const char* name;
    bool written;  // the source's new bytes wait in the queue when the copy is made
    bool made;     // the first copy's answer is 500; the cloud made it or not
    bool other_device;
  } cases[] = {
      {"the source's upload queued, made", true, true, false},
      {"bytes the cloud holds, another device's file of other bytes", false, false, true},
  };
  const std::string old_bytes = "the cloud's bytes";
  int round = 0;
  for (const auto& given : cases) {
    SCOPED_TRACE(given.name);
    ++round;
    const std::string source_id = "src" + std::to_string(round);
    Json::Value file;
    file["id"] = source_id;
    file["title"] = "source.txt";
    file["mimeType"] = "text/plain";
    file["parents"][0]["id"] = "top";
    file["content_base64"] = testing::Base64Encode(old_bytes);
    Json::Value seed;
    seed["files"].append(file);
    cloud_->Seed(seed);
    const Json::Value seeded = cloud_->State()["files"][source_id];
    Item source = File(source_id, "source.txt");
    source.set_etag(seeded["etag"].asString());
    source.set_md5_checksum(seeded["md5Checksum"].asString());
    source.set_file_size(std::stoll(seeded["fileSize"].asString()));
    const int64_t entry = 700 + round;
    const std::string bytes = given.written ? "the source's newer, longer bytes" : old_bytes;
    harness_->cache().PutEntry(entry, bytes);
    // A write leaves the size of the bytes it made on the item.
    if (given.written) SetLocalContentSize(static_cast<int64_t>(bytes.size()), &source);
    LocalContentEntry held;
    held.set_id(entry);
    StoreContentEntry(held, &source);
    const int64_t source_stable = PersistLocal(source);
    if (given.written) {
      Operation upload;
      upload.set_stable_id(source_stable);
      upload.mutable_content_upload()->mutable_content_entry()->set_id(entry);
      Queue({upload});
    }
    const std::string title = "copy " + std::to_string(round);
    if (given.other_device) {
      Json::Value other;
      other["id"] = "other" + std::to_string(round);
      other["title"] = title;
      other["mimeType"] = "text/plain";
      other["parents"][0]["id"] = "top";
      other["content_base64"] = testing::Base64Encode("another device's bytes");
      Json::Value more;
      more["files"].append(other);
      cloud_->Seed(more);
    }

    MutateItemRequest request;
    request.set_type(MutateItemRequest::COPY);
    request.set_source_id(source_id);
    request.set_title(title);
    request.add_parent("top");
    fenwel::ds::MutateItemResponse response;
    Status committed = UNKNOWN_STATUS;
    harness_->RunInContext([&](ExecutionContext* outer) {
      TransactionHelper helper(store());
      NotificationHelper collector([](const fenwel::ds::ListChangesResponse&) {});
      committed = helper.RunInTransaction(&collector, outer, [&](ExecutionContext* context) {
        std::unique_ptr<OperationQueue> queue;
        Status status = AcquireOperationQueue(store(), nullptr, &queue, context);
        if (status != SUCCESS) return status;
        CommitFlowServices services;
        services.transaction_helper = &helper;
        services.change_collector = &collector;
        services.metrics = &metrics_;
        services.local_store = store();
        services.platform = &platform_;
        services.content_cache = &harness_->cache();
        services.content_contexts = &contexts_;
        services.queue = queue.get();
        services.task_runner = harness_->store().runner();
        services.clock = &harness_->clock();
        status = RunCommitFlow(std::make_unique<MutateItemRequest>(request), {}, "", services,
                               &response, context);
        if (status != SUCCESS) return status;
        return ReleaseOperationQueue(&queue, store(), context);
      });
    });
    ASSERT_EQ(committed, SUCCESS);
    const int64_t copy_stable = response.item().stable_id();
    Json::Value answers(Json::arrayValue);
    answers[0]["status"] = 500;
    answers[0]["body"] = "backend error";
    answers[0]["carried_out"] = given.made;
    const std::string copy_path = "/fenwel/apiv2/files/" + source_id + "/copy";
    cloud_->Script(copy_path, answers, "POST");
    cloud_->Log(true);

    for (int pushes = 0; pushes < 6 && !StoredQueue().empty(); ++pushes) {
      SyncTaskResult pushed = Push();
      ASSERT_EQ(Merge(&pushed), SUCCESS);
      PassRetryWait();
    }
    EXPECT_TRUE(StoredQueue().empty());
    EXPECT_EQ(Sent(copy_path), given.made ? 1 : 2) << cloud_->Log().toStyledString();
    EXPECT_EQ(FilesTitled(title), given.other_device ? 2 : 1);
    OwnedItem stored;
    InTransaction([&](ExecutionContext* context) {
      return GetItemByStableIdAndWait(store(), context, &stored, copy_stable);
    });
    ASSERT_TRUE(stored);
    EXPECT_NE(stored->id(), "other" + std::to_string(round));
    EXPECT_EQ(cloud_->State()["files"][stored->id()]["title"].asString(), title);
  }
  EXPECT_EQ(metrics_.failed_checks, std::vector<std::string>{});
}

// A search for a copy's file that fails, answers garbage or pages past its bound tells nothing:
// the copy is not sent, and the search counts as one of its tries, so at the limit the copy fails
// and the user is told.
TEST_F(PushTaskTest, AFailedLookUpOfACopyCountsAsATryUpToTheLimit) {
  auto answers = [](int count, int status, const std::string& body) {
    Json::Value script(Json::arrayValue);
    for (int i = 0; i < count; ++i) {
      script[i]["status"] = status;
      script[i]["headers"]["Content-Type"] = "application/json";
      script[i]["body"] = body;
    }
    return script;
  };
  const struct {
    const char* name;
    Json::Value script;
  } cases[] = {
      {"500", answers(1, 500, "backend error")},
      {"not JSON", answers(1, 200, "<html>")},
      {"items of the wrong type", answers(1, 200, "{\"items\": 5}")},
      {"a file of the wrong type", answers(1, 200, "{\"items\": [\"made.txt\"]}")},
      {"too many pages", answers(PushTaskImpl::kMaxCopyLookUpPages, 200,
                                 "{\"items\": [], \"nextPageToken\": \"n\"}")},
  };
  int64_t stable_id = 500;
  for (const auto& given : cases) {
    SCOPED_TRACE(given.name);
    ++stable_id;
    const std::string title = "looked-" + std::to_string(stable_id) + ".txt";
    const std::vector<int64_t> ids = Queue({LocalCopy(stable_id, title)});
    auto amend = [&](Operation delta) {
      ASSERT_EQ(InTransaction([&](ExecutionContext* context) {
                  std::unique_ptr<OperationQueue> queue;
                  Status status = AcquireOperationQueue(store(), nullptr, &queue, context);
                  if (status != SUCCESS) return status;
                  status = queue->AddOperation(queue->FindOperation(ids[0]), std::move(delta));
                  if (status != SUCCESS) return status;
                  return ReleaseOperationQueue(&queue, store(), context);
                }),
                SUCCESS);
    };
    Operation unknown;
    unknown.set_outcome_unknown(true);
    amend(unknown);
    cloud_->Log(true);

    cloud_->Script("/fenwel/apiv2/files", given.script, "GET");
    SyncTaskResult first = Push();
    EXPECT_TRUE(first.processed_metadata_operation_ids.empty());
    ASSERT_EQ(Merge(&first), SUCCESS);
    ASSERT_EQ(StoredQueue().count(ids[0]), 1u);
    const Operation kept = StoredQueue().at(ids[0]);
    EXPECT_EQ(kept.state(), Operation::QUEUED);
    EXPECT_TRUE(kept.outcome_unknown());
    EXPECT_EQ(kept.retry_count(), 1);

    // At the limit, the next failed search gives the copy up.
    Operation tried;
    tried.set_retry_count(static_cast<int32_t>(kMaxOperationRetries));
    amend(tried);
    PassRetryWait();
    delegate_.activities.clear();
    cloud_->Script("/fenwel/apiv2/files", given.script, "GET");
    SyncTaskResult last = Push();
    EXPECT_TRUE(last.processed_metadata_operation_ids.empty());
    ASSERT_EQ(Merge(&last), SUCCESS);
    EXPECT_TRUE(StoredQueue().empty());
    int told = 0;
    for (const SyncEngineActivityNotification& note : delegate_.activities) {
      told += note.has_item_event() && note.item_event().type() == ItemEvent::ITEM_EVENT_4 &&
              note.item_event().status() != fenwel::ds::SUCCESS &&
              note.item_event().secondary_id() == ids[0];
    }
    EXPECT_EQ(told, 1);
    EXPECT_EQ(Sent("/fenwel/apiv2/files/a/copy"), 0) << cloud_->Log().toStyledString();
    EXPECT_EQ(FilesTitled(title), 0);
  }
}

// A copy goes alone: the bytes written to it after it was queued are not part of its request
// (which has no id to be sent under again), and follow, once it is merged, to the file it made.
TEST_F(PushTaskTest, ACopyGoesAloneAndItsBytesFollowToTheFileItMade) {
  const std::string bytes = testing::Base64Encode(std::string(3000, 'w'));
  const int64_t entry = 61;
  harness_->cache().PutEntry(entry, bytes);
  Operation copy = LocalCopy(161, "copy with bytes.txt");
  Operation upload;
  upload.set_stable_id(161);
  upload.mutable_content_upload()->mutable_content_entry()->set_id(entry);
  const std::vector<int64_t> ids = Queue({copy, upload});
  ASSERT_EQ(StoredQueue().at(ids[1]).predecessor_size(), 1);
  cloud_->Log(true);

  SyncTaskResult first = Push();
  EXPECT_EQ(first.status, SUCCESS);
  EXPECT_EQ(first.processed_metadata_operation_ids, std::vector<int64_t>{ids[0]});
  EXPECT_TRUE(first.processed_content_operation_ids.empty());
  EXPECT_EQ(Touched(cloud_->Log()), std::vector<std::string>{"POST a/copy"})
      << cloud_->Log().toStyledString();
  ASSERT_EQ(Merge(&first), SUCCESS);

  SyncTaskResult second = Push();
  EXPECT_EQ(second.status, SUCCESS);
  EXPECT_EQ(second.processed_content_operation_ids, std::vector<int64_t>{ids[1]});
  ASSERT_EQ(Merge(&second), SUCCESS);
  EXPECT_TRUE(StoredQueue().empty());
  ASSERT_EQ(FilesTitled("copy with bytes.txt"), 1);
  const Json::Value files = cloud_->State()["files"];
  for (const std::string& id : files.getMemberNames()) {
    if (files[id]["title"].asString() == "copy with bytes.txt") {
      EXPECT_EQ(files[id]["md5Checksum"].asString(), Md5Hex(bytes));
    }
  }
  EXPECT_FALSE(files["a"].isMember("md5Checksum")) << "the source took the copy's bytes";
  EXPECT_EQ(harness_->cache().open_handles(), 0u);
}

// A copy put back with the file its applied answer made is known by that file in the store, as a
// create by its reserved id: a fetch of the file before the copy settles finds the copy's item.
TEST_F(PushTaskTest, ACopyPutBackWithItsFileIsKnownByItInTheStore) {
  const std::vector<int64_t> ids = Queue({LocalCopy(170, "copy put back.txt")});
  ASSERT_EQ(InTransaction([&](ExecutionContext* context) {
              std::unique_ptr<OperationQueue> queue;
              Status status = AcquireOperationQueue(store(), nullptr, &queue, context);
              if (status != SUCCESS) return status;
              Operation delta;
              delta.set_state(Operation::PROCESSING);
              status = queue->AddOperation(queue->FindOperation(ids[0]), std::move(delta));
              if (status != SUCCESS) return status;
              return ReleaseOperationQueue(&queue, store(), context);
            }),
            SUCCESS);
  harness_->RunInContext([&](ExecutionContext* context) {
    PutBack({{ids[0], "made170"}}, Retries(), store(), nullptr, context);
  });
  const Operation kept = StoredQueue().at(ids[0]);
  EXPECT_EQ(kept.state(), Operation::QUEUED);
  EXPECT_EQ(kept.prefetched_id(), "made170");
  EXPECT_FALSE(kept.outcome_unknown());
  int64_t owner = 0;
  EXPECT_EQ(InTransaction([&](ExecutionContext* context) {
              return CallAndWait<int64_t>(
                  context, [&](auto answer) { store()->GetStableId("made170", std::move(answer)); },
                  &owner);
            }),
            SUCCESS);
  EXPECT_EQ(owner, 170);
}

// A copy whose answer step ran, queued again before its merge settled it (a kill, a failed
// merge), is settled with the file the cloud made and never sent again: a copy has no reserved
// id, so a second send would be a second file.
TEST_F(PushTaskTest, ACopyWhoseAnswerWasAppliedIsNeverSentAgain) {
  const std::string title = "copied once.txt";
  const std::vector<int64_t> ids = Queue({LocalCopy(140, title)});
  cloud_->Log(true);
  SyncTaskResult first = Push();
  ASSERT_EQ(first.status, SUCCESS);
  EXPECT_EQ(first.processed_metadata_operation_ids, ids);

  SyncTaskResult again;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // What the start-up task does with an operation a kill left PROCESSING.
    ASSERT_EQ(InTransaction([&](ExecutionContext* context) {
                std::unique_ptr<OperationQueue> queue;
                Status status = AcquireOperationQueue(store(), nullptr, &queue, context);
                if (status != SUCCESS) return status;
                Operation delta;
                delta.set_state(Operation::QUEUED);
                status = queue->AddOperation(queue->FindOperation(ids[0]), std::move(delta));
                if (status != SUCCESS) return status;
                return ReleaseOperationQueue(&queue, store(), context);
              }),
              SUCCESS);
    again = Push();
    EXPECT_EQ(again.status, SUCCESS);
    EXPECT_EQ(again.processed_metadata_operation_ids, ids);
  }
  ASSERT_EQ(Merge(&again), SUCCESS);
  EXPECT_TRUE(StoredQueue().empty());
  EXPECT_EQ(Sent("/fenwel/apiv2/files/a/copy"), 1) << cloud_->Log().toStyledString();
  EXPECT_EQ(FilesTitled(title), 1);
}

// One failed store commit at each commit of a push and its merge in turn, the copy beside a
// rename, with the engine going on in the process or started again (which puts back what was left
// PROCESSING and forgets what the process kept): the cloud makes the copy once and both land.
TEST_F(PushTaskTest, OneFailedCommitAtEachStepOfAPushAndItsMergeMakesACopyOnce) {
  constexpr int kSteps = 10;
  constexpr int kRounds = 4;
  int64_t stable_id = 300;
  for (const bool restart : {false, true}) {
    for (int passing = 0; passing < kSteps; ++passing) {
      const std::string tag = std::to_string(restart) + "-" + std::to_string(passing);
      SCOPED_TRACE(tag);
      const std::string title = "copy " + tag;
      Queue({LocalCopy(++stable_id, title), Rename("b", "B " + tag)});
      cloud_->Log(true);
      testing::FaultyStore* sqlite = harness_->store().sqlite();
      sqlite->commits_to_pass = passing;
      sqlite->commits_to_fail = 1;
      sqlite->fail_commit = DATABASE_IO_ERROR;
      testing::ScopedLogCapture log;
      for (int round = 0; round < kRounds + 2; ++round) {
        if (round == kRounds) {
          sqlite->fail_commit = SUCCESS;
          sqlite->commits_to_pass = 0;
          sqlite->commits_to_fail = 0;
        }
        // A put-back counts the cut try: its wait passes first.
        PassRetryWait();
        SyncTaskResult pushed = Push();
        Merge(&pushed);
        if (!restart) continue;
        // The start-up task, whose own commits this test does not fail.
        environment_.put_back = std::make_shared<PutBackList>();
        const int held = sqlite->fail_commit.exchange(SUCCESS);
        ASSERT_EQ(InTransaction([&](ExecutionContext* context) {
                    std::unique_ptr<OperationQueue> queue;
                    Status status = AcquireOperationQueue(store(), nullptr, &queue, context);
                    if (status == SUCCESS) status = PutBackAllInQueue(Retries(), queue.get());
                    if (status != SUCCESS) return status;
                    return ReleaseOperationQueue(&queue, store(), context);
                  }),
                  SUCCESS);
        sqlite->fail_commit = held;
      }
      EXPECT_TRUE(StoredQueue().empty());
      EXPECT_EQ(Sent("/fenwel/apiv2/files/a/copy"), 1) << cloud_->Log().toStyledString();
      EXPECT_EQ(FilesTitled(title), 1);
      EXPECT_EQ(cloud_->State()["files"]["b"]["title"].asString(), "B " + tag);
    }
  }
}

// One failed store commit at each commit of a push and its merge in turn, beside a rename: a
// create that takes its reserved id in the push and a resumable upload that records its session.
// A failure of the device's own store fails no operation: the create is made once and its item
// kept, the bytes and the rename land.
TEST_F(PushTaskTest, OneFailedCommitAtEachStepOfAPushAndItsMergeFailsNoOperation) {
  constexpr int kSteps = 12;
  constexpr int kRounds = 4;
  options_.set_resumable_upload_minimum_size_bytes(64);
  short_store_->Initialize(options_, {}, false, nullptr, harness_->store().runner(), nullptr,
                           [](Status) {});
  int64_t stable_id = 400;
  int64_t entry = 400;
  for (int passing = 0; passing < kSteps; ++passing) {
    const std::string tag = std::to_string(passing);
    SCOPED_TRACE("commits passing before the failure: " + tag);
    const std::string title = "made " + tag;
    ++stable_id;
    Item local = File("local-" + std::to_string(stable_id), title);
    local.set_stable_id(stable_id);
    PersistLocal(local);
    EXPECT_EQ(InTransaction([&](ExecutionContext* context) {
                return CallAndWait<>(context, [&](auto answer) {
                  store()->MarkStableIdAsLocal(stable_id, true, std::move(answer));
                });
              }),
              SUCCESS);
    Operation create;
    create.set_stable_id(stable_id);
    *create.mutable_final_item() = State(stable_id, title);
    const std::string bytes = testing::Base64Encode(std::string(3000, 'a' + passing));
    harness_->cache().PutEntry(++entry, bytes);
    Item written = File("a", "Ta");
    written.set_stable_id(stable_["a"]);
    written.set_etag("\"e1\"");
    SetContentCacheId(entry, &written);
    SetLocalOnlyInt64Property(kLocalContentSizeKey, static_cast<int64_t>(bytes.size()), &written);
    PersistLocal(written);
    Operation upload;
    upload.set_stable_id(stable_["a"]);
    upload.mutable_content_upload()->mutable_content_entry()->set_id(entry);
    Queue({create, upload, Rename("b", "B " + tag)});
    testing::FaultyStore* sqlite = harness_->store().sqlite();
    sqlite->commits_to_pass = passing;
    sqlite->commits_to_fail = 1;
    sqlite->fail_commit = DATABASE_IO_ERROR;
    testing::ScopedLogCapture log;
    for (int round = 0; round < kRounds + 2; ++round) {
      if (round == kRounds) {
        sqlite->fail_commit = SUCCESS;
        sqlite->commits_to_pass = 0;
        sqlite->commits_to_fail = 0;
      }
      PassRetryWait();
      SyncTaskResult pushed = Push();
      Merge(&pushed);
    }
    EXPECT_TRUE(StoredQueue().empty());
    EXPECT_EQ(FilesTitled(title), 1);
    const Json::Value state = cloud_->State();
    EXPECT_EQ(state["files"]["b"]["title"].asString(), "B " + tag);
    EXPECT_TRUE(state["content"]["a"].asString() == testing::Base64Encode(bytes))
        << "the cloud holds other bytes";
    OwnedItem stored;
    InTransaction([&](ExecutionContext* context) {
      return GetItemByStableIdAndWait(store(), context, &stored, stable_id);
    });
    ASSERT_TRUE(stored) << "the create's item is gone";
    EXPECT_FALSE(stored->is_tombstone());
    EXPECT_FALSE(stored->id().rfind("local-", 0) == 0) << stored->id();
  }
}

// An update answered 200 without a file, or with a file without an id, is not done: the
// rename goes again (the same state, so a send the cloud did carry out changes nothing), and
// the device and the cloud agree once it is answered with the file.
TEST_F(PushTaskTest, AnUpdateAnsweredWithoutAFileGoesAgain) {
  const char* bodies[] = {"{}", "null", "{\"kind\": \"fenwel#file\", \"title\": \"B2\"}"};
  int round = 0;
  for (const char* body : bodies) {
    SCOPED_TRACE(body);
    const std::string to = "renamed " + std::to_string(++round);
    AnswerOk("/fenwel/apiv2/files/b", body, "PUT");
    Operation rename = Rename("b", to);
    const std::vector<int64_t> ids = Queue({rename});

    SyncTaskResult first = Push();
    EXPECT_EQ(first.status, TEMPORARILY_UNAVAILABLE);
    EXPECT_TRUE(first.processed_metadata_operation_ids.empty());
    ASSERT_EQ(Merge(&first), SUCCESS);
    ASSERT_EQ(StoredQueue().count(ids[0]), 1u);
    EXPECT_EQ(StoredQueue().at(ids[0]).state(), Operation::QUEUED);

    PassRetryWait();
    SyncTaskResult second = Push();
    EXPECT_EQ(second.status, SUCCESS);
    EXPECT_EQ(second.processed_metadata_operation_ids, ids);
    ASSERT_EQ(Merge(&second), SUCCESS);
    EXPECT_TRUE(StoredQueue().empty());
    EXPECT_EQ(cloud_->State()["files"]["b"]["title"].asString(), to);
  }
}

// A copy answered with its source's file names a file the store knows as another item: only the
// copy's own call failed, so the answer step still settles the rest of the push, once; the copy,
// not made, is searched for and goes again.
TEST_F(PushTaskTest, ACopyAnsweredWithItsSourceFailsOnlyItself) {
  AnswerOk("/fenwel/apiv2/files/a/copy", cloud_->State()["files"]["a"].toStyledString(), "POST");
  const std::vector<int64_t> ids = Queue({LocalCopy(150, "copy of a"), Rename("b", "B2")});
  cloud_->Log(true);

  std::vector<int64_t> done;
  for (int push = 0; push < 3; ++push) {
    SyncTaskResult result = Push();
    done.insert(done.end(), result.processed_metadata_operation_ids.begin(),
                result.processed_metadata_operation_ids.end());
    ASSERT_EQ(Merge(&result), SUCCESS);
    PassRetryWait();
  }
  EXPECT_EQ(done, (std::vector<int64_t>{ids[1], ids[0]}));
  EXPECT_TRUE(StoredQueue().empty());
  EXPECT_EQ(cloud_->State()["files"]["b"]["title"].asString(), "B2");
  EXPECT_EQ(Sent("/fenwel/apiv2/files/a/copy"), 2) << cloud_->Log().toStyledString();
  EXPECT_EQ(Sent("/fenwel/apiv2/files/b"), 1);
  EXPECT_EQ(FilesTitled("copy of a"), 1);
  // The store still knows the source as itself.
  int64_t source = 0;
  EXPECT_EQ(InTransaction([&](ExecutionContext* context) {
              return CallAndWait<int64_t>(
                  context, [&](auto answer) { store()->GetStableId("a", std::move(answer)); },
                  &source);
            }),
            SUCCESS);
  EXPECT_EQ(source, stable_["a"]);
}

TEST_F(PushTaskTest, AResumableUploadRecordsItsUrlAndSendsTheBytes) {
  options_.set_resumable_upload_minimum_size_bytes(64);
  short_store_->Initialize(options_, {}, false, nullptr, harness_->store().runner(), nullptr,
                           [](Status) {});
  const std::string bytes = testing::Base64Encode(std::string(3000, 'r'));
  harness_->cache().PutEntry(41, bytes);
  Operation upload;
  upload.set_stable_id(stable_["a"]);
  upload.mutable_content_upload()->mutable_content_entry()->set_id(41);
  const std::vector<int64_t> ids = Queue({upload});
  SyncTaskResult result = Push();
  EXPECT_EQ(result.status, SUCCESS);
  EXPECT_EQ(result.processed_content_operation_ids, ids);
  const std::string url = StoredQueue().at(ids[0]).content_upload().opaque_text_10();
  EXPECT_NE(url.find("upload_id="), std::string::npos) << url;
  EXPECT_EQ(cloud_->State()["files"]["a"]["md5Checksum"].asString(), Md5Hex(bytes));
  EXPECT_EQ(harness_->cache().open_handles(), 0u);
}

// Content written while the item's create was on its way; the create left the queue, but its
// answer gave the merge no file, so the stored item keeps its local id and its mark. No merge will
// give it the cloud id now: the bytes go at once to the id the create reserved (in one request or
// a resumable session), never to the local id nor to a file of their own; with no id reserved
// they fail, and neither case holds back what is queued behind them or shrinks the batch.
TEST_F(PushTaskTest, AnUploadWhoseCreateLeftTheQueueUnmergedGoesToItsReservedIdOrFails) {
  struct Case {
    const char* name;
    int64_t resumable_minimum;
    bool reserved;
  };
  for (const Case& test : {Case{"one request", 1 << 20, true}, Case{"resumable", 64, true},
                           Case{"no id reserved", 1 << 20, false}}) {
    SCOPED_TRACE(test.name);
    options_.set_resumable_upload_minimum_size_bytes(test.resumable_minimum);
    short_store_->Initialize(options_, {}, false, nullptr, harness_->store().runner(), nullptr,
                             [](Status) {});
    const int64_t stable_id = test.reserved ? (test.resumable_minimum > 64 ? 85 : 86) : 88;
    const std::string cloud_id = "g" + std::to_string(stable_id);
    Json::Value seed;
    seed["files"][0]["id"] = cloud_id;
    seed["files"][0]["title"] = "late.bin";
    seed["files"][0]["mimeType"] = "text/plain";
    cloud_->Seed(seed);
    Item local = File("local-" + std::to_string(stable_id), "late.bin");
    local.set_stable_id(stable_id);
    PersistLocal(local);
    if (test.reserved) {
      EXPECT_EQ(
          InTransaction([&](ExecutionContext* context) {
            return CallAndWait<>(context, [&](auto done) {
              store()->PersistStableIdToItemIdMappings({{stable_id, cloud_id}}, std::move(done));
            });
          }),
          SUCCESS);
    }
    // Until its create is merged, the item stays marked local.
    EXPECT_EQ(InTransaction([&](ExecutionContext* context) {
                return CallAndWait<>(context, [&](auto done) {
                  store()->MarkStableIdAsLocal(stable_id, true, std::move(done));
                });
              }),
              SUCCESS);
    const std::string bytes = testing::Base64Encode(std::string(3000, 'w'));
    harness_->cache().PutEntry(stable_id, bytes);
    Operation upload;
    upload.set_stable_id(stable_id);
    upload.mutable_content_upload()->mutable_content_entry()->set_id(stable_id);
    const int32_t batch = short_store_->GetMaxBatchSize();
    const std::vector<int64_t> ids = Queue({upload, Rename("b", std::string("B") + test.name)});
    cloud_->Log(true);

    SyncTaskResult sent = Push();
    EXPECT_EQ(sent.processed_metadata_operation_ids, std::vector<int64_t>{ids[1]});
    const std::vector<std::string> touched = Touched(cloud_->Log());
    const Json::Value files = cloud_->State()["files"];
    for (const std::string& id : files.getMemberNames()) {
      EXPECT_NE(files[id]["title"].asString(), "Untitled") << id;
    }
    if (test.reserved) {
      EXPECT_EQ(sent.status, SUCCESS);
      EXPECT_EQ(sent.processed_content_operation_ids, std::vector<int64_t>{ids[0]});
      for (const std::string& one : touched) {
        if (one.find(' ') == std::string::npos || one.substr(one.find(' ') + 1) == "b") continue;
        EXPECT_EQ(one.substr(one.find(' ') + 1), cloud_id);
      }
      EXPECT_EQ(files[cloud_id]["md5Checksum"].asString(), Md5Hex(bytes));
      EXPECT_GE(short_store_->GetMaxBatchSize(), batch);
      Erase(ids[0]);
    } else {
      // Failed for good, so the revert flow undoes it (and keeps its bytes); nothing was sent.
      EXPECT_EQ(sent.status, kNotPushable);
      EXPECT_TRUE(sent.processed_content_operation_ids.empty());
      for (const std::string& one : touched) EXPECT_EQ(one.substr(one.find(' ') + 1), "b");
      const Operation failed = StoredQueue().at(ids[0]);
      EXPECT_EQ(failed.state(), Operation::FAILED);
      EXPECT_EQ(failed.failed_status(), static_cast<fenwel::ds::ResultStatus>(kNotPushable));
      EXPECT_EQ(failed.failure_source(), Operation::GENERAL_FAILURE);
      EXPECT_FALSE(files[cloud_id].isMember("md5Checksum"));
      Erase(ids[0]);
    }
    Erase(ids[1]);
    EXPECT_EQ(harness_->cache().open_handles(), 0u);
    EXPECT_TRUE(StoredQueue().empty());
  }
}

// A mutation answer naming a parent without its id is a file the store cannot take: that one
// change is dropped and logged, its operation settles as for an answer without a file, and the
// merge of the batch stores the rest, leaving nothing in flight.
TEST_F(PushTaskTest, AnAnswerWithAParentWithoutAnIdCostsOnlyItsOwnChange) {
  for (const char* parent : {"{}", "{\"id\": null}", "{\"id\": \"\"}"}) {
    SCOPED_TRACE(parent);
    Json::Value answers(Json::arrayValue);
    answers[0]["status"] = 200;
    answers[0]["headers"]["Content-Type"] = "application/json";
    answers[0]["body"] = std::string(
                             "{\"kind\": \"fenwel#file\", \"id\": \"b\", \"title\": "
                             "\"B2\", \"mimeType\": \"text/plain\", \"parents\": [") +
                         parent + "]}";
    cloud_->Script("/fenwel/apiv2/files/b", answers, "PUT");
    const std::vector<int64_t> ids =
        Queue({Rename("a", "A2"), Rename("b", "B2"), Rename("c", "C2")});
    testing::ScopedLogCapture log;
    SyncTaskResult result = Push();
    EXPECT_EQ(result.processed_metadata_operation_ids, ids);
    for (const auto& change : result.changes) {
      ASSERT_TRUE(change->has_item());
      EXPECT_FALSE(HasParentWithoutId(change->item())) << change->item().id();
    }
    EXPECT_EQ(result.changes.size(), 2u);
    EXPECT_TRUE(log.sink().Contains("Dropping an answered item with a parent without an id: b"));
    EXPECT_EQ(Merge(&result), SUCCESS);
    EXPECT_TRUE(StoredQueue().empty());
    std::map<std::string, std::string> titles;
    for (const char* id : {"a", "b", "c"}) {
      InTransaction([&](ExecutionContext* context) {
        OwnedItem item;
        Status status = GetItemByStableIdAndWait(store(), context, &item, stable_[id]);
        if (item) titles[id] = item->title();
        return status;
      });
    }
    EXPECT_EQ(titles["a"], "A2");
    EXPECT_EQ(titles["c"], "C2");
    EXPECT_NE(titles["b"], "");
    for (const char* id : {"a", "b", "c"}) {
      Item back = File(id, std::string("T") + id);
      back.set_stable_id(stable_[id]);
      back.set_etag("\"e1\"");
      PersistLocal(back);
    }
  }
}

// An upload the cloud took but answered with a file the client cannot read (under a parent
// without an id): the bytes are up, so the upload is done and its content released, but the
// answer is logged and stores nothing; the merge leaves the item as it was, with no check failed
// and nothing left in flight. Answered with no file id, or no file, the upload names no file it
// went to: it goes again, and the next push's answer settles it.
TEST_F(PushTaskTest, AnUploadAnsweredWithAFileItCannotReadIsDoneAndStoresNothing) {
  const struct {
    const char* name;
    const char* body;
    bool again;
  } cases[] = {
      {"a parent without an id",
       "{\"kind\": \"fenwel#file\", \"id\": \"a\", \"title\": \"Renamed\", "
       "\"mimeType\": \"text/plain\", \"parents\": [{}]}",
       false},
      {"no id", "{\"kind\": \"fenwel#file\", \"title\": \"Renamed\"}", true},
      {"an empty file", "{}", true},
      {"null", "null", true},
  };
  int64_t entry = 60;
  for (const bool resumable : {false, true}) {
    if (resumable) {
      options_.set_resumable_upload_minimum_size_bytes(64);
      short_store_->Initialize(options_, {}, false, nullptr, harness_->store().runner(), nullptr,
                               [](Status) {});
    }
    for (const auto& test : cases) {
      SCOPED_TRACE(std::string(test.name) + (resumable ? ", resumable" : ", in a batch"));
      Json::Value answers(Json::arrayValue);
      // A resumable upload first asks for its session, which goes as usual.
      if (resumable) answers.append(Json::Value(Json::objectValue))["apply"] = true;
      Json::Value& answer = answers.append(Json::Value(Json::objectValue));
      answer["status"] = 200;
      answer["headers"]["Content-Type"] = "application/json";
      answer["body"] = test.body;
      cloud_->Script("/upload/fenwel/apiv2/files/a", answers, "PUT");
      const std::string bytes = resumable ? testing::Base64Encode(std::string(3000, 'u'))
                                          : "bytes for " + std::string(test.name);
      ++entry;
      harness_->cache().PutEntry(entry, bytes);
      Item item = File("a", "Ta");
      item.set_stable_id(stable_["a"]);
      item.set_etag("\"e1\"");
      SetContentCacheId(entry, &item);
      SetLocalOnlyInt64Property(kLocalContentSizeKey, static_cast<int64_t>(bytes.size()), &item);
      PersistLocal(item);
      Operation upload;
      upload.set_stable_id(stable_["a"]);
      upload.mutable_content_upload()->mutable_content_entry()->set_id(entry);
      const std::vector<int64_t> ids = Queue({upload, Rename("b", std::string("B") + test.name)});
      metrics_.failed_checks.clear();
      testing::ScopedLogCapture log;
      TestUploadGuard guard;

      SyncTaskResult result = Push({}, &guard);
      if (test.again) {
        EXPECT_EQ(result.status, TEMPORARILY_UNAVAILABLE);
        EXPECT_TRUE(result.processed_content_operation_ids.empty());
        EXPECT_EQ(result.processed_metadata_operation_ids, std::vector<int64_t>{ids[1]});
        EXPECT_TRUE(log.sink().Contains("Answer without the file of item"));
        EXPECT_EQ(Merge(&result), SUCCESS);
        EXPECT_EQ(StoredQueue().at(ids[0]).state(), Operation::QUEUED);
        PassRetryWait();
        result = Push({}, &guard);
        EXPECT_EQ(result.status, SUCCESS) << cloud_->Log().toStyledString();
        EXPECT_EQ(result.processed_content_operation_ids, std::vector<int64_t>{ids[0]});
        EXPECT_EQ(Merge(&result), SUCCESS);
        EXPECT_TRUE(StoredQueue().empty());
        EXPECT_EQ(cloud_->State()["content"]["a"].asString(), testing::Base64Encode(bytes));
        EXPECT_EQ(harness_->cache().open_handles(), 0u);
        continue;
      }
      EXPECT_EQ(result.processed_content_operation_ids, std::vector<int64_t>{ids[0]});
      EXPECT_EQ(result.processed_metadata_operation_ids, std::vector<int64_t>{ids[1]});
      ASSERT_EQ(result.changes.size(), 1u);
      EXPECT_EQ(result.changes[0]->item().id(), "b");
      EXPECT_TRUE(log.sink().Contains("Upload answered with a file the store cannot take"));
      EXPECT_EQ(Merge(&result), SUCCESS);
      EXPECT_TRUE(metrics_.failed_checks.empty()) << metrics_.failed_checks.front();
      EXPECT_TRUE(StoredQueue().empty());
      EXPECT_EQ(harness_->cache().open_handles(), 0u);
      OwnedItem stored;
      InTransaction([&](ExecutionContext* context) {
        return GetItemByStableIdAndWait(store(), context, &stored, stable_["a"]);
      });
      ASSERT_TRUE(stored);
      EXPECT_EQ(stored->id(), "a");
      EXPECT_EQ(stored->title(), "Ta");
      EXPECT_FALSE(stored->trashed());
      EXPECT_FALSE(HasLocalProperty(kLocalContentSizeKey, *stored));
    }
  }
}

// A create answered with a file under a parent without an id: the merge stores no change of the
// item, yet the create is done and the item is the file of its reserved id. What the user does
// with it next goes there; it neither waits for an id nor fails as a change of a local-only item.
TEST_F(PushTaskTest, AfterACreateWhoseAnswerCannotBeStoredTheItemsNextChangesGo) {
  constexpr int64_t kStableId = 79;
  Json::Value seed;
  seed["files"][0]["id"] = "g79";
  seed["files"][0]["title"] = "made.txt";
  seed["files"][0]["mimeType"] = "text/plain";
  cloud_->Seed(seed);
  Json::Value answers(Json::arrayValue);
  answers[0]["status"] = 200;
  answers[0]["headers"]["Content-Type"] = "application/json";
  answers[0]["body"] =
      "{\"kind\": \"fenwel#file\", \"id\": \"g79\", \"title\": \"made.txt\", "
      "\"mimeType\": \"text/plain\", \"parents\": [{}]}";
  cloud_->Script("/fenwel/apiv2/files", answers, "POST");
  Item local = File("local-79", "made.txt");
  local.set_stable_id(kStableId);
  PersistLocal(local);
  EXPECT_EQ(InTransaction([&](ExecutionContext* context) {
              Status status = CallAndWait<>(context, [&](auto answer) {
                store()->MarkStableIdAsLocal(kStableId, true, std::move(answer));
              });
              if (status != SUCCESS) return status;
              return CallAndWait<>(context, [&](auto answer) {
                store()->PersistStableIdToItemIdMappings({{kStableId, "g79"}}, std::move(answer));
              });
            }),
            SUCCESS);
  Operation create;
  create.set_stable_id(kStableId);
  create.set_prefetched_id("g79");
  *create.mutable_final_item() = State(kStableId, "made.txt");
  const std::vector<int64_t> created = Queue({create});
  SyncTaskResult pushed = Push();
  EXPECT_EQ(pushed.processed_metadata_operation_ids, created);
  EXPECT_TRUE(pushed.changes.empty());
  ASSERT_EQ(Merge(&pushed), SUCCESS);
  EXPECT_TRUE(StoredQueue().empty());

  Operation rename;
  rename.set_stable_id(kStableId);
  *rename.mutable_initial_item() = State(kStableId, "made.txt");
  *rename.mutable_final_item() = State(kStableId, "renamed.txt");
  rename.set_opaque_value_16(harness_->clock().WallMicros() / 1000);
  const std::vector<int64_t> renamed = Queue({rename});
  cloud_->Log(true);
  SyncTaskResult next = Push();
  EXPECT_EQ(next.status, SUCCESS);
  EXPECT_EQ(next.processed_metadata_operation_ids, renamed);
  EXPECT_EQ(Touched(cloud_->Log()), std::vector<std::string>{"PUT g79"});
  EXPECT_EQ(cloud_->State()["files"]["g79"]["title"].asString(), "renamed.txt");
  ASSERT_EQ(Merge(&next), SUCCESS);
  EXPECT_TRUE(StoredQueue().empty());
}

// The create was merged (the item is no longer marked local), but a local delete queued behind
// the upload kept the merge from writing the row, so the row still has its local id: the bytes go
// to the cloud id the store maps the item to, where before they waited for a row that never
// changes, holding the delete behind them.
TEST_F(PushTaskTest, AnUploadWhoseCreateIsMergedGoesToTheMappedIdWhileItsRowKeepsTheLocalOne) {
  constexpr int64_t kStableId = 87;
  const std::string cloud_id = "g87";
  Json::Value seed;
  seed["files"][0]["id"] = cloud_id;
  seed["files"][0]["title"] = "doomed.bin";
  seed["files"][0]["mimeType"] = "text/plain";
  cloud_->Seed(seed);
  Item local = File("local-87", "doomed.bin");
  local.set_stable_id(kStableId);
  PersistLocal(local);
  EXPECT_EQ(InTransaction([&](ExecutionContext* context) {
              return CallAndWait<>(context, [&](auto done) {
                store()->PersistStableIdToItemIdMappings({{kStableId, cloud_id}}, std::move(done));
              });
            }),
            SUCCESS);
  const std::string bytes = testing::Base64Encode(std::string(2000, 'd'));
  harness_->cache().PutEntry(kStableId, bytes);
  Operation upload;
  upload.set_stable_id(kStableId);
  upload.mutable_content_upload()->mutable_content_entry()->set_id(kStableId);
  const std::vector<int64_t> ids = Queue({upload});
  cloud_->Log(true);

  SyncTaskResult sent = Push();
  EXPECT_EQ(sent.status, SUCCESS);
  EXPECT_EQ(sent.processed_content_operation_ids, ids);
  const std::vector<std::string> touched = Touched(cloud_->Log());
  ASSERT_FALSE(touched.empty());
  for (const std::string& line : touched) EXPECT_EQ(line.substr(line.find(' ') + 1), cloud_id);
  EXPECT_EQ(cloud_->State()["files"][cloud_id]["md5Checksum"].asString(), Md5Hex(bytes));
  const Json::Value files = cloud_->State()["files"];
  for (const std::string& id : files.getMemberNames()) {
    EXPECT_NE(files[id]["title"].asString(), "Untitled") << id;
  }
  EXPECT_EQ(harness_->cache().open_handles(), 0u);
}

TEST_F(PushTaskTest, TheUploadGuardHoldsContentBackUntilItMayGo) {
  harness_->cache().PutEntry(42, "swapped content");
  Operation upload;
  upload.set_stable_id(stable_["a"]);
  upload.mutable_content_upload()->mutable_content_entry()->set_id(42);
  const std::vector<int64_t> ids = Queue({upload});
  TestUploadGuard guard;
  guard.allow = false;
  SyncTaskResult held = Push({}, &guard);
  EXPECT_EQ(held.status, SUCCESS);
  EXPECT_TRUE(Touched(cloud_->Log(true)).empty());
  EXPECT_EQ(StoredQueue().at(ids[0]).state(), Operation::QUEUED);
  EXPECT_TRUE(guard.uploaded.empty());

  guard.allow = true;
  SyncTaskResult sent = Push({}, &guard);
  EXPECT_EQ(sent.status, SUCCESS);
  EXPECT_EQ(sent.processed_content_operation_ids, ids);
  EXPECT_EQ(guard.uploaded, std::vector<std::string>{"a:42"});
  EXPECT_EQ(cloud_->State()["files"]["a"]["md5Checksum"].asString(), Md5Hex("swapped content"));
}

TEST_F(PushTaskTest, TheEtagGoesUntilTwentyPreconditionFailuresInARow) {
  for (int64_t count : {19, 20}) {
    SCOPED_TRACE(count);
    Operation op = Rename("a", "A" + std::to_string(count));
    op.mutable_final_item()->set_etag("\"e1\"");
    op.mutable_initial_item()->set_etag("\"e1\"");
    op.set_precondition_failed_count(count);
    const std::vector<int64_t> ids = Queue({op});
    testing::ScopedLogCapture log;
    SyncTaskResult result = Push();
    EXPECT_EQ(result.status, SUCCESS);
    const Json::Value requests = cloud_->Log(true);
    const Json::Value* part = PartFor(requests, "a");
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(Header(*part, "If-Match").empty(), count >= 20);
    EXPECT_EQ(log.sink().Contains("Operation has failed more than 20 times in a row"), count >= 20);
    EXPECT_EQ(StoredQueue().at(ids[0]).precondition_failed_count(), 0);
    // Done: the merge erases it; here it goes so the next round starts clean.
    Erase(ids[0]);
  }
}

// A create answered 200 without a file and a rename answered 500, both for good, at the
// product's back-off: each push tick sends only what is due, the wait grows from try to try
// across ticks, and at the limit each operation fails for good, told once, and is never sent
// again.
// The cloud store's write bucket refills on the task runner's own time; kept full here, it does
// not make simulated days of failed sends wait in real time.
class PushTaskRetryTest : public PushTaskTest {
 protected:
  void SetUp() override {
    options::TokenBucketOptions* bucket = options_.mutable_write_token_bucket_options();
    bucket->set_min_qps(1000);
    bucket->set_max_qps(1000);
    bucket->set_decrease_interval_ms(std::numeric_limits<int32_t>::max());
    PushTaskTest::SetUp();
  }
};

TEST_F(PushTaskRetryTest, RetriesBackOffAcrossPushTicksAndEndAtTheirLimitOnce) {
  const int64_t stable_id = 140;
  const std::string reserved = "g140";
  Item local = File("local-140", "made.txt");
  local.set_stable_id(stable_id);
  PersistLocal(local);
  ASSERT_EQ(
      InTransaction([&](ExecutionContext* context) {
        Status status = CallAndWait<>(context, [&](auto answer) {
          store()->MarkStableIdAsLocal(stable_id, true, std::move(answer));
        });
        if (status != SUCCESS) return status;
        return CallAndWait<>(context, [&](auto answer) {
          store()->PersistStableIdToItemIdMappings({{stable_id, reserved}}, std::move(answer));
        });
      }),
      SUCCESS);
  Json::Value empty(Json::arrayValue);
  Json::Value broken(Json::arrayValue);
  for (int i = 0; i < kMaxOperationRetries + 10; ++i) {
    empty[i]["status"] = 200;
    empty[i]["headers"]["Content-Type"] = "application/json";
    empty[i]["body"] = "{}";
    broken[i]["status"] = 500;
    broken[i]["reason"] = "backendError";
    broken[i]["message"] = "backendError";
  }
  cloud_->Script("/fenwel/apiv2/files", empty, "POST");
  cloud_->Script("/fenwel/apiv2/files/b", broken, "PUT");
  Operation create;
  create.set_stable_id(stable_id);
  create.set_prefetched_id(reserved);
  *create.mutable_final_item() = State(stable_id, "made.txt");
  const std::vector<int64_t> ids = Queue({create, Rename("b", "B2")});
  cloud_->Log(true);

  // Push ticks every 30 s for the first two hours, then every ten minutes, for two days.
  constexpr int64_t kTickMs = 30000;
  constexpr int64_t kLateTickMs = 600000;
  constexpr int64_t kDayMs = 24 * 3600 * 1000;
  int creates_in_first_minute = 0;
  for (int64_t elapsed = 0; elapsed <= 2 * kDayMs;) {
    SyncTaskResult result = Push();
    ASSERT_EQ(Merge(&result), SUCCESS);
    if (elapsed == 60000) creates_in_first_minute = Sent("/fenwel/apiv2/files");
    const int64_t step = elapsed < 2 * 3600 * 1000 ? kTickMs : kLateTickMs;
    harness_->clock().AdvanceMillis(step);
    elapsed += step;
  }
  // The first minute's three ticks find the create due once each.
  EXPECT_EQ(creates_in_first_minute, 3);
  EXPECT_EQ(Sent("/fenwel/apiv2/files"), kMaxOperationRetries + 1);
  EXPECT_EQ(Sent("/fenwel/apiv2/files/b"), kMaxOperationRetries + 1);
  // Failed for good, the operations were undone and left the queue.
  EXPECT_TRUE(StoredQueue().empty());
  std::map<int64_t, int> failures_told;
  for (const SyncEngineActivityNotification& note : delegate_.activities) {
    if (note.has_item_event() && note.item_event().type() == ItemEvent::ITEM_EVENT_4 &&
        note.item_event().status() != fenwel::ds::SUCCESS) {
      ++failures_told[note.item_event().secondary_id()];
    }
  }
  EXPECT_EQ(failures_told, (std::map<int64_t, int>{{ids[0], 1}, {ids[1], 1}}));
}

// Every kind of request answered wrongly for good, in a batch beside a rename answered well: 200
// without a file, 200 with another file the store knows, a 500, a body cut by the connection.
// The wrong answer is never taken as done; the operation goes again on a push tick only once its
// wait is over, the wait growing from try to try across ticks; at the limit it fails, the user
// told then and not before, and the rename beside it went once.
enum WrongKind { kCreate, kRename, kMove, kTrash, kDelete, kUpload };
enum WrongAnswer { kEmpty, kOtherFile, kServerError, kCut };
struct WrongAnswerRow {
  WrongKind kind;
  WrongAnswer given;
  std::string name;  // "<kind>_<answer>"
};
void PrintTo(const WrongAnswerRow& row, std::ostream* out) { *out << row.name; }

// Every kind with every wrong answer; a delete takes no file from its answer, so a 200 whose
// body parses is done.
std::vector<WrongAnswerRow> WrongAnswerRows() {
  const std::vector<std::pair<WrongKind, const char*>> kinds = {
      {kCreate, "Create"}, {kRename, "Rename"}, {kMove, "Move"},
      {kTrash, "Trash"},   {kDelete, "Delete"}, {kUpload, "Upload"}};
  const std::vector<std::pair<WrongAnswer, const char*>> answers = {{kEmpty, "EmptyOk"},
                                                                    {kOtherFile, "AnotherFileOk"},
                                                                    {kServerError, "ServerError"},
                                                                    {kCut, "CutOk"}};
  std::vector<WrongAnswerRow> rows;
  for (const auto& [kind, kind_name] : kinds) {
    for (const auto& [given, given_name] : answers) {
      if (kind == kDelete && (given == kEmpty || given == kOtherFile)) continue;
      rows.push_back({kind, given, std::string(kind_name) + "_" + given_name});
    }
  }
  return rows;
}

class PushTaskWrongAnswerTest : public PushTaskRetryTest,
                                public ::testing::WithParamInterface<WrongAnswerRow> {};

TEST_P(PushTaskWrongAnswerTest, EveryKindAnsweredWronglyForGoodGoesAgainToItsBoundAlone) {
  Json::Value folder_seed;
  folder_seed["files"][0]["id"] = "fold";
  folder_seed["files"][0]["title"] = "folder fold";
  folder_seed["files"][0]["mimeType"] = kFolderMimeType;
  cloud_->Seed(folder_seed);
  const int64_t folder = PersistLocal(Folder("fold", root_));
  const WrongKind kind = GetParam().kind;
  const WrongAnswer given = GetParam().given;
  const std::string& tag = GetParam().name;
  const int64_t row = 401;
  const std::string target = "r" + std::to_string(row);
  Json::Value seed;
  seed["files"][0]["id"] = target;
  seed["files"][0]["title"] = "T" + target;
  seed["files"][0]["mimeType"] = "text/plain";
  seed["files"][0]["parents"][0]["id"] = "top";
  cloud_->Seed(seed);
  Item file = File(target, "T" + target);
  file.set_etag("\"e1\"");
  int64_t stable_id = PersistLocal(file);
  const std::string reserved = "g" + std::to_string(row);
  Operation op;
  op.set_stable_id(stable_id);
  *op.mutable_initial_item() = State(stable_id, "T" + target);
  *op.mutable_final_item() = State(stable_id, "T" + target);
  std::string path = "/fenwel/apiv2/files/" + target;
  const char* method = "PUT";
  switch (kind) {
    case kCreate: {
      stable_id = 1000 + row;
      Item local = File("local-" + std::to_string(stable_id), "made " + target);
      local.set_stable_id(stable_id);
      PersistLocal(local);
      ASSERT_EQ(
          InTransaction([&](ExecutionContext* context) {
            Status status = CallAndWait<>(context, [&](auto answer) {
              store()->MarkStableIdAsLocal(stable_id, true, std::move(answer));
            });
            if (status != SUCCESS) return status;
            return CallAndWait<>(context, [&](auto answer) {
              store()->PersistStableIdToItemIdMappings({{stable_id, reserved}}, std::move(answer));
            });
          }),
          SUCCESS);
      op = Operation();
      op.set_stable_id(stable_id);
      op.set_prefetched_id(reserved);
      *op.mutable_final_item() = State(stable_id, "made " + target);
      path = "/fenwel/apiv2/files";
      method = "POST";
      break;
    }
    case kRename:
      op.mutable_final_item()->set_title("renamed " + target);
      break;
    case kMove:
      op.mutable_final_item()->clear_parent_stable_id();
      op.mutable_final_item()->add_parent_stable_id(folder);
      break;
    case kTrash:
      op.mutable_final_item()->set_trashed(true);
      break;
    case kDelete:
      op.clear_final_item();
      method = "DELETE";
      break;
    case kUpload: {
      const int64_t entry = row;
      const std::string bytes = "bytes of " + target;
      harness_->cache().PutEntry(entry, bytes);
      SetContentCacheId(entry, &file);
      SetLocalOnlyInt64Property(kLocalContentSizeKey, static_cast<int64_t>(bytes.size()), &file);
      PersistLocal(file);
      op = Operation();
      op.set_stable_id(stable_id);
      op.mutable_content_upload()->mutable_content_entry()->set_id(entry);
      path = "/upload/fenwel/apiv2/files/" + target;
      break;
    }
  }
  Json::Value answers(Json::arrayValue);
  // One for each send: the fake keeps what a row leaves for the next.
  for (int i = 0; i <= kMaxOperationRetries; ++i) {
    Json::Value& answer = answers.append(Json::Value(Json::objectValue));
    if (given == kServerError) {
      answer["status"] = 500;
      answer["reason"] = "backendError";
      answer["message"] = "backendError";
      continue;
    }
    answer["status"] = 200;
    answer["headers"]["Content-Type"] = "application/json";
    Json::Value named = cloud_->State()["files"][given == kOtherFile ? "b" : target];
    if (kind == kCreate && given == kCut) named["id"] = reserved;
    const std::string whole = named.toStyledString();
    // Cut inside the body, which a batch part carries as it is.
    answer["body"] = given == kEmpty ? "{}" : given == kCut ? whole.substr(0, 12) : whole;
  }
  cloud_->Script(path, answers, method);
  const std::string beside = "D " + tag;
  const std::vector<int64_t> ids = Queue({op, Rename("d", beside)});
  cloud_->Log(true);
  delegate_.activities.clear();

  // Failures of the operation the user has been told of.
  auto told = [&] {
    int failures = 0;
    for (const SyncEngineActivityNotification& note : delegate_.activities) {
      failures += note.has_item_event() && note.item_event().type() == ItemEvent::ITEM_EVENT_4 &&
                  note.item_event().status() != fenwel::ds::SUCCESS &&
                  note.item_event().secondary_id() == ids[0];
    }
    return failures;
  };
  std::vector<int64_t> waits;
  std::vector<int64_t> done;
  for (int tick = 0; tick <= kMaxOperationRetries + 1; ++tick) {
    SyncTaskResult result = Push();
    for (const auto* list :
         {&result.processed_metadata_operation_ids, &result.processed_content_operation_ids}) {
      done.insert(done.end(), list->begin(), list->end());
    }
    ASSERT_EQ(Merge(&result), SUCCESS);
    const std::map<int64_t, Operation> left = StoredQueue();
    if (left.count(ids[0]) == 0) break;
    const Operation& kept = left.at(ids[0]);
    ASSERT_EQ(kept.state(), Operation::QUEUED) << tick;
    ASSERT_EQ(kept.retry_count(), tick + 1);
    // Sent and not settled: the cloud may hold what it asked for.
    ASSERT_TRUE(kept.outcome_unknown()) << tick;
    ASSERT_EQ(told(), 0) << tick;
    const int64_t wait = kept.next_retry_millis() - harness_->clock().WallMicros() / 1000;
    waits.push_back(wait);
    // A tick a moment before its time sends nothing of it.
    harness_->clock().AdvanceMillis(wait - 1);
    const int sent = Sent(path);
    SyncTaskResult early = Push();
    for (const auto* list :
         {&early.processed_metadata_operation_ids, &early.processed_content_operation_ids}) {
      done.insert(done.end(), list->begin(), list->end());
    }
    ASSERT_EQ(Merge(&early), SUCCESS);
    ASSERT_EQ(Sent(path), sent) << tick;
    harness_->clock().AdvanceMillis(1);
  }
  EXPECT_EQ(done, std::vector<int64_t>{ids[1]});
  EXPECT_EQ(StoredQueue().count(ids[0]), 0u);
  EXPECT_EQ(Sent(path), kMaxOperationRetries + 1);
  EXPECT_EQ(Sent("/fenwel/apiv2/files/d"), 1);
  EXPECT_EQ(cloud_->State()["files"]["d"]["title"].asString(), beside);
  ASSERT_EQ(waits.size(), static_cast<size_t>(kMaxOperationRetries));
  EXPECT_TRUE(std::is_sorted(waits.begin(), waits.end()));
  EXPECT_LT(waits.front(), waits.back());
  EXPECT_EQ(told(), 1);
}

INSTANTIATE_TEST_SUITE_P(EveryKindAndAnswer, PushTaskWrongAnswerTest,
                         ::testing::ValuesIn(WrongAnswerRows()),
                         [](const ::testing::TestParamInfo<WrongAnswerRow>& info) {
                           return info.param.name;
                         });

// A create whose cloud id cannot be reserved, for good (the cloud refusing, failing or answering
// a body that does not parse, or the store's pool of ids failing every write), waits with backoff
// across push ticks like any call the cloud answered, and at the limit fails with the user told:
// no tick asks for ids for good unheard.
struct ReservationRefused {
  const char* name;
  int status;
  const char* reason;  // a refusal's, or none for a body
  const char* body;
  Status pool_fails = SUCCESS;  // the store's pool answers every take and fill with this
};
void PrintTo(const ReservationRefused& refused, std::ostream* out) { *out << refused.name; }

class PushTaskReservationTest : public PushTaskRetryTest,
                                public ::testing::WithParamInterface<ReservationRefused> {};

TEST_P(PushTaskReservationTest, ACreateWhoseIdTheCloudWillNotReserveGoesAgainToItsBound) {
  const ReservationRefused& test = GetParam();
  const int64_t stable_id = 521;
  const std::string title = "n521";
  Item local = File("local-521", title);
  local.set_stable_id(stable_id);
  PersistLocal(local);
  Operation create;
  create.set_stable_id(stable_id);
  *create.mutable_final_item() = State(stable_id, title);
  const std::vector<int64_t> ids = Queue({create});
  Json::Value answers(Json::arrayValue);
  // One for each try the bound allows; past them the cloud gives ids.
  for (int i = 0; i <= kMaxOperationRetries; ++i) {
    Json::Value& answer = answers.append(Json::Value(Json::objectValue));
    answer["status"] = test.status;
    if (test.reason != nullptr) {
      answer["reason"] = test.reason;
      answer["message"] = test.reason;
    } else {
      answer["headers"]["Content-Type"] = "application/json";
      answer["body"] = test.body;
    }
  }
  const std::string path = "/fenwel/apiv2/files/generateIds";
  if (test.pool_fails == SUCCESS) cloud_->Script(path, answers, "GET");
  harness_->store().sqlite()->fail_id_pool = test.pool_fails;
  cloud_->Log(true);
  delegate_.activities.clear();
  auto told = [&] {
    int failures = 0;
    for (const SyncEngineActivityNotification& note : delegate_.activities) {
      failures += note.has_item_event() && note.item_event().type() == ItemEvent::ITEM_EVENT_4 &&
                  note.item_event().status() != fenwel::ds::SUCCESS &&
                  note.item_event().secondary_id() == ids[0];
    }
    return failures;
  };
  std::vector<int64_t> waits;
  for (int tick = 0; tick < 3 * kMaxOperationRetries; ++tick) {
    SyncTaskResult result = Push();
    ASSERT_EQ(Merge(&result), SUCCESS);
    const std::map<int64_t, Operation> left = StoredQueue();
    if (left.count(ids[0]) == 0) break;
    ASSERT_EQ(told(), 0) << tick;
    const int64_t wait =
        left.at(ids[0]).next_retry_millis() - harness_->clock().WallMicros() / 1000;
    waits.push_back(wait);
    harness_->clock().AdvanceMillis(std::max<int64_t>(wait, 30000));
  }
  harness_->store().sqlite()->fail_id_pool = SUCCESS;
  EXPECT_EQ(StoredQueue().count(ids[0]), 0u) << "the create still waits";
  // A pool that cannot be taken from asks the cloud for nothing.
  EXPECT_EQ(Sent(path), test.pool_fails == SUCCESS ? kMaxOperationRetries + 1 : 0);
  EXPECT_EQ(told(), 1);
  EXPECT_EQ(FilesTitled(title), 0);
  ASSERT_EQ(waits.size(), static_cast<size_t>(kMaxOperationRetries));
  EXPECT_TRUE(std::is_sorted(waits.begin(), waits.end()));
  EXPECT_LT(waits.front(), waits.back());
}

INSTANTIATE_TEST_SUITE_P(
    EveryRefusal, PushTaskReservationTest,
    ::testing::Values(ReservationRefused{"Forbidden", 403, "forbidden", ""},
                      ReservationRefused{"ServerError", 500, "backendError", ""},
                      ReservationRefused{"Garbled", 200, nullptr, "{\"ids\": [\"g"},
                      ReservationRefused{"PoolWritesFail", 0, nullptr, "", DATABASE_IO_ERROR}),
    [](const ::testing::TestParamInfo<ReservationRefused>& info) {
      return std::string(info.param.name);
    });

// A delete answered 200 with a body that does not parse, beside a rename: the answer cannot be
// trusted to say the file is gone, and a delete sent again costs nothing (a file gone answers
// 404, which is done). So it goes again, whether or not the cloud had carried it out, and the
// cloud ends without the file; the rename beside it goes once.
TEST_F(PushTaskTest, ADeleteAnsweredWithABodyThatDoesNotParseGoesAgain) {
  for (const bool carried_out : {false, true}) {
    SCOPED_TRACE(carried_out ? "carried out" : "not carried out");
    const char* target = carried_out ? "c" : "a";
    const std::string path = std::string("/fenwel/apiv2/files/") + target;
    AnswerOk(path, "{\"kind\": \"fenwel#fi", "DELETE", carried_out);
    Operation remove;
    remove.set_stable_id(stable_[target]);
    *remove.mutable_initial_item() = State(stable_[target], std::string("T") + target);
    const std::string beside = std::string("D ") + target;
    const std::vector<int64_t> ids = Queue({remove, Rename("d", beside)});
    cloud_->Log(true);
    SyncTaskResult first = Push();
    EXPECT_EQ(first.processed_metadata_operation_ids, std::vector<int64_t>{ids[1]});
    ASSERT_EQ(Merge(&first), SUCCESS);
    ASSERT_EQ(StoredQueue().count(ids[0]), 1u) << "taken as done";
    EXPECT_EQ(StoredQueue().at(ids[0]).state(), Operation::QUEUED);
    EXPECT_EQ(cloud_->State()["files"].isMember(target), carried_out ? false : true);

    PassRetryWait();
    SyncTaskResult second = Push();
    EXPECT_EQ(second.processed_metadata_operation_ids, std::vector<int64_t>{ids[0]});
    ASSERT_EQ(Merge(&second), SUCCESS);
    EXPECT_TRUE(StoredQueue().empty());
    EXPECT_FALSE(cloud_->State()["files"].isMember(target));
    EXPECT_EQ(Sent(path), 2);
    EXPECT_EQ(Sent("/fenwel/apiv2/files/d"), 1);
    EXPECT_EQ(cloud_->State()["files"]["d"]["title"].asString(), beside);
  }
}

TEST_F(PushTaskTest, ARetryableAnswerRequeuesAndARefusalFails) {
  cloud_->Script("/fenwel/apiv2/files/b", Refusal(403, "quotaExceeded"), "PUT");
  cloud_->Script("/fenwel/apiv2/files/c", Refusal(403, "forbidden"), "PUT");
  const std::vector<int64_t> ids = Queue({Rename("a", "A2"), Rename("b", "B2"), Rename("c", "C2")});
  SyncTaskResult result = Push();
  EXPECT_EQ(result.status, PERMISSION_DENIED);
  const std::map<int64_t, Operation> left = StoredQueue();
  EXPECT_EQ(left.at(ids[0]).state(), Operation::PROCESSING);
  EXPECT_EQ(left.at(ids[1]).state(), Operation::QUEUED);
  EXPECT_EQ(left.at(ids[2]).state(), Operation::FAILED);
  EXPECT_EQ(left.at(ids[2]).failed_status(), fenwel::ds::PERMISSION_DENIED);
  EXPECT_EQ(left.at(ids[2]).failure_source(), Operation::ACCESS_FAILURE);
  EXPECT_EQ(left.at(ids[2]).opaque_value_20(), 1);
  EXPECT_EQ(result.processed_metadata_operation_ids, std::vector<int64_t>{ids[0]});
  EXPECT_EQ(result.push_progress, 1);
}

TEST_F(PushTaskTest, AnOnlineDocumentWaitsWhereAPlainFileFails) {
  const std::string document = "application/vnd.morrin-apps.spreadsheet";
  for (const std::string& mime : {document, std::string("text/plain")}) {
    SCOPED_TRACE(mime);
    cloud_->Script("/fenwel/apiv2/files/a", Refusal(404, "notFound"), "PUT");
    Operation op = Rename("a", "A2");
    op.mutable_initial_item()->set_mime_type(mime);
    op.mutable_final_item()->set_mime_type(mime);
    const std::vector<int64_t> ids = Queue({op});
    SyncTaskResult result = Push();
    const Operation stored = StoredQueue().at(ids[0]);
    if (mime == document) {
      EXPECT_EQ(stored.state(), Operation::QUEUED);
      EXPECT_EQ(result.push_progress, 2);
    } else {
      EXPECT_EQ(stored.state(), Operation::FAILED);
      EXPECT_EQ(stored.failure_source(), Operation::ACCESS_FAILURE);
      EXPECT_EQ(stored.failed_status(), fenwel::ds::UNAVAILABLE_RESOURCE);
      EXPECT_EQ(result.push_progress, 0);
    }
    EXPECT_EQ(result.status, UNAVAILABLE_RESOURCE);
    Erase(ids[0]);
  }
}

TEST_F(PushTaskTest, ADeleteOfAnItemAlreadyGoneIsDoneWhereARefusalFails) {
  struct Case {
    const char* file;
    int status;
    const char* reason;
    bool done;
  };
  for (const Case& test :
       {Case{"a", 404, "notFound", true}, Case{"b", 403, "insufficientFilePermissions", false}}) {
    SCOPED_TRACE(test.reason);
    cloud_->Script(std::string("/fenwel/apiv2/files/") + test.file,
                   Refusal(test.status, test.reason), "DELETE");
    Operation op;
    op.set_stable_id(stable_[test.file]);
    *op.mutable_initial_item() = State(stable_[test.file], std::string("T") + test.file);
    op.set_opaque_value_16(harness_->clock().WallMicros() / 1000);
    const std::vector<int64_t> ids = Queue({op});
    SyncTaskResult result = Push();
    EXPECT_EQ(Touched(cloud_->Log(true)),
              std::vector<std::string>{std::string("DELETE ") + test.file});
    const Operation stored = StoredQueue().at(ids[0]);
    if (test.done) {
      EXPECT_EQ(result.status, SUCCESS);
      EXPECT_EQ(stored.state(), Operation::PROCESSING);
      EXPECT_FALSE(stored.has_failed_status());
      EXPECT_EQ(result.processed_metadata_operation_ids, ids);
      ASSERT_EQ(result.changes.size(), 1u);
      EXPECT_TRUE(result.changes[0]->deleted());
      EXPECT_EQ(result.changes[0]->item_id(), test.file);
      EXPECT_EQ(result.push_progress, 1);
    } else {
      EXPECT_EQ(stored.state(), Operation::FAILED);
      EXPECT_TRUE(result.processed_metadata_operation_ids.empty());
      EXPECT_TRUE(result.changes.empty());
    }
    Erase(ids[0]);
  }
}

// Answers the cloud store never gave are never read: those operations wait for the next push.
TEST_F(PushTaskTest, AShortAnswerListRequeuesTheRest) {
  short_store_->answers_kept = 1;
  const std::vector<int64_t> ids = Queue({Rename("a", "A2"), Rename("b", "B2")});
  SyncTaskResult result = Push();
  EXPECT_EQ(result.status, TEMPORARILY_UNAVAILABLE);
  const std::map<int64_t, Operation> left = StoredQueue();
  EXPECT_EQ(left.at(ids[0]).state(), Operation::PROCESSING);
  EXPECT_EQ(left.at(ids[1]).state(), Operation::QUEUED);
  EXPECT_FALSE(left.at(ids[1]).has_failed_status());
  EXPECT_EQ(result.processed_metadata_operation_ids, std::vector<int64_t>{ids[0]});
  EXPECT_EQ(metrics_.failed_checks, std::vector<std::string>{"ProcessMutateItemResponses"});
}

TEST_F(PushTaskTest, AnswersBeyondTheSentEntriesAreIgnored) {
  short_store_->extra_answers = 2;
  const std::vector<int64_t> ids = Queue({Rename("a", "A2"), Rename("b", "B2")});
  SyncTaskResult result = Push();
  EXPECT_EQ(result.status, SUCCESS);
  const std::map<int64_t, Operation> left = StoredQueue();
  EXPECT_EQ(left.at(ids[0]).state(), Operation::PROCESSING);
  EXPECT_EQ(left.at(ids[1]).state(), Operation::PROCESSING);
  EXPECT_EQ(result.processed_metadata_operation_ids, ids);
  EXPECT_EQ(metrics_.failed_checks, std::vector<std::string>{"ProcessMutateItemResponses"});
}

TEST_F(PushTaskTest, ACreateLeftWithoutAReservedIdIsNotSent) {
  short_store_->ids_given = 1;
  std::vector<Operation> creates;
  for (int64_t stable_id : {81, 82}) {
    Item local = File("local-" + std::to_string(stable_id), "n" + std::to_string(stable_id));
    local.set_stable_id(stable_id);
    PersistLocal(local);
    Operation create;
    create.set_stable_id(stable_id);
    *create.mutable_final_item() = State(stable_id, "n" + std::to_string(stable_id));
    creates.push_back(create);
  }
  const std::vector<int64_t> ids = Queue(creates);
  SyncTaskResult result = Push();
  const std::map<int64_t, Operation> left = StoredQueue();
  EXPECT_EQ(left.at(ids[0]).prefetched_id(), "given-0");
  EXPECT_EQ(left.at(ids[0]).state(), Operation::PROCESSING);
  EXPECT_EQ(left.at(ids[1]).state(), Operation::QUEUED);
  EXPECT_FALSE(left.at(ids[1]).has_prefetched_id());
  EXPECT_EQ(Touched(cloud_->Log()), std::vector<std::string>{"POST -"});
  EXPECT_EQ(result.processed_metadata_operation_ids, std::vector<int64_t>{ids[0]});
  EXPECT_EQ(result.status, TEMPORARILY_UNAVAILABLE);
}

// A create whose cloud id could not be reserved, the cloud refusing or the store failing to keep
// the id, is not sent and not failed: the user's item stays, and a later push sends it. Either
// failure counts a try, so one for good ends at the bound.
TEST_F(PushTaskTest, ACreateWhoseIdCouldNotBeReservedWaitsForALaterPush) {
  const struct {
    const char* name;
    Status refused;
    int commits_passing;
    int64_t tries;
  } cases[] = {
      {"a refusal", PERMISSION_DENIED, -1, 1},
      {"a failed reservation in the store", DATABASE_IO_ERROR, -1, 1},
      {"a failed commit of the reserved id", SUCCESS, 1, 1},
  };
  int64_t stable_id = 180;
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    ++stable_id;
    const std::string title = "n" + std::to_string(stable_id);
    Item local = File("local-" + std::to_string(stable_id), title);
    local.set_stable_id(stable_id);
    PersistLocal(local);
    Operation create;
    create.set_stable_id(stable_id);
    *create.mutable_final_item() = State(stable_id, title);
    const std::vector<int64_t> ids = Queue({create});
    cloud_->Log(true);
    short_store_->ids_refused = test.refused;
    testing::FaultyStore* sqlite = harness_->store().sqlite();
    if (test.commits_passing >= 0) {
      sqlite->commits_to_pass = test.commits_passing;
      sqlite->commits_to_fail = 1;
      sqlite->fail_commit = DATABASE_IO_ERROR;
    }
    SyncTaskResult first = Push();
    sqlite->fail_commit = SUCCESS;
    sqlite->commits_to_pass = 0;
    sqlite->commits_to_fail = 0;
    short_store_->ids_refused = SUCCESS;
    EXPECT_NE(first.status, SUCCESS);
    EXPECT_TRUE(first.processed_metadata_operation_ids.empty());
    ASSERT_EQ(Merge(&first), SUCCESS);
    EXPECT_EQ(FilesTitled(title), 0);
    ASSERT_EQ(StoredQueue().count(ids[0]), 1u);
    EXPECT_EQ(StoredQueue().at(ids[0]).state(), Operation::QUEUED);
    EXPECT_EQ(StoredQueue().at(ids[0]).retry_count(), test.tries);

    PassRetryWait();
    SyncTaskResult second = Push();
    EXPECT_EQ(second.status, SUCCESS);
    EXPECT_EQ(second.processed_metadata_operation_ids, ids);
    ASSERT_EQ(Merge(&second), SUCCESS);
    EXPECT_TRUE(StoredQueue().empty());
    EXPECT_EQ(FilesTitled(title), 1);
    OwnedItem stored;
    InTransaction([&](ExecutionContext* context) {
      return GetItemByStableIdAndWait(store(), context, &stored, stable_id);
    });
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->title(), title);
  }
}

// The store failing to keep an upload's session link costs only the resuming of that session:
// the bytes go and the upload is done.
TEST_F(PushTaskTest, AnUploadWhoseSessionLinkIsNotKeptStillSendsItsBytes) {
  options_.set_resumable_upload_minimum_size_bytes(64);
  short_store_->Initialize(options_, {}, false, nullptr, harness_->store().runner(), nullptr,
                           [](Status) {});
  const std::string bytes = testing::Base64Encode(std::string(3000, 's'));
  harness_->cache().PutEntry(43, bytes);
  Operation upload;
  upload.set_stable_id(stable_["a"]);
  upload.mutable_content_upload()->mutable_content_entry()->set_id(43);
  const std::vector<int64_t> ids = Queue({upload});
  testing::FaultyStore* sqlite = harness_->store().sqlite();
  // The selection's commit goes; the link's fails.
  sqlite->commits_to_pass = 1;
  sqlite->commits_to_fail = 1;
  sqlite->fail_commit = DATABASE_IO_ERROR;
  SyncTaskResult result = Push();
  sqlite->fail_commit = SUCCESS;
  EXPECT_EQ(result.status, SUCCESS);
  EXPECT_EQ(result.processed_content_operation_ids, ids);
  EXPECT_FALSE(StoredQueue().at(ids[0]).content_upload().has_opaque_text_10());
  EXPECT_EQ(cloud_->State()["files"]["a"]["md5Checksum"].asString(), Md5Hex(bytes));
  EXPECT_EQ(harness_->cache().open_handles(), 0u);
}

TEST_F(PushTaskTest, ACreateUnderALocalParentIsNotSent) {
  PersistLocal([&] {
    Item folder = Folder("local-90", 0);
    folder.set_stable_id(90);
    return folder;
  }());
  Item local = File("local-91", "inner.txt");
  local.set_stable_id(91);
  local.clear_parent();
  local.clear_parent_stable_id();
  local.add_parent_stable_id(90);
  local.add_parent("local-90");
  PersistLocal(local);
  Operation create;
  create.set_stable_id(91);
  *create.mutable_final_item() = State(91, "inner.txt");
  create.mutable_final_item()->clear_parent_stable_id();
  create.mutable_final_item()->add_parent_stable_id(90);
  create.set_prefetched_id("reserved-1");
  const std::vector<int64_t> ids = Queue({create});
  testing::ScopedLogCapture log;
  SyncTaskResult result = Push();
  EXPECT_TRUE(log.sink().Contains("Can't push metadata create/update for item with local-only"));
  EXPECT_EQ(result.status, kNotPushable);
  EXPECT_TRUE(Touched(cloud_->Log()).empty());
  const Operation stored = StoredQueue().at(ids[0]);
  EXPECT_EQ(stored.state(), Operation::FAILED);
  EXPECT_EQ(stored.failure_source(), Operation::GENERAL_FAILURE);
  EXPECT_EQ(metrics_.failed_checks, std::vector<std::string>{"ValidateOperationInternal"});
}

// A server gone wrong, for the whole batch or for one part: the run ends once, and every
// operation is left done, queued again or failed, never half-way.
TEST_F(PushTaskTest, HostileAnswersLeaveEveryOperationInAKnownState) {
  const Json::Value hostile = testing::FakeCloud::HostileAnswers();
  for (const char* path : {"/batch", "/fenwel/apiv2/files/a"}) {
    for (Json::ArrayIndex i = 0; i < hostile.size(); ++i) {
      SCOPED_TRACE(std::string(path) + " answer " + std::to_string(i));
      Json::Value once(Json::arrayValue);
      once.append(hostile[i]);
      cloud_->Script(path, once, path[1] == 'b' ? "POST" : "PUT");
      const std::vector<int64_t> ids =
          Queue({Rename("a", "A" + std::to_string(i)), Rename("b", "B" + std::to_string(i))});
      SyncTaskResult result = Push();
      std::set<int64_t> done(result.processed_metadata_operation_ids.begin(),
                             result.processed_metadata_operation_ids.end());
      for (int64_t id : ids) {
        const Operation stored = StoredQueue().at(id);
        if (stored.state() == Operation::PROCESSING) {
          EXPECT_EQ(done.count(id), 1u);
        } else {
          EXPECT_TRUE(stored.state() == Operation::QUEUED || stored.state() == Operation::FAILED)
              << stored.state();
          EXPECT_EQ(done.count(id), 0u);
        }
        Erase(id);
      }
      cloud_->Log(true);
    }
  }
}

TEST(UpdateOverallStatusTest, ARefusalOutlastsRetryableAnswersAndTheLastRefusalWins) {
  const struct {
    std::vector<Status> answers;
    Status overall;
  } cases[] = {
      {{SUCCESS, QUOTA_EXCEEDED, PERMISSION_DENIED}, PERMISSION_DENIED},
      {{PERMISSION_DENIED, QUOTA_EXCEEDED}, PERMISSION_DENIED},
      {{QUOTA_EXCEEDED, TEMPORARILY_UNAVAILABLE}, TEMPORARILY_UNAVAILABLE},
      {{PERMISSION_DENIED, UNAVAILABLE_RESOURCE}, UNAVAILABLE_RESOURCE},
      {{AUTH_ERROR, SUCCESS}, AUTH_ERROR},
      {{UNKNOWN_STATUS}, SUCCESS},
      {{static_cast<Status>(50), PRECONDITION_FAILED}, static_cast<Status>(50)},
      // A retryable status outside the folding row still gives way to a later one.
      {{TOO_MANY_OPEN_FILES, PRECONDITION_FAILED}, PRECONDITION_FAILED},
  };
  for (const auto& c : cases) {
    testing::CheckCountingMetrics metrics;
    Status overall = SUCCESS;
    for (Status answer : c.answers) UpdateOverallStatus(&overall, answer, &metrics);
    EXPECT_EQ(overall, c.overall) << c.answers.size() << " " << c.answers[0];
  }
  for (int value = 1; value <= 65; ++value) {
    const Status status = static_cast<Status>(value);
    const std::set<int> retryable = {2, 4, 10, 21, 23, 31, 37, 38};
    EXPECT_EQ(IsRetryableStatus(status), retryable.count(value) == 1) << value;
  }
}

}  // namespace
}  // namespace brannic

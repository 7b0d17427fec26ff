// The whole client as its natives make it, its tasks run by the Java delegate and its HTTP sent
// by the Java transport, against a cloud that answers wrongly: every kind of change made from
// Java ends as the user made it, carried out once, or at its bound with the host told, a client
// shut down and closed from Java with a retry pending goes quietly, and a start-up request held
// past its time limit ends at it and is asked again. Beside them, a small read of a large file
// asks the cloud for what it needs, though Java gives codes last.
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <jni.h>
#include <json/value.h>

#include "client/android/brannic_peer.h"
#include "client/android/cloud_store_peer.h"
#include "client/android/tests/bridge_jvm_fixture.h"
#include "client/common/brannic_impl.h"
#include "client/common/disk_content_cache.h"
#include "client/common/tests/end_to_end_store.h"
#include "client/proto/change_listing.pb.h"
#include "client/proto/mutation.pb.h"
#include "client/sync/operation_retry.h"
#include "client/sync/sync_engine.h"
#include "testing/filesync/api_test_support.h"
#include "testing/filesync/scoped_log_capture.h"
#include "testing/recorders/LogRecorder.h"

namespace brannic::jni {
namespace {

using fenwel::ds::MutateItemResponse;

const std::string kFiles = "/fenwel/apiv2/files";

enum class Change { kCreate, kCopy, kRename, kTrash, kDelete, kUpload };
enum class Lie { kServerErrorForGood, kOtherFileForGood, kEmpty, kCut };

// The client core the natives make, given the package's disk cache (the bridge alone gives none,
// and content is refused), its engine and its cloud store's rate limits reading the delegate's
// manual clock: a host fires a timer once the time it was asked to wait has passed, on the
// clock the client measures that wait with.
class JavaLyingCloudTest : public JavaEndToEndTest {
 protected:
  void SetUp() override {
    SetCloudStoreClockForTesting(&engine_clock_);
    BrannicPeer::SetFacadeFactoryForTesting([this](const BrannicComponents& given) {
      BrannicComponents components = given;
      components.content_cache = DiskContentCache::Create(dir_.File("content"));
      Clock* clock = &engine_clock_;
      return BrannicImpl::CreateWithEngineFactory(
          components,
          [clock](const SyncEngineParts& parts) -> std::unique_ptr<SyncEngine> {
            return std::make_unique<SyncEngineImpl>(
                parts.local_store, parts.cloud_store.get(), parts.network_change_notifier.get(),
                parts.task_runner, parts.content_cache, parts.thumbnail_cache.get(),
                parts.metrics_delegate.get(), parts.delegate, parts.platform_environment,
                parts.platform_delegate.get(), parts.structured_logger, parts.trace_recorder,
                clock);
          },
          clock);
    });
    JavaEndToEndTest::SetUp();
    if (HasFatalFailure()) return;
    // The whole corpus is kept, so the store holds every file the cloud does.
    options_.mutable_backfill_options()->set_cache_type(FULL);
    // Fifty tries of each change, each over several timers: the clock moves on sooner.
    quiet_ms_ = 2;
    // Fifty tries fit in a day of the manual clock.
    options_.mutable_backoff_options()->set_max_delay_ms(60000);
  }
  void TearDown() override {
    JavaEndToEndTest::TearDown();
    BrannicPeer::SetFacadeFactoryForTesting(nullptr);
    SetCloudStoreClockForTesting(nullptr);
  }

  void Start() {
    jobject started = New("RecordingCallback");
    CallVoid("leanbridge__Brannic", "native_initialize",
             "(JJ[B" BRANNIC_CB("leanbridge__Brannic_InitializeCallback") ")V", client_, store_,
             Bytes(options_), started);
    ASSERT_TRUE(Answered(started)) << "no start-up answer";
    ASSERT_EQ(IntArg(started, 0, 0), SUCCESS);
    ASSERT_TRUE(RunUntil([&] { return StableId("notes.txt") != 0; }))
        << "the start-up fetch never stored the seeded files";
    observer_ = New("RecordingCallback");
    CallLong("leanbridge__Brannic", "native_registerChangeNotifyObserver",
             "(J" BRANNIC_CB("leanbridge__Brannic_ListChangesCallback") ")J", client_, observer_);
  }

  testing::StoredState Stored() { return testing::ReadStoredState(options_.database_path()); }
  // The live item titled `title`, 0 when there is none.
  int64_t StableId(const std::string& title) {
    for (const auto& [stable_id, item] : Stored().items) {
      if (item.title() == title && !item.is_tombstone()) return stable_id;
    }
    return 0;
  }
  fenwel::ds::Item Item(int64_t stable_id) { return Stored().items[stable_id]; }
  // The queued operations, for a failure's message.
  std::string Queue() {
    std::string lines;
    for (const Operation& operation : Stored().operations) {
      lines += "\n  stable id " + std::to_string(operation.stable_id()) + ", state " +
               std::to_string(operation.state()) + ", tries " +
               std::to_string(operation.retry_count()) + ", next " +
               std::to_string(operation.next_retry_millis() - engine_clock_.WallMicros() / 1000) +
               " ms on";
    }
    return lines;
  }
  // A change ending at its bound takes fifty tries over many timers: on a loaded machine, under
  // the sanitizers, that outlasts the usual guard against a hang.
  bool Pushed() {
    return RunUntil([&] { return Stored().operations.empty(); }, 300000);
  }

  // A mutation native called with `request`; its recorder, answered once Java runs the tasks.
  jobject Send(const char* native, const ::morrin::protobuf::MessageLite& request) {
    jobject done = New("RecordingCallback");
    CallVoid("leanbridge__Brannic", native,
             "(J[B" BRANNIC_CB("leanbridge__Brannic_MutateItemCallback") ")V", client_,
             Bytes(request), done);
    return done;
  }
  MutateItemResponse Mutate(const char* native, const ::morrin::protobuf::MessageLite& request) {
    return AnswerOf(Send(native, request), native);
  }
  MutateItemResponse AnswerOf(jobject done, const char* native) {
    MutateItemResponse response;
    EXPECT_TRUE(Answered(done)) << native << " never answered";
    if (Int(done, "count") > 0) {
      EXPECT_TRUE(response.ParsePartialFromString(BytesArg(done, 0, 0)));
    }
    return response;
  }
  static fenwel::ds::UpdateItemRequest Renaming(const std::string& id, const std::string& title) {
    fenwel::ds::UpdateItemRequest request;
    request.set_id(id);
    request.set_title(title);
    return request;
  }
  void Poll() {
    jobject polled = New("RecordingCallback");
    CallVoid("leanbridge__Brannic", "native_pollForChanges",
             "(J" BRANNIC_CB("leanbridge__Brannic_PollForChangesCallback") ")V", client_, polled);
    ASSERT_TRUE(Answered(polled));
    ASSERT_EQ(IntArg(polled, 0, 0), SUCCESS);
  }

  // Replaces the item's content through the client core the natives made.
  void Write(int64_t stable_id, const std::string& bytes) {
    std::shared_ptr<Brannic> core = FromHandle<BrannicPeer>(client_)->facade().lock();
    ASSERT_NE(core, nullptr);
    std::shared_ptr<ContentContext> context;
    Status opened = INTERRUPTED;
    bool answered = false;
    core->Open(stable_id, [&](Status status, std::shared_ptr<ContentContext> made) {
      opened = status;
      context = std::move(made);
      answered = true;
    });
    ASSERT_TRUE(RunUntil([&] { return answered; }));
    ASSERT_EQ(opened, SUCCESS);
    auto wait = [&](const std::function<void(Brannic::StatusCallback)>& call) {
      Status result = INTERRUPTED;
      bool done = false;
      call([&](Status status) {
        result = status;
        done = true;
      });
      EXPECT_TRUE(RunUntil([&] { return done; }));
      return result;
    };
    ASSERT_EQ(wait([&](Brannic::StatusCallback done) {
                core->Write(context, 0, DataBuffer(bytes.data(), bytes.size()), std::move(done));
              }),
              SUCCESS);
    ASSERT_EQ(wait([&](Brannic::StatusCallback done) {
                core->Truncate(context, static_cast<int64_t>(bytes.size()), std::move(done));
              }),
              SUCCESS);
    ASSERT_EQ(wait([&](Brannic::StatusCallback done) { core->Close(context, std::move(done)); }),
              SUCCESS);
  }

  // Reads `length` bytes from `offset` of the item's content through the client core the natives
  // made, as pieces come, until the content ends; the first failure, or SUCCESS.
  Status Read(int64_t stable_id, int64_t offset, int64_t length, std::string* bytes) {
    bytes->clear();
    std::shared_ptr<Brannic> core = FromHandle<BrannicPeer>(client_)->facade().lock();
    if (core == nullptr) return INTERRUPTED;
    std::shared_ptr<ContentContext> context;
    Status status = INTERRUPTED;
    bool answered = false;
    core->Open(stable_id, [&](Status opened, std::shared_ptr<ContentContext> made) {
      status = opened;
      context = std::move(made);
      answered = true;
    });
    if (!RunUntil([&] { return answered; })) return INTERRUPTED;
    while (status == SUCCESS && static_cast<int64_t>(bytes->size()) < length) {
      const int64_t at = offset + static_cast<int64_t>(bytes->size());
      size_t came = 0;
      answered = false;
      core->Read(context, at, length - static_cast<int64_t>(bytes->size()),
                 [&](Status read, DataBuffer data) {
                   status = read;
                   came = static_cast<size_t>(data.size());
                   bytes->append(reinterpret_cast<const char*>(data.data()), came);
                   answered = true;
                 });
      if (!RunUntil([&] { return answered; })) return INTERRUPTED;
      if (came == 0) break;
    }
    if (!context) return status;
    Status closed = INTERRUPTED;
    answered = false;
    core->Close(context, [&](Status done) {
      closed = done;
      answered = true;
    });
    if (!RunUntil([&] { return answered; })) return INTERRUPTED;
    return status != SUCCESS ? status : closed;
  }

  // Requests the cloud logged for `path` with `method` (any when empty), batch parts included.
  int Sent(const std::string& path, const std::string& method) {
    int sent = 0;
    for (const Json::Value& entry : cloud_->Log()) {
      sent += entry["path"].asString() == path &&
              (method.empty() || entry["method"].asString() == method);
    }
    return sent;
  }
  std::vector<std::string> CloudIdsTitled(const std::string& title) {
    std::vector<std::string> ids;
    Json::Value files = cloud_->State()["files"];
    for (const std::string& id : files.getMemberNames()) {
      if (files[id]["title"].asString() == title) ids.push_back(id);
    }
    return ids;
  }
  // Whether the host's change observer heard of `stable_id` since its call `from`.
  bool HostHeard(int64_t stable_id, int from) {
    for (int i = from; i < Int(observer_, "count"); ++i) {
      fenwel::ds::ListChangesResponse changes;
      if (!changes.ParsePartialFromString(BytesArg(observer_, i, 0))) continue;
      for (const fenwel::ds::ItemChange& change : changes.item_change()) {
        if (change.stable_id() == stable_id || change.item().stable_id() == stable_id) return true;
      }
    }
    return false;
  }
  void SeedFile(const std::string& id, const std::string& title, const std::string& bytes) {
    Json::Value seed;
    Json::Value file = File(id, title, "text/plain");
    file["content_base64"] = testing::Base64Encode(bytes);
    file["editable"] = true;
    seed["files"].append(file);
    cloud_->Seed(seed);
  }

  void EachLieEndsAsMadeOnceOrAtItsBoundAlone(Change kind);

  jobject observer_ = nullptr;
};

// A change of `kind` made from Java, beside a rename of another file queued with it, answered
// by a lying cloud: a 500 or another file's id for good ends at the bound, undone, the host's
// observer told, nothing sent after; a 200 without the file or with a cut body once, whether the
// cloud carried it out or not, ends as the user made it, carried out once. The rename beside goes
// once. Each kind is a test of its own, so the kinds run side by side.
void JavaLyingCloudTest::EachLieEndsAsMadeOnceOrAtItsBoundAlone(Change kind) {
  ASSERT_NO_FATAL_FAILURE(Start());
  const struct {
    const char* name;
    Change change;
  } changes[] = {{"create", Change::kCreate}, {"copy", Change::kCopy},
                 {"rename", Change::kRename}, {"trash", Change::kTrash},
                 {"delete", Change::kDelete}, {"upload", Change::kUpload}};
  const struct {
    const char* name;
    Lie lie;
    bool carried_out;
  } lies[] = {{"500 for good", Lie::kServerErrorForGood, false},
              {"another file's id for good", Lie::kOtherFileForGood, false},
              {"200 {} once, carried out", Lie::kEmpty, true},
              {"200 {} once, not carried out", Lie::kEmpty, false},
              {"cut 200 once, carried out", Lie::kCut, true},
              {"cut 200 once, not carried out", Lie::kCut, false}};
  int row = 0;
  for (const auto& change : changes) {
    if (change.change != kind) continue;
    for (const auto& lie : lies) {
      // A delete takes nothing from its answer: a 200 that parses is done.
      if (change.change == Change::kDelete &&
          (lie.lie == Lie::kEmpty || lie.lie == Lie::kOtherFileForGood)) {
        continue;
      }
      SCOPED_TRACE(std::string(change.name) + ", " + lie.name);
      // The row's local references go with it: the rows together hold more than a frame's.
      const Locals::Round round(&locals_);
      const std::string n = std::to_string(++row);
      const std::string target = "target" + n;
      const std::string beside = "beside" + n;
      const std::string cloud_bytes = "cloud bytes " + n;
      SeedFile(target, "kept " + n, cloud_bytes);
      SeedFile(beside, "beside " + n, "beside bytes");
      ASSERT_NO_FATAL_FAILURE(Poll());
      const int64_t target_stable = StableId("kept " + n);
      ASSERT_NE(target_stable, 0);

      std::string path = kFiles + "/" + target;
      std::string method = "PUT";
      if (change.change == Change::kCreate) path = kFiles, method = "POST";
      if (change.change == Change::kCopy) path += "/copy", method = "POST";
      if (change.change == Change::kDelete) method = "DELETE";
      if (change.change == Change::kUpload) path = "/upload" + path, method = "";
      const bool for_good =
          lie.lie == Lie::kServerErrorForGood || lie.lie == Lie::kOtherFileForGood;
      Json::Value script(Json::arrayValue);
      const Json::Value other = cloud_->State()["files"][beside];
      for (int i = 0; i < (for_good ? kMaxOperationRetries + 5 : 1); ++i) {
        Json::Value& answer = script.append(Json::Value(Json::objectValue));
        if (lie.lie == Lie::kServerErrorForGood) {
          answer["status"] = 500;
          answer["reason"] = "backendError";
          answer["message"] = "Try again.";
          continue;
        }
        answer["status"] = 200;
        answer["headers"]["Content-Type"] = "application/json";
        const std::string whole = other.toStyledString();
        answer["body"] = lie.lie == Lie::kEmpty ? "{}"
                         : lie.lie == Lie::kCut ? whole.substr(0, 12)
                                                : whole;
        answer["carried_out"] = lie.carried_out;
      }
      cloud_->Script(path, script, method);
      cloud_->Log(true);
      const int heard_before = Int(observer_, "count");

      const std::string made = "made " + n;
      const std::string written = "written by the user " + n;
      // Both natives called before Java runs a task: the change and the rename beside it go in
      // one push.
      jobject done = nullptr;
      if (change.change == Change::kCreate) {
        fenwel::ds::CreateItemRequest request;
        request.set_mime_type("text/plain");
        request.set_title(made);
        request.add_parent("root");
        done = Send("native_create", request);
      } else if (change.change == Change::kCopy) {
        fenwel::ds::CopyItemRequest request;
        request.set_source_id(target);
        request.set_title(made);
        done = Send("native_copy", request);
      } else if (change.change == Change::kRename) {
        done = Send("native_update", Renaming(target, made));
      } else if (change.change == Change::kTrash) {
        fenwel::ds::UpdateItemRequest request;
        request.set_id(target);
        request.set_trashed(true);
        done = Send("native_update", request);
      } else if (change.change == Change::kDelete) {
        fenwel::ds::DeleteItemRequest request;
        request.set_id(target);
        done = Send("native_delete", request);
      } else {
        ASSERT_NO_FATAL_FAILURE(Write(target_stable, written));
      }
      jobject beside_done = Send("native_update", Renaming(beside, "beside renamed " + n));
      int64_t stable_id = target_stable;
      if (done != nullptr) {
        const MutateItemResponse answered = AnswerOf(done, change.name);
        ASSERT_TRUE(answered.status() == fenwel::ds::SUCCESS ||
                    answered.status() == fenwel::ds::OPTIMISTIC_SUCCESS)
            << answered.status();
        if (change.change == Change::kCreate || change.change == Change::kCopy) {
          stable_id = answered.item().stable_id();
        }
      }
      ASSERT_EQ(AnswerOf(beside_done, "the rename beside").item().title(), "beside renamed " + n);
      ASSERT_TRUE(Pushed()) << "the queue never emptied, " << Sent(path, method)
                            << " sent:" << Queue();

      const Json::Value files = cloud_->State()["files"];
      EXPECT_EQ(files[beside]["title"].asString(), "beside renamed " + n);
      EXPECT_EQ(Sent(kFiles + "/" + beside, "PUT"), 1) << "the rename beside went again";
      if (for_good) {
        const int sent = Sent(path, method);
        EXPECT_EQ(sent, kMaxOperationRetries + 1);
        EXPECT_TRUE(RunUntil([&] { return HostHeard(stable_id, heard_before); }))
            << "the host never heard of the undone change";
        // Nothing more goes, however long the client runs.
        RunUntil([] { return false; }, 300);
        EXPECT_EQ(Sent(path, method), sent);
        EXPECT_TRUE(CloudIdsTitled(made).empty());
        EXPECT_EQ(files[target]["title"].asString(), "kept " + n);
        EXPECT_FALSE(files[target]["labels"]["trashed"].asBool());
        EXPECT_TRUE(cloud_->State()["content"][target].asString() ==
                    testing::Base64Encode(cloud_bytes));
        const fenwel::ds::Item item = Item(stable_id);
        if (change.change == Change::kCreate || change.change == Change::kCopy) {
          EXPECT_EQ(StableId(made), 0) << "the failed " << change.name << " stayed on the device";
        } else {
          EXPECT_EQ(item.title(), "kept " + n);
          EXPECT_FALSE(item.trashed());
          EXPECT_FALSE(item.is_tombstone());
        }
        continue;
      }
      ASSERT_NO_FATAL_FAILURE(Poll());
      const fenwel::ds::Item item = Item(stable_id);
      if (change.change == Change::kCreate || change.change == Change::kCopy) {
        const std::vector<std::string> ids = CloudIdsTitled(made);
        EXPECT_EQ(ids.size(), 1u) << "the " << change.name << " is not in the cloud once";
        EXPECT_EQ(item.id(), ids.empty() ? "" : ids[0]);
        EXPECT_EQ(item.title(), made);
        EXPECT_FALSE(item.is_tombstone());
      } else if (change.change == Change::kRename) {
        EXPECT_EQ(files[target]["title"].asString(), made);
        EXPECT_EQ(item.title(), made);
      } else if (change.change == Change::kTrash) {
        EXPECT_TRUE(files[target]["labels"]["trashed"].asBool());
        EXPECT_TRUE(item.trashed());
      } else if (change.change == Change::kDelete) {
        EXPECT_FALSE(files.isMember(target));
        EXPECT_EQ(StableId("kept " + n), 0);
      } else {
        EXPECT_TRUE(cloud_->State()["content"][target].asString() == testing::Base64Encode(written))
            << "the cloud lacks the user's bytes";
      }
    }
  }
}

TEST_P(JavaLyingCloudTest, ACreateAnsweredWronglyEndsAsMadeOnceOrAtItsBoundAlone) {
  EachLieEndsAsMadeOnceOrAtItsBoundAlone(Change::kCreate);
}
TEST_P(JavaLyingCloudTest, ACopyAnsweredWronglyEndsAsMadeOnceOrAtItsBoundAlone) {
  EachLieEndsAsMadeOnceOrAtItsBoundAlone(Change::kCopy);
}
TEST_P(JavaLyingCloudTest, ARenameAnsweredWronglyEndsAsMadeOnceOrAtItsBoundAlone) {
  EachLieEndsAsMadeOnceOrAtItsBoundAlone(Change::kRename);
}
TEST_P(JavaLyingCloudTest, ATrashAnsweredWronglyEndsAsMadeOnceOrAtItsBoundAlone) {
  EachLieEndsAsMadeOnceOrAtItsBoundAlone(Change::kTrash);
}
TEST_P(JavaLyingCloudTest, ADeleteAnsweredWronglyEndsAsMadeOnceOrAtItsBoundAlone) {
  EachLieEndsAsMadeOnceOrAtItsBoundAlone(Change::kDelete);
}
TEST_P(JavaLyingCloudTest, AnUploadAnsweredWronglyEndsAsMadeOnceOrAtItsBoundAlone) {
  EachLieEndsAsMadeOnceOrAtItsBoundAlone(Change::kUpload);
}

// A copy whose answer the connection loses after the cloud made it, then renamed and written by
// the user from Java: both reach the copy the cloud made, and there is one copy.
TEST_P(JavaLyingCloudTest, AUsersRenameAndWriteOfACopyWhoseAnswerIsLostReachTheCopyMade) {
  ASSERT_NO_FATAL_FAILURE(Start());
  SeedFile("source", "source.txt", "source bytes");
  ASSERT_NO_FATAL_FAILURE(Poll());
  Json::Value lost;
  lost[0]["apply"] = true;
  lost[0]["cut"] = 0;
  cloud_->Script(kFiles + "/source/copy", lost, "POST");
  fenwel::ds::CopyItemRequest request;
  request.set_source_id("source");
  request.set_title("copy.txt");
  const MutateItemResponse copied = Mutate("native_copy", request);
  ASSERT_TRUE(copied.status() == fenwel::ds::SUCCESS ||
              copied.status() == fenwel::ds::OPTIMISTIC_SUCCESS)
      << copied.status();
  const int64_t copy = copied.item().stable_id();
  ASSERT_TRUE(RunUntil([&] { return Sent(kFiles + "/source/copy", "POST") > 0; }));
  const MutateItemResponse renamed = Mutate("native_update", Renaming(Item(copy).id(), "mine.txt"));
  ASSERT_EQ(renamed.item().title(), "mine.txt");
  const std::string written(5000, 'u');
  ASSERT_NO_FATAL_FAILURE(Write(copy, written));
  ASSERT_TRUE(Pushed()) << "the queue never emptied:" << Queue();
  ASSERT_NO_FATAL_FAILURE(Poll());

  const std::vector<std::string> mine = CloudIdsTitled("mine.txt");
  EXPECT_TRUE(CloudIdsTitled("copy.txt").empty());
  ASSERT_EQ(mine.size(), 1u) << "not one copy in the cloud";
  EXPECT_TRUE(cloud_->State()["content"][mine[0]].asString() == testing::Base64Encode(written))
      << "the copy lacks the user's bytes";
  const fenwel::ds::Item item = Item(copy);
  EXPECT_EQ(item.id(), mine[0]);
  EXPECT_EQ(item.title(), "mine.txt");
  EXPECT_FALSE(item.is_tombstone());
}

// A host that shuts its client down and closes it while a rename answered 500 waits for its next
// try: nothing more is sent, and Java's later tasks of the closed client run and close quietly.
TEST_P(JavaLyingCloudTest, AClientShutDownAndClosedFromJavaWithARetryPendingGoesQuietly) {
  ASSERT_NO_FATAL_FAILURE(Start());
  const std::string path = kFiles + "/file2";
  Json::Value failing(Json::arrayValue);
  for (int i = 0; i <= kMaxOperationRetries; ++i) {
    Json::Value& answer = failing.append(Json::Value(Json::objectValue));
    answer["status"] = 500;
    answer["reason"] = "backendError";
    answer["message"] = "Try again.";
  }
  cloud_->Script(path, failing, "PUT");
  cloud_->Log(true);
  const MutateItemResponse renamed = Mutate("native_update", Renaming("file2", "renamed.pdf"));
  ASSERT_EQ(renamed.item().title(), "renamed.pdf") << renamed.status();
  ASSERT_TRUE(RunUntil([&] { return Sent(path, "PUT") >= 2; })) << "no retry came";
  // The next try is due later on the manual clock.
  ASSERT_TRUE(RunUntil([&] { return Int(java_, "inFlight") == 0 && !Queue().empty(); }));

  CallVoid("leanbridge__Brannic", "native_shutdown", "(J)V", client_);
  EXPECT_TRUE(CallBool("leanbridge__Brannic", "native_hasShutdown", "(J)Z", client_));
  const int sent = Sent(path, "PUT");
  CallVoid("leanbridge__Brannic", "native_close", "(J)V", client_);
  client_ = 0;
  // The delegate's tasks still queued, the pending retry's among them, run against the closed
  // client; the clock moves past every try the rename had left.
  RunUntil([] { return false; }, 500);
  EXPECT_EQ(Sent(path, "PUT"), sent) << "the closed client sent again";
  EXPECT_EQ(Int(java_, "inFlight"), 0);
}

// A token the Java host signed with has expired: the cloud answers the rename 401 once. The
// client's credential on this platform has no flow, so its refresh answers at once that it
// cannot, on the client's own thread: the rename is not sent again on the spot, no check of the
// client's threads fails, and a later try of the push carries it to the cloud.
TEST_P(JavaLyingCloudTest, ARenameRefusedWithAnExpiredTokenIsKeptAndSentOnceTheHostCan) {
  ASSERT_NO_FATAL_FAILURE(Start());
  // Heard from here on, in place of the host's log.
  testing::ScopedLogCapture log;
  const std::string path = kFiles + "/file2";
  Json::Value refused(Json::arrayValue);
  Json::Value& answer = refused.append(Json::Value(Json::objectValue));
  answer["status"] = 401;
  answer["reason"] = "authError";
  answer["message"] = "Invalid Credentials";
  cloud_->Script(path, refused, "PUT");
  cloud_->Log(true);
  const MutateItemResponse renamed = Mutate("native_update", Renaming("file2", "renamed.pdf"));
  ASSERT_EQ(renamed.item().title(), "renamed.pdf") << renamed.status();
  ASSERT_TRUE(RunUntil([&] { return Sent(path, "PUT") >= 1; })) << "the rename never went";
  ASSERT_TRUE(RunUntil([&] { return Int(java_, "inFlight") == 0; }));
  // The refused attempt is not retried with the same token on the spot.
  EXPECT_EQ(Sent(path, "PUT"), 1);
  ASSERT_TRUE(Pushed()) << "the queue never emptied, " << Sent(path, "PUT") << " sent:" << Queue();
  EXPECT_EQ(cloud_->State()["files"]["file2"]["title"].asString(), "renamed.pdf");
  // The client's log is heard here, its refused refresh among it.
  EXPECT_TRUE(log.sink().Contains("No flow bound."));
  const std::vector<std::string> breaches = testing::ThreadCheckBreaches(log.sink().lines());
  EXPECT_TRUE(breaches.empty()) << breaches.size() << " thread checks failed, the first:\n"
                                << breaches.front();
  const std::vector<std::string> failed = testing::SoftAssertions(log.sink().lines());
  EXPECT_TRUE(failed.empty()) << failed.front();
}

// Megabyte reads of a large file through the Java transport, which gives an answer's code only
// after its body: the session's first download, asked to the file's end, is asked again for the
// read's bytes alone once its first bytes came before their code, and a later read, in the
// middle, asks for its bytes alone from the start (the engine's clock stands still while a
// request is out, so nothing is read ahead). Each read gives the file's own bytes.
TEST_P(JavaLyingCloudTest, AMegabyteReadOfALargeFileAsksTheCloudForAMegabyte) {
  constexpr int64_t kLargeSize = int64_t{64} << 20;
  constexpr int64_t kRead = int64_t{1} << 20;
  Json::Value seed;
  Json::Value file = File("large", "large.bin", "application/octet-stream");
  file["content_size"] = static_cast<Json::Int64>(kLargeSize);
  seed["files"].append(file);
  cloud_->Seed(seed);
  ASSERT_NO_FATAL_FAILURE(Start());
  const int64_t large = StableId("large.bin");
  ASSERT_NE(large, 0);
  // Byte i of a file the fake cloud makes from "content_size" is i % 251.
  const auto own = [](int64_t offset, int64_t size) {
    std::string bytes(static_cast<size_t>(size), '\0');
    for (int64_t i = 0; i < size; ++i) {
      bytes[static_cast<size_t>(i)] = static_cast<char>((offset + i) % 251);
    }
    return bytes;
  };
  const struct {
    int64_t offset;
    size_t most_downloads;
  } reads[] = {{0, 2}, {kLargeSize / 2, 1}};
  for (const auto& one : reads) {
    SCOPED_TRACE(one.offset);
    cloud_->Log(true);
    std::string read;
    ASSERT_EQ(Read(large, one.offset, kRead, &read), SUCCESS);
    EXPECT_TRUE(read == own(one.offset, kRead)) << "the read gives " << read.size() << " bytes";
    std::vector<std::pair<long long, long long>> asked;
    for (const Json::Value& entry : cloud_->Log()) {
      if (entry["path"].asString() != kFiles + "/large") continue;
      for (const Json::Value& header : entry["headers"]) {
        if (header[0].asString() != "Range") continue;
        long long first = -1;
        long long last = -1;
        ASSERT_EQ(std::sscanf(header[1].asCString(), "bytes=%lld-%lld", &first, &last), 2);
        asked.emplace_back(first, last + 1);
      }
    }
    ASSERT_FALSE(asked.empty()) << "no download was asked";
    EXPECT_LE(asked.size(), one.most_downloads);
    EXPECT_EQ(asked.back().first, one.offset);
    EXPECT_EQ(asked.back().second - asked.back().first, kRead)
        << "the download asks " << asked.back().second - asked.back().first << " bytes";
  }
}

INSTANTIATE_TEST_SUITE_P(AnsweredInlineOrOnAJavaThread, JavaLyingCloudTest, ::testing::Bool());

// The whole client's start-up request (the root folder's id, asked once the client is
// initialized) held by the cloud for 75 s, past the attempt's limit of 60 s (the options'
// default), with Java's answers on a Java thread of their own: the client's clock runs on while
// the request is out, as a phone's does. The attempt ends at its limit though Java still waits,
// the client asks again before the cloud lets go, and then the start-up fetch completes. (A host
// that answers inside doHttpRequest waits there on the thread that asked: only Java can end that.)
class JavaHeldStartUpTest : public JavaLyingCloudTest {
 protected:
  // Moves the delegate's clock and the client's by `ms`, then runs the tasks due and those they
  // lead to until none is ready for the fixture's quiet time, as RunUntil does.
  void Advance(int64_t ms) {
    CallOn(java_, "advance", "(J)V", static_cast<jlong>(ms));
    engine_clock_.AdvanceMillis(ms);
    java_now_ = Long(java_, "now");
    const jmethodID await_task = Method(java_, "awaitTask", "(J)Z");
    for (bool ready = true; ready;) {
      Int(java_, "runReady");
      ready = env_->CallBooleanMethod(java_, await_task, quiet_ms_) != JNI_FALSE;
      NoPendingException("awaitTask");
    }
  }
};

TEST_P(JavaHeldStartUpTest, AStartUpRequestHeldPastItsLimitEndsAtItAndTheClientAsksAgain) {
  constexpr int64_t kLimitMs = 60000;
  constexpr int64_t kHeldMs = 75000;
  ASSERT_EQ(options_.fenwel_options().opaque_value_19(), kLimitMs);
  const std::string about = "/fenwel/apiv2/about";
  Json::Value held;
  held[0]["hold"] = true;
  cloud_->Script(about, held);
  testsupport::LogRecorder logs;
  jobject started = New("RecordingCallback");
  CallVoid("leanbridge__Brannic", "native_initialize",
           "(JJ[B" BRANNIC_CB("leanbridge__Brannic_InitializeCallback") ")V", client_, store_,
           Bytes(options_), started);
  ASSERT_TRUE(RunUntil([&] { return Sent(about, "") == 1 && Int(started, "count") > 0; }))
      << "the start-up never asked for the root folder";
  ASSERT_EQ(IntArg(started, 0, 0), SUCCESS);
  const int asked = Int(java_, "httpRequests");
  // A second at a time up to the cloud's 75 s: the attempt ends at 60 s, and the client asks again.
  int64_t ended_at = -1;
  int64_t asked_again_at = -1;
  for (int64_t at = 1000; at <= kHeldMs; at += 1000) {
    Advance(1000);
    if (ended_at < 0 && logs.contains("", "fell 60000 ms behind")) ended_at = at;
    if (asked_again_at < 0 && Int(java_, "httpRequests") > asked) asked_again_at = at;
  }
  EXPECT_EQ(ended_at, kLimitMs) << "the held attempt did not end at its limit";
  EXPECT_GT(asked_again_at, 0) << "the client never asked again while its request was held";
  EXPECT_GE(asked_again_at, kLimitMs) << "asked again before the held attempt's limit";
  EXPECT_EQ(Int(java_, "inFlight"), 2) << "Java no longer held the first request";
  cloud_->Release();
  EXPECT_TRUE(RunUntil([&] { return StableId("notes.txt") != 0; }))
      << "the start-up fetch never stored the seeded files";
  EXPECT_EQ(Sent(about, ""), 2);
}

INSTANTIATE_TEST_SUITE_P(OnAJavaThread, JavaHeldStartUpTest, ::testing::Values(false));

// The Java transport reads a body whole before it connects, so an upload is held in the host,
// on the Java thread that reads it; the client's tasks run on the test's thread meanwhile.
class JavaShutdownMidUploadTest : public JavaLyingCloudTest {
 protected:
  bool HostFlag(const char* name) {
    const jboolean value = env_->CallBooleanMethod(java_, Method(java_, name, "()Z"));
    NoPendingException(name);
    return value != JNI_FALSE;
  }
  bool HostAwait(const char* name, jlong timeout_ms) {
    const jboolean value = env_->CallBooleanMethod(java_, Method(java_, name, "(J)Z"), timeout_ms);
    NoPendingException(name);
    return value != JNI_FALSE;
  }

  struct Row {
    const char* name;
    // Body bytes read before the hold: 0 before the first read.
    jlong held_after;
    // Closed on a Java thread of its own, else on the one that runs the client's tasks.
    bool on_thread;
  };
  // Writes a file so its upload goes out, holds the upload in the Java transport, closes the app
  // and lets the upload go; the next client on the same store and cache folder sends the write.
  void CloseWhileHeld(const Row& row) {
    constexpr jlong kWaitMs = 30000;
    SCOPED_TRACE(row.name);
    const Locals::Round round(&locals_);
    const std::string n = std::to_string(++rows_);
    const std::string id = "held" + n;
    SeedFile(id, "held " + n, "cloud bytes " + n);
    ASSERT_NO_FATAL_FAILURE(Poll());
    const int64_t stable_id = StableId("held " + n);
    ASSERT_NE(stable_id, 0);
    cloud_->Log(true);
    const std::string upload = "/upload" + kFiles + "/" + id;
    // The upload goes as a part of an upload batch. The hold lets go by itself after twice the
    // wait, so a close that waits on it ends late.
    CallOn(java_, "holdBody", "(Ljava/lang/String;JJ)V",
           locals_.keep(env_->NewStringUTF("/upload/")), row.held_after, 2 * kWaitMs);
    const std::string written(70000, static_cast<char>('a' + rows_));
    ASSERT_NO_FATAL_FAILURE(Write(stable_id, written));
    ASSERT_TRUE(RunUntil([&] { return HostAwait("awaitHeld", 0); }))
        << "the upload never reached the Java transport";

    jobject closing = CallObject("TestPlatformDelegate", "closeClient", "(JJZ)Ljava/lang/Thread;",
                                 client_, store_, row.on_thread ? JNI_TRUE : JNI_FALSE);
    client_ = 0;
    store_ = 0;
    if (closing != nullptr) {
      CallOn(closing, "join", "(J)V", kWaitMs);
      const jboolean alive = env_->CallBooleanMethod(closing, Method(closing, "isAlive", "()Z"));
      NoPendingException("isAlive");
      EXPECT_FALSE(alive) << "the close waits on the held request";
    }
    EXPECT_FALSE(HostFlag("holdTimedOut")) << "the close waited on the held request";
    CallOn(java_, "releaseHeld", "()V");
    EXPECT_TRUE(HostAwait("awaitHeldFinished", kWaitMs)) << "the Java transport still reads";
    EXPECT_TRUE(HostFlag("heldReadFailed"))
        << "the held body's next read answered " << Int(java_, "heldRead");
    // The closed client's tasks still queued run quietly.
    RunUntil([] { return false; }, 200);
    EXPECT_EQ(Sent(upload, ""), 0) << "a cut body reached the cloud";
    if (closing != nullptr) CallOn(closing, "join", "()V");

    // The held upload may have gone out before the truncate and close queued their own: each
    // queued upload is sent once.
    int queued = 0;
    for (const Operation& operation : Stored().operations) {
      queued += operation.stable_id() == stable_id;
    }
    ASSERT_GE(queued, 1) << "the held upload left the queue";
    ASSERT_NO_FATAL_FAILURE(MakeClient());
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(Pushed()) << "the write was never sent again:" << Queue();
    EXPECT_EQ(Sent(upload, ""), queued);
    EXPECT_TRUE(cloud_->State()["content"][id].asString() == testing::Base64Encode(written))
        << "the cloud lacks the written bytes";
  }

  int rows_ = 0;
};

// An app going away (its client shut down and closed, then its cloud store) on the Java thread
// that runs the client's tasks, while the client's upload is held in the Java transport before
// its body's first read or in the middle of it: the close returns without waiting on the request,
// the body's next read fails in Java, nothing cut reaches the cloud, and the next client on the
// same store and cache folder sends the write once.
TEST_P(JavaShutdownMidUploadTest, AClientClosedWhileItsUploadIsReadGoesAndTheNextSendsTheWrite) {
  ASSERT_NO_FATAL_FAILURE(Start());
  for (const Row& row : {Row{"before the first read", 0, false}, Row{"mid-body", 20000, false}}) {
    ASSERT_NO_FATAL_FAILURE(CloseWhileHeld(row));
  }
}

// The same closed from another Java thread: off the client's thread the cloud store marks its
// shutdown only in a task posted to the client's thread, so the held body's next read may still
// reach the cache and the platform, which it keeps alive.
TEST_P(JavaShutdownMidUploadTest,
       AClientClosedFromAnotherJavaThreadWhileItsUploadIsReadGoesAndTheNextSendsTheWrite) {
  ASSERT_NO_FATAL_FAILURE(Start());
  for (const Row& row : {Row{"before the first read", 0, true}, Row{"mid-body", 20000, true}}) {
    ASSERT_NO_FATAL_FAILURE(CloseWhileHeld(row));
  }
}

INSTANTIATE_TEST_SUITE_P(OnAJavaThread, JavaShutdownMidUploadTest, ::testing::Values(false));

}  // namespace
}  // namespace brannic::jni

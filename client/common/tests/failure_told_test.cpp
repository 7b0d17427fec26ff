// The whole client against the fake cloud: a change the cloud fails for good (tried to the bound
// or refused at once) ends with the user told exactly once that it failed, whatever kind of
// change it was and whichever of the device's store writes failed on the way.
#include <algorithm>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/common/item_util.h"
#include "client/common/tests/end_to_end_store.h"
#include "client/common/tests/failure_told_lines.h"
#include "client/sync/operation_retry.h"
#include "testing/filesync/api_test_support.h"
#include "testing/filesync/end_to_end_client.h"
#include "testing/filesync/store_write_faults.h"
#include "testing/filesync/temp_dir.h"

namespace brannic::testing {
namespace {

using fenwel::ds::MutateItemResponse;

constexpr char kRootId[] = "0ARootFolder";
const std::string kFilesPath = "/fenwel/apiv2/files";

bool Answered(const MutateItemResponse& response) {
  return response.status() == fenwel::ds::SUCCESS ||
         response.status() == fenwel::ds::OPTIMISTIC_SUCCESS;
}

// How the cloud fails the change: each try answered 500 until the bound, or refused at once, or
// each try refused as sent against a stale etag (412); or it carries out the last try, whose answer
// the device may fail to store.
enum class Failure { kForGood, kRefused, kStaleForGood, kHoldsAtLastTry };

// Whether each try fails, so the change ends at a bound.
bool FailsEveryTry(Failure failure) {
  return failure == Failure::kForGood || failure == Failure::kStaleForGood;
}

struct Case {
  std::string kind;
  Failure failure;
};

// Names the row in test names instead of its bytes (an address among them).
const char* FailureName(Failure failure) {
  switch (failure) {
    case Failure::kForGood:
      return "ForGood";
    case Failure::kRefused:
      return "Refused";
    case Failure::kStaleForGood:
      return "StaleForGood";
    case Failure::kHoldsAtLastTry:
      return "HoldsAtLastTry";
  }
  return "";
}

void PrintTo(const Case& c, std::ostream* out) { *out << c.kind << " " << FailureName(c.failure); }

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  return info.param.kind + FailureName(info.param.failure);
}

class FailureToldTest : public FakeCloudSuite, public ::testing::WithParamInterface<Case> {
 protected:
  EndToEndPaths Paths() const {
    return {dir_.File("client.db"), cloud_->Url(""), cloud_->ca_path()};
  }

  // A client that keeps its changes queued for the whole run.
  static void TuneNotPushing(options::InitializeOptions* options) {
    TuneFailureToldClient(options);
    options->set_push_task_delay_ms(3'600'000);
    options->set_push_interval_ms(3'600'000);
  }

  void StartClient(bool pushing = true) {
    client_ = std::make_unique<EndToEndClient>(
        Paths(), pushing ? &TuneFailureToldClient : &FailureToldTest::TuneNotPushing);
    ASSERT_EQ(client_->Start(), SUCCESS);
    const std::string database = Paths().database;
    ASSERT_TRUE(client_->RunUntil([&] { return StoresItemTitled(database, "My Fenwel"); }))
        << "the start-up fetch never stored the root folder";
    client_->client()->RegisterActivityObserver(
        [this](const SyncEngineActivityNotification& notification) {
          FailureToldLines(notification, [this](const std::string& line) {
            const size_t space = line.find(' ');
            const std::string what = line.substr(space + 1);
            if (line.compare(0, space, "told") == 0) ++told_[std::stoll(what)];
            if (line.compare(0, space, "reverted") == 0) ++reverted_[what];
          });
        });
  }

  void SeedRoot() { SeedRootFolder(cloud_, kRootId, "My Fenwel"); }

  static constexpr int64_t kMostWrites = 60;
  // One pushed file for each round of a store-write sweep, by its tag.
  std::vector<std::string> PushRoundFiles() {
    std::vector<std::string> tags;
    for (int64_t nth = 1; nth <= kMostWrites; ++nth) tags.push_back("round " + std::to_string(nth));
    PushFiles(tags);
    return tags;
  }

  // Settled once the queue is empty and a poll asked after it has answered: the engine has run
  // whatever the last commit told (tellings and undo events come with it, on the engine's thread,
  // ahead of the poll) and has nothing left to send. A poll whose own write fails goes again.
  void Settle() {
    ASSERT_TRUE(client_->RunUntil([&] { return QueueEmpty(); }))
        << "the operation queue never emptied";
    Status polled = client_->Poll();
    if (polled != SUCCESS) polled = client_->Poll();
    EXPECT_EQ(polled, SUCCESS) << "no poll answered after the queue emptied";
  }

  bool QueueEmpty() { return ReadStoredState(Paths().database).operations.empty(); }

  // With the client stopped: every queued operation has made all its tries but the last, due at
  // once, as the retries before it would have left it; refused for a stale etag, all its tries
  // with that etag but the last too.
  void StartAtLastTry() {
    const std::vector<Operation> queued = ReadStoredState(Paths().database).operations;
    ASSERT_FALSE(queued.empty()) << "the change was no longer queued";
    for (Operation operation : queued) {
      operation.set_retry_count(std::max<int32_t>(operation.retry_count(),
                                                  static_cast<int32_t>(kMaxOperationRetries) - 1));
      operation.clear_next_retry_millis();
      if (GetParam().failure == Failure::kStaleForGood) {
        operation.set_precondition_failed_count(kMaxPreconditionFailures - 1);
      }
      ASSERT_TRUE(WriteStoredOperation(Paths().database, operation));
    }
  }

  void WaitUntilPushed() {
    ASSERT_TRUE(client_->RunUntil([&] { return QueueEmpty(); }))
        << "the operation queue never emptied";
  }

  fenwel::ds::Item Stored(int64_t stable_id) {
    return ReadStoredState(Paths().database).items[stable_id];
  }

  int64_t CreatePushedFile(const std::string& title) {
    MutateItemResponse created = client_->Create("application/octet-stream", title, "root");
    EXPECT_TRUE(Answered(created)) << "status " << created.status();
    WaitUntilPushed();
    return created.item().stable_id();
  }

  // Scripts `path` to fail every try for `method`. A refusal too answers every try: one whose
  // answer the device's store failed to keep is sent again, and a cloud that then took the change
  // would make it, leaving nothing to undo or tell.
  void FailFor(const std::string& path, const std::string& method, Failure failure) {
    if (failure == Failure::kHoldsAtLastTry) return;
    Json::Value answers(Json::arrayValue);
    for (int i = 0; i < 4 * (kMaxOperationRetries + kMaxPreconditionFailures); ++i) {
      Json::Value& answer = answers.append(Json::Value(Json::objectValue));
      answer["message"] = "No.";
      switch (failure) {
        case Failure::kForGood:
          answer["status"] = 500;
          answer["reason"] = "backendError";
          break;
        case Failure::kStaleForGood:
          answer["status"] = 412;
          answer["reason"] = "conditionNotMet";
          break;
        default:
          answer["status"] = 403;
          answer["reason"] = "forbidden";
          break;
      }
    }
    cloud_->Script(path, answers, method);
  }

  void Write(int64_t stable_id, const std::string& bytes) {
    ASSERT_EQ(client_->WriteWhole(stable_id, bytes), SUCCESS);
  }

  MutateItemResponse Update(int64_t stable_id,
                            const std::function<void(fenwel::ds::UpdateItemRequest*)>& fill) {
    const std::string id = Stored(stable_id).id();
    return client_->Mutate([&](Brannic* core, Brannic::MutateCallback done) {
      fenwel::ds::UpdateItemRequest request;
      request.set_id(id);
      fill(&request);
      core->Update(request, std::move(done));
    });
  }

  // Makes the change of `kind` with the cloud scripted to fail it; the stable id of the item the
  // user is told about.
  int64_t MakeFailingChange(const std::string& kind, Failure failure, const std::string& tag) {
    if (kind == "Create") {
      FailFor(kFilesPath, "POST", failure);
      MutateItemResponse created = client_->Create("application/octet-stream", tag, "root");
      EXPECT_TRUE(Answered(created));
      return created.item().stable_id();
    }
    auto pushed = pushed_.find(tag);
    int64_t stable_id = 0;
    if (pushed != pushed_.end()) {
      stable_id = pushed->second;
    } else {
      stable_id = CreatePushedFile(tag);
      EXPECT_EQ(client_->Poll(), SUCCESS);
    }
    const std::string id = Stored(stable_id).id();
    if (kind == "Copy") {
      FailFor(kFilesPath + "/" + id + "/copy", "POST", failure);
      MutateItemResponse copied = client_->Mutate([&](Brannic* core, Brannic::MutateCallback done) {
        fenwel::ds::CopyItemRequest request;
        request.set_source_id(id);
        request.set_title(tag + " copy");
        core->Copy(request, std::move(done));
      });
      EXPECT_TRUE(Answered(copied)) << copied.status();
      return copied.item().stable_id();
    }
    if (kind == "Upload") {
      FailFor("/upload" + kFilesPath + "/" + id, "PUT", failure);
      Write(stable_id, "bytes of " + tag);
      return stable_id;
    }
    FailFor(kFilesPath + "/" + id, "PUT", failure);
    EXPECT_TRUE(Answered(Update(stable_id, [&](fenwel::ds::UpdateItemRequest* request) {
      if (kind == "Trash") request->set_trashed(true);
      if (kind == "Rename") request->set_title(tag + " renamed");
    })));
    return stable_id;
  }

  // A change tried to the bound tells its run ended, once; every failed change but a refused
  // upload (saved as a new file) is undone once, the user told why.
  void ExpectToldOnce(int64_t stable_id, const std::string& title) {
    const Case& c = GetParam();
    const bool upload = c.kind == "Upload";
    if (FailsEveryTry(c.failure) || upload) {
      EXPECT_EQ(told_[stable_id], 1) << "run ended";
    }
    const std::string undone = c.kind == "Copy" ? title + " copy" : title;
    EXPECT_EQ(reverted_[undone], upload && c.failure == Failure::kRefused ? 0 : 1) << "undone";
    // What the user is told is what the device holds: the change is gone from it.
    const fenwel::ds::Item stored = Stored(stable_id);
    if (c.kind == "Create" || c.kind == "Copy") {
      EXPECT_TRUE(stored.stable_id() == 0 || stored.is_tombstone()) << "the new item stays";
    } else if (c.kind == "Rename") {
      EXPECT_EQ(stored.title(), title);
    } else if (c.kind == "Trash") {
      EXPECT_FALSE(stored.trashed());
    }
  }

  // Files in the cloud for the changes of `tags`, made in one client run (none for a create).
  void PushFiles(const std::vector<std::string>& tags) {
    if (GetParam().kind == "Create") return;
    StartClient();
    for (const std::string& tag : tags) {
      MutateItemResponse created = client_->Create("application/octet-stream", tag, "root");
      ASSERT_TRUE(Answered(created)) << "status " << created.status();
      pushed_[tag] = created.item().stable_id();
    }
    WaitUntilPushed();
    EXPECT_EQ(client_->Poll(), SUCCESS);
    client_.reset();
  }

  TempDir dir_;
  std::unique_ptr<EndToEndClient> client_;
  // Run-ended failures by stable id, and undone changes by the item's title.
  std::map<int64_t, int> told_;
  std::map<std::string, int> reverted_;
  // Files PushFiles made, by tag.
  std::map<std::string, int64_t> pushed_;
};

// Each kind of change failed by the cloud is told once when it ends.
TEST_P(FailureToldTest, TheUserIsToldOnce) {
  SeedRoot();
  StartClient();
  cloud_->Log(/*clear=*/true);
  const int64_t stable_id = MakeFailingChange(GetParam().kind, GetParam().failure, "told");
  Settle();
  ExpectToldOnce(stable_id, "told");
  // Each try is one send: a refusal for a stale etag is spared the bound only while the etag goes.
  int failed = 0;
  for (const Json::Value& entry : cloud_->Log()) failed += entry["status"].asInt() >= 412;
  EXPECT_LE(failed, kMaxOperationRetries + kMaxPreconditionFailures + 1) << "failed sends";
}

// The same, with one write transaction of the device's store failing, each in turn, from the
// change's last try on: the client is stopped before that try, the change set one try from its
// bound, and started again, so the try, its failure and the undoing run on a fresh client with the
// fault once it started. A write that failed and went again tells the user no second time; a
// change that ends is told.
TEST_P(FailureToldTest, TheUserIsToldOnceWhicheverStoreWriteFails) {
  const std::shared_ptr<StoreWriteFaults> faults = InstallStoreWriteFaults();
  SeedRoot();
  const std::string database = Paths().database;
  const std::vector<std::string> tags = PushRoundFiles();
  int64_t nth = 1;
  for (; nth <= kMostWrites; ++nth) {
    SCOPED_TRACE("write transaction " + std::to_string(nth) + " failed");
    told_.clear();
    reverted_.clear();
    faults->FailTransaction(database, 0);
    StartClient();
    const std::string& tag = tags[nth - 1];
    const int64_t stable_id = MakeFailingChange(GetParam().kind, GetParam().failure, tag);
    client_.reset();
    if (FailsEveryTry(GetParam().failure)) StartAtLastTry();
    StartClient();
    faults->FailTransaction(database, nth);
    Settle();
    const int64_t counted = faults->transactions();
    faults->FailTransaction(database, 0);
    client_.reset();
    ExpectToldOnce(stable_id, tag);
    if (counted < nth) break;
  }
  EXPECT_LE(nth, kMostWrites) << "the count never passed the last transaction";
}

using LastTryHeldTest = FailureToldTest;

// A change whose last try the cloud carries out ends held, whichever of the device's store writes
// fails from that try on: the user is told of no failure, nothing is undone, and the device keeps
// the change the cloud holds. A store write failing after the cloud's answer is no try the cloud
// failed.
TEST_P(LastTryHeldTest, ItEndsHeldWhicheverStoreWriteFails) {
  const std::shared_ptr<StoreWriteFaults> faults = InstallStoreWriteFaults();
  SeedRoot();
  const std::string database = Paths().database;
  const std::vector<std::string> tags = PushRoundFiles();
  int64_t nth = 1;
  for (; nth <= kMostWrites; ++nth) {
    SCOPED_TRACE("write transaction " + std::to_string(nth) + " failed");
    told_.clear();
    reverted_.clear();
    faults->FailTransaction(database, 0);
    StartClient(/*pushing=*/false);
    const std::string& tag = tags[nth - 1];
    const int64_t stable_id = MakeFailingChange(GetParam().kind, GetParam().failure, tag);
    client_.reset();
    StartAtLastTry();
    cloud_->Log(/*clear=*/true);
    StartClient();
    faults->FailTransaction(database, nth);
    ASSERT_TRUE(client_->RunUntil([&] { return QueueEmpty(); }))
        << "the operation queue never emptied";
    const int64_t counted = faults->transactions();
    // A resend refused for its stale etag fetches the item, whose etag the next try sends; the
    // failing write may cost one fetch.
    int stale = 0;
    for (const Json::Value& entry : cloud_->Log()) stale += entry["status"].asInt() == 412;
    EXPECT_LE(stale, 2) << "tries refused for a stale etag";
    faults->FailTransaction(database, 0);
    // What the cloud holds reaches the device.
    EXPECT_EQ(client_->Poll(), SUCCESS);
    client_.reset();
    EXPECT_EQ(told_[stable_id], 0) << "told of a failure";
    EXPECT_TRUE(reverted_.empty()) << "undone";
    const fenwel::ds::Item stored = Stored(stable_id);
    const std::string& kind = GetParam().kind;
    EXPECT_TRUE(stored.stable_id() != 0 && !stored.is_tombstone()) << "the item is gone";
    if (kind == "Rename") {
      EXPECT_EQ(stored.title(), tag + " renamed");
    } else if (kind == "Trash") {
      EXPECT_TRUE(stored.trashed());
    } else if (kind == "Copy") {
      int copies = 0;
      const Json::Value cloud = cloud_->State();
      for (const Json::Value& file : cloud["files"]) {
        if (file["title"].asString() == tag + " copy") ++copies;
      }
      EXPECT_EQ(copies, 1) << "copies in the cloud";
    }
    if (counted < nth) break;
  }
  EXPECT_LE(nth, kMostWrites) << "the count never passed the last transaction";
}

using MovedOnTest = FailureToldTest;

// How the cloud's file moved on from the etag a queued change holds before the change goes:
// another device changed it, and the fetch the refusal asks for may fail or meet the user
// changing it again.
struct MovedOn {
  const char* name;
  bool renamed_elsewhere;  // else only its description changed there
  int fetch_status;        // the refusal's first fetch of the file answered so; 0: carried out
  bool renamed_again;      // the user renames it while that first fetch is under way
};

// A change refused for the etag another device moved on goes again on the cloud's newer state:
// the cloud ends with what the user did last, the device with the same, nothing is undone or told
// as failed, and the refusals stay few.
TEST_P(MovedOnTest, TheUsersChangeReachesTheCloud) {
  const MovedOn kCases[] = {
      {"description changed elsewhere", false, 0, false},
      {"renamed elsewhere", true, 0, false},
      {"fetch answered 500", true, 500, false},
      {"fetch answered 404", true, 404, false},
      {"renamed again during the fetch", true, 0, true},
      {"renamed again during a failing fetch", true, 500, true},
  };
  SeedRoot();
  std::vector<std::string> tags;
  for (const MovedOn& c : kCases) tags.push_back(c.name);
  PushFiles(tags);
  const std::string& kind = GetParam().kind;
  for (const MovedOn& c : kCases) {
    SCOPED_TRACE(c.name);
    told_.clear();
    reverted_.clear();
    const std::string tag = c.name;
    const int64_t stable_id = pushed_[tag];
    StartClient(/*pushing=*/false);
    const std::string id = Stored(stable_id).id();
    ASSERT_TRUE(Answered(Update(stable_id, [&](fenwel::ds::UpdateItemRequest* request) {
      if (kind == "Trash") request->set_trashed(true);
      if (kind == "Rename") request->set_title(tag + " renamed");
    })));
    client_.reset();
    Json::Value file = cloud_->State()["files"][id];
    if (c.renamed_elsewhere) file["title"] = tag + " elsewhere";
    file["description"] = "changed elsewhere";
    Json::Value seed;
    seed["files"].append(file);
    cloud_->Seed(seed);
    Json::Value fetch(Json::arrayValue);
    Json::Value& first = fetch.append(Json::Value(Json::objectValue));
    if (c.fetch_status != 0) {
      first["status"] = c.fetch_status;
      first["reason"] = c.fetch_status == 404 ? "notFound" : "backendError";
      first["message"] = "No.";
    } else {
      first["apply"] = true;
    }
    if (c.renamed_again) first["hold"] = true;
    cloud_->Script(kFilesPath + "/" + id, fetch, "GET");
    cloud_->Log(/*clear=*/true);
    StartClient();
    std::string title = kind == "Rename" ? tag + " renamed" : file["title"].asString();
    if (c.renamed_again) {
      ASSERT_TRUE(client_->RunUntil([&] {
        for (const Json::Value& entry : cloud_->Log()) {
          if (entry["method"].asString() == "GET" &&
              entry["path"].asString() == kFilesPath + "/" + id) {
            return true;
          }
        }
        return false;
      })) << "the refusal fetched no file";
      title = tag + " renamed again";
      ASSERT_TRUE(Answered(Update(
          stable_id, [&](fenwel::ds::UpdateItemRequest* request) { request->set_title(title); })));
      cloud_->Release();
    }
    WaitUntilPushed();
    EXPECT_EQ(client_->Poll(), SUCCESS);
    client_.reset();
    int stale = 0;
    for (const Json::Value& entry : cloud_->Log()) stale += entry["status"].asInt() == 412;
    EXPECT_GE(stale, 1) << "the other device's change was never met";
    EXPECT_LE(stale, 3) << "tries refused for a stale etag";
    const Json::Value held = cloud_->State()["files"][id];
    EXPECT_EQ(held["title"].asString(), title) << "the cloud's title";
    EXPECT_EQ(held["description"].asString(), "changed elsewhere") << "the other device's change";
    EXPECT_EQ(held["labels"]["trashed"].asBool(), kind == "Trash") << "trashed in the cloud";
    const fenwel::ds::Item stored = Stored(stable_id);
    EXPECT_EQ(stored.title(), title) << "the device's title";
    EXPECT_EQ(stored.trashed(), kind == "Trash") << "trashed on the device";
    EXPECT_EQ(told_[stable_id], 0) << "told of a failure";
    EXPECT_TRUE(reverted_.empty()) << "undone";
  }
}

INSTANTIATE_TEST_SUITE_P(EveryKind, MovedOnTest,
                         ::testing::Values(Case{"Rename", Failure::kHoldsAtLastTry},
                                           Case{"Trash", Failure::kHoldsAtLastTry}),
                         CaseName);

INSTANTIATE_TEST_SUITE_P(EveryKind, LastTryHeldTest,
                         ::testing::Values(Case{"Create", Failure::kHoldsAtLastTry},
                                           Case{"Copy", Failure::kHoldsAtLastTry},
                                           Case{"Rename", Failure::kHoldsAtLastTry},
                                           Case{"Trash", Failure::kHoldsAtLastTry},
                                           Case{"Upload", Failure::kHoldsAtLastTry}),
                         CaseName);

INSTANTIATE_TEST_SUITE_P(
    EveryKind, FailureToldTest,
    ::testing::Values(Case{"Create", Failure::kForGood}, Case{"Create", Failure::kRefused},
                      Case{"Create", Failure::kStaleForGood}, Case{"Copy", Failure::kForGood},
                      Case{"Copy", Failure::kRefused}, Case{"Copy", Failure::kStaleForGood},
                      Case{"Rename", Failure::kForGood}, Case{"Rename", Failure::kRefused},
                      Case{"Rename", Failure::kStaleForGood}, Case{"Trash", Failure::kForGood},
                      Case{"Trash", Failure::kRefused}, Case{"Trash", Failure::kStaleForGood},
                      Case{"Upload", Failure::kForGood}, Case{"Upload", Failure::kRefused},
                      Case{"Upload", Failure::kStaleForGood}),
    CaseName);

}  // namespace
}  // namespace brannic::testing

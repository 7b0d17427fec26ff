// The whole client against the fake cloud, across a kill: a change one try from its bound, which
// the cloud fails for good, is killed in a child process mid-way through its last try, or after
// its end was committed and told but before it was undone; a client started after it, its
// observer registered before start, finishes the change. The user is told of the end exactly
// once across both processes, the change is undone once, and nothing is sent after the end.
#include <chrono>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/common/tests/end_to_end_store.h"
#include "client/common/tests/failure_told_lines.h"
#include "client/sync/operation_retry.h"
#include "testing/filesync/api_test_support.h"
#include "testing/filesync/child_process.h"
#include "testing/filesync/end_to_end_client.h"
#include "testing/filesync/temp_dir.h"

namespace brannic::testing {
namespace {

using fenwel::ds::MutateItemResponse;

constexpr char kRootId[] = "0ARootFolder";
constexpr char kRootTitle[] = "My Fenwel";
const std::string kFilesPath = "/fenwel/apiv2/files";
constexpr char kTag[] = "told";

bool Answered(const MutateItemResponse& response) {
  return response.status() == fenwel::ds::SUCCESS ||
         response.status() == fenwel::ds::OPTIMISTIC_SUCCESS;
}

// Where the child dies: with the last try held by the cloud, or in the transaction that undoes
// the change, after the end was committed.
enum class Kill { kMidTry, kBeforeUndo };

struct Case {
  std::string kind;
  Kill kill;
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.kind << (c.kill == Kill::kMidTry ? " killed mid-try" : " killed before undo");
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  return info.param.kind + (info.param.kill == Kill::kMidTry ? "MidTry" : "BeforeUndo");
}

// The request a try of the change makes, alone or as a part of a batch.
struct Request {
  std::string method;
  std::string path;
};

class FailureToldKillTest : public FakeCloudSuite, public ::testing::WithParamInterface<Case> {
 protected:
  EndToEndPaths Paths() const {
    return {dir_.File("client.db"), cloud_->Url(""), cloud_->ca_path()};
  }

  // A client that never pushes on its own: the change it makes stays queued, untried.
  static void TuneHeld(options::InitializeOptions* options) {
    TuneFailureToldClient(options);
    options->set_push_task_delay_ms(3600 * 1000);
    options->set_push_interval_ms(3600 * 1000);
  }

  void StartClient(void (*tune)(options::InitializeOptions*), bool heard) {
    client_ = std::make_unique<EndToEndClient>(Paths(), tune);
    if (heard) {
      client_->set_activity_observer([this](const SyncEngineActivityNotification& notification) {
        FailureToldLines(notification, [this](const std::string& line) { Count(line); });
      });
    }
    ASSERT_EQ(client_->Start(), SUCCESS);
    ASSERT_TRUE(client_->RunUntil([&] {
      for (const auto& [stable_id, item] : ReadStoredState(Paths().database).items) {
        if (item.title() == kRootTitle) return true;
      }
      return false;
    })) << "the start-up fetch never stored the root folder";
  }

  void Count(const std::string& line) {
    if (line.rfind("told ", 0) == 0) ++told_[std::stoll(line.substr(5))];
    if (line.rfind("reverted ", 0) == 0) ++reverted_[line.substr(9)];
  }

  std::vector<Operation> Queued() { return ReadStoredState(Paths().database).operations; }

  fenwel::ds::Item Stored(int64_t stable_id) {
    return ReadStoredState(Paths().database).items[stable_id];
  }

  // A file in the cloud, pushed and fetched back; its stable id.
  int64_t PushedFile() {
    StartClient(&TuneFailureToldClient, false);
    MutateItemResponse created = client_->Create("application/octet-stream", kTag, "root");
    EXPECT_TRUE(Answered(created)) << "status " << created.status();
    EXPECT_TRUE(client_->RunUntil([&] { return Queued().empty(); })) << "the file was never pushed";
    EXPECT_EQ(client_->Poll(), SUCCESS);
    client_.reset();
    return created.item().stable_id();
  }

  // Makes the change of `kind` on a client that does not push it; the stable id of the item the
  // user is told about, and the request its tries make.
  int64_t MakeChange(const std::string& kind, Request* request) {
    const int64_t file = kind == "Create" ? 0 : PushedFile();
    StartClient(&FailureToldKillTest::TuneHeld, false);
    int64_t stable_id = file;
    const std::string id = file != 0 ? Stored(file).id() : std::string();
    if (kind == "Create") {
      MutateItemResponse created = client_->Create("application/octet-stream", kTag, "root");
      EXPECT_TRUE(Answered(created));
      stable_id = created.item().stable_id();
      *request = {"POST", kFilesPath};
    } else if (kind == "Copy") {
      MutateItemResponse copied = client_->Mutate([&](Brannic* core, Brannic::MutateCallback done) {
        fenwel::ds::CopyItemRequest copy;
        copy.set_source_id(id);
        copy.set_title(std::string(kTag) + " copy");
        core->Copy(copy, std::move(done));
      });
      EXPECT_TRUE(Answered(copied)) << copied.status();
      stable_id = copied.item().stable_id();
      *request = {"POST", kFilesPath + "/" + id + "/copy"};
    } else if (kind == "Upload") {
      EXPECT_EQ(client_->WriteWhole(file, std::string("bytes of ") + kTag), SUCCESS);
      *request = {"PUT", "/upload" + kFilesPath + "/" + id};
    } else {
      MutateItemResponse updated =
          client_->Mutate([&](Brannic* core, Brannic::MutateCallback done) {
            fenwel::ds::UpdateItemRequest update;
            update.set_id(id);
            if (kind == "Trash") update.set_trashed(true);
            if (kind == "Rename") update.set_title(std::string(kTag) + " renamed");
            core->Update(update, std::move(done));
          });
      EXPECT_TRUE(Answered(updated)) << updated.status();
      *request = {"PUT", kFilesPath + "/" + id};
    }
    client_.reset();
    return stable_id;
  }

  // With no client running: every queued operation has one try left, due at once.
  void LeaveOneTry() {
    const std::vector<Operation> queued = Queued();
    ASSERT_FALSE(queued.empty()) << "the change was not queued";
    for (Operation operation : queued) {
      operation.set_state(Operation::QUEUED);
      operation.set_retry_count(static_cast<int32_t>(kMaxOperationRetries));
      operation.clear_next_retry_millis();
      ASSERT_TRUE(WriteStoredOperation(Paths().database, operation));
    }
  }

  // The cloud fails every try of `request` with a 500; when `hold`, the first request carrying it
  // is held, not answered, until the cloud is reset.
  void FailForGood(const Request& request, bool hold) {
    Json::Value answers(Json::arrayValue);
    for (int i = 0; i < 4; ++i) {
      Json::Value& answer = answers.append(Json::Value(Json::objectValue));
      answer["status"] = 500;
      answer["reason"] = "backendError";
      answer["message"] = "No.";
    }
    if (hold) answers[0]["hold"] = true;
    cloud_->Script(request.path, answers, request.method);
  }

  // The tries of `request` the cloud has seen since its log was last cleared, alone or as batch
  // parts; a held one is logged as it arrives.
  int Tries(const Request& request, bool clear = false) {
    int tries = 0;
    for (const Json::Value& entry : cloud_->Log(clear)) {
      tries +=
          entry["method"].asString() == request.method && entry["path"].asString() == request.path;
    }
    return tries;
  }

  TempDir dir_;
  std::unique_ptr<EndToEndClient> client_;
  // Run-ended failures by stable id, and undone changes by title, heard in both processes.
  std::map<int64_t, int> told_;
  std::map<std::string, int> reverted_;
};

TEST_P(FailureToldKillTest, TheEndIsToldOnceAcrossTheKill) {
  const Case& c = GetParam();
  SeedRootFolder(cloud_, kRootId, kRootTitle);
  Request request;
  const int64_t stable_id = MakeChange(c.kind, &request);
  LeaveOneTry();
  FailForGood(request, c.kill == Kill::kMidTry);
  cloud_->Log(true);

  // A killed child cannot remove its cache folder; the test's folder takes it.
  std::unique_ptr<ChildProcess> child = ChildProcess::Spawn(
      FAILURE_TOLD_CHILD, {Paths().database, Paths().cloud_url, Paths().ca_path}, dir_.path(),
      dir_.File("child.log"));
  ASSERT_GT(child->pid(), 0);
  // Killed mid-try once the cloud holds the try; before the undoing once the child has heard the
  // end, told at its commit, and stopped in the undoing's transaction.
  bool started = false;
  bool stopped = false;
  auto ready = [&] { return c.kill == Kill::kMidTry ? started : stopped && told_[stable_id] > 0; };
  std::string line;
  while (!ready() && child->ReadLine(&line, static_cast<int>(kEndToEndWaitMs))) {
    Count(line);
    ASSERT_NE(line.rfind("start-failed", 0), 0u) << line;
    started = started || line == "started";
    stopped = stopped || line == "at erase";
  }
  ASSERT_TRUE(ready()) << "the child ended or went quiet first; last line: " << line;
  if (c.kill == Kill::kMidTry) {
    // Waits on the cloud: the last try has reached it and is held there.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kEndToEndWaitMs);
    while (Tries(request) == 0 && std::chrono::steady_clock::now() < deadline) usleep(2000);
  }
  child->KillAndWait();
  // What the child heard before its death is all in the pipe.
  while (child->ReadLine(&line, static_cast<int>(kEndToEndWaitMs))) Count(line);
  cloud_->Release();
  EXPECT_EQ(Tries(request, true), 1) << "the child sends the last try once";
  // The kill landed where the row says: the try cut off, or the end stored but not undone.
  const std::vector<Operation> left = Queued();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].state(), c.kill == Kill::kMidTry ? Operation::PROCESSING : Operation::FAILED);

  StartClient(&TuneFailureToldClient, true);
  const std::string undone = c.kind == "Copy" ? std::string(kTag) + " copy" : std::string(kTag);
  ASSERT_TRUE(client_->RunUntil([&] { return Queued().empty() && reverted_[undone] > 0; }))
      << "the change was never undone";
  EXPECT_EQ(told_[stable_id], 1) << "run ended";
  EXPECT_EQ(reverted_[undone], 1) << "undone";
  EXPECT_EQ(Tries(request), 0) << "sent after it ended";
  int copies = 0;
  for (const Json::Value& file : cloud_->State()["files"]) {
    copies += file["title"].asString() == undone && c.kind == "Copy";
  }
  EXPECT_EQ(copies, 0) << "a copy the cloud failed was made";
  const fenwel::ds::Item stored = Stored(stable_id);
  if (c.kind == "Create" || c.kind == "Copy") {
    EXPECT_TRUE(stored.stable_id() == 0 || stored.is_tombstone()) << "the new item stays";
  } else if (c.kind == "Rename") {
    EXPECT_EQ(stored.title(), kTag);
  } else if (c.kind == "Trash") {
    EXPECT_FALSE(stored.trashed());
  }
}

INSTANTIATE_TEST_SUITE_P(
    EveryKind, FailureToldKillTest,
    ::testing::Values(Case{"Create", Kill::kMidTry}, Case{"Create", Kill::kBeforeUndo},
                      Case{"Copy", Kill::kMidTry}, Case{"Copy", Kill::kBeforeUndo},
                      Case{"Rename", Kill::kMidTry}, Case{"Rename", Kill::kBeforeUndo},
                      Case{"Trash", Kill::kMidTry}, Case{"Trash", Kill::kBeforeUndo},
                      Case{"Upload", Kill::kMidTry}, Case{"Upload", Kill::kBeforeUndo}),
    CaseName);

}  // namespace
}  // namespace brannic::testing

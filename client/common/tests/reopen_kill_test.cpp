// A client with the package's disk cache, on an existing cloud file and on a new one, takes a
// file's steps (write; write and flush; cut; cut and write; close; close, open again and write;
// flush and write), is killed or shut down with the file still open, with its upload held or
// stored, and is started again on the same folders against the fake cloud: every read gives the
// bytes the last close, flush or cut recorded, or the cloud's, never fewer with SUCCESS; the
// cloud's copy is never bytes the user did not write; the host is told of each loss.
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/common/disk_content_cache.h"
#include "client/common/tests/end_to_end_store.h"
#include "client/common/tests/reopen_kill_lines.h"
#include "client/sync/operation_util.h"
#include "sparrin/clients/cpp/util/base64.h"
#include "testing/filesync/api_test_support.h"
#include "testing/filesync/child_process.h"
#include "testing/filesync/end_to_end_client.h"
#include "testing/filesync/fake_cloud/cloud_faults.h"
#include "testing/filesync/temp_dir.h"

namespace brannic::testing {
namespace {

constexpr char kRootId[] = "0ARootFolder";
constexpr char kFileId[] = "0BReopened";
// Nothing is pushed while the child runs, unless its steps wait for the queue.
constexpr int64_t kPushHeldMs = 3600 * 1000;

// What the restarted client holds of the steps: what the last record was, and whether the
// device keeps it (bytes written after it overwrote none of it) or it went.
enum class Recorded { kNothing, kFirst, kCut };

struct Row {
  const char* steps;
  Recorded recorded;
  bool kept;
};

struct Case {
  bool existing;
  Row row;
  bool kill;
};

std::ostream& operator<<(std::ostream& out, const Case& c) {
  return out << (c.existing ? "existing " : "new ") << c.row.steps
             << (c.kill ? " killed" : " shut down");
}

const Row kRows[] = {
    {"w", Recorded::kNothing, false},   // write
    {"wf", Recorded::kFirst, true},     // write and flush
    {"wt", Recorded::kCut, true},       // cut
    {"wta", Recorded::kCut, true},      // cut and write
    {"wc", Recorded::kFirst, true},     // close
    {"wca", Recorded::kFirst, true},    // close, open again and write past the end
    {"wco", Recorded::kFirst, false},   // close, open again and write over the start
    {"wfa", Recorded::kFirst, true},    // flush and write
    {"wfo", Recorded::kFirst, false},   // flush and write over the start
    {"wcsa", Recorded::kFirst, true},   // close, stored, open again and write
    {"wcso", Recorded::kFirst, false},  // close, stored, open again and write over the start
};

std::vector<Case> AllCases() {
  std::vector<Case> cases;
  for (const bool existing : {true, false}) {
    for (const Row& row : kRows) {
      for (const bool kill : {true, false}) cases.push_back({existing, row, kill});
    }
  }
  return cases;
}

class ReopenKillTest : public FakeCloudSuite, public ::testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    FakeCloudSuite::SetUp();
    Json::Value seed;
    Json::Value root = SeedFileJson(kRootId, kReopenKillRootTitle, kFolderMimeType, "");
    root["parents"] = Json::Value(Json::arrayValue);
    seed["files"].append(root);
    seed["about"]["rootFolderId"] = kRootId;
    if (GetParam().existing) {
      Json::Value file =
          SeedFileJson(kFileId, kReopenKillTitle, "application/octet-stream", kRootId);
      file["content_size"] = static_cast<Json::Int64>(kReopenKillCloudSize);
      seed["files"].append(file);
    }
    cloud_->Seed(seed);
  }

  EndToEndPaths Paths() const {
    return {dir_.File("client.db"), cloud_->Url(""), cloud_->ca_path()};
  }
  std::string CacheFolder() const { return dir_.File("content"); }
  // The cloud's bytes of the file titled so (none when it has no such file).
  bool CloudBytes(std::string* bytes, std::string* id) {
    for (const auto& [file_id, file] : ReadCloudListing(*cloud_)) {
      if (file.title != kReopenKillTitle || file.trashed) continue;
      *id = file_id;
      return sparrin::client::Base64Decode(file.content_base64, bytes);
    }
    return false;
  }

  TempDir dir_;
};

INSTANTIATE_TEST_SUITE_P(EveryStep, ReopenKillTest, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.existing ? "existing_" : "new_") +
                                  info.param.row.steps +
                                  (info.param.kill ? "_killed" : "_shut_down");
                         });

TEST_P(ReopenKillTest, ReadsGiveTheRecordedBytesOrTheCloudsAndEachLossIsTold) {
  const Case c = GetParam();
  std::string before;
  std::string cloud_id;
  if (c.existing) {
    ASSERT_TRUE(CloudBytes(&before, &cloud_id));
  }
  const std::string stored_wait =
      std::string(c.row.steps).find('s') != std::string::npos ? "1" : std::to_string(kPushHeldMs);
  std::unique_ptr<ChildProcess> child = ChildProcess::Spawn(
      REOPEN_KILL_CHILD,
      {Paths().database, Paths().cloud_url, Paths().ca_path, CacheFolder(),
       c.existing ? "existing" : "new", c.row.steps, c.kill ? "kill" : "shutdown", stored_wait},
      dir_.path(), dir_.File("child.log"));
  ASSERT_GT(child->pid(), 0);
  int64_t stable_id = 0;
  std::string line;
  bool ready = false;
  while (child->ReadLine(&line, static_cast<int>(kEndToEndWaitMs))) {
    ASSERT_NE(line.rfind("failed", 0), 0u) << line;
    if (line.rfind("file ", 0) == 0) stable_id = std::stoll(line.substr(5));
    if (line == "ready") ready = true;
    if (ready && (c.kill || line == "stopped")) break;
  }
  ASSERT_TRUE(ready) << "the child never took its steps";
  child->KillAndWait();
  ASSERT_GT(stable_id, 0);

  const std::string first = ReopenKillFirst();
  std::string recorded;
  if (c.row.recorded == Recorded::kFirst) recorded = first;
  if (c.row.recorded == Recorded::kCut) recorded = first.substr(0, kReopenKillCut);
  const bool stored = std::string(c.row.steps).find('s') != std::string::npos;
  // What the device and the cloud must hold once the restarted client pushed what it kept.
  std::string expected;
  if (c.row.kept) {
    expected = recorded;
  } else if (stored) {
    expected = first;
  } else if (c.existing) {
    expected = before;
  }

  int told_lost = 0;
  EndToEndClient client(
      Paths(), [](options::InitializeOptions* options) { options->set_push_task_delay_ms(1); });
  client.set_content_cache(DiskContentCache::Create(CacheFolder()));
  client.set_activity_observer([&](const SyncEngineActivityNotification& notification) {
    if (!notification.has_item_event()) return;
    const ItemEvent& event = notification.item_event();
    if (event.type() == ItemEvent::ITEM_EVENT_4 &&
        event.status() == static_cast<int32_t>(kContentUnavailable) &&
        event.primary_id() == stable_id) {
      ++told_lost;
    }
  });
  ASSERT_EQ(client.Start(), SUCCESS);
  ASSERT_TRUE(client.RunUntil([&] { return ReadStoredState(Paths().database).operations.empty(); }))
      << "the queue never emptied";

  std::string cloud;
  ASSERT_TRUE(CloudBytes(&cloud, &cloud_id)) << "the cloud has no file";
  EXPECT_EQ(cloud.size(), expected.size());
  EXPECT_TRUE(cloud == expected) << "the cloud holds bytes that are not the recorded ones";
  std::string read;
  const int64_t asked = static_cast<int64_t>(expected.size());
  EXPECT_EQ(client.ReadWhole(stable_id, asked, &read), SUCCESS);
  EXPECT_EQ(read.size(), expected.size());
  EXPECT_TRUE(read == expected) << "the device reads bytes that are not the recorded ones";
  // Bytes written after the last record (a write the steps end with) are a loss, told once.
  const std::string steps = c.row.steps;
  const bool lost = steps.back() == 'w' || steps.back() == 'a' || steps.back() == 'o';
  EXPECT_EQ(told_lost, lost ? 1 : 0) << "times the host was told of the loss";
}

}  // namespace
}  // namespace brannic::testing

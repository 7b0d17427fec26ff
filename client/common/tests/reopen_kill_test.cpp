// A client with the package's disk cache, on an existing cloud file and on a new one, takes a
// file's steps (write; write and flush; cut; cut and write; close; close, open again and write;
// flush and write), is killed or shut down with the file still open, with its upload held or
// stored, and is started again on the same folders against the fake cloud: every read gives the
// bytes the last close, flush or cut recorded, or the cloud's, never fewer with SUCCESS; the
// cloud's copy is never bytes the user did not write; the host is told of each loss.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <ostream>
#include <random>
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

// What the steps leave, as the restarted client must find it: the bytes the app sees, the last
// record of them (a close, a flush or a cut; for a new file its create), the cloud's copy, and
// whether bytes were written after the record.
struct Outcome {
  std::string device_and_cloud;  // what both hold once the restarted client pushed
  bool told = false;             // the host hears of a loss, once
};

Outcome Expect(const std::string& steps, bool existing, const std::string& before) {
  const std::string first = ReopenKillFirst();
  const std::string second = ReopenKillSecond();
  std::string content = existing ? before : "";
  bool has_record = !existing;  // a new file's create records it empty
  std::string recorded;
  std::string cloud = existing ? before : "";
  bool written_since = false;
  const auto write_at = [&](int64_t at, const std::string& bytes) {
    if (content.size() < static_cast<size_t>(at) + bytes.size()) content.resize(at + bytes.size());
    content.replace(at, bytes.size(), bytes);
    written_since = true;
  };
  const auto record = [&] {
    has_record = true;
    recorded = content;
    written_since = false;
  };
  for (const char step : steps) {
    switch (step) {
      case 'w':
        write_at(0, first);
        break;
      case 'a':
        write_at(static_cast<int64_t>(content.size()), second);
        break;
      case 'o':
        write_at(0, second);
        break;
      case 't':
        content.resize(kReopenKillCut);
        record();
        break;
      case 'f':
      case 'c':
        record();
        break;
      case 's':
        cloud = recorded;
        break;
      case 'b':
        write_at(static_cast<int64_t>(content.size()), ReopenKillBuffered());
        break;
    }
  }
  Outcome outcome;
  outcome.told = written_since;
  // A record of local bytes stays, whatever was written after it, over it or past it.
  outcome.device_and_cloud = has_record ? recorded : cloud;
  return outcome;
}

struct Case {
  bool existing;
  const char* steps;
  bool kill;
};

std::ostream& operator<<(std::ostream& out, const Case& c) {
  return out << (c.existing ? "existing " : "new ") << c.steps
             << (c.kill ? " killed" : " shut down");
}

// One letter a step (the child's): w write 3 MiB from the start, f flush, t cut to 2 MiB, c close
// and open again, s wait until the upload is stored, a write 1 MiB at the end, o write 1 MiB at
// the start.
const char* const kSteps[] = {
    "w",      // write
    "wf",     // write and flush
    "wt",     // cut
    "wta",    // cut and write
    "wto",    // cut and write over the start
    "wc",     // close
    "wca",    // close, open again and write past the end
    "wco",    // close, open again and write over the start
    "wfa",    // flush and write
    "wfo",    // flush and write over the start
    "wcsa",   // close, stored, open again and write
    "wcso",   // close, stored, open again and write over the start
    "wcoco",  // over the start twice, across two closes
    "wfofo",  // over the start twice, across two flushes
    "wcoto",  // over the start, cut, and over it again
};

std::vector<Case> AllCases() {
  std::vector<Case> cases;
  for (const bool existing : {true, false}) {
    for (const char* steps : kSteps) {
      for (const bool kill : {true, false}) cases.push_back({existing, steps, kill});
    }
  }
  return cases;
}

class ReopenKillSuite : public FakeCloudSuite {
 protected:
  // The cloud holds the root, and the existing file when asked for; the round's files go in a
  // folder of their own.
  void SeedCloud(bool existing) {
    cloud_->Reset();
    Json::Value seed;
    Json::Value root = SeedFileJson(kRootId, kReopenKillRootTitle, kFolderMimeType, "");
    root["parents"] = Json::Value(Json::arrayValue);
    seed["files"].append(root);
    seed["about"]["rootFolderId"] = kRootId;
    if (existing) {
      Json::Value file =
          SeedFileJson(kFileId, kReopenKillTitle, "application/octet-stream", kRootId);
      file["content_size"] = static_cast<Json::Int64>(kReopenKillCloudSize);
      seed["files"].append(file);
    }
    cloud_->Seed(seed);
  }

  // Runs the child through the case's steps, then the client again on its folders; checks what
  // the device reads and the cloud holds against Expect.
  void RunCase(const Case& c, const std::string& round);

  EndToEndPaths Paths() const {
    return {dir_.File(round_ + "client.db"), cloud_->Url(""), cloud_->ca_path()};
  }
  std::string CacheFolder() const { return dir_.File(round_ + "content"); }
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
  std::string round_;
};

class ReopenKillTest : public ReopenKillSuite, public ::testing::WithParamInterface<Case> {};

INSTANTIATE_TEST_SUITE_P(EveryStep, ReopenKillTest, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.existing ? "existing_" : "new_") +
                                  info.param.steps + (info.param.kill ? "_killed" : "_shut_down");
                         });

void ReopenKillSuite::RunCase(const Case& c, const std::string& round) {
  SCOPED_TRACE(::testing::PrintToString(c));
  round_ = round;
  SeedCloud(c.existing);
  std::string before;
  std::string cloud_id;
  if (c.existing) {
    ASSERT_TRUE(CloudBytes(&before, &cloud_id));
  }
  const std::string stored_wait =
      std::string(c.steps).find('s') != std::string::npos ? "1" : std::to_string(kPushHeldMs);
  std::unique_ptr<ChildProcess> child = ChildProcess::Spawn(
      REOPEN_KILL_CHILD,
      {Paths().database, Paths().cloud_url, Paths().ca_path, CacheFolder(),
       c.existing ? "existing" : "new", c.steps, c.kill ? "kill" : "shutdown", stored_wait},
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

  const Outcome outcome = Expect(c.steps, c.existing, before);
  const std::string& expected = outcome.device_and_cloud;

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
  EXPECT_EQ(told_lost, outcome.told ? 1 : 0) << "times the host was told of the loss";
  client.Stop();
}

TEST_P(ReopenKillTest, ReadsGiveTheRecordedBytesOrTheCloudsAndEachLossIsTold) {
  RunCase(GetParam(), "");
}

// A short write after a save waits in the client's write buffer: a kill or a shutdown with the
// file open takes it, and the next start tells the host. One a flush, cut or close saved before
// the end is not told, nor is a file closed and opened again without a write since.
std::vector<Case> BufferedCases() {
  std::vector<Case> cases;
  for (const bool existing : {true, false}) {
    for (const char* steps : {"wfb", "wtb", "wcb", "wbf", "wbt", "wfbc", "wfbfb"}) {
      for (const bool kill : {true, false}) cases.push_back({existing, steps, kill});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(BufferedWrite, ReopenKillTest, ::testing::ValuesIn(BufferedCases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.existing ? "existing_" : "new_") +
                                  info.param.steps + (info.param.kill ? "_killed" : "_shut_down");
                         });

// The soak's phase of reopened files: rounds of random steps on an existing or a new file, each
// ended by a kill or a shutdown with the file open. SOAK_SEED and SOAK_ROUNDS set the run.
class ReopenKillSoakTest : public ReopenKillSuite {};

TEST_F(ReopenKillSoakTest, KillsAndShutdownsOfReopenedFilesKeepWhatWasRecorded) {
  const char* seed_text = std::getenv("SOAK_SEED");
  const char* rounds_text = std::getenv("SOAK_ROUNDS");
  const uint32_t seed = seed_text != nullptr && *seed_text != '\0'
                            ? static_cast<uint32_t>(std::stoul(seed_text))
                            : 17;
  const int rounds = rounds_text != nullptr && *rounds_text != '\0' ? std::stoi(rounds_text) : 6;
  std::printf("soak: seed %u, %d rounds of kills and shutdowns of reopened files\n", seed, rounds);
  SCOPED_TRACE("SOAK_SEED=" + std::to_string(seed));
  std::mt19937 random(seed);
  // After the first write: a record, a write at the end or over the start, or a close that may
  // wait for its upload.
  const std::vector<std::string> moves = {"f", "t", "c", "cs", "a", "o", "w"};
  for (int round = 0; round < rounds && !HasFailure(); ++round) {
    std::string steps = "w";
    const int count = 1 + static_cast<int>(random() % 4);
    for (int move = 0; move < count; ++move) steps += moves[random() % moves.size()];
    const Case c{random() % 2 == 0, nullptr, random() % 2 == 0};
    const Case named{c.existing, steps.c_str(), c.kill};
    RunCase(named, "round" + std::to_string(round) + "-");
  }
}

}  // namespace
}  // namespace brannic::testing

// A client with the package's disk cache killed at each point of a new file's open, writes,
// truncate and close, and while the file's upload is on its way, then started again on the same
// folders against the fake cloud: the file the application was told was made stays, once, in the
// device's listing and in the cloud, with the bytes it was closed with, or cut to once the cut
// answered, or, where the kill took them, none; the host is told of bytes it wrote that were lost,
// once, whether its observer was registered before the start or after it answered, and not again
// on the start after. The cloud never takes a cut upload as a file's content.
#include <algorithm>
#include <fcntl.h>
#include <map>
#include <memory>
#include <ostream>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "client/common/disk_content_cache.h"
#include "client/common/tests/close_kill_lines.h"
#include "client/common/tests/end_to_end_store.h"
#include "client/sync/operation_util.h"
#include "sparrin/clients/cpp/util/base64.h"
#include "testing/filesync/api_test_support.h"
#include "testing/filesync/end_to_end_client.h"
#include "testing/filesync/fake_cloud/cloud_faults.h"
#include "testing/filesync/scoped_log_capture.h"
#include "testing/filesync/temp_dir.h"

namespace brannic::testing {
namespace {

constexpr char kRootId[] = "0ARootFolder";
// Nothing is pushed while the child runs.
constexpr int64_t kPushHeldMs = 3600 * 1000;
constexpr int64_t kNeverResumable = int64_t{1} << 40;
constexpr int kChunks = 16;

struct KillPoint {
  const char* name;  // the child's point
  int64_t push_delay_ms;
  int64_t resumable_minimum;
  // The close answered before the kill: the whole content must reach the cloud.
  bool closed;
  // Writes were answered since the last cut or close saved the content: the host hears of them.
  bool unsaved;
};

std::ostream& operator<<(std::ostream& out, const KillPoint& point) { return out << point.name; }

// When the restarted client's host registers its activity observer: before Initialize, or once
// Initialize has answered, as a host that starts the client first does, on the client core or
// behind the background-thread facade.
enum class Hearing { kBeforeStart, kAfterStart, kAfterStartBehindFacade };

const char* HearingName(Hearing hearing) {
  switch (hearing) {
    case Hearing::kBeforeStart:
      return "HeardFromBeforeStart";
    case Hearing::kAfterStart:
      return "HeardFromAfterStart";
    case Hearing::kAfterStartBehindFacade:
      return "HeardFromAfterStartBehindFacade";
  }
  return "";
}

std::ostream& operator<<(std::ostream& out, Hearing hearing) { return out << HearingName(hearing); }

const KillPoint kKillPoints[] = {
    {"open", kPushHeldMs, kNeverResumable, false, false},
    {"write", kPushHeldMs, kNeverResumable, false, true},
    {"truncate", kPushHeldMs, kNeverResumable, false, true},
    {"written", kPushHeldMs, kNeverResumable, false, true},
    {"close-write", kPushHeldMs, kNeverResumable, false, true},
    {"close-store", kPushHeldMs, kNeverResumable, false, true},
    {"close-handle", kPushHeldMs, kNeverResumable, false, false},
    {"closed", kPushHeldMs, kNeverResumable, true, false},
    {"upload", 1, kNeverResumable, true, false},
    {"upload", 1, 4 * kCloseKillChunk, true, false},
};

// One line from the pipe; false at its end.
bool ReadLine(int fd, std::string* line) {
  line->clear();
  char c;
  for (;;) {
    if (read(fd, &c, 1) != 1) return false;
    if (c == '\n') return true;
    *line += c;
  }
}

class CloseKillTest : public FakeCloudSuite,
                      public ::testing::WithParamInterface<std::tuple<KillPoint, Hearing>> {
 protected:
  void SetUp() override {
    FakeCloudSuite::SetUp();
    Json::Value seed;
    Json::Value root = SeedFileJson(kRootId, kCloseKillRootTitle, kFolderMimeType, "");
    root["parents"] = Json::Value(Json::arrayValue);
    seed["files"].append(root);
    seed["about"]["rootFolderId"] = kRootId;
    cloud_->Seed(seed);
  }

  void TearDown() override {
    const std::vector<std::string> failed = SoftAssertions(log_.sink().lines());
    EXPECT_TRUE(failed.empty()) << failed.size()
                                << " soft assertions failed, the first: " << failed.front();
  }

  EndToEndPaths Paths() const {
    return {dir_.File("client.db"), cloud_->Url(""), cloud_->ca_path()};
  }
  std::string CacheFolder() const { return dir_.File("content"); }

  // Runs the child until it reports the point, then kills it: the lines it wrote, and how it
  // ended as waitpid tells it (-1 when it could not be run).
  std::vector<std::string> RunChildToKill(const KillPoint& point, int* ended) {
    std::vector<std::string> lines;
    *ended = -1;
    int up[2];
    int down[2];
    if (pipe(up) != 0) return lines;
    if (pipe(down) != 0) {
      close(up[0]);
      close(up[1]);
      return lines;
    }
    const EndToEndPaths paths = Paths();
    const std::string log_path = dir_.File("child.log");
    const pid_t pid = fork();
    if (pid == 0) {
      close(up[0]);
      close(down[1]);
      const int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (log >= 0) dup2(log, STDERR_FILENO);
      const std::string ack = std::to_string(up[1]);
      const std::string control = std::to_string(down[0]);
      const std::string delay = std::to_string(point.push_delay_ms);
      const std::string resumable = std::to_string(point.resumable_minimum);
      const std::string chunks = std::to_string(kChunks);
      const std::string folder = CacheFolder();
      execl(CLOSE_KILL_CHILD, CLOSE_KILL_CHILD, paths.database.c_str(), paths.cloud_url.c_str(),
            paths.ca_path.c_str(), folder.c_str(), ack.c_str(), control.c_str(), point.name,
            delay.c_str(), resumable.c_str(), chunks.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(up[1]);
    close(down[0]);
    std::string line;
    const std::string wanted = std::string("at ") + point.name;
    while (ReadLine(up[0], &line)) {
      lines.push_back(line);
      if (line == wanted) break;
    }
    kill(pid, SIGKILL);
    waitpid(pid, ended, 0);
    close(up[0]);
    close(down[1]);
    return lines;
  }

  TempDir dir_;
  ScopedLogCapture log_{INFO};
};

INSTANTIATE_TEST_SUITE_P(EveryPoint, CloseKillTest,
                         ::testing::Combine(::testing::ValuesIn(kKillPoints),
                                            ::testing::Values(Hearing::kBeforeStart,
                                                              Hearing::kAfterStart,
                                                              Hearing::kAfterStartBehindFacade)),
                         [](const ::testing::TestParamInfo<std::tuple<KillPoint, Hearing>>& info) {
                           const KillPoint& point = std::get<0>(info.param);
                           std::string name = point.name;
                           for (char& c : name) c = c == '-' ? '_' : c;
                           return name +
                                  (point.resumable_minimum < kNeverResumable ? "_resumable" : "") +
                                  "_" + HearingName(std::get<1>(info.param));
                         });

TEST_P(CloseKillTest, TheCreatedFileIsKeptWithWhatItWasClosedWithOrNothing) {
  const KillPoint point = std::get<0>(GetParam());
  const Hearing hearing = std::get<1>(GetParam());
  int ended = -1;
  const std::vector<std::string> lines = RunChildToKill(point, &ended);
  ASSERT_FALSE(lines.empty()) << "the child wrote nothing";
  ASSERT_EQ(lines.back(), std::string("at ") + point.name) << "the child never reached its point";
  ASSERT_TRUE(WIFSIGNALED(ended) && WTERMSIG(ended) == SIGKILL)
      << "the child ended by itself: status " << ended;
  int64_t stable_id = 0;
  bool wrote = false;
  bool truncated = false;
  for (const std::string& line : lines) {
    if (line.rfind("created ", 0) == 0) stable_id = std::stoll(line.substr(8));
    wrote |= line.rfind("wrote ", 0) == 0;
    truncated |= line == "truncated";
    EXPECT_NE(line.rfind("failed", 0), 0u) << line;
  }
  ASSERT_GT(stable_id, 0) << "the create was never acknowledged";
  const std::string whole = CloseKillContent(kChunks);
  // The content the cut recorded, which stays once the cut answered: only the tail written after
  // it, still in the client's write buffer, may go.
  const std::string cut = whole.substr(0, kChunks * kCloseKillChunk);
  const auto recorded = [&](const std::string& held) {
    return held.empty() || held == whole || (truncated && held == cut);
  };
  if (point.push_delay_ms == kPushHeldMs) {
    // The create waits on the device, as the application's does while it writes.
    bool queued = false;
    for (const Operation& operation : ReadStoredState(Paths().database).operations) {
      queued |= operation.stable_id() == stable_id &&
                GetOperationType(operation) == METADATA_CREATE_OR_COPY;
    }
    EXPECT_TRUE(queued) << "the create is not queued on the device";
  }

  // The fake refuses an upload cut by the kill, and it has no part of the content as the file's.
  for (const auto& [id, file] : ReadCloudListing(*cloud_)) {
    if (file.title != kCloseKillTitle) continue;
    std::string held;
    sparrin::client::Base64Decode(file.content_base64, &held);
    EXPECT_TRUE(recorded(held)) << "after the kill the cloud's file holds " << held.size() << " of "
                                << whole.size() << " bytes";
  }
  if (std::string(point.name) == "upload") {
    bool cut = false;
    for (const Json::Value& entry : cloud_->Log()) cut |= entry["cut_body"].asBool();
    EXPECT_TRUE(cut) << "the kill cut no upload's body";
  }

  // Started again on the same folders, with the ends of changes the host hears: a content's
  // loss, and failures of any other kind, in the names the client's header gives them. A queued
  // upload the start-up replaces by one of what the cache holds is told cancelled.
  int told_lost = 0;
  std::vector<std::string> told_failed;
  const auto tune = [point](options::InitializeOptions* options) {
    TuneCloseKillClient(options, point.resumable_minimum);
  };
  const auto hear = [&](const SyncEngineActivityNotification& notification) {
    if (!TellsLoss(notification)) return;
    const ItemEvent& event = notification.item_event();
    if (event.status() == kContentLostStatus && event.primary_id() == stable_id) {
      ++told_lost;
    } else {
      told_failed.push_back(std::to_string(event.primary_id()) + " " +
                            std::to_string(event.status()));
    }
  };
  auto restarted =
      std::make_unique<EndToEndClient>(Paths(), tune, hearing == Hearing::kAfterStartBehindFacade);
  EndToEndClient& client = *restarted;
  client.set_content_cache(DiskContentCache::Create(CacheFolder()));
  if (hearing == Hearing::kBeforeStart) client.set_activity_observer(hear);
  ASSERT_EQ(client.Start(), SUCCESS);
  if (hearing != Hearing::kBeforeStart) client.client()->RegisterActivityObserver(hear);
  ASSERT_TRUE(client.RunUntil([&] { return ReadStoredState(Paths().database).operations.empty(); }))
      << "the queue never emptied";
  ASSERT_EQ(client.Poll(), SUCCESS);

  const StoredState stored = ReadStoredState(Paths().database);
  auto item = stored.items.find(stable_id);
  ASSERT_NE(item, stored.items.end()) << "the created file is gone from the device";
  EXPECT_FALSE(item->second.is_tombstone());
  EXPECT_FALSE(item->second.trashed());
  std::vector<CloudFile> made;
  for (const auto& [id, file] : ReadCloudListing(*cloud_)) {
    if (file.title == kCloseKillTitle) made.push_back(file);
  }
  ASSERT_EQ(made.size(), 1u) << "cloud files made for the one create";
  EXPECT_EQ(made[0].id, item->second.id());
  EXPECT_FALSE(made[0].trashed);
  std::string held;
  sparrin::client::Base64Decode(made[0].content_base64, &held);
  if (point.closed) {
    EXPECT_EQ(held.size(), whole.size());
    EXPECT_TRUE(held == whole) << "the cloud's bytes are not the closed content";
  } else {
    EXPECT_TRUE(recorded(held)) << "the cloud holds " << held.size() << " of " << whole.size()
                                << " bytes";
    if (truncated) {
      EXPECT_FALSE(held.empty()) << "the content the cut recorded is gone";
    }
  }
  // The device reads what the cloud holds.
  std::string read;
  EXPECT_EQ(client.ReadWhole(stable_id, static_cast<int64_t>(held.size()), &read), SUCCESS);
  EXPECT_TRUE(read == held) << "the device reads " << read.size() << " bytes, the cloud holds "
                            << held.size();
  // Written bytes that did not reach the cloud are told, once, and so are writes no save
  // recorded before the kill, wherever the kill took them (the client's write buffer, the cache);
  // nothing else failed.
  EXPECT_EQ(told_lost, wrote && (held != whole || point.unsaved) ? 1 : 0)
      << "times the host was told of the loss";
  EXPECT_TRUE(told_failed.empty()) << "other failures told, the first: " << told_failed[0];

  // A start after it tells the loss no more.
  restarted.reset();
  told_lost = 0;
  EndToEndClient again(Paths(), tune);
  again.set_content_cache(DiskContentCache::Create(CacheFolder()));
  again.set_activity_observer(hear);
  ASSERT_EQ(again.Start(), SUCCESS);
  ASSERT_EQ(again.Poll(), SUCCESS);
  EXPECT_EQ(told_lost, 0) << "times the loss was told again on the next start";
  EXPECT_TRUE(told_failed.empty())
      << "failures told on the next start, the first: " << told_failed[0];
}

// A loss the start-up finds while no host listens is kept over a kill, or a shutdown, of that
// start: the start after it tells the host, once, and the one after that no more.
enum class FoundBy { kKilledStart, kShutDownStart };

class LossKeptOverKillTest : public CloseKillTest {
 protected:
  // `first_end` then ends the start that finds the loss; the starts after it hear.
  void ExpectToldOnceAfter(FoundBy first_end) {
    const KillPoint point = std::get<0>(GetParam());
    int ended = -1;
    std::vector<std::string> lines = RunChildToKill(point, &ended);
    ASSERT_FALSE(lines.empty()) << "the child wrote nothing";
    ASSERT_EQ(lines.back(), std::string("at ") + point.name) << "the child never reached its point";
    int64_t stable_id = 0;
    for (const std::string& line : lines) {
      if (line.rfind("created ", 0) == 0) stable_id = std::stoll(line.substr(8));
    }
    ASSERT_GT(stable_id, 0) << "the create was never acknowledged";
    const auto tune = [point](options::InitializeOptions* options) {
      TuneCloseKillClient(options, point.resumable_minimum);
    };
    // The next start finds the loss with no observer registered, and ends.
    if (first_end == FoundBy::kKilledStart) {
      const KillPoint started{"started", kPushHeldMs, kNeverResumable, false, false};
      lines = RunChildToKill(started, &ended);
      ASSERT_FALSE(lines.empty()) << "the second child wrote nothing";
      ASSERT_EQ(lines.back(), "at started") << "the second child never started";
      ASSERT_TRUE(WIFSIGNALED(ended) && WTERMSIG(ended) == SIGKILL)
          << "the second child ended by itself: status " << ended;
    } else {
      EndToEndClient unheard(Paths(), tune);
      unheard.set_content_cache(DiskContentCache::Create(CacheFolder()));
      ASSERT_EQ(unheard.Start(), SUCCESS);
      ASSERT_EQ(unheard.Poll(), SUCCESS);
    }

    int told_lost = 0;
    int told_other = 0;
    const auto hear = [&](const SyncEngineActivityNotification& notification) {
      if (!TellsLoss(notification)) return;
      const ItemEvent& event = notification.item_event();
      if (event.status() == kContentLostStatus && event.primary_id() == stable_id) {
        ++told_lost;
      } else {
        ++told_other;
      }
    };
    {
      EndToEndClient client(Paths(), tune);
      client.set_content_cache(DiskContentCache::Create(CacheFolder()));
      ASSERT_EQ(client.Start(), SUCCESS);
      client.client()->RegisterActivityObserver(hear);
      ASSERT_TRUE(client.RunUntil([&] { return told_lost > 0; })) << "the loss was never told";
      ASSERT_EQ(client.Poll(), SUCCESS);
    }
    EXPECT_EQ(told_lost, 1) << "times the host was told of the loss";
    EXPECT_EQ(told_other, 0) << "other failures told";

    told_lost = 0;
    EndToEndClient again(Paths(), tune);
    again.set_content_cache(DiskContentCache::Create(CacheFolder()));
    ASSERT_EQ(again.Start(), SUCCESS);
    again.client()->RegisterActivityObserver(hear);
    ASSERT_EQ(again.Poll(), SUCCESS);
    EXPECT_EQ(told_lost, 0) << "times the loss was told again on the next start";
  }
};

INSTANTIATE_TEST_SUITE_P(LostWrites, LossKeptOverKillTest,
                         ::testing::Combine(::testing::Values(kKillPoints[1], kKillPoints[3],
                                                              kKillPoints[4]),
                                            ::testing::Values(Hearing::kAfterStart)),
                         [](const ::testing::TestParamInfo<std::tuple<KillPoint, Hearing>>& info) {
                           std::string name = std::get<0>(info.param).name;
                           for (char& c : name) c = c == '-' ? '_' : c;
                           return name;
                         });

TEST_P(LossKeptOverKillTest, TheHostHearsTheLossOnceAfterTheStartThatFoundItWasKilled) {
  ExpectToldOnceAfter(FoundBy::kKilledStart);
}

TEST_P(LossKeptOverKillTest, TheHostHearsTheLossOnceAfterTheStartThatFoundItWasShutDown) {
  ExpectToldOnceAfter(FoundBy::kShutDownStart);
}

}  // namespace
}  // namespace brannic::testing

// Changes whose answer was lost, across a kill: a child process running the whole client pushes
// the changes a client before it queued, and is killed while the cloud holds their requests,
// carried out, before it answers; after an answer was cut off, before the child stored anything
// of it; or once it stored that the answer was lost. A client started again on the same store
// takes the user's next change of each item or of its folder: every item ends in the cloud and on
// the device as the user last made it, the queue empties, and nothing is made twice.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "client/common/tests/lost_answer_client.h"
#include "client/common/tests/lost_answer_table.h"
#include "testing/filesync/child_process.h"
#include "testing/filesync/fake_cloud/cloud_faults.h"

namespace brannic::testing {
namespace {

// Where the child dies.
enum class Kill { kWhileHeld, kAfterTheCutAnswer, kAfterTheMarkWasStored };

// The lines of the child's log a failure shows.
constexpr size_t kLogTail = 80;
// A held answer waits for the faults to go off, never for this.
constexpr int kHoldMs = 10 * 60 * 1000;

// Each round on a fresh cloud and store, its folder's move first: a push sends a folder's move
// only when no operation before it waits.
std::vector<std::vector<Case>> Rounds() {
  const Next nexts[] = {Next::kUndo, Next::kMove,  Next::kRename,        Next::kTrash,
                        Next::kStar, Next::kWrite, Next::kMoveItsFolder, Next::kDelete};
  std::vector<std::vector<Case>> rounds;
  for (Next next : nexts) {
    if (next != Next::kWrite) rounds.push_back({{First::kFolderMove, next}});
  }
  size_t row = 0;
  for (bool team : {false, true}) {
    for (First first : {First::kMove, First::kRename, First::kTrash, First::kUntrash, First::kStar,
                        First::kWrite}) {
      for (Next next : nexts) rounds[row++ % rounds.size()].push_back({first, next, team});
    }
  }
  for (std::vector<Case>& round : rounds) {
    for (size_t i = 0; i < round.size(); ++i) round[i].n = static_cast<int>(i);
  }
  return rounds;
}

// Polls `done` until it holds or the wait ends.
template <typename Done>
bool Eventually(Done done) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kEndToEndWaitMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    usleep(2000);
  }
  return true;
}

class LostAnswerKillTest : public LostAnswerSuite, public ::testing::WithParamInterface<Kill> {
 protected:
  // The change requests the cloud has carried out or refused since its log was cleared, alone or
  // as a batch; one held is counted once the cloud carried it out.
  int ChangeRequestsDone() {
    int done = 0;
    for (const Json::Value& entry : cloud_->Log()) {
      const std::string method = entry["method"].asString();
      done += method != "GET" && method != "HEAD" && !entry.isMember("batch_index") &&
              entry.isMember("status");
    }
    return done;
  }

  // Runs the child on the round's store until the row's kill point, and kills it there; the
  // change requests it sent.
  int RunChildToKill(Kill kill, size_t rows) {
    // The cloud carries each change out, and holds its answer or cuts it off.
    FaultSchedule faults;
    faults.share = 1;
    faults.kinds = {kill == Kill::kWhileHeld ? "hold" : "close"};
    faults.hold_ms = kHoldMs;
    faults.match = kChangeRequests;
    faults.part_match = kChangeParts;
    StartFaults(*cloud_, faults);
    cloud_->Log(true);
    std::unique_ptr<ChildProcess> child = ChildProcess::Spawn(
        LOST_ANSWER_KILL_CHILD,
        {Paths().database, Paths().cloud_url, Paths().ca_path, std::to_string(clock_.WallMicros()),
         kill == Kill::kAfterTheCutAnswer ? "1" : "0"},
        dir_.path(), dir_.File("child.log"));
    EXPECT_GT(child->pid(), 0);
    if (child->pid() <= 0) return 0;
    int sent = 0;
    std::string line;
    auto read_until = [&](const std::string& wanted) {
      while (child->ReadLine(&line, static_cast<int>(kEndToEndWaitMs))) {
        EXPECT_NE(line.rfind("start-failed", 0), 0u) << line;
        if (line.rfind(kSendingLine, 0) == 0) ++sent;
        if (line == wanted) return true;
      }
      ADD_FAILURE() << "the child ended or went quiet before " << wanted << "; last line: " << line;
      return false;
    };
    if (!read_until(kStartedLine)) return sent;
    switch (kill) {
      case Kill::kWhileHeld:
        EXPECT_TRUE(Eventually([&] { return ChangeRequestsDone() > 0; }))
            << "no change was held at the cloud";
        break;
      case Kill::kAfterTheCutAnswer:
        if (!read_until(kAtStoreLine)) return sent;
        break;
      case Kill::kAfterTheMarkWasStored:
        EXPECT_TRUE(Eventually([&] { return AllTriesLost(rows); }))
            << "not every change was sent and its answer lost:" << DescribeQueue();
        break;
    }
    // No request is on its way when the child dies: each it sent has reached the cloud.
    if (!child->Tell('f') || !read_until(kFrozenLine)) return sent;
    EXPECT_TRUE(Eventually([&] { return ChangeRequestsDone() >= sent; }))
        << "the cloud never saw each request the child sent";
    child->KillAndWait();
    return sent;
  }

  // The end of what the child logged, for a failure's message.
  std::string ChildLogTail() {
    std::ifstream log(dir_.File("child.log"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    std::string tail;
    for (size_t i = lines.size() > kLogTail ? lines.size() - kLogTail : 0; i < lines.size(); ++i) {
      tail += "\n  " + lines[i];
    }
    return tail;
  }

  // Ids the cloud or the device holds more than once, or files nobody made.
  std::vector<std::string> MadeTwice(const std::vector<Case>& cases) {
    std::set<std::string> seeded{kRootId};
    for (const Case& one : cases) {
      for (char what : {'p', 'a', 'b', 's'}) seeded.insert(one.Id(what));
    }
    std::vector<std::string> wrong;
    for (const std::string& id : cloud_->State()["files"].getMemberNames()) {
      if (seeded.count(id) == 0) wrong.push_back("the cloud holds a file made again: " + id);
    }
    std::map<std::string, int> held;
    for (const auto& [stable_id, item] : ReadStoredState(Paths().database).items) {
      if (!item.is_tombstone() && !item.id().empty()) ++held[item.id()];
    }
    for (const auto& [id, count] : held) {
      if (count > 1)
        wrong.push_back("the device holds " + id + " " + std::to_string(count) + " times");
    }
    return wrong;
  }
};

TEST_P(LostAnswerKillTest, EachItemEndsAsTheUserLastMadeIt) {
  const Kill kill = GetParam();
  // The child's next request waits behind the held one until that one's attempt limit ends,
  // which an emulator's time scale stretches past what the case may take.
  const char* scale = std::getenv("FILESYNC_TEST_TIME_SCALE");
  if (kill == Kill::kWhileHeld && scale != nullptr && std::atoi(scale) > 1) {
    GTEST_SKIP() << "a held answer's attempt limit, stretched " << scale
                 << " times, outlasts the case's time limit";
  }
  for (const std::vector<Case>& cases : Rounds()) {
    SCOPED_TRACE("the round of " + cases.front().Describe());
    // The first changes, queued by a client that does not push them.
    StartRound(cases, /*pushing=*/false);
    if (HasFatalFailure()) return;
    for (const Case& one : cases) MakeFirst(one);
    if (HasFatalFailure()) return;
    client_.reset();

    std::remove(dir_.File("child.log").c_str());
    const int sent = RunChildToKill(kill, cases.size());
    if (HasFailure()) ADD_FAILURE() << "the child's log:" << ChildLogTail();
    if (HasFatalFailure()) return;
    StopFaults(*cloud_);
    EXPECT_GT(sent, 0) << "the child sent no change";
    // The kill landed where the row says: before the loss was stored, or after.
    const bool stored = kill == Kill::kAfterTheMarkWasStored;
    for (const Operation& operation : ReadStoredState(Paths().database).operations) {
      EXPECT_TRUE(stored
                      ? operation.state() == Operation::QUEUED && operation.outcome_unknown()
                      : operation.state() == Operation::PROCESSING && !operation.outcome_unknown())
          << "the kill landed elsewhere:" << DescribeQueue();
    }

    StartClient();
    if (HasFatalFailure()) return;
    for (const Case& one : cases) MakeNext(one);
    if (HasFatalFailure()) return;
    FinishAndCheck(cases);
    if (HasFatalFailure()) return;
    for (const std::string& wrong : MadeTwice(cases)) ADD_FAILURE() << wrong;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryKillPoint, LostAnswerKillTest,
                         ::testing::Values(Kill::kWhileHeld, Kill::kAfterTheCutAnswer,
                                           Kill::kAfterTheMarkWasStored),
                         [](const ::testing::TestParamInfo<Kill>& info) {
                           switch (info.param) {
                             case Kill::kWhileHeld:
                               return "WhileTheCloudHoldsTheAnswer";
                             case Kill::kAfterTheCutAnswer:
                               return "AfterTheAnswerWasCutBeforeAnythingWasStored";
                             case Kill::kAfterTheMarkWasStored:
                               return "AfterTheLossWasStored";
                           }
                           return "";
                         });

}  // namespace
}  // namespace brannic::testing

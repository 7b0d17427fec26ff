// Changes whose answer the network lost after the cloud carried them out, each followed by the
// user's next change of the same item or of its folder, through the whole client against the fake
// cloud: made before the lost change goes again, after it went, or after a restart in between,
// every item ends in the cloud and on the device as the user last made it.
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/common/tests/lost_answer_client.h"
#include "client/common/tests/lost_answer_table.h"
#include "testing/filesync/fake_cloud/cloud_faults.h"

namespace brannic::testing {
namespace {

// When the next change is made: before the lost change goes again (100 ms later), once it went
// (a push tick later), or after the client was shut down and started again in between.
enum class When { kBeforeItsResend, kAfterItsResend, kAfterARestart };

std::vector<Case> Table() {
  std::vector<Case> cases;
  const Next nexts[] = {Next::kUndo, Next::kMove,  Next::kRename,        Next::kTrash,
                        Next::kStar, Next::kWrite, Next::kMoveItsFolder, Next::kDelete};
  for (bool team : {false, true}) {
    for (First first : {First::kFolderMove, First::kMove, First::kRename, First::kTrash,
                        First::kUntrash, First::kStar, First::kWrite}) {
      for (Next next : nexts) {
        if (first == First::kFolderMove && next == Next::kWrite) continue;
        cases.push_back({first, next, team});
      }
    }
    cases.push_back({First::kDelete, Next::kNone, team});
  }
  for (size_t i = 0; i < cases.size(); ++i) cases[i].n = static_cast<int>(i);
  return cases;
}

class LostAnswerTest : public LostAnswerSuite, public ::testing::WithParamInterface<When> {};

// The table in rounds, each on a fresh cloud and store: a push sends a folder's move only when no
// operation before it waits, so each round holds one lost folder move, first.
std::vector<std::vector<Case>> Rounds() {
  std::vector<Case> folders;
  std::vector<Case> others;
  for (const Case& one : Table()) (one.folder() ? folders : others).push_back(one);
  std::vector<std::vector<Case>> rounds(folders.size());
  for (size_t i = 0; i < folders.size(); ++i) rounds[i].push_back(folders[i]);
  for (size_t i = 0; i < others.size(); ++i) rounds[i % rounds.size()].push_back(others[i]);
  return rounds;
}

TEST_P(LostAnswerTest, EachItemEndsAsTheUserLastMadeIt) {
  const When when = GetParam();
  for (const std::vector<Case>& cases : Rounds()) {
    SCOPED_TRACE("the round of " + cases.front().Describe());
    StartRound(cases);
    if (HasFatalFailure()) return;

    // Every change is carried out by the cloud, and its answer lost.
    FaultSchedule lose_answers;
    lose_answers.share = 1;
    lose_answers.kinds = {"close"};
    lose_answers.match = kChangeRequests;
    StartFaults(*cloud_, lose_answers);
    for (const Case& one : cases) MakeFirst(one);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(client_->RunUntil([&] { return AllTriesLost(cases.size()); }))
        << "not every first change was sent and its answer lost:" << DescribeQueue();
    StopFaults(*cloud_);

    switch (when) {
      case When::kBeforeItsResend:
        clock_.AdvanceMillis(100);
        break;
      case When::kAfterItsResend:
        clock_.AdvanceMillis(kLongAfterMs);
        ASSERT_TRUE(client_->RunUntil([&] { return QueueEmpty(); }))
            << "the resends never settled:" << DescribeQueue();
        break;
      case When::kAfterARestart:
        StartClient();
        break;
    }
    for (const Case& one : cases) {
      if (one.next != Next::kNone) MakeNext(one);
    }
    if (HasFatalFailure()) return;
    FinishAndCheck(cases);
    if (HasFatalFailure()) return;
  }
}

// The user's change and another device's of the same file, made before the device heard of the
// other: the user's refused for the etag the other device moved on, or carried out with its
// answer lost before the other device's. Either way what each of them did stays: the user's
// change is rebased onto the other device's state, a folder added beside it kept.
TEST_F(LostAnswerTest, TheUsersChangeAndAnotherDevicesOfTheSameFileBothStay) {
  struct Row {
    const char* name;
    bool lost;  // else the other device's change comes first and the user's is refused
    First user;
    std::function<void(Json::Value* file, const std::string& b)> other;
    std::set<std::string> parents;  // where the file ends, by letter: p, a, b
    bool renamed_by_other;
  };
  auto add_b = [](Json::Value* file, const std::string& b) {
    (*file)["parents"].append(Json::Value())["id"] = b;
  };
  auto rename = [](Json::Value* file, const std::string&) { (*file)["title"] = "theirs"; };
  const std::vector<Row> rows = {
      {"refused: a folder added, the user moves", false, First::kMove, add_b, {"a", "b"}, false},
      {"refused: a folder added, the user renames",
       false,
       First::kRename,
       add_b,
       {"p", "b"},
       false},
      {"refused: a folder added, the user trashes", false, First::kTrash, add_b, {"p", "b"}, false},
      {"refused: a rename, the user moves", false, First::kMove, rename, {"a"}, true},
      {"lost: the user moves, a folder added", true, First::kMove, add_b, {"a", "b"}, false},
      {"lost: the user renames, a folder added", true, First::kRename, add_b, {"p", "b"}, false},
      {"lost: the user trashes, a folder added", true, First::kTrash, add_b, {"p", "b"}, false},
      {"lost: the user moves, a rename", true, First::kMove, rename, {"a"}, true},
  };
  std::vector<Case> cases;
  for (size_t i = 0; i < rows.size(); ++i) {
    cases.push_back({rows[i].user, Next::kNone, false, static_cast<int>(i)});
  }
  SeedTable(cases);
  StartClient();
  ASSERT_TRUE(client_->RunUntil([&] { return StableId(cases.back().Id('s')) != 0; }));

  FaultSchedule lose_answers;
  lose_answers.share = 1;
  lose_answers.kinds = {"close"};
  lose_answers.match = kChangeRequests;
  StartFaults(*cloud_, lose_answers);
  size_t lost = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].lost) {
      MakeFirst(cases[i]);
      ++lost;
    }
  }
  if (HasFatalFailure()) return;
  ASSERT_TRUE(client_->RunUntil([&] { return AllTriesLost(lost); })) << DescribeQueue();
  StopFaults(*cloud_);

  const Json::Value now = cloud_->State();
  Json::Value seed;
  for (size_t i = 0; i < rows.size(); ++i) {
    Json::Value file = now["files"][cases[i].Id('s')];
    rows[i].other(&file, cases[i].Id('b'));
    seed["files"].append(file);
  }
  cloud_->Seed(seed);
  cloud_->Log(true);
  for (size_t i = 0; i < rows.size(); ++i) {
    if (!rows[i].lost) MakeFirst(cases[i]);
  }
  if (HasFatalFailure()) return;
  clock_.AdvanceMillis(kLongAfterMs);
  ASSERT_TRUE(client_->RunUntil([&] { return QueueEmpty(); })) << DescribeQueue();
  ASSERT_EQ(client_->Poll(), SUCCESS);
  ASSERT_TRUE(client_->RunUntil([&] { return QueueEmpty(); })) << DescribeQueue();
  size_t refused = 0;
  for (const Json::Value& entry : cloud_->Log()) refused += entry["status"].asInt() == 412;
  EXPECT_GT(refused, 0u) << "no change met the other device's etag";

  const Json::Value state = cloud_->State();
  const StoredState stored = ReadStoredState(Paths().database);
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    const Case& one = cases[i];
    const Intent& intent = intents_[one.n];
    std::set<std::string> wanted;
    for (const std::string& letter : rows[i].parents) wanted.insert(letter + std::to_string(i));
    const std::string title = rows[i].renamed_by_other ? "theirs" : intent.title;
    const Json::Value& file = state["files"][one.Id('s')];
    std::set<std::string> in_cloud;
    for (const Json::Value& parent : file["parents"]) in_cloud.insert(parent["id"].asString());
    EXPECT_EQ(in_cloud, wanted) << "in the cloud";
    EXPECT_EQ(file["title"].asString(), title);
    EXPECT_EQ(file["labels"]["trashed"].asBool(), intent.trashed);
    const fenwel::ds::Item* item = nullptr;
    for (const auto& [stable_id, held] : stored.items) {
      if (held.id() == one.Id('s') && !held.is_tombstone()) item = &held;
    }
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(std::set<std::string>(item->parent().begin(), item->parent().end()), wanted)
        << "on the device";
    EXPECT_EQ(item->title(), title);
    EXPECT_EQ(item->trashed(), intent.trashed);
  }
}

INSTANTIATE_TEST_SUITE_P(NextChange, LostAnswerTest,
                         ::testing::Values(When::kBeforeItsResend, When::kAfterItsResend,
                                           When::kAfterARestart),
                         [](const ::testing::TestParamInfo<When>& info) {
                           switch (info.param) {
                             case When::kBeforeItsResend:
                               return "BeforeTheLostChangeGoesAgain";
                             case When::kAfterItsResend:
                               return "AfterTheLostChangeWentAgain";
                             case When::kAfterARestart:
                               return "AfterARestartBetweenTheTwo";
                           }
                           return "";
                         });

}  // namespace
}  // namespace brannic::testing

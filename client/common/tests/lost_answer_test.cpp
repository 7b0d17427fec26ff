// Changes whose answer the network lost after the cloud carried them out, each followed by the
// user's next change of the same item or of its folder, through the whole client against the fake
// cloud: made before the lost change goes again, after it went, or after a restart in between,
// every item ends in the cloud and on the device as the user last made it.
#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/common/item_util.h"
#include "client/common/tests/end_to_end_store.h"
#include "testing/filesync/api_test_support.h"
#include "testing/filesync/end_to_end_client.h"
#include "testing/filesync/fake_clock.h"
#include "testing/filesync/fake_cloud/cloud_faults.h"
#include "testing/filesync/temp_dir.h"

namespace brannic::testing {
namespace {

using fenwel::ds::MutateItemResponse;

constexpr char kRootId[] = "0ARootFolder";
constexpr char kTeamId[] = "team1";
// Further than any retry's wait: every operation queued is due.
constexpr int64_t kLongAfterMs = 3600 * 1000;

// The change whose answer is lost.
enum class First { kMove, kRename, kTrash, kUntrash, kStar, kWrite, kFolderMove, kDelete };
// The user's next change: the first undone, or one of its own.
enum class Next { kNone, kUndo, kMove, kRename, kTrash, kStar, kWrite, kMoveItsFolder, kDelete };
// When the next change is made: before the lost change goes again (100 ms later), once it went
// (a push tick later), or after the client was shut down and started again in between.
enum class When { kBeforeItsResend, kAfterItsResend, kAfterARestart };

const char* Name(First first) {
  switch (first) {
    case First::kMove:
      return "move";
    case First::kRename:
      return "rename";
    case First::kTrash:
      return "trash";
    case First::kUntrash:
      return "untrash";
    case First::kStar:
      return "star";
    case First::kWrite:
      return "write";
    case First::kFolderMove:
      return "folder move";
    case First::kDelete:
      return "delete";
  }
  return "?";
}

const char* Name(Next next) {
  switch (next) {
    case Next::kNone:
      return "nothing";
    case Next::kUndo:
      return "undo";
    case Next::kMove:
      return "move";
    case Next::kRename:
      return "rename";
    case Next::kTrash:
      return "trash or untrash";
    case Next::kStar:
      return "star or unstar";
    case Next::kWrite:
      return "write";
    case Next::kMoveItsFolder:
      return "move of its folder";
    case Next::kDelete:
      return "delete";
  }
  return "?";
}

// One item as the user made it.
struct Intent {
  std::string title;
  std::string parent;  // cloud id
  bool trashed = false;
  bool starred = false;
  std::string content;
  bool deleted = false;
};

// One row of the table: its item `s<n>`, which starts in folder `p<n>`, and the folders `a<n>` and
// `b<n>` it may move to, all in the root folder or in a team space.
struct Case {
  First first;
  Next next;
  bool team = false;
  int n = 0;

  std::string Id(char what) const { return std::string(1, what) + std::to_string(n); }
  std::string Describe() const {
    return Id('s') + ": " + Name(first) + " lost, then " + Name(next) + (team ? " in a team" : "");
  }
  bool folder() const { return first == First::kFolderMove; }
};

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

class LostAnswerTest : public FakeCloudSuite, public ::testing::WithParamInterface<When> {
 protected:
  EndToEndPaths Paths() const {
    return {dir_.File("client.db"), cloud_->Url(""), cloud_->ca_path()};
  }

  void StartClient() {
    client_.reset();
    client_ = std::make_unique<EndToEndClient>(Paths(), [](options::InitializeOptions* options) {
      // No operation waits for an age: the wall clock stands still.
      options->set_push_task_delay_ms(0);
      options->set_push_interval_ms(50);
      options->set_max_batch_size(200);
    });
    client_->set_engine_clock(&clock_);
    ASSERT_EQ(client_->Start(), SUCCESS);
  }

  // Every case's items, each folder in the root folder or the team space, seeded in the cloud.
  void SeedTable(const std::vector<Case>& cases) {
    Json::Value seed;
    Json::Value& root =
        seed["files"].append(SeedFileJson(kRootId, "My Fenwel", kFolderMimeType, ""));
    root["parents"] = Json::Value(Json::arrayValue);
    seed["about"]["rootFolderId"] = kRootId;
    Json::Value team;
    team["id"] = kTeamId;
    team["name"] = "Team";
    seed["teamfenwels"].append(team);
    for (const Case& one : cases) {
      const std::string top = one.team ? kTeamId : kRootId;
      auto add = [&](Json::Value file) {
        if (one.team) file["teamFenwelId"] = kTeamId;
        seed["files"].append(file);
      };
      for (char folder : {'p', 'a', 'b'}) {
        add(SeedFileJson(one.Id(folder), one.Id(folder), kFolderMimeType, top));
      }
      Json::Value item = SeedFileJson(one.Id('s'), one.Id('s'),
                                      one.folder() ? kFolderMimeType : "text/plain", one.Id('p'));
      if (!one.folder()) item["content_base64"] = Base64Encode("before " + one.Id('s'));
      if (one.first == First::kUntrash) item["labels"]["trashed"] = true;
      add(item);
      Intent& intent = intents_[one.n];
      intent.title = one.Id('s');
      intent.parent = one.Id('p');
      intent.trashed = one.first == First::kUntrash;
      if (!one.folder()) intent.content = "before " + one.Id('s');
      folder_parents_[one.Id('p')] = top;
      folder_parents_[one.Id('a')] = top;
      folder_parents_[one.Id('b')] = top;
    }
    cloud_->Seed(seed);
  }

  int64_t StableId(const std::string& id) {
    for (const auto& [stable_id, item] : ReadStoredState(Paths().database).items) {
      if (item.id() == id) return stable_id;
    }
    return 0;
  }

  MutateItemResponse Update(const std::string& id,
                            const std::function<void(fenwel::ds::UpdateItemRequest*)>& fill) {
    return client_->Mutate([&](Brannic* core, Brannic::MutateCallback done) {
      fenwel::ds::UpdateItemRequest request;
      request.set_id(id);
      fill(&request);
      core->Update(request, std::move(done));
    });
  }

  // Moves `id` from `from` to `to`.
  MutateItemResponse Move(const std::string& id, const std::string& from, const std::string& to) {
    return Update(id, [&](fenwel::ds::UpdateItemRequest* request) {
      request->add_remove_parent(from);
      request->add_add_parent(to);
    });
  }

  // Makes the first change of `one` on the device; the model follows.
  void MakeFirst(const Case& one) {
    SCOPED_TRACE(one.Describe());
    Intent& intent = intents_[one.n];
    const std::string id = one.Id('s');
    MutateItemResponse answered;
    switch (one.first) {
      case First::kMove:
      case First::kFolderMove:
        answered = Move(id, intent.parent, one.Id('a'));
        intent.parent = one.Id('a');
        break;
      case First::kRename:
        intent.title = id + " renamed";
        answered = Update(id, [&](auto* request) { request->set_title(intent.title); });
        break;
      case First::kTrash:
      case First::kUntrash:
        intent.trashed = !intent.trashed;
        answered = Update(id, [&](auto* request) { request->set_trashed(intent.trashed); });
        break;
      case First::kStar:
        intent.starred = true;
        answered = Update(id, [&](auto* request) { request->set_starred(true); });
        break;
      case First::kWrite:
        intent.content = "written first " + id;
        ASSERT_EQ(client_->WriteWhole(StableId(id), intent.content), SUCCESS);
        return;
      case First::kDelete:
        intent.deleted = true;
        answered = Delete(id);
        break;
    }
    ASSERT_TRUE(Answered(answered)) << "status " << answered.status();
  }

  // Makes the next change of `one`; the model follows.
  void MakeNext(const Case& one) {
    SCOPED_TRACE(one.Describe());
    Intent& intent = intents_[one.n];
    const std::string id = one.Id('s');
    MutateItemResponse answered;
    answered.set_status(fenwel::ds::SUCCESS);
    Next next = one.next;
    if (next == Next::kUndo) {
      switch (one.first) {
        case First::kMove:
        case First::kFolderMove: {
          answered = Move(id, intent.parent, one.Id('p'));
          intent.parent = one.Id('p');
          break;
        }
        case First::kRename:
          intent.title = id;
          answered = Update(id, [&](auto* request) { request->set_title(id); });
          break;
        case First::kTrash:
        case First::kUntrash:
          next = Next::kTrash;
          break;
        case First::kStar:
          next = Next::kStar;
          break;
        case First::kWrite:
          intent.content = "before " + id;
          ASSERT_EQ(client_->WriteWhole(StableId(id), intent.content), SUCCESS);
          break;
        case First::kDelete:
          break;
      }
    }
    switch (next) {
      case Next::kNone:
      case Next::kUndo:
        break;
      case Next::kMove:
        answered = Move(id, intent.parent, one.Id('b'));
        intent.parent = one.Id('b');
        break;
      case Next::kRename:
        intent.title += " again";
        answered = Update(id, [&](auto* request) { request->set_title(intent.title); });
        break;
      case Next::kTrash:
        intent.trashed = !intent.trashed;
        answered = Update(id, [&](auto* request) { request->set_trashed(intent.trashed); });
        break;
      case Next::kStar:
        intent.starred = !intent.starred;
        answered = Update(id, [&](auto* request) { request->set_starred(intent.starred); });
        break;
      case Next::kWrite:
        intent.content = "written next " + id;
        ASSERT_EQ(client_->WriteWhole(StableId(id), intent.content), SUCCESS);
        break;
      case Next::kMoveItsFolder: {
        const std::string folder = intent.parent;
        answered = Move(folder, folder_parents_[folder], one.Id('b'));
        folder_parents_[folder] = one.Id('b');
        break;
      }
      case Next::kDelete:
        intent.deleted = true;
        answered = Delete(id);
        break;
    }
    ASSERT_TRUE(Answered(answered)) << "status " << answered.status();
  }

  MutateItemResponse Delete(const std::string& id) {
    return client_->Mutate([&](Brannic* core, Brannic::MutateCallback done) {
      fenwel::ds::DeleteItemRequest request;
      request.set_id(id);
      core->Delete(request, std::move(done));
    });
  }

  static bool Answered(const MutateItemResponse& response) {
    return response.status() == fenwel::ds::SUCCESS ||
           response.status() == fenwel::ds::OPTIMISTIC_SUCCESS;
  }

  bool QueueEmpty() { return ReadStoredState(Paths().database).operations.empty(); }

  // The queued operations: item, state and tries each.
  std::string DescribeQueue() {
    const StoredState stored = ReadStoredState(Paths().database);
    std::string text;
    for (const Operation& operation : stored.operations) {
      const auto item = stored.items.find(operation.stable_id());
      text += "\n  " + (item != stored.items.end() ? item->second.id() : std::string("?")) +
              " state " + std::to_string(operation.state()) + " tries " +
              std::to_string(operation.retry_count()) + " predecessors " +
              std::to_string(operation.predecessor_size()) +
              (operation.outcome_unknown() ? " unknown" : "");
    }
    return text;
  }

  // Every operation queued was sent and its answer lost: back in the queue, waiting for its
  // retry.
  bool AllTriesLost(size_t expected) {
    const StoredState stored = ReadStoredState(Paths().database);
    size_t lost = 0;
    for (const Operation& operation : stored.operations) {
      if (operation.state() != Operation::QUEUED || operation.retry_count() == 0) return false;
      ++lost;
    }
    return lost >= expected;
  }

  // What differs between the cloud, the device and the user's intent for `one`.
  std::vector<std::string> Check(const Case& one) {
    std::vector<std::string> wrong;
    const Intent& intent = intents_[one.n];
    const std::string id = one.Id('s');
    const Json::Value state = cloud_->State();
    const Json::Value& file = state["files"][id];
    const StoredState stored = ReadStoredState(Paths().database);
    const fenwel::ds::Item* item = nullptr;
    for (const auto& [stable_id, held] : stored.items) {
      if (held.id() == id && !held.is_tombstone()) item = &held;
    }
    if (intent.deleted) {
      if (!file.isNull()) wrong.push_back("deleted, but in the cloud");
      if (item != nullptr) wrong.push_back("deleted, but on the device");
      return wrong;
    }
    if (file.isNull()) return {"not in the cloud"};
    if (item == nullptr) return {"not on the device"};
    std::set<std::string> cloud_parents;
    for (const Json::Value& parent : file["parents"]) cloud_parents.insert(parent["id"].asString());
    const std::set<std::string> parents(item->parent().begin(), item->parent().end());
    const std::set<std::string> wanted{intent.parent};
    auto named = [](const std::set<std::string>& ids) {
      std::string text;
      for (const std::string& one_id : ids) text += " " + one_id;
      return text;
    };
    if (cloud_parents != wanted) wrong.push_back("the cloud's folders:" + named(cloud_parents));
    if (parents != wanted) wrong.push_back("the device's folders:" + named(parents));
    if (file["title"].asString() != intent.title) {
      wrong.push_back("the cloud's title " + file["title"].asString());
    }
    if (item->title() != intent.title) wrong.push_back("the device's title " + item->title());
    if (file["labels"]["trashed"].asBool() != intent.trashed) wrong.push_back("the cloud's trash");
    if (item->trashed() != intent.trashed) wrong.push_back("the device's trash");
    if (file["labels"]["starred"].asBool() != intent.starred) wrong.push_back("the cloud's star");
    if (item->starred() != intent.starred) wrong.push_back("the device's star");
    if (!one.folder() && state["content"][id].asString() != Base64Encode(intent.content)) {
      wrong.push_back("the cloud's bytes are not the last written");
    }
    for (const auto& [folder, parent] : folder_parents_) {
      if (folder.substr(1) != id.substr(1)) continue;
      std::set<std::string> in;
      for (const Json::Value& held : state["files"][folder]["parents"]) {
        in.insert(held["id"].asString());
      }
      if (in != std::set<std::string>{parent}) {
        wrong.push_back("folder " + folder + " in the cloud in:" + named(in));
      }
    }
    std::string bytes;
    if (!one.folder() &&
        client_->ReadWhole(item->stable_id(), static_cast<int64_t>(intent.content.size()),
                           &bytes) == SUCCESS &&
        bytes != intent.content) {
      wrong.push_back("the device's bytes are not the last written");
    }
    return wrong;
  }

  TempDir dir_;
  SteppedWallClock clock_;
  std::unique_ptr<EndToEndClient> client_;
  std::map<int, Intent> intents_;
  std::map<std::string, std::string> folder_parents_;  // folder id -> its parent's id
};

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
    client_.reset();
    cloud_->Reset();
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
      std::remove((Paths().database + suffix).c_str());
    }
    intents_.clear();
    folder_parents_.clear();
    SeedTable(cases);
    StartClient();
    ASSERT_TRUE(client_->RunUntil([&] { return StableId(cases.back().Id('s')) != 0; }))
        << "the start-up fetch never stored the items";

    // Every change is carried out by the cloud, and its answer lost.
    FaultSchedule lose_answers;
    lose_answers.share = 1;
    lose_answers.kinds = {"close"};
    lose_answers.match = "^(POST|PUT|DELETE|PATCH) /(batch|upload|fenwel/apiv2/files)";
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
    clock_.AdvanceMillis(kLongAfterMs);
    ASSERT_TRUE(client_->RunUntil([&] { return QueueEmpty(); }))
        << "the queue never emptied:" << DescribeQueue();
    ASSERT_EQ(client_->Poll(), SUCCESS);
    ASSERT_TRUE(client_->RunUntil([&] { return QueueEmpty(); }));

    for (const Case& one : cases) {
      for (const std::string& wrong : Check(one)) ADD_FAILURE() << one.Describe() << ": " << wrong;
    }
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
  lose_answers.match = "^(POST|PUT|DELETE|PATCH) /(batch|upload|fenwel/apiv2/files)";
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

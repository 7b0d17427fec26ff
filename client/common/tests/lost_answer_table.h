// The lost-answer tables' rows and their fixture: each row an item whose first change's answer the
// network loses and the user's next change of it or of its folder, seeded in the fake cloud with
// folders of its own; the fixture makes both changes through the whole client, keeps the user's
// intent beside them, and tells what differs between the cloud, the device and that intent.
#pragma once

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
#include "client/common/tests/lost_answer_client.h"
#include "testing/filesync/api_test_support.h"
#include "testing/filesync/end_to_end_client.h"
#include "testing/filesync/fake_clock.h"
#include "testing/filesync/temp_dir.h"

namespace brannic::testing {

using fenwel::ds::MutateItemResponse;

// The same id names the seeded root folder and the account's `rootFolderId`. Rows outside a team
// space put their folders directly under it, as team rows do under kTeamId.
constexpr char kRootId[] = "0ARootFolder";
constexpr char kTeamId[] = "team1";
// Further than any retry's wait: every operation queued is due.
constexpr int64_t kLongAfterMs = 3600 * 1000;

// The change whose answer is lost.
enum class First { kMove, kRename, kTrash, kUntrash, kStar, kWrite, kFolderMove, kDelete };
// The user's next change: the first undone, or one of its own.
enum class Next { kNone, kUndo, kMove, kRename, kTrash, kStar, kWrite, kMoveItsFolder, kDelete };

inline const char* Name(First first) {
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

// Trash and star are worded both ways because MakeNext toggles them: which one happens depends on
// the state the first change left.
inline const char* Name(Next next) {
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
  // Stays empty for a row whose item is a folder; Check compares no bytes there.
  std::string content;
  // Once set, Check wants the item gone from both sides and compares nothing else.
  bool deleted = false;
};

// One row of the table: its item `s<n>`, which starts in folder `p<n>`, and the folders `a<n>` and
// `b<n>` it may move to, all in the root folder or in a team space.
struct Case {
  // `n` must be unique within a round: it keys the row's intent and makes its ids, so row 3 owns
  // s3, p3, a3 and b3.
  First first;
  Next next;
  bool team = false;
  int n = 0;

  // One letter, then the row's number. Check relies on this form when it matches folders to a row
  // by what follows the first character.
  std::string Id(char what) const { return std::string(1, what) + std::to_string(n); }
  std::string Describe() const {
    return Id('s') + ": " + Name(first) + " lost, then " + Name(next) + (team ? " in a team" : "");
  }
  bool folder() const { return first == First::kFolderMove; }
};

// A test calls StartRound, then MakeFirst and MakeNext for its rows, then FinishAndCheck. Each
// change goes to the client and into intents_ or folder_parents_, so the final check compares
// cloud and device with a record that neither of them wrote. The client may be stopped and started
// again between the changes, as the store and the clock belong to the fixture.
class LostAnswerSuite : public FakeCloudSuite {
 protected:
  EndToEndPaths Paths() const {
    return {dir_.File("client.db"), cloud_->Url(""), cloud_->ca_path()};
  }

  // A client on the round's store; one that does not push keeps each change queued, untried.
  void StartClient(bool pushing = true) {
    // The old client has to be gone before the new one is built. Assigning alone would construct
    // the new one first, and two clients would hold the same store for a moment.
    client_.reset();
    client_ = std::make_unique<EndToEndClient>(
        Paths(), [pushing](options::InitializeOptions* o) { TuneLostAnswerClient(o, pushing); });
    client_->set_engine_clock(&clock_);
    ASSERT_EQ(client_->Start(), SUCCESS);
  }

  // A fresh cloud and store holding the rows' items, and a client that has fetched them.
  void StartRound(const std::vector<Case>& cases, bool pushing = true) {
    // Ends the client before its database files are removed below.
    client_.reset();
    cloud_->Reset();
    // SQLite's side files go too: a write-ahead log or journal left behind belongs to the old
    // database, not to the new one of the same name.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
      std::remove((Paths().database + suffix).c_str());
    }
    // SeedTable sets only some fields of an intent, so without this a `starred` or `deleted` from
    // an earlier round's row with the same number would carry over.
    intents_.clear();
    folder_parents_.clear();
    SeedTable(cases);
    StartClient(pushing);
    // An ASSERT that fails inside StartClient returns from that method only, so the failure has to
    // be looked for here.
    if (HasFatalFailure()) return;
    // The wait is on the last row's item, where a stable id of 0 means not stored yet. `cases`
    // must not be empty, since back() needs an element.
    ASSERT_TRUE(client_->RunUntil([&] { return StableId(cases.back().Id('s')) != 0; }))
        << "the start-up fetch never stored the items";
  }

  // Lets every queued change go, and fails each row whose item is not as the user last made it.
  void FinishAndCheck(const std::vector<Case>& cases) {
    // The engine's clock stands still, so without this step a retry would wait forever and the
    // queue would not empty.
    clock_.AdvanceMillis(kLongAfterMs);
    ASSERT_TRUE(client_->RunUntil([&] { return QueueEmpty(); }))
        << "the queue never emptied:" << DescribeQueue();
    // The poll comes once the queue is empty, and the queue must be empty again before anything is
    // compared, so no change is still waiting when Check reads the two sides.
    ASSERT_EQ(client_->Poll(), SUCCESS);
    ASSERT_TRUE(client_->RunUntil([&] { return QueueEmpty(); }));
    for (const Case& one : cases) {
      for (const std::string& wrong : Check(one)) ADD_FAILURE() << one.Describe() << ": " << wrong;
    }
  }

  // Every case's items, each folder in the root folder or the team space, seeded in the cloud.
  void SeedTable(const std::vector<Case>& cases) {
    Json::Value seed;
    Json::Value& root =
        seed["files"].append(SeedFileJson(kRootId, "My Fenwel", kFolderMimeType, ""));
    // The root folder has no parent, so its list is replaced by an empty array.
    root["parents"] = Json::Value(Json::arrayValue);
    seed["about"]["rootFolderId"] = kRootId;
    Json::Value team;
    team["id"] = kTeamId;
    team["name"] = "Team";
    seed["teamfenwels"].append(team);
    for (const Case& one : cases) {
      const std::string top = one.team ? kTeamId : kRootId;
      // Takes the file by value, so that a team row's files can be marked with the team's id
      // before they are appended.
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
      // An untrash needs an item already in the trash, so this row starts there, and the intent
      // below starts out trashed to match.
      if (one.first == First::kUntrash) item["labels"]["trashed"] = true;
      add(item);
      Intent& intent = intents_[one.n];
      intent.title = one.Id('s');
      intent.parent = one.Id('p');
      intent.trashed = one.first == First::kUntrash;
      if (!one.folder()) intent.content = "before " + one.Id('s');
      // The three folders start side by side under `top`. Moving the item's folder later changes
      // this map and not the item's own intent.
      folder_parents_[one.Id('p')] = top;
      folder_parents_[one.Id('a')] = top;
      folder_parents_[one.Id('b')] = top;
    }
    cloud_->Seed(seed);
  }

  // Reads the store's file on each call, not the client's memory. Gives 0 when no stored item has
  // that cloud id.
  int64_t StableId(const std::string& id) {
    for (const auto& [stable_id, item] : ReadStoredState(Paths().database).items) {
      if (item.id() == id) return stable_id;
    }
    return 0;
  }

  // `fill` sets just the fields to change; the rest stay unset in the request.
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
    // Both halves travel in one request, so the move is a single mutation.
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
        // The move has to come before the intent's update, since it removes the parent that the
        // intent still names: s3 leaves p3 for a3, and then the intent says a3.
        answered = Move(id, intent.parent, one.Id('a'));
        intent.parent = one.Id('a');
        break;
      case First::kRename:
        intent.title = id + " renamed";
        answered = Update(id, [&](auto* request) { request->set_title(intent.title); });
        break;
      case First::kTrash:
      case First::kUntrash:
        // One toggle serves both rows: a trash row goes from false to true, an untrash row, seeded
        // as trashed, from true to false.
        intent.trashed = !intent.trashed;
        answered = Update(id, [&](auto* request) { request->set_trashed(intent.trashed); });
        break;
      case First::kStar:
        intent.starred = true;
        answered = Update(id, [&](auto* request) { request->set_starred(true); });
        break;
      case First::kWrite:
        intent.content = "written first " + id;
        // A write goes by stable id and gives a plain status, so the case returns before the check
        // of `answered`, which it never filled.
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
    // Writes, kNone and an undone delete fill in no answer, so it starts as a success and the
    // check at the end passes for them.
    answered.set_status(fenwel::ds::SUCCESS);
    // A copy, because undoing a trash or a star is the same toggle again: the row is sent on to
    // that case of the second switch. After a first star the intent is true, and the toggle makes
    // it false.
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
          // Items are seeded with their id as title, so the id is the title to go back to.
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
          // The same bytes that SeedTable gave the item.
          intent.content = "before " + id;
          ASSERT_EQ(client_->WriteWhole(StableId(id), intent.content), SUCCESS);
          break;
        // Nothing brings a deleted item back here; the intent stays deleted.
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
        // Builds on the current title: "s3 renamed again" after a first rename, "s3 again"
        // otherwise.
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
        // The folder the item is in now: a3 after a first move, p3 if it never moved. That folder
        // goes into b3, while the item keeps its parent, so only folder_parents_ changes.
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

  // Either status means the device took the change. What the cloud made of it is left to Check.
  static bool Answered(const MutateItemResponse& response) {
    return response.status() == fenwel::ds::SUCCESS ||
           response.status() == fenwel::ds::OPTIMISTIC_SUCCESS;
  }

  bool QueueEmpty() { return ReadStoredState(Paths().database).operations.empty(); }

  // The queued operations: item, state and tries each.
  std::string DescribeQueue() {
    // One reading of the store gives both the operations and the items, so each is looked up in
    // the state it was stored with; "?" stands for an operation whose item is not there.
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
      // One operation still being sent, or never tried, is enough to say no.
      if (operation.state() != Operation::QUEUED || operation.retry_count() == 0) return false;
      ++lost;
    }
    // The count keeps an empty queue from passing: with 5 rows expected, 0 lost operations is
    // false.
    return lost >= expected;
  }

  // What differs between the cloud, the device and the user's intent for `one`.
  std::vector<std::string> Check(const Case& one) {
    std::vector<std::string> wrong;
    const Intent& intent = intents_[one.n];
    const std::string id = one.Id('s');
    // Const matters here: looking up a missing member of a const Json::Value gives null, where a
    // non-const one would insert it.
    const Json::Value state = cloud_->State();
    const Json::Value& file = state["files"][id];
    const StoredState stored = ReadStoredState(Paths().database);
    // Points into `stored`, which has to outlive it. Tombstones are passed over, so an item
    // deleted on the device counts as absent.
    const fenwel::ds::Item* item = nullptr;
    for (const auto& [stable_id, held] : stored.items) {
      if (held.id() == id && !held.is_tombstone()) item = &held;
    }
    if (intent.deleted) {
      if (!file.isNull()) wrong.push_back("deleted, but in the cloud");
      if (item != nullptr) wrong.push_back("deleted, but on the device");
      return wrong;
    }
    // The comparisons below need both sides, so a missing one ends the check with that as its only
    // finding.
    if (file.isNull()) return {"not in the cloud"};
    if (item == nullptr) return {"not on the device"};
    std::set<std::string> cloud_parents;
    for (const Json::Value& parent : file["parents"]) cloud_parents.insert(parent["id"].asString());
    const std::set<std::string> parents(item->parent().begin(), item->parent().end());
    // Whole sets are compared, so a move that added the new folder but kept the old one shows up:
    // {a3, p3} is not {a3}.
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
      // Keeps to this row's own folders: for s3 the rest is "3", which matches a3 but not a13.
      if (folder.substr(1) != id.substr(1)) continue;
      std::set<std::string> in;
      for (const Json::Value& held : state["files"][folder]["parents"]) {
        in.insert(held["id"].asString());
      }
      // A folder missing from the cloud gives an empty set and is reported here as well.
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

  // Members are destroyed in reverse order, so client_ ends before the clock it was given and
  // before the directory that holds its store.
  TempDir dir_;
  SteppedWallClock clock_;
  std::unique_ptr<EndToEndClient> client_;
  // Keyed by the row's `n`.
  std::map<int, Intent> intents_;
  std::map<std::string, std::string> folder_parents_;  // folder id -> its parent's id
};

}  // namespace brannic::testing

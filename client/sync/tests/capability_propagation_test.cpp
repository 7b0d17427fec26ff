// Capability propagation over a real SQLite store behind the asynchronous store: team spaces
// seeded with their items, a team-space change propagated inside a transaction, then the stored
// items, the ids handed to the engine and the stable ids handed back.
#include "client/sync/capability_propagation.h"

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>

#include "client/common/async_local_store/async_local_store.h"
#include "client/sync/tests/commit_test_support.h"

namespace brannic {
namespace {

using fenwel::ds::Item;
using fenwel::ds::ItemChange;
using testing::CloudItem;
using testing::CommitStore;
using testing::Folder;

class RecordingDivergence : public DivergenceDelegate {
 public:
  void FetchDivergentItems(std::vector<std::string> items_to_fetch) override {
    calls.push_back(std::move(items_to_fetch));
  }
  std::vector<std::vector<std::string>> calls;
};

Item Root(const std::string& id, bool can_edit) {
  Item root = Folder(id, "Team " + id);
  root.set_team_fenwel_id(id);
  root.mutable_capabilities()->set_can_edit(can_edit);
  return root;
}

Item Member(const std::string& id, const std::string& team, bool own_rights = false) {
  Item item = CloudItem(id, id + ".txt", {team});
  item.set_team_fenwel_id(team);
  item.mutable_capabilities()->set_can_edit(true);
  if (own_rights) item.set_has_own_permissions(true);
  return item;
}

struct Outcome {
  Status status = UNKNOWN_STATUS;
  size_t changes = 0;
  std::unordered_set<int64_t> stable_ids;
};

// Passes the two reads the propagation makes to the real asynchronous store, and holds the item
// queries' answers until `hold` of them are in, then hands them on last first. Never started:
// everything else it would answer goes to nobody.
class ReversingQueries : public AsyncLocalStore {
 public:
  ReversingQueries(AsyncLocalStore* real, size_t hold)
      : AsyncLocalStore(nullptr, nullptr, nullptr, nullptr), real_(real), hold_(hold) {}

  void ListTeamFenwelsById(const fenwel::ds::TeamFenwelFindByIdsRequest& request,
                           ResponseCallback done) override {
    real_->ListTeamFenwelsById(request, std::move(done));
  }
  void Query(int page_size, const fenwel::ds::ItemQueryRequest& request,
             QueryPageCallback done) override {
    queried.push_back(request.team_fenwel_id(0));
    real_->Query(page_size, request, [this, done](std::shared_ptr<LocalQueryPage> page) {
      held_.emplace_back(done, std::move(page));
      if (held_.size() < hold_) return;
      auto held = std::move(held_);
      held_.clear();
      for (auto it = held.rbegin(); it != held.rend(); ++it) it->first(std::move(it->second));
    });
  }

  // The team spaces queried, in query order.
  std::vector<std::string> queried;

 private:
  AsyncLocalStore* real_;
  size_t hold_;
  std::vector<std::pair<QueryPageCallback, std::shared_ptr<LocalQueryPage>>> held_;
};

Outcome Propagate(CommitStore* store, ItemChangeList changes, DivergenceDelegate* divergence,
                  LocalStoreInterface* queries = nullptr) {
  Outcome outcome;
  if (queries == nullptr) queries = store->harness().async_store();
  outcome.status =
      store->InTransaction([&](OperationQueue*, TransactionHelper*, ExecutionContext* context) {
        auto propagation =
            CapabilityPropagation::Create(std::move(changes), queries, store->store(), divergence);
        ItemChangeList back;
        Status status = CallAndWait<ItemChangeList, std::unordered_set<int64_t>>(
            context, [&](auto answer) { propagation->Run(std::move(answer)); }, &back,
            &outcome.stable_ids);
        outcome.changes = back.size();
        return status;
      });
  return outcome;
}

std::unique_ptr<ItemChange> TeamChange(const std::string& id, bool can_edit, bool deleted) {
  auto change = std::make_unique<ItemChange>();
  change->set_team_fenwel_id(id);
  if (deleted) {
    change->set_deleted(true);
  } else {
    *change->mutable_item() = Root(id, can_edit);
  }
  return change;
}

bool StoredCanEdit(CommitStore* store, const std::string& id) {
  OwnedItem item = store->Stored(id);
  EXPECT_TRUE(item) << id;
  return item && item->capabilities().can_edit();
}

class CapabilityPropagationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store_.Seed({Root("tf-1", true), Member("a", "tf-1"), Member("b", "tf-1"),
                 Member("own", "tf-1", true), Root("tf-2", true), Member("c", "tf-2")});
  }
  CommitStore store_;
  RecordingDivergence divergence_;
};

TEST_F(CapabilityPropagationTest, UnchangedRightsTouchNoItem) {
  // An item whose rights already differ from its team space's would be rewritten by any run.
  Item odd = Member("odd", "tf-1");
  odd.mutable_capabilities()->set_can_edit(false);
  store_.Seed({odd});
  ItemChangeList changes;
  changes.push_back(TeamChange("tf-1", true, false));
  Outcome outcome = Propagate(&store_, std::move(changes), &divergence_);
  EXPECT_EQ(outcome.status, SUCCESS);
  EXPECT_EQ(outcome.changes, 1u);
  EXPECT_TRUE(outcome.stable_ids.empty());
  EXPECT_TRUE(divergence_.calls.empty());
  EXPECT_FALSE(StoredCanEdit(&store_, "odd"));
}

TEST_F(CapabilityPropagationTest, ChangedRightsRewriteDerivableItemsAndRefetchTheOthers) {
  ItemChangeList changes;
  changes.push_back(TeamChange("tf-1", false, false));
  Outcome outcome = Propagate(&store_, std::move(changes), &divergence_);
  EXPECT_EQ(outcome.status, SUCCESS);
  EXPECT_FALSE(StoredCanEdit(&store_, "a"));
  EXPECT_FALSE(StoredCanEdit(&store_, "b"));
  EXPECT_TRUE(StoredCanEdit(&store_, "own"));  // fetched again instead
  EXPECT_TRUE(StoredCanEdit(&store_, "c"));    // another team space
  ASSERT_EQ(divergence_.calls.size(), 1u);
  EXPECT_EQ(divergence_.calls[0], std::vector<std::string>{"own"});
  EXPECT_TRUE(outcome.stable_ids.empty());
}

TEST_F(CapabilityPropagationTest, ADeletedTeamSpaceHandsOnlyItsOwnRightsItemsOn) {
  ItemChangeList changes;
  changes.push_back(TeamChange("tf-1", false, true));
  changes.push_back(TeamChange("tf-2", false, false));
  Outcome outcome = Propagate(&store_, std::move(changes), &divergence_);
  EXPECT_EQ(outcome.status, SUCCESS);
  EXPECT_EQ(outcome.changes, 2u);
  EXPECT_TRUE(StoredCanEdit(&store_, "a"));  // nothing rewritten in a deleted team space
  EXPECT_FALSE(StoredCanEdit(&store_, "c"));
  ASSERT_EQ(divergence_.calls.size(), 1u);
  EXPECT_EQ(divergence_.calls[0], std::vector<std::string>{"own"});
  EXPECT_EQ(outcome.stable_ids, std::unordered_set<int64_t>{store_.StableId("own")});
}

TEST_F(CapabilityPropagationTest, AnswersArrivingLastFirstAreTakenInQueryOrder) {
  store_.Seed({Member("own-2", "tf-2", true), Root("tf-3", true), Member("d", "tf-3"),
               Member("own-3", "tf-3", true)});
  ReversingQueries queries(store_.harness().async_store(), 2);
  ItemChangeList changes;
  changes.push_back(TeamChange("tf-3", false, false));
  changes.push_back(TeamChange("tf-2", false, true));
  Outcome outcome = Propagate(&store_, std::move(changes), &divergence_, &queries);
  EXPECT_EQ(outcome.status, SUCCESS);
  ASSERT_EQ(queries.queried.size(), 2u);
  // Each answer is read as the answer of its own query: the deleted team space's item is
  // handed back, the changed one's items rewritten, and the items to fetch again listed in the
  // order the queries were made.
  EXPECT_EQ(outcome.stable_ids, std::unordered_set<int64_t>{store_.StableId("own-2")});
  EXPECT_FALSE(StoredCanEdit(&store_, "d"));
  EXPECT_TRUE(StoredCanEdit(&store_, "c"));
  std::vector<std::string> expected;
  for (const std::string& team : queries.queried) {
    expected.push_back(team == "tf-2" ? "own-2" : "own-3");
  }
  ASSERT_EQ(divergence_.calls.size(), 1u);
  EXPECT_EQ(divergence_.calls[0], expected);
}

}  // namespace
}  // namespace brannic

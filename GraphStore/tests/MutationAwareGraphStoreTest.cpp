/*
 * Checks optimistic mutations laid over server data: applying, merging, committing, rolling back
 * and destroying the store. Most tests follow one cycle: a mutation changes user 1, then a server
 * publish or another mutation overlaps it, and the visible name and age are compared with what
 * should remain. Name and age are separate fields so that the effect of each mutation can be told
 * apart. The recorder shows what subscribers were sent, while name() and age() ask the store.
 */
#include <gtest/gtest.h>

#include "GraphFixture.h"
#include "GraphStore/Exception.h"
#include "GraphStore/NodeStore/EmptyNodeStore.h"
#include "GraphStore/SimpleGraphStore.h"
#include "GraphStore/SimpleMutationAwareGraphStore.h"
#include "SubscriptionRecorder.h"

namespace {

using namespace graphtest;
using Handle = std::unique_ptr<MutationAwareGraphStore::MutationHandle>;

class MutationAwareGraphStoreTest : public ::testing::Test {
 protected:
  // Starts each test with Ann, 30, and Bob, 40, and one live subscription on user 1. The recorder
  // is cleared last, so counts start at zero whatever was delivered during setup.
  MutationAwareGraphStoreTest() {
    inner_ = std::make_shared<SimpleGraphStore>(nodestore::EmptyNodeStore::instance());
    store_ = SimpleMutationAwareGraphStore::make(inner_, nodestore::EmptyNodeStore::instance());
    store_->publish(*sourceOf({graph_.user("1", "Ann", 30), graph_.user("2", "Bob", 40)}),
                    PublishOptions{"server", false, false});
    recorder_ = std::make_shared<SubscriptionRecorder>();
    token_ = store_->subscribe(key("1"), *nodestore::EmptyNodeStore::instance(), shape_, recorder_);
    recorder_->updates.clear();
  }

  NodeKey key(const std::string& id) const { return graph_.key("User", id); }

  // A mutator that changes one field of the fragment's root.
  static std::function<Fragment(Fragment)> change(std::function<void(Record&)> edit) {
    return [edit](Fragment fragment) {
      // Stored records are const, so the edit goes to a clone. The fragment returned holds the
      // root alone.
      auto root = fragment.data->fetchNode(fragment.key)->mutableClone();
      edit(*root);
      return Fragment{fragment.key, sourceOf({root})};
    };
  }
  static std::function<Fragment(Fragment)> rename(const std::string& name) {
    return change([name](Record& r) { Graph::setString(r, "name", name); });
  }
  static std::function<Fragment(Fragment)> reage(int age) {
    return change([age](Record& r) { Graph::setInt(r, "age", age); });
  }

  // Returns only the handle; a test that needs the stats calls the store itself. The id also names
  // the update's source, as in "mutation m1".
  Handle apply(const std::string& id, std::function<Fragment(Fragment)> mutator,
               const std::string& userId = "1") {
    MutationOptions options;
    options.source = "mutation " + id;
    options.mutationId = id;
    return store_->applyOptimisticMutation(std::move(mutator), key(userId), shape_, options).second;
  }

  GraphStore::Stats serverPublish(const std::string& id, std::function<void(Record&)> edit) {
    // Only the id and the edited field are set, so the other fields of the stored record are
    // expected to survive the publish.
    auto record = graph_.node("User", id);
    edit(*record);
    return store_->publish(*sourceOf({record}), PublishOptions{"server", false, false});
  }

  // Looks up through the mutation-aware store, so pending mutations are included. It cannot be
  // used once store_ has been reset.
  RecordPtr current(const std::string& id = "1") {
    return store_->lookup(key(id), shape_, *nodestore::EmptyNodeStore::instance())
        ->fetchNode(key(id));
  }
  std::string name(const std::string& id = "1") { return Graph::stringOf(current(id), "name"); }
  int age(const std::string& id = "1") { return Graph::intOf(current(id), "age"); }
  // Reads the last update sent to the recorder, which shows that a change was delivered and not
  // just stored.
  std::string deliveredName() const {
    return Graph::stringOf(recorder_->last().data->fetchNode(graph_.key("User", "1")), "name");
  }

  Graph graph_;
  std::shared_ptr<TreeShape> shape_ = shapeOf({scalar("name"), scalar("age"), scalar("score")});
  std::shared_ptr<SimpleGraphStore> inner_;
  std::shared_ptr<SimpleMutationAwareGraphStore> store_;
  std::shared_ptr<SubscriptionRecorder> recorder_;
  std::unique_ptr<ServiceToken> token_;
};

TEST_F(MutationAwareGraphStoreTest, AppliedAtOnce) {
  MutationOptions options;
  options.source = "like";
  options.mutationId = "m1";
  auto [stats, handle] = store_->applyOptimisticMutation(rename("Anna"), key("1"), shape_, options);
  ASSERT_TRUE(handle);
  // Notified within the call itself, with no flush needed.
  EXPECT_EQ(1, stats.notifiedObservers);
  EXPECT_EQ("Anna", name());
  ASSERT_EQ(1u, recorder_->count());
  EXPECT_EQ("like", recorder_->last().source);
  EXPECT_EQ("Anna", deliveredName());
  EXPECT_EQ(1u, store_->pendingMutations());
}

TEST_F(MutationAwareGraphStoreTest, ServerPublishOfAnotherKeyLeavesTheMutation) {
  auto handle = apply("m1", rename("Anna"));
  auto other = std::make_shared<SubscriptionRecorder>();
  auto otherToken =
      store_->subscribe(key("2"), *nodestore::EmptyNodeStore::instance(), shape_, other);
  // Both recorders are cleared after subscribing and applying, so only updates from the publish
  // below are counted.
  other->updates.clear();
  recorder_->updates.clear();
  auto stats = serverPublish("2", [](Record& r) { Graph::setString(r, "name", "Bobby"); });
  EXPECT_EQ(1, stats.notifiedObservers);
  EXPECT_EQ(1u, other->count());
  EXPECT_EQ(0u, recorder_->count());
  EXPECT_EQ("Anna", name());
  EXPECT_EQ("Bobby", name("2"));
}

// The store holds Anna, 30, when the server sends age 31. The mutation is taken back to Ann, 30,
// the age is merged to give Ann, 31, and the rename is applied again: Anna, 31. The subscriber
// sees one update with the end result, not the steps between.
TEST_F(MutationAwareGraphStoreTest, OverlappingServerPublishIsMergedUnderTheMutation) {
  auto handle = apply("m1", rename("Anna"));
  recorder_->updates.clear();
  auto stats = serverPublish("1", [](Record& r) { Graph::setInt(r, "age", 31); });
  EXPECT_EQ(1, stats.notifiedObservers);
  ASSERT_EQ(1u, recorder_->count());
  EXPECT_EQ("Anna", deliveredName());
  EXPECT_EQ(31, Graph::intOf(recorder_->last().data->fetchNode(key("1")), "age"));
  EXPECT_EQ("Anna", name());
  EXPECT_EQ(31, age());

  // Rollback restores the data of the last re-application: the server's age stays.
  handle->rollback();
  EXPECT_EQ("Ann", name());
  EXPECT_EQ(31, age());
  EXPECT_EQ("Ann", deliveredName());
  EXPECT_EQ(0u, store_->pendingMutations());
}

TEST_F(MutationAwareGraphStoreTest, ObserverCountsComeOnlyFromTheNotificationPass) {
  auto handle = apply("m1", rename("Anna"));
  recorder_->updates.clear();
  struct Case {
    const char* what;
    bool deferred;
    int totalObservers;
    int notifiedObservers;
  } cases[] = {
      // Nobody is notified, so no observer is counted, although one subscription is live.
      {"deferred", true, 0, 0},
      // The final flush counts the live subscription and the one it notified.
      {"immediate", false, 1, 1},
  };
  // Goes up with each case, 31 then 32, so the second publish also brings a real change.
  int age = 31;
  for (const auto& c : cases) {
    auto record = graph_.node("User", "1");
    Graph::setInt(*record, "age", age++);
    auto stats = store_->publish(*sourceOf({record}), PublishOptions{"server", c.deferred, false});
    EXPECT_EQ(c.totalObservers, stats.totalObservers) << c.what;
    EXPECT_EQ(0, stats.matchedObservers) << c.what;
    EXPECT_EQ(c.notifiedObservers, stats.notifiedObservers) << c.what;
    // The revert, the server data and the re-application each change user 1.
    EXPECT_EQ(3, stats.primaryKeysChanged) << c.what;
  }
}

// The rows share one store and run in order, each reusing the id "m", which works because the
// previous mutation is finished. The confirmed record has no age, so 30 stays in every row. In the
// last row the server's "Annie" must win over the optimistic "Anna".
TEST_F(MutationAwareGraphStoreTest, CommitAndRollbackScenarios) {
  struct Scenario {
    const char* what;
    bool commit;
    std::string confirmedName;  // for commits
    std::string name;
    int age;
  } scenarios[] = {
      {"rollback restores", false, "", "Ann", 30},
      {"commit with the optimistic data", true, "Anna", "Anna", 30},
      {"commit with other server data", true, "Annie", "Annie", 30},
  };
  for (const auto& s : scenarios) {
    SCOPED_TRACE(s.what);
    auto handle = apply("m", rename("Anna"));
    EXPECT_EQ("Anna", name());
    if (s.commit) {
      auto confirmed = graph_.node("User", "1");
      Graph::setString(*confirmed, "name", s.confirmedName);
      handle->commit(sourceOf({confirmed}));
    } else {
      handle->rollback();
    }
    EXPECT_EQ(s.name, name());
    EXPECT_EQ(s.age, age());
    EXPECT_EQ(s.name, deliveredName());
    EXPECT_EQ(0u, store_->pendingMutations());

    // The handle acts once.
    const size_t updates = recorder_->count();
    auto again = handle->rollback();
    EXPECT_EQ(0, again.totalObservers);
    EXPECT_EQ(0, again.primaryKeysChanged);
    // A commit after the handle is used up must drop its data: neither the name X nor the age 1
    // may show.
    EXPECT_EQ(0, handle->commit(sourceOf({graph_.user("1", "X", 1)})).primaryKeysChanged);
    EXPECT_EQ(s.name, name());
    EXPECT_EQ(updates, recorder_->count());
    // Puts the name back to Ann for the next row, since a commit leaves Anna or Annie behind.
    serverPublish("1", [](Record& r) { Graph::setString(r, "name", "Ann"); });
  }
}

// The commit of m1 also carries a new name for user 2, who has m2 pending. Bob, 40, shown as age
// 50, becomes Robert with 50 still on top. Rolling back m2 then gives Robert, 40: the server's
// name stays and only the optimistic age goes.
TEST_F(MutationAwareGraphStoreTest, CommitWithRecordsBeyondTheFragment) {
  auto handle = apply("m1", rename("Anna"));
  auto other = apply("m2", reage(50), "2");
  auto confirmedAnn = graph_.node("User", "1");
  Graph::setString(*confirmedAnn, "name", "Anna");
  auto confirmedBob = graph_.node("User", "2");
  Graph::setString(*confirmedBob, "name", "Robert");
  handle->commit(sourceOf({confirmedAnn, confirmedBob}));
  EXPECT_EQ("Anna", name());
  EXPECT_EQ("Robert", name("2"));
  EXPECT_EQ(50, age("2"));
  other->rollback();
  EXPECT_EQ("Robert", name("2"));
  EXPECT_EQ(40, age("2"));
}

TEST_F(MutationAwareGraphStoreTest, FinishedMutationsAreNotReappliedByTheirLinks) {
  // Rolled back: the second mutation's age must not come back when the first rolls back.
  auto first = apply("m1", rename("Anna"));
  auto second = apply("m2", reage(99));
  EXPECT_EQ(99, age());
  // The newer mutation ends first, so the older rename must still show over the restored age.
  second->rollback();
  EXPECT_EQ(30, age());
  EXPECT_EQ("Anna", name());
  first->rollback();
  EXPECT_EQ("Ann", name());
  EXPECT_EQ(30, age());

  // Committed: the server's age must not be replaced by the optimistic one later.
  first = apply("m3", rename("Anna"));
  second = apply("m4", reage(99));
  auto confirmed = graph_.node("User", "1");
  // 98 differs from the optimistic 99, so the checks can tell which of the two survived.
  Graph::setInt(*confirmed, "age", 98);
  second->commit(sourceOf({confirmed}));
  EXPECT_EQ(98, age());
  EXPECT_EQ("Anna", name());
  first->rollback();
  EXPECT_EQ("Ann", name());
  EXPECT_EQ(98, age());
  EXPECT_EQ(0u, store_->pendingMutations());
}

// Both mutations change user 1 when the score arrives, so both have to come off and go back on.
// After the publish the user is Anna, 99, with score 5. Rolling back m1 gives Ann, 99, and rolling
// back m2 gives Ann, 30. The score came from the server and outlasts both.
TEST_F(MutationAwareGraphStoreTest, OverlappingMutationsRevertToTheOldestBeforeData) {
  auto first = apply("m1", rename("Anna"));
  auto second = apply("m2", reage(99));
  serverPublish("1", [](Record& r) { Graph::setDouble(r, "score", 5.0); });
  EXPECT_EQ("Anna", name());
  EXPECT_EQ(99, age());
  first->rollback();
  EXPECT_EQ("Ann", name());
  EXPECT_EQ(99, age());
  second->rollback();
  EXPECT_EQ("Ann", name());
  EXPECT_EQ(30, age());
  EXPECT_EQ(5.0,
            static_cast<const ScalarProxy<double>*>(current()->fieldByChar("score", 'd'))->value());
}

TEST_F(MutationAwareGraphStoreTest, DuplicateMutationIdIsRefused) {
  auto first = apply("m1", rename("Anna"));
  // The refusal must leave the first mutation untouched: still one pending, the name still Anna,
  // and a rollback that still returns to Ann.
  try {
    apply("m1", rename("Annie"));
    FAIL() << "duplicate accepted";
  } catch (const Exception& e) {
    EXPECT_STREQ("optimistic mutation already pending: m1", e.what());
  }
  EXPECT_EQ("Anna", name());
  EXPECT_EQ(1u, store_->pendingMutations());
  first->rollback();
  EXPECT_EQ("Ann", name());
  // Once finished, the id may be used again.
  auto again = apply("m1", rename("Annie"));
  EXPECT_EQ("Annie", name());
}

// Three mutations overlap on user 1: name, age, name again. Destroying the store must bring back
// Ann, 30, the data before the first of them, not the state before the last.
TEST_F(MutationAwareGraphStoreTest, DestructionRestoresTheOldestBeforeData) {
  apply("m1", rename("Anna"));
  apply("m2", reage(99));
  auto handleAfter = apply("m3", rename("Annie"));
  recorder_->updates.clear();
  store_.reset();
  EXPECT_EQ(0u, recorder_->count());  // only marked
  // Asks inner_ directly. The fixture holds its own pointer to it, so it outlives the wrapper.
  auto data = inner_->lookup(key("1"), shape_, *nodestore::EmptyNodeStore::instance());
  EXPECT_EQ("Ann", Graph::stringOf(data->fetchNode(key("1")), "name"));
  EXPECT_EQ(30, Graph::intOf(data->fetchNode(key("1")), "age"));
  // The restored data reaches the subscriber only with this flush, as a single update.
  inner_->flushDeferred(0);
  EXPECT_EQ(1u, recorder_->count());
  // A handle whose store is gone does nothing.
  EXPECT_EQ(0, handleAfter->rollback().primaryKeysChanged);
}

}  // namespace

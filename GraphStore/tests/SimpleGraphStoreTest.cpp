/*
 * Drives a SimpleGraphStore over a counting backend through publishing, lookup, subscription,
 * deferral and flushing. Records published through the fixture are merged into the store, and
 * lookups and subscribers then receive fragments, which the tests read by key or as trees. Most
 * expectations compare names in those fragments, the counts in the returned stats, or the
 * backend's counters. The state builds up within a test, so the order of publishes decides what
 * later steps expect. Two local helpers, a field that counts its resolutions and a subscriber that
 * throws, cover shape lookup and failing delivery.
 */
#include <map>

#include <gtest/gtest.h>
#include <zxsystrace/RecordingTraceSink.h>

#include "CountingNodeStore.h"
#include "GraphFixture.h"
#include "GraphStore/NodeStore/EmptyNodeStore.h"
#include "GraphStore/SimpleGraphStore.h"
#include "SubscriptionRecorder.h"

namespace {

using namespace graphtest;

class SimpleGraphStoreTest : public ::testing::Test {
 protected:
  // Members are initialised in declaration order, so backend_ must stay declared ahead of store_
  // for this to pass a constructed pointer.
  SimpleGraphStoreTest() : store_(backend_) {}

  // The source name "test" reaches subscribers with each update, which lets tests tell a publish
  // from "init_lookup" or "Cleanup". The last option, false here, is the replace flag, so records
  // published this way merge with what is stored.
  GraphStore::Stats publish(std::vector<RecordPtr> records, bool defer = false) {
    return store_.publish(*sourceOf(std::move(records)), PublishOptions{"test", defer, false});
  }

  // User 1 (Ann) whose best friend is user 2 (Bob); user 3 (Cy) stands apart.
  void publishPeople() {
    auto ann = graph_.user("1", "Ann", 30);
    // The reference names user 2 by a bare node holding no name. Bob's fields come from the record
    // published next to it, joined by key.
    Graph::setRef(*ann, "bestFriend", graph_.node("User", "2"));
    publish({ann, graph_.user("2", "Bob", 40), graph_.user("3", "Cy", 50)});
  }

  // Builds a partial record: age and bestFriend are left out, and a merging publish keeps their
  // stored values.
  RecordPtr withName(const std::string& id, const std::string& name) {
    auto record = graph_.node("User", id);
    Graph::setString(*record, "name", name);
    return record;
  }

  // The name at `path` (field names through references) in a delivered fragment rooted at user 1.
  std::string nameAt(const std::shared_ptr<const NodeSource>& data,
                     std::vector<std::string> path = {}) {
    Tree tree(data->fetchNode(graph_.key("User", "1")), data, shape_);
    std::unique_ptr<Tree> at = std::make_unique<Tree>(tree);
    for (const auto& step : path) {
      at = at->field(step).getTree();
      if (!at) return "<none>";
    }
    return static_cast<const ScalarProxy<FancyString>*>(at->field("name").proxy())->value();
  }

  Graph graph_;
  std::shared_ptr<CountingNodeStore> backend_ = std::make_shared<CountingNodeStore>();
  SimpleGraphStore store_;
  // Age is deliberately reachable by no path here, so tests can change it to produce a publish
  // that this shape must ignore.
  std::shared_ptr<TreeShape> shape_ =
      shapeOf({scalar("name"), nested("bestFriend", shapeOf({scalar("name")}))});
  const NodeSource& empty_ = *nodestore::EmptyNodeStore::instance();
};

TEST_F(SimpleGraphStoreTest, LookupReturnsWhatTheShapeReaches) {
  publishPeople();
  auto data = store_.lookup(graph_.key("User", "1"), shape_, empty_);
  // The two records are Ann and Bob, reached through bestFriend. Cy is in the store but nothing in
  // the walk leads to him.
  EXPECT_EQ(2, data->size());
  EXPECT_EQ("Ann", nameAt(data));
  EXPECT_EQ("Bob", nameAt(data, {"bestFriend"}));
  EXPECT_FALSE(data->fetchNode(graph_.key("User", "3")));

  // The tree passed in holds a bare node and an empty source, so both names found below must have
  // been read from the store.
  auto tree = store_.lookupTree(Tree(graph_.node("User", "1"), sourceOf({}), shape_));
  EXPECT_EQ("Ann", Graph::stringOf(tree->record(), "name"));
  EXPECT_EQ("Bob", Graph::stringOf(tree->field("bestFriend").getTree()->record(), "name"));

  // An unknown root gives an empty fragment, not a null pointer.
  EXPECT_EQ(0, store_.lookup(graph_.key("User", "9"), shape_, empty_)->size());

  // A root without a key stays the tree's record; what it references comes from the store.
  auto home = graph_.node("Page", "home");
  Graph::setString(*home, "name", "Home");
  publish({home});
  auto profile = graph_.make("Profile");
  Graph::setString(*profile, "bio", "hi");
  Graph::setRef(*profile, "homepage", graph_.node("Page", "home"));
  auto profileShape = shapeOf({scalar("bio"), nested("homepage", shapeOf({scalar("name")}))});
  auto profileTree = store_.lookupTree(Tree(profile, sourceOf({}), profileShape));
  EXPECT_EQ(profile, profileTree->record());
  EXPECT_EQ("Home", Graph::stringOf(profileTree->field("homepage").getTree()->record(), "name"));
}

// A list longer than a walk reads ahead at once, naming records the buffer holds, records only
// the backend holds, keys nobody holds (some of them held under another type), a repeat and an
// inline record: the fragment has each keyed record reached once, under its own type, and the
// backend is asked once per key the buffer cannot answer, in every lookup.
TEST_F(SimpleGraphStoreTest, LookupFollowsLongListsOfReferences) {
  std::vector<RecordPtr> friends;
  std::vector<RecordPtr> published;
  std::vector<NodeKey> present;
  std::vector<NodeKey> absent;
  // Each of the four cases gets ten ids: 100, 104 and so on are in the buffer, 101 onwards in the
  // backend alone, 102 onwards nowhere, and 103 onwards exist as a Page although the list refers
  // to a User.
  for (int i = 0; i < 40; ++i) {
    const std::string id = std::to_string(100 + i);
    friends.push_back(graph_.node("User", id));
    switch (i % 4) {
      case 0:
        published.push_back(graph_.user(id, "friend " + id));
        present.push_back(graph_.key("User", id));
        break;
      case 1:
        backend_->seed(graph_.user(id, "friend " + id));
        present.push_back(graph_.key("User", id));
        break;
      case 2:
        absent.push_back(graph_.key("User", id));
        break;
      default: {
        auto page = graph_.node("Page", id);
        Graph::setString(*page, "name", "page " + id);
        published.push_back(page);
        absent.push_back(graph_.key("User", id));
        break;
      }
    }
  }
  // User 100 is already the first entry, so this repeat must add neither a record nor a fetch.
  friends.push_back(graph_.node("User", "100"));
  auto inlineFriend = graph_.make("User");
  Graph::setString(*inlineFriend, "name", "inline");
  friends.push_back(inlineFriend);
  auto ann = graph_.user("1", "Ann");
  Graph::setList(*ann, "friends", friends);
  published.push_back(ann);
  publish(published);

  const auto shape = shapeOf({scalar("name"), nested("friends", shapeOf({scalar("name")}))});
  const NodeKey key = graph_.key("User", "1");
  for (int round = 0; round < 2; ++round) {
    // Taking the counter anew in each round measures that lookup alone, leaving out whatever the
    // publish and the earlier round fetched.
    const int fetchesBefore = backend_->fetches;
    auto data = store_.lookup(key, shape, empty_);
    // Thirty is ten ids held by the backend alone, ten held nowhere and ten held under Page, all
    // asked for as User. The second round costs the same thirty, so neither hits nor misses are
    // remembered between lookups.
    EXPECT_EQ(fetchesBefore + 30, backend_->fetches) << round;
    // Twenty friends were found, plus Ann as the root, which makes 21. The inline friend has no
    // key and is not counted.
    EXPECT_EQ(static_cast<int>(present.size()) + 1, data->size()) << round;
    EXPECT_EQ("Ann", Graph::stringOf(data->fetchNode(key), "name"));
    for (const auto& found : present) {
      ASSERT_TRUE(data->fetchNode(found)) << found << " round " << round;
      EXPECT_EQ("friend " + found.primaryKey, Graph::stringOf(data->fetchNode(found), "name"));
    }
    for (const auto& missing : absent) EXPECT_FALSE(data->fetchNode(missing)) << missing;
    // Page 103 was published, but the list names User 103, so a match on the id alone would
    // wrongly bring it in.
    EXPECT_FALSE(data->fetchNode(graph_.key("Page", "103")));
  }
  EXPECT_FALSE(store_.lookupComplete(key, shape, empty_));
}

// A field whose records take the shape their type names, counting how often it is asked.
class ByTypeField : public TreeShape::Field {
 public:
  ByTypeField(std::string name, std::map<std::string, std::shared_ptr<TreeShape>> shapes)
      : name_(std::move(name)), shapes_(std::move(shapes)) {}
  // The count goes up before the search, so a type without a shape is counted too. Such a type
  // yields null, not the empty shape.
  std::shared_ptr<TreeShape> resolve(const util::StringPiece& typeName) override {
    ++asked;
    auto it = shapes_.find(typeName.str());
    return it == shapes_.end() ? nullptr : it->second;
  }
  // Both names point into name_, so they stay valid as long as this field does.
  util::StringPiece fieldName() override { return name_; }
  util::StringPiece aliasName() override { return name_; }

  int asked = 0;

 private:
  std::string name_;
  std::map<std::string, std::shared_ptr<TreeShape>> shapes_;
};

// Records of two types in one list each follow their own type's shape, which a lookup asks the
// field for once per type, however many records of the type it meets.
TEST_F(SimpleGraphStoreTest, LookupShapesEachRecordByItsType) {
  auto ann = graph_.user("1", "Ann");
  std::vector<RecordPtr> friends;
  std::vector<RecordPtr> published{ann};
  for (int i = 0; i < 20; ++i) {
    const std::string id = std::to_string(100 + i);
    const std::string reached = std::to_string(200 + i);
    // Even positions are users pointing on through bestFriend, odd ones pages pointing on through
    // owner. Following the wrong type's shape would miss the record behind the reference.
    auto record = graph_.node(i % 2 ? "Page" : "User", id);
    Graph::setString(*record, "name", "friend " + id);
    Graph::setRef(*record, i % 2 ? "owner" : "bestFriend", graph_.node("User", reached));
    friends.push_back(record);
    published.push_back(record);
    published.push_back(graph_.user(reached, "reached " + reached));
  }
  Graph::setList(*ann, "friends", friends);
  publish(published);

  const auto reached = shapeOf({scalar("name")});
  auto byType = std::make_shared<ByTypeField>(
      "friends", std::map<std::string, std::shared_ptr<TreeShape>>{
                     {"User", shapeOf({scalar("name"), nested("bestFriend", reached)})},
                     {"Page", shapeOf({scalar("name"), nested("owner", reached)})}});
  auto data = store_.lookup(graph_.key("User", "1"), shapeOf({scalar("name"), byType}), empty_);
  // 41 is Ann, her 20 friends and the 20 users reached one step further.
  EXPECT_EQ(41, data->size());
  for (int i = 0; i < 20; ++i) {
    const std::string reachedId = std::to_string(200 + i);
    ASSERT_TRUE(data->fetchNode(graph_.key("User", reachedId))) << reachedId;
    EXPECT_EQ("reached " + reachedId,
              Graph::stringOf(data->fetchNode(graph_.key("User", reachedId)), "name"));
  }
  EXPECT_EQ(2, byType->asked);
}

TEST_F(SimpleGraphStoreTest, PublishMergesAndCountsChangedKeys) {
  auto first = publish({graph_.user("1", "Ann", 30), graph_.user("2", "Bob", 40)});
  EXPECT_EQ(2, first.primaryKeysChanged);
  // Publishing equal values counts as no change, so the figure tracks changed records and not
  // published ones.
  EXPECT_EQ(0, publish({graph_.user("1", "Ann", 30)}).primaryKeysChanged);
  auto older = graph_.node("User", "1");
  // This record carries just an age, so the publish counts one changed key and the lookup below
  // must still find "Ann" beside the new 31.
  Graph::setInt(*older, "age", 31);
  EXPECT_EQ(1, publish({older}).primaryKeysChanged);
  auto data =
      store_.lookup(graph_.key("User", "1"), shapeOf({scalar("name"), scalar("age")}), empty_);
  EXPECT_EQ("Ann", Graph::stringOf(data->fetchNode(graph_.key("User", "1")), "name"));
  EXPECT_EQ(31, Graph::intOf(data->fetchNode(graph_.key("User", "1")), "age"));

  // Replace drops what the incoming record does not have.
  store_.publish(*sourceOf({graph_.node("User", "1")}), PublishOptions{"test", false, true});
  data = store_.lookup(graph_.key("User", "1"), shapeOf({scalar("id"), scalar("name")}), empty_);
  EXPECT_FALSE(data->fetchNode(graph_.key("User", "1"))->findField("name"));
}

TEST_F(SimpleGraphStoreTest, SubscriberHearsExactlyTheChangesItsShapeReaches) {
  publishPeople();
  auto recorder = std::make_shared<SubscriptionRecorder>();
  // The empty base tells the store that the subscriber has seen nothing, so the current data is
  // delivered during this call, before any publish.
  auto token = store_.subscribe(graph_.key("User", "1"), empty_, shape_, recorder);
  ASSERT_EQ(1u, recorder->count());
  EXPECT_EQ("init_lookup", recorder->last().source);
  EXPECT_EQ("Bob", nameAt(recorder->last().data, {"bestFriend"}));

  auto withAge = [&](const std::string& id, int age) {
    auto record = graph_.node("User", id);
    Graph::setInt(*record, "age", age);
    return RecordPtr(record);
  };
  // Built up front but not published until its row in the table. It changes the reference alone,
  // and that has to notify because it alters what the shape reaches.
  auto annToCy = graph_.node("User", "1");
  Graph::setRef(*annToCy, "bestFriend", graph_.node("User", "3"));

  // The rows run in order against one store, so each expectation includes the earlier ones. Cy is
  // renamed "Cyrus" while unrelated, which is silent, yet that name is what arrives when he
  // becomes the friend. After that, Bob's rename must be silent, showing that the set of watched
  // records was rebuilt.
  struct Step {
    const char* what;
    RecordPtr record;
    bool notifies;
    std::string name;
    std::string friendName;
  } steps[] = {
      {"root name", withName("1", "Anna"), true, "Anna", "Bob"},
      {"root field outside the shape", withAge("1", 31), false, "", ""},
      {"friend name", withName("2", "Bobby"), true, "Anna", "Bobby"},
      {"friend field outside the shape", withAge("2", 41), false, "", ""},
      {"unrelated record", withName("3", "Cyrus"), false, "", ""},
      {"same value again", withName("1", "Anna"), false, "", ""},
      {"new friend", annToCy, true, "Anna", "Cyrus"},
      {"new friend's name", withName("3", "Cyril"), true, "Anna", "Cyril"},
      {"old friend no longer reached", withName("2", "Robert"), false, "", ""},
  };
  for (const auto& step : steps) {
    const size_t before = recorder->count();
    auto stats = publish({step.record});
    // Stopping here on a mismatch matters, since last() below would otherwise read an update from
    // an earlier step.
    ASSERT_EQ(before + (step.notifies ? 1 : 0), recorder->count()) << step.what;
    EXPECT_EQ(step.notifies ? 1 : 0, stats.notifiedObservers) << step.what;
    // Quiet rows leave their two names empty because they are never compared.
    if (!step.notifies) continue;
    EXPECT_EQ("test", recorder->last().source) << step.what;
    EXPECT_EQ(step.name, nameAt(recorder->last().data)) << step.what;
    EXPECT_EQ(step.friendName, nameAt(recorder->last().data, {"bestFriend"})) << step.what;
  }
}

TEST_F(SimpleGraphStoreTest, SubscribeWithCurrentDataStaysQuiet) {
  publishPeople();
  // The base is exactly what the store would deliver, so subscribing finds no difference and sends
  // nothing. With the stale base below, "Old" against the stored "Ann" is enough to trigger the
  // first delivery.
  auto current = store_.lookup(graph_.key("User", "1"), shape_, empty_);
  auto quiet = std::make_shared<SubscriptionRecorder>();
  auto token = store_.subscribe(graph_.key("User", "1"), *current, shape_, quiet);
  EXPECT_EQ(0u, quiet->count());

  auto stale = sourceOf({graph_.user("1", "Old", 30), graph_.user("2", "Bob", 40)});
  auto told = std::make_shared<SubscriptionRecorder>();
  auto second = store_.subscribe(graph_.key("User", "1"), *stale, shape_, told);
  ASSERT_EQ(1u, told->count());
  EXPECT_EQ("init_lookup", told->last().source);
  EXPECT_EQ("Ann", nameAt(told->last().data));

  // By record, for a root held inline.
  auto root = std::shared_ptr<const Record>(graph_.make("Profile"));
  auto profileShape = shapeOf({nested("homepage", shapeOf({scalar("name")}))});
  auto inlineRoot = graph_.make("Profile");
  Graph::setRef(*inlineRoot, "homepage", graph_.node("Page", "p"));
  publish({[&] {
    auto page = graph_.node("Page", "p");
    Graph::setString(*page, "name", "Home");
    return page;
  }()});
  auto byRecord = std::make_shared<SubscriptionRecorder>();
  // This root has no key, so the subscription is given the record itself. What can change in the
  // store is the page it refers to, and renaming that page must reach the subscriber.
  auto third = store_.subscribe(inlineRoot, empty_, profileShape, byRecord);
  ASSERT_EQ(1u, byRecord->count());
  auto page = graph_.node("Page", "p");
  Graph::setString(*page, "name", "Away");
  publish({page});
  ASSERT_EQ(2u, byRecord->count());
  EXPECT_EQ("Away",
            Graph::stringOf(byRecord->last().data->fetchNode(graph_.key("Page", "p")), "name"));
}

TEST_F(SimpleGraphStoreTest, DeferredPublishesWaitForFlushDeferred) {
  publishPeople();
  std::vector<std::shared_ptr<SubscriptionRecorder>> recorders;
  std::vector<std::unique_ptr<ServiceToken>> tokens;
  for (const char* id : {"1", "2", "3"}) {
    // Passing true makes the recorder start deferred, so subscribing with an empty base holds back
    // the initial delivery that would otherwise come at once.
    recorders.push_back(std::make_shared<SubscriptionRecorder>(true));
    tokens.push_back(store_.subscribe(graph_.key("User", id), empty_, shapeOf({scalar("name")}),
                                      recorders.back()));
  }
  for (const auto& recorder : recorders) EXPECT_EQ(0u, recorder->count());

  auto stats = publish({withName("1", "A1"), withName("2", "B1"), withName("3", "C1")}, true);
  EXPECT_EQ(0, stats.notifiedObservers);
  // User 1 now has two changes waiting, A1 and then A2. They must end up as one delivery with the
  // later value.
  publish({withName("1", "A2")}, true);
  for (const auto& recorder : recorders) EXPECT_EQ(0u, recorder->count());

  // The argument limits how many subscribers are told: two of the three hear now and one stays
  // pending. Which two is not fixed, so the loop below counts recorders instead of naming them.
  auto flushed = store_.flushDeferred(2);
  EXPECT_EQ(2, flushed.matchedObservers);
  EXPECT_EQ(2, flushed.notifiedObservers);
  EXPECT_EQ(3, flushed.totalObservers);
  int notified = 0;
  for (const auto& recorder : recorders) {
    if (recorder->count() == 0) continue;
    ++notified;
    EXPECT_EQ(1u, recorder->count());
    EXPECT_EQ("Cleanup", recorder->last().source);
  }
  EXPECT_EQ(2, notified);

  // Zero means no limit, not none: the subscriber left over is told here. It is notified without
  // being matched again, hence 0 matched and 1 notified.
  flushed = store_.flushDeferred(0);
  EXPECT_EQ(0, flushed.matchedObservers);
  EXPECT_EQ(1, flushed.notifiedObservers);
  for (const auto& recorder : recorders) ASSERT_EQ(1u, recorder->count());
  auto first = recorders[0]->last().data;
  EXPECT_EQ("A2", Graph::stringOf(first->fetchNode(graph_.key("User", "1")), "name"));
  // Nothing is pending any more, so a further flush tells nobody.
  EXPECT_EQ(0, store_.flushDeferred(0).notifiedObservers);
}

TEST_F(SimpleGraphStoreTest, LaterPublishDeliversDeferredChangesTogether) {
  publishPeople();
  auto recorder = std::make_shared<SubscriptionRecorder>();
  auto token = store_.subscribe(graph_.key("User", "1"), empty_, shape_, recorder);
  // Bob's change stays pending. The next ordinary publish touches a different record, yet its
  // single update must carry both names and leave nothing for flushDeferred.
  publish({withName("2", "Bobby")}, true);
  EXPECT_EQ(1u, recorder->count());
  publish({withName("1", "Anna")});
  ASSERT_EQ(2u, recorder->count());
  EXPECT_EQ("Anna", nameAt(recorder->last().data));
  EXPECT_EQ("Bobby", nameAt(recorder->last().data, {"bestFriend"}));
  EXPECT_EQ(0, store_.flushDeferred(0).notifiedObservers);
}

TEST_F(SimpleGraphStoreTest, CancelledSubscriptionsAreErasedAtTheNextPublish) {
  publishPeople();
  auto kept = std::make_shared<SubscriptionRecorder>();
  auto cancelled = std::make_shared<SubscriptionRecorder>();
  auto inactive = std::make_shared<SubscriptionRecorder>();
  auto keptToken = store_.subscribe(graph_.key("User", "1"), empty_, shape_, kept);
  auto cancelToken = store_.subscribe(graph_.key("User", "1"), empty_, shape_, cancelled);
  auto inactiveToken = store_.subscribe(graph_.key("User", "1"), empty_, shape_, inactive);
  // Deferring leaves a change pending for all three, so the two that end below have something that
  // must not be delivered afterwards.
  publish({withName("1", "Anna")}, true);
  cancelToken->cancel();
  // The second way to end a subscription: no token is involved, the subscriber just stops
  // reporting itself as active.
  inactive->active = false;

  auto stats = publish({withName("1", "Annie")});
  // The total still includes the two ended subscriptions because they are counted before being
  // erased. The publish after this one sees a total of 1.
  EXPECT_EQ(3, stats.totalObservers);
  EXPECT_EQ(1, stats.notifiedObservers);
  EXPECT_EQ(2u, kept->count());
  EXPECT_EQ(1u, cancelled->count());
  EXPECT_EQ(1u, inactive->count());
  EXPECT_EQ(1, publish({withName("1", "Ann")}).totalObservers);

  // Cancelling after the store dropped the subscription is harmless.
  cancelToken->cancel();
  // Letting go of a token is not the same as cancelling it: the kept subscription is still
  // notified by the publish that follows.
  keptToken.reset();
  EXPECT_EQ(1, publish({withName("1", "Anne")}).notifiedObservers);
}

TEST_F(SimpleGraphStoreTest, LookupCompleteNeedsEveryField) {
  auto ann = graph_.user("1", "Ann", 30);
  Graph::setRef(*ann, "bestFriend", graph_.node("User", "2"));
  publish({ann, graph_.user("2", "Bob", 40)});
  const NodeKey key = graph_.key("User", "1");
  EXPECT_TRUE(store_.lookupComplete(key, shape_, empty_));
  // "__type__" was set on no record, yet it does not make the answer incomplete.
  EXPECT_TRUE(store_.lookupComplete(key, shapeOf({scalar("name"), scalar("__type__")}), empty_));
  // A missing field gives a null result, whether it is missing on the root, as here, or on a
  // record behind a reference, as in the next check.
  EXPECT_FALSE(store_.lookupComplete(key, shapeOf({scalar("name"), scalar("score")}), empty_));
  EXPECT_FALSE(store_.lookupComplete(
      key, shapeOf({nested("bestFriend", shapeOf({scalar("score")}))}), empty_));
  // Neither side has the root: nothing to walk, and the answer holds no record.
  EXPECT_EQ(0, store_.lookupComplete(graph_.key("User", "9"), shape_, empty_)->size());

  // What the base has counts as well.
  auto base = sourceOf({[&] {
    auto record = graph_.node("User", "1");
    Graph::setDouble(*record, "score", 1.5);
    return RecordPtr(record);
  }()});
  // Neither side is complete alone: the store has the name, the base has the score, and the answer
  // needs both.
  auto complete = store_.lookupComplete(key, shapeOf({scalar("name"), scalar("score")}), *base);
  ASSERT_TRUE(complete);
  EXPECT_EQ("Ann", Graph::stringOf(complete->fetchNode(key), "name"));
  // A plain lookup of an incomplete shape still answers.
  EXPECT_TRUE(store_.lookup(key, shapeOf({scalar("score")}), empty_));
}

TEST_F(SimpleGraphStoreTest, SnapshotsCompactWhenManyRecordsAreNew) {
  publishPeople();
  auto recorder = std::make_shared<SubscriptionRecorder>();
  auto token = store_.subscribe(graph_.key("User", "1"), empty_, shape_, recorder);
  EXPECT_TRUE(recorder->last().data->fetchNode(graph_.key("User", "2")));
  auto annToCy = graph_.node("User", "1");
  Graph::setRef(*annToCy, "bestFriend", graph_.node("User", "3"));
  publish({annToCy});
  auto data = recorder->last().data;
  EXPECT_EQ("Cy", nameAt(data, {"bestFriend"}));
  // The earlier fragment held Bob. Once Ann points to Cy, he must be gone from the new one, not
  // carried along from the previous snapshot.
  EXPECT_FALSE(data->fetchNode(graph_.key("User", "2")));

  // A lookup over a large base that adds one record keeps the base as it is.
  auto root = graph_.node("User", "9");
  Graph::setRef(*root, "bestFriend", graph_.node("User", "2"));
  std::vector<RecordPtr> many{root};
  // The large base has 41 records, the root and 40 pages. Reaching Bob adds one, and all 42 are
  // returned, including pages the shape never visits.
  for (int i = 100; i < 140; ++i) many.push_back(graph_.node("Page", std::to_string(i)));
  auto kept = store_.lookup(RecordPtr(root), shape_, *sourceOf(many));
  EXPECT_EQ(42, kept->size());
  std::vector<RecordPtr> few{root};
  // Here the base has five records, and one new record is enough to compact: the pages are
  // dropped, leaving the root and Bob.
  for (int i = 100; i < 104; ++i) few.push_back(graph_.node("Page", std::to_string(i)));
  auto compacted = store_.lookup(RecordPtr(root), shape_, *sourceOf(few));
  EXPECT_EQ(2, compacted->size());
  EXPECT_TRUE(compacted->fetchNode(graph_.key("User", "2")));
}

TEST_F(SimpleGraphStoreTest, WritesReachTheBackendOnFlush) {
  publishPeople();
  // Publishing alone writes nothing to the backend. The flush then sends the three records in a
  // single putAll.
  EXPECT_EQ(0, backend_->putAlls);
  store_.flush();
  EXPECT_EQ(1, backend_->putAlls);
  EXPECT_EQ(3, backend_->written);
  publish({withName("1", "Anna")});
  // The rename to "Anna" has not been written yet, so clearCache must write it out before dropping
  // the buffer, or the lookup below would find the old name.
  store_.clearCache();
  EXPECT_EQ(2, backend_->putAlls);
  EXPECT_EQ(1, backend_->clears);
  // Reads after the cache went come from the backend.
  EXPECT_EQ("Anna", nameAt(store_.lookup(graph_.key("User", "1"), shape_, empty_)));
}

class ThrowingSubscription : public SubscriptionRecorder {
 public:
  void onUpdate(const std::shared_ptr<const NodeSource>& data,
                const PublishOptions& options) override {
    SubscriptionRecorder::onUpdate(data, options);
    // The update is recorded before the throw, and the initial delivery is let through so that
    // subscribe itself succeeds and the failure happens inside a publish.
    if (options.source != "init_lookup") throw std::runtime_error("subscriber failed");
  }
};

TEST_F(SimpleGraphStoreTest, OperationsRunInTraceSections) {
  auto sink = std::make_shared<velkor::systrace::RecordingTraceSink>();
  // Installed before the first store call, so the publish in publishPeople is recorded as the
  // first section.
  velkor::systrace::ScopedTraceSink scoped(sink);
  publishPeople();
  store_.lookup(graph_.key("User", "1"), shape_, empty_);
  store_.lookup(RecordPtr(graph_.node("Page", "p")), shape_, empty_);
  store_.lookupComplete(graph_.key("User", "2"), shape_, empty_);
  auto failing = std::make_shared<ThrowingSubscription>();
  auto token = store_.subscribe(graph_.key("User", "1"), empty_, shape_, failing);
  EXPECT_THROW(publish({withName("1", "Anna")}), std::runtime_error);

  // Five sections for six operations: subscribing adds none, although it delivers data.
  EXPECT_EQ((std::vector<std::string>{"SimpleGraphStore-publish", "SimpleGraphStore-lookup",
                                      "SimpleGraphStore-lookup", "SimpleGraphStore-lookupComplete",
                                      "SimpleGraphStore-publish"}),
            sink->sectionNames());
  // The last publish left by an exception, so balance here shows that its section was closed
  // during unwinding.
  EXPECT_TRUE(sink->balanced());
  auto events = sink->events();
  EXPECT_EQ(0x200000u, events[0].tag);
  std::vector<velkor::systrace::TraceArg> args;
  for (const auto& event : events) {
    if (event.begin && !event.args.empty()) args.push_back(event.args[0]);
  }
  // A lookup by key reports the id, while one by record reports the type. The publishes begin
  // without arguments and so add nothing to this list.
  EXPECT_EQ((std::vector<velkor::systrace::TraceArg>{{"id", "1"}, {"type", "Page"}, {"id", "2"}}),
            args);
}

}  // namespace

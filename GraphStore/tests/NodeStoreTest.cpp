/*
 * Exercises the stores and sources that hold records by node key: a write-back buffer over a
 * counting backend, an empty store, several source builders and a stacked source. The buffer tests
 * read the backend's counters to tell a cached answer from a real read, and a pending write from a
 * flushed one. Seeded random operations also run the buffer and the hashed builder side by side
 * with a simpler container, which must end up with the same records in the same order. Records are
 * mostly compared by pointer, so an equal copy does not pass for the stored object.
 */
#include <random>
#include <unordered_map>

#include <gtest/gtest.h>

#include "CountingNodeStore.h"
#include "GraphFixture.h"
#include "GraphStore/NodeStore/BufferedNodeStore.h"
#include "GraphStore/NodeStore/EmptyNodeStore.h"
#include "GraphStore/NodeStore/StackedNodeSource.h"
#include "testing/recorders/JotlogRecorder.h"

namespace {

using namespace graphtest;
using nodestore::BufferedNodeStore;

class BufferedNodeStoreTest : public ::testing::Test {
 protected:
  Graph graph_;
  // GoogleTest builds a new fixture for each test, so the counters start afresh. Ownership is
  // shared with the buffer, which lets a test inspect the backend after the buffer is gone.
  std::shared_ptr<CountingNodeStore> backend_ = std::make_shared<CountingNodeStore>();
};

TEST_F(BufferedNodeStoreTest, OneBackendReadPerKey) {
  backend_->seed(graph_.user("1", "Ann"));
  BufferedNodeStore store(backend_);
  const auto ann = graph_.key("User", "1");
  const auto missing = graph_.key("User", "9");
  // The first round reaches the backend and the other two are answered from the buffer. A miss is
  // remembered just like a hit, so key 9 also costs one read.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ("Ann", Graph::stringOf(store.fetchNode(ann), "name"));
    EXPECT_FALSE(store.fetchNode(missing));
  }
  EXPECT_EQ(1, backend_->fetchesOf[ann]);
  EXPECT_EQ(1, backend_->fetchesOf[missing]);

  // A batch asks the backend once, only for keys not cached, and caches its misses.
  backend_->seed(graph_.user("2", "Bob"));
  // The set hands over the keys in sorted order, and the found records are expected in that order.
  // Keys 3 and 9 leave no null entry behind, so four keys give two records.
  const std::set<NodeKey> keys{ann, graph_.key("User", "2"), graph_.key("User", "3"), missing};
  auto found = store.fetchNodes(keys);
  ASSERT_EQ(2u, found.size());
  EXPECT_EQ("Ann", Graph::stringOf(found[0], "name"));
  EXPECT_EQ("Bob", Graph::stringOf(found[1], "name"));
  EXPECT_EQ(1, backend_->batchFetches);
  EXPECT_EQ(1, backend_->fetchesOf[ann]);
  EXPECT_EQ(2u, store.fetchNodes(keys).size());
  EXPECT_EQ(1, backend_->batchFetches);
  EXPECT_FALSE(store.fetchNode(graph_.key("User", "3")));
  EXPECT_EQ(1, backend_->fetchesOf[graph_.key("User", "3")]);

  // Cached reads go with evictClean.
  store.evictClean();
  store.fetchNode(ann);
  EXPECT_EQ(2, backend_->fetchesOf[ann]);
}

TEST_F(BufferedNodeStoreTest, OnePutAllPerFlush) {
  BufferedNodeStore store(backend_);
  RecordPtr ann = graph_.user("1", "Ann");
  // A put under a key already buffered replaces its record, so these four puts leave two pending
  // entries, Ann and Bobby. That is why the flush below writes 2 records in one call.
  store.put(ann);
  store.put(ann);
  store.put(graph_.user("2", "Bob"));
  store.put(graph_.user("2", "Bobby"));
  EXPECT_EQ(0, backend_->putAlls);
  // A pending write is visible to reads at once, as the same object and without a backend read.
  EXPECT_EQ(ann, store.fetchNode(ann->nodeKeyValue()));
  EXPECT_EQ(0, backend_->fetches);

  store.evictClean();  // keeps the writes
  EXPECT_EQ(ann, store.fetchNode(ann->nodeKeyValue()));
  store.flush();
  EXPECT_EQ(1, backend_->putAlls);
  EXPECT_EQ(2, backend_->written);
  EXPECT_EQ("Bobby", Graph::stringOf(backend_->stored(graph_.key("User", "2")), "name"));
  // With nothing pending, a flush makes no putAll call at all, not even one with an empty list.
  store.flush();
  EXPECT_EQ(1, backend_->putAlls);
  store.put(ann);  // the same object again: nothing to write
  store.flush();
  EXPECT_EQ(1, backend_->putAlls);
  // Written entries are clean now and go with the next evictClean.
  store.evictClean();
  // The entry has left the buffer, so this is the first read that reaches the backend.
  EXPECT_EQ(ann, store.fetchNode(ann->nodeKeyValue()));
  EXPECT_EQ(1, backend_->fetches);

  // Records without a key are not stored.
  auto unkeyed = graph_.make("Profile");
  EXPECT_EQ(unkeyed, store.put(unkeyed));
  store.flush();
  EXPECT_EQ(1, backend_->putAlls);
}

// Reads, writes, evictions and flushes in random order over enough keys to grow and thin the
// buffer's index many times, against a model table with the buffer's hash and bucket policy:
// the same records, the same backend reads, and flushes in the model table's order.
TEST_F(BufferedNodeStoreTest, RandomOperationsAgreeWithAModelTable) {
  struct ModelEntry {
    RecordPtr record;
    bool dirty = false;
  };
  // Hashes the primary key alone, without the type. The hash, the 10 initial buckets and the load
  // factor of 1 all decide the model's iteration order, which is compared with the flush order, so
  // a change to the buffer's policy has to be repeated here.
  struct PrimaryKeyHash {
    size_t operator()(const NodeKey& key) const { return std::hash<std::string>()(key.primaryKey); }
  };
  std::unordered_map<NodeKey, ModelEntry, PrimaryKeyHash> model(10);
  model.max_load_factor(1.0f);
  std::vector<NodeKey> keys;
  for (int i = 0; i < 300; ++i) {
    // Ids wrap at 150, and i and i + 150 leave the same remainder by 3, so the list names 150
    // distinct keys twice each. The seeding in the next line hits the even ids, which leaves half
    // of the keys missing in the backend at first.
    keys.push_back(graph_.key(i % 3 ? "User" : "Page", std::to_string(i % 150)));
    if (i % 4 == 0) backend_->seed(graph_.node(i % 3 ? "User" : "Page", std::to_string(i % 150)));
  }
  BufferedNodeStore store(backend_);
  // The fixed seed makes a failure repeatable at the step number that the assertions print.
  std::mt19937 random(38);
  for (int step = 0; step < 20000; ++step) {
    const NodeKey& key = keys[random() % keys.size()];
    const int fetchesBefore = backend_->fetches;
    // Of 16 equally likely draws, one evicts, one flushes, four write and ten read.
    switch (random() % 16) {
      case 0:
        store.evictClean();
        for (auto it = model.begin(); it != model.end();) {
          // Clean entries include remembered misses, which sit in the model with a null record.
          // Dirty ones must stay, since their data is not in the backend yet.
          it = it->second.dirty ? std::next(it) : model.erase(it);
        }
        break;
      case 1: {
        std::vector<RecordPtr> expected;
        // Collected in iteration order because lastPutAll is compared element by element. The
        // entries turn clean but stay in the model, as written records remain readable from the
        // buffer.
        for (auto& item : model) {
          if (!item.second.dirty) continue;
          expected.push_back(item.second.record);
          item.second.dirty = false;
        }
        const int putAllsBefore = backend_->putAlls;
        store.flush();
        if (expected.empty()) {
          ASSERT_EQ(putAllsBefore, backend_->putAlls) << step;
        } else {
          ASSERT_EQ(expected, backend_->lastPutAll) << step;
        }
        break;
      }
      case 2:
      case 3:
      case 4:
      case 5: {
        // keys[0] is a Page, so comparing type values recovers the type name that belongs to the
        // key.
        auto record =
            graph_.node(key.typeValue == keys[0].typeValue ? "Page" : "User", key.primaryKey);
        Graph::setInt(*record, "age", step);
        store.put(record);
        auto& entry = model[record->nodeKeyValue()];
        entry.record = record;
        entry.dirty = true;
        break;
      }
      default: {
        auto it = model.find(key);
        const RecordPtr expected = it != model.end() ? it->second.record : backend_->stored(key);
        ASSERT_EQ(expected, store.fetchNode(key)) << step;
        // A key in the model must cost no backend read, even if its record is null; any other key
        // must cost exactly one.
        ASSERT_EQ(fetchesBefore + (it == model.end() ? 1 : 0), backend_->fetches) << step;
        // A null answer is entered too. Inserting at the same moment as the buffer caches the key
        // keeps both tables growing in step, on which the flush order depends.
        if (it == model.end()) model[key].record = expected;
        break;
      }
    }
  }
}

// A buffer that takes writes alone first starts its fast index only when it is first read:
// every record written before must be found through it, cached reads must still go with
// evictClean, and after clearCache the same holds again. Lending keys it lacks lends nothing
// and changes nothing.
TEST_F(BufferedNodeStoreTest, ReadsAfterManyWritesFindEveryRecord) {
  BufferedNodeStore store(backend_);
  // Both rounds use one buffer, so the second starts from the state that clearCache leaves behind.
  for (int round = 0; round < 2; ++round) {
    std::vector<RecordPtr> written;
    for (int i = 0; i < 400; ++i) {
      // The same primary keys under two types: equal hashes, different keys.
      auto record = graph_.node(i % 2 ? "User" : "Page", std::to_string(i / 2));
      Graph::setInt(*record, "age", round);
      written.push_back(record);
      store.put(record);
    }
    // Cached reads made before the index exists.
    std::set<NodeKey> seeded;
    for (int i = 0; i < 40; ++i) {
      backend_->seed(graph_.user("seeded" + std::to_string(i), "Sue"));
      seeded.insert(graph_.key("User", "seeded" + std::to_string(i)));
    }
    ASSERT_EQ(40u, store.fetchNodes(seeded).size());
    const int fetchesBefore = backend_->fetches;
    std::vector<NodeKey> absent;
    std::vector<const NodeKey*> asked;
    for (int i = 0; i < 40; ++i) absent.push_back(graph_.key("User", "absent" + std::to_string(i)));
    // asked keeps addresses of elements in absent, so that vector is filled completely first: a
    // later push_back could move the elements and leave the pointers dangling. writtenKeys below
    // follows the same order.
    for (const auto& key : absent) asked.push_back(&key);
    std::vector<const std::shared_ptr<const Record>*> lent(asked.size());
    std::vector<size_t> hashes(asked.size());
    // Each slot receives the address of a shared pointer, not a copy of it, or null for a key the
    // buffer lacks. The fetch count checked further down covers this call too, so lending must not
    // turn into a backend read.
    store.lendAll(asked.data(), asked.size(), lent.data(), hashes.data());
    for (const auto* record : lent) EXPECT_EQ(nullptr, record);
    // What it holds it lends, also under primary keys that two types share.
    std::vector<NodeKey> writtenKeys;
    for (const auto& record : written) writtenKeys.push_back(record->nodeKeyValue());
    asked.clear();
    for (const auto& key : writtenKeys) asked.push_back(&key);
    lent.assign(asked.size(), nullptr);
    hashes.assign(asked.size(), 0);
    store.lendAll(asked.data(), asked.size(), lent.data(), hashes.data());
    for (size_t i = 0; i < written.size(); ++i) {
      ASSERT_NE(nullptr, lent[i]) << i;
      EXPECT_EQ(written[i], *lent[i]) << i;
    }
    for (const auto& record : written) {
      ASSERT_EQ(record, store.fetchNode(record->nodeKeyValue())) << record->primaryKeyValue();
    }
    EXPECT_EQ(fetchesBefore, backend_->fetches);
    for (const auto& key : absent) EXPECT_FALSE(store.fetchNode(key));
    EXPECT_EQ(fetchesBefore + 40, backend_->fetches);
    store.evictClean();
    // evictClean drops remembered misses along with cached records, so both loops go back to the
    // backend. With the 40 first misses above, 40 repeated misses and 40 seeded records make 120
    // reads.
    for (const auto& key : absent) EXPECT_FALSE(store.fetchNode(key));
    for (const auto& key : seeded) EXPECT_TRUE(store.fetchNode(key));
    EXPECT_EQ(fetchesBefore + 120, backend_->fetches);
    store.clearCache();
    // The 400 writes were still pending after evictClean, and clearCache sends them in a single
    // putAll.
    EXPECT_EQ(400u, backend_->lastPutAll.size());
  }
}

TEST_F(BufferedNodeStoreTest, ClearCacheWritesPendingRecordsFirst) {
  BufferedNodeStore store(backend_);
  store.put(graph_.user("1", "Ann"));
  store.clearCache();
  EXPECT_EQ(1, backend_->putAlls);
  // The call is passed on to the backend as well. The backend still has the stored record
  // afterwards, so the read below finds Ann again.
  EXPECT_EQ(1, backend_->clears);
  ASSERT_TRUE(backend_->stored(graph_.key("User", "1")));
  EXPECT_EQ("Ann", Graph::stringOf(store.fetchNode(graph_.key("User", "1")), "name"));

  // A failed write keeps the records buffered.
  store.put(graph_.user("2", "Bob"));
  backend_->failWrites = true;
  // Writing comes before dropping, so when the write throws, Bob is still held and still pending.
  // The caller sees the exception here, unlike on destruction.
  EXPECT_THROW(store.clearCache(), std::runtime_error);
  backend_->failWrites = false;
  EXPECT_EQ("Bob", Graph::stringOf(store.fetchNode(graph_.key("User", "2")), "name"));
  store.flush();
  EXPECT_TRUE(backend_->stored(graph_.key("User", "2")));
}

// The buffers are temporaries that die at the end of their statement, so the destructor does the
// flushing. An exception leaving a destructor would normally end the program, so a failed write
// shows up as one logged error instead.
TEST_F(BufferedNodeStoreTest, DestructionFlushesAndLogsFailures) {
  { BufferedNodeStore(backend_).put(graph_.user("1", "Ann")); }
  EXPECT_TRUE(backend_->stored(graph_.key("User", "1")));

  testsupport::JotlogRecorder log;
  backend_->failWrites = true;
  { BufferedNodeStore(backend_).put(graph_.user("2", "Bob")); }
  auto records = log.records();
  ASSERT_EQ(1u, records.size());
  EXPECT_EQ(jotlog::ERROR, records[0].severity);
  EXPECT_EQ("Exception while flushing buffer: disk full", records[0].message);
  EXPECT_NE(std::string::npos, records[0].file.find("GraphStore/NodeStore/BufferedNodeStore"));
}

TEST(NodeStoreTest, EmptyStoreKeepsNothing) {
  Graph graph;
  auto empty = nodestore::EmptyNodeStore::instance();
  EXPECT_EQ(empty, nodestore::EmptyNodeStore::instance());
  RecordPtr ann = graph.user("1", "Ann");
  // put hands the record back as a real store would, yet the next read misses.
  EXPECT_EQ(ann, empty->put(ann));
  EXPECT_FALSE(empty->fetchNode(ann->nodeKeyValue()));
  EXPECT_EQ(0, empty->size());
  EXPECT_TRUE(empty->begin() == empty->end());
  int seen = 0;
  for (auto it = empty->begin(); it != empty->end(); ++it) ++seen;
  EXPECT_EQ(0, seen);
}

TEST(NodeStoreTest, BuildersMergeReplaceAndSnapshot) {
  Graph graph;
  auto first = graph.user("1", "Ann", 30);
  auto update = graph.node("User", "1");
  Graph::setInt(*update, "age", 31);

  nodestore::NodeSourceBuilder replacing;
  replacing.put(first);
  replacing.put(update);
  // The plain builder replaces the whole record, and update carries no name, so Ann's name is gone
  // rather than kept.
  EXPECT_FALSE(replacing.fetchNode(graph.key("User", "1"))->findField("name"));

  nodestore::MergingNodeSourceBuilder merging;
  merging.put(first);
  // put returns the record now held, which here combines the name from first with the age 31 from
  // update.
  auto kept = merging.put(update);
  EXPECT_EQ("Ann", Graph::stringOf(kept, "name"));
  EXPECT_EQ(31, Graph::intOf(kept, "age"));
  merging.put(graph.user("0", "Zed"));
  merging.put(graph.node("Page", "0"));

  auto snapshot = merging.snapshot();
  EXPECT_EQ(3, snapshot->size());
  std::vector<NodeKey> order;
  for (auto it = snapshot->begin(), end = snapshot->end(); it != end; ++it) {
    order.push_back((*it)->nodeKeyValue());
  }
  const NodeKey page = graph.key("Page", "0");
  const NodeKey user0 = graph.key("User", "0");
  const NodeKey user1 = graph.key("User", "1");
  std::vector<NodeKey> expected{page, user0, user1};
  // Sorting with the key's own ordering avoids spelling out here how type and id are weighed.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, order);
  EXPECT_EQ(kept, snapshot->fetchNode(user1));
  EXPECT_FALSE(snapshot->fetchNode(graph.key("User", "2")));
  // A snapshot is cut off from its builder: this fourth record leaves its size at 3.
  merging.put(graph.user("5", "New"));
  EXPECT_EQ(3, snapshot->size());

  // Sources that do not iterate add nothing.
  nodestore::NodeSourceBuilder copy;
  nodestore::StackedNodeSource stacked({snapshot.get()});
  // merge goes by iteration, and a stacked source has an empty range even though it can answer
  // lookups for the three records beneath it.
  copy.merge(stacked);
  EXPECT_EQ(0, copy.size());
  copy.merge(*snapshot);
  EXPECT_EQ(3, copy.size());

  auto made = nodestore::NodeSourceBuilderBase::make({graph.user("2", "b"), graph.user("1", "a")});
  // User 2 was passed in first, but iteration starts with user 1, because the built source is in
  // key order.
  EXPECT_EQ("a", Graph::stringOf(*made->begin(), "name"));
}

// The walks' hashed builder against the ordered one, over keys that share long prefixes, are
// prefixes of each other, hold zero and high bytes, and come back to replace earlier records.
TEST(NodeStoreTest, HashedBuilderHoldsAndOrdersLikeTheOrderedOne) {
  Graph graph;
  std::mt19937 random(17);
  // The explicit length keeps the zero byte, which a plain literal would cut off, so this
  // three-byte stem must stay distinct from "ab". The stems built on "abcdefgh" differ only after
  // their eighth byte.
  const std::vector<std::string> stems{
      "",         "a",      "ab",   std::string("ab\0", 3), "abcdefgh", "abcdefghi", "abcdefgh\xff",
      "\xff\xfe", "9.9.10", "9.9.9"};
  const char* types[] = {"User", "Page", "Story"};
  nodestore::NodeSourceBuilder ordered;
  nodestore::HashedNodeSourceBuilder hashed;
  std::vector<NodeKey> keys;
  for (int i = 0; i < 600; ++i) {
    std::string id = stems[random() % stems.size()];
    if (random() % 2) id += std::to_string(random() % 40);
    auto record = graph.node(types[random() % 3], id);
    Graph::setInt(*record, "age", i);
    // Read before either builder changes, since add must succeed exactly when the key was absent.
    // The ordered builder imitates add by taking the record only in that case.
    const bool held = ordered.fetchNode(record->nodeKeyValue()) != nullptr;
    if (random() % 3 == 0) {
      EXPECT_EQ(!held, hashed.add(record)) << i;
      if (!held) ordered.put(record);
    } else {
      EXPECT_EQ(record, hashed.put(record));
      ordered.put(record);
    }
    keys.push_back(record->nodeKeyValue());
  }
  // Records without a key are not held.
  auto unkeyed = graph.make("User");
  EXPECT_EQ(unkeyed, hashed.put(unkeyed));
  EXPECT_FALSE(hashed.add(unkeyed));

  ASSERT_EQ(ordered.size(), hashed.size());
  for (const auto& key : keys) {
    // This compares pointers, so the hashed builder must hold the very record that won, not merely
    // one with equal fields.
    EXPECT_EQ(ordered.fetchNode(key), hashed.fetchNode(key)) << key;
    EXPECT_TRUE(hashed.locate(key.typeValue, key.primaryKey).found);
  }
  EXPECT_FALSE(hashed.fetchNode(graph.key("User", "absent")));
  auto expected = ordered.snapshot();
  auto actual = hashed.takeSnapshot();
  ASSERT_EQ(expected->size(), actual->size());
  // Only the end of expected is tested. The size assertion above keeps b from running past its own
  // end.
  for (auto a = expected->begin(), b = actual->begin(), end = expected->end(); a != end; ++a, ++b) {
    EXPECT_EQ(*a, *b);
  }
  for (const auto& key : keys) EXPECT_EQ(expected->fetchNode(key), actual->fetchNode(key));
  // Frozen, the builder starts again empty.
  EXPECT_EQ(0, hashed.size());
  EXPECT_FALSE(hashed.fetchNode(keys.front()));
  EXPECT_EQ(0, hashed.takeSnapshot()->size());
}

TEST(NodeStoreTest, AdditiveBuilderMergesListsAdditively) {
  Graph graph;
  auto first = graph.node("Story", "s");
  Graph::setList(*first, "likers", {graph.node("User", "1"), graph.node("User", "2")});
  auto second = graph.node("Story", "s");
  Graph::setList(*second, "likers", {graph.node("User", "3")});
  nodestore::AdditiveMergingNodeSourceBuilder builder;
  builder.put(first);
  // Additive merging does not append: entries pair up by position and the incoming length wins, so
  // users 1 and 2 merged with user 3 leave user 3 alone.
  auto kept = builder.put(second);
  const auto* likers = static_cast<const RecordVectorProxy*>(kept->findField("likers"));
  ASSERT_EQ(1u, likers->size());
  // A list holds a keyed record as its key, hence the NodeKey side of the variant.
  EXPECT_EQ(graph.key("User", "3"), boost::get<NodeKey>(likers->entries()[0]));
}

TEST(NodeStoreTest, StackedSourceAsksInOrderAndKeysIntersect) {
  Graph graph;
  auto a = sourceOf({graph.user("1", "fromA"), graph.user("2", "a2")});
  auto b = sourceOf({graph.user("1", "fromB"), graph.user("3", "b3")});
  // The stack is given raw pointers, so a and b must stay alive while it is used. User 1 is in
  // both, and the source listed first wins.
  nodestore::StackedNodeSource stacked({a.get(), b.get()});
  EXPECT_EQ("fromA", Graph::stringOf(stacked.fetchNode(graph.key("User", "1")), "name"));
  EXPECT_EQ("b3", Graph::stringOf(stacked.fetchNode(graph.key("User", "3")), "name"));
  EXPECT_FALSE(stacked.fetchNode(graph.key("User", "4")));
  EXPECT_EQ(0, stacked.size());
  EXPECT_TRUE(stacked.begin() == stacked.end());

  auto c = sourceOf({graph.user("4", "c")});
  EXPECT_TRUE(nodestore::sharesAnyKey(*a, *b));
  EXPECT_FALSE(nodestore::sharesAnyKey(*a, *c));
  EXPECT_FALSE(nodestore::sharesAnyKey(*c, *sourceOf({})));
}

}  // namespace

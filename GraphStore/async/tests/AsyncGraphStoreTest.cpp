/*
 * Drives the asynchronous store by hand: a manual executor runs tasks one at a time and a settable
 * clock decides how long they seem to have waited. The fixture's factory wraps a real store in a
 * RecordingStore, so tests can check both the results and the calls made to reach them. Most tests
 * first run the executor until idle, because the factory is itself a queued task and inner_ is
 * null before it runs. They then queue work, move the clock and step the executor.
 */
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <omnil/executor/ManualSerialExecutor.h>

#include "../../tests/GraphFixture.h"
#include "../../tests/SubscriptionRecorder.h"
#include "GraphStore/NodeStore/EmptyNodeStore.h"
#include "GraphStore/SimpleGraphStore.h"
#include "GraphStore/SimpleMutationAwareGraphStore.h"
#include "GraphStore/async/ComplicatedAsyncMutationAwareGraphStore.h"

namespace {

using namespace graphtest;
using velkor::mobile::omnil::executor::ManualSerialExecutor;
using velkor::mobile::perflogger::PerfLoggerActions;
using velkor::mobile::perflogger::PerfLoggeriOSEventMarkers;
using velkor::mobile::perflogger::QuickPerformanceLoggerBase;
using Store = ComplicatedAsyncMutationAwareGraphStore;

// The real mutation-aware store, with the calls the asynchronous store makes recorded and the
// answers of flushDeferred scriptable.
class RecordingStore : public MutationAwareGraphStore {
 public:
  explicit RecordingStore(std::shared_ptr<SimpleMutationAwareGraphStore> real)
      : real_(std::move(real)) {}

  // The options are recorded as the asynchronous store built them, which is how tests see the
  // health decision rather than the caller's request.
  Stats publish(const NodeSource& nodes, const PublishOptions& options) override {
    publishes.push_back(options);
    return real_->publish(nodes, options);
  }
  std::shared_ptr<const NodeSource> lookup(const NodeKey& key,
                                           const std::shared_ptr<TreeShape>& shape,
                                           const NodeSource& base) override {
    return real_->lookup(key, shape, base);
  }
  std::shared_ptr<const NodeSource> lookup(const std::shared_ptr<const Record>& root,
                                           const std::shared_ptr<TreeShape>& shape,
                                           const NodeSource& base) override {
    return real_->lookup(root, shape, base);
  }
  std::shared_ptr<const NodeSource> lookupComplete(const NodeKey& key,
                                                   const std::shared_ptr<TreeShape>& shape,
                                                   const NodeSource& base) override {
    return real_->lookupComplete(key, shape, base);
  }
  std::shared_ptr<Tree> lookupTree(const Tree& tree) override { return real_->lookupTree(tree); }
  std::unique_ptr<ServiceToken> subscribe(const NodeKey& key, const NodeSource& source,
                                          const std::shared_ptr<TreeShape>& shape,
                                          const std::shared_ptr<Subscription>& s) override {
    subscribes.push_back("key");
    // Asked of the wrapper the asynchronous store passes in, so it reflects health as well as the
    // recorder's own answer.
    deferredStarts.push_back(s->startsDeferred());
    return real_->subscribe(key, source, shape, s);
  }
  std::unique_ptr<ServiceToken> subscribe(const std::shared_ptr<const Record>& root,
                                          const NodeSource& source,
                                          const std::shared_ptr<TreeShape>& shape,
                                          const std::shared_ptr<Subscription>& s) override {
    subscribes.push_back("record");
    deferredStarts.push_back(s->startsDeferred());
    return real_->subscribe(root, source, shape, s);
  }
  void ignoreHint(const NodeKey& key) override { real_->ignoreHint(key); }
  void clearCache() override { real_->clearCache(); }
  void flush() override {
    ++flushes;
    real_->flush();
  }
  void pruneSubscriptions() override {
    ++prunes;
    real_->pruneSubscriptions();
  }
  Stats flushDeferred(unsigned maxCount) override {
    ++drainPasses;
    // A scripted count replaces the real call for that pass, so nothing is delivered; once the
    // script is used up the real store answers again.
    if (!scriptedMatches.empty()) {
      Stats stats;
      stats.matchedObservers = scriptedMatches.front();
      scriptedMatches.pop_front();
      return stats;
    }
    return real_->flushDeferred(maxCount);
  }
  std::pair<Stats, std::unique_ptr<MutationHandle>> applyOptimisticMutation(
      std::function<Fragment(Fragment)> mutator, const NodeKey& key,
      const std::shared_ptr<TreeShape>& shape, const MutationOptions& options) override {
    mutations.push_back(options);
    return real_->applyOptimisticMutation(std::move(mutator), key, shape, options);
  }

  std::vector<PublishOptions> publishes;
  std::vector<MutationOptions> mutations;
  std::vector<std::string> subscribes;
  std::vector<bool> deferredStarts;
  // Taken from the front, one for each drain pass.
  std::deque<int> scriptedMatches;
  int flushes = 0;
  int prunes = 0;
  int drainPasses = 0;

 private:
  std::shared_ptr<SimpleMutationAwareGraphStore> real_;
};

class RecordingLogger : public QuickPerformanceLoggerBase {
 public:
  bool isMarkerOn(int32_t marker, int32_t instanceKey) override {
    // The query is recorded even when the marker is off, so a disabled logger still shows that it
    // was asked.
    calls.push_back("on " + std::to_string(marker) + " " + std::to_string(instanceKey));
    return on;
  }
  void markerStart(int32_t marker, int32_t, int64_t ms) override {
    calls.push_back("start " + std::to_string(marker) + " " + std::to_string(ms));
  }
  void markerAnnotate(int32_t, const std::string& key, const std::string& value, int32_t) override {
    calls.push_back(key + "=" + value);
  }
  void markerEnd(int32_t marker, int32_t, int16_t action, int64_t ms) override {
    calls.push_back("end " + std::to_string(marker) + " " + std::to_string(action) + " " +
                    std::to_string(ms));
  }
  bool on = true;
  std::vector<std::string> calls;
};

// Collects a future's outcome without blocking. The outer optional is empty until the future
// completes, and the Try inside then holds a value or an exception. The continuation shares the
// slot, so a test may ignore the returned pointer.
template <class T>
std::shared_ptr<std::optional<wemble::Try<T>>> capture(wemble::Future<T>&& future) {
  auto slot = std::make_shared<std::optional<wemble::Try<T>>>();
  future.then([slot](wemble::Try<T>&& t) { *slot = std::move(t); });
  return slot;
}

class AsyncGraphStoreTest : public ::testing::Test {
 protected:
  // Queues the factory without running it. A second call builds the new store first and then drops
  // the old one, whose queued tasks fail as invalidated.
  void makeStore(std::vector<std::shared_ptr<Store::Expander>> expanders = {}) {
    store_ = Store::make(
        executor_,
        [this] {
          ++factoryRuns_;
          // The backend keeps what a flush writes.
          auto simple =
              std::make_shared<SimpleGraphStore>(std::make_shared<nodestore::NodeSourceBuilder>());
          inner_ = std::make_shared<RecordingStore>(
              SimpleMutationAwareGraphStore::make(simple, nodestore::EmptyNodeStore::instance()));
          return inner_;
        },
        &logger_, std::move(expanders), [this] { return now_; });
  }
  void SetUp() override { makeStore(); }

  NodeKey key(const std::string& id) const { return graph_.key("User", id); }
  // The future may be dropped; the publish stays queued and runs all the same.
  wemble::Future<GraphStore::Stats> publishUser(const std::string& id, const std::string& name,
                                                bool priority = false) {
    return store_->publish({sourceOf({graph_.user(id, name)})},
                           PublishOptions{"server", priority, false});
  }
  // The tree's own source holds the given record. Tests pass "?" as the name so that a real name
  // in a lookup result must have come from the store.
  std::shared_ptr<Tree> treeOf(const std::string& id, const std::string& name) {
    auto record = graph_.user(id, name);
    return std::make_shared<Tree>(record, sourceOf({record}), shape_);
  }

  Graph graph_;
  std::shared_ptr<TreeShape> shape_ = shapeOf({scalar("name"), scalar("age")});
  std::shared_ptr<ManualSerialExecutor> executor_ = std::make_shared<ManualSerialExecutor>();
  RecordingLogger logger_;
  // In nanoseconds, equal to 1000000 ms. It moves only when a test adds to it, so by default an
  // operation has waited for no time at all.
  int64_t now_ = 1000000000000;
  int factoryRuns_ = 0;
  std::shared_ptr<RecordingStore> inner_;
  std::shared_ptr<Store> store_;
};

TEST_F(AsyncGraphStoreTest, WorkRunsLaterInCallOrderAfterTheInnerStoreExists) {
  auto published = capture(publishUser("1", "Ann"));
  auto looked = capture(store_->lookup(treeOf("1", "?")));
  // Both calls have returned, yet even the inner store does not exist until the executor runs.
  EXPECT_EQ(factoryRuns_, 0);
  EXPECT_FALSE(published->has_value());
  executor_->runUntilIdle();
  EXPECT_EQ(factoryRuns_, 1);
  ASSERT_TRUE((*published)->hasValue());
  ASSERT_TRUE((*looked)->hasValue());
  EXPECT_EQ(Graph::stringOf((*looked)->value()->record(), "name"), "Ann");
  ASSERT_EQ(inner_->publishes.size(), 1u);
  EXPECT_EQ(inner_->publishes[0].source, "server");
  EXPECT_FALSE(inner_->publishes[0].replace);

  auto pruned = capture(store_->pruneSubscriptions());
  executor_->runUntilIdle();
  EXPECT_TRUE((*pruned)->hasValue());
  EXPECT_EQ(inner_->prunes, 1);
}

TEST_F(AsyncGraphStoreTest, TeardownFailsPendingWorkAsInvalidated) {
  // Runs the factory first, so that there is an inner store whose release can be observed.
  executor_->runUntilIdle();
  auto pending = capture(publishUser("1", "Ann"));
  auto lookup = capture(store_->lookup(treeOf("1", "?")));
  std::weak_ptr<RecordingStore> inner = inner_;
  // Drops the fixture's own reference, leaving the asynchronous store as the remaining owner.
  inner_.reset();
  store_.reset();
  EXPECT_TRUE(inner.expired());  // queued work holds no store
  // The tasks still run after teardown, but each finds the queue gone or invalidated and throws
  // before reaching its body.
  executor_->runUntilIdle();
  ASSERT_TRUE(pending->has_value());
  ASSERT_TRUE((*pending)->hasException());
  EXPECT_TRUE((*pending)->exception().is_compatible_with<InvalidatedException>());
  EXPECT_STREQ((*pending)->exception().get_exception()->what(), "invalidated");
  EXPECT_TRUE((*lookup)->exception().is_compatible_with<InvalidatedException>());
}

TEST_F(AsyncGraphStoreTest, FailingInnerWorkFailsItsFuture) {
  // Calling an empty std::function throws in the first task, so inner_ stays null and the lookup
  // fails in inner() with an Exception.
  auto none = Store::make(executor_, nullptr, nullptr, {});
  auto result = capture(none->lookup(treeOf("1", "?")));
  executor_->runUntilIdle();
  ASSERT_TRUE((*result)->hasException());
  EXPECT_TRUE((*result)->exception().is_compatible_with<Exception>());
}

TEST_F(AsyncGraphStoreTest, MutationOfAMissingKeyDoesNothing) {
  executor_->runUntilIdle();
  // A baseline, so that the later check concerns this mutation alone.
  int flushes = inner_->flushes;
  MutationOptions options;
  options.mutationId = "m";
  auto result = capture(
      store_->applyOptimisticMutation([](Fragment f) { return f; }, key("9"), shape_, options));
  executor_->runUntilIdle();
  ASSERT_TRUE((*result)->hasValue());
  EXPECT_EQ((*result)->value().second, nullptr);
  EXPECT_EQ((*result)->value().first.matchedObservers, 0);
  // The existence check returns before the write is reported, hence no inner mutation, no flush
  // and no logger call.
  EXPECT_TRUE(inner_->mutations.empty());
  EXPECT_EQ(inner_->flushes, flushes);
  EXPECT_TRUE(logger_.calls.empty());
}

TEST_F(AsyncGraphStoreTest, MutationHandleCommitsLaterOnTheExecutor) {
  publishUser("1", "Ann");
  executor_->runUntilIdle();
  MutationOptions options;
  options.source = "like";
  options.mutationId = "m1";
  options.deferNotifications = true;  // not used: health decides
  auto result = capture(store_->applyOptimisticMutation(
      [](Fragment f) {
        // Changes a clone, since the fetched record belongs to the store's data and rollback has
        // to bring the old name back.
        auto root = f.data->fetchNode(f.key)->mutableClone();
        Graph::setString(*root, "name", "Anna");
        return Fragment{f.key, sourceOf({root})};
      },
      key("1"), shape_, options));
  executor_->runUntilIdle();
  ASSERT_TRUE((*result)->hasValue());
  ASSERT_EQ(inner_->mutations.size(), 1u);
  EXPECT_EQ(inner_->mutations[0].source, "like");
  EXPECT_EQ(inner_->mutations[0].mutationId, "m1");
  EXPECT_TRUE(inner_->mutations[0].replace);
  // False although the option asked for true: the clock stood still, and the mutation had lowered
  // its own suspending count before health was judged.
  EXPECT_FALSE(inner_->mutations[0].deferNotifications);
  auto handle = std::move((*result)->value().second);
  ASSERT_NE(handle, nullptr);

  auto tree = treeOf("1", "?");
  // One lookup is queued on each side of the rollback. The first must still see the optimistic
  // "Anna" and the second the restored "Ann", which shows that rollback takes its turn in the
  // queue.
  auto before = capture(store_->lookup(tree));
  GraphStore::Stats stats = handle->rollback();
  // The handle answers before the inner rollback has run, so the stats are empty.
  EXPECT_EQ(stats.matchedObservers, 0);
  EXPECT_EQ(executor_->pendingCount(), 2u);  // the lookup, then the rollback
  auto after = capture(store_->lookup(tree));
  executor_->runUntilIdle();
  EXPECT_EQ(Graph::stringOf((*before)->value()->record(), "name"), "Anna");
  EXPECT_EQ(Graph::stringOf((*after)->value()->record(), "name"), "Ann");
}

TEST_F(AsyncGraphStoreTest, SubscribesByKeyOrByRecordAndDeliversUpdates) {
  publishUser("1", "Ann");
  auto recorder = std::make_shared<SubscriptionRecorder>();
  auto token = capture(store_->subscribe(treeOf("1", "Ann"), recorder));
  auto keyless = graph_.make("User");  // no id: no primary key
  Graph::setString(*keyless, "name", "Nobody");
  capture(store_->subscribe(std::make_shared<Tree>(keyless, sourceOf({keyless}), shape_),
                            std::make_shared<SubscriptionRecorder>()));
  executor_->runUntilIdle();
  ASSERT_TRUE((*token)->hasValue());
  EXPECT_EQ(inner_->subscribes, (std::vector<std::string>{"key", "record"}));
  // Discards anything delivered on subscribing, so that the count below covers only the second
  // publish.
  recorder->updates.clear();
  publishUser("1", "Anna");
  executor_->runUntilIdle();
  ASSERT_EQ(recorder->count(), 1u);
  EXPECT_EQ(Graph::stringOf(recorder->last().data->fetchNode(key("1")), "name"), "Anna");
}

TEST_F(AsyncGraphStoreTest, ATreeOverAMissingRecordIsRefusedBySubscribe) {
  // Neither the store nor the query's source holds user 9: the looked-up tree has no record.
  auto query = std::make_shared<Tree>(graph_.user("9", "?"), sourceOf({}), shape_);
  auto looked = capture(store_->lookup(query));
  executor_->runUntilIdle();
  ASSERT_TRUE((*looked)->hasValue());
  std::shared_ptr<Tree> missing = (*looked)->value();
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(missing->record(), nullptr);

  // The three cases cover each way to lack a record: a tree from a failed lookup, a tree with
  // neither record nor source, and a null pointer, which must be tested before it is dereferenced.
  struct Case {
    const char* what;
    std::shared_ptr<Tree> tree;
  } cases[] = {
      {"looked-up tree", missing},
      {"tree without record or source", std::make_shared<Tree>(nullptr, nullptr, shape_)},
      {"no tree", nullptr},
  };
  for (const auto& c : cases) {
    auto token = capture(store_->subscribe(c.tree, std::make_shared<SubscriptionRecorder>()));
    executor_->runUntilIdle();
    ASSERT_TRUE((*token)->hasException()) << c.what;
    EXPECT_TRUE((*token)->exception().is_compatible_with<Exception>()) << c.what;
    EXPECT_STREQ((*token)->exception().get_exception()->what(),
                 "cannot subscribe to a tree without a record")
        << c.what;
  }
  // The refusal happens in the asynchronous store, before the inner one is called.
  EXPECT_TRUE(inner_->subscribes.empty());
}

TEST_F(AsyncGraphStoreTest, HealthFollowsTheWaitInTheQueue) {
  executor_->runUntilIdle();
  struct Case {
    int64_t waitNs;
    bool deferred;
  };
  // The two waits lie on either side of the limit: exactly 500 ms is still healthy, and one
  // nanosecond more is not.
  for (const Case& c : {Case{500000000, false}, Case{500000001, true}}) {
    publishUser("1", "Ann");
    // The start time was taken when publishUser was called, so moving the clock now lengthens that
    // publish's wait by exactly this much.
    now_ += c.waitNs;
    executor_->runOne();
    EXPECT_EQ(inner_->publishes.back().deferNotifications, c.deferred) << c.waitNs;
    executor_->runUntilIdle();  // a drain, when one was scheduled
  }

  // A subscription made while the store is behind starts deferred.
  capture(store_->subscribe(treeOf("1", "Ann"), std::make_shared<SubscriptionRecorder>()));
  // 600 ms is past the limit of 500 ms, so the wrapper reports a deferred start.
  now_ += 600000000;
  executor_->runUntilIdle();
  EXPECT_EQ(inner_->deferredStarts, std::vector<bool>{true});
}

TEST_F(AsyncGraphStoreTest, PendingPriorityPublishDefersEarlierOnes) {
  executor_->runUntilIdle();
  publishUser("1", "Ann");
  publishUser("2", "Bob", /*priority=*/true);
  // The first publish is unhealthy and schedules a drain, but that goes behind the second publish,
  // so two steps run exactly the two publishes. The clock has not moved: the pending priority
  // publish alone, with suspending_ at 1, causes the deferral.
  executor_->runOne();
  executor_->runOne();
  ASSERT_EQ(inner_->publishes.size(), 2u);
  EXPECT_TRUE(inner_->publishes[0].deferNotifications);   // priority work waited
  EXPECT_FALSE(inner_->publishes[1].deferNotifications);  // itself published at once
}

TEST_F(AsyncGraphStoreTest, DrainDeliversSlicesUntilFewerThan32) {
  executor_->runUntilIdle();
  // One full slice, then a short one: 32 makes the drain queue another pass and 31 ends it.
  inner_->scriptedMatches = {32, 31};
  publishUser("1", "Ann");
  now_ += 600000000;
  executor_->runOne();  // unhealthy publish schedules the drain
  EXPECT_EQ(inner_->drainPasses, 0);
  // No counted work is waiting, so the pass delivers at once, although retries remain.
  executor_->runOne();
  EXPECT_EQ(inner_->drainPasses, 1);
  EXPECT_EQ(executor_->pendingCount(), 1u);  // 32 matched: another pass
  executor_->runOne();
  EXPECT_EQ(inner_->drainPasses, 2);
  EXPECT_EQ(executor_->pendingCount(), 0u);  // 31: done

  // The drain is over, so the next unhealthy write schedules a new one.
  publishUser("1", "Anna");
  now_ += 600000000;
  // The script is used up, so the real store answers; its count is not 32, and a single pass
  // brings the total to 3.
  executor_->runUntilIdle();
  EXPECT_EQ(inner_->drainPasses, 3);
}

TEST_F(AsyncGraphStoreTest, DrainYieldsToQueuedWork) {
  executor_->runUntilIdle();
  // A count of 0 ends the drain at its first delivery, so a total of one pass means the earlier
  // step really yielded.
  inner_->scriptedMatches = {0};
  publishUser("1", "Ann");
  now_ += 600000000;
  executor_->runOne();      // schedules the drain
  publishUser("2", "Bob");  // work queued behind it
  now_ += 600000000;        // and the drain pass waited too long
  // All three conditions for yielding hold: retries are left, one publish is queued and the pass
  // has waited 600 ms. It queues itself again behind that publish.
  executor_->runOne();      // drain pass: yields
  EXPECT_EQ(inner_->drainPasses, 0);
  // Bob's publish is late too, but the drain flag is still set, so no second drain starts. The
  // requeued pass then finds no counted work and delivers.
  executor_->runUntilIdle();
  EXPECT_EQ(inner_->drainPasses, 1);
}

TEST_F(AsyncGraphStoreTest, FlushesWhenIdleOrOnThe17thBusyWrite) {
  executor_->runUntilIdle();
  int base = inner_->flushes;
  // Besides checking the idle case, this write leaves the deferral counter at 0, which the
  // counting below relies on.
  publishUser("1", "A");
  executor_->runUntilIdle();
  EXPECT_EQ(inner_->flushes, base + 1);  // nothing waits: flushed at once

  base = inner_->flushes;
  for (int i = 0; i < 20; ++i) publishUser("1", "n" + std::to_string(i));
  // Three publishes are still queued when the seventeenth runs, so its flush comes from the
  // deferral limit and not from an idle queue.
  for (int i = 0; i < 17; ++i) executor_->runOne();
  EXPECT_EQ(inner_->flushes, base + 1);  // 16 skipped, the 17th flushed
  // Writes 18 and 19 are skipped again because others wait behind them; the twentieth leaves the
  // depth at 0 and flushes.
  executor_->runUntilIdle();
  EXPECT_EQ(inner_->flushes, base + 2);  // the last one found the queue idle
}

TEST_F(AsyncGraphStoreTest, LogsWritesAndLookupsWithDepthsAndStats) {
  executor_->runUntilIdle();
  auto recorder = std::make_shared<SubscriptionRecorder>();
  // Gives the publish below an observer to notify, so that its stats are not all zero.
  store_->subscribe(treeOf("1", "Ann"), recorder);
  executor_->runUntilIdle();
  auto published = capture(publishUser("1", "Anna"));
  store_->lookup(treeOf("1", "?"));
  // Nothing from the two queued operations is lost here, as they log only when they run.
  logger_.calls.clear();
  // The clock does not move again, so the start and end of both markers share this value.
  int64_t startMs = now_ / 1000000;
  executor_->runUntilIdle();
  const GraphStore::Stats& stats = (*published)->value();
  EXPECT_EQ(stats.notifiedObservers, 1);
  auto n = [](int v) { return std::to_string(v); };
  // The store logs table entries, so the expected text is built from the same tables rather than
  // from the positions 156 and 157.
  std::string write = std::to_string(PerfLoggeriOSEventMarkers[156]);
  std::string read = std::to_string(PerfLoggeriOSEventMarkers[157]);
  std::vector<std::string> expected = {
      "on " + write + " 0",
      "start " + write + " " + std::to_string(startMs),
      "depth_cache=1",
      "depth_subscribe=0",
      "depth_update=0",
      "matched_observers=" + n(stats.matchedObservers),
      "notified_observers=" + n(stats.notifiedObservers),
      "primary_keys_changed=" + n(stats.primaryKeysChanged),
      "merge_time_ms=0",
      "total_observers=" + n(stats.totalObservers),
      "end " + write + " " + std::to_string(PerfLoggerActions[1]) + " " + std::to_string(startMs),
      "on " + read + " 0",
      "start " + read + " " + std::to_string(startMs),
      "depth_cache=1",  // the publish had not run when the lookup was called
      "depth_subscribe=0",
      "depth_update=1",
      "end " + read + " " + std::to_string(PerfLoggerActions[18]) + " " + std::to_string(startMs),
  };
  ASSERT_EQ(logger_.calls.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    if (expected[i].rfind("merge_time_ms", 0) == 0) continue;  // measured, not fixed
    EXPECT_EQ(logger_.calls[i], expected[i]) << i;
  }

  logger_.on = false;
  logger_.calls.clear();
  publishUser("1", "Annie");
  executor_->runUntilIdle();
  // With the marker off, logMarker returns straight after asking: no start, annotation or end
  // follows.
  EXPECT_EQ(logger_.calls, std::vector<std::string>{"on " + write + " 0"});
}

// Fails inside the reported write, which must log the failure and still pass the exception on to
// the future.
struct ThrowingExpander : Store::Expander {
  std::shared_ptr<const NodeSource> expand(const NodeSource&, MutationAwareGraphStore&) override {
    throw std::runtime_error("expander");
  }
};

struct AddingExpander : Store::Expander {
  explicit AddingExpander(RecordPtr extra) : extra(std::move(extra)) {}
  std::shared_ptr<const NodeSource> expand(const NodeSource& snapshot,
                                           MutationAwareGraphStore&) override {
    // Notes how much the publish held before this expander's record was merged in.
    seen = snapshot.size();
    return sourceOf({extra});
  }
  RecordPtr extra;
  // Starts at -1 so that an expander that was never called differs from one given an empty
  // snapshot.
  int seen = -1;
};

TEST_F(AsyncGraphStoreTest, ExpandersAddToPublishesAndTheirFailuresAreLogged) {
  auto adding = std::make_shared<AddingExpander>(graph_.user("2", "Bob"));
  // Replaces the store from SetUp while its factory task is still queued; that task fails as
  // invalidated, so inner_ comes from the new store.
  makeStore({adding});
  publishUser("1", "Ann");
  auto bob = capture(store_->lookup(treeOf("2", "?")));
  executor_->runUntilIdle();
  // The snapshot held Ann alone; Bob was added afterwards, and the lookup finds him because both
  // were published together.
  EXPECT_EQ(adding->seen, 1);
  EXPECT_EQ(Graph::stringOf((*bob)->value()->record(), "name"), "Bob");

  makeStore({std::make_shared<ThrowingExpander>()});
  auto failed = capture(publishUser("1", "Ann"));
  logger_.calls.clear();
  executor_->runUntilIdle();
  // The wrapper's text puts the type name before the message, which shows that the original
  // exception arrived unchanged.
  EXPECT_EQ((*failed)->exception().what(), "std::runtime_error: expander");
  ASSERT_FALSE(logger_.calls.empty());
  // The six calls are the query, the start, three depths and the end; a successful write adds five
  // annotations from its stats, as the logging test lists.
  EXPECT_EQ(logger_.calls.size(), 6u);  // no stats annotated
  EXPECT_EQ(logger_.calls.back().substr(0, 4), "end ");
  // Position 2 in the action table marks a failed write, where a successful one uses position 1.
  EXPECT_NE(logger_.calls.back().find(" " + std::to_string(PerfLoggerActions[2]) + " "),
            std::string::npos);
}

}  // namespace

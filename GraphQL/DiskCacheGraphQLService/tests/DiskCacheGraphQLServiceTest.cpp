/*
 * Exercises the disk cache decorator over a real tree cache in a temporary folder, with a fake
 * inner service and a manual executor. A test steps a query by hand: it calls handleQuery, runs
 * the executor until idle, answers the inner service's call by its index and runs the executor
 * again, after which the event log holds what the caller received. The fixture writes and reads
 * entries straight through the real cache, past the counting wrapper, so the counters show just
 * the service's own calls. The key tests at the end need no fixture.
 */
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>
#include <packvault/PersistentKeyValueStore.h>

#include "GraphQL/DiskCacheGraphQLService/DiskCacheGraphQLService.h"
#include "GraphQL/tests/ServiceFakes.h"
#include "GraphStore/treecache/PKVSTreeCache.h"
#include "testing/files/TempDir.h"
#include "testing/recorders/JotlogRecorder.h"
#include "wemble/hash/SpookyHashV2.h"

namespace {

using namespace graphqltest;
using velkor::graphql::DiskCacheGraphQLService;
using velkor::graphql::GraphQLCacheHintParams;
using velkor::graphql::GraphQLDiskCacheSummaryInfo;
using velkor::graphql::GraphQLPerfAbsoluteStartTime;
using velkor::mobile::omnil::packvault::PersistentKeyValueStore;

// Nanoseconds in a second. The service's clocks and ttls count nanoseconds, while the store's
// clock counts whole seconds.
constexpr int64_t kSecond = 1000000000;
constexpr int32_t kNow = 1700000000;  // seconds since the epoch

// The real tree cache, watched: counts calls and can hold fetch results back.
class WatchedCache : public TreeCache {
 public:
  explicit WatchedCache(std::shared_ptr<TreeCache> real) : real_(std::move(real)) {}
  // Counts the call before it can fail, so a refused store is still seen in `stores`. The failing
  // path never reaches the real cache and leaves its entries as they were.
  wemble::Future<wemble::Unit> store(const std::string& key, Input&& input) override {
    ++stores;
    if (failStores) {
      return wemble::makeFuture<wemble::Unit>(
          wemble::exception_wrapper(std::runtime_error("disk full")));
    }
    return real_->store(key, std::move(input));
  }
  // Has three outcomes: a failed future, the real cache's own future, or, under `hold`, a future
  // that stays open until releaseHeld().
  wemble::Future<std::unique_ptr<Result>> fetch(
      const std::string& key, const std::shared_ptr<TreeShape::Resolver>& resolver) override {
    ++fetches;
    lastKey = key;
    if (failFetches) {
      return wemble::makeFuture<std::unique_ptr<Result>>(
          wemble::exception_wrapper(std::runtime_error("unreadable")));
    }
    if (!hold) return real_->fetch(key, resolver);
    // The real fetch runs at once and just its result is kept back. Promise and result are paired
    // by index, so real fetches must complete in the order they were made.
    held.emplace_back();
    auto future = held.back().getFuture();
    real_->fetch(key, resolver).then([this](wemble::Try<std::unique_ptr<Result>>&& result) {
      heldResults.push_back(std::move(result));
    });
    return future;
  }
  // Needs a result for each held promise, so the real fetches must have completed by now. `hold`
  // stays set: later fetches are held as well.
  void releaseHeld() {
    for (size_t i = 0; i < held.size(); ++i) held[i].setTry(std::move(heldResults[i]));
    held.clear();
    heldResults.clear();
  }

  int fetches = 0;
  int stores = 0;
  bool hold = false;
  bool failFetches = false;
  bool failStores = false;
  std::string lastKey;
  std::vector<wemble::Promise<std::unique_ptr<Result>>> held;
  std::vector<wemble::Try<std::unique_ptr<Result>>> heldResults;

 private:
  std::shared_ptr<TreeCache> real_;
};

// The service under test sees cache_, the watched wrapper, while the helpers use real_ underneath
// it. Setting up or checking an entry therefore changes no counter and is not affected by `hold`
// or the failure switches.
class DiskCacheTest : public ::testing::Test {
 protected:
  DiskCacheTest() {
    // The store asks for the time through this callback, so changing storeSeconds_ dates the
    // entries written afterwards.
    kv_ = std::make_shared<PersistentKeyValueStore>(dir_, [this] { return storeSeconds_; });
    real_ = std::make_shared<PKVSTreeCache>(kv_, graph_.factory());
    cache_ = std::make_shared<WatchedCache>(real_);
    DiskCacheGraphQLService::Clocks clocks;
    // The system clock stands still at kNow, which makes an entry's age exactly kNow minus the
    // second it was stored. The product is 1.7e18 and fits in int64_t.
    clocks.systemNow = [] { return int64_t{kNow} * kSecond; };
    clocks.steadyNow = [this] { return steady_; };
    service_ = std::make_shared<DiskCacheGraphQLService>(inner_, cache_, clocks);
  }

  // Trees differ by name alone, all for user "1", so the name in an event tells which answer was
  // delivered.
  std::shared_ptr<Tree> tree(const std::string& name) {
    auto record = graph_.user("1", name);
    return std::make_shared<Tree>(record, sourceOf({record}), shape_);
  }
  // An entry for `query` stored `age` seconds ago.
  void putEntry(const GraphQLQuery& query, const std::string& name, int32_t age) {
    // Back-dates the store's clock for this one write: with an age of 10 it reads 1699999990, then
    // returns to kNow, and the service sees an entry 10 seconds old.
    storeSeconds_ = kNow - age;
    TreeCache::Input input;
    input.trees.push_back(tree(name));
    bool stored = false;
    // The callback writes to a local, so the store has to complete inside this call; the assertion
    // below checks that it did.
    real_->store(DiskCacheGraphQLService::cacheKeyOf(query), std::move(input)).then([&] {
      stored = true;
    });
    // ASSERT_TRUE returns from this helper only, not from the test that called it, and needs a
    // void function.
    ASSERT_TRUE(stored);
    storeSeconds_ = kNow;
  }
  // Gives no value on a miss. Like putEntry, it relies on the real cache completing within the
  // call, before `name` goes out of scope.
  std::optional<std::string> cachedName(const GraphQLQuery& query) {
    std::optional<std::string> name;
    real_->fetch(DiskCacheGraphQLService::cacheKeyOf(query), resolver_)
        .then([&](std::unique_ptr<TreeCache::Result> result) {
          if (result) name = Graph::stringOf(result->trees.at(0)->record(), "name");
        });
    return name;
  }
  // `ttls` holds cacheTtl and freshCacheTtl in seconds. Passing none sets no hint record, which
  // differs from a pair of zeros: without hints the cache is read, with two zeros it is not. The
  // text is the same for all, so the identifier alone decides which queries share a cache entry.
  std::shared_ptr<SimpleGraphQLQuery> query(std::optional<std::pair<int64_t, int64_t>> ttls,
                                            const std::string& id = "Q") {
    auto q = queryOf(id, "query { me }", {}, resolver_);
    if (ttls) {
      q->layeredInformation().set(
          GraphQLCacheHintParams::kName,
          std::make_shared<GraphQLCacheHintParams>(ttls->first * kSecond, ttls->second * kSecond));
    }
    return q;
  }

  // Order matters here: resolver_ is built from shape_ and dir_ from folder_. The pointers without
  // an initializer are filled in by the constructor's body, when the other members already exist.
  Graph graph_;
  std::shared_ptr<TreeShape> shape_ = shapeOf({scalar("name")});
  std::shared_ptr<TreeShape::Resolver> resolver_ = std::make_shared<FixedResolver>(shape_);
  testsupport::TempDir folder_{"diskcache"};
  std::string dir_ = folder_.path();
  int32_t storeSeconds_ = kNow;
  int64_t steady_ = 5000;
  std::shared_ptr<PersistentKeyValueStore> kv_;
  std::shared_ptr<PKVSTreeCache> real_;
  std::shared_ptr<WatchedCache> cache_;
  std::shared_ptr<FakeService> inner_ = std::make_shared<FakeService>();
  std::shared_ptr<DiskCacheGraphQLService> service_;
  std::shared_ptr<ManualSerialExecutor> executor_ = std::make_shared<ManualSerialExecutor>();
};

// Runs the decision table. Without hints an entry of any age is delivered and the network is asked
// at once. With hints, a freshCacheTtl of zero asks the network at once beside the read, while a
// positive one waits for the read and asks only if no fresh entry came back.
TEST_F(DiskCacheTest, AnswersByTheCacheHints) {
  constexpr int kNone = -1;
  struct Row {
    const char* what;
    std::optional<std::pair<int64_t, int64_t>> ttls;  // cacheTtl, freshCacheTtl in seconds
    int entryAge;                                     // seconds; kNone: no entry
    bool reads;
    bool networkAtOnce;
    bool networkAfterCache;
    int cacheAnswer;  // kNone, or its fresh flag
  };
  // An entry is delivered up to the larger ttl and is fresh up to freshCacheTtl. With 3600 and 60,
  // an age of 600 is delivered as stale and the network follows; 7200 is past both and delivers
  // nothing. With 30 and 60, an age of 45 is still a fresh hit and 70 is a miss.
  const Row rows[] = {
      {"no hints, no entry", std::nullopt, kNone, true, true, false, kNone},
      {"no hints, year-old entry", std::nullopt, 365 * 86400, true, true, false, 0},
      {"both zero", std::make_pair(0, 0), 10, false, true, false, kNone},
      {"cacheTtl only, young entry", std::make_pair(60, 0), 10, true, true, false, 0},
      {"cacheTtl only, old entry", std::make_pair(60, 0), 100, true, true, false, kNone},
      {"fresh hit", std::make_pair(0, 60), 10, true, false, false, 1},
      {"stale entry", std::make_pair(3600, 60), 600, true, false, true, 0},
      {"fresh ttl, miss", std::make_pair(3600, 60), kNone, true, false, true, kNone},
      {"fresh ttl, old entry", std::make_pair(3600, 60), 7200, true, false, true, kNone},
      {"limit is the larger ttl", std::make_pair(30, 60), 45, true, false, false, 1},
      {"beyond the larger ttl", std::make_pair(30, 60), 70, true, false, true, kNone},
  };
  // Numbers the identifiers, so no row finds an entry left by an earlier one in the shared cache.
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A new fake for each row lets callCount() and answer(0) start from zero.
    auto inner = std::make_shared<FakeService>();
    auto service = std::make_shared<DiskCacheGraphQLService>(
        inner, cache_,
        DiskCacheGraphQLService::Clocks{[] { return int64_t{kNow} * kSecond; },
                                        [] { return int64_t{0}; }});
    auto q = query(row.ttls, "Q" + std::to_string(n++));
    if (row.entryAge != kNone) putEntry(*q, "Cached", row.entryAge);
    // cache_ is shared by the rows and its counter keeps growing, so the row's reads are taken as
    // a difference.
    const int fetchesBefore = cache_->fetches;
    auto log = std::make_shared<EventLog>();
    auto token = service->handleQuery(q, recordInto(log), executor_);
    // Checked before the executor runs: "at once" means inside handleQuery itself.
    EXPECT_EQ(inner->callCount(), row.networkAtOnce ? 1u : 0u);
    executor_->runUntilIdle();
    EXPECT_EQ(cache_->fetches - fetchesBefore, row.reads ? 1 : 0);
    const bool network = row.networkAtOnce || row.networkAfterCache;
    EXPECT_EQ(inner->callCount(), network ? 1u : 0u);

    auto events = log->events();
    if (row.cacheAnswer == kNone) {
      EXPECT_TRUE(events.empty());
    } else {
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(Graph::stringOf(events[0].tree->record(), "name"), "Cached");
      // Source 0 marks an answer from the cache.
      EXPECT_EQ(events[0].source()->source, 0);
      EXPECT_EQ(events[0].source()->fresh, row.cacheAnswer == 1);
      auto cacheInfo = events[0].summary.information.getAs<GraphQLDiskCacheSummaryInfo>();
      ASSERT_NE(cacheInfo, nullptr);
      // Exact equality holds because neither clock moves: an age of 600 seconds must come out as
      // 600000000000 nanoseconds.
      EXPECT_EQ(cacheInfo->age, int64_t{row.entryAge} * kSecond);
      EXPECT_EQ(cacheInfo->fresh, row.cacheAnswer == 1);
    }
    if (network) {
      inner->answer(0, tree("Network"), summaryOf(1, true));
      executor_->runUntilIdle();
      events = log->events();
      ASSERT_FALSE(events.empty());
      EXPECT_EQ(Graph::stringOf(events.back().tree->record(), "name"), "Network");
      // The network answer comes after the cache answer and does not replace it, so a row with
      // both ends with two events.
      EXPECT_EQ(events.size(), row.cacheAnswer == kNone ? 1u : 2u);
    }
  }
}

// With both ttls zero the inner service receives the very callbacks object the caller passed, with
// no cache-writing wrapper around it, and nothing is posted to the executor.
TEST_F(DiskCacheTest, BothTtlsZeroHandsTheCallersCallbacksDown) {
  auto log = std::make_shared<EventLog>();
  auto callbacks = recordInto(log);
  // Taken before the move, and used for comparing addresses only.
  auto* raw = callbacks.get();
  service_->handleQuery(query(std::make_pair(0, 0)), std::move(callbacks), executor_);
  ASSERT_EQ(inner_->callCount(), 1u);
  EXPECT_EQ(inner_->call(0)->callbacks.get(), raw);
  EXPECT_EQ(executor_->pendingCount(), 0u);
}

// Once the network has answered, a cache result that arrives later must not reach the caller, or
// older data would overwrite newer. The network answer is marked not fresh here, so dropping the
// cache answer does not depend on that flag.
TEST_F(DiskCacheTest, EarlyNetworkAnswerDropsTheCacheAnswer) {
  auto q = query(std::nullopt);
  putEntry(*q, "Cached", 10);
  // Holds back only the service's read; putEntry above went through real_.
  cache_->hold = true;
  auto log = std::make_shared<EventLog>();
  auto token = service_->handleQuery(q, recordInto(log), executor_);
  inner_->answer(0, tree("Network"), summaryOf(1, false));
  executor_->runUntilIdle();
  cache_->releaseHeld();
  executor_->runUntilIdle();
  auto events = log->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(Graph::stringOf(events[0].tree->record(), "name"), "Network");
}

// Storing needs a source record with its fresh flag set: a summary without the record and one with
// the flag false both leave the cache empty.
TEST_F(DiskCacheTest, OnlyFreshNetworkAnswersAreStored) {
  struct Case {
    std::optional<bool> fresh;  // none: the summary has no source record
    bool stored;
  };
  int n = 0;
  for (Case c : {Case{std::nullopt, false}, Case{false, false}, Case{true, true}}) {
    auto q = query(std::nullopt, "S" + std::to_string(n));
    auto token = service_->handleQuery(q, recordInto(std::make_shared<EventLog>()), executor_);
    GraphQLService::Summary summary;
    if (c.fresh) summary = summaryOf(1, *c.fresh);
    // Each query without hints opens one request, so the case number is also the index of its
    // call. The three cases use calls 0 to 2 and the query after the loop gets call 3.
    inner_->answer(n++, tree("Network"), std::move(summary));
    executor_->runUntilIdle();
    EXPECT_EQ(cachedName(*q), c.stored ? std::optional<std::string>("Network") : std::nullopt);
  }
  // A source of consistency, marked fresh, is stored too: only the flag counts.
  auto q = query(std::nullopt, "C");
  auto token = service_->handleQuery(q, recordInto(std::make_shared<EventLog>()), executor_);
  inner_->answer(3, tree("Elsewhere"), summaryOf(2, true));
  executor_->runUntilIdle();
  EXPECT_EQ(cachedName(*q), std::optional<std::string>("Elsewhere"));
}

// Follows an answer round the whole path: miss, network, store, then a hit for another query
// object with the same identifier and so the same key. The entry is stored at kNow, which gives it
// age 0, within the 60 seconds, and the call count stays at 1.
TEST_F(DiskCacheTest, FreshHitAfterAStoredNetworkAnswer) {
  auto first = query(std::make_pair(0, 60));
  auto token = service_->handleQuery(first, recordInto(std::make_shared<EventLog>()), executor_);
  executor_->runUntilIdle();  // a miss: the network is asked
  ASSERT_EQ(inner_->callCount(), 1u);
  inner_->answer(0, tree("Network"), summaryOf(1, true));
  executor_->runUntilIdle();

  auto log = std::make_shared<EventLog>();
  auto again = service_->handleQuery(query(std::make_pair(0, 60)), recordInto(log), executor_);
  executor_->runUntilIdle();
  EXPECT_EQ(inner_->callCount(), 1u);
  auto events = log->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(events[0].source()->fresh);
  EXPECT_EQ(Graph::stringOf(events[0].tree->record(), "name"), "Network");
}

// Both times are measured from the absolute start when the query carries one. With the origin at
// 1000, the query starting at 5000 and the read handled at 9000, startDelay is 4000 and loadTime
// is 8000, not the 4000 since the query began.
TEST_F(DiskCacheTest, SummaryTimesCountFromTheAbsoluteStart) {
  auto q = query(std::make_pair(0, 60));
  putEntry(*q, "Cached", 10);
  q->layeredInformation().set(GraphQLPerfAbsoluteStartTime::kName,
                              std::make_shared<GraphQLPerfAbsoluteStartTime>(1000));
  auto log = std::make_shared<EventLog>();
  steady_ = 5000;
  auto token = service_->handleQuery(q, recordInto(log), executor_);
  // Moved before the executor runs, because the load time is taken when the cache result is
  // handled there.
  steady_ = 9000;
  executor_->runUntilIdle();
  auto info = log->events().at(0).summary.information.getAs<GraphQLDiskCacheSummaryInfo>();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->startDelay, 4000);
  EXPECT_EQ(info->loadTime, 8000);
  EXPECT_EQ(info->age, 10 * kSecond);
  EXPECT_TRUE(info->fresh);

  // Without the record the query's own start is the origin.
  auto plain = query(std::make_pair(0, 60));
  auto log2 = std::make_shared<EventLog>();
  steady_ = 20000;
  auto token2 = service_->handleQuery(plain, recordInto(log2), executor_);
  steady_ = 20500;
  executor_->runUntilIdle();
  info = log2->events().at(0).summary.information.getAs<GraphQLDiskCacheSummaryInfo>();
  EXPECT_EQ(info->startDelay, 0);
  EXPECT_EQ(info->loadTime, 500);
}

// Neither failure reaches the caller: the failed read opens the network request as a miss would,
// and the failed store leaves the one network answer delivered.
TEST_F(DiskCacheTest, CacheFailuresAreLoggedAndTreatedAsMisses) {
  testsupport::JotlogRecorder logs;
  cache_->failFetches = true;
  cache_->failStores = true;
  auto log = std::make_shared<EventLog>();
  auto token = service_->handleQuery(query(std::make_pair(0, 60)), recordInto(log), executor_);
  executor_->runUntilIdle();
  ASSERT_EQ(inner_->callCount(), 1u);
  inner_->answer(0, tree("Network"), summaryOf(1, true));
  executor_->runUntilIdle();
  EXPECT_EQ(log->size(), 1u);
  EXPECT_EQ(cache_->stores, 1);

  std::vector<std::string> errors;
  for (const auto& record : logs.records()) {
    // Records of other severities are passed over, so extra information in the log does not break
    // the count.
    if (record.severity == jotlog::ERROR) errors.push_back(record.message);
  }
  ASSERT_EQ(errors.size(), 2u);
  // The two messages are built differently: the load error names the exception's type, the store
  // error has its text alone. The load error comes first, since the store happens only after the
  // network answer.
  EXPECT_EQ(errors[0], "Exception loading from cache: std::runtime_error: unreadable");
  EXPECT_EQ(errors[1], "Exception storing to cache: disk full");
}

TEST_F(DiskCacheTest, DamagedEntryFileIsAMiss) {
  testsupport::JotlogRecorder logs;
  auto q = query(std::make_pair(3600, 60));
  putEntry(*q, "Cached", 10);
  const std::string path = kv_->pathOf(DiskCacheGraphQLService::cacheKeyOf(*q));
  std::string bytes;
  {
    // The intact bytes are read once, before any damage, and each cut below is made from them.
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // Cuts the file to its first byte, to half and to all but its last byte.
  for (size_t cut : {size_t{1}, bytes.size() / 2, bytes.size() - 1}) {
    {
      // Writes the file anew on each pass, whatever the previous read did to it. The stream's
      // scope ends before the query starts, so the bytes are on file when the cache reads them.
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(bytes.data(), static_cast<std::streamsize>(cut));
    }
    auto inner = std::make_shared<FakeService>();
    auto service = std::make_shared<DiskCacheGraphQLService>(inner, cache_);
    auto log = std::make_shared<EventLog>();
    auto token = service->handleQuery(q, recordInto(log), executor_);
    executor_->runUntilIdle();
    EXPECT_EQ(log->size(), 0u) << cut;
    EXPECT_EQ(inner->callCount(), 1u) << cut;
  }
}

// Without hints the request is already open when handleQuery returns, so cancelling the token must
// reach it.
TEST_F(DiskCacheTest, CancelReachesTheNetworkRequest) {
  auto token = service_->handleQuery(query(std::nullopt), recordInto(std::make_shared<EventLog>()),
                                     executor_);
  token->cancel();
  EXPECT_EQ(*inner_->call(0)->cancels, 1);

  // Cancelled before its cache read completed: no request is opened, nothing is delivered.
  auto log = std::make_shared<EventLog>();
  // A positive freshCacheTtl makes the request wait for the cache read. Cancelling before the
  // executor runs therefore comes first, and the call count stays at the 1 from the query above.
  auto late = service_->handleQuery(query(std::make_pair(0, 60), "L"), recordInto(log), executor_);
  late->cancel();
  executor_->runUntilIdle();
  EXPECT_EQ(inner_->callCount(), 1u);
  EXPECT_EQ(log->size(), 0u);
}

// The inner service gets one batch of two rather than two single queries, and the cache is not
// read even though queries without hints would read it on their own.
TEST_F(DiskCacheTest, BatchesPassUnchanged) {
  std::vector<GraphQLService::BatchEntry> batch;
  batch.emplace_back(query(std::nullopt), recordInto(std::make_shared<EventLog>()), executor_);
  batch.emplace_back(query(std::nullopt), recordInto(std::make_shared<EventLog>()), executor_);
  service_->handleQueries(std::move(batch));
  EXPECT_EQ(inner_->batches, std::vector<size_t>{2});
  EXPECT_EQ(cache_->fetches, 0);
}

TEST_F(DiskCacheTest, ServiceNotOwnedBySharedPointerRefusesQueries) {
  DiskCacheGraphQLService loose(inner_, cache_);
  EXPECT_THROW(
      loose.handleQuery(query(std::nullopt), recordInto(std::make_shared<EventLog>()), executor_),
      std::bad_weak_ptr);
}

// The parameters are given as b, a and come out as a, b, so the key does not depend on the order
// they were added in. Values are JSON, which is why the string keeps its quotes.
TEST(DiskCacheKeyTest, IdentifierThenParametersInNameOrder) {
  GraphQLQuery::Parameters parameters{{"b", wemble::dynamic(2)}, {"a", wemble::dynamic("x")}};
  EXPECT_EQ(DiskCacheGraphQLService::cacheKeyOf(*queryOf("Q1", "text", parameters)),
            "Q1|a|\"x\"|b|2");
  // Without an identifier: the 32-bit string hash of the text.
  EXPECT_EQ(DiskCacheGraphQLService::cacheKeyOf(*queryOf("", "abc", parameters)),
            "3350977461|a|\"x\"|b|2");
  EXPECT_EQ(DiskCacheGraphQLService::cacheKeyOf(*queryOf("", "")), "3990065800");
}

// Checks both sides of the limit with an identifier of 250 bytes: a parameter part of 4 or 5 bytes
// keeps the key readable at 254 or 255, and one of 6 bytes reaches 256 and is hashed.
TEST(DiskCacheKeyTest, KeysFrom256BytesOnAreHashed) {
  const std::string keep(255, 'k');
  EXPECT_EQ(DiskCacheGraphQLService::cacheKeyOf(*queryOf(keep)), keep);

  const std::string id(250, 'k');
  GraphQLQuery::Parameters parameters{{"p", wemble::dynamic(1)}};  // "|p|1" makes 254
  EXPECT_EQ(DiskCacheGraphQLService::cacheKeyOf(*queryOf(id, "", parameters)), id + "|p|1");
  parameters["p"] = wemble::dynamic(12);  // 255
  EXPECT_EQ(DiskCacheGraphQLService::cacheKeyOf(*queryOf(id, "", parameters)), id + "|p|12");
  parameters["p"] = wemble::dynamic(123);  // 256
  const std::string plain = id + "|p|123";
  // Hash128 reads these as its two seeds before writing the result into them, so they must start
  // at zero to match the service's keys.
  uint64_t first = 0, second = 0;
  wemble::hash::SpookyHashV2::Hash128(plain.data(), plain.size(), &first, &second);
  EXPECT_EQ(DiskCacheGraphQLService::cacheKeyOf(*queryOf(id, "", parameters)),
            std::to_string(first) + "-" + std::to_string(second));
}

// The hash is part of the cache key, so a changed result would leave entries stored under the old
// keys unfound. The algorithm takes four bytes at a time, and the short texts cover each possible
// remainder: none, one, two and three bytes.
TEST(DiskCacheKeyTest, StringHashMatchesThe32BitStandardLibrary) {
  // Taken from std::_Hash_bytes with the seed 0xc70f6907 in a g++ -m32 build.
  const std::pair<const char*, uint32_t> vectors[] = {
      {"", 3990065800u},
      {"a", 2167009006u},
      {"ab", 2805137849u},
      {"abc", 3350977461u},
      {"abcd", 804720481u},
      {"query { me }", 1467361551u},
      {"query Friends($n: Int) { me { friends(first: $n) { name } } }", 2742670894u},
  };
  for (const auto& [text, hash] : vectors) {
    EXPECT_EQ(velkor::graphql::detail::hashBytes32(text, std::strlen(text), 0xc70f6907u), hash)
        << text;
  }
}

}  // namespace

// Concurrent page loads and table changes: page queries of one connection never overlap, and
// an entry is never removed while a page query runs on it.
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <omnil/executor/InlineSerialExecutor.h>

#include "GraphQL/paging/ConnectionPaginator.h"
#include "GraphQL/tests/ServiceFakes.h"

namespace {

using namespace graphqltest;
using velkor::graphql::Connection;
using velkor::graphql::ConnectionPaginator;
using velkor::graphql::ConnectionStore;
using velkor::graphql::ConnectionTable;

// Counters shared by all connections the test makes, so a query on an old connection that overlaps
// one on its replacement is counted too.
struct Shared {
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> pages{0};
};

class SlowConnection : public Connection {
 public:
  explicit SlowConnection(Shared& shared) : shared_(shared) {}
  std::shared_ptr<GraphQLQuery> nextPageQuery(uint32_t) override {
    // fetch_add gives the count before the addition: 0 for a query that is alone, 1 or more when
    // another is still inside, which is an overlap.
    if (shared_.inside.fetch_add(1) != 0) ++shared_.overlaps;
    // Yielding 200 times keeps the query open long enough for other threads to run into it if the
    // entry's lock did not hold them off.
    for (int i = 0; i < 200; ++i) std::this_thread::yield();
    shared_.inside.fetch_sub(1);
    ++shared_.pages;
    return queryOf("Page");
  }

 private:
  Shared& shared_;
};

// Drops the callbacks and answers nothing, which leaves the locking around the page query as the
// thing under test.
class NullService : public GraphQLService {
 public:
  std::unique_ptr<ServiceToken> handleQuery(const std::shared_ptr<GraphQLQuery>&,
                                            std::unique_ptr<Callbacks>,
                                            std::shared_ptr<SerialExecutor>) override {
    return ServiceTokenUtil::emptyToken();
  }
  std::unique_ptr<ServiceToken> handleQueries(std::vector<BatchEntry>&&) override {
    return ServiceTokenUtil::emptyToken();
  }
};

TEST(PaginatorRaceTest, PageQueriesOfOneConnectionRunOneAfterTheOther) {
  // Declared before the table, because the connections the table owns keep a reference to it.
  Shared shared;
  ConnectionTable table;
  ConnectionStore store{&table};
  ConnectionPaginator paginator(&store, std::make_shared<NullService>());
  table.put("k", std::make_unique<SlowConnection>(shared));
  auto executor = std::make_shared<velkor::mobile::omnil::executor::InlineSerialExecutor>();

  std::atomic<bool> stop{false};
  std::thread churn([&] {
    // Replaces and removes the entry while pages load.
    while (!stop.load()) {
      table.remove("k");
      std::this_thread::yield();
      table.put("k", std::make_unique<SlowConnection>(shared));
      std::this_thread::yield();
    }
  });
  std::vector<std::thread> loaders;
  for (int t = 0; t < 3; ++t) {
    // The three loaders check the page count before each load, so they can pass 100 slightly: if
    // all see 99, the count ends at 102. The bound on the loop ends the test even if no page is
    // ever made.
    loaders.emplace_back([&] {
      // Some loads find the entry removed; go on until enough pages were made.
      for (int i = 0; i < 1000000 && shared.pages < 100; ++i) {
        paginator.loadNextPage("k", 10, recordInto(std::make_shared<EventLog>()), executor);
      }
    });
  }
  // The loaders are joined before the stop flag is set, so the table keeps changing for as long as
  // pages load.
  for (auto& loader : loaders) loader.join();
  stop = true;
  churn.join();
  EXPECT_EQ(shared.overlaps, 0);
  // Without a single page made, the overlap check above would pass without having tested anything.
  EXPECT_GT(shared.pages, 0);
}

}  // namespace

/*
 * Checks page loading against fakes, one outcome per test: an error through the executor, a query
 * handed to the service, an exception to the caller, and a page that goes through a real
 * ConsistencyManager. The fixture's table, service and executor are shared by the helpers of one
 * test. Tasks wait in the manual executor until the test runs them, which is how the tests tell a
 * posted error from an inline one.
 */
#include <memory>

#include <gtest/gtest.h>

#include "GraphQL/paging/ConnectionPaginator.h"
#include "GraphQL/tests/ServiceFakes.h"
#include "GraphQL/util/ConsistencyManager.h"

namespace {

using namespace graphqltest;
using velkor::graphql::Connection;
using velkor::graphql::ConnectionPaginator;
using velkor::graphql::ConnectionStore;
using velkor::graphql::ConnectionTable;
using velkor::graphql::GraphQLConsistencyHintParams;

// Gives the same query for each page and notes the sizes asked for. Made with a null query, it
// throws instead, after noting the size.
class PageConnection : public Connection {
 public:
  explicit PageConnection(std::shared_ptr<GraphQLQuery> query) : query_(std::move(query)) {}
  std::shared_ptr<GraphQLQuery> nextPageQuery(uint32_t pageSize) override {
    sizes.push_back(pageSize);
    if (!query_) throw std::runtime_error("no more pages");
    return query_;
  }
  std::vector<uint32_t> sizes;

 private:
  std::shared_ptr<GraphQLQuery> query_;
};

// The order of the members matters: the store points to the table, and the paginator is built from
// the store and the service.
class PaginatorTest : public ::testing::Test {
 protected:
  ConnectionTable table_;
  ConnectionStore store_{&table_};
  std::shared_ptr<FakeService> inner_ = std::make_shared<FakeService>();
  ConnectionPaginator paginator_{&store_, inner_};
  std::shared_ptr<ManualSerialExecutor> executor_ = std::make_shared<ManualSerialExecutor>();
};

TEST_F(PaginatorTest, BrokenConnectionIsReportedOnTheExecutor) {
  // Makes an entry that exists but holds no connection, the second way to a broken connection;
  // "unknown" has no entry at all.
  table_.put("empty", nullptr);
  for (const char* key : {"unknown", "empty"}) {
    SCOPED_TRACE(key);
    auto log = std::make_shared<EventLog>();
    auto token = paginator_.loadNextPage(key, 10, recordInto(log), executor_);
    // Cancelling has no effect on the error, which is still delivered below.
    token->cancel();
    EXPECT_EQ(log->size(), 0u);  // never inline
    EXPECT_EQ(executor_->runUntilIdle(), 1u);
    auto events = log->events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].isError);
    EXPECT_EQ(events[0].error.category, 3);
    EXPECT_EQ(events[0].error.domain, "ConnectionManager");
    EXPECT_EQ(events[0].error.code, 0);
    EXPECT_EQ(events[0].error.detail, "Broken connection");
    EXPECT_EQ(log->destroyed, 1);  // the task let the callbacks go
  }
  EXPECT_EQ(inner_->callCount(), 0u);
}

TEST_F(PaginatorTest, PageQueryRunsWithBothConsistencyFlagsSet) {
  auto query = queryOf("Page");
  // Starts with both flags false, so the checks below show that the paginator replaces an existing
  // hint and does not keep it.
  query->layeredInformation().set(GraphQLConsistencyHintParams::kName,
                                  std::make_shared<GraphQLConsistencyHintParams>(false, false));
  auto connection = std::make_unique<PageConnection>(query);
  // Taken before the move; the table owns the connection from then on, and the pointer holds while
  // the entry keeps it.
  auto* raw = connection.get();
  table_.put("friends", std::move(connection));

  auto log = std::make_shared<EventLog>();
  auto token = paginator_.loadNextPage("friends", 25, recordInto(log), executor_);
  EXPECT_EQ(raw->sizes, std::vector<uint32_t>{25});
  ASSERT_EQ(inner_->callCount(), 1u);
  // Compares pointers: the service gets the connection's own query object, not a copy.
  EXPECT_EQ(inner_->call(0)->query, query);
  EXPECT_EQ(inner_->call(0)->executor, executor_);
  auto hint = query->layeredInformation().getAs<GraphQLConsistencyHintParams>();
  ASSERT_NE(hint, nullptr);
  EXPECT_TRUE(hint->terminateAfterFreshResponse);
  EXPECT_TRUE(hint->deliverStoredVersion);
  // The token is the service's own, so cancelling it reaches the service's call.
  token->cancel();
  EXPECT_EQ(*inner_->call(0)->cancels, 1);
}

// Unlike a broken connection, a connection that throws is reported on the calling thread, and the
// service is not asked.
TEST_F(PaginatorTest, ConnectionFailuresReachTheCaller) {
  table_.put("dry", std::make_unique<PageConnection>(nullptr));
  EXPECT_THROW(
      paginator_.loadNextPage("dry", 5, recordInto(std::make_shared<EventLog>()), executor_),
      std::runtime_error);
  EXPECT_EQ(inner_->callCount(), 0u);
}

TEST_F(PaginatorTest, ThroughTheConsistencyManagerAPageIsPublishedAndEndsWhenFresh) {
  Graph graph;  // its classes outlive the stores
  StoreStack stack;
  auto stored = graph.user("1", "Stored", 40);
  stack.store->publish({sourceOf({stored})}, PublishOptions{"server", false, false});
  stack.settle();
  auto manager = std::make_shared<velkor::graphql::ConsistencyManager>(inner_, stack.consistency);
  ConnectionPaginator paginator(&store_, manager);
  table_.put("friends", std::make_unique<PageConnection>(queryOf("Page")));

  auto log = std::make_shared<EventLog>();
  auto token = paginator.loadNextPage("friends", 10, recordInto(log), stack.queryExecutor);
  // A second record of user 1 with just a new name. The age of 40 exists only in the store, so
  // finding both in the delivered tree shows that the page was merged with the stored version.
  auto record = graph.node("User", "1");
  Graph::setString(*record, "name", "Page");
  inner_->answer(0, std::make_shared<Tree>(record, sourceOf({record}), shapeOf({scalar("name")})),
                 summaryOf(1, true));
  stack.settle();
  auto events = log->events();
  ASSERT_EQ(events.size(), 1u);
  // The stored version after the publish: the page's name and the store's age.
  EXPECT_EQ(Graph::stringOf(events[0].tree->record(), "name"), "Page");
  EXPECT_EQ(Graph::intOf(events[0].tree->record(), "age"), 40);
  EXPECT_TRUE(events[0].source()->fresh);
  EXPECT_EQ(log->destroyed, 1);  // released after the fresh answer
  // The fake service belongs to the fixture and outlives this body's graph, so the trees its calls
  // hold have to be dropped here.
  inner_->calls.clear();         // the stores go before the records' classes
}

}  // namespace

#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

#include <cutils/properties.h>
#include <ferlan/CurlFerlanService.h>
#include <gtest/gtest.h>
#include <omnil/executor/ManualSerialExecutor.h>
#include <omnil/executor/ThreadSerialExecutor.h>
#include <packvault/PersistentKeyValueStore.h>

#include "GraphQL/DiskCacheGraphQLService/DiskCacheGraphQLService.h"
#include "GraphQL/network/FerlanGraphQLService.h"
#include "GraphQL/tests/AnswerFixture.h"
#include "GraphQL/tests/ServiceFakes.h"
#include "GraphQL/util/CancelledCallbacksSuppressor.h"
#include "GraphQL/util/ConsistencyManager.h"
#include "GraphStore/treecache/PKVSTreeCache.h"
#include "testing/files/TempDir.h"
#include "testing/http/LoopbackHttpServer.h"
#include "wemble/json.h"

namespace {

using namespace graphqltest;
using velkor::graphql::FerlanGraphQLService;
using velkor::mobile::graphstore::parser::GraphStoreGraphQLFactory;
using velkor::mobile::graphstore::parser::StandardSchemaMapping;
using velkor::mobile::omnil::executor::ThreadSerialExecutor;

class NetworkTest : public ::testing::Test {
 protected:
  NetworkTest() {
    testsupport::Resource me;
    me.body = kMeAnswer;
    server_.set("/graphql", me);
  }

  std::shared_ptr<EventLog> run(const std::shared_ptr<velkor::graphql::GraphQLQuery>& query,
                                size_t expected = 1) {
    auto log = std::make_shared<EventLog>();
    tokens_.push_back(service_.handleQuery(query, recordInto(log), executor_));
    EXPECT_TRUE(log->waitFor(expected));
    EXPECT_TRUE(executor_->waitUntilIdle());
    return log;
  }

  AnswerFixture fixture_;
  testsupport::LoopbackHttpServer server_;
  velkor::ferlan::CurlFerlanService curl_;
  GraphStoreGraphQLFactory factory_{fixture_.nodes(), StandardSchemaMapping::instance()};
  FerlanGraphQLService service_{curl_, factory_, nullptr, server_.url("/graphql")};
  std::shared_ptr<ThreadSerialExecutor> executor_ =
      std::make_shared<ThreadSerialExecutor>("answers");
  std::vector<std::unique_ptr<ServiceToken>> tokens_;
};

TEST_F(NetworkTest, OnePostPerQueryAnsweredAsAFreshNetworkTree) {
  GraphQLQuery::Parameters parameters{{"n", wemble::dynamic(3)}};
  auto log = run(fixture_.query("Me", parameters));
  auto events = log->events();
  ASSERT_EQ(events.size(), 1u);
  ASSERT_FALSE(events[0].isError) << events[0].error.detail;
  EXPECT_EQ(events[0].source()->source, 1);
  EXPECT_TRUE(events[0].source()->fresh);
  EXPECT_STREQ(events[0].tree->record()->typeName(), "Query");

  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  auto body = wemble::parseJson(requests[0].body);
  EXPECT_EQ(body["id"].asString(), "Me");
  EXPECT_EQ(body["query"].asString(), "query Me { me { id } }");
  EXPECT_EQ(body["variables"]["n"].asInt(), 3);
}

TEST_F(NetworkTest, BadStatusesBodiesAndCutAnswersReachTheErrorCallback) {
  struct Case {
    const char* what;
    testsupport::Resource resource;
    const char* domain;  // null: any (a transport failure)
  };
  testsupport::Resource status;
  status.status = 500;
  testsupport::Resource garbage;
  garbage.body = "<html>oops</html>";
  testsupport::Resource reported;
  reported.body = R"({"errors":[{"message":"denied"}]})";
  std::vector<Case> cases = {{"status", status, "GraphQLNetwork"},
                             {"garbage", garbage, "GraphQLAnswer"},
                             {"reported", reported, "GraphQL"}};
  const std::string good = kMeAnswer;
  for (long cut :
       {0L, 1L, static_cast<long>(good.size() / 2), static_cast<long>(good.size() - 1)}) {
    testsupport::Resource cutShort;
    cutShort.body = good;
    cutShort.cutAfter = cut;
    cases.push_back({"cut", cutShort, nullptr});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    server_.set("/graphql", c.resource);
    auto events = run(fixture_.query("Me"))->events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].isError);
    if (c.domain) {
      EXPECT_EQ(events[0].error.domain, c.domain);
    }
  }
}

// A transport that keeps the request's callbacks and counts the cancels of its token.
class HeldTransport : public velkor::ferlan::FerlanService {
 public:
  struct Token : velkor::ferlan::FerlanRequestToken {
    explicit Token(std::shared_ptr<int> cancels) : cancels(std::move(cancels)) {}
    void cancel() override { ++*cancels; }
    std::shared_ptr<int> cancels;
  };
  std::unique_ptr<velkor::ferlan::FerlanRequestToken> sendRequest(
      velkor::ferlan::FerlanRequest, std::shared_ptr<velkor::ferlan::FerlanRequestObserver>,
      std::unique_ptr<velkor::ferlan::FerlanCallbacks> given,
      std::shared_ptr<velkor::mobile::omnil::executor::SerialExecutor>) override {
    callbacks = std::move(given);
    return std::make_unique<Token>(cancels);
  }
  std::unique_ptr<velkor::ferlan::FerlanCallbacks> callbacks;
  std::shared_ptr<int> cancels = std::make_shared<int>(0);
};

TEST_F(NetworkTest, AnAnswerPastTheLimitIsRefusedAndItsDownloadCancelled) {
  HeldTransport transport;
  FerlanGraphQLService service(transport, factory_, nullptr, server_.url("/graphql"));
  auto log = std::make_shared<EventLog>();
  auto token = service.handleQuery(fixture_.query("Me"), recordInto(log), executor_);
  ASSERT_NE(transport.callbacks, nullptr);
  velkor::ferlan::FerlanResponse response;
  response.statusCode = 200;
  transport.callbacks->onResponse(std::move(response));
  const std::string chunk(1024 * 1024, ' ');
  for (size_t sent = 0; sent <= FerlanGraphQLService::kMaxAnswerBytes; sent += chunk.size()) {
    transport.callbacks->onBody(std::make_unique<velkor::ferlan::FerlanBuffer>(chunk));
  }
  EXPECT_EQ(*transport.cancels, 1);
  transport.callbacks->onBody(std::make_unique<velkor::ferlan::FerlanBuffer>(chunk));
  transport.callbacks->onEOM({});
  auto events = log->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(events[0].isError);
  EXPECT_EQ(events[0].error.detail, "answer too large");
  // The request is cancelled once, the caller's later cancel included.
  token->cancel();
  EXPECT_EQ(*transport.cancels, 1);
}

// Hands each request to the real transport and counts the body bytes that reach the service's
// callbacks on the query's executor.
class CountingTransport : public velkor::ferlan::FerlanService {
 public:
  class Counting : public velkor::ferlan::FerlanCallbacks {
   public:
    Counting(std::unique_ptr<velkor::ferlan::FerlanCallbacks> inner, std::shared_ptr<int64_t> bytes)
        : inner_(std::move(inner)), bytes_(std::move(bytes)) {}
    void onRequestSent() override { inner_->onRequestSent(); }
    void onUploadProgress(int64_t sent, int64_t total) override {
      inner_->onUploadProgress(sent, total);
    }
    void onResponse(velkor::ferlan::FerlanResponse&& response) override {
      inner_->onResponse(std::move(response));
    }
    void onBody(std::unique_ptr<const velkor::ferlan::FerlanBuffer> buffer) override {
      *bytes_ += static_cast<int64_t>(buffer->length());
      inner_->onBody(std::move(buffer));
    }
    void onEOM(velkor::ferlan::FerlanSummary&& summary) override {
      inner_->onEOM(std::move(summary));
    }
    void onError(const velkor::ferlan::FerlanError& error) override { inner_->onError(error); }
    void onRetry() override { inner_->onRetry(); }

   private:
    std::unique_ptr<velkor::ferlan::FerlanCallbacks> inner_;
    std::shared_ptr<int64_t> bytes_;
  };

  explicit CountingTransport(velkor::ferlan::FerlanService& inner) : inner_(inner) {}
  std::unique_ptr<velkor::ferlan::FerlanRequestToken> sendRequest(
      velkor::ferlan::FerlanRequest request,
      std::shared_ptr<velkor::ferlan::FerlanRequestObserver> observer,
      std::unique_ptr<velkor::ferlan::FerlanCallbacks> callbacks,
      std::shared_ptr<velkor::mobile::omnil::executor::SerialExecutor> executor) override {
    return inner_.sendRequest(std::move(request), std::move(observer),
                              std::make_unique<Counting>(std::move(callbacks), bytes),
                              std::move(executor));
  }
  std::shared_ptr<int64_t> bytes = std::make_shared<int64_t>(0);

 private:
  velkor::ferlan::FerlanService& inner_;
};

// The query's executor runs only after the transfer has ended, so whatever the transport read
// of the answer is still queued for it then.
TEST_F(NetworkTest, AnAnswerPastTheLimitStopsTheTransferAtTheLimit) {
  testsupport::Resource huge;
  huge.body = std::string(FerlanGraphQLService::kMaxAnswerBytes * 3 / 2, ' ');
  server_.set("/huge", huge);
  auto curl = std::make_unique<velkor::ferlan::CurlFerlanService>();
  CountingTransport transport(*curl);
  FerlanGraphQLService service(transport, factory_, nullptr, server_.url("/huge"));
  auto answers = std::make_shared<velkor::mobile::omnil::executor::ManualSerialExecutor>();
  auto log = std::make_shared<EventLog>();
  auto token = service.handleQuery(fixture_.query("Me"), recordInto(log), answers);
  ASSERT_TRUE(server_.waitClosed(1));
  curl.reset();
  answers->runUntilIdle();
  auto events = log->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(events[0].isError);
  EXPECT_EQ(events[0].error.domain, FerlanGraphQLService::kNetworkDomain);
  EXPECT_EQ(events[0].error.detail, "answer too large");
  EXPECT_LE(*transport.bytes, static_cast<int64_t>(FerlanGraphQLService::kMaxAnswerBytes));
}

TEST_F(NetworkTest, EmptyEndpointMeansTheSystemProperty) {
  FerlanGraphQLService byDefault(curl_, factory_, nullptr, "");
  EXPECT_EQ(byDefault.endpoint(), "https://graph.example.com/graphql");
  ASSERT_EQ(property_set("graphql.endpoint", server_.url("/graphql").c_str()), 0);
  FerlanGraphQLService byProperty(curl_, factory_, nullptr, "");
  EXPECT_EQ(byProperty.endpoint(), server_.url("/graphql"));
  property_set("graphql.endpoint", "");
}

// The whole stack over real files: suppressor, consistency manager, disk cache, network.
TEST_F(NetworkTest, WholeStackServesTheSecondFreshQueryFromTheCache) {
  testsupport::TempDir folder("graphql-stack");
  const std::string dir = folder.path();
  auto kv = std::make_shared<velkor::mobile::omnil::packvault::PersistentKeyValueStore>(dir);
  auto cache = std::make_shared<PKVSTreeCache>(kv, fixture_.nodes());
  auto network =
      std::make_shared<FerlanGraphQLService>(curl_, factory_, nullptr, server_.url("/graphql"));
  auto disk = std::make_shared<velkor::graphql::DiskCacheGraphQLService>(network, cache);
  auto storeExecutor = std::make_shared<ThreadSerialExecutor>("store");
  auto store = ComplicatedAsyncMutationAwareGraphStore::make(
      storeExecutor,
      []() -> std::shared_ptr<MutationAwareGraphStore> {
        auto simple =
            std::make_shared<SimpleGraphStore>(std::make_shared<nodestore::NodeSourceBuilder>());
        return SimpleMutationAwareGraphStore::make(simple, nodestore::EmptyNodeStore::instance());
      },
      nullptr, {});
  auto consistency = std::make_shared<velkor::graphql::AsyncGraphStoreConsistency>(store);
  auto manager = std::make_shared<velkor::graphql::ConsistencyManager>(disk, consistency);
  velkor::graphql::CancelledCallbacksSuppressor top(manager);

  auto hinted = [&] {
    auto query = fixture_.query("Me");
    query->layeredInformation().set(
        velkor::graphql::GraphQLCacheHintParams::kName,
        std::make_shared<velkor::graphql::GraphQLCacheHintParams>(0, int64_t{60} * 1000000000));
    query->layeredInformation().set(
        velkor::graphql::GraphQLConsistencyHintParams::kName,
        std::make_shared<velkor::graphql::GraphQLConsistencyHintParams>(true, false));
    return query;
  };
  auto first = std::make_shared<EventLog>();
  auto token1 = top.handleQuery(hinted(), recordInto(first), executor_);
  ASSERT_TRUE(first->waitFor(1));
  auto second = std::make_shared<EventLog>();
  // The write-back is asynchronous; wait for the store's work and the answers to settle.
  ASSERT_TRUE(storeExecutor->waitUntilIdle());
  ASSERT_TRUE(executor_->waitUntilIdle());
  auto token2 = top.handleQuery(hinted(), recordInto(second), executor_);
  ASSERT_TRUE(second->waitFor(1));
  ASSERT_TRUE(executor_->waitUntilIdle());

  EXPECT_EQ(first->events().at(0).source()->source, 1);
  EXPECT_TRUE(first->events().at(0).source()->fresh);
  auto cached = second->events().at(0);
  EXPECT_EQ(cached.source()->source, 0);
  EXPECT_TRUE(cached.source()->fresh);
  EXPECT_EQ(server_.requests().size(), 1u);  // the second never reached the network
}

}  // namespace

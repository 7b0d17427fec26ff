// Test support for the service stack: callbacks that record what reaches them, an inner
// service whose queries a test answers by hand, queries over the sample schema, and the real
// graph-store stack under a consistency, all on hand-run executors.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <omnil/executor/ManualSerialExecutor.h>

#include "GraphQL/service/GraphQLService.h"
#include "GraphStore/NodeStore/EmptyNodeStore.h"
#include "GraphStore/NodeStore/NodeSourceBuilder.h"
#include "GraphStore/SimpleGraphStore.h"
#include "GraphStore/SimpleMutationAwareGraphStore.h"
#include "GraphStore/async/ComplicatedAsyncMutationAwareGraphStore.h"
#include "GraphStore/consistency/AsyncGraphStoreConsistency.h"
#include "GraphStore/tests/GraphFixture.h"

namespace graphqltest {

using namespace graphtest;
using velkor::ferlan::FerlanError;
using velkor::graphql::GraphQLConsistency;
using velkor::graphql::GraphQLQuery;
using velkor::graphql::GraphQLService;
using velkor::graphql::GraphQLSourceHintSummaryInfo;
using velkor::graphql::SimpleGraphQLQuery;
using velkor::mobile::omnil::executor::ManualSerialExecutor;
using velkor::mobile::omnil::executor::SerialExecutor;

// What reached a query's callbacks, in order.
struct Event {
  // Tells which members count: error when true, tree and summary when false.
  bool isError = false;
  std::shared_ptr<Tree> tree;
  GraphQLService::Summary summary;
  FerlanError error;

  std::shared_ptr<GraphQLSourceHintSummaryInfo> source() const {
    return summary.information.getAs<GraphQLSourceHintSummaryInfo>();
  }
};

// Shared by the test and its callbacks, so it can still be read once the service has dropped them.
// The mutex guards list, which callbacks may extend on another thread; events() hands out a copy,
// so a test reads it without the lock.
struct EventLog {
  std::vector<Event> events() const {
    std::lock_guard<std::mutex> lock(mutex);
    return list;
  }
  size_t size() const {
    std::lock_guard<std::mutex> lock(mutex);
    return list.size();
  }
  void add(Event event) {
    std::lock_guard<std::mutex> lock(mutex);
    list.push_back(std::move(event));
    changed.notify_all();
  }
  // For callbacks on other threads: waits until `count` events came; false after 30 s (a
  // guard against a hang, not a timing).
  bool waitFor(size_t count) {
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate is checked before waiting, so events that came earlier count, and a wake-up
    // without enough events goes back to waiting.
    return changed.wait_for(lock, std::chrono::seconds(30), [&] { return list.size() >= count; });
  }
  std::condition_variable changed;
  // Counts destroyed callbacks, outside the mutex and without waking waitFor; it lets a test see
  // that a query let go of its callbacks.
  std::atomic<int> destroyed{0};
  mutable std::mutex mutex;
  std::vector<Event> list;
};

class RecordingCallbacks : public GraphQLService::Callbacks {
 public:
  explicit RecordingCallbacks(std::shared_ptr<EventLog> log) : log_(std::move(log)) {}
  ~RecordingCallbacks() override { ++log_->destroyed; }
  void data(const std::shared_ptr<Tree>& tree, const GraphQLService::Summary& summary) override {
    Event event;
    event.tree = tree;
    // The summary is copied because the reference need not last beyond this call.
    event.summary = summary;
    log_->add(std::move(event));
  }
  void error(const FerlanError& error) override {
    Event event;
    event.isError = true;
    event.error = error;
    log_->add(std::move(event));
  }

 private:
  std::shared_ptr<EventLog> log_;
};

inline std::unique_ptr<GraphQLService::Callbacks> recordInto(std::shared_ptr<EventLog> log) {
  return std::make_unique<RecordingCallbacks>(std::move(log));
}

// Takes the source first, while the record's constructor takes fresh first; bool and int convert
// into each other silently, so swapped arguments would still compile.
inline GraphQLService::Summary summaryOf(int source, bool fresh) {
  GraphQLService::Summary summary;
  summary.information.set(GraphQLSourceHintSummaryInfo::kName,
                          std::make_shared<GraphQLSourceHintSummaryInfo>(fresh, source));
  return summary;
}

// Counts cancels.
class CountingToken : public ServiceToken {
 public:
  explicit CountingToken(std::shared_ptr<std::atomic<int>> cancels)
      : cancels_(std::move(cancels)) {}
  // Counts explicit cancels, repeated ones included; dropping the token adds nothing.
  void cancel() override { ++*cancels_; }

 private:
  std::shared_ptr<std::atomic<int>> cancels_;
};

// An inner service that keeps each query for the test to answer.
class FakeService : public GraphQLService {
 public:
  // Shared between the fake and the tasks that answer it. cancels is shared with the token as
  // well, so the count can be read after the token is gone.
  struct Call {
    std::shared_ptr<GraphQLQuery> query;
    std::unique_ptr<Callbacks> callbacks;
    std::shared_ptr<SerialExecutor> executor;
    std::shared_ptr<std::atomic<int>> cancels = std::make_shared<std::atomic<int>>(0);
  };

  std::unique_ptr<ServiceToken> handleQuery(const std::shared_ptr<GraphQLQuery>& query,
                                            std::unique_ptr<Callbacks> callbacks,
                                            std::shared_ptr<SerialExecutor> executor) override {
    std::lock_guard<std::mutex> lock(mutex);
    // throwOnCall is the index of the call to refuse: 0 refuses the first, -1 none. A refused call
    // is not recorded, so the next one has the same index and is refused too until throwOnCall
    // changes.
    if (throwOnCall == static_cast<int>(calls.size())) throw std::runtime_error("refused");
    auto call = std::make_shared<Call>();
    call->query = query;
    call->callbacks = std::move(callbacks);
    call->executor = std::move(executor);
    calls.push_back(call);
    return std::make_unique<CountingToken>(call->cancels);
  }
  std::unique_ptr<ServiceToken> handleQueries(std::vector<BatchEntry>&& batch) override {
    batches.push_back(batch.size());
    for (auto& entry : batch) {
      // Goes through handleQuery, so batch entries take their places in calls in order and can be
      // refused too, which ends the batch there. Their counting tokens are dropped, so cancelling
      // the batch is not counted.
      handleQuery(std::get<0>(entry), std::move(std::get<1>(entry)), std::get<2>(entry));
    }
    return ServiceTokenUtil::emptyToken();
  }

  std::shared_ptr<Call> call(size_t i) {
    std::lock_guard<std::mutex> lock(mutex);
    // Throws std::out_of_range for a call that has not come yet.
    return calls.at(i);
  }
  size_t callCount() {
    std::lock_guard<std::mutex> lock(mutex);
    return calls.size();
  }
  // Answers call `i` on its executor, as a real service does.
  void answer(size_t i, std::shared_ptr<Tree> tree, GraphQLService::Summary summary) {
    auto c = call(i);
    // The task keeps the call alive, and nothing reaches the callbacks until the executor runs it.
    c->executor->add([c, tree = std::move(tree), summary = std::move(summary)] {
      c->callbacks->data(tree, summary);
    });
  }
  void fail(size_t i, FerlanError error) {
    auto c = call(i);
    c->executor->add([c, error = std::move(error)] { c->callbacks->error(error); });
  }

  std::mutex mutex;
  std::vector<std::shared_ptr<Call>> calls;
  std::vector<size_t> batches;
  int throwOnCall = -1;
};

// Resolves every type to one shape.
struct FixedResolver : TreeShape::Resolver {
  explicit FixedResolver(std::shared_ptr<TreeShape> shape) : shape(std::move(shape)) {}
  std::shared_ptr<TreeShape> resolve(const util::StringPiece&) override { return shape; }
  std::shared_ptr<TreeShape> shape;
};

inline std::shared_ptr<SimpleGraphQLQuery> queryOf(
    const std::string& id, const std::string& text = "query { me }",
    const GraphQLQuery::Parameters& parameters = {},
    std::shared_ptr<TreeShape::Resolver> resolver = nullptr) {
  // The schema is null, and so is the resolver unless one is given.
  return std::make_shared<SimpleGraphQLQuery>(id, "", parameters, text, nullptr, resolver);
}

// The asynchronous store and its consistency, every step on hand-run executors.
class StoreStack {
 public:
  // The executors have member initializers, so they exist before this body hands storeExecutor to
  // the store. The store is built over an empty node source and an empty node store, so a test
  // starts with no records.
  StoreStack() {
    store = ComplicatedAsyncMutationAwareGraphStore::make(
        storeExecutor,
        []() -> std::shared_ptr<MutationAwareGraphStore> {
          auto simple =
              std::make_shared<SimpleGraphStore>(std::make_shared<nodestore::NodeSourceBuilder>());
          return SimpleMutationAwareGraphStore::make(simple, nodestore::EmptyNodeStore::instance());
        },
        nullptr, {});
    consistency = std::make_shared<velkor::graphql::AsyncGraphStoreConsistency>(store);
  }

  // Runs both executors until neither has work.
  void settle() {
    // Adding the two counts runs both executors in each pass, where || could skip the second.
    // Another pass follows because work on one can queue work on the other.
    while (storeExecutor->runUntilIdle() + queryExecutor->runUntilIdle() > 0) {
    }
  }

  std::shared_ptr<ManualSerialExecutor> storeExecutor = std::make_shared<ManualSerialExecutor>();
  std::shared_ptr<ManualSerialExecutor> queryExecutor = std::make_shared<ManualSerialExecutor>();
  std::shared_ptr<ComplicatedAsyncMutationAwareGraphStore> store;
  std::shared_ptr<GraphQLConsistency> consistency;
};

}  // namespace graphqltest

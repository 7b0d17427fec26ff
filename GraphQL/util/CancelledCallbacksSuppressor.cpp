/*
 * Puts a shared cancelled flag between a query's callbacks and the token returned to the caller.
 * handleQuery creates one State per query, wraps the callbacks in an object that reads the flag
 * before forwarding, and wraps the inner token in one that sets it. Batches are split into single
 * queries, so cancelling works the same way for them.
 */
#include "GraphQL/util/CancelledCallbacksSuppressor.h"

#include <atomic>
#include <utility>

#include "GraphQL/util/BatchUtil.h"

namespace velkor::graphql {

namespace {

// Shared by one query's callbacks and token; the cancel and the callbacks run on different
// threads, hence the atomic.
struct State {
  std::atomic<bool> cancelled{false};
};

class SuppressingCallbacks final : public GraphQLService::Callbacks {
 public:
  SuppressingCallbacks(std::shared_ptr<State> state,
                       std::unique_ptr<GraphQLService::Callbacks> callbacks)
      : state_(std::move(state)), callbacks_(std::move(callbacks)) {}

  void data(const std::shared_ptr<mobile::graphstore::Tree>& tree,
            const GraphQLService::Summary& summary) override {
    // The flag is read when the callback runs, not when the answer was queued, so an answer
    // already waiting on the executor is dropped if the cancel comes first.
    if (!state_->cancelled.load(std::memory_order_acquire)) callbacks_->data(tree, summary);
  }
  void error(const ferlan::FerlanError& error) override {
    if (!state_->cancelled.load(std::memory_order_acquire)) callbacks_->error(error);
  }

 private:
  std::shared_ptr<State> state_;
  std::unique_ptr<GraphQLService::Callbacks> callbacks_;
};

class SuppressingToken final : public mobile::graphstore::ServiceToken {
 public:
  SuppressingToken(std::shared_ptr<State> state,
                   std::unique_ptr<mobile::graphstore::ServiceToken> inner)
      : state_(std::move(state)), inner_(std::move(inner)) {}

  void cancel() override {
    // Set before the inner cancel, so that a callback arriving while the inner service is still
    // cancelling is already silenced.
    state_->cancelled.store(true, std::memory_order_release);
    // Without an inner token the flag alone still silences the query.
    if (inner_) inner_->cancel();
  }

 private:
  std::shared_ptr<State> state_;
  std::unique_ptr<mobile::graphstore::ServiceToken> inner_;
};

}  // namespace

CancelledCallbacksSuppressor::CancelledCallbacksSuppressor(std::shared_ptr<GraphQLService> inner)
    : inner(std::move(inner)) {}

CancelledCallbacksSuppressor::~CancelledCallbacksSuppressor() = default;

std::unique_ptr<mobile::graphstore::ServiceToken> CancelledCallbacksSuppressor::handleQuery(
    const std::shared_ptr<GraphQLQuery>& query,
    std::unique_ptr<GraphQLService::Callbacks> callbacks,
    std::shared_ptr<mobile::omnil::executor::SerialExecutor> executor) {
  auto state = std::make_shared<State>();
  auto token =
      inner->handleQuery(query, std::make_unique<SuppressingCallbacks>(state, std::move(callbacks)),
                         std::move(executor));
  return std::make_unique<SuppressingToken>(std::move(state), std::move(token));
}

std::unique_ptr<mobile::graphstore::ServiceToken> CancelledCallbacksSuppressor::handleQueries(
    std::vector<BatchEntry>&& batch) {
  // Passing this rather than inner gives each entry its own flag.
  return BatchUtil::unbatchHere(std::move(batch), this);
}

}  // namespace velkor::graphql

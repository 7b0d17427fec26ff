/*
 * Sits between a service and its caller and decides for each answer whether to publish it, swap it
 * for the stored version, and keep following it. The per-query QueryInfo owns the caller's
 * callbacks until they are released or moved into a subscription. Answers enter through
 * ConsistencyManagingCallbacks, may pass through an asynchronous lookup, and end in
 * QueryInfo::forward. The caller's token has a replaceable target: first the inner service's
 * token, later the subscription's.
 */
#include "GraphQL/util/ConsistencyManager.h"

#include <exception>
#include <mutex>
#include <utility>

#include "GraphQL/util/BatchUtil.h"

namespace velkor::graphql {

namespace {

using mobile::graphstore::ServiceToken;
using mobile::graphstore::ServiceTokenUtil;
using mobile::graphstore::Tree;
using mobile::graphstore::UpdatingToken;
using mobile::omnil::executor::SerialExecutor;

// One query's state. Only touched on the query's executor: the service below calls back there
// and lookups continue there.
struct QueryInfo : std::enable_shared_from_this<QueryInfo> {
  // The caller's token wraps this same object, so a new target set here redirects a cancel the
  // caller makes later.
  std::shared_ptr<UpdatingToken> token;
  // Whether a subscription is the token's target: then the inner service's token, should its
  // call return only now, is not set over it. Guarded by targetMutex.
  std::mutex targetMutex;
  bool subscribed = false;
  std::shared_ptr<SerialExecutor> executor;
  // Null once handed to a subscription or released.
  std::unique_ptr<GraphQLService::Callbacks> callbacks;
  std::shared_ptr<GraphQLConsistency> consistency;
  std::shared_ptr<GraphQLConsistencyHintParams> hint;

  void forward(const std::shared_ptr<Tree>& tree, const GraphQLService::Summary& summary,
               bool rewritten, bool fresh) {
    // Answers and finished lookups that arrive after the callbacks were handed on or released are
    // dropped here.
    if (!callbacks) return;
    callbacks->data(tree, summary);
    // The answer has to be delivered first, because subscribe takes the callbacks away.
    if (rewritten) {
      std::unique_ptr<ServiceToken> subscription =
          consistency->subscribe(tree, std::move(callbacks), executor);
      std::lock_guard<std::mutex> lock(targetMutex);
      subscribed = true;
      token->updateToken(std::move(subscription));
    } else if (fresh) {
      // Fresh but not rewritten means that the hint ends the query with this answer.
      callbacks.reset();
    }
  }
};

class ConsistencyManagingCallbacks final : public GraphQLService::Callbacks {
 public:
  explicit ConsistencyManagingCallbacks(std::shared_ptr<QueryInfo> info) : info_(std::move(info)) {}

  void data(const std::shared_ptr<Tree>& tree, const GraphQLService::Summary& summary) override {
    auto source = summary.information.getAs<GraphQLSourceHintSummaryInfo>();
    if (!source) {
      // Nothing says where it came from: delivered as it is, never published.
      info_->forward(tree, summary, false, false);
      return;
    }
    if (source->source == GraphQLSourceHintSummaryInfo::kNetwork) {
      // Issued before the lookup below, so a network answer that asks for the stored version is
      // looked up after its own publish. The returned future is not waited for.
      info_->consistency->publish(tree);
    }
    const bool fresh = source->fresh;
    bool rewritten = false;
    GraphQLService::Summary delivered = summary;
    // A fresh answer without a terminating hint goes out marked not fresh and leads to a
    // subscription. With terminateAfterFreshResponse it keeps its mark and the callbacks are
    // released. An answer that is not fresh does neither.
    if (fresh && (!info_->hint || !info_->hint->terminateAfterFreshResponse)) {
      delivered.information.set(
          GraphQLSourceHintSummaryInfo::kName,
          std::make_shared<GraphQLSourceHintSummaryInfo>(false, source->source));
      rewritten = true;
    }
    const bool lookUp = source->source == GraphQLSourceHintSummaryInfo::kCache ||
                        (source->source == GraphQLSourceHintSummaryInfo::kNetwork && info_->hint &&
                         info_->hint->deliverStoredVersion);
    if (!lookUp) {
      info_->forward(tree, delivered, rewritten, fresh);
      return;
    }
    auto info = info_->shared_from_this();
    auto moved = std::make_shared<GraphQLService::Summary>(std::move(delivered));
    // The continuations run on the query's executor, as QueryInfo has no lock around its
    // callbacks. They hold info themselves, so it lives until the lookup is done.
    info->consistency->lookup(tree)
        .via(info->executor.get())
        .then([info, moved, rewritten, fresh](std::shared_ptr<Tree> stored) {
          info->forward(stored, *moved, rewritten, fresh);
        })
        .onError([info, moved, tree, rewritten, fresh](const std::exception&) {
          // A failed lookup is not reported as an error; the answer's own tree is delivered
          // instead.
          info->forward(tree, *moved, rewritten, fresh);
        });
  }

  void error(const ferlan::FerlanError& error) override {
    // An error neither releases the callbacks nor subscribes, so a later answer can still be
    // delivered.
    if (info_->callbacks) info_->callbacks->error(error);
  }

 private:
  std::shared_ptr<QueryInfo> info_;
};

}  // namespace

ConsistencyManager::ConsistencyManager(const std::shared_ptr<GraphQLService>& inner,
                                       const std::shared_ptr<GraphQLConsistency>& consistency)
    : inner(inner), consistency(consistency) {}

ConsistencyManager::~ConsistencyManager() = default;

std::unique_ptr<ServiceToken> ConsistencyManager::handleQuery(
    const std::shared_ptr<GraphQLQuery>& query, std::unique_ptr<Callbacks> callbacks,
    std::shared_ptr<SerialExecutor> executor) {
  // Created without a target before the inner call, because an answer may need it for a
  // subscription while that call is still running.
  std::shared_ptr<UpdatingToken> token = ServiceTokenUtil::updatingToken(nullptr);
  auto info = std::make_shared<QueryInfo>();
  info->token = token;
  info->executor = executor;
  info->callbacks = std::move(callbacks);
  info->consistency = consistency;
  info->hint = query->layeredInformation().getAs<GraphQLConsistencyHintParams>();
  std::unique_ptr<ServiceToken> innerToken = inner->handleQuery(
      query, std::make_unique<ConsistencyManagingCallbacks>(info), std::move(executor));
  {
    // A fresh answer may have subscribed on the executor before the inner call returned.
    std::lock_guard<std::mutex> lock(info->targetMutex);
    // If a subscription is already the target, the inner token is dropped without being cancelled.
    if (!info->subscribed) token->updateToken(std::move(innerToken));
  }
  return ServiceTokenUtil::wrappingToken(std::move(token));
}

std::unique_ptr<ServiceToken> ConsistencyManager::handleQueries(std::vector<BatchEntry>&& batch) {
  return BatchUtil::unbatchHere(std::move(batch), this);
}

}  // namespace velkor::graphql

#include "GraphQL/DiskCacheGraphQLService/DiskCacheGraphQLService.h"

#include <algorithm>
#include <limits>
#include <utility>

#include <jotlog/Logging.h>

namespace velkor::graphql {

using mobile::graphstore::ServiceToken;
using mobile::graphstore::ServiceTokenUtil;
using mobile::graphstore::Tree;
using mobile::graphstore::TreeCache;
using mobile::graphstore::UpdatingToken;
using mobile::omnil::executor::SerialExecutor;

// One query's state, shared by the cache continuation and the cache-writing callbacks. Both
// run on the query's executor, so the flags need no lock.
struct DiskCacheGraphQLService::QueryInfo {
  int64_t ttl = 0;
  int64_t freshTtl = 0;
  std::shared_ptr<UpdatingToken> token;
  std::shared_ptr<GraphQLQuery> query;
  std::string cacheKey;
  std::shared_ptr<SerialExecutor> executor;
  std::unique_ptr<GraphQLService::Callbacks> callbacks;
  bool networkStarted = false;
  bool networkAnswered = false;
};

class DiskCacheGraphQLService::CacheWritingCallbacks final : public GraphQLService::Callbacks {
 public:
  CacheWritingCallbacks(std::shared_ptr<QueryInfo> info, std::shared_ptr<TreeCache> cache)
      : info_(std::move(info)), cache_(std::move(cache)) {}

  void data(const std::shared_ptr<Tree>& tree, const GraphQLService::Summary& summary) override {
    auto source = summary.information.getAs<GraphQLSourceHintSummaryInfo>();
    if (source && source->fresh) {
      TreeCache::Input input;
      input.trees.push_back(tree);
      cache_->store(info_->cacheKey, std::move(input)).onError([](const std::exception& e) {
        LOG(ERROR) << "Exception storing to cache: " << e.what();
      });
    }
    info_->networkAnswered = true;
    info_->callbacks->data(tree, summary);
  }
  void error(const ferlan::FerlanError& error) override { info_->callbacks->error(error); }

 private:
  std::shared_ptr<QueryInfo> info_;
  std::shared_ptr<TreeCache> cache_;
};

GraphQLDiskCacheSummaryInfo::~GraphQLDiskCacheSummaryInfo() = default;
DiskCacheGraphQLService::~DiskCacheGraphQLService() = default;

int64_t systemClockNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

int64_t steadyClockNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::unique_ptr<ServiceToken> DiskCacheGraphQLService::handleQuery(
    const std::shared_ptr<GraphQLQuery>& query, std::unique_ptr<Callbacks> callbacks,
    std::shared_ptr<SerialExecutor> executor) {
  auto self = shared_from_this();
  auto info = std::make_shared<QueryInfo>();
  if (auto hint = query->layeredInformation().getAs<GraphQLCacheHintParams>()) {
    info->freshTtl = hint->freshCacheTtl;
    info->ttl = std::max(hint->cacheTtl, hint->freshCacheTtl);
  } else {
    info->freshTtl = 0;
    info->ttl = std::numeric_limits<int64_t>::max();
  }
  if (info->ttl == 0) return inner->handleQuery(query, std::move(callbacks), std::move(executor));

  info->query = query;
  info->cacheKey = cacheKeyOf(*query);
  info->executor = executor;
  info->callbacks = std::move(callbacks);
  info->token = ServiceTokenUtil::updatingToken(ServiceTokenUtil::emptyToken());
  info->networkAnswered = false;
  if (info->freshTtl == 0) {
    info->networkStarted = true;
    startNetwork(info);
  } else {
    info->networkStarted = false;
  }

  const int64_t start = clocks.steadyNow();
  cache->fetch(info->cacheKey, query->shapeResolver())
      .via(executor.get())
      .then([self, info, start](wemble::Try<std::unique_ptr<TreeCache::Result>>&& result) {
        self->onCacheResult(info, start, std::move(result));
      });
  return ServiceTokenUtil::wrappingToken(info->token);
}

std::unique_ptr<ServiceToken> DiskCacheGraphQLService::handleQueries(
    std::vector<BatchEntry>&& batch) {
  return inner->handleQueries(std::move(batch));
}

void DiskCacheGraphQLService::startNetwork(const std::shared_ptr<QueryInfo>& info) {
  info->token->updateToken(inner->handleQuery(
      info->query, std::make_unique<CacheWritingCallbacks>(info, cache), info->executor));
}

void DiskCacheGraphQLService::onCacheResult(
    const std::shared_ptr<QueryInfo>& info, int64_t start,
    wemble::Try<std::unique_ptr<TreeCache::Result>>&& result) {
  std::unique_ptr<TreeCache::Result> entry;
  if (result.hasException()) {
    LOG(ERROR) << "Exception loading from cache: " << result.exception().what();
  } else {
    entry = std::move(result).value();
  }
  // A query cancelled while its cache read ran opens no request.
  if (info->networkAnswered || info->token->isCancelled()) return;

  const int64_t age = entry ? clocks.systemNow() - entry->storedAt : 0;
  // An entry without a tree (only a damaged blob has none) counts as a miss.
  if (!entry || entry->trees.empty() || !entry->trees.front() || age >= info->ttl) {
    if (!info->networkStarted) {
      info->networkStarted = true;
      startNetwork(info);
    }
    return;
  }

  const bool fresh = age < info->freshTtl;
  auto absolute = info->query->layeredInformation().getAs<GraphQLPerfAbsoluteStartTime>();
  const int64_t absoluteStart = absolute ? absolute->time : start;
  auto cacheInfo = std::make_shared<GraphQLDiskCacheSummaryInfo>();
  cacheInfo->startDelay = start - absoluteStart;
  cacheInfo->loadTime = clocks.steadyNow() - absoluteStart;
  cacheInfo->age = age;
  cacheInfo->fresh = fresh;
  GraphQLService::Summary summary;
  summary.information.set(GraphQLDiskCacheSummaryInfo::kName, std::move(cacheInfo));
  summary.information.set(
      GraphQLSourceHintSummaryInfo::kName,
      std::make_shared<GraphQLSourceHintSummaryInfo>(fresh, GraphQLSourceHintSummaryInfo::kCache));
  info->callbacks->data(entry->trees.front(), summary);

  if (!fresh && !info->networkStarted) {
    info->networkStarted = true;
    startNetwork(info);
  }
}

}  // namespace velkor::graphql

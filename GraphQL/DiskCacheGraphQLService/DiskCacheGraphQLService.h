// A service decorator that answers queries from the persistent tree cache by each query's
// cache hints and writes the inner service's fresh answers back. Batches pass it unchanged.
// Keys: the query's identifier (or a hash of its text) and its parameters as JSON; keys of
// 256 bytes or more become a 128-bit hash.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "GraphQL/DiskCacheGraphQLService/GraphQLDiskCacheExport.h"
#include "GraphQL/service/GraphQLService.h"
#include "GraphStore/treecache/TreeCache.h"

namespace velkor::graphql {

// How a cache answer was found. Nanoseconds: startDelay and loadTime of the steady clock,
// age of the system clock.
struct GRAPHQLDISKCACHE_EXPORT GraphQLDiskCacheSummaryInfo : ferlan::LayeredObject {
  static constexpr const char* kName = "GraphQLDiskCacheSummaryInfo";
  ~GraphQLDiskCacheSummaryInfo() override;
  int64_t startDelay = 0;
  int64_t loadTime = 0;
  int64_t age = 0;
  bool fresh = false;
};

// Nanoseconds now: of the system clock (ages) and of the steady clock (load times).
GRAPHQLDISKCACHE_EXPORT int64_t systemClockNanos();
GRAPHQLDISKCACHE_EXPORT int64_t steadyClockNanos();
struct DiskCacheClocks {
  std::function<int64_t()> systemNow = &systemClockNanos;
  std::function<int64_t()> steadyNow = &steadyClockNanos;
};

class GRAPHQLDISKCACHE_EXPORT DiskCacheGraphQLService
    : public GraphQLService,
      public std::enable_shared_from_this<DiskCacheGraphQLService> {
 public:
  using Clocks = DiskCacheClocks;

  DiskCacheGraphQLService(std::shared_ptr<GraphQLService> inner,
                          std::shared_ptr<mobile::graphstore::TreeCache> cache,
                          Clocks clocks = Clocks())
      : inner(std::move(inner)), cache(std::move(cache)), clocks(std::move(clocks)) {}
  ~DiskCacheGraphQLService() override;

  // Requires: owned by a shared pointer (std::bad_weak_ptr otherwise). Cancelling the token
  // cancels the network request; a cache answer already read is still delivered, and a query
  // cancelled before its cache read completes opens no request.
  std::unique_ptr<mobile::graphstore::ServiceToken> handleQuery(
      const std::shared_ptr<GraphQLQuery>& query, std::unique_ptr<Callbacks> callbacks,
      std::shared_ptr<mobile::omnil::executor::SerialExecutor> executor) override;
  std::unique_ptr<mobile::graphstore::ServiceToken> handleQueries(
      std::vector<BatchEntry>&& batch) override;

  // The key a query's answers are cached under.
  static std::string cacheKeyOf(const GraphQLQuery& query);

  struct QueryInfo;
  class CacheWritingCallbacks;

 private:
  void startNetwork(const std::shared_ptr<QueryInfo>& info);
  void onCacheResult(const std::shared_ptr<QueryInfo>& info, int64_t start,
                     wemble::Try<std::unique_ptr<mobile::graphstore::TreeCache::Result>>&& result);

  std::shared_ptr<GraphQLService> inner;
  std::shared_ptr<mobile::graphstore::TreeCache> cache;
  Clocks clocks;
};

namespace detail {
// The standard library's string hash on the 32-bit platform (MurmurHash2, 32-bit), which
// keys of queries without an identifier are made from.
GRAPHQLDISKCACHE_EXPORT uint32_t hashBytes32(const void* data, std::size_t length, uint32_t seed);
}  // namespace detail

}  // namespace velkor::graphql

// The service decorator that keeps answers consistent with the graph store: network answers
// are published into the consistency; cached answers (and network answers whose query asks for
// it) are delivered in the version the consistency holds; after a fresh answer the callbacks
// follow later changes through a subscription, or are released when the query's consistency
// hint says a fresh answer ends it.
#pragma once

#include <memory>
#include <vector>

#include "GraphQL/service/GraphQLService.h"
#include "GraphQL/util/GraphQLUtilExport.h"

namespace velkor::graphql {

class GRAPHQLUTIL_EXPORT ConsistencyManager : public GraphQLService {
 public:
  ConsistencyManager(const std::shared_ptr<GraphQLService>& inner,
                     const std::shared_ptr<GraphQLConsistency>& consistency);
  ~ConsistencyManager() override;

  // The token cancels the service below, and after a subscription the subscription.
  // Requires: the service below calls back on `executor`.
  std::unique_ptr<mobile::graphstore::ServiceToken> handleQuery(
      const std::shared_ptr<GraphQLQuery>& query, std::unique_ptr<Callbacks> callbacks,
      std::shared_ptr<mobile::omnil::executor::SerialExecutor> executor) override;
  // Each entry managed as a single query.
  std::unique_ptr<mobile::graphstore::ServiceToken> handleQueries(
      std::vector<BatchEntry>&& batch) override;

 private:
  std::shared_ptr<GraphQLService> inner;
  std::shared_ptr<GraphQLConsistency> consistency;
};

}  // namespace velkor::graphql

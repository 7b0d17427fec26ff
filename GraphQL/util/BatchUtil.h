// Runs a batch of queries as single queries on one service and joins their tokens, for the
// decorators that manage each query of a batch on its own.
#pragma once

#include <memory>
#include <vector>

#include "GraphQL/service/GraphQLService.h"
#include "GraphQL/util/GraphQLUtilExport.h"

namespace velkor::graphql {

class GRAPHQLUTIL_EXPORT BatchUtil {
 public:
  // Each entry through service->handleQuery, in batch order; one token cancels them all. An
  // exception from handleQuery leaves at once: the later entries are not started.
  static std::unique_ptr<mobile::graphstore::ServiceToken> unbatchHere(
      std::vector<GraphQLService::BatchEntry>&& batch, GraphQLService* service);
};

}  // namespace velkor::graphql

/*
 * Starts the entries of a batch one after another on the given service and hands all their tokens
 * over as one.
 */
#include "GraphQL/util/BatchUtil.h"

#include <utility>

namespace velkor::graphql {

std::unique_ptr<mobile::graphstore::ServiceToken> BatchUtil::unbatchHere(
    std::vector<GraphQLService::BatchEntry>&& batch, GraphQLService* service) {
  std::vector<std::unique_ptr<mobile::graphstore::ServiceToken>> tokens;
  tokens.reserve(batch.size());
  for (auto& entry : batch) {
    tokens.push_back(service->handleQuery(std::get<0>(entry), std::move(std::get<1>(entry)),
                                          std::get<2>(entry)));
  }
  // Also reached with no tokens when the batch is empty.
  return mobile::graphstore::ServiceTokenUtil::compoundToken(std::move(tokens));
}

}  // namespace velkor::graphql

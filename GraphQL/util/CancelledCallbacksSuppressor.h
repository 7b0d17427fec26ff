// The outermost decorator of the service stack: once a query's token is cancelled, no further
// callback of that query reaches the caller, even when the service below keeps answering.
#pragma once

#include <memory>
#include <vector>

#include "GraphQL/service/GraphQLService.h"
#include "GraphQL/util/GraphQLUtilExport.h"

namespace velkor::graphql {

class GRAPHQLUTIL_EXPORT CancelledCallbacksSuppressor : public GraphQLService {
 public:
  explicit CancelledCallbacksSuppressor(std::shared_ptr<GraphQLService> inner);
  ~CancelledCallbacksSuppressor() override;

  // Cancelling the token silences the callbacks first, then cancels the inner token. A
  // callback already past its check when the cancel comes still completes.
  std::unique_ptr<mobile::graphstore::ServiceToken> handleQuery(
      const std::shared_ptr<GraphQLQuery>& query, std::unique_ptr<Callbacks> callbacks,
      std::shared_ptr<mobile::omnil::executor::SerialExecutor> executor) override;
  // Every entry through this decorator's own handleQuery.
  std::unique_ptr<mobile::graphstore::ServiceToken> handleQueries(
      std::vector<BatchEntry>&& batch) override;

 private:
  std::shared_ptr<GraphQLService> inner;
};

}  // namespace velkor::graphql

// The GraphQL consistency over an asynchronous graph store: publishes query results into the
// store, looks trees up in their freshest stored form, and delivers later changes of a tree to
// GraphQL callbacks on the subscriber's serial executor.
#pragma once

#include <memory>

#include "GraphQL/service/GraphQLService.h"
#include "GraphStore/async/AsyncGraphStore.h"
#include "GraphStore/consistency/GraphAsyncServiceExport.h"

namespace velkor::graphql {

class GRAPHASYNCSERVICE_EXPORT AsyncGraphStoreConsistency : public GraphQLConsistency {
 public:
  explicit AsyncGraphStoreConsistency(
      const std::shared_ptr<mobile::graphstore::AsyncGraphStore>& store);
  ~AsyncGraphStoreConsistency() override;

  // The token's cancel ends the subscription; the store's own subscribe result is not reported.
  std::unique_ptr<mobile::graphstore::ServiceToken> subscribe(
      const std::shared_ptr<mobile::graphstore::Tree>& tree,
      std::unique_ptr<GraphQLService::Callbacks> callbacks,
      const std::shared_ptr<mobile::omnil::executor::SerialExecutor>& executor) override;
  wemble::Future<std::shared_ptr<mobile::graphstore::Tree>> lookup(
      const std::shared_ptr<mobile::graphstore::Tree>& tree) override;
  // Completes once the store has merged the tree's records.
  wemble::Future<wemble::Unit> publish(
      const std::shared_ptr<mobile::graphstore::Tree>& tree) override;

 private:
  std::shared_ptr<mobile::graphstore::AsyncGraphStore> store;
};

}  // namespace velkor::graphql

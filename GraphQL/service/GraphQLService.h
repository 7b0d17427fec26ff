// The GraphQL service interface that the service stack implements, decorates and calls: a
// service answers a query through callbacks on the caller's serial executor and hands back a
// token at once; the summary of each answer carries records such as where it came from.
#pragma once

#include <memory>
#include <tuple>
#include <vector>

#include <graphkit/ServiceToken.h>
#include <omnil/executor/SerialExecutor.h>

#include "GraphQL/service/GraphQLQuery.h"
#include "GraphQL/service/GraphQLServiceExport.h"
#include "GraphQL/service/HintRecords.h"
#include "GraphStore/Tree.h"
#include "GraphStore/futures/Future.h"
#include "ferlan/Ferlan.h"
#include "ferlan/FerlanLayeredInformation.h"

namespace velkor::graphql {

class GRAPHQLSERVICE_EXPORT GraphQLService {
 public:
  // Records describing one answer, under their type names; movable, so a decorator can pass
  // an answer's records on without copying them.
  struct Summary {
    ferlan::FerlanLayeredInformation information;
  };

  // `data` may come several times; both run on the query's executor.
  class GRAPHQLSERVICE_EXPORT Callbacks {
   public:
    virtual ~Callbacks();
    virtual void data(const std::shared_ptr<mobile::graphstore::Tree>& tree,
                      const Summary& summary) = 0;
    virtual void error(const ferlan::FerlanError& error) = 0;
  };

  // One query of a batch: the query, its callbacks, the executor they run on.
  using BatchEntry = std::tuple<std::shared_ptr<GraphQLQuery>, std::unique_ptr<Callbacks>,
                                std::shared_ptr<mobile::omnil::executor::SerialExecutor>>;

  virtual ~GraphQLService();

  // Returns at once; cancelling the token stops the query. Callbacks run on `executor`.
  virtual std::unique_ptr<mobile::graphstore::ServiceToken> handleQuery(
      const std::shared_ptr<GraphQLQuery>& query, std::unique_ptr<Callbacks> callbacks,
      std::shared_ptr<mobile::omnil::executor::SerialExecutor> executor) = 0;
  // One token for the whole batch.
  virtual std::unique_ptr<mobile::graphstore::ServiceToken> handleQueries(
      std::vector<BatchEntry>&& batch) = 0;
};

// Publishes query results into a store, looks trees up in their freshest stored form, and
// delivers later changes of a tree to GraphQL callbacks.
class GRAPHQLSERVICE_EXPORT GraphQLConsistency {
 public:
  virtual ~GraphQLConsistency();
  virtual std::unique_ptr<mobile::graphstore::ServiceToken> subscribe(
      const std::shared_ptr<mobile::graphstore::Tree>& tree,
      std::unique_ptr<GraphQLService::Callbacks> callbacks,
      const std::shared_ptr<mobile::omnil::executor::SerialExecutor>& executor) = 0;
  virtual wemble::Future<std::shared_ptr<mobile::graphstore::Tree>> lookup(
      const std::shared_ptr<mobile::graphstore::Tree>& tree) = 0;
  virtual wemble::Future<wemble::Unit> publish(
      const std::shared_ptr<mobile::graphstore::Tree>& tree) = 0;
};

}  // namespace velkor::graphql

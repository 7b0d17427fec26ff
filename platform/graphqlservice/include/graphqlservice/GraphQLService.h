// The GraphQL service library's interfaces used by the graph store: the callbacks and summary of
// a query's results, the source hint of a summary, and the consistency interface that publishes
// results into a store, looks them up and subscribes callbacks to their changes.
#pragma once

#include <graphkit/ServiceToken.h>
#include <omnil/executor/SerialExecutor.h>

#include <memory>

#include "GraphStore/Tree.h"
#include "GraphStore/futures/Future.h"
#include "ferlan/Ferlan.h"
#include "ferlan/FerlanLayeredInformation.h"
#include "graphqlservice/GraphQLServiceExport.h"

namespace velkor::graphql {

// Where a result came from.
struct GRAPHQLSERVICE_EXPORT GraphQLSourceHintSummaryInfo : ferlan::LayeredObject {
  static constexpr const char* kName = "GraphQLSourceHintSummaryInfo";
  enum Source { kCache = 0, kNetwork = 1, kConsistency = 2 };
  ~GraphQLSourceHintSummaryInfo() override;
  bool fresh = false;
  int source = kCache;
};

class GRAPHQLSERVICE_EXPORT GraphQLService {
 public:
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
};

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

// The network GraphQL service: one POST per query through ferlan, whose JSON answer becomes a
// tree with the source hint {network, fresh}. Answers are read on the query's executor; an
// answer that cannot be read, a status other than 200 and a transport failure all reach the
// error callback.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "GraphQL/network/GraphQLNetworkExport.h"
#include "GraphQL/parser/GraphStoreGraphQLFactory.h"
#include "GraphQL/service/GraphQLService.h"
#include "ferlan/Ferlan.h"
#include "omnil/executor/SerialExecutor.h"

namespace velkor::graphql {

class GRAPHQLNETWORK_EXPORT FerlanGraphQLService : public GraphQLService {
 public:
  // Where queries go when the endpoint given is empty: the system property below, or else the
  // default.
  static constexpr const char* kEndpointProperty = "graphql.endpoint";
  static constexpr const char* kDefaultEndpoint = "https://graph.example.com/graphql";
  // Answers beyond this size are refused without being kept.
  static constexpr std::size_t kMaxAnswerBytes = 16 * 1024 * 1024;
  // Error domain of answers refused here (status, size).
  static constexpr const char* kNetworkDomain = "GraphQLNetwork";

  // The ferlan service and the factory must outlive the service.
  FerlanGraphQLService(
      ferlan::FerlanService& ferlan, mobile::graphstore::parser::GraphStoreGraphQLFactory& factory,
      std::shared_ptr<mobile::omnil::executor::SerialAsyncExecutorFactory> executors,
      std::string endpoint);
  ~FerlanGraphQLService() override;

  std::unique_ptr<mobile::graphstore::ServiceToken> handleQuery(
      const std::shared_ptr<GraphQLQuery>& query, std::unique_ptr<Callbacks> callbacks,
      std::shared_ptr<mobile::omnil::executor::SerialExecutor> executor) override;
  // Each entry as a query of its own.
  std::unique_ptr<mobile::graphstore::ServiceToken> handleQueries(
      std::vector<BatchEntry>&& batch) override;

  const std::string& endpoint() const { return endpoint_; }
  // The request body of a query: {"id", "query", "variables"} as JSON.
  static std::string requestBody(const GraphQLQuery& query);

 private:
  ferlan::FerlanService& ferlan_;
  mobile::graphstore::parser::GraphStoreGraphQLFactory& factory_;
  std::shared_ptr<mobile::omnil::executor::SerialAsyncExecutorFactory> executors_;
  std::string endpoint_;
};

}  // namespace velkor::graphql

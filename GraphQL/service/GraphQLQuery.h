// A GraphQL query as the service stack sees it: its identifier and text, its parameters, the
// resolver of its result shapes, and the layered information that carries its hint records.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "GraphQL/service/GraphQLServiceExport.h"
#include "GraphStore/GraphSchema.h"
#include "GraphStore/TreeShape.h"
#include "ferlan/FerlanLayeredInformation.h"
#include "graphkit/StringPiece.h"
#include "wemble/dynamic.h"

namespace velkor::graphql {

class GRAPHQLSERVICE_EXPORT GraphQLQuery {
 public:
  using Parameters = std::map<std::string, wemble::dynamic>;

  virtual ~GraphQLQuery();

  virtual mobile::graphstore::util::StringPiece queryId() const = 0;
  virtual mobile::graphstore::util::StringPiece queryText() const = 0;
  // In ascending name order.
  virtual const Parameters& queryParameters() const = 0;
  virtual std::shared_ptr<mobile::graphstore::TreeShape::Resolver> shapeResolver() const = 0;
  // A copy with the same texts, parameters, resolver and records, for one call of a query that
  // others share.
  virtual std::shared_ptr<GraphQLQuery> clone() const = 0;
  // The schema the query's results are read with; null when it carries none.
  virtual const mobile::graphstore::GraphSchema* schema() const = 0;

  // Hint records; not synchronised: whoever shares a query across threads copies it first.
  ferlan::FerlanLayeredInformation& layeredInformation() { return information_; }
  const ferlan::FerlanLayeredInformation& layeredInformation() const { return information_; }

 protected:
  GraphQLQuery() = default;
  GraphQLQuery(const GraphQLQuery&) = default;
  GraphQLQuery& operator=(const GraphQLQuery&) = default;

 private:
  ferlan::FerlanLayeredInformation information_;
};

// A query over given texts. The schema, when given, must outlive the query.
class GRAPHQLSERVICE_EXPORT SimpleGraphQLQuery : public GraphQLQuery {
 public:
  // `queryId` is the first text, `queryText` the third; the second names the query's
  // persisted form and is only kept.
  SimpleGraphQLQuery(std::string id, std::string persistedId, const Parameters& parameters,
                     std::string text, const mobile::graphstore::GraphSchema* schema,
                     const std::shared_ptr<mobile::graphstore::TreeShape::Resolver>& resolver);
  SimpleGraphQLQuery(const SimpleGraphQLQuery&);
  ~SimpleGraphQLQuery() override;

  mobile::graphstore::util::StringPiece queryId() const override;
  mobile::graphstore::util::StringPiece queryText() const override;
  const Parameters& queryParameters() const override;
  std::shared_ptr<mobile::graphstore::TreeShape::Resolver> shapeResolver() const override;
  std::shared_ptr<GraphQLQuery> clone() const override;

  const std::string& persistedId() const { return persistedId_; }
  const mobile::graphstore::GraphSchema* schema() const override { return schema_; }

 private:
  std::string id_;
  std::string persistedId_;
  Parameters parameters_;
  std::string text_;
  const mobile::graphstore::GraphSchema* schema_;
  std::shared_ptr<mobile::graphstore::TreeShape::Resolver> resolver_;
};

}  // namespace velkor::graphql

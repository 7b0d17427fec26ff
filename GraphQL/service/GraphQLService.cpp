/*
 * Defines the plain query object, which keeps its own copies of the strings and parameters and
 * hands out views of them, and anchors the destructors of the service interfaces and hint records.
 */
#include "GraphQL/service/GraphQLService.h"

#include <utility>

namespace velkor::graphql {

// A destructor defined here, not in the header, gives the class one home for its vtable and type
// information in this library.
GraphQLCacheHintParams::~GraphQLCacheHintParams() = default;
GraphQLConsistencyHintParams::~GraphQLConsistencyHintParams() = default;
GraphQLPerfAbsoluteStartTime::~GraphQLPerfAbsoluteStartTime() = default;
GraphQLSourceHintSummaryInfo::~GraphQLSourceHintSummaryInfo() = default;

GraphQLService::Callbacks::~Callbacks() = default;
GraphQLService::~GraphQLService() = default;
GraphQLConsistency::~GraphQLConsistency() = default;
GraphQLQuery::~GraphQLQuery() = default;

// The schema pointer is kept unowned, so the schema must outlive the query and its clones; the
// resolver is shared.
SimpleGraphQLQuery::SimpleGraphQLQuery(
    std::string id, std::string persistedId, const Parameters& parameters, std::string text,
    const mobile::graphstore::GraphSchema* schema,
    const std::shared_ptr<mobile::graphstore::TreeShape::Resolver>& resolver)
    : id_(std::move(id)),
      persistedId_(std::move(persistedId)),
      parameters_(parameters),
      text_(std::move(text)),
      schema_(schema),
      resolver_(resolver) {}

SimpleGraphQLQuery::SimpleGraphQLQuery(const SimpleGraphQLQuery&) = default;
SimpleGraphQLQuery::~SimpleGraphQLQuery() = default;

// Views into the query's own strings, valid while it lives.
mobile::graphstore::util::StringPiece SimpleGraphQLQuery::queryId() const { return id_; }
mobile::graphstore::util::StringPiece SimpleGraphQLQuery::queryText() const { return text_; }
const GraphQLQuery::Parameters& SimpleGraphQLQuery::queryParameters() const { return parameters_; }
std::shared_ptr<mobile::graphstore::TreeShape::Resolver> SimpleGraphQLQuery::shapeResolver() const {
  return resolver_;
}

std::shared_ptr<GraphQLQuery> SimpleGraphQLQuery::clone() const {
  return std::make_shared<SimpleGraphQLQuery>(*this);
}

}  // namespace velkor::graphql

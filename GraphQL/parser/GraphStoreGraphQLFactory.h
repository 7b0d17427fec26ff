// Reads GraphQL answers (JSON text) into trees: the records of the answer's data, shaped by the
// query's resolver and typed by its schema. Answers are outside input: anything that does not
// fit the schema and the shape is an error, never a partial tree.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "GraphQL/parser/GraphQLParserExport.h"
#include "GraphQL/service/GraphQLQuery.h"
#include "GraphStore/NodeFactory.h"
#include "GraphStore/Tree.h"
#include "ferlan/Ferlan.h"

namespace velkor::mobile::graphstore::parser {

// The names the standard GraphQL schema gives: the root type of queries and the field that
// names a record's concrete type.
class GRAPHQLPARSER_EXPORT StandardSchemaMapping {
 public:
  static const StandardSchemaMapping& instance();
  const char* queryRootType() const { return "Query"; }
  const char* typeNameField() const { return "__typename"; }
};

class GRAPHQLPARSER_EXPORT GraphStoreGraphQLFactory {
 public:
  // Error domains of answers that cannot be read and of answers that report GraphQL errors.
  static constexpr const char* kAnswerDomain = "GraphQLAnswer";
  static constexpr const char* kGraphQLDomain = "GraphQL";

  // Both must outlive the factory.
  GraphStoreGraphQLFactory(const NodeFactory& nodes, const StandardSchemaMapping& mapping);

  struct Answer {
    std::shared_ptr<Tree> tree;                // set on success
    std::optional<ferlan::FerlanError> error;  // set on failure
  };
  // Never throws: a bad answer is an error of the domain kAnswerDomain.
  Answer parseAnswer(const graphql::GraphQLQuery& query, const std::string& body) const;

 private:
  const NodeFactory& nodes_;
  const StandardSchemaMapping& mapping_;
};

}  // namespace velkor::mobile::graphstore::parser

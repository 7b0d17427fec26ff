// Tree shapes from the field sets of named queries: a field set is the selection list of one
// query in the schema data; its resolver gives, per record type, the fields selected for it.
// The table of named field sets is what Java's resolvers look query names up in.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "GraphQL/schema/GraphQLSchemaExport.h"
#include "GraphStore/GraphSchema.h"
#include "GraphStore/TreeShape.h"

namespace velkor::graphql::schemadata {
struct NamedFieldSet;
}

// One query's selections in the schema data.
struct ZXGraphQLFieldSet;

namespace velkor::mobile::graphql {

class FragmentDescriptionCache;

// Requires: the schema data of `fieldSet` stays allocated while the resolver is used.
GRAPHQLSCHEMA_EXPORT std::shared_ptr<graphstore::TreeShape::Resolver> makeFieldSetResolver(
    const ZXGraphQLFieldSet* fieldSet, const graphstore::generated::GeneratedGraphSchema& schema,
    std::shared_ptr<FragmentDescriptionCache> cache);

}  // namespace velkor::mobile::graphql

namespace velkor::graphservice_jni {

// Query names with their field sets, sorted by name in byte order. The low 29 bits of
// `countWord` are the number of entries.
struct NamedFieldSetTable {
  struct Entry {
    const char* name;
    const ZXGraphQLFieldSet* fieldSet;  // may be null
  };
  uint32_t countWord = 0;
  const Entry* entries = nullptr;

  static constexpr uint32_t kCountMask = (1u << 29) - 1;
  uint32_t count() const { return countWord & kCountMask; }
};

// The table of the named queries of verified schema bytes. Requires: the bytes outlive it.
GRAPHQLSCHEMA_EXPORT std::shared_ptr<const NamedFieldSetTable> namedFieldSetTableOf(
    const uint8_t* data);

}  // namespace velkor::graphservice_jni

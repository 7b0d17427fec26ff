// The graph schema from FlatBuffers bytes (GraphSchemaData.fbs). The bytes are checked once,
// here: the buffer's structure, the type codes, and that every field names a known type.
// The schema refers into the bytes, which must stay allocated for as long as it is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>

#include "GraphQL/schema/GraphQLSchemaExport.h"
#include "GraphStore/GraphSchema.h"

namespace velkor::graphql::schemadata {
struct Schema;
}

namespace velkor::graphql::generated {

// Bytes that are not a valid schema.
class GRAPHQLSCHEMA_EXPORT SchemaDataError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
  ~SchemaDataError() override;
};

// Throws SchemaDataError for bytes that are not a valid schema.
GRAPHQLSCHEMA_EXPORT std::unique_ptr<mobile::graphstore::generated::GeneratedGraphSchema>
schemaFromLeakedFlatbufferData(const uint8_t* data, std::size_t length);

// The root of verified schema bytes (for the field sets of named queries).
GRAPHQLSCHEMA_EXPORT const schemadata::Schema* schemaRootOf(const uint8_t* data);

}  // namespace velkor::graphql::generated

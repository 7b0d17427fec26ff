// The sample schema decoded from its FlatBuffers bytes, its node factory, and queries of its
// named field sets, for tests that read GraphQL answers.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "GraphQL/schema/FieldSetResolver.h"
#include "GraphQL/schema/FlatBufferSchema.h"
#include "GraphQL/service/GraphQLQuery.h"
#include "GraphQL/tests/SchemaBytes.h"
#include "GraphStore/NodeFactory.h"

namespace graphqltest {

// Members build on one another in declaration order: the schema and the field set table are read
// from bytes_, and the node factory from the schema, so reordering them breaks construction.
// Queries carry a raw pointer to the schema and must not outlive the fixture.
class AnswerFixture {
 public:
  AnswerFixture()
      : bytes_(sampleSchemaBytes()),
        schema_(velkor::graphql::generated::schemaFromLeakedFlatbufferData(bytes_.data(),
                                                                           bytes_.size())),
        nodes_(*schema_),
        table_(velkor::graphservice_jni::namedFieldSetTableOf(bytes_.data())) {}

  // A query of the named field set ("Me" or "Friends").
  std::shared_ptr<velkor::graphql::SimpleGraphQLQuery> query(
      const std::string& name, const velkor::graphql::GraphQLQuery::Parameters& parameters = {}) {
    for (uint32_t i = 0; i < table_->count(); ++i) {
      if (name == table_->entries[i].name) {
        auto resolver = velkor::mobile::graphql::makeFieldSetResolver(table_->entries[i].fieldSet,
                                                                      *schema_, nullptr);
        // The text is the same stub selection for each name, as in "query Me { me { id } }"; the
        // named field set itself travels in the resolver.
        return std::make_shared<velkor::graphql::SimpleGraphQLQuery>(
            name, "", parameters, "query " + name + " { me { id } }", schema_.get(), resolver);
      }
    }
    return nullptr;
  }

  const velkor::mobile::graphstore::NodeFactory& nodes() const { return nodes_; }

 private:
  std::vector<uint8_t> bytes_;
  std::unique_ptr<velkor::mobile::graphstore::generated::GeneratedGraphSchema> schema_;
  velkor::mobile::graphstore::nodefactory::SchemaNodeFactory nodes_;
  std::shared_ptr<const velkor::graphservice_jni::NamedFieldSetTable> table_;
};

// Has no likeCount: the Me query asks for it on Page only, and this me is a User.
inline const char* kMeAnswer =
    R"({"data":{"me":{"id":"1","name":"Ann","age":33,"profile":{"bio":"hi"},"bestFriend":{"id":"2","name":"Bob"}}}})";
// The friends' ids come once as a JSON string, "2", and once as a JSON number, 3, so both forms of
// an ID are read.
inline const char* kFriendsAnswer =
    R"({"data":{"me":{"id":"1","name":"Ann","friends":[{"id":"2","name":"Bob"},{"id":3,"name":"Cy"}]}}})";

}  // namespace graphqltest

// A GraphQL server's answer body read against a query of the sample schema (the first byte
// picks "Me" or "Friends"): a tree or an error, never a crash.
#include <string>

#include "GraphQL/parser/GraphStoreGraphQLFactory.h"
#include "GraphQL/tests/AnswerFixture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using velkor::mobile::graphstore::parser::GraphStoreGraphQLFactory;
  using velkor::mobile::graphstore::parser::StandardSchemaMapping;
  if (size == 0) return 0;
  static graphqltest::AnswerFixture* fixture = new graphqltest::AnswerFixture;
  static const GraphStoreGraphQLFactory* factory =
      new GraphStoreGraphQLFactory(fixture->nodes(), StandardSchemaMapping::instance());
  static const auto me = fixture->query("Me");
  static const auto friends = fixture->query("Friends");
  const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  factory->parseAnswer(data[0] & 1 ? *friends : *me, body);
  return 0;
}

/*
 * Runs the parser on answers to two sample queries, "Me" and "Friends", and looks at the trees or
 * errors that come back. Good answers are checked field by field, bad ones by the domain of their
 * error, which tells a report from the server apart from a body that does not fit. The last test
 * cuts and changes the good answers by machine and checks only that the outcome is a tree or an
 * error, not both or neither.
 */
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "GraphQL/parser/GraphStoreGraphQLFactory.h"
#include "GraphQL/tests/AnswerFixture.h"
#include "GraphStore/TypeProxy.h"

namespace {

using namespace graphqltest;
using velkor::mobile::graphstore::FancyString;
using velkor::mobile::graphstore::ScalarProxy;
using velkor::mobile::graphstore::Tree;
using velkor::mobile::graphstore::parser::GraphStoreGraphQLFactory;
using velkor::mobile::graphstore::parser::StandardSchemaMapping;

// Gives "-" for a field that is missing, has no value or is not a string. The type code is checked
// before the cast, which would otherwise read a proxy of another type.
std::string stringField(const Tree& tree, const char* name) {
  auto field = tree.field(name);
  if (!field.proxy() || !field.proxy()->hasValue() || field.proxy()->typeChar() != 's') return "-";
  return static_cast<const ScalarProxy<FancyString>*>(field.proxy())->value();
}

class ParserTest : public ::testing::Test {
 protected:
  AnswerFixture fixture_;
  GraphStoreGraphQLFactory factory_{fixture_.nodes(), StandardSchemaMapping::instance()};
};

TEST_F(ParserTest, AnswerBecomesATreeShapedByTheQuery) {
  auto answer = factory_.parseAnswer(*fixture_.query("Me"), kMeAnswer);
  // On failure the parser's own message is printed; the error is set whenever the tree is not.
  ASSERT_TRUE(answer.tree) << answer.error->detail;
  EXPECT_STREQ(answer.tree->record()->typeName(), "Query");
  auto me = answer.tree->field("me").getTree();
  ASSERT_TRUE(me);
  EXPECT_STREQ(me->record()->typeName(), "User");
  EXPECT_EQ(me->record()->primaryKeyValue(), "1");
  EXPECT_EQ(stringField(*me, "name"), "Ann");
  EXPECT_EQ(static_cast<const ScalarProxy<int>*>(me->field("age").proxy())->value(), 33);
  auto profile = me->field("profile").getTree();
  ASSERT_TRUE(profile);
  EXPECT_EQ(stringField(*profile, "bio"), "hi");
  // The keyed user is in the tree's source, found by its key.
  EXPECT_TRUE(answer.tree->source()->fetchNode(me->record()->nodeKeyValue()));
}

TEST_F(ParserTest, ListsOfRecordsAndNumericIdentifiers) {
  auto answer = factory_.parseAnswer(*fixture_.query("Friends"), kFriendsAnswer);
  ASSERT_TRUE(answer.tree) << answer.error->detail;
  auto friends = answer.tree->field("me").getTree()->field("friends").getTreeVector();
  ASSERT_TRUE(friends);
  ASSERT_EQ(friends->size(), 2u);
  EXPECT_EQ(stringField(*(*friends)[0], "name"), "Bob");
  // Keys are compared as text: an identifier that comes as a number is turned into its digits.
  EXPECT_EQ((*friends)[1]->record()->primaryKeyValue(), "3");
}

TEST_F(ParserTest, ReportedErrorsAndAnswersThatDoNotFit) {
  auto reported = factory_.parseAnswer(*fixture_.query("Me"),
                                       R"({"data":null,"errors":[{"message":"no such user"}]})");
  ASSERT_TRUE(reported.error);
  EXPECT_EQ(reported.error->domain, "GraphQL");
  EXPECT_EQ(reported.error->detail, "no such user");

  // The first three fail before a record is made. The others break one rule each, such as a list
  // where the root object belongs, an age of 4294967296 (too large for an int), a boolean
  // identifier, a "Page" where a user is declared, text after the end of the JSON, and a byte that
  // is not valid UTF-8.
  const char* bad[] = {
      "",
      "[]",
      "{}",
      R"({"data":[]})",
      R"({"data":{"me":5}})",
      R"({"data":{"me":{"id":"1","age":"old"}}})",
      R"({"data":{"me":{"id":"1","age":4294967296}}})",
      R"({"data":{"me":{"id":"1","age":1.5}}})",
      R"({"data":{"me":{"id":true}}})",
      R"({"data":{"me":{"id":"1","profile":[1]}}})",
      R"({"data":{"me":{"id":"1","profile":{"bio":5}}}})",
      R"({"data":{"me":{"__typename":"Page","id":"1"}}})",
      R"({"data":{"me":{"id":"1"}}} trailing)",
      "{\"data\":{\"me\":{\"name\":\"\xff\"}}}",
  };
  for (const char* body : bad) {
    auto answer = factory_.parseAnswer(*fixture_.query("Me"), body);
    EXPECT_FALSE(answer.tree) << body;
    ASSERT_TRUE(answer.error) << body;
    // Not "GraphQL": that domain is kept for errors the server reports itself.
    EXPECT_EQ(answer.error->domain, "GraphQLAnswer") << body;
  }
  // The body is a good one here, so the error comes from the query, which is built with null for
  // its last two arguments.
  auto noSchema = std::make_shared<velkor::graphql::SimpleGraphQLQuery>(
      "Me", "", velkor::graphql::GraphQLQuery::Parameters{}, "q", nullptr, nullptr);
  EXPECT_TRUE(factory_.parseAnswer(*noSchema, kMeAnswer).error);
}

// Every truncation of good answers is an error; random changes are an error or a tree, never a
// crash (the sanitizer build runs this too).
TEST_F(ParserTest, TruncatedAndMutatedAnswers) {
  auto me = fixture_.query("Me");
  auto friends = fixture_.query("Friends");
  for (const auto& [query, good] : {std::make_pair(me, std::string(kMeAnswer)),
                                    std::make_pair(friends, std::string(kFriendsAnswer))}) {
    // Goes from the empty text to the answer without its last character; the whole answer is not
    // tried, since it would give a tree.
    for (size_t cut = 0; cut < good.size(); ++cut) {
      auto answer = factory_.parseAnswer(*query, good.substr(0, cut));
      EXPECT_FALSE(answer.tree) << cut;
      EXPECT_TRUE(answer.error) << cut;
    }
  }
  // A fixed seed makes the same changes on each run, so a failure can be repeated.
  std::mt19937 random(35);
  // Mostly characters that mean something in JSON, so that many changes still reach the reader;
  // the last byte is not valid UTF-8.
  const std::string alphabet = "{}[]\":,0123456789.-eE truefalsnl\\u\xff";
  int trees = 0;
  for (int i = 0; i < 10000; ++i) {
    // Odd rounds use "Me" and even ones "Friends"; the call below picks the query by the same
    // test, so body and query belong together.
    std::string body = (i % 2) ? kMeAnswer : kFriendsAnswer;
    const int changes = 1 + static_cast<int>(random() % 3);
    for (int c = 0; c < changes; ++c) {
      // Needs a body that is not empty. At most three characters are removed in a round, far fewer
      // than the answers have.
      const size_t at = random() % body.size();
      switch (random() % 3) {
        case 0:
          body[at] = alphabet[random() % alphabet.size()];
          break;
        case 1:
          body.erase(at, 1);
          break;
        default:
          body.insert(at, 1, alphabet[random() % alphabet.size()]);
      }
    }
    auto answer = factory_.parseAnswer(*((i % 2) ? me : friends), body);
    // Exactly one of the two is set: unequal truth values rule out both and neither.
    EXPECT_NE(static_cast<bool>(answer.tree), static_cast<bool>(answer.error));
    trees += answer.tree ? 1 : 0;
  }
  // Some changes, such as a different letter within a name, leave a good answer. If no tree ever
  // came out, the loop would have tested only the failing paths.
  EXPECT_GT(trees, 0);
}

}  // namespace

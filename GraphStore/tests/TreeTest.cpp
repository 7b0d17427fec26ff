/*
 * Builds small graphs in memory and checks how trees read them back: field lookup, iteration,
 * nested trees and lists, and the merge of records that share a key. Some tests go through
 * TreeBuilder, where the shape names the fields and the record holds the values, and moveResult
 * ends the building. Others pair a record, a source and a shape by hand, to leave a gap between
 * them on purpose. Field proxies come back untyped, so a check casts to the type it knows the
 * field was set with.
 */
#include <gtest/gtest.h>

#include "GraphFixture.h"
#include "GraphStore/Exception.h"
#include "GraphStore/TreeBuilder.h"
#include "GraphStore/util/RecordsExtractor.h"
#include "testing/recorders/JotlogRecorder.h"

namespace {

using namespace graphtest;

class TreeTest : public ::testing::Test {
 protected:
  // A user tree with the scalar fields name and age set.
  std::unique_ptr<TreeBuilder> userBuilder(const std::string& id, const std::string& name,
                                           int age) {
    // Shape and record are filled separately: the loop only declares the fields, the setters below
    // give them values. The builder is handed back unfinished so that a test can still attach
    // nested trees before moveResult.
    auto builder = std::make_unique<TreeBuilder>(graph_.metadata("User"));
    for (const char* field : {"id", "name", "age"}) builder->shapeBuilder().add(scalar(field));
    Graph::setString(*builder->record(), "id", id);
    Graph::setString(*builder->record(), "name", name);
    Graph::setInt(*builder->record(), "age", age);
    return builder;
  }

  // The tree must have a string field called name: the cast is unchecked, and field() gives a null
  // proxy for a name it can't find.
  static std::string nameOf(const Tree& tree) {
    const auto* proxy = tree.field("name").proxy();
    return static_cast<const ScalarProxy<FancyString>*>(proxy)->value();
  }

  Graph graph_;
};

TEST_F(TreeTest, BuiltTreesReadBackFieldByField) {
  // Bob is used twice below, as bestFriend and inside friends, so the source count can show that
  // one key is held once.
  auto friendTree = userBuilder("2", "Bob", 40)->moveResult();
  auto profileBuilder = TreeBuilder(graph_.metadata("Profile"));
  profileBuilder.shapeBuilder().add(scalar("bio"));
  Graph::setString(*profileBuilder.record(), "bio", "hello");
  auto profileTree = profileBuilder.moveResult();

  auto builder = userBuilder("1", "Ann", 30);
  builder->setTree("bestFriend", friendTree);
  builder->setTree("profile", profileTree);
  builder->setTreeList("friends", {userBuilder("3", "Cy", 20)->moveResult(), friendTree});
  auto tree = builder->moveResult();

  EXPECT_EQ("Ann", nameOf(*tree));
  auto age = tree->field("age");
  // Field types come back as plain numbers. In this test 3 goes with the int age, 5 with the
  // string name, 11 with a single nested tree and 12 with a list of trees.
  EXPECT_EQ(3, age.fieldType());
  EXPECT_EQ("age", age.fieldName().str());
  EXPECT_EQ("age", age.aliasName().str());
  EXPECT_EQ(30, static_cast<const ScalarProxy<int>*>(age.proxy())->value());
  EXPECT_EQ(5, tree->field("name").fieldType());

  auto bestFriend = tree->field("bestFriend");
  EXPECT_EQ(11, bestFriend.fieldType());
  auto bob = bestFriend.getTree();
  ASSERT_TRUE(bob);
  EXPECT_EQ("Bob", nameOf(*bob));
  EXPECT_EQ(40, static_cast<const ScalarProxy<int>*>(bob->field("age").proxy())->value());

  auto profile = tree->field("profile").getTree();
  ASSERT_TRUE(profile);
  // A profile has no key, so it adds nothing to the source count below: Ann, Bob and Cy make 3,
  // though four nested trees were attached.
  EXPECT_FALSE(profile->record()->hasPrimaryKey());
  EXPECT_EQ("hello",
            static_cast<const ScalarProxy<FancyString>*>(profile->field("bio").proxy())->value());

  auto friends = tree->field("friends");
  EXPECT_EQ(12, friends.fieldType());
  auto list = friends.getTreeVector();
  ASSERT_TRUE(list);
  ASSERT_EQ(2u, list->size());
  EXPECT_EQ("Cy", nameOf(*(*list)[0]));
  EXPECT_EQ("Bob", nameOf(*(*list)[1]));

  // Keyed nested records are held by key in the tree's source.
  EXPECT_EQ(3, tree->source()->size());
  // Asking a string field for a tree throws, whereas an unknown field name, just below, gives an
  // empty field with a null proxy and type 0.
  EXPECT_THROW(tree->field("name").getTree(), MismatchException);
  auto missing = tree->field("nothing");
  EXPECT_EQ(nullptr, missing.proxy());
  EXPECT_EQ(0, missing.fieldType());
  EXPECT_TRUE(missing.fieldName().empty());
}

// The id is on the record but not in the shape. It is still found, with a null source and a null
// shape field, so code that handles a field can't count on either being there.
TEST_F(TreeTest, PrimaryKeyFieldAnswersWithoutTheShape) {
  auto builder = TreeBuilder(graph_.metadata("User"));
  builder.shapeBuilder().add(scalar("name"));
  Graph::setString(*builder.record(), "id", "7");
  Graph::setString(*builder.record(), "name", "Ann");
  auto tree = builder.moveResult();
  auto id = tree->field("id");
  ASSERT_NE(nullptr, id.proxy());
  EXPECT_EQ("7", static_cast<const ScalarProxy<FancyString>*>(id.proxy())->value());
  EXPECT_EQ(nullptr, id.source());
  EXPECT_EQ(nullptr, id.shapeField());
}

TEST_F(TreeTest, IterationSkipsUnsetFields) {
  auto record = graph_.make("User");
  Graph::setString(*record, "id", "1");
  Graph::setString(*record, "name", "a");
  Graph::setInt(*record, "age", 1);
  record->fieldByChar("score", 'd');  // present but unset
  // The shape also names verified, which the record never got at all, so the four entries cover
  // set, unset and absent fields. Two of them remain.
  Tree tree(record, sourceOf({}),
            shapeOf({scalar("age"), scalar("name"), scalar("score"), scalar("verified")}));
  std::vector<std::string> seen;
  for (const auto& field : tree) seen.push_back(field.aliasName().str());
  // Comparing vectors checks the order too. Age before name fits both the order given to shapeOf
  // and the alphabet, so this test doesn't tell the two apart.
  EXPECT_EQ((std::vector<std::string>{"age", "name"}), seen);
}

TEST_F(TreeTest, NullNestedTreeAndList) {
  auto builder = userBuilder("1", "Ann", 1);
  builder->setTree("bestFriend", nullptr);
  builder->setTreeList("friends");
  auto tree = builder->moveResult();
  auto bestFriend = tree->field("bestFriend");
  EXPECT_EQ(11, bestFriend.fieldType());
  // A reference set to null counts as set but has no value. getTree then returns null instead of
  // throwing, because the field is of the right type.
  EXPECT_TRUE(bestFriend.proxy()->isSet());
  EXPECT_FALSE(bestFriend.proxy()->hasValue());
  EXPECT_FALSE(bestFriend.getTree());
  EXPECT_EQ(12, tree->field("friends").fieldType());
  EXPECT_FALSE(tree->field("friends").getTreeVector());
}

TEST_F(TreeTest, ListsLeaveOutRecordsTheSourceLacks) {
  auto root = graph_.node("Story", "s");
  // These list entries are given no names. The names are on the source's records, so a name read
  // through the list shows that the entry was looked up by key.
  Graph::setList(*root, "likers",
                 {graph_.node("User", "1"), graph_.node("User", "2"), graph_.node("User", "3")});
  auto source = sourceOf({root, graph_.user("1", "a"), graph_.user("3", "c")});
  Tree tree(root, source, shapeOf({nested("likers", shapeOf({scalar("name")}))}));
  auto likers = tree.field("likers").getTreeVector();
  // User 2 is missing from the source, so three entries give two trees and user 3 moves up to
  // index 1.
  ASSERT_EQ(2u, likers->size());
  EXPECT_EQ("c", nameOf(*(*likers)[1]));
}

TEST_F(TreeTest, MoveResultMergesTheRootWithItsCopyFromNestedTrees) {
  // Bob's tree holds Ann (as his best friend) with her age; Ann's own tree adds her name.
  auto annInBob = TreeBuilder(graph_.metadata("User"));
  annInBob.shapeBuilder().add(scalar("age"));
  Graph::setString(*annInBob.record(), "id", "1");
  Graph::setInt(*annInBob.record(), "age", 30);
  auto bob = userBuilder("2", "Bob", 40);
  // This makes a cycle once Ann's own tree is built: Ann points to Bob, whose tree already holds a
  // record with key 1.
  bob->setTree("bestFriend", annInBob.moveResult());
  auto bobTree = bob->moveResult();

  auto ann = TreeBuilder(graph_.metadata("User"));
  ann.shapeBuilder().add(scalar("name"));
  Graph::setString(*ann.record(), "id", "1");
  Graph::setString(*ann.record(), "name", "Ann");
  ann.setTree("bestFriend", bobTree);
  auto annTree = ann.moveResult();
  EXPECT_EQ("Ann", Graph::stringOf(annTree->record(), "name"));
  EXPECT_EQ(30, Graph::intOf(annTree->record(), "age"));
  // This compares pointers, not contents: the root and the record found under its key must be one
  // object, or the two could drift apart.
  EXPECT_EQ(annTree->record(), annTree->source()->fetchNode(graph_.key("User", "1")));
}

// A shape field whose resolve gives no shape for any type name, which is the case the extractor
// has to report.
class NullResolverField : public TreeShape::Field {
 public:
  std::shared_ptr<TreeShape> resolve(const util::StringPiece&) override { return nullptr; }
  util::StringPiece fieldName() override { return "likers"; }
  util::StringPiece aliasName() override { return "likers"; }
};

TEST_F(TreeTest, ExtractorLogsABadResolver) {
  auto root = graph_.node("Story", "s");
  Graph::setList(*root, "likers", {graph_.node("User", "1")});
  auto source = sourceOf({graph_.user("1", "a")});
  // The recorder is created before the extractor, so a message logged at any point of the
  // extraction is caught.
  testsupport::JotlogRecorder log;
  util::RecordsExtractor extractor(
      static_cast<const RecordVectorSourceProxy*>(root->findField("likers")), *source,
      std::make_shared<NullResolverField>());
  auto pair = extractor.next();
  ASSERT_TRUE(pair);
  EXPECT_EQ("a", Graph::stringOf(pair->first, "name"));
  // The record is still handed out, with a null shape beside it, so a caller of next() must check
  // the second half of the pair.
  EXPECT_FALSE(pair->second);
  EXPECT_FALSE(extractor.next());
  auto records = log.records();
  ASSERT_EQ(1u, records.size());
  EXPECT_EQ(jotlog::ERROR, records[0].severity);
  EXPECT_EQ(0u, records[0].message.find("bad resolver: "));
  // The message carries the name of the field's class, so renaming NullResolverField means
  // changing this text as well.
  EXPECT_NE(std::string::npos, records[0].message.find("NullResolverField"));
  EXPECT_NE(std::string::npos, records[0].file.find("GraphStore/util/RecordsExtractor"));
}

TEST_F(TreeTest, SubfragmentsListEveryKeyedRecordWithMergedShapes) {
  auto story = graph_.node("Story", "s");
  auto author = graph_.user("1", "Ann", 30);
  auto profile = graph_.make("Profile");
  Graph::setRef(*profile, "homepage", graph_.node("Page", "p"));
  Graph::setRef(*author, "profile", profile);
  Graph::setRef(*story, "author", author);
  // Ann is reached twice, as author and as liker, each time with a different shape. Her entry must
  // join name and profile from the first with age from the second.
  Graph::setList(*story, "likers", {author, graph_.node("User", "2")});
  auto source = sourceOf({story, author, graph_.user("2", "Bob"), graph_.node("Page", "p")});

  auto shape = shapeOf(
      {scalar("title"),
       nested(
           "author",
           shapeOf({scalar("name"),
                    nested("profile", shapeOf({nested("homepage", shapeOf({scalar("name")}))}))})),
       nested("likers", shapeOf({scalar("age")}))});
  auto found = util::extractRecordsAndSubfragments(story, shape, *source);
  std::map<std::string, std::vector<std::string>> byId;
  for (const auto& [record, merged] : found) {
    auto& fields = byId[std::string(record->typeName()) + ":" + record->primaryKeyValue()];
    for (const auto& field : merged->fields()) fields.push_back(field->aliasName().str());
  }
  // The profile has no key and gets no row, yet the walk goes through it to reach the page. Field
  // names are in alphabetical order here: the story's shape was given as title, author, likers and
  // comes back as author, likers, title.
  std::map<std::string, std::vector<std::string>> expected{
      {"Story:s", {"author", "likers", "title"}},
      {"User:1", {"age", "name", "profile"}},
      {"User:2", {"age"}},
      {"Page:p", {"name"}}};
  EXPECT_EQ(expected, byId);
}

}  // namespace

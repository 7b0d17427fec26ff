/*
 * Checks how tree shapes are put together: fields pair an alias with a name and a resolver, a
 * builder sorts them into a shape, and merging combines shapes or resolvers into a union of their
 * selections. Many checks compare addresses, because empty and single-input cases must hand back
 * an existing object, and because some fields point at the caller's characters. Small helpers
 * build the shapes and list their aliases in stored order.
 */
#include <gtest/gtest.h>

#include "GraphStore/TreeShapeUtil.h"
#include "graphkit/Optimizations.h"

namespace {

using namespace velkor::mobile::graphstore;
using util::StringPiece;

// Callers mostly pass a literal, so the string is a temporary and the field has to keep its own
// text. With no shape given, the field resolves to the shared empty shape.
std::shared_ptr<TreeShape::Field> scalar(const std::string& name) {
  return TreeShapeUtil::makeInlineField(TreeShapeUtil::InlineField(name));
}

std::shared_ptr<TreeShape> shapeOf(std::vector<std::shared_ptr<TreeShape::Field>> fields) {
  TreeShapeBuilder builder;
  for (const auto& field : fields) builder.add(field);
  return builder.build();
}

std::vector<std::string> aliases(const std::shared_ptr<TreeShape>& shape) {
  std::vector<std::string> names;
  for (const auto& field : shape->fields()) names.push_back(field->aliasName().str());
  return names;
}

// Gives a fixed shape for one type name and the empty shape for every other.
class TypeResolver : public TreeShape::Resolver {
 public:
  TypeResolver(std::string type, std::shared_ptr<TreeShape> shape)
      : type_(std::move(type)), shape_(std::move(shape)) {}
  // Other types get the shared empty object, which lets the merge test check by address that
  // nothing was added for them.
  std::shared_ptr<TreeShape> resolve(const StringPiece& typeName) override {
    return typeName == StringPiece(type_) ? shape_ : TreeShapeUtil::emptyShape();
  }

 private:
  std::string type_;
  std::shared_ptr<TreeShape> shape_;
};

TEST(TreeShapeTest, FindIsExactByAlias) {
  auto shape = shapeOf({scalar("name"), scalar("age"), scalar("id")});
  // Added as name, age, id but returned in alias order, so tests must list expected aliases
  // sorted.
  EXPECT_EQ((std::vector<std::string>{"age", "id", "name"}), aliases(shape));
  ASSERT_TRUE(shape->find("age"));
  EXPECT_EQ("age", shape->find("age")->fieldName().str());
  // The misses cover a prefix of "age", a longer word starting with it, the empty alias and one
  // that sorts after the last entry.
  for (const char* miss : {"ag", "ages", "", "zzz"}) EXPECT_FALSE(shape->find(miss)) << miss;

  auto empty = TreeShapeBuilder().build();
  // A builder without fields makes an empty shape of its own. Code must therefore test empty() and
  // not compare with the shared emptyShape(), whose debug name also differs.
  EXPECT_NE(empty.get(), TreeShapeUtil::emptyShape().get());
  EXPECT_TRUE(empty->empty());
  EXPECT_EQ("", empty->debugName());
  EXPECT_FALSE(empty->find("age"));
}

TEST(TreeShapeTest, BuilderKeepsTheFieldAddedLast) {
  auto first = scalar("b");
  // Same alias as the first field but a separate object, so the address check below can tell which
  // of the two was kept.
  auto second = TreeShapeUtil::asField(TreeShapeUtil::emptyResolver(), std::string("b"));
  auto shape = shapeOf({first, scalar("a"), second});
  EXPECT_EQ((std::vector<std::string>{"a", "b"}), aliases(shape));
  EXPECT_EQ(second.get(), shape->find("b").get());
}

TEST(TreeShapeTest, EmptyShapeAndResolver) {
  auto empty = TreeShapeUtil::emptyShape();
  // Repeated calls must return the same object, since merging and scalar fields are checked
  // against it by address.
  EXPECT_EQ(empty.get(), TreeShapeUtil::emptyShape().get());
  EXPECT_EQ("empty", empty->debugName());
  EXPECT_TRUE(empty->fields().empty());
  EXPECT_TRUE(empty->empty());
  EXPECT_EQ(&empty->fields(), &TreeShapeUtil::emptyShape()->fields());
  EXPECT_EQ(empty.get(), TreeShapeUtil::emptyResolver()->resolve("Anything").get());
  EXPECT_EQ(empty.get(), scalar("x")->resolve("User").get());
  EXPECT_EQ(TreeShapeUtil::emptyResolver().get(), TreeShapeUtil::emptyResolver().get());
}

TEST(TreeShapeTest, FieldNames) {
  auto owning = TreeShapeUtil::asField(TreeShapeUtil::emptyResolver(), std::string());
  EXPECT_TRUE(owning->fieldName().empty());
  EXPECT_TRUE(owning->aliasName().empty());

  // These strings are named locals because asField, when given alias and name separately, can keep
  // pointers to their characters instead of copying. They must outlive the fields.
  const std::string alias = "friendName";
  const std::string name = "name";
  // The alias comes first and the field name second. Swapped arguments would still compile, as
  // both are strings.
  auto aliased = TreeShapeUtil::asField(TreeShapeUtil::emptyResolver(), alias, name);
  EXPECT_EQ("name", aliased->fieldName().str());
  EXPECT_EQ("friendName", aliased->aliasName().str());
  auto same = TreeShapeUtil::asField(TreeShapeUtil::emptyResolver(), name, name);
  EXPECT_EQ("name", same->fieldName().str());
  EXPECT_EQ("name", same->aliasName().str());
  auto emptyField = TreeShapeUtil::emptyField(alias, name);
  EXPECT_EQ("name", emptyField->fieldName().str());
  EXPECT_EQ("friendName", emptyField->aliasName().str());
  EXPECT_TRUE(emptyField->resolve("User")->empty());
}

// What the process-wide resolver switch changes: a field whose alias is its name keeps one name
// piece, so both names are the same characters, while an alias of its own stays apart.
TEST(TreeShapeTest, TheResolverSwitchGivesAFieldNamedByItsAliasOneNamePiece) {
  // The address checks below hold when the switch is on, so the test stops here if it is off.
  ASSERT_TRUE(gs_getOptimizedResolverToField());
  const std::string name = "name";
  // Equal text in a separate buffer: comparing data() then shows which string the field kept. It
  // is the one passed as the name, not the one passed as the alias.
  const std::string sameText = "name";
  auto same = TreeShapeUtil::asField(TreeShapeUtil::emptyResolver(), sameText, name);
  EXPECT_EQ(same->fieldName().data(), same->aliasName().data());
  EXPECT_EQ(name.data(), same->aliasName().data());
  const std::string alias = "friendName";
  auto aliased = TreeShapeUtil::asField(TreeShapeUtil::emptyResolver(), alias, name);
  EXPECT_EQ(alias.data(), aliased->aliasName().data());
  EXPECT_EQ(name.data(), aliased->fieldName().data());
}

TEST(TreeShapeTest, ResolversGiveTheirShapes) {
  auto inner = shapeOf({scalar("name")});
  // A universal resolver ignores the type name, so User and Page get the very same shape object.
  auto universal = TreeShapeUtil::asUniversalResolver(inner);
  EXPECT_EQ(inner.get(), universal->resolve("User").get());
  EXPECT_EQ(inner.get(), universal->resolve("Page").get());
  auto field = TreeShapeUtil::makeInlineField(TreeShapeUtil::InlineField("friend", inner));
  EXPECT_EQ(inner.get(), field->resolve("User").get());
}

TEST(TreeShapeTest, MergeOfResolvers) {
  // Merging no resolvers gives the shared empty one, and merging a single resolver returns it
  // unchanged without a wrapper.
  EXPECT_EQ(TreeShapeUtil::emptyResolver().get(),
            TreeShapeUtil::merge(std::vector<std::shared_ptr<TreeShape::Resolver>>{}).get());
  auto one = TreeShapeUtil::asUniversalResolver(shapeOf({scalar("a")}));
  EXPECT_EQ(one.get(),
            TreeShapeUtil::merge(std::vector<std::shared_ptr<TreeShape::Resolver>>{one}).get());

  auto forUser = std::make_shared<TypeResolver>("User", shapeOf({scalar("name"), scalar("age")}));
  auto forPage = std::make_shared<TypeResolver>("Page", shapeOf({scalar("likeCount")}));
  auto alsoUser = std::make_shared<TypeResolver>("User", shapeOf({scalar("id"), scalar("name")}));
  // The merged resolver asks its parts by type. For User, {name, age} and {id, name} join to age,
  // id, name with the shared field listed once, and forPage adds nothing because it answers with
  // the empty shape.
  auto merged = TreeShapeUtil::merge(
      std::vector<std::shared_ptr<TreeShape::Resolver>>{forUser, forPage, alsoUser});
  EXPECT_EQ((std::vector<std::string>{"age", "id", "name"}), aliases(merged->resolve("User")));
  EXPECT_EQ((std::vector<std::string>{"likeCount"}), aliases(merged->resolve("Page")));
  // Only empty shapes for a type: the empty shape object itself.
  EXPECT_EQ(TreeShapeUtil::emptyShape().get(), merged->resolve("Story").get());
}

TEST(TreeShapeTest, MergeOfShapesIsAUnionOfSelections) {
  EXPECT_EQ(TreeShapeUtil::emptyShape().get(),
            TreeShapeUtil::merge(std::vector<std::shared_ptr<TreeShape>>{}).get());
  auto single = shapeOf({scalar("a")});
  EXPECT_EQ(single.get(),
            TreeShapeUtil::merge(std::vector<std::shared_ptr<TreeShape>>{single}).get());

  const std::string alias = "x", firstName = "first", secondName = "second";
  // Both shapes use the alias "x" for different field names with different selections, which
  // forces the merge to settle a conflict.
  auto first =
      shapeOf({TreeShapeUtil::asField(TreeShapeUtil::asUniversalResolver(shapeOf({scalar("a")})),
                                      alias, firstName),
               scalar("only1")});
  auto second =
      shapeOf({TreeShapeUtil::asField(TreeShapeUtil::asUniversalResolver(shapeOf({scalar("b")})),
                                      alias, secondName),
               scalar("only2")});
  // The empty shape in the middle must leave the result as it would be without it.
  auto merged = TreeShapeUtil::merge(
      std::vector<std::shared_ptr<TreeShape>>{first, TreeShapeUtil::emptyShape(), second});
  EXPECT_EQ((std::vector<std::string>{"only1", "only2", "x"}), aliases(merged));
  auto x = merged->find("x");
  // On a clash the field name comes from the earlier shape, the reverse of the builder, where the
  // field added last wins. The selections under the alias are still joined, giving a and b, so the
  // order of the inputs matters for names but not for what is selected here.
  EXPECT_EQ("first", x->fieldName().str());
  EXPECT_EQ((std::vector<std::string>{"a", "b"}), aliases(x->resolve("User")));
  EXPECT_EQ("", merged->debugName());
}

}  // namespace

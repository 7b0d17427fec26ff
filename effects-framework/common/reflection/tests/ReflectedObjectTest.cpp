/*
 * Tests ReflectedObj handles on a small scene in which Label derives from Sprite and Sprite from
 * Node. The handles either own a heap object or view one on the test's stack, and the tests check
 * what each kind deletes, how names resolve through the parents and which change callback runs.
 * Deletions and callbacks are recorded in static state shared by the tests, so every expected
 * count is relative to the reset in SetUp().
 */
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "effects-framework/common/reflection/ReflectedObject.h"
#include "effects-framework/common/reflection/tests/SceneTypes.h"
#include "testing/recorders/SoftErrorRecorder.h"

namespace plimo::fx::scripting::reflection {
namespace {

using namespace testing;  // NOLINT: the scene fixture
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class ReflectedObjectTest : public ::testing::Test {
 protected:
  // GoogleTest makes a new fixture, and with it a new types_, for each test, but the static
  // counter and log would carry over without this reset.
  void SetUp() override {
    Node::deleted = 0;
    ChangeLog::clear();
  }
  TypeSystemPtr types_ = buildSceneTypes();
};

TEST_F(ReflectedObjectTest, OwningHandlesDeleteOnceAndViewsNever) {
  {
    ReflectedObj owner = makeLabel(types_);
    { ReflectedObj view(owner); }
    // The copy made from the owner was only a view, so its end in the inner block deleted nothing.
    EXPECT_EQ(Node::deleted, 0);
    ReflectedObj moved(std::move(owner));
    EXPECT_TRUE(owner.isEmpty());  // NOLINT: moved-from on purpose
    EXPECT_EQ(Node::deleted, 0);
  }
  // Three handles have referred to the object, yet it is deleted once, by the one that held
  // ownership last.
  EXPECT_EQ(Node::deleted, 1);

  auto* orphan = new Label();
  // The constructor is expected to refuse id 99 without taking ownership. The count stays at 1,
  // and the test has to delete the object itself.
  EXPECT_THROW(ReflectedObj(types_, 99, orphan, nullptr, deleteAs<Label>), ReflectionError);
  EXPECT_EQ(Node::deleted, 1);
  delete orphan;
}

TEST_F(ReflectedObjectTest, MoveAssignmentReleasesTheTargetsObject) {
  ReflectedObj target = makeLabel(types_);
  ReflectedObj source = makeLabel(types_);
  void* kept = source.getObject();
  // The object the target owned is deleted during the assignment, and the source's object moves
  // over at the same address.
  target = std::move(source);
  EXPECT_EQ(Node::deleted, 1);
  EXPECT_EQ(target.getObject(), kept);
  EXPECT_TRUE(source.isEmpty());  // NOLINT: moved-from on purpose
  // Assigning an empty handle is a way to release the object held.
  target = ReflectedObj();
  EXPECT_EQ(Node::deleted, 2);

  // A view target loses nothing.
  Label label;
  ReflectedObj view(types_, kLabelId, &label);
  // The view pointed at a label on the stack, which must not be deleted, so the count stays at 2.
  // From here on the handle owns the new label and deletes it at the end of the test.
  view = makeLabel(types_);
  EXPECT_EQ(Node::deleted, 2);
}

TEST_F(ReflectedObjectTest, PropertiesWalkTheChainAndNotifyTheOwnClass) {
  Label label;
  ReflectedObj handle(types_, kLabelId, &label);
  // "name" belongs to Node, two levels above Label, and still holds its initial value.
  EXPECT_EQ(std::get<std::string>(handle.get("name")), "node");
  handle.set("name", std::string("title"));
  handle.set("text", std::string("hello"));
  EXPECT_EQ(label.name, "title");
  EXPECT_EQ(label.text, "hello");
  // The label's callback, not the node's, with each property's id.
  EXPECT_THAT(ChangeLog::label, ElementsAre(std::make_pair<void*, int>(&label, 1),
                                            std::make_pair<void*, int>(&label, 4)));
  EXPECT_TRUE(ChangeLog::node.empty());

  // No id: no callback; a failing setter: no callback either.
  handle.set("layer", 3.0);
  EXPECT_EQ(label.layer, 3);
  // Null clears the optional, whereas the number before it filled it.
  handle.set("layer", nullptr);
  EXPECT_FALSE(label.layer.has_value());
  EXPECT_THROW(handle.set("frame", std::string("x")), ReflectionError);
  // Still the two entries from "name" and "text": neither the two sets of "layer" nor the failed
  // set of "frame" added one.
  EXPECT_EQ(ChangeLog::label.size(), 2u);

  Node node;
  ReflectedObj nodeHandle(types_, kNodeId, &node);
  // The same kind of property set through a Node handle reaches Node's callback, so the class of
  // the handle decides, not the class that defines the property.
  nodeHandle.set("opacity", 0.5);
  EXPECT_THAT(ChangeLog::node, ElementsAre(std::make_pair<void*, int>(&node, 2)));

  // Enum values cross the boundary as their registered names, in both directions.
  handle.set("blend", std::string("ADD"));
  EXPECT_EQ(label.blend, Blend::Add);
  EXPECT_EQ(std::get<std::string>(handle.get("blend")), "ADD");
}

TEST_F(ReflectedObjectTest, MethodsReceiveTheCastObject) {
  Label label;
  ReflectedObj handle(types_, kLabelId, &label);
  // The method returns the previous name, so the result is "node" while the label already carries
  // the new one.
  EXPECT_EQ(std::get<std::string>(handle.call("rename", {std::string("renamed")})), "node");
  EXPECT_EQ(label.name, "renamed");
  EXPECT_EQ(std::get<double>(handle.call("scale", {0.5})), 0.5);
  // The string argument selects another overload than the number did. Its result contains the name
  // set by the rename above, which shows that the receiver is this label.
  EXPECT_EQ(std::get<std::string>(handle.call("scale", {std::string("!")})), "renamed!");
  EXPECT_EQ(std::get<std::string>(handle.call("shout", {std::string("hey")})), "hey!");
}

TEST_F(ReflectedObjectTest, KeysAndDescription) {
  Label label;
  label.text = "";
  ReflectedObj handle(types_, kLabelId, &label);
  std::vector<std::string> keys = handle.keys();
  // Label's own names, then Sprite's, then Node's; properties before methods.
  const std::vector<std::string> expectedProperties = {
      "text", "self", "frame", "layer", "blend", "name", "opacity", "secret", "kind"};
  // Nine properties and four methods make 13 keys: 0 to 1 are Label's properties, 2 to 4 Sprite's,
  // 5 to 8 Node's, 9 to 10 Label's methods, then one method each from Sprite and Node.
  ASSERT_EQ(keys.size(), expectedProperties.size() + 4);
  EXPECT_THAT(std::vector<std::string>(keys.begin(), keys.begin() + 2),
              ::testing::UnorderedElementsAre("text", "self"));
  EXPECT_THAT(std::vector<std::string>(keys.begin() + 2, keys.begin() + 5),
              ::testing::UnorderedElementsAre("frame", "layer", "blend"));
  EXPECT_THAT(std::vector<std::string>(keys.begin() + 9, keys.begin() + 11),
              ::testing::UnorderedElementsAre("shout", "describeText"));
  EXPECT_EQ(keys[11], "scale");
  EXPECT_EQ(keys[12], "rename");

  const std::string text = handle.describe();
  EXPECT_THAT(text, ::testing::StartsWith("Label {\n  Properties:\n"));
  EXPECT_THAT(text, HasSubstr("    kind: node\n"));
  EXPECT_THAT(text, HasSubstr("    secret\n"));  // write-only: no value text
  EXPECT_THAT(text, HasSubstr("    text\n"));    // empty string: listed without ": "
  EXPECT_THAT(text, HasSubstr("    self: Object\n"));
  EXPECT_THAT(text, HasSubstr("    layer: null/undefined\n"));
  EXPECT_THAT(text, HasSubstr("    frame: 0\n"));
  EXPECT_THAT(text, HasSubstr("  Methods:\n"));
  EXPECT_THAT(text, ::testing::EndsWith("    scale\n    rename\n}"));

  Other other;
  // A class without members gets neither a Properties nor a Methods heading.
  EXPECT_EQ(ReflectedObj(types_, kOtherId, &other).describe(), "Other {\n}");
  EXPECT_EQ(ReflectedObj().describe(), "(null object) {\n}");
  EXPECT_TRUE(ReflectedObj().keys().empty());
}

TEST_F(ReflectedObjectTest, ClassQueries) {
  Sprite sprite;
  ReflectedObj handle(types_, kSpriteId, &sprite);
  EXPECT_EQ(handle.getClassName(), "Sprite");
  EXPECT_TRUE(handle.isInstanceOf(kSpriteId));
  EXPECT_TRUE(handle.isInstanceOf(kNodeId));
  EXPECT_FALSE(handle.isInstanceOf(kLabelId));
  EXPECT_FALSE(ReflectedObj().isInstanceOf(kNodeId));
  EXPECT_EQ(ReflectedObj().getClassName(), "(null object)");
  // The handle is a view, so it has no ownership to give away.
  EXPECT_EQ(handle.moveObjectOut(), nullptr);
  // An assertion, not an expectation, because the next line dereferences the pointer.
  ASSERT_NE(handle.findProperty("name"), nullptr);
  EXPECT_EQ(handle.findProperty("name")->propertyId, 1);
}

TEST_F(ReflectedObjectTest, NativeObjectsComeBackOutOfValues) {
  Label label;
  Value view = shareReflectedObj(ReflectedObj(types_, kLabelId, &label));
  EXPECT_EQ(asReflectedObj(view)->getObject(), &label);
  // Asking for an ancestor's id works as well as asking for the object's own class.
  EXPECT_EQ(detail::toNativeObject(types_, view, kNodeId), &label);
  EXPECT_EQ(detail::toNativeObject(types_, view, kLabelId), &label);

  label.text = "copied";
  Value owned = shareReflectedObj(makeLabel(types_));
  asReflectedObj(owned)->set("text", std::string("copied"));
  // The object is requested under its parent class's id but comes back as the Label it is, with
  // the text set through the handle.
  std::shared_ptr<Label> taken = takeNativeObject<Label>(types_, owned, kSpriteId);
  EXPECT_EQ(taken->text, "copied");
  // A value that holds no object gives null, not an exception.
  EXPECT_EQ(asReflectedObj(Value(1.0)), nullptr);
}

TEST_F(ReflectedObjectTest, BrokenInvariantsAreReportedNotThrown) {
  ::testsupport::SoftErrorRecorder recorder;
  // The recorder has to exist before this line, since the constructor itself makes the reports.
  ReflectedObj handle(types_, kLabelId, nullptr);
  // Both the class and the cast are there without an object.
  ASSERT_EQ(recorder.count(), 2u);
  EXPECT_EQ(recorder.reports()[0].file, "effects-framework/common/reflection/ReflectedObject");
  EXPECT_THAT(recorder.reports()[0].function, HasSubstr("checkInvariant"));
  // Construction only reports the missing object; using the handle afterwards does throw.
  EXPECT_THROW(handle.get("name"), ReflectionError);
}

}  // namespace
}  // namespace plimo::fx::scripting::reflection

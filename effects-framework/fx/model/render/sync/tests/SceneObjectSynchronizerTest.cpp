/*
 * Builds scene object synchronisers over a model object and a scene node, then checks which
 * changes bring about a run and what the components see in it. Property changes arrive through the
 * object's propertyChanged signal and camera switches through the controller's external changes;
 * both are gathered until the controller runs. Creating a synchroniser already runs its components
 * once, so the run counts below start at 1 and index 0 of the seen vectors belongs to that first
 * run. A synchroniser must also be stored in the object's attachments before a reported change
 * leads to a run. The last tests cover the visibility flags, the node's child list and the removal
 * of a node when its synchroniser ends.
 */
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <wemble/json.h>

#include "effects-framework/fx/model/ClassIds.h"
#include "effects-framework/fx/model/ModelRegistration.h"
#include "effects-framework/fx/model/ReflectedModel.h"
#include "effects-framework/fx/model/render/sync/SceneObjectSynchronizer.h"
#include "effects-framework/fx/model/render/sync/tests/SyncTestSupport.h"
#include "effects-framework/fx/model/serialisation/DocumentReader.h"
#include "testing/recorders/SoftErrorRecorder.h"

namespace plimo::fx {
namespace {

// The tests emit and query through this same lookup, so they hold whatever numbers the ids have.
int32_t idOf(const char* property) {
  return model::propertyIdOf(model::ids::kSceneObject, property);
}

// Records what every run lets it see.
class Probe : public INodeSynchronizerComponent {
 public:
  // The changes given here are the external ones this component wants to be run for; with the
  // default empty list a probe asks for none.
  explicit Probe(std::vector<ExternalChanges> changes = {})
      : INodeSynchronizerComponent(std::move(changes)) {}
  void synchronize(const IChanges& changes, ISyncController&, const model::SceneObjectBase&,
                   scene::Node&) override {
    ++runs;
    // Each run appends one entry to all four vectors, so index i describes run i + 1 in each of
    // them.
    seenHidden.push_back(changes.hasChange(idOf("hidden")));
    seenName.push_back(changes.hasChange(idOf("name")));
    seenTransform.push_back(changes.hasChange(idOf("transform")));
    seenFacing.push_back(changes.hasExternalChange(ExternalChanges::CameraFacing));
  }
  int runs = 0;
  std::vector<bool> seenHidden, seenName, seenTransform, seenFacing;
};

class SceneObjectSynchronizerTest : public ::testing::Test {
 protected:
  // A translation away from the origin makes the matrix differ from identity, so a test can tell
  // that the transform was really applied.
  SceneObjectSynchronizerTest() {
    object_.identifier = "obj";
    object_.transform.X = 1;
    object_.transform.Y = 2;
  }

  // The scene synchroniser's part: a changed property is reported on the object's signal.
  void changed(const char* property) { object_.attachments.propertyChanged.emit(idOf(property)); }

  // One frame: a changed camera facing is recorded, then the controller runs.
  void frame(int32_t facing) {
    // A frame that repeats the current facing records nothing, which lets frame(1) serve as a
    // frame without changes while the facing is still at the front. The provider is set before the
    // run, so components read the new facing in it.
    if (facing != facing_->getCameraFacing()) {
      facing_->setCameraFacing(facing);
      controller_.addExternalChange(ExternalChanges::CameraFacing);
    }
    controller_.run();
  }

  // The slot shares ownership: a test that wants the synchroniser gone has to release both its own
  // pointer and this one.
  void attach(const std::shared_ptr<SceneObjectSynchronizer>& sync) {
    object_.attachments.synchronizer = sync;
  }

  testsupport::SoftErrorRecorder soft_;
  synctest::SyncFixture fixture_;
  // These two references point into fixture_, so they have to be declared after it.
  std::shared_ptr<CameraFacingProvider>& facing_ = fixture_.facing;
  SyncController& controller_ = fixture_.controller;
  // Declared after fixture_, so it is destroyed first: a synchroniser held in its slot is released
  // while the controller still exists.
  model::SceneObject object_;
  std::shared_ptr<scene::Node> node_ = std::make_shared<scene::Node>();
};

TEST_F(SceneObjectSynchronizerTest, CreationAppliesEverythingAtOnce) {
  object_.visibility = {false, true, false};  // front camera only; facing starts at front
  // Starts out false so that the check for true below proves that creation wrote the flag.
  node_->visible = false;
  auto probe = std::make_shared<Probe>();
  auto sync = createSceneObjectSynchronizer(
      controller_, object_, shared_ref<scene::Node>(node_),
      {shared_ref<INodeSynchronizerComponent>(std::make_shared<TransformComponent>()),
       shared_ref<INodeSynchronizerComponent>(std::make_shared<CameraVisibilityComponent>()),
       shared_ref<INodeSynchronizerComponent>(probe)});
  EXPECT_EQ(node_->localMatrix, object_.transform.toMatrix());
  // glm matrices are indexed by column and then row, so [3][0] is the X translation, here the 1
  // set in the constructor.
  EXPECT_EQ(node_->localMatrix[3][0], 1.0f);
  EXPECT_TRUE(node_->visible);
  ASSERT_EQ(probe->runs, 1);
  // No property was reported and no facing change recorded, yet the creation run presents both as
  // changed. That is how components fill a new node completely.
  EXPECT_TRUE(probe->seenName[0] && probe->seenFacing[0]);
  // Three components belong to the synchroniser, but the controller holds one registration for it.
  EXPECT_EQ(controller_.registrationCount(ExternalChanges::CameraFacing), 1u);
}

// Runs go 1 at creation, still 1 after an idle frame, 2 after three reports, and still 2 after
// another idle frame.
TEST_F(SceneObjectSynchronizerTest, ChangesBetweenFramesReachOneRun) {
  auto probe = std::make_shared<Probe>();
  std::shared_ptr<SceneObjectSynchronizer> sync =
      createSceneObjectSynchronizer(controller_, object_, shared_ref<scene::Node>(node_),
                                    {shared_ref<INodeSynchronizerComponent>(probe)})
          .get();
  attach(sync);
  frame(1);
  EXPECT_EQ(probe->runs, 1);  // nothing changed: not run
  changed("hidden");
  changed("name");
  changed("hidden");
  // Two reports of hidden and one of name merge into a single run that sees both.
  frame(1);
  ASSERT_EQ(probe->runs, 2);
  EXPECT_TRUE(probe->seenHidden[1]);
  EXPECT_TRUE(probe->seenName[1]);
  // After creation a run sees just what was reported; a component that ignored this would copy
  // properties nobody changed.
  EXPECT_FALSE(probe->seenTransform[1]);
  frame(1);
  EXPECT_EQ(probe->runs, 2);  // consumed
}

TEST_F(SceneObjectSynchronizerTest, ACameraSwitchAloneRunsItWithNoPropertyChanged) {
  object_.visibility = {false, true, false};
  // The probe and the visibility component both ask for CameraFacing, and the count of 2 below
  // shows that they share one run for it.
  auto probe = std::make_shared<Probe>(std::vector<ExternalChanges>{ExternalChanges::CameraFacing});
  std::shared_ptr<SceneObjectSynchronizer> sync =
      createSceneObjectSynchronizer(
          controller_, object_, shared_ref<scene::Node>(node_),
          {shared_ref<INodeSynchronizerComponent>(std::make_shared<CameraVisibilityComponent>()),
           shared_ref<INodeSynchronizerComponent>(probe)})
          .get();
  attach(sync);
  EXPECT_TRUE(node_->visible);
  // The flags are {false, true, false}, read at the index of the facing: 1 gives true, 2 gives
  // false, and going back to 1 gives true again.
  frame(2);  // front to back
  EXPECT_FALSE(node_->visible);
  ASSERT_EQ(probe->runs, 2);
  EXPECT_TRUE(probe->seenFacing[1]);
  // An external change does not make any of these properties look changed, so components have to
  // ask about the two kinds separately.
  EXPECT_FALSE(probe->seenHidden[1] || probe->seenName[1] || probe->seenTransform[1]);
  frame(1);
  EXPECT_TRUE(node_->visible);
}

TEST_F(SceneObjectSynchronizerTest, AHiddenObjectStaysHiddenWhateverTheCamera) {
  object_.hidden = true;
  std::shared_ptr<SceneObjectSynchronizer> sync =
      createDefaultSceneObjectSynchronizer(controller_, object_, shared_ref<scene::Node>(node_))
          .get();
  attach(sync);
  // The first 1 equals the starting facing and so records nothing; the others each record a
  // switch. 5 lies outside the three flags, and the list ends at 1 so that the object can become
  // visible again below.
  for (int32_t facing : {1, 2, 0, 5, 1}) {
    frame(facing);
    EXPECT_FALSE(node_->visible) << facing;
  }
  object_.hidden = false;
  // X goes to 9 in the model without a report. An equal matrix afterwards shows that the transform
  // component copies when its own property is reported, not whenever the synchroniser runs.
  const glm::mat4 before = node_->localMatrix;
  object_.transform.X = 9;  // changed but not reported
  changed("hidden");
  frame(1);
  EXPECT_TRUE(node_->visible);
  EXPECT_EQ(node_->localMatrix, before);  // only hidden was reported
}

TEST_F(SceneObjectSynchronizerTest, AChangeBeforeTheSlotIsFilledWaitsAndADroppedOneExpires) {
  auto probe = std::make_shared<Probe>();
  std::shared_ptr<SceneObjectSynchronizer> sync =
      createSceneObjectSynchronizer(controller_, object_, shared_ref<scene::Node>(node_),
                                    {shared_ref<INodeSynchronizerComponent>(probe)})
          .get();
  changed("name");  // no synchroniser in the slot yet
  // The synchroniser has noted the name, but with the slot empty nothing asked the controller for
  // a run, so the count stays at the creation run.
  frame(1);
  EXPECT_EQ(probe->runs, 1);
  attach(sync);
  // This report goes through the filled slot and requests the run, which then delivers the earlier
  // name as well.
  changed("hidden");
  frame(1);
  ASSERT_EQ(probe->runs, 2);
  EXPECT_TRUE(probe->seenName[1]);  // kept from before
  EXPECT_TRUE(probe->seenHidden[1]);

  // With the local pointer and the slot both released, the weak pointer expires only if the
  // controller holds no owning reference, although the synchroniser has been run by it.
  std::weak_ptr<SceneObjectSynchronizer> weak = sync;
  sync.reset();
  object_.attachments.synchronizer.reset();
  EXPECT_TRUE(weak.expired());
  changed("name");  // the subscription went with it
  frame(1);
  // The probe is still owned by the test, so its count can be read after the synchroniser has
  // gone.
  EXPECT_EQ(probe->runs, 2);
}

// A document read by the real reader, its scene object changed through the model's own setters;
// the change hook plays the scene synchroniser's part and reports on the object's signal.
TEST(SceneObjectSynchronizerOverADocument, AValueSetTwiceSchedulesNothing) {
  synctest::SyncFixture fixture;
  unique_ref<model::Document> document = model::deserialiseDocument(
      fixture.logger, wemble::parseJson(R"({"version": 16, "modelName": "document",
        "children": [{"modelName": "scene", "identifier": "root", "children": [
          {"modelName": "sceneObject", "identifier": "obj", "hidden": false,
           "transform": {"modelName": "transform", "X": 3}}]}]})"));
  ASSERT_EQ(document->scene.children.size(), 1u);
  const model::SceneObjectBase& object = *document->scene.children.begin()->get();
  ASSERT_EQ(object.identifier, "obj");

  // The type system is shared as const, so the hook has to be put into a class map of our own
  // before the system is built from it.
  scripting::reflection::ClassDefMap classes = model::createModelTypeSystem()->classes();
  // The hook gets an untyped pointer. It is installed for the scene object class alone, which is
  // what makes the cast valid.
  classes.at(model::ids::kSceneObject).propertyChangedCallback = [](void* changed, int id) {
    static_cast<model::SceneObject*>(changed)->attachments.propertyChanged.emit(id);
  };
  auto typeSystem = std::make_shared<const scripting::reflection::TypeSystem>(
      std::move(classes), model::createModelTypeSystem()->enums());
  scripting::reflection::ReflectedObj handle = model::wrapModelObject(typeSystem, object);

  auto node = std::make_shared<scene::Node>();
  auto probe = std::make_shared<Probe>();
  std::shared_ptr<SceneObjectSynchronizer> sync =
      createSceneObjectSynchronizer(
          fixture.controller, object, shared_ref<scene::Node>(node),
          {shared_ref<INodeSynchronizerComponent>(std::make_shared<TransformComponent>()),
           shared_ref<INodeSynchronizerComponent>(std::make_shared<CameraVisibilityComponent>()),
           shared_ref<INodeSynchronizerComponent>(probe)})
          .get();
  // The slot can be filled through a const reference to the object; from here on a report leads to
  // a run.
  object.attachments.synchronizer = sync;
  EXPECT_EQ(node->localMatrix[3][0], 3.0f);
  ASSERT_EQ(probe->runs, 1);

  // Writing the value already held does not reach the hook, so no change is reported and the next
  // run has nothing to do.
  handle.set("hidden", scripting::reflection::Value(false));  // as read: no change
  handle.set("name", scripting::reflection::Value(std::string()));
  fixture.controller.run();
  EXPECT_EQ(probe->runs, 1);

  // The first call turns false into true and is reported; the second finds true already there. One
  // run follows, and it hides the node.
  handle.set("hidden", scripting::reflection::Value(true));
  handle.set("hidden", scripting::reflection::Value(true));
  fixture.controller.run();
  ASSERT_EQ(probe->runs, 2);
  EXPECT_TRUE(probe->seenHidden[1]);
  EXPECT_FALSE(node->visible);

  handle.set("hidden", scripting::reflection::Value(true));  // the value it holds
  fixture.controller.run();
  EXPECT_EQ(probe->runs, 2);
}

// The facing is the index of the flag: {false, false, true} with facing 2 gives true. 3 and -1
// match no flag and give false even when all three are set.
TEST(VisibilityTest, FlagsAreReadInFacingOrder) {
  struct Case {
    model::Visibility visibility;
    int32_t facing;
    bool visible;
  };
  for (const Case& c : {Case{{true, false, false}, 0, true}, Case{{true, false, false}, 1, false},
                        Case{{false, true, false}, 1, true}, Case{{false, false, true}, 2, true},
                        Case{{true, true, true}, 3, false}, Case{{true, true, true}, -1, false}}) {
    EXPECT_EQ(visibleForFacing(c.visibility, c.facing), c.visible) << c.facing;
  }
}

TEST(NodeTest, RemoveChildDetachesEveryOccurrenceAndAddChildKeepsAPlacedChild) {
  auto parent = std::make_shared<scene::Node>();
  auto a = std::make_shared<scene::Node>();
  auto b = std::make_shared<scene::Node>();
  parent->addChild(a);
  parent->addChild(b);
  parent->addChild(a);  // already here: stays first
  ASSERT_EQ(parent->children, (std::vector<std::shared_ptr<scene::Node>>{a, b}));
  // Bypasses addChild, which would leave the list alone, to get a, b, a. removeChild must then
  // take out both entries of a, or the node would stay in the list with its parent cleared.
  parent->children.push_back(a);
  parent->removeChild(a);
  EXPECT_EQ(parent->children, (std::vector<std::shared_ptr<scene::Node>>{b}));
  EXPECT_TRUE(a->parent.expired());
  // Removing a node that is no longer a child, or null, has no effect on the remaining child.
  parent->removeChild(a);
  parent->removeChild(nullptr);
  EXPECT_EQ(b->parent.lock(), parent);
}

// The empty synchronize() means that any effect on the node comes from the base class, here from
// its destruction.
class Detaching : public NodeSynchronizer {
 public:
  using NodeSynchronizer::NodeSynchronizer;
  void synchronize() override {}
};

TEST_F(SceneObjectSynchronizerTest, ANodeSynchroniserTakesItsNodeOutOfTheGraph) {
  auto parent = std::make_shared<scene::Node>();
  parent->addChild(node_);
  { Detaching sync(controller_, shared_ref<scene::Node>(node_)); }
  // The inner block has already ended the synchroniser at this point, while node_ survives because
  // the fixture owns it too.
  EXPECT_TRUE(parent->children.empty());
  EXPECT_TRUE(node_->parent.expired());
}

}  // namespace
}  // namespace plimo::fx

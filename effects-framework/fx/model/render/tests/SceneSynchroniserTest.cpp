// The scene synchroniser over documents read by the real reader from small JSON fixtures, with a
// package directory, fake services and the headless GL context: building, document events,
// the per-frame passes and the nodes the factory makes for each kind.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "effects-framework/fx/model/render/SceneSynchroniser.h"
#include "effects-framework/fx/model/render/tests/RenderGraphFixture.h"
#include "testing/effects/DocumentEventsSpy.h"

namespace plimo::fx::model {
namespace {

using testing::kAllKinds;
using SceneSynchroniserTest = testing::RenderGraphTest;

// Only the first call, with all four arguments null, shows the order: the asset provider is named,
// so it is checked before the others. The next three calls pass valid arguments except one, which
// ties each message to its own argument.
TEST_F(SceneSynchroniserTest, BuildingChecksItsArgumentsInOrder) {
  // Turns the outcome of the constructor into text, so that success and failure compare alike: the
  // message of the precondition that failed, or "built". The synchroniser lives only inside the
  // try block.
  auto text = [&](std::shared_ptr<IEffectAssetLoader> assets, std::shared_ptr<Document> document,
                  std::shared_ptr<renderer::ITexture> camera,
                  std::shared_ptr<services::EffectServiceProvider> services) -> std::string {
    try {
      SceneSynchroniser made(context, nullptr, std::make_shared<SceneAnimator>(logger), assets,
                             document, camera, services, std::make_shared<platform::TimeProvider>(),
                             executor());
    } catch (const InvariantException& error) {
      return error.what();
    }
    return "built";
  };
  auto document = std::make_shared<Document>();
  auto camera = std::make_shared<renderer::Texture>(context);
  EXPECT_EQ(text(nullptr, nullptr, nullptr, nullptr), "Precondition violation: null assetProvider");
  EXPECT_EQ(text(assets_, nullptr, camera, services_), "Precondition violation: null document_");
  EXPECT_EQ(text(assets_, document, nullptr, services_),
            "Precondition violation: null cameraTexture");
  EXPECT_EQ(text(assets_, document, camera, nullptr),
            "Precondition violation: null serviceProvider");
  // No text, external-texture or deep-link services at all.
  EXPECT_EQ(text(assets_, document, camera, services_), "built");
}

TEST_F(SceneSynchroniserTest, TheTreeIsBuiltByTheFirstFrame) {
  build(kAllKinds);
  // build() alone makes no nodes; both lookups answer null until a frame has run, and callers must
  // expect that.
  EXPECT_EQ(synchroniser_->getSceneRoot(), nullptr);
  EXPECT_EQ(synchroniser_->getNodeForModel(&object("k3")), nullptr);
  frame();
  ASSERT_NE(synchroniser_->getSceneRoot(), nullptr);
  // The table of the next test has fifteen ids; without the root itself that leaves fourteen
  // children.
  EXPECT_EQ(synchroniser_->getSceneRoot()->children.size(), 14u);
  EXPECT_EQ(synchroniser_->getModelForNode(&node("k5")), &object("k5"));
  EXPECT_EQ(synchroniser_->getModelForNode(nullptr), nullptr);
}

// One row per kind: the shape, the transform space after a frame and the synchroniser.
TEST_F(SceneSynchroniserTest, EachKindGetsItsShapeSpaceAndSynchroniser) {
  build(kAllKinds);
  frame();
  // kNone also covers a shape of a type that the casts below do not know, so a kNone row does not
  // prove that the node has no shape.
  enum Shape { kNone, kQuad, kFace, kMulti, kParticles, kCloud };
  struct Row {
    const char* id;
    Shape shape;
    int32_t space;
    bool synchroniser;
  };
  // The space is the one after a frame without a face set by the test: k10 has 1 here, and 3 in
  // the next test once its face is tracked.
  const std::vector<Row> rows = {
      {"k0", kNone, 0, false},  {"k1", kNone, 0, false},  {"root", kNone, 0, true},
      {"k3", kNone, 0, true},   {"k4", kNone, 2, true},   {"k5", kQuad, 0, true},
      {"k6", kFace, 0, false},  {"k7", kMulti, 0, false}, {"k8", kNone, 0, false},
      {"k9", kNone, 0, false},  {"k10", kNone, 1, false}, {"k11", kParticles, 0, false},
      {"k12", kNone, 0, false}, {"k13", kCloud, 1, true}, {"k14", kNone, 0, true},
  };
  // A dynamic_cast of a null pointer gives null, so a node without a shape keeps kNone. The casts
  // are not exclusive: if one shape matched two of them, the later line would win.
  for (const Row& row : rows) {
    scene::Node& made = node(row.id);
    scene::IRenderShape* shape = made.shape.get();
    Shape seen = kNone;
    if (dynamic_cast<scene::TexturedQuadShape*>(shape)) seen = kQuad;
    if (dynamic_cast<scene::FaceMeshShape*>(shape)) seen = kFace;
    if (dynamic_cast<scene::MultiRenderShape*>(shape)) seen = kMulti;
    if (dynamic_cast<scene::ParticleShape*>(shape)) seen = kParticles;
    if (dynamic_cast<scene::PointCloud*>(shape)) seen = kCloud;
    EXPECT_EQ(seen, row.shape) << row.id;
    EXPECT_EQ(made.transformSpace, row.space) << row.id;
    EXPECT_EQ(object(row.id).attachments.synchronizer != nullptr, row.synchroniser) << row.id;
  }
}

// faceId counts from zero: the tracker's 1 lies past the end of a list of one face, which hides
// the node, and picks the second face once there are two.
TEST_F(SceneSynchroniserTest, AFaceTrackerFollowsItsFaceFlipped) {
  build(kAllKinds);
  snapshot_.faceTracking =
      std::make_shared<services::FaceTrackingData>(services::FaceTrackingData{faces(1)});
  frame();
  EXPECT_FALSE(node("k10").visible);  // faceId 1 of one face
  snapshot_.faceTracking =
      std::make_shared<services::FaceTrackingData>(services::FaceTrackingData{faces(2)});
  frame();
  scene::Node& tracker = node("k10");
  EXPECT_TRUE(tracker.visible);
  EXPECT_EQ(tracker.transformSpace, 3);
  // diag(1, -1, -1, 1) x the second pose (x = 2) x identity.
  EXPECT_FLOAT_EQ(tracker.localMatrix[3][0], 2.0f);
  // The first index is the column, so [3][0] above is the x translation; the flip multiplies x by
  // 1 and lets the pose's 2 through. On the diagonal, y and z each become 1 x -1 = -1.
  EXPECT_FLOAT_EQ(tracker.localMatrix[1][1], -1.0f);
  EXPECT_FLOAT_EQ(tracker.localMatrix[2][2], -1.0f);

  // The field is written straight into the document's object, then the change is reported by hand.
  // The snapshot still holds two faces, so it is the -1 that hides the node and not a lack of
  // data.
  const_cast<FaceTracker&>(static_cast<const FaceTracker&>(object("k10"))).faceId = -1;
  synchroniser_->onSceneObjectChanged(object("k10"), propertyIdOf(ids::kFaceTracker, "faceId"));
  frame();
  EXPECT_FALSE(node("k10").visible);
}

// Frames whose tracking data another thread delivers; a watchdog turns a missing answer into a
// failure instead of a hang.
TEST_F(SceneSynchroniserTest, FacesFromAnotherThreadReachTheTrackerInTime) {
  build(kAllKinds);
  // Builds the tree on the test's own thread, so the watched frame below only has to update nodes
  // that exist.
  frame();
  std::promise<std::vector<tracking::FaceVO>> promise;
  // The future goes into the snapshot before its promise is fulfilled. The producer may deliver
  // before the frame asks or while it waits, and both orders must end in the same node state.
  snapshot_.faceTracking = std::make_shared<services::FaceTrackingData>(
      services::FaceTrackingData{promise.get_future().share()});
  std::thread producer([&promise] {
    // Two faces, because the tracker follows index 1. In a flat column-major matrix the x
    // translation is element 3 x 4 + 0 = 12, which the node shows as localMatrix[3][0].
    std::vector<tracking::FaceVO> list(2);
    list[1].matrix[12] = 5;
    promise.set_value(list);
  });
  // The lambda holds its own reference to the promise, so the promise lasts as long as the thread
  // that fulfils it.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  std::thread watched([this, done] {
    frame();
    done->set_value();
  });
  // Leaving the test here is no way out: join() would wait for the stuck frame, and destroying a
  // thread that is still joinable terminates the process. The failure is recorded first, so that
  // its message comes before the abort.
  if (finished.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << "the frame waited for tracking data that never came";
    std::abort();
  }
  // The nodes are read only after the join, which orders the frame's writes on the other thread
  // before the checks below.
  watched.join();
  producer.join();
  EXPECT_TRUE(node("k10").visible);
  EXPECT_FLOAT_EQ(node("k10").localMatrix[3][0], 5.0f);
}

// A model cut short: loading reports it once; a frame that still meets it (here without a load)
// throws and leaves no half-made node under its parent, frame after frame.
TEST_F(SceneSynchroniserTest, AModelThatCannotBeReadFailsTheLoadAndLeavesNoNodeBehind) {
  // The length 8 is needed because the text holds zero bytes; without it the string would end
  // after five. The file stops after the magic and the version, before the length field of a GLB
  // header. The temporary stream closes at the end of the statement, so the bytes are on disk
  // before anything reads them.
  std::ofstream(base_ / "cut.glb", std::ios::binary) << std::string("glTF\x01\0\0\0", 8);
  // Object "a" comes before the failing mesh "m", so the root has one good child to keep when "m"
  // cannot be made. "gone" names a file that is never written.
  build(R"({"version": 16, "modelName": "document", "children": [
    {"modelName": "prefabs", "children": [
      {"modelName": "gltf", "identifier": "cut", "fileName": "cut.glb"},
      {"modelName": "gltf", "identifier": "gone", "fileName": "missing.glb"}]},
    {"modelName": "scene", "identifier": "root", "children": [
      {"modelName": "sceneObject", "identifier": "a"},
      {"modelName": "mesh", "identifier": "m", "prefabIdentifier": "cut",
       "surfaces": {"modelName": "surfaces", "children": [
         {"modelName": "surface", "identifier": "s"}]}}]}]})");
  EXPECT_THROW(synchroniser_->loadPrefabs(config_), std::runtime_error);
  // Each frame tries the mesh again and throws again. The root must stay mapped and keep "a" as
  // its single child: a node left behind for "m" would give 2, and one more with each further
  // frame. Three rounds tell such growth from a single leftover.
  for (int i = 0; i < 3; ++i) {
    EXPECT_THROW(frame(), std::runtime_error);
    ASSERT_NE(synchroniser_->getNodeForModel(&object("root")), nullptr);
    EXPECT_EQ(node("root").children.size(), 1u) << "frame " << i;
  }
  // A missing file is no error: its list stays empty.
  document_->prefabs.erase(0);
  // The erase took index 0, the cut model, so only the prefab with the missing file is left to
  // load.
  EXPECT_NO_THROW(synchroniser_->loadPrefabs(config_));
}

TEST_F(SceneSynchroniserTest, APrefabWithMoreMeshesThanSurfacesIsReportedOnce) {
  build(R"({"version": 16, "modelName": "document", "children": [
    {"modelName": "prefabs", "children": [
      {"modelName": "obj", "identifier": "p0", "fileName": "box.obj"}]},
    {"modelName": "scene", "identifier": "root", "children": [
      {"modelName": "mesh", "identifier": "bare", "prefabIdentifier": "p0"}]}]})");
  // Soft errors are counted from here, so whatever build() may have reported does not matter.
  const size_t before = soft_.count();
  EXPECT_NO_THROW(frame());
  EXPECT_EQ(soft_.count(), before + 1);
  // The event makes the next frame take up the prefab again, which gives the same mismatch a
  // second chance to be reported. The total must stay at before + 1.
  synchroniser_->onPrefabChanged(**document_->prefabs.begin(),
                                 propertyIdOf(ids::kObjPrefab, "fileName"));
  EXPECT_NO_THROW(frame());
  EXPECT_EQ(soft_.count(), before + 1);
}

TEST_F(SceneSynchroniserTest, PlanesGetTheirFrames) {
  build(kAllKinds);
  frame();
  // The cast is unchecked: it holds only while k4 is the kind whose synchroniser is a
  // LayoutRootSynchronizer. The frame it yields is centred on the origin, 360 + 360 = 720 wide and
  // 640 + 640 = 1280 high.
  auto* screen = static_cast<LayoutRootSynchronizer*>(object("k4").attachments.synchronizer.get());
  const math::Box2& frameBox = screen->getRootElement()->getFrame();
  EXPECT_FLOAT_EQ(frameBox.minX, -360);
  EXPECT_FLOAT_EQ(frameBox.minY, -640);
  EXPECT_FLOAT_EQ(frameBox.maxX, 360);
  EXPECT_FLOAT_EQ(frameBox.maxY, 640);
  frame();
  EXPECT_EQ(node("k4").transformSpace, 2);

  // This quad is centred as well: its minimum (-100, -50) plus the size 200 x 100 gives a maximum
  // of (100, 50).
  const math::Box3 quad = node("k5").shape->getBoundingBox();
  EXPECT_FLOAT_EQ(quad.min.x, -100);
  EXPECT_FLOAT_EQ(quad.min.y, -50);
  EXPECT_FLOAT_EQ(quad.max.x - quad.min.x, 200);
  EXPECT_FLOAT_EQ(quad.max.y - quad.min.y, 100);
}

TEST_F(SceneSynchroniserTest, AMeshShowsItsPrefabOnTheFirstSurfaceOnly) {
  build(kAllKinds);
  frame();
  auto& multi = static_cast<scene::MultiRenderShape&>(*node("k7").shape);
  // Gives -1 for a mesh without render data, so that the zeros expected below mean data that is
  // present but empty, not data that was never set.
  auto vertices = [&](size_t i) {
    auto* mesh = static_cast<scene::MeshShape*>(multi.getRenderShape(i).get());
    return mesh->getRenderData() != nullptr ? mesh->getRenderData()->vertexCount : -1;
  };
  EXPECT_GT(vertices(0), 0);
  EXPECT_EQ(vertices(1), 0);
  EXPECT_EQ(vertices(2), 0);
}

TEST_F(SceneSynchroniserTest, AParticleSystemWithoutItsMaterialDrawsACopyOfTheDefault) {
  build(kAllKinds);
  frame();
  auto& particles = static_cast<scene::ParticleShape&>(*node("k11").shape);
  std::shared_ptr<renderer::Material> fallback =
      synchroniser_->getMaterialMapping()->getDefaultMaterial(config_);
  ASSERT_NE(particles.getMaterial(), nullptr);
  // The particle system needs a particle shader, and that is put on its own copy. Were the shared
  // default changed instead, the last check would find the particle shader there, and whatever
  // else uses the default would get it too.
  EXPECT_NE(particles.getMaterial(), fallback);
  EXPECT_NE(dynamic_cast<renderer::ParticleShader*>(particles.getMaterial()->getShader()), nullptr);
  EXPECT_EQ(dynamic_cast<renderer::ParticleShader*>(fallback->getShader()), nullptr);
}

// Runs when the controller runs it; counts the runs.
class Probe : public ISynchronizer {
 public:
  explicit Probe(shared_ref<scene::Node> node) : node_(std::move(node)) {}
  void synchronize() override { ++runs; }
  const shared_ref<scene::Node>& getNode() const override { return node_; }
  int runs = 0;

 private:
  shared_ref<scene::Node> node_;
};

// Tests pick entries by position: begin() of the textures must be the colour texture and the one
// after it the external texture. No object uses the material or the prefab, so tests that need
// them go through the mapping or the events.
constexpr const char* kSmall = R"({"version": 16, "modelName": "document", "children": [
  {"modelName": "textures", "children": [
    {"modelName": "colorTexture", "identifier": "t0", "name": "red", "color": 4294901760},
    {"modelName": "externalTexture", "identifier": "t1",
     "descriptor": {"modelName": "externalAssetDescriptor", "uri": "x"}}]},
  {"modelName": "materials", "children": [
    {"modelName": "defaultMaterial", "identifier": "m0", "diffuseTextureName": "t0"}]},
  {"modelName": "layers", "children": [
    {"modelName": "layer", "identifier": "l0", "name": "front"}]},
  {"modelName": "prefabs", "children": [
    {"modelName": "obj", "identifier": "p0", "fileName": "box.obj"}]},
  {"modelName": "scene", "identifier": "root", "children": [
    {"modelName": "sceneObject", "identifier": "a", "hidden": false}]}]})";

// Through the events broadcaster, the synchroniser first: a property reported twice reaches the
// object's synchroniser as one change of one run.
TEST_F(SceneSynchroniserTest, APropertyReportedTwiceIsAppliedOnce) {
  build(kSmall);
  frame();
  auto spy = std::make_shared<fxtest::DocumentEventsSpy>();
  DocumentEventsBroadcaster events({synchroniser_, spy});
  const SceneObjectBase& a = object("a");
  std::vector<int32_t> reported;
  Subscription subscription =
      a.attachments.propertyChanged.subscribe([&](int32_t id) { reported.push_back(id); });
  const_cast<SceneObjectBase&>(a).hidden = true;
  const int32_t hidden = propertyIdOf(ids::kSceneObject, "hidden");
  events.onSceneObjectChanged(a, hidden);
  events.onSceneObjectChanged(a, hidden);
  // Nothing is merged at this stage: the spy and the subscribers of the object's own signal see
  // both reports at once, before any frame has run. Merging is left to the frame.
  EXPECT_EQ(spy->events().size(), 2u);
  EXPECT_EQ(reported.size(), 2u);
  frame();
  EXPECT_FALSE(node("a").visible);
  const std::shared_ptr<Layer>& layer = *document_->layers.begin();
  // Two reports of one layer make a single pass in the next frame, and the frame after that has
  // none, since the changes are used up.
  events.onLayerChanged(*layer, 1);
  events.onLayerChanged(*layer, 1);
  frame();
  EXPECT_EQ(synchroniser_->nodePassCount(ExternalChanges::Layers), 1);
  frame();
  EXPECT_EQ(synchroniser_->nodePassCount(ExternalChanges::Layers), 0);
}

TEST_F(SceneSynchroniserTest, CameraFacingIsRaisedOnlyWhenItChanges) {
  build(kSmall);
  frame(0);  // the first frame always tells the provider, 0 included
  EXPECT_EQ(synchroniser_->nodePassCount(ExternalChanges::CameraFacing), 1);
  EXPECT_EQ(synchroniser_->getCameraFacingProvider()->getCameraFacing(), 0);
  // The same value again is compared with the last one told, so no pass is raised.
  frame(0);
  EXPECT_EQ(synchroniser_->nodePassCount(ExternalChanges::CameraFacing), 0);
  // Only the camera facing differs from the frame before. Its pass runs beside the one that
  // belongs to the frame itself, while the unchanged output size raises nothing.
  frame(2);
  EXPECT_EQ(synchroniser_->nodePassCount(ExternalChanges::CameraFacing), 1);
  EXPECT_EQ(synchroniser_->nodePassCount(ExternalChanges::Frame), 1);
  EXPECT_EQ(synchroniser_->nodePassCount(ExternalChanges::OutputSize), 0);
}

TEST_F(SceneSynchroniserTest, OnlyChangedSafeAreaInsetsAreRaised) {
  build(kSmall);
  frame();
  // The probe's node stands outside the scene tree; it is there only because a synchroniser has to
  // name one, and the runs do not touch it.
  auto probe = std::make_shared<Probe>(shared_ref<scene::Node>(std::make_shared<scene::Node>()));
  synchroniser_->getSyncController()->registerSync({ExternalChanges::SafeArea}, probe);
  snapshot_.safeArea = services::SafeAreaInsets{{0, 0, 0, 0}};
  frame();
  EXPECT_EQ(probe->runs, 0);  // equal to the stored zeros
  snapshot_.safeArea = services::SafeAreaInsets{{10, 20, 30, 40}};
  frame();
  EXPECT_EQ(probe->runs, 1);
  // The provider orders the sides differently from the snapshot: the first two are exchanged, and
  // so are the last two. {10, 20, 30, 40} is read back as 20, 10, 40, 30.
  const SafeAreaLengths lengths = synchroniser_->getSafeAreaProvider()->getSafeArea();
  EXPECT_EQ(lengths[0].value, 20);
  EXPECT_EQ(lengths[1].value, 10);
  EXPECT_EQ(lengths[2].value, 40);
  EXPECT_EQ(lengths[3].value, 30);
  frame();
  EXPECT_EQ(probe->runs, 1);
  // The same four values in another order still count as a change, so the comparison has to go
  // side by side; comparing totals would miss this one.
  snapshot_.safeArea = services::SafeAreaInsets{{20, 10, 30, 40}};  // the first two swapped
  frame();
  EXPECT_EQ(probe->runs, 2);
}

TEST_F(SceneSynchroniserTest, LayerAndPrefabPassesFollowTheirEvents) {
  build(kSmall);
  frame();
  const std::shared_ptr<Layer>& layer = *document_->layers.begin();
  synchroniser_->onLayerAdded(layer);
  synchroniser_->onLayerChanged(*layer, 1);
  frame();
  EXPECT_EQ(synchroniser_->nodePassCount(ExternalChanges::Layers), 1);
  const std::shared_ptr<PrefabBase>& prefab = *document_->prefabs.begin();
  synchroniser_->onPrefabAdded(prefab);
  synchroniser_->onPrefabChanged(*prefab, propertyIdOf(ids::kObjPrefab, "fileName"));
  frame();
  // An added and then changed prefab takes two passes, whereas the same pair of events for a layer
  // took one. The counts cover the latest frame only, which is why Layers is back at 0.
  EXPECT_EQ(synchroniser_->nodePassCount(ExternalChanges::Prefabs), 2);
  EXPECT_EQ(synchroniser_->nodePassCount(ExternalChanges::Layers), 0);
}

TEST_F(SceneSynchroniserTest, ARemovedTextureLeavesTheCachesAndItsPendingChanges) {
  build(kSmall);
  frame();
  // A copy of the pointer, not a reference into the list: the texture is removed from the document
  // below and must stay alive until the test is done with it.
  const std::shared_ptr<TextureBase> texture = *document_->textures.begin();
  // No object of the scene uses this material, so the test asks the mapping for it to have a
  // renderer material whose sampler it can watch.
  std::shared_ptr<renderer::Material> material =
      synchroniser_->getMaterialMapping()->getMaterial(**document_->materials.begin(), config_);
  frame();
  ASSERT_EQ(synchroniser_->getStorageTextureCache()->entries().size(), 1u);
  const std::shared_ptr<renderer::ITexture> red =
      synchroniser_->getStorageTextureCache()->entries()[0].second;
  EXPECT_EQ(material->getSamplerTexture(material->getDiffuseSamplerIndex()), red);
  // The change is still waiting when the texture goes. Removal has to drop it along with the cache
  // entry, or the next frame would work on a texture that has left the document; the unchanged
  // soft error count shows that it does not.
  synchroniser_->onStorageTextureChanged(*texture, propertyIdOf(ids::kColorTexture, "color"));
  synchroniser_->onTextureRemoved(texture);
  EXPECT_TRUE(synchroniser_->getStorageTextureCache()->entries().empty());
  const size_t softBefore = soft_.count();
  // The document's list is changed only now; the event alone had already emptied the cache.
  document_->textures.remove(texture.get());
  frame();  // refreshes the material: its texture is gone, a placeholder stands in
  EXPECT_EQ(soft_.count(), softBefore);
  EXPECT_NE(material->getSamplerTexture(material->getDiffuseSamplerIndex()), red);
  EXPECT_NE(material->getSamplerTexture(material->getDiffuseSamplerIndex()), nullptr);
  EXPECT_THROW(synchroniser_->onTextureRemoved(nullptr), InvariantException);
}

TEST_F(SceneSynchroniserTest, WithoutNetworkingExternalTexturesStayPlaceholders) {
  // The service is there in both halves of the test, so the flag given to build() alone decides
  // between a placeholder and a SwitchableTexture.
  services_->externalTextureService = std::make_shared<fxtest::FakeAssetService>();
  build(kSmall, false);
  const TextureBase& external = **std::next(document_->textures.begin());
  auto made = synchroniser_->getTextureProvider()->createTexture(external, config_);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(dynamic_cast<renderer::SwitchableTexture*>(made.get()), nullptr);
  frame();  // the per-frame poll leaves it alone
  build(kSmall, true);
  // Looked up again, because the earlier reference belongs to the document of the first build.
  const TextureBase& enabled = **std::next(document_->textures.begin());
  EXPECT_NE(dynamic_cast<renderer::SwitchableTexture*>(
                synchroniser_->getTextureProvider()->createTexture(enabled, config_).get()),
            nullptr);
}

TEST_F(SceneSynchroniserTest, AChangedObjectWithoutANodeIsASoftError) {
  build(kSmall);
  const int32_t hidden = propertyIdOf(ids::kSceneObject, "hidden");
  synchroniser_->onSceneObjectChanged(object("a"), hidden);
  const size_t before = soft_.count();
  frame();  // the tree is built in this frame, but the change came before any node existed
  EXPECT_EQ(soft_.count(), before);
  // This object is in no document and never gets a node, so its change is reported, unlike the one
  // for "a", which came before the tree was built.
  SceneObject stray;
  synchroniser_->onSceneObjectChanged(stray, hidden);
  frame();
  EXPECT_EQ(soft_.count(), before + 1);
}

TEST_F(SceneSynchroniserTest, AFailedWorldTrackerIsOneSoftErrorAndTheFrameGoesOn) {
  build(kSmall);
  std::promise<tracking::WorldTrackerRecord> failing;
  // The stored exception is rethrown to whoever calls get() on the future, so the failure surfaces
  // in the middle of the frame.
  failing.set_exception(std::make_exception_ptr(std::runtime_error("tracker lost")));
  snapshot_.worldTracking = std::make_shared<services::WorldTrackingData>(
      services::WorldTrackingData{failing.get_future().share()});
  const size_t before = soft_.count();
  EXPECT_NO_THROW(frame());
  EXPECT_EQ(soft_.count(), before + 1);
  // A future without shared state has neither a value nor an exception to give, which makes it a
  // case of its own; it counts as one more soft error.
  snapshot_.worldTracking = std::make_shared<services::WorldTrackingData>();  // no shared state
  EXPECT_NO_THROW(frame());
  EXPECT_EQ(soft_.count(), before + 2);
  // No frame ran before the failing ones, so a root here means that the tree was built in spite of
  // the tracker.
  EXPECT_NE(synchroniser_->getSceneRoot(), nullptr);
}

TEST_F(SceneSynchroniserTest, DroppingTheSynchroniserReleasesTheDocumentsSynchronisers) {
  build(kAllKinds);
  frame();
  // Checked before the reset, so that the nulls below prove a release and not a synchroniser that
  // was never there.
  EXPECT_NE(object("k3").attachments.synchronizer, nullptr);
  synchroniser_.reset();
  EXPECT_EQ(object("k3").attachments.synchronizer, nullptr);
  EXPECT_EQ(object("k4").attachments.synchronizer, nullptr);
  // A change reported now reaches no dead controller.
  object("k3").attachments.propertyChanged.emit(1);
}

}  // namespace
}  // namespace plimo::fx::model

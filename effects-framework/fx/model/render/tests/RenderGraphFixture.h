// The fixture of render-graph tests: a package directory with Debian's box.obj, fake services,
// documents read by the real reader from JSON text and a scene synchroniser over them, on the
// headless GL context.
#pragma once

#include <filesystem>
#include <fstream>
#include <future>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <omnil/executor/ManualSerialExecutor.h>
#include <wemble/json.h>

#include "effects-framework/common/InvariantException.h"
#include "effects-framework/fx/assets/AssetManager.h"
#include "effects-framework/fx/model/ClassIds.h"
#include "effects-framework/fx/model/ModelRegistration.h"
#include "effects-framework/fx/model/render/SceneSynchroniser.h"
#include "effects-framework/fx/model/render/sync/PlanarSynchronizers.h"
#include "effects-framework/fx/model/serialisation/DocumentReader.h"
#include "effects-framework/renderer/shader/CustomTextureShader.h"
#include "effects-framework/renderer/texture/SwitchableTexture.h"
#include "effects-framework/scene/face/FaceMeshShape.h"
#include "effects-framework/scene/particles/ParticleShape.h"
#include "effects-framework/scene/rendershape/MeshShape.h"
#include "effects-framework/scene/rendershape/Point.h"
#include "effects-framework/scene/rendershape/TexturedQuadShape.h"
#include "testing/effects/DirectoryAssetLoader.h"
#include "testing/effects/FakeServices.h"
#include "testing/files/TempDir.h"
#include "testing/glrecorder/RendererTest.h"
#include "testing/recorders/SoftErrorRecorder.h"

namespace plimo::fx::model::testing {

namespace fs = std::filesystem;

// Every scene-object kind, in the visitor's order, with what the node factory makes for it.
inline constexpr const char* kAllKinds = R"({"version": 16, "modelName": "document", "children": [
  {"modelName": "materials", "children": [
    {"modelName": "defaultMaterial", "identifier": "m0", "name": "skin"}]},
  {"modelName": "prefabs", "children": [
    {"modelName": "obj", "identifier": "p0", "fileName": "box.obj"}]},
  {"modelName": "layers", "children": [
    {"modelName": "layer", "identifier": "l0", "name": "front", "renderingOrder": 3}]},
  {"modelName": "scene", "identifier": "root", "children": [
    {"modelName": "bodyskeleton", "identifier": "k0"},
    {"modelName": "bodytracker", "identifier": "k1"},
    {"modelName": "sceneObject", "identifier": "k3"},
    {"modelName": "screenPlane", "identifier": "k4"},
    {"modelName": "plane", "identifier": "k5", "textureWidth": 200, "textureHeight": 100},
    {"modelName": "facehigh", "identifier": "k6"},
    {"modelName": "mesh", "identifier": "k7", "prefabIdentifier": "p0",
     "surfaces": {"modelName": "surfaces", "children": [
       {"modelName": "surface", "identifier": "s0", "materialIdentifier": "m0"},
       {"modelName": "surface", "identifier": "s1"},
       {"modelName": "surface", "identifier": "s2"}]}},
    {"modelName": "joint", "identifier": "k8"},
    {"modelName": "skeleton", "identifier": "k9"},
    {"modelName": "facetracker", "identifier": "k10", "faceId": 1},
    {"modelName": "particleSystem", "identifier": "k11", "materialIdentifier": "none"},
    {"modelName": "handtracker", "identifier": "k12"},
    {"modelName": "camera", "identifier": "k13"},
    {"modelName": "audioSource", "identifier": "k14"}]}]})";

// A test calls build() with its JSON, then frame(), and only then looks up nodes. Whatever the
// synchroniser should see from the start, such as a service, has to be set before build().
class RenderGraphTest : public testsupport::RendererTest {
 protected:
  void SetUp() override {
    // The base goes first, since the loader below is given its context.
    RendererTest::SetUp();
    base_ = folder_.path();
    // Throws when the model is not installed, which fails the test here instead of later as a
    // missing prefab.
    fs::copy_file("/usr/share/assimp/models/OBJ/box.obj", base_ / "box.obj");
    loader_ = std::make_shared<fxtest::DirectoryAssetLoader>(
        base_.string(), context, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    assets_ = std::make_shared<AssetManager>(loader_);
    view_.setOutputSize(720, 1280);
    view_.setInputSize(720, 1280);
  }
  void TearDown() override {
    // Released by hand while the base fixture's context is still up. Left to the member
    // destructors, it would go only after the base's tear-down.
    synchroniser_.reset();
    RendererTest::TearDown();
  }

  // Can be called again: the new document and synchroniser replace the old ones, and references
  // taken from the previous document then dangle. A parse or read exception passes through to the
  // test.
  void build(const char* json, bool networking = false) {
    document_ =
        std::shared_ptr<Document>(deserialiseDocument(logger, wemble::parseJson(json)).release());
    auto manifest = std::make_shared<manifest::Manifest>();
    manifest->networking = networking;
    // Receives executor_ itself, so work queued there waits until the test calls run().
    synchroniser_ = std::make_shared<SceneSynchroniser>(
        context, manifest, animator_, assets_, document_,
        std::make_shared<renderer::Texture>(context), services_,
        std::make_shared<platform::TimeProvider>(), shared_ref<wemble::Executor>(executor_));
  }

  // Gives a new executor on each call, unrelated to executor_: running the member does not run
  // what is queued on this one.
  static shared_ref<wemble::Executor> executor() {
    return shared_ref<wemble::Executor>(
        std::make_shared<velkor::mobile::omnil::executor::ManualSerialExecutor>());
  }

  // Uses view_, config_ and snapshot_ as they are now, so a test changes them between two calls to
  // show the next frame something new.
  void frame(int32_t facing = 1) {
    UpdateInput input;
    input.cameraFacing = facing;
    synchroniser_->synchronise(config_, view_, input, snapshot_);
  }

  const SceneObjectBase& object(const std::string& identifier) {
    // "root" stands for the scene itself, whatever identifier the document gives it.
    if (identifier == "root") return document_->scene;
    const SceneObjectBase* found = document_->scene.findByIdentifier(identifier);
    // Throws rather than returning null, so that a typing error in a test reads as such.
    if (found == nullptr) throw std::logic_error("no object " + identifier);
    return *found;
  }
  // The two messages keep two causes apart: the document has no such object, or the object has no
  // node.
  scene::Node& node(const std::string& identifier) {
    scene::Node* found = synchroniser_->getNodeForModel(&object(identifier));
    if (found == nullptr) throw std::logic_error("no node for " + identifier);
    return *found;
  }

  static std::shared_future<std::vector<tracking::FaceVO>> faces(size_t count) {
    std::promise<std::vector<tracking::FaceVO>> promise;
    std::vector<tracking::FaceVO> list(count);
    for (size_t i = 0; i < count; ++i) {
      // Face i is moved by i + 1 along x, so faces can be told apart by position: for a count of 2
      // they lie at 1 and 2. Element 12 begins the translation in a column-major matrix.
      list[i].matrix[12] = static_cast<float>(i + 1);  // x translation
    }
    // The value is set before the future is handed out, so reading it does not wait, and it
    // outlives the local promise. A count of 0 gives an empty list.
    promise.set_value(list);
    return promise.get_future().share();
  }

  // Runs the glyph rasterisation when the test says so.
  std::shared_ptr<velkor::mobile::omnil::executor::ManualSerialExecutor> executor_ =
      std::make_shared<velkor::mobile::omnil::executor::ManualSerialExecutor>();
  // Adds up over the whole test, so compare with a count taken earlier, not with a fixed number.
  testsupport::SoftErrorRecorder soft_;
  // Declared before the loader and the assets, so the directory is removed only after both members
  // are destroyed.
  testsupport::TempDir folder_{"scene-sync"};
  fs::path base_;
  std::shared_ptr<fxtest::DirectoryAssetLoader> loader_;
  std::shared_ptr<AssetManager> assets_;
  std::shared_ptr<services::EffectServiceProvider> services_ =
      std::make_shared<services::EffectServiceProvider>();
  std::shared_ptr<Document> document_;
  // Made once and passed to each synchroniser that build() creates.
  std::shared_ptr<SceneAnimator> animator_ = std::make_shared<SceneAnimator>(logger);
  // Null until build() has run; frame() and node() need it.
  std::shared_ptr<SceneSynchroniser> synchroniser_;
  renderer::Config config_{};
  scene::ViewParams view_;
  services::EffectDataSnapshot snapshot_;
};

}  // namespace plimo::fx::model::testing

// The classic global API in front of the real scene synchroniser: a classic-interface executor
// whose document events go to the synchroniser, so what scripts write shows in the render graph
// after the next frame, on the headless GL context.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "effects-framework/fx/model/render/tests/RenderGraphFixture.h"
#include "effects-framework/fx/scripting/JscScripting.h"
#include "effects-framework/fx/scripting/ScriptExecutor.h"

namespace plimo::fx::model {
namespace {

// Names and identifiers differ on purpose of use: scripts look objects up by name ("group",
// "card"), while the C++ checks find the nodes by identifier ("a", "p").
constexpr const char* kDocument = R"({"version": 16, "modelName": "document", "children": [
  {"modelName": "scene", "identifier": "root", "children": [
    {"modelName": "sceneObject", "identifier": "a", "name": "group"},
    {"modelName": "plane", "identifier": "p", "name": "card", "textureWidth": 200,
     "textureHeight": 100}]}]})";

class GlobalApiSyncTest : public testing::RenderGraphTest {
 protected:
  class Assets : public scripting::IScriptAssetProvider {
   public:
    std::string getScript(const std::string&) override { return ""; }
  };

  void SetUp() override {
    RenderGraphTest::SetUp();
    // The graph is built and run for one frame before the executor exists, so the nodes are
    // already there when a test makes its first check.
    build(kDocument);
    frame();
    document_->script.fileName = "effect.js";
    auto manifest = std::make_shared<manifest::Manifest>();
    manifest::ScriptApiFeatureFlags classic;
    classic.flags[0] = 1;
    manifest->scriptFeatures = classic;
    host_ = std::make_shared<jsc::ScriptingHost>(
        [this](ScriptingException error) { errors_.push_back(error.what()); });
    // The synchroniser is passed as the listener for document events; this is the link by which a
    // script's write reaches the render graph.
    executor_ = std::make_unique<scripting::ScriptExecutor>(
        logger, logger, manifest, versioning::Version(versioning::VersionNumber{1, 0}), document_,
        host_.get(), assets_, services_, *synchroniser_, nullptr,
        std::make_shared<platform::TimeProvider>());
  }
  void TearDown() override {
    // The executor was given references to the synchroniser and the document, so it goes before
    // the base class takes its parts down.
    executor_.reset();
    RenderGraphTest::TearDown();
  }

  void run(const std::string& source) {
    executor_->scriptingContext()->evaluate(source, "test.js");
    // The message is evaluated only when the expectation fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(errors_.empty()) << errors_.front();
  }

  Assets assets_;
  std::vector<std::string> errors_;
  std::shared_ptr<IScriptingHost> host_;
  std::unique_ptr<scripting::ScriptExecutor> executor_;
};

TEST_F(GlobalApiSyncTest, ScriptWritesReachTheNodesAtTheNextFrame) {
  ASSERT_TRUE(node("a").visible);
  run("var group = scene.getChildByName('group'); group.hidden = true;"
      "var t = group.transform; t.x = 5; t.scaleY = 3;");
  // The write only changes the document and notifies the synchroniser; the node keeps its old
  // state until frame() runs.
  EXPECT_TRUE(node("a").visible) << "applied by the frame, not by the write";
  frame();
  EXPECT_FALSE(node("a").visible);
  // Column 3 holds the translation, so [3][0] is x = 5, and [1][1] is the y scale of 3, as nothing
  // is rotated.
  EXPECT_FLOAT_EQ(node("a").localMatrix[3][0], 5.0f);
  EXPECT_FLOAT_EQ(node("a").localMatrix[1][1], 3.0f);

  run("var card = scene.getChildByName('card'); card.textureWidth = 400;"
      "card.transform = group.transform;");
  frame();
  // The plane started 200 wide. Measuring its bounding box shows that the geometry itself was
  // resized to 400, not just the document's number.
  const math::Box3 quad = node("p").shape->getBoundingBox();
  EXPECT_FLOAT_EQ(quad.max.x - quad.min.x, 400);
  EXPECT_FLOAT_EQ(node("p").localMatrix[3][0], 5.0f);
}

}  // namespace
}  // namespace plimo::fx::model

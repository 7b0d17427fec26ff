// The processors of a read document on llvmpipe: the first update builds all four and applies
// both parameter lists, the style model goes to the preprocessor, sampler names come from file
// textures, and a parameter event sets a uniform without a rebuild.
#include <fstream>

#include "effects-framework/fx/model/render/ShaderProcessorSynchroniser.h"
#include "effects-framework/fx/model/render/tests/RenderGraphFixture.h"

namespace plimo::fx::model {
namespace {

// The two processors give u_Amount different values, 0.25 and 0.5, so that mixed-up parameter
// lists would show. Both ask for the style image, though only one is to get the model. The
// networks are listed among the sounds and are told apart by name.
constexpr const char* kProcessors = R"({"version": 16, "modelName": "document", "children": [
  {"modelName": "textures", "children": [
    {"modelName": "texture", "identifier": "t0", "name": "mask.png.jpg", "fileName": "none.png"},
    {"modelName": "colorTexture", "identifier": "c0", "name": "tint", "color": 4294901760}]},
  {"modelName": "sounds", "children": [
    {"modelName": "sound", "identifier": "n0", "name": "style_init_net", "fileName": "init.pb"},
    {"modelName": "sound", "identifier": "n1", "name": "style_predict_net",
     "fileName": "predict.pb"}]},
  {"modelName": "preprocessor", "identifier": "pre", "vertexShaderName": "pass.vert",
   "fragmentShaderName": "pass.frag", "texture1": "t0", "texture3": "c0",
   "useStyleTransferImage": true,
   "parameters": [{"modelName": "shaderParameter", "name": "u_Amount", "type": "float",
                   "floatValue": 0.25}]},
  {"modelName": "postprocessor", "identifier": "post", "vertexShaderName": "pass.vert",
   "fragmentShaderName": "pass.frag", "useStyleTransferImage": true,
   "parameters": [{"modelName": "shaderParameter", "name": "u_Amount", "type": "float",
                   "floatValue": 0.5}]},
  {"modelName": "scene", "identifier": "root"}]})";

// Counts the living models through a counter that belongs to the service, so the service must
// outlive every model it made.
class FakeStyleModel : public scene::IStyleTransferProcessor {
 public:
  explicit FakeStyleModel(int& alive) : alive_(alive) { ++alive_; }
  ~FakeStyleModel() override { --alive_; }
  void process(const scene::ImageBuffer&, scene::ImageBuffer&) override {}

 private:
  int& alive_;
};

class FakeStyleService : public services::IStyleTransferService {
 public:
  std::unique_ptr<scene::IStyleTransferProcessor> createModel(const std::string& init,
                                                              const std::string& predict) override {
    // One entry for each model made, so the size of the list also tells how often a model was
    // asked for.
    paths.emplace_back(init, predict);
    return std::make_unique<FakeStyleModel>(alive);
  }
  std::vector<std::pair<std::string, std::string>> paths;
  int alive = 0;
};

class PackagePaths : public IFilePathProvider {
 public:
  // The prefix shows which provider resolved a name: "init.pb" becomes "/package/init.pb" here and
  // "/device/init.pb" with the loader of a later test.
  std::string getFilePath(const std::string& name) override { return "/package/" + name; }
};

class ShaderProcessorSynchroniserTest : public testing::RenderGraphTest {
 protected:
  // The order matters: the base fixture comes first, since it provides the directory and the
  // services; the shader files and the style service must be in place before the processors are
  // made from them.
  void SetUp() override {
    RenderGraphTest::SetUp();
    // Maps clip space to texture space: -1 x 0.5 + 0.5 = 0 and 1 x 0.5 + 0.5 = 1.
    std::ofstream(base_ / "pass.vert") << "attribute vec3 position;\nvarying vec2 uv;\n"
                                          "void main() { gl_Position = vec4(position, 1.0);"
                                          " uv = position.xy * 0.5 + 0.5; }\n";
    // The output depends on u_Amount, which keeps the uniform active in the linked program.
    std::ofstream(base_ / "pass.frag")
        << "uniform sampler2D inputImage;\nuniform float u_Amount;\n"
           "varying vec2 uv;\nvoid main() {"
           " gl_FragColor = texture2D(inputImage, uv) * u_Amount; }\n";
    services_->styleTransferService = style_;
    build(kProcessors);
    processors_ = std::make_shared<ShaderProcessorSynchroniser>(
        context, assets_, document_, std::make_shared<manifest::Manifest>(), services_,
        std::make_shared<platform::TimeProvider>(), std::make_shared<PackagePaths>());
  }
  void TearDown() override {
    // The processors go first, while the things the base fixture set up for them still exist.
    processors_.reset();
    RenderGraphTest::TearDown();
  }

  std::shared_ptr<FakeStyleService> style_ = std::make_shared<FakeStyleService>();
  std::shared_ptr<ShaderProcessorSynchroniser> processors_;
};

TEST_F(ShaderProcessorSynchroniserTest, TheFirstUpdateBuildsEverything) {
  // Construction builds nothing; the work waits for the first update.
  EXPECT_EQ(processors_->getPreprocessor(), nullptr);
  processors_->update(config_);
  ASSERT_NE(processors_->getPreprocessor(), nullptr);
  ASSERT_NE(processors_->getPostprocessor(), nullptr);
  // The document has no entry for this processor or for the HD copy, yet the update makes both.
  EXPECT_NE(processors_->getFaceDistortionProcessor(), nullptr);
  EXPECT_NE(processors_->getHdCopyProcessor(), nullptr);
  ASSERT_TRUE(processors_->getPreprocessor()->isEnabled());
  // 0.25 and 0.5 are exact in binary, so comparing them with plain equality is sound.
  EXPECT_EQ(processors_->getPreprocessor()->getMaterial()->getUniformFloat("u_Amount"), 0.25f);
  EXPECT_EQ(processors_->getPostprocessor()->getMaterial()->getUniformFloat("u_Amount"), 0.5f);
  // "mask.png.jpg" gives "mask.png"; the colour texture gives no sampler.
  // (Besides the renderer's own "inputImage" and "styledImage".)
  EXPECT_EQ(processors_->getPreprocessor()->getSamplerNames(),
            (std::vector<std::string>{"inputImage", "mask.png", "styledImage"}));
}

TEST_F(ShaderProcessorSynchroniserTest, OnlyThePreprocessorGetsTheStyleModel) {
  processors_->update(config_);
  ASSERT_EQ(style_->paths.size(), 1u);
  EXPECT_EQ(style_->paths[0],
            (std::pair<std::string, std::string>{"/package/init.pb", "/package/predict.pb"}));
  // The service gave its model away in a unique_ptr and keeps none, so the one left alive hangs on
  // the processors, and the count falls to 0 with them.
  EXPECT_EQ(style_->alive, 1);  // kept by the preprocessor alone
  processors_.reset();
  EXPECT_EQ(style_->alive, 0);
}

// As effect loading builds them: the networks' paths come from the application's loader through
// the effect's asset manager; a loader that cannot name paths leaves the processors without a
// model and reports nothing.
TEST_F(ShaderProcessorSynchroniserTest, TheNetworksResolveThroughTheApplicationsLoader) {
  class PathLoader : public fxtest::DirectoryAssetLoader {
   public:
    using DirectoryAssetLoader::DirectoryAssetLoader;
    std::string getFilePath(const std::string& name) override { return "/device/" + name; }
  };
  // Each round has a fresh service, so paths recorded in one cannot leak into the other.
  for (const bool names : {false, true}) {
    auto style = std::make_shared<FakeStyleService>();
    services_->styleTransferService = style;
    std::shared_ptr<IAssetLoader> loader =
        names ? std::make_shared<PathLoader>(base_.string(), context) : loader_;
    auto assets = std::make_shared<AssetManager>(loader);
    // The asset manager is passed twice, as the source of assets and as the provider of file
    // paths, where the fixture uses PackagePaths for the latter.
    auto processors = std::make_shared<ShaderProcessorSynchroniser>(
        context, assets, document_, std::make_shared<manifest::Manifest>(), services_,
        std::make_shared<platform::TimeProvider>(), assets);
    processors->update(config_);
    ASSERT_NE(processors->getPreprocessor(), nullptr);
    if (names) {
      ASSERT_EQ(style->paths.size(), 1u);
      EXPECT_EQ(style->paths[0],
                (std::pair<std::string, std::string>{"/device/init.pb", "/device/predict.pb"}));
    } else {
      // An empty list means that createModel was not called at all, rather than called with empty
      // paths.
      EXPECT_TRUE(style->paths.empty());
    }
  }
}

TEST_F(ShaderProcessorSynchroniserTest, AParameterEventSetsTheUniformWithoutARebuild) {
  processors_->update(config_);
  const auto before = processors_->getPreprocessor();
  document_->preprocessor.parameters[0].floatValue = 0.75f;
  // The record is copied after the edit, so the event and the document both carry 0.75.
  auto record = std::make_shared<ShaderProcessor>(document_->preprocessor);
  processors_->onProcessorParametersChanged(record);
  processors_->update(config_);
  EXPECT_EQ(processors_->getPreprocessor(), before);
  EXPECT_EQ(before->getMaterial()->getUniformFloat("u_Amount"), 0.75f);
  // The event concerns one processor; the other keeps its own value.
  EXPECT_EQ(processors_->getPostprocessor()->getMaterial()->getUniformFloat("u_Amount"), 0.5f);

  processors_->onProcessorChanged(record);  // the preprocessor alone is rebuilt
  const auto post = processors_->getPostprocessor();
  // The rebuild happens here and not in the event, so the postprocessor fetched in between is
  // still the one from before it.
  processors_->update(config_);
  EXPECT_NE(processors_->getPreprocessor(), before);
  EXPECT_EQ(processors_->getPostprocessor(), post);
}

}  // namespace
}  // namespace plimo::fx::model

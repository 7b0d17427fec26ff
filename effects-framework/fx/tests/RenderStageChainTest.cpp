// The render stage chain over an effect's render roots with fake stages on their own render
// targets: which stage renders into which target in each phase, and what is bound first.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "effects-framework/fx/RenderStageChain.h"
#include "testing/glrecorder/RendererTest.h"

namespace plimo::fx {
namespace {

using Names = std::map<const renderer::IRenderTarget*, std::string>;

// A stage with a real input target; it logs "stage>target" for each render.
class FakeStage : public scene::IProcessorRenderer {
 public:
  // The names map and the log are held by reference and shared by all stages of a test, so both
  // must outlive the stage. The 1x1 input target is real because the chain hands it on as another
  // stage's destination.
  FakeStage(renderer::RenderContext& context, std::string name, bool enabled, Names& names,
            std::vector<std::string>& log)
      : name_(name),
        enabled_(enabled),
        names_(names),
        log_(log),
        input_(std::make_shared<renderer::CustomRenderTarget>(context, 1, 1,
                                                              renderer::Texture::RGBA)) {
    names_[input_.get()] = name_ + ".in";
  }
  void update(int, int, int, int, const services::EffectDataSnapshot&) override {}
  void render(renderer::IRenderTarget& destination, const scene::ViewParams&,
              tree::Node*) override {
    // A target that nobody registered makes `at` throw, so a render into an unknown target fails
    // the test instead of logging an empty name.
    log_.push_back(name_ + ">" + names_.at(&destination));
  }
  void setUniformFloat(const std::string&, float) override {}
  void setUniformInt(const std::string&, int) override {}
  void setUniformBool(const std::string&, bool) override {}
  bool requiresColorClear() const override { return false; }
  std::shared_ptr<renderer::CustomRenderTarget> getRenderTarget() override { return input_; }
  bool isEnabled() const override { return enabled_; }

 private:
  std::string name_;
  bool enabled_;
  Names& names_;
  std::vector<std::string>& log_;
  std::shared_ptr<renderer::CustomRenderTarget> input_;
};

class RenderStageChainTest : public testsupport::RendererTest {
 protected:
  // The output gets its name here, before a test body can run a frame; stages add their own names
  // when they are built.
  void SetUp() override {
    RendererTest::SetUp();
    names[&output] = "output";
  }
  // Runs a frame as a viewport does; returns the first bound target's name ("" for none).
  std::string frame() {
    // A new chain per frame starts with its cursor at the first stage. The first input target is
    // read before either phase runs, because rendering moves that cursor.
    RenderStageChain chain(roots, &output);
    renderer::IRenderTarget* first = chain.firstInputTarget();
    const std::string bound = first ? names.at(first) : "";
    chain.renderPhase(RenderStageChain::kBeforeScene, view, roots.sceneRoot.get());
    // This marker splits the log: entries before it come from the first phase, entries after it
    // from the second.
    log.push_back("scene");
    chain.renderPhase(RenderStageChain::kAfterScene, view, roots.sceneRoot.get());
    return bound;
  }
  std::shared_ptr<FakeStage> stage(const std::string& name, bool enabled) {
    return std::make_shared<FakeStage>(context, name, enabled, names, log);
  }

  // Members are destroyed in reverse order, so the stages that `roots` holds go before the map and
  // the log they refer to. Keep these two declared first.
  Names names;
  std::vector<std::string> log;
  EffectRenderRoots roots;
  renderer::CurrentRenderTarget output{context};
  scene::ViewParams view;
};

// A disabled stage counts as absent: there is no input target to bind, and neither phase logs a
// render.
TEST_F(RenderStageChainTest, NoActiveStage) {
  roots.postprocessor = stage("post", false);
  EXPECT_EQ(frame(), "");
  EXPECT_EQ(log, (std::vector<std::string>{"scene"}));
}

TEST_F(RenderStageChainTest, OnlyThePreprocessorRendersIntoTheOutput) {
  roots.preprocessor = stage("pre", true);
  EXPECT_EQ(frame(), "pre.in");
  EXPECT_EQ(log, (std::vector<std::string>{"pre>output", "scene"}));
}

// The disabled face stage is skipped as a target too, so "pre" writes to post.in and not face.in.
// Each active stage writes into the input of the next active one, and the last, "hd", into the
// output.
TEST_F(RenderStageChainTest, PreprocessorAndTwoLaterStagesChainThroughTheirInputs) {
  roots.preprocessor = stage("pre", true);
  roots.faceDistortionProcessor = stage("face", false);
  roots.postprocessor = stage("post", true);
  roots.hdCopyProcessor = stage("hd", true);
  EXPECT_EQ(frame(), "pre.in");
  EXPECT_EQ(log, (std::vector<std::string>{"pre>post.in", "scene", "post>hd.in", "hd>output"}));
}

// With no preprocessor the first phase logs nothing, and face.in is the target to bind for the
// scene.
TEST_F(RenderStageChainTest, LaterStagesOnlyStartAfterTheScene) {
  roots.faceDistortionProcessor = stage("face", true);
  roots.postprocessor = stage("post", true);
  EXPECT_EQ(frame(), "face.in");
  EXPECT_EQ(log, (std::vector<std::string>{"scene", "face>post.in", "post>output"}));
}

// The order of these calls is the test. Asking for the after-scene stage first gives null and
// leaves the cursor on "pre". The first `nextStage` returns null because no before-scene stage is
// left, yet it has moved on, so "post" is now current. Nothing follows "post", hence the output as
// its target.
TEST_F(RenderStageChainTest, CursorOnlyMovesForward) {
  roots.preprocessor = stage("pre", true);
  roots.postprocessor = stage("post", true);
  RenderStageChain chain(roots, &output);
  EXPECT_EQ(chain.currentStage(RenderStageChain::kAfterScene), nullptr);
  EXPECT_EQ(chain.currentStage(RenderStageChain::kBeforeScene), roots.preprocessor.get());
  EXPECT_EQ(chain.nextStage(RenderStageChain::kBeforeScene), nullptr);
  EXPECT_EQ(chain.currentStage(RenderStageChain::kAfterScene), roots.postprocessor.get());
  EXPECT_EQ(chain.currentOutputTarget(), &output);
  EXPECT_EQ(chain.nextStage(RenderStageChain::kAfterScene), nullptr);
  // Moving on again past the last stage stays null.
  EXPECT_EQ(chain.nextStage(RenderStageChain::kAfterScene), nullptr);
}

}  // namespace
}  // namespace plimo::fx

#include "effects-framework/fx/model/render/sync/SyncController.h"

#include <gtest/gtest.h>
#include <omnil/executor/ManualSerialExecutor.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "effects-framework/renderer/gl/GlStateCache.h"
#include "testing/glrecorder/RendererTest.h"
#include "testing/recorders/SoftErrorRecorder.h"

namespace plimo::fx {
namespace {

class Synchronizer : public ISynchronizer {
 public:
  explicit Synchronizer(std::function<void()> body = {}) : body_(std::move(body)) {}
  void synchronize() override {
    ++runs;
    if (body_) body_();
  }
  const shared_ref<scene::Node>& getNode() const override { return node_; }

  int runs = 0;

 private:
  std::function<void()> body_;
  shared_ref<scene::Node> node_{std::make_shared<scene::Node>()};
};

template <typename T>
shared_ref<T> none() {
  return shared_ref<T>(std::shared_ptr<T>());
}

// No GL context is current: the glyph atlas's GL calls do nothing.
class SyncControllerTest : public ::testing::Test {
 protected:
  SyncControllerTest() {
    soft_.clear();
  }

  static SyncProviders providers(platform::ILogger& logger) {
    return SyncProviders{
        shared_ref<IBodyProvider>(std::make_shared<FutureBodyProvider>(logger)),
        shared_ref<ICameraFacingProvider>(std::make_shared<CameraFacingProvider>(logger)),
        shared_ref<IDeviceRotationProvider>(std::make_shared<DeviceRotationProvider>(logger)),
        shared_ref<IFaceProvider>(std::make_shared<FutureFaceProvider>(logger)),
        none<FontMapping>(),
        shared_ref<IHandProvider>(std::make_shared<FutureHandProvider>(logger)),
        shared_ref<ILayerProvider>(std::make_shared<LayerProvider>(logger)),
        none<IMaterialProvider>(),
        shared_ref<IOpticalFlowProvider>(std::make_shared<FutureOpticalFlowProvider>(logger)),
        none<IPrefabProvider>(),
        none<IWorldTrackerCameraProvider>(),
        none<ISafeAreaProvider>(),
        none<ISoundProvider>(),
        none<ITextureProvider>(),
        shared_ref<platform::TimeProvider>(std::make_shared<platform::TimeProvider>())};
  }

  testsupport::SoftErrorRecorder soft_;
  testsupport::RecordingLogger logger_;
  plimo::gl::GlContext gl_;
  renderer::RenderContext context_{gl_, logger_};
  std::shared_ptr<velkor::mobile::omnil::executor::ManualSerialExecutor> executor_ =
      std::make_shared<velkor::mobile::omnil::executor::ManualSerialExecutor>();
  SyncController controller_{context_,
                             DocumentIndexes{},
                             providers(logger_),
                             nullptr,
                             nullptr,
                             shared_ref<wemble::Executor>(executor_)};
};

TEST_F(SyncControllerTest, ASynchroniserRegisteredForTwoRecordedChangesRunsOnce) {
  auto sync = std::make_shared<Synchronizer>();
  controller_.registerSync({ExternalChanges::Face, ExternalChanges::Hand, ExternalChanges::Face},
                           sync);
  EXPECT_EQ(controller_.registrationCount(ExternalChanges::Face), 1u);
  controller_.addExternalChange(ExternalChanges::Face);
  controller_.addExternalChange(ExternalChanges::Hand);
  controller_.requestSync(sync);
  controller_.run();
  EXPECT_EQ(sync->runs, 1);
  controller_.run();  // nothing recorded, nothing requested
  EXPECT_EQ(sync->runs, 1);
  controller_.addExternalChange(ExternalChanges::Body);  // registered for nothing of this
  controller_.run();
  EXPECT_EQ(sync->runs, 1);
  EXPECT_TRUE(controller_.getChanges().externalChanges().empty());
}

TEST_F(SyncControllerTest, ARequestMadeDuringARunRunsInTheNextRun) {
  std::shared_ptr<Synchronizer> sync;
  sync = std::make_shared<Synchronizer>([&] {
    if (sync->runs == 1) controller_.requestSync(sync);
  });
  controller_.requestSync(sync);
  controller_.run();
  EXPECT_EQ(sync->runs, 1);
  controller_.run();
  EXPECT_EQ(sync->runs, 2);
  controller_.run();
  EXPECT_EQ(sync->runs, 2);
}

TEST_F(SyncControllerTest, ExpiredSynchronisersAreSkippedAndPrunedFromEveryRegistration) {
  auto kept = std::make_shared<Synchronizer>();
  auto dropped = std::make_shared<Synchronizer>();
  controller_.registerSync({ExternalChanges::Face, ExternalChanges::Hand}, kept);
  controller_.registerSync({ExternalChanges::Face, ExternalChanges::Hand}, dropped);
  controller_.requestSync(dropped);
  dropped.reset();
  controller_.addExternalChange(ExternalChanges::Face);
  controller_.run();
  EXPECT_EQ(kept->runs, 1);
  EXPECT_EQ(controller_.registrationCount(ExternalChanges::Face), 1u);
  EXPECT_EQ(controller_.registrationCount(ExternalChanges::Hand), 1u);
}

TEST_F(SyncControllerTest, AnEmptyFrameKeepsTheAllFlagAndProperties) {
  controller_.getChanges().setAll();
  controller_.getChanges().addChange(42);
  controller_.run();
  EXPECT_TRUE(controller_.getChanges().isAll());
  EXPECT_TRUE(controller_.getChanges().hasChange(7));

  auto sync = std::make_shared<Synchronizer>([&] {
    EXPECT_TRUE(controller_.getChanges().hasChange(7));  // seen by the run
  });
  controller_.requestSync(sync);
  controller_.run();
  EXPECT_EQ(sync->runs, 1);
  EXPECT_FALSE(controller_.getChanges().isAll());
  EXPECT_FALSE(controller_.getChanges().hasChange(42));
}

class Throwing : public Synchronizer {
 public:
  void synchronize() override {
    Synchronizer::synchronize();
    if (runs == 1) throw std::runtime_error("boom");
  }
};

TEST_F(SyncControllerTest, AThrowingSynchroniserKeepsTheLaterRequestsAndTheChanges) {
  // Run order is owner order, so the thrower lands anywhere among the others; over the failed
  // run and the next one every other synchroniser must run exactly once.
  std::vector<std::shared_ptr<Synchronizer>> syncs;
  for (int i = 0; i < 6; ++i) syncs.push_back(std::make_shared<Synchronizer>());
  auto throwing = std::make_shared<Throwing>();
  for (auto& sync : syncs) controller_.requestSync(sync);
  controller_.requestSync(throwing);
  controller_.addExternalChange(ExternalChanges::Hand);
  EXPECT_THROW(controller_.run(), std::runtime_error);
  EXPECT_TRUE(controller_.getChanges().hasExternalChange(ExternalChanges::Hand));
  controller_.run();
  for (auto& sync : syncs) EXPECT_EQ(sync->runs, 1);
  EXPECT_EQ(throwing->runs, 1);
  EXPECT_FALSE(controller_.getChanges().hasExternalChange(ExternalChanges::Hand));
}

TEST_F(SyncControllerTest, OutputSizeChangedFiresOnlyForANewSize) {
  std::vector<std::pair<int, int>> sizes;
  auto subscription = controller_.getSignals().outputSizeChanged.subscribe(
      [&](int32_t w, int32_t h) { sizes.emplace_back(w, h); });
  renderer::Config config;
  scene::ViewParams view;
  controller_.setFrameParams(config, view);  // (0, 0) as at construction
  EXPECT_TRUE(sizes.empty());
  EXPECT_EQ(controller_.getViewParams(), &view);
  EXPECT_EQ(controller_.getConfig(), &config);
  view.setOutputSize(640, 480);
  controller_.setFrameParams(config, view);
  controller_.setFrameParams(config, view);
  view.setOutputSize(640, 360);
  controller_.setFrameParams(config, view);
  EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>{{640, 480}, {640, 360}}));
}

TEST_F(SyncControllerTest, NullSynchronisersAndProvidersAreSoftErrors) {
  soft_.clear();
  controller_.registerSync({ExternalChanges::Face}, nullptr);
  EXPECT_EQ(soft_.count(), 1u);
  controller_.registerSync({}, std::make_shared<Synchronizer>());
  EXPECT_EQ(controller_.registrationCount(ExternalChanges::Face), 0u);
  EXPECT_EQ(controller_.getMaterialProvider(), nullptr);
  EXPECT_EQ(soft_.count(), 2u);
  EXPECT_NE(controller_.getLayerProvider(), nullptr);
  EXPECT_EQ(soft_.count(), 2u);
  EXPECT_NE(controller_.getGlyphAtlas(), nullptr);
}

TEST(ChangeSetTest, QueriesFollowTheRecordedValues) {
  ChangeSet set;
  EXPECT_FALSE(set.hasChange(3));
  set.addChange(3);
  set.addExternalChange(ExternalChanges::SafeArea);
  EXPECT_TRUE(set.hasChange(3));
  EXPECT_FALSE(set.hasChange(4));
  EXPECT_TRUE(set.hasExternalChange(ExternalChanges::SafeArea));
  EXPECT_FALSE(set.hasExternalChange(ExternalChanges::Face));
  set.setAll();
  EXPECT_TRUE(set.hasChange(4));
  EXPECT_FALSE(set.hasExternalChange(ExternalChanges::Face));
  set.clear();
  EXPECT_FALSE(set.isAll());
  EXPECT_FALSE(set.hasChange(3));
  EXPECT_FALSE(set.hasExternalChange(ExternalChanges::SafeArea));
}

}  // namespace
}  // namespace plimo::fx

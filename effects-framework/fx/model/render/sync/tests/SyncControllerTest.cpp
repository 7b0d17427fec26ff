/*
 * Drives SyncController with small counting synchronisers and checks when they run. A synchroniser
 * gets its turn either by a direct request or because an external change it registered for was
 * recorded; however many reasons there are, one run() calls it once. The controller refers to
 * synchronisers weakly, so the tests keep them alive in local pointers. Further tests cover what a
 * run clears, what survives an exception, the output size signal, the soft errors for null
 * arguments and the change set on its own.
 */
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "effects-framework/fx/model/render/sync/SyncController.h"
#include "effects-framework/fx/model/render/sync/tests/SyncTestSupport.h"
#include "testing/recorders/SoftErrorRecorder.h"

namespace plimo::fx {
namespace {

class Synchronizer : public ISynchronizer {
 public:
  explicit Synchronizer(std::function<void()> body = {}) : body_(std::move(body)) {}
  void synchronize() override {
    // Counted before the body is called, so a body that reads runs sees 1 during its first run.
    ++runs;
    // Calling an empty std::function throws std::bad_function_call, hence the test first.
    if (body_) body_();
  }
  const shared_ref<scene::Node>& getNode() const override { return node_; }

  int runs = 0;

 private:
  std::function<void()> body_;
  shared_ref<scene::Node> node_{std::make_shared<scene::Node>()};
};

// No GL context is current: the glyph atlas's GL calls do nothing.
class SyncControllerTest : public ::testing::Test {
 protected:
  testsupport::SoftErrorRecorder soft_;
  synctest::SyncFixture fixture_;
  SyncController& controller_ = fixture_.controller;
};

TEST_F(SyncControllerTest, ASynchroniserRegisteredForTwoRecordedChangesRunsOnce) {
  auto sync = std::make_shared<Synchronizer>();
  // Face is listed twice but yields one registration.
  controller_.registerSync({ExternalChanges::Face, ExternalChanges::Hand, ExternalChanges::Face},
                           sync);
  EXPECT_EQ(controller_.registrationCount(ExternalChanges::Face), 1u);
  controller_.addExternalChange(ExternalChanges::Face);
  controller_.addExternalChange(ExternalChanges::Hand);
  // Together with the two recorded changes this is the third reason to run, and the count still
  // rises by just one.
  controller_.requestSync(sync);
  controller_.run();
  EXPECT_EQ(sync->runs, 1);
  controller_.run();  // nothing recorded, nothing requested
  EXPECT_EQ(sync->runs, 1);
  controller_.addExternalChange(ExternalChanges::Body);  // registered for nothing of this
  controller_.run();
  EXPECT_EQ(sync->runs, 1);
  // Body was recorded and nobody was registered for it; the run discards it all the same, so it
  // cannot wake a synchroniser that registers later.
  EXPECT_TRUE(controller_.getChanges().externalChanges().empty());
}

TEST_F(SyncControllerTest, ARequestMadeDuringARunRunsInTheNextRun) {
  // Declared ahead of the lambda, which captures it by reference and reads it during a run, when
  // it has been assigned.
  std::shared_ptr<Synchronizer> sync;
  sync = std::make_shared<Synchronizer>([&] {
    // Limited to the first run; otherwise every run would request the next one and the last check
    // could not hold.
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
  // Releases the sole owner while the synchroniser is both registered and requested, so run()
  // meets an expired entry in each place.
  dropped.reset();
  controller_.addExternalChange(ExternalChanges::Face);
  controller_.run();
  EXPECT_EQ(kept->runs, 1);
  EXPECT_EQ(controller_.registrationCount(ExternalChanges::Face), 1u);
  // Hand was never recorded, yet its expired entry is gone too: pruning is not limited to the
  // changes of this run.
  EXPECT_EQ(controller_.registrationCount(ExternalChanges::Hand), 1u);
}

TEST_F(SyncControllerTest, AnEmptyFrameKeepsTheAllFlagAndProperties) {
  controller_.getChanges().setAll();
  controller_.getChanges().addChange(42);
  controller_.run();
  EXPECT_TRUE(controller_.getChanges().isAll());
  // 7 was never added; it counts as changed because of the all flag.
  EXPECT_TRUE(controller_.getChanges().hasChange(7));

  auto sync = std::make_shared<Synchronizer>([&] {
    EXPECT_TRUE(controller_.getChanges().hasChange(7));  // seen by the run
  });
  controller_.requestSync(sync);
  controller_.run();
  EXPECT_EQ(sync->runs, 1);
  // Now that a synchroniser has run and seen them, the flag and the added property are both
  // cleared.
  EXPECT_FALSE(controller_.getChanges().isAll());
  EXPECT_FALSE(controller_.getChanges().hasChange(42));
}

class Throwing : public Synchronizer {
 public:
  void synchronize() override {
    // The base class counts first, so runs is 1 at the check during the first call, and a second
    // call would not throw.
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
  // The changes outlive the failed run because the synchronisers still waiting must see them in
  // the next one.
  EXPECT_TRUE(controller_.getChanges().hasExternalChange(ExternalChanges::Hand));
  controller_.run();
  for (auto& sync : syncs) EXPECT_EQ(sync->runs, 1);
  // The request of the thrower was used up by the failed run, so it is not tried again by itself.
  EXPECT_EQ(throwing->runs, 1);
  EXPECT_FALSE(controller_.getChanges().hasExternalChange(ExternalChanges::Hand));
}

TEST_F(SyncControllerTest, OutputSizeChangedFiresOnlyForANewSize) {
  std::vector<std::pair<int, int>> sizes;
  // The lambda writes to sizes, which is declared earlier and therefore outlives the subscription.
  auto subscription = controller_.getSignals().outputSizeChanged.subscribe(
      [&](int32_t w, int32_t h) { sizes.emplace_back(w, h); });
  renderer::Config config;
  scene::ViewParams view;
  controller_.setFrameParams(config, view);  // (0, 0) as at construction
  EXPECT_TRUE(sizes.empty());
  // The controller hands back the addresses of the caller's own objects, so both have to stay
  // alive while it uses them.
  EXPECT_EQ(controller_.getViewParams(), &view);
  EXPECT_EQ(controller_.getConfig(), &config);
  view.setOutputSize(640, 480);
  controller_.setFrameParams(config, view);
  // Same size as the call before, so no signal. The later change from 480 to 360 shows that a new
  // height alone is enough.
  controller_.setFrameParams(config, view);
  view.setOutputSize(640, 360);
  controller_.setFrameParams(config, view);
  EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>{{640, 480}, {640, 360}}));
}

TEST_F(SyncControllerTest, NullSynchronisersAndProvidersAreSoftErrors) {
  // Drops whatever was recorded while the fixture was being built, so the counts below start from
  // zero.
  soft_.clear();
  controller_.registerSync({ExternalChanges::Face}, nullptr);
  EXPECT_EQ(soft_.count(), 1u);
  // A valid synchroniser with no changes to register for is accepted without a soft error.
  controller_.registerSync({}, std::make_shared<Synchronizer>());
  EXPECT_EQ(controller_.registrationCount(ExternalChanges::Face), 0u);
  // The fixture supplies no material provider: asking for it gives null and raises the count from
  // 1 to 2. The layer provider exists, so asking for that leaves the count alone.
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
  // The flag makes each property id count as changed, 4 included, but says nothing about external
  // changes: Face stays false.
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

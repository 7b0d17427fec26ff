#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "servicehost/EffectServiceHostAndroid.h"

namespace plimo::services::android {
namespace {

// A consumer that fails loudly when used after destruction.
struct CheckedSegmentation : SegmentationFrameConsumer {
  ~CheckedSegmentation() override { alive = false; }
  void setupImageSourceFacet(const ImageSourceFacet&) override { touch(); }
  void writeImage(jbyteArray) override { touch(); }
  void writeImage(jobject, jobject, jobject) override { touch(); }
  void touch() {
    EXPECT_TRUE(alive.load());
    ++frames;
  }
  std::atomic<bool> alive{true};
  std::atomic<int> frames{0};
};

// Creates and destroys its consumer the way a host does: the member changes under the host's
// lock, and the getter hands out a handle, so a frame under way keeps the consumer it reached.
class LockingHost : public EffectServiceHostAndroid {
 public:
  void createSegmentationDataProvider() override {
    auto made = std::make_shared<CheckedSegmentation>();
    std::lock_guard<std::mutex> lock(mutex_);
    if (!segmentation_) segmentation_ = std::move(made);
  }
  void destroySegmentationDataProvider() override {
    std::shared_ptr<CheckedSegmentation> gone;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      gone = std::move(segmentation_);
    }
  }
  std::shared_ptr<SegmentationFrameConsumer> getSegmentationDataProviderAndroid() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return segmentation_;
  }
  void setManifest(jobject) override {}

 private:
  std::mutex mutex_;
  std::shared_ptr<CheckedSegmentation> segmentation_;  // Guarded by mutex_.
};

TEST(FrameRaceTest, FramesRacingCreateAndStopNeverReachADestroyedConsumer) {
  constexpr int kRounds = 1000;
  LockingHost host;
  std::atomic<bool> done{false};
  std::atomic<int> frames{0};
  std::thread feeder([&] {
    while (!done) {
      host.updateFrame(nullptr, 0);
      host.updateFrame(nullptr, nullptr, nullptr, 0);
      host.setupImageSourceFacet({1, 1, 1, 1, 1, 1, 1, 1, 0, false});
      ++frames;
    }
  });
  for (int round = 0; round < kRounds; ++round) {
    host.createSegmentationDataProvider();
    // Two more frames: at least one met this round's consumer before the stop below.
    const int before = frames.load();
    while (frames.load() < before + 2) std::this_thread::yield();
    host.stopEffect();
  }
  done = true;
  feeder.join();
  EXPECT_GE(frames.load(), 2 * kRounds);
}

}  // namespace
}  // namespace plimo::services::android

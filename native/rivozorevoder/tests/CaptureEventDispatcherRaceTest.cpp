/*
 * Checks that a listener which stays registered misses no notification while three other threads
 * keep adding, removing and dropping listeners of their own. One thread posts all the updates and
 * photos, so the expected totals are exact.
 */
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "effects-framework/AREngineServices/CaptureEventDispatcher.h"

namespace plimo::services {
namespace {

class CountingListener : public ICaptureEventListener {
 public:
  void onCaptureInfo(const CaptureInfo& info) override {
    lastWidth = info.captureDeviceWidth;
    ++calls;
  }
  void onStartRecording() override { ++calls; }
  void onStopRecording() override { ++calls; }
  void onCapturePhoto() override { ++calls; }
  std::atomic<int> calls{0};
  std::atomic<int> lastWidth{0};
};

TEST(CaptureEventDispatcherRaceTest, NotificationsRunWhileOtherThreadsAddAndRemove) {
  CaptureEventDispatcher dispatcher;
  auto steady = std::make_shared<CountingListener>();
  dispatcher.addListener(steady);
  constexpr int kRounds = 2000;
  std::atomic<bool> done{false};
  std::vector<std::thread> churners;
  for (int t = 0; t < 3; ++t) {
    churners.emplace_back([&] {
      while (!done) {
        auto passing = std::make_shared<CountingListener>();
        dispatcher.addListener(passing);
        dispatcher.removeListener(passing);
        auto dying = std::make_shared<CountingListener>();
        dispatcher.addListener(dying);  // dropped without removal
      }
    });
  }
  std::thread notifier([&] {
    for (int i = 1; i <= kRounds; ++i) {
      CaptureInfo info;
      info.captureDeviceWidth = i;
      dispatcher.postUpdate(info);
      dispatcher.capturePhoto();
    }
  });
  // The notifier is joined before done is set, so the churn lasts for the whole run of
  // notifications. The churners are joined before the dispatcher they use goes out of scope.
  notifier.join();
  done = true;
  for (auto& thread : churners) thread.join();
  // Each round makes two calls, one for the update and one for the photo: 2000 rounds give 4000.
  EXPECT_EQ(steady->calls.load(), 2 * kRounds);
  EXPECT_EQ(steady->lastWidth.load(), kRounds);
  EXPECT_EQ(dispatcher.getCaptureInfoSource()->getCaptureInfo().captureDeviceWidth, kRounds);
}

}  // namespace
}  // namespace plimo::services

// The hand-overs between Java threads and the frame thread under load: writers and readers of
// the frame cell, the touch queue, the live-streaming state and the linking listeners at once.
// Each thread runs a fixed number of rounds, so the test ends without waiting on a clock.
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "effects-framework/AREngineServices/InterEffectLinkingService.h"
#include "effects-framework/AREngineServices/LiveStreamingServiceCore.h"
#include "effects-framework/AREngineServices/TouchQueue.h"
#include "effects-framework/renderer/texture/ITexture.h"
#include "native/rivozorevoder/services/video/VideoDataProviderAndroid.h"

namespace plimo::services::android {
namespace {

// The count must not be a multiple of 3: the frame cell test stores an error in each third round
// and reads a frame after the last one. 2000 % 3 is 2, so its last write is a frame.
constexpr int kRounds = 2000;

TEST(ServiceCoresRaceTest, AFrameCellReaderNeverSeesAnOlderFrameThanItSawBefore) {
  VideoDataProviderAndroid cell;
  std::thread writer([&] {
    for (int i = 1; i <= kRounds; ++i) {
      if (i % 3 == 0) {
        cell.setVideoData(wemble::makeUnexpected(dataprovider::IVideoDataProvider::PlaybackError));
      } else {
        cell.setVideoData(dataprovider::VideoFrame{nullptr, i});
      }
    }
  });
  // The writer's timestamps start at 1, so 0 is below each of them. Rounds that meet an error
  // leave `latest` alone, and an equal timestamp is fine, because the reader may poll the same
  // frame twice.
  int64_t latest = 0;
  bool wentBack = false;
  for (int i = 0; i < kRounds; ++i) {
    auto data = cell.getLatestVideoData();
    if (!data->hasValue()) continue;
    wentBack = wentBack || data->value().timestampMs < latest;
    latest = data->value().timestampMs;
  }
  writer.join();
  EXPECT_FALSE(wentBack);
  // Read after the join, so the writer's last store is certain to be visible here.
  EXPECT_EQ(cell.getLatestVideoData()->value().timestampMs, kRounds);  // 2000 is a frame
}

TEST(ServiceCoresRaceTest, EveryPushedTouchIsTakenExactlyOnce) {
  TouchQueue queue;
  std::vector<std::thread> pushers;
  for (int t = 0; t < 2; ++t) {
    pushers.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        queue.push(std::make_shared<Touch>(std::make_pair(0u, 0u), 0, 2));
      }
    });
  }
  size_t taken = 0;
  // Set only after both pushers have been joined. Once the loop below sees it, no further push can
  // come, and one more take collects what arrived after the loop's last take. Without that take
  // the sum could fall short of 2 * 2000 = 4000.
  std::atomic<int> finished{0};
  std::thread counter([&] {
    for (auto& p : pushers) p.join();
    finished = 1;
  });
  while (finished == 0) {
    if (auto touches = queue.takeTouches()) taken += touches->size();
  }
  counter.join();
  if (auto touches = queue.takeTouches()) taken += touches->size();
  EXPECT_EQ(taken, 2u * kRounds);
}

TEST(ServiceCoresRaceTest, LiveStreamingWritesAndReadsDoNotRace) {
  LiveStreamingServiceCore service;
  std::thread java([&] {
    for (int i = 0; i < kRounds; ++i) {
      service.setConcurrentViewerCount(i);
      service.addComment(std::make_shared<LiveStreamingComment>());
      auto reactions = std::make_shared<LiveStreamingReactions>();
      reactions->push_back(
          std::make_shared<LiveStreamingReaction>(LiveStreamingReaction{"like", 1}));
      // Each round hands over a new list that this thread no longer touches. A reader therefore
      // finds either no reactions yet, count 0, or one complete list, count 1.
      service.setReactions(reactions);
    }
  });
  size_t comments = 0;
  for (int i = 0; i < kRounds; ++i) {
    comments += service.takeNewComments()->size();
    EXPECT_LE(service.getReactionCount(0), 1u);
    service.getConcurrentViewerCount();
  }
  java.join();
  // Comments added after the loop's last take are still waiting. Adding them must give 2000, which
  // shows that none was lost or handed out twice.
  comments += service.takeNewComments()->size();
  EXPECT_EQ(comments, static_cast<size_t>(kRounds));
}

class CountingListener : public IInterEffectLinkingListener {
 public:
  void onGoToEffectFailed(const std::string&, const std::string&) override { ++calls; }
  // Atomic because the notifying thread increments it while the listener belongs to the main
  // thread.
  std::atomic<int> calls{0};
};

TEST(ServiceCoresRaceTest, LinkFailuresAreReportedWhileListenersComeAndGo) {
  InterEffectLinkingService service;
  auto steady = std::make_shared<CountingListener>();
  // Registered before the thread starts, so it must hear all 2000 failures, however often the list
  // changes around it.
  service.addListener(steady);
  std::thread java([&] {
    for (int i = 0; i < kRounds; ++i) service.notifyGoToEffectFailed("x", "y");
  });
  for (int i = 0; i < kRounds; ++i) {
    auto passing = std::make_shared<CountingListener>();
    service.addListener(passing);
    service.removeListener(passing);
  }
  java.join();
  EXPECT_EQ(steady->calls, kRounds);
}

}  // namespace
}  // namespace plimo::services::android

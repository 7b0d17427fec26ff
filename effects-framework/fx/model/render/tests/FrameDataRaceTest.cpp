// Producers on their own threads complete the futures while the rendering thread reads.
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "effects-framework/fx/model/render/FrameDataProviders.h"
#include "testing/glrecorder/RendererTest.h"

namespace plimo::fx {
namespace {

TEST(FrameDataRaceTest, FramesCompletedOnProducerThreadsReadWhole) {
  testsupport::RecordingLogger logger;
  FutureHandProvider hands(logger);
  for (int frame = 0; frame < 200; ++frame) {
    std::promise<std::vector<tracking::HandRecord>> promise;
    hands.setFuture(promise.get_future().share());
    std::thread producer([&promise, frame] {
      std::vector<tracking::HandRecord> list(3);
      for (auto& record : list) record.values.fill(static_cast<float>(frame));
      promise.set_value(std::move(list));
    });
    // The read starts while the producer may still be filling its list, so the size and value
    // checks hold only if getHands delivers this frame's finished list, not an earlier one.
    auto read = hands.getHands();
    // Joined before the first ASSERT can return, since destroying a joinable thread ends the
    // process; the thread also holds promise by reference.
    producer.join();
    ASSERT_EQ(read.size(), 3u);
    for (const auto& record : read) ASSERT_EQ(record.values[12], static_cast<float>(frame));
  }
}

}  // namespace
}  // namespace plimo::fx

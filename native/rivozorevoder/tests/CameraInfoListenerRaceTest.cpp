// The camera listener between the dispatcher's caller (a Java thread) and the rendering thread
// that ticks the graph reading it: no value is torn and no capture is lost.
#include <atomic>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "effects-framework/AREngineServices/CaptureEventDispatcher.h"
#include "effects-framework/fx/reactive/NativeSinks.h"
#include "effects-framework/fx/scripting/modules/camerainfo/CameraInfoModule.h"

namespace plimo::fx::scripting::api::camera_info_module {
namespace {

TEST(CameraInfoListenerRaceTest, UpdatesAndCapturesFromAnotherThreadWhileTicking) {
  reactive::ReactiveContext context;
  services::CaptureEventDispatcher dispatcher;
  auto listener =
      std::make_shared<CameraInfoListener>(context, services::CameraPosition::UNSPECIFIED);
  dispatcher.addListener(listener);

  double width = 0, height = 0;
  bool mismatched = false;
  reactive::details::SignalPair size = listener->previewSizeSignal(context);
  auto widthSink = reactive::createScalarSink(
      context, [&](double v) { width = v; }, "W");
  auto heightSink = reactive::createScalarSink(
      context, [&](double v) { height = v; }, "H");
  widthSink.connect(size.width);
  heightSink.connect(size.height);
  size_t captures = 0;
  auto captureSink = reactive::createEventSink(
      context, [&](const reactive::EventQueue& q) { captures += q.events.size(); }, "Captures");
  captureSink.connect(listener->stillCaptureSignal());

  constexpr int kRounds = 3000;
  std::atomic<bool> done{false};
  std::thread java([&] {
    for (int i = 1; i <= kRounds; ++i) {
      services::CaptureInfo info;
      info.previewViewWidth = i;
      info.previewViewHeight = 2 * i;
      dispatcher.postUpdate(info);
      dispatcher.capturePhoto();
    }
    done = true;
  });
  while (!done) {
    context.tick();
    // Each component reads under the lock on its own, so the two may come from two updates,
    // but never from the future or from a torn record.
    if (width > kRounds || height > 2 * kRounds) mismatched = true;
  }
  java.join();
  context.tick();
  EXPECT_FALSE(mismatched);
  EXPECT_EQ(width, kRounds);
  EXPECT_EQ(height, 2 * kRounds);
  EXPECT_EQ(captures, static_cast<size_t>(kRounds));
}

}  // namespace
}  // namespace plimo::fx::scripting::api::camera_info_module

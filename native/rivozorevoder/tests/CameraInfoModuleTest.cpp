// The CameraInfo script module over the real capture-event dispatcher, fed from a second thread
// as Java feeds it: a script reads the values at the tick after the change.
#include <memory>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "effects-framework/AREngineServices/CaptureEventDispatcher.h"
#include "effects-framework/fx/scripting/modules/tests/ModuleTestSupport.h"

namespace plimo::fx::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class CameraInfoModuleTest : public ModuleTest {
 protected:
  void startCameraInfo(services::CaptureInfo initial = {}) {
    dispatcher_->postUpdate(initial);
    services_->cameraInfoService = dispatcher_;
    start(
        "var C = require('CameraInfo');"
        "var size = C.previewSize, insets = C.effectSafeAreaInsets;"
        "var w = size.width.add(0), h = size.height.add(0);"
        "var top = insets.top.add(0), left = insets.left.add(0), bottom = insets.bottom.add(0),"
        "    right = insets.right.add(0);"
        "var position = C.captureDevicePosition.concat(''), recording = C.isRecordingVideo.not();"
        // The same signals read directly, without a consumer.
        "var pos = C.captureDevicePosition, rec = C.isRecordingVideo;"
        "C.onAfterCaptureStillImage.subscribe(function (e) { record(['a', e]); });"
        "C.onAfterCaptureStillImage.subscribe(function (e) { record(['b', e]); });"
        "function state() {"
        "  return [position.lastValue, !recording.lastValue, w.lastValue, h.lastValue,"
        "          top.lastValue, left.lastValue, bottom.lastValue, right.lastValue].join();"
        "}"
        "function direct() {"
        "  return [pos.lastValue, rec.lastValue, size.width.lastValue, size.height.lastValue,"
        "          insets.top.lastValue, insets.left.lastValue, insets.bottom.lastValue,"
        "          insets.right.lastValue].join();"
        "}");
  }
  // Runs `feed` on a thread of its own, as the Java natives do, and waits for it.
  template <typename Feed>
  void fromJavaThread(Feed feed) {
    std::thread java(feed);
    java.join();
  }

  std::shared_ptr<services::CaptureEventDispatcher> dispatcher_ =
      std::make_shared<services::CaptureEventDispatcher>();
};

TEST_F(CameraInfoModuleTest, ValuesChangeAtTheTickAfterTheUpdate) {
  services::CaptureInfo initial;
  initial.captureDevicePosition = services::CameraPosition::BACK;
  startCameraInfo(initial);
  tickAt(1);
  EXPECT_EQ(execString("state()"), "BACK,false,0,0,0,0,0,0")
      << "only the position is taken from the service at initialisation";
  EXPECT_EQ(execString("direct()"), execString("state()"));
  fromJavaThread([&] {
    services::CaptureInfo info;
    info.captureDevicePosition = services::CameraPosition::FRONT;
    info.previewViewWidth = 720;
    info.previewViewHeight = 1280;
    info.safeAreaInsets = {10, 20, 30, 40};
    dispatcher_->postUpdate(info);
    dispatcher_->startRecording();
  });
  EXPECT_EQ(execString("state()"), "BACK,false,0,0,0,0,0,0");
  tickAt(2);
  EXPECT_EQ(execString("state()"), "FRONT,true,720,1280,10,20,30,40");
  EXPECT_EQ(execString("direct()"), execString("state()"));
  // Started and stopped between two ticks: never seen.
  fromJavaThread([&] {
    dispatcher_->stopRecording();
    dispatcher_->startRecording();
  });
  tickAt(3);
  EXPECT_EQ(execString("state()"), "FRONT,true,720,1280,10,20,30,40");
}

TEST_F(CameraInfoModuleTest, EveryCaptureIsOneEventForEverySubscriber) {
  startCameraInfo();
  tickAt(1);
  EXPECT_THAT(takeSeen(), IsEmpty());
  fromJavaThread([&] {
    dispatcher_->capturePhoto();
    dispatcher_->capturePhoto();
  });
  tickAt(2);
  // The order between the two subscriptions is the graph's.
  EXPECT_THAT(takeSeen(), ::testing::UnorderedElementsAre("[\"a\",null]", "[\"a\",null]",
                                                          "[\"b\",null]", "[\"b\",null]"));
  tickAt(3);
  EXPECT_THAT(takeSeen(), IsEmpty());
  EXPECT_EQ(componentCount("EventEmitter"), 1u);
}

// Fault: captures waited in the queue until something subscribed, and a late subscriber got
// them all at once.
TEST_F(CameraInfoModuleTest, ALateSubscriberGetsNoStaleCapture) {
  dispatcher_->postUpdate({});
  services_->cameraInfoService = dispatcher_;
  start("var C = require('CameraInfo'), held = C.onAfterCaptureStillImage;");
  for (int frame = 1; frame <= 3; ++frame) {
    fromJavaThread([&] { dispatcher_->capturePhoto(); });
    tickAt(frame);
  }
  takeSeen();
  exec("held.subscribe(function (e) { record(['late', e]); });");
  tickAt(4);
  EXPECT_THAT(takeSeen(), IsEmpty());
  fromJavaThread([&] { dispatcher_->capturePhoto(); });
  tickAt(5);
  EXPECT_THAT(takeSeen(), ElementsAre("[\"late\",null]"));
}

// Fault: an unknown position failed every tick before any callback ran.
TEST_F(CameraInfoModuleTest, AnUnknownPositionIsReportedOnceAndKeepsTheLastName) {
  startCameraInfo();
  exec("var ticks = 0; C.previewSize.width.monitor().subscribe(function () { ticks++; });");
  tickAt(1);
  // A known position nothing reads while it lasts is the name kept.
  services::CaptureInfo info;
  info.captureDevicePosition = services::CameraPosition::FRONT;
  fromJavaThread([&] { dispatcher_->postUpdate(info); });
  tickAt(2);
  info.captureDevicePosition = static_cast<services::CameraPosition>(3);
  info.previewViewWidth = 5;
  fromJavaThread([&] { dispatcher_->postUpdate(info); });
  // Read every frame: the first read meets the unknown position and reports it, once.
  std::vector<std::string> reads;
  for (int frame = 3; frame <= 5; ++frame) {
    tickAt(frame);
    reads.push_back(execString("state()"));
  }
  EXPECT_THAT(reads, ElementsAre(HasSubstr("unhandled value"), "FRONT,false,5,0,0,0,0,0",
                                 "FRONT,false,5,0,0,0,0,0"));
  EXPECT_EQ(execString("state()"), "FRONT,false,5,0,0,0,0,0");
  EXPECT_EQ(execString("direct()"), execString("state()"));
  EXPECT_EQ(execNumber("ticks"), 1) << "the callback of the change ran";
  info.captureDevicePosition = services::CameraPosition::BACK;
  fromJavaThread([&] { dispatcher_->postUpdate(info); });
  tickAt(6);
  EXPECT_EQ(execString("pos.lastValue"), "BACK");
  EXPECT_EQ(errorOf("C.previewSize = 1"),
            "previewSize error: Attempting to set a read-only property: previewSize");
}

TEST_F(CameraInfoModuleTest, TheListenerLeavesTheServiceWithTheExecutor) {
  startCameraInfo();
  executor_.reset();
  // Nothing is registered any more: these reach no module.
  dispatcher_->capturePhoto();
  dispatcher_->postUpdate({});
  startCameraInfo();
  tickAt(1);
  EXPECT_THAT(takeSeen(), IsEmpty());
}

TEST_F(CameraInfoModuleTest, EnumAndVocabulary) {
  startCameraInfo();
  EXPECT_EQ(
      execString("[C.CameraPosition.UNSPECIFIED, C.CameraPosition.FRONT, C.CameraPosition.BACK]"
                 ".join()"),
      "UNSPECIFIED,FRONT,BACK");
}

}  // namespace
}  // namespace plimo::fx::testing

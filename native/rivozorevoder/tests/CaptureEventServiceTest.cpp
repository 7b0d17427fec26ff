/*
 * Drives the Java capture-event service through its native methods in a test JVM and checks what
 * reaches a C++ listener and the stored record. A setter changes its own fields of one shared
 * record and posts the whole of it; recording and photo calls reach the listener without posting a
 * record. The fixture obtains the service from the host, finds its Java object and registers one
 * listener before each test body.
 */
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "native/rivozorevoder/services/captureevent/CaptureEventServiceAndroid.h"
#include "native/rivozorevoder/tests/ServicesJvm.h"

namespace plimo::services::android::testing {
namespace {

constexpr const char* kImpl =
    "Lcom/velkor/lensway/rivozorevoder/services/captureevent/implementation/"
    "CaptureEventServiceImpl;";

// Keeps every record it hears, under a lock of its own (natives may run on Java threads).
class Listener : public ICaptureEventListener {
 public:
  void onCaptureInfo(const CaptureInfo& info) override {
    std::lock_guard<std::mutex> lock(mutex);
    records.push_back(info);
  }
  void onStartRecording() override {
    // Thrown before the count goes up, so a refused start is not counted.
    if (throwing) throw std::runtime_error("listener refused");
    ++events;
  }
  void onStopRecording() override { ++events; }
  void onCapturePhoto() override { ++events; }

  std::mutex mutex;
  std::vector<CaptureInfo> records;
  int events = 0;
  bool throwing = false;
};

class CaptureEventServiceTest : public ServicesJvmTest {
 protected:
  // The base set-up comes first because host_ is used right after it. The service is created
  // before it is fetched and before its Java object is looked up.
  void SetUp() override {
    ServicesJvmTest::SetUp();
    host_->createCaptureEventService();
    service_ = host_->getCaptureEventService();
    // A fatal failure in SetUp makes the test framework skip the test body, which would use this
    // pointer.
    ASSERT_NE(service_, nullptr);
    java_ = madeService("captureEvent", kImpl);
    service_->addListener(listener_);
  }
  // Arguments go through C varargs, where a float is promoted to double; JNI expects that for an F
  // parameter, so callers can pass 2.5 as it is. va_end comes before the assertion because a
  // failed one returns at once.
  void call(const char* name, const char* descriptor, ...) {
    va_list args;
    va_start(args, descriptor);
    env_->CallVoidMethodV(java_, env_->GetMethodID(classOf(java_), name, descriptor), args);
    va_end(args);
    ASSERT_FALSE(env_->ExceptionCheck()) << testsupport::Jvm::takeException(env_);
  }
  // Needs at least one posted record, since back() on an empty vector is undefined. It takes no
  // lock, so it suits tests where no other thread is posting.
  CaptureInfo last() { return listener_->records.back(); }

  std::shared_ptr<ICaptureEventService> service_;
  jobject java_ = nullptr;
  std::shared_ptr<Listener> listener_ = std::make_shared<Listener>();
};

TEST_F(CaptureEventServiceTest, AFreshServiceReportsScaleOneAndZeroElsewhere) {
  CaptureInfo info = service_->getCaptureInfoSource()->getCaptureInfo();
  EXPECT_EQ(info.previewViewScale, 1.0f);
  EXPECT_EQ(info.captureDeviceWidth, 0);
  EXPECT_EQ(info.rotation, 0);
  EXPECT_EQ(info.captureDevicePosition, CameraPosition::UNSPECIFIED);
  EXPECT_EQ(info.safeAreaInsets, (std::array<uint32_t, 4>{0, 0, 0, 0}));
}

TEST_F(CaptureEventServiceTest, EachSetterChangesOnlyItsFieldsAndPostsTheWholeRecord) {
  call("setCaptureDeviceSizeNative", "(II)V", 1280, 720);
  call("setRotationNative", "(I)V", 90);
  call("setPreviewViewInfoNative", "(IIF)V", 640, 480, 2.5);
  // The record from the third call also holds the values of the first two, which shows that
  // setters build on the stored record and do not start from a blank one.
  CaptureInfo info = last();
  EXPECT_EQ(info.captureDeviceWidth, 1280);
  EXPECT_EQ(info.captureDeviceHeight, 720);
  EXPECT_EQ(info.rotation, 90);
  EXPECT_EQ(info.previewViewWidth, 640u);
  EXPECT_EQ(info.previewViewHeight, 480u);
  EXPECT_EQ(info.previewViewScale, 2.5f);
  call("setEffectSafeAreaInsetsNative", "(IIII)V", 1, 2, 3, 4);
  EXPECT_EQ(last().safeAreaInsets, (std::array<uint32_t, 4>{1, 2, 3, 4}));
  EXPECT_EQ(last().previewViewWidth, 640u);
  // Nothing is compared: the same values post again.
  call("setRotationNative", "(I)V", 90);
  // Three setters, the insets and the repeated rotation make five records.
  EXPECT_EQ(listener_->records.size(), 5u);
  // Negative values from Java: sizes and insets are unsigned and read 0; rotation keeps its sign.
  call("setPreviewViewInfoNative", "(IIF)V", -5, 10, 1.0);
  call("setEffectSafeAreaInsetsNative", "(IIII)V", -1, 7, -3, 0);
  call("setRotationNative", "(I)V", -90);
  call("setCaptureDeviceSizeNative", "(II)V", -2, 3);
  info = last();
  EXPECT_EQ(info.previewViewWidth, 0u);
  EXPECT_EQ(info.previewViewHeight, 10u);
  EXPECT_EQ(info.safeAreaInsets, (std::array<uint32_t, 4>{0, 7, 0, 0}));
  EXPECT_EQ(info.rotation, -90);
  // The capture device size is signed, so -2 stays, unlike the preview width above, which became
  // 0.
  EXPECT_EQ(info.captureDeviceWidth, -2);
  EXPECT_EQ(service_->getCaptureInfoSource()->getCaptureInfo().captureDeviceHeight, 3);
}

TEST_F(CaptureEventServiceTest, CameraPositionOneIsFrontTwoIsBackAnythingElseUnspecified) {
  const std::pair<jint, CameraPosition> cases[] = {{1, CameraPosition::FRONT},
                                                   {2, CameraPosition::BACK},
                                                   {0, CameraPosition::UNSPECIFIED},
                                                   {3, CameraPosition::UNSPECIFIED},
                                                   {-1, CameraPosition::UNSPECIFIED}};
  for (const auto& [value, position] : cases) {
    call("setCaptureDevicePositionNative", "(I)V", value);
    // Every call posts, even when the position stays the same, so the record read here belongs to
    // the value just sent.
    EXPECT_EQ(last().captureDevicePosition, position) << value;
  }
}

TEST_F(CaptureEventServiceTest, EventsReachListenersAndAThrowingListenerBecomesAJavaException) {
  call("startRecordingNative", "()V");
  call("stopRecordingNative", "()V");
  call("capturePhotoNative", "()V");
  EXPECT_EQ(listener_->events, 3);
  EXPECT_TRUE(listener_->records.empty());
  listener_->throwing = true;
  // Goes through a Java method that returns the exception as text, because call() would fail the
  // test on a pending exception. The C++ message arrives unchanged in a RuntimeException.
  EXPECT_EQ(callText(java_, "tryStartRecording", "()Ljava/lang/String;"),
            "java.lang.RuntimeException: listener refused");
}

TEST_F(CaptureEventServiceTest, TwoSettersOnTwoJavaThreadsLoseNoChange) {
  constexpr jint kTimes = 300;
  // Java makes 300 calls of each setter on two threads; an empty text is the expected result.
  EXPECT_EQ(callText(java_, "setFromTwoThreads", "(I)Ljava/lang/String;", kTimes), "");
  CaptureInfo info = service_->getCaptureInfoSource()->getCaptureInfo();
  EXPECT_EQ(info.captureDeviceWidth, kTimes);
  EXPECT_EQ(info.rotation, kTimes);
  // Every posted record carries both setters' latest values at that moment: each field only
  // grows from one record to the next.
  std::lock_guard<std::mutex> lock(listener_->mutex);
  // One record for each call, 600 in all, so no post was merged or dropped.
  ASSERT_EQ(listener_->records.size(), 2u * kTimes);
  // If a setter wrote back a stale copy of the other's field, that field would step back between
  // neighbours, say rotation 5 and then 4.
  for (size_t i = 1; i < listener_->records.size(); ++i) {
    EXPECT_GE(listener_->records[i].captureDeviceWidth,
              listener_->records[i - 1].captureDeviceWidth);
    EXPECT_GE(listener_->records[i].rotation, listener_->records[i - 1].rotation);
  }
}

TEST_F(CaptureEventServiceTest, TheServiceOutlivesTheEffect) {
  call("setRotationNative", "(I)V", 180);
  host_->stopEffect();
  // A second create after the effect has stopped must keep the existing service: the pointer is
  // the same, the rotation of 180 is still stored, and the Java host has been asked to create it
  // just once.
  host_->createCaptureEventService();
  EXPECT_EQ(host_->getCaptureEventService(), service_);
  EXPECT_EQ(host_->getCaptureInfoSource()->getCaptureInfo().rotation, 180);
  EXPECT_EQ(hostCallsOf("create"), "createCaptureEventService");
}

}  // namespace
}  // namespace plimo::services::android::testing

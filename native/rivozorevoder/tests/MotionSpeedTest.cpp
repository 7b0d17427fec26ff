/*
 * Pushes motion samples and speeds in from the Java side and checks what the engine reads from the
 * host's native providers. The fixture has the host prepare its services for a manifest, finds the
 * Java object the host then holds in a field, and calls that object's methods. A prepare has to
 * come before any push, since the Java object exists only from then on.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "native/rivozorevoder/DataProviders/Motion/MotionDataProviderAndroid.h"
#include "native/rivozorevoder/DataProviders/Speed/SpeedDataProviderAndroid.h"
#include "native/rivozorevoder/tests/FxBridgeJvm.h"
#include "testing/recorders/SoftErrorRecorder.h"

namespace plimo::services::android::testing {
namespace {

using motion::IMotionListener;
using motion::MotionSample;
using motion::android::MotionDataProviderAndroid;

// Type descriptors in the form JNI uses for fields, with the leading L and the closing semicolon;
// FindClass would take the bare name.
constexpr const char* kMotionImpl =
    "Lcom/velkor/lensway/rivozorevoder/dataproviders/motion/implementation/"
    "MotionDataProviderImpl;";
constexpr const char* kSpeedImpl =
    "Lcom/velkor/lensway/rivozorevoder/dataproviders/speed/implementation/SpeedDataProviderImpl;";

struct CountingListener : IMotionListener {
  void onMotionSample(const MotionSample& sample) override {
    ++calls;
    last = sample.timestampSeconds;
  }
  int calls = 0;
  double last = 0;
};

class MotionSpeedTest : public FxBridgeJvmTest {
 protected:
  // Each call hands the host a new manifest, so calling again with a flag off is how a test has a
  // service destroyed.
  void prepare(bool motion, bool speed) {
    auto manifest = std::make_shared<manifest::Manifest>();
    manifest->deviceMotion = motion;
    manifest->speed = speed;
    host_->prepareServices(manifest);
  }
  // SetFloatArrayRegion copies the values, so the vector may go when this returns.
  jfloatArray floats(std::vector<float> values) {
    jfloatArray array = env_->NewFloatArray(static_cast<jsize>(values.size()));
    env_->SetFloatArrayRegion(array, 0, static_cast<jsize>(values.size()), values.data());
    return array;
  }
  // Java's setData on the motion object the host made last: "" or the exception.
  std::string setData(std::vector<float> matrix, double timestamp, size_t triple = 3) {
    // Looked up anew on each call, so after a second prepare the push goes to the newer object.
    auto motion = hostField("motion", kMotionImpl);
    jmethodID method =
        jni::getObjectClass(motion)->getMethod("trySetData", "([F[F[F[FD)Ljava/lang/String;");
    // Only the first vector's length varies; the fills of 1, 2 and 3 tell the three vectors apart
    // when they are read back.
    std::vector<float> t(triple, 1.0f);
    auto text = jni::adopt_local<jni::JString>(static_cast<jstring>(
        env_->CallObjectMethod(motion.get(), method, floats(matrix), floats(t), floats({2, 2, 2}),
                               floats({3, 3, 3}), timestamp)));
    // Comes before text is read: after a Java exception the call has no string to give.
    jni::throwPendingJniExceptionAsCppException();
    return text->toStdString();
  }
  int resets(const jni::local_ref<jni::JObject>& motion) {
    return env_->GetIntField(motion.get(), jni::getObjectClass(motion)->getField("resets", "I"));
  }
  void setSpeed(float speed) {
    auto object = hostField("speed", kSpeedImpl);
    env_->CallVoidMethod(object.get(), jni::getObjectClass(object)->getMethod("setData", "(F)V"),
                         speed);
    jni::throwPendingJniExceptionAsCppException();
  }
};

TEST_F(MotionSpeedTest, SamplesAreFreshOnceAndDuplicatesDropped) {
  prepare(true, false);
  std::shared_ptr<dataprovider::IMotionDataProvider> provider = host_->getMotionDataProvider();
  ASSERT_NE(provider, nullptr);
  EXPECT_FALSE(provider->getLatestSample().has_value());
  std::vector<float> matrix(16, 0.5f);
  // The time goes in as nanoseconds and comes out as seconds: 1.5e9 is read back as 1.5.
  ASSERT_EQ(setData(matrix, 1.5e9), "");
  std::optional<MotionSample> sample = provider->getLatestSample();
  ASSERT_TRUE(sample.has_value());
  EXPECT_DOUBLE_EQ(sample->timestampSeconds, 1.5);
  EXPECT_EQ(sample->matrix[15], 0.5f);
  EXPECT_EQ(sample->vector2[0], 1);
  EXPECT_EQ(sample->vector3[0], 2);
  EXPECT_EQ(sample->vector4[0], 3);
  // The read above used the sample up, so a second read with no push in between finds nothing.
  EXPECT_FALSE(provider->getLatestSample().has_value());
  // Same matrix and time: not stored again, not fresh.
  ASSERT_EQ(setData(matrix, 1.5e9), "");
  EXPECT_FALSE(provider->getLatestSample().has_value());
  // One changed matrix element makes a new sample even at the same time, so time alone does not
  // decide what a duplicate is.
  matrix[3] = 2;
  ASSERT_EQ(setData(matrix, 1.5e9), "");
  EXPECT_EQ(provider->getLatestSample()->matrix[3], 2);
}

TEST_F(MotionSpeedTest, ListenersAreCalledOncePerSampleAndDroppedWhenGone) {
  prepare(true, false);
  std::shared_ptr<dataprovider::IMotionDataProvider> provider = host_->getMotionDataProvider();
  auto listener = std::make_shared<CountingListener>();
  provider->addListener(listener);
  // Added twice but listed once: the two pushes below give 2 calls, not 4.
  provider->addListener(listener);
  auto gone = std::make_shared<CountingListener>();
  provider->addListener(gone);
  // Drops the last reference the test holds without a removeListener; the pushes have to get past
  // whatever entry is left.
  gone.reset();
  std::vector<float> matrix(16, 1);
  ASSERT_EQ(setData(matrix, 2e9), "");
  ASSERT_EQ(setData(matrix, 2e9), "");  // a duplicate still tells the listeners
  EXPECT_EQ(listener->calls, 2);
  EXPECT_DOUBLE_EQ(listener->last, 2.0);
  provider->removeListener(std::make_shared<CountingListener>());  // never added
  provider->removeListener(listener);
  // The count stays at 2, so one removal undoes both adds.
  ASSERT_EQ(setData(matrix, 3e9), "");
  EXPECT_EQ(listener->calls, 2);
}

TEST_F(MotionSpeedTest, ShortArraysAreReportedAndTheSampleDropped) {
  testsupport::SoftErrorRecorder softErrors;
  prepare(true, false);
  std::shared_ptr<dataprovider::IMotionDataProvider> provider = host_->getMotionDataProvider();
  // First a matrix of 4 floats instead of 16, then a full matrix with a first vector of 1 float
  // instead of 3. Java gets no exception for either; each leaves one soft error.
  ASSERT_EQ(setData(std::vector<float>(4, 1), 1e9), "");
  ASSERT_EQ(setData(std::vector<float>(16, 1), 1e9, 1), "");
  EXPECT_EQ(softErrors.count(), 2u);
  EXPECT_FALSE(provider->getLatestSample().has_value());
  EXPECT_EQ(softErrors.reports()[0].file,
            "native/rivozorevoder/DataProviders/Motion/MotionDataProviderAndroid");
}

TEST_F(MotionSpeedTest, HostFollowsTheMotionObjectJavaAnswersAndResetsEveryAnswer) {
  prepare(true, false);
  auto first = host_->getMotionDataProvider();
  // Holding this reference keeps the first object alive, so the comparison below is between two
  // live objects.
  auto firstJava = hostField("motion", kMotionImpl);
  EXPECT_EQ(resets(firstJava), 1);
  prepare(true, false);
  auto secondJava = hostField("motion", kMotionImpl);
  EXPECT_FALSE(env_->IsSameObject(firstJava.get(), secondJava.get()));
  EXPECT_EQ(resets(secondJava), 1);
  // Samples Java pushes into the second object reach the provider the engine gets.
  std::shared_ptr<dataprovider::IMotionDataProvider> followed = host_->getMotionDataProvider();
  ASSERT_NE(followed, nullptr);
  EXPECT_NE(followed, first);
  ASSERT_EQ(setData(std::vector<float>(16, 1), 5e9), "");
  const std::optional<MotionSample> sample = followed->getLatestSample();
  ASSERT_TRUE(sample.has_value());
  EXPECT_DOUBLE_EQ(sample->timestampSeconds, 5.0);
  // A null answer releases it; with nothing held, a destroy does not reach Java.
  setHostAnswer(1);
  prepare(true, false);
  EXPECT_EQ(host_->getMotionDataProvider(), nullptr);
  setHostAnswer(0);
  prepare(false, false);
  EXPECT_EQ(hostLog("destroyMotion"), "");
  // Now an object is held, so turning motion off reaches Java, and the log has exactly one
  // destroy.
  prepare(true, false);
  prepare(false, false);
  EXPECT_EQ(hostLog("destroyMotion"), "destroyMotionDataProvider");
}

TEST_F(MotionSpeedTest, SpeedTextsFromJava) {
  prepare(false, true);
  std::shared_ptr<dataprovider::ISpeedDataProvider> speed = host_->getSpeedDataProvider();
  ASSERT_NE(speed, nullptr);
  EXPECT_EQ(speed->getText("speedkmph"), std::nullopt);
  setSpeed(12.345f);
  // The nearest float to 12.345 lies slightly above it, so two decimals give 12.35; in miles that
  // is 12.345 x 0.6214 = 7.67.
  EXPECT_EQ(speed->getText("speedkmph"), "12.35");
  EXPECT_EQ(speed->getText("speedmph"), "7.67");
  // A name with no text of its own gives an empty string, unlike the nullopt that stands for no
  // speed yet.
  EXPECT_EQ(speed->getText("speedunit"), "");
  // A new speed has to arrive as a new object: written into this one, it would change under a
  // reader that still holds it.
  std::shared_ptr<const dataprovider::SpeedData> held = *speed->getSpeedData();
  setSpeed(20);
  EXPECT_EQ(held->speed, 12.345f);
  // A second create asks Java again and replaces the provider; the engine's copy keeps its value.
  prepare(false, true);
  EXPECT_NE(host_->getSpeedDataProvider(), speed);
  host_->stopEffect();
  EXPECT_EQ(host_->getSpeedDataProvider(), nullptr);
  EXPECT_EQ((*speed->getSpeedData())->speed, 20);
  EXPECT_EQ(hostLog("createSpeed"), "createSpeedDataProvider,createSpeedDataProvider");
}

}  // namespace
}  // namespace plimo::services::android::testing

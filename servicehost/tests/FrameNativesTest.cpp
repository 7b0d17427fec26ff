/*
 * Drives the host's frame natives from Java and checks, in one text journal, which consumer got
 * what and in which order. The fixture wraps a RecordingHost in a Java object and calls that
 * object's try methods; the calls come back through the natives to the fakes a test has set on the
 * host, and each fake appends a line to the shared journal. A try method answers with a string,
 * empty on success and otherwise the exception's class and message. A fake must be set on the host
 * before the call that should reach it.
 */
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "servicehost/EffectServiceHostAndroid.h"
#include "servicehost/tests/RecordingHost.h"
#include "testing/jvm/Jvm.h"
#include "zxjni/Hybrid.h"
#include "zxjni/Initialize.h"

namespace plimo::services::android {
namespace {

namespace jni = velkor::jni;
using Journal = std::vector<std::string>;

// Gives "first byte/capacity", so a 16-byte buffer starting with 1 reads "1/16". Needs a direct
// buffer of at least one byte, since the address is read without a check.
std::string firstByte(jobject buffer) {
  JNIEnv* env = jni::Environment::current();
  auto* bytes = static_cast<const uint8_t*>(env->GetDirectBufferAddress(buffer));
  return std::to_string(bytes[0]) + "/" + std::to_string(env->GetDirectBufferCapacity(buffer));
}

std::string arrayText(jbyteArray frame) {
  JNIEnv* env = jni::Environment::current();
  // jbyte is signed, so a first byte of 200 would print as -56 here, while firstByte() would print
  // 200. The array must not be empty, or the region copy raises a Java exception.
  jbyte first = 0;
  env->GetByteArrayRegion(frame, 0, 1, &first);
  return std::to_string(first) + "/" + std::to_string(env->GetArrayLength(frame));
}

struct FakeFaceTracker : FaceTrackerFrameConsumer {
  explicit FakeFaceTracker(Journal& j) : journal(j) {}
  void setupImageSourceFacet(int32_t w, int32_t h, int32_t s, int32_t r, bool m) override {
    journal.push_back("face.setup " + std::to_string(w) + " " + std::to_string(h) + " " +
                      std::to_string(s) + " " + std::to_string(r) + " " + (m ? "true" : "false"));
  }
  void writeImage(jbyteArray frame) override {
    // Recorded before the throw, so the journal still shows that a failing consumer was reached.
    journal.push_back("face.array " + arrayText(frame));
    if (throwOnFrame) throw std::runtime_error("face tracker failed");
  }
  void writeImage(jobject y) override { journal.push_back("face.buffer " + firstByte(y)); }
  Journal& journal;
  bool throwOnFrame = false;
};

struct FakeOpticalFlow : OpticalFlowFrameConsumer {
  explicit FakeOpticalFlow(Journal& j) : journal(j) {}
  // Only the width and the mirror flag are written down; the strides and rotation are checked
  // through the other fakes.
  void setupImageSource(int32_t w, int32_t, int32_t, int32_t, bool m) override {
    journal.push_back("flow.setup " + std::to_string(w) + " " + (m ? "true" : "false"));
  }
  void updateFrame(jbyteArray frame) override {
    journal.push_back("flow.array " + arrayText(frame));
  }
  void updateFrame(jobject y) override { journal.push_back("flow.buffer " + firstByte(y)); }
  Journal& journal;
};

struct FakeSegmentation : SegmentationFrameConsumer {
  explicit FakeSegmentation(Journal& j) : journal(j) {}
  void setupImageSourceFacet(const ImageSourceFacet& f) override {
    std::string text = "seg.setup";
    // Same order as the array in setup(), where all nine numbers differ, so two swapped fields
    // would change the text.
    for (int32_t v : {f.width, f.height, f.yRowStride, f.yPixelStride, f.uRowStride, f.uPixelStride,
                      f.vRowStride, f.vPixelStride, f.rotation}) {
      text += " " + std::to_string(v);
    }
    journal.push_back(text + (f.mirror ? " true" : " false"));
  }
  void writeImage(jbyteArray frame) override { journal.push_back("seg.array " + arrayText(frame)); }
  void writeImage(jobject y, jobject u, jobject v) override {
    journal.push_back("seg.buffers " + firstByte(y) + " " + firstByte(u) + " " + firstByte(v));
  }
  Journal& journal;
};

struct FakeWorldTracker : WorldTrackerProviderAndroid {
  explicit FakeWorldTracker(Journal& j) : journal(j) {}
  void setupImageSource(int32_t w, int32_t, int32_t, int32_t, bool) override {
    journal.push_back("world.setup " + std::to_string(w));
  }
  void updateFrame(jbyteArray frame, int64_t t) override {
    journal.push_back("world.array " + arrayText(frame) + " @" + std::to_string(t));
  }
  void updateFrame(jobject y, int64_t t) override {
    journal.push_back("world.buffer " + firstByte(y) + " @" + std::to_string(t));
  }
  // Height comes first: a capture 1280 wide and 720 high is recorded as "720x1280".
  void setCaptureSize(int32_t height, int32_t width) override {
    journal.push_back("world.size " + std::to_string(height) + "x" + std::to_string(width));
  }
  Journal& journal;
};

class FrameNativesTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Runs once for the suite, before any test makes a Java host, because the natives must be
    // registered before Java can call them.
    velkor::omnil::initialize(testsupport::Jvm::shared().vm(),
                              [] { EffectServiceHostAndroid::registerNatives(); });
    ASSERT_EQ(testsupport::Jvm::takeException(testsupport::Jvm::shared().env()), "");
  }

  void SetUp() override {
    env_ = testsupport::Jvm::shared().env();
    auto owned = std::make_unique<RecordingHost>();
    // The raw pointer is taken before ownership moves into the hybrid data; afterwards the Java
    // object decides how long the host lives.
    host_ = owned.get();
    auto hybrid = jni::makeHybridData(std::move(owned));
    jni::alias_ref<jni::JClass> type = jni::cachedJavaClass<EffectServiceHostAndroid>();
    javaHost_ = jni::adopt_local<jni::JObject>(env_->NewObject(
        type.get(), type->getMethod("<init>", "(Lcom/velkor/jni/HybridData;)V"), hybrid.get()));
    jni::throwPendingJniExceptionAsCppException();
  }
  // A Java exception left pending by a test fails that test here and does not leak into the next
  // one.
  void TearDown() override { EXPECT_EQ(testsupport::Jvm::takeException(env_), ""); }

  std::string call(const char* name, const char* descriptor, ...) {
    va_list args;
    va_start(args, descriptor);
    // The descriptor must match the variable arguments exactly, because nothing converts them: a J
    // parameter needs a jlong, not an int.
    jmethodID method = jni::getObjectClass(javaHost_)->getMethod(name, descriptor);
    auto result = jni::adopt_local<jni::JString>(
        static_cast<jstring>(env_->CallObjectMethodV(javaHost_.get(), method, args)));
    va_end(args);
    // Must come before the result is read: with an exception pending, the returned reference has
    // no meaning.
    jni::throwPendingJniExceptionAsCppException();
    return result->toStdString();
  }
  // Nine ints travel in the array and the mirror flag separately, which together make the ten
  // values of an image source.
  std::string setup(jboolean mirror) {
    auto values = jni::adopt_local<jni::JObject>(env_->NewIntArray(9));
    const jint ten[9] = {640, 480, 704, 1, 352, 2, 356, 3, 90};
    env_->SetIntArrayRegion(static_cast<jintArray>(values.get()), 0, 9, ten);
    return call("trySetup", "([IZ)Ljava/lang/String;", values.get(), mirror);
  }
  // Only byte 0 is written and Java zeroes the rest, so size must be at least 1. arrayFrame(12, 7,
  // 1) shows up as "7/12".
  std::string arrayFrame(jint size, jbyte first, jlong timestamp) {
    auto frame = jni::adopt_local<jni::JObject>(env_->NewByteArray(size));
    env_->SetByteArrayRegion(static_cast<jbyteArray>(frame.get()), 0, 1, &first);
    return call("tryArrayFrame", "([BJ)Ljava/lang/String;", frame.get(), timestamp);
  }
  // The three ints are the capacities of the y, u and v buffers. The tests expect first bytes 1, 2
  // and 3, which tells the planes apart even where only one is recorded.
  std::string bufferFrame(jlong timestamp) {
    return call("tryBufferFrame", "(IIIJ)Ljava/lang/String;", 16, 8, 4, timestamp);
  }

  JNIEnv* env_ = nullptr;
  RecordingHost* host_ = nullptr;  // owned by the Java holder
  jni::local_ref<jni::JObject> javaHost_;
  // The fakes keep a reference to this journal; as a fixture member it outlives the fakes, which
  // are locals of the test body.
  Journal journal_;
};

// All consumer handles of a fresh RecordingHost are empty, so each native has to finish without an
// exception and without a journal line.
TEST_F(FrameNativesTest, WithoutConsumersEveryNativeReturnsAtOnce) {
  EXPECT_EQ(setup(JNI_TRUE), "");
  EXPECT_EQ(arrayFrame(10, 1, 5), "");
  EXPECT_EQ(bufferFrame(5), "");
  EXPECT_TRUE(journal_.empty());
}

TEST_F(FrameNativesTest, SegmentationAloneGetsAllTenValuesAndThreeBuffers) {
  FakeSegmentation segmentation(journal_);
  host_->segmentation = borrowed(segmentation);
  EXPECT_EQ(setup(JNI_FALSE), "");
  EXPECT_EQ(arrayFrame(12, 7, 1), "");
  EXPECT_EQ(bufferFrame(1), "");
  EXPECT_EQ(journal_, (Journal{"seg.setup 640 480 704 1 352 2 356 3 90 false", "seg.array 7/12",
                               "seg.buffers 1/16 2/8 3/4"}));
  // Any non-zero boolean from JNI is true.
  jmethodID native =
      jni::getObjectClass(javaHost_)->getMethod("setupImageSourceFacet", "(IIIIIIIIIZ)V");
  // Calls the native directly, not through trySetup, so an exception would stay pending instead of
  // coming back as a string; the next line brings it to light.
  env_->CallVoidMethod(javaHost_.get(), native, 1, 2, 3, 4, 5, 6, 7, 8, 9, jboolean{2});
  jni::throwPendingJniExceptionAsCppException();
  EXPECT_EQ(journal_.back(), "seg.setup 1 2 3 4 5 6 7 8 9 true");
}

// Within each call the order is face tracker, optical flow, segmentation, world tracker. The
// journal is compared as a whole, so a missing, extra or misplaced line fails the test.
TEST_F(FrameNativesTest, EveryConsumerGetsItsPartInOrder) {
  FakeFaceTracker face(journal_);
  FakeOpticalFlow flow(journal_);
  FakeSegmentation segmentation(journal_);
  FakeWorldTracker world(journal_);
  host_->faceTracker = borrowed(face);
  host_->opticalFlow = borrowed(flow);
  host_->segmentation = borrowed(segmentation);
  host_->worldTracker = borrowed(world);
  EXPECT_EQ(setup(JNI_TRUE), "");
  // The timestamp does not fit in 32 bits, so a narrowing anywhere on the way would change the
  // recorded number.
  EXPECT_EQ(arrayFrame(20, 9, 123456789012LL), "");  // no capture source: no size
  // Set only after the array frame, so that just the buffer frame ends with a "world.size" line,
  // which follows the world tracker's own frame.
  host_->captureInfo = std::make_shared<CaptureInfoSource>();
  CaptureInfo info;
  info.captureDeviceWidth = 1280;
  info.captureDeviceHeight = 720;
  host_->captureInfo->setCaptureInfo(info);
  // A negative timestamp has to arrive with its sign, as "@-4".
  EXPECT_EQ(bufferFrame(-4), "");
  EXPECT_EQ(journal_,
            (Journal{"face.setup 640 480 704 90 true", "flow.setup 640 true",
                     "seg.setup 640 480 704 1 352 2 356 3 90 true", "world.setup 640",
                     "face.array 9/20", "flow.array 9/20", "seg.array 9/20",
                     "world.array 9/20 @123456789012", "face.buffer 1/16", "flow.buffer 1/16",
                     "seg.buffers 1/16 2/8 3/4", "world.buffer 1/16 @-4", "world.size 720x1280"}));
}

// The C++ runtime_error must surface in Java as a RuntimeException with the same message, and
// segmentation, which comes after the face tracker, must see nothing of that frame.
TEST_F(FrameNativesTest, AThrowingConsumerStopsTheLaterOnesAndReachesJava) {
  FakeFaceTracker face(journal_);
  FakeSegmentation segmentation(journal_);
  face.throwOnFrame = true;
  host_->faceTracker = borrowed(face);
  host_->segmentation = borrowed(segmentation);
  EXPECT_EQ(arrayFrame(4, 2, 0), "java.lang.RuntimeException:face tracker failed");
  EXPECT_EQ(journal_, (Journal{"face.array 2/4"}));
  face.throwOnFrame = false;
  EXPECT_EQ(arrayFrame(4, 3, 0), "");  // the next frame starts again from the first consumer
  EXPECT_EQ(journal_.back(), "seg.array 3/4");
}

// Once the Java object has dropped its hybrid data, the native finds no host behind it. It must
// raise NullPointerException before any consumer is reached, though segmentation was set.
TEST_F(FrameNativesTest, AHostObjectWithoutHolderThrowsNullPointerException) {
  FakeSegmentation segmentation(journal_);
  host_->segmentation = borrowed(segmentation);
  env_->CallVoidMethod(javaHost_.get(),
                       jni::getObjectClass(javaHost_)->getMethod("dropHybrid", "()V"));
  jni::throwPendingJniExceptionAsCppException();
  EXPECT_EQ(arrayFrame(4, 2, 0), "java.lang.NullPointerException:java.lang.NullPointerException");
  EXPECT_TRUE(journal_.empty());
}

}  // namespace
}  // namespace plimo::services::android

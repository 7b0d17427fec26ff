/*
 * Checks the segmentation provider through both of its sides, the Java object and its native peer,
 * inside a test JVM. The fixture has the host prepare the services, then takes the Java object
 * from the host and the peer from that object. Models are loaded through Java, while frame layouts
 * and frames go straight to the peer. Frames are compared with what libyuv yields for the same
 * bytes, and unusable ones must leave the last converted image as it was. A layout has to be set
 * up before frames are written, and models can load only while a provider exists.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <libyuv/convert.h>

#include "native/rivozorevoder/DataProviders/Segmentation/SegmentationDataProviderAndroid.h"
#include "native/rivozorevoder/tests/FxBridgeJvm.h"
#include "testing/nivra/TestNetworks.h"
#include "testing/recorders/SoftErrorRecorder.h"

namespace plimo::services::android::testing {
namespace {

using dataprovider::android::SegmentationDataProviderAndroid;

constexpr const char* kSegmentationImpl =
    "Lcom/velkor/lensway/rivozorevoder/dataproviders/segmentation/implementation/"
    "SegmentationDataProviderImpl;";

// The cast wraps modulo 256: with start 200, index 8 gives 200 + 56 = 256, stored as 0. Since 7 is
// odd, no value repeats within 256 bytes, so a shifted or swapped plane shows up in a comparison.
std::vector<uint8_t> counting(size_t n, uint8_t start) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(start + 7 * i);
  return bytes;
}

class SegmentationBridgeTest : public FxBridgeJvmTest {
 protected:
  void SetUp() override {
    FxBridgeJvmTest::SetUp();
    auto manifest = std::make_shared<manifest::Manifest>();
    manifest->segmentation = true;
    host_->prepareServices(manifest);
    java_ = hostField("segmentation", kSegmentationImpl);
    ASSERT_TRUE(java_);
    // A plain pointer that owns nothing. The next check makes sure the host and the Java object
    // refer to the same peer.
    peer_ = jni::nativePeerOf<SegmentationDataProviderAndroid>(java_);
    EXPECT_EQ(host_->getSegmentationDataProviderAndroid().get(), peer_);
  }
  void TearDown() override {
    // The local reference is released while the base fixture's environment still stands, so this
    // has to come before the base TearDown.
    java_.reset();
    FxBridgeJvmTest::TearDown();
  }
  // Returns what Java reports: an empty string when there was no error, otherwise the error text.
  // An empty string does not prove that models are loaded, so tests also ask isSegmentationReady.
  std::string loadModels(const testsupport::SegmentationNet& shape) {
    const auto paths = testsupport::writeNetworks(dir_.path(), shape.initNet(), shape.predictNet());
    jmethodID method = jni::getObjectClass(java_)->getMethod(
        "tryLoadModels", "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;");
    auto text = jni::adopt_local<jni::JString>(static_cast<jstring>(
        env_->CallObjectMethod(java_.get(), method, env_->NewStringUTF(paths.first.c_str()),
                               env_->NewStringUTF(paths.second.c_str()))));
    // Has to come before the text is used, because a pending Java exception would leave no valid
    // result to read.
    jni::throwPendingJniExceptionAsCppException();
    return text->toStdString();
  }
  void callVoid(const char* name) {
    env_->CallVoidMethod(java_.get(), jni::getObjectClass(java_)->getMethod(name, "()V"));
    jni::throwPendingJniExceptionAsCppException();
  }
  // Needed again after releaseModels, which drops the provider; without it a later load does
  // nothing.
  void init() {
    env_->CallVoidMethod(java_.get(), jni::getObjectClass(java_)->getMethod("init", "(III)V"),
                         60'000'000, 5'000'000, 60'000'000);
    jni::throwPendingJniExceptionAsCppException();
  }
  // The buffer points into the vector and copies nothing, so the vector must outlive the buffer
  // and keep its size. Taking a non-const reference keeps temporaries out.
  jobject direct(std::vector<uint8_t>& bytes) {
    return env_->NewDirectByteBuffer(bytes.data(), static_cast<jlong>(bytes.size()));
  }
  // 4 x 3, Y row stride 4, chroma rows 4 apart with pixel stride 2, as a camera gives them.
  void setup4x3() { peer_->setupImageSourceFacet({4, 3, 4, 1, 4, 2, 4, 2, 0, false}); }

  testsupport::NetworkDir dir_;
  jni::local_ref<jni::JObject> java_;
  SegmentationDataProviderAndroid* peer_ = nullptr;
};

TEST_F(SegmentationBridgeTest, SizesOfA4x3FrameAndEveryBadSizeReported) {
  testsupport::SoftErrorRecorder softErrors;
  ASSERT_EQ(loadModels({}), "");
  setup4x3();
  // Seven bytes are just enough for a 2 x 2 chroma plane: the last sample lies at 1 * 4 + 1 * 2 =
  // 6.
  std::vector<uint8_t> u = counting(7, 100), v = counting(7, 200);
  // Three sizes are accepted for a 4 x 3 frame: 12 is the Y plane alone, 18 is 12 * 3 / 2, and 20
  // is 12 plus two chroma planes of 2 x 2, rounded up from the odd height.
  for (size_t size : {12, 18, 20}) {
    std::vector<uint8_t> y = counting(size, 1);
    peer_->writeImage(direct(y), direct(u), direct(v));
  }
  EXPECT_EQ(softErrors.count(), 0u);
  for (size_t size : {0, 11, 13, 19, 21, 24}) {
    std::vector<uint8_t> y = counting(size, 1);
    peer_->writeImage(direct(y), direct(u), direct(v));
  }
  ASSERT_EQ(softErrors.count(), 6u);  // no once-only rule here
  // The report carries the full signature, so renaming canWriteImage or changing its parameter or
  // namespace breaks this check.
  EXPECT_EQ(
      softErrors.reports()[0].function,
      "bool plimo::dataprovider::android::SegmentationDataProviderAndroid::canWriteImage(int)");
  // Odd sizes: 5 x 5 has 3 x 3 chroma planes and 43 bytes of I420.
  peer_->setupImageSourceFacet({5, 5, 5, 1, 3, 1, 3, 1, 0, false});
  EXPECT_EQ(peer_->lastI420ForTesting().size(), 43u);
}

TEST_F(SegmentationBridgeTest, JavaFramesConvertLikeLibyuv) {
  ASSERT_EQ(loadModels({}), "");
  setup4x3();
  // I420 for 4 x 3 takes 12 bytes of Y, then 4 of U and 4 of V, so the planes start at 0, 12 and
  // 16.
  std::vector<uint8_t> expected(20);
  uint8_t* ey = expected.data();
  uint8_t* eu = ey + 12;
  uint8_t* ev = eu + 4;
  // NV21 in one array of 20 bytes.
  const std::vector<uint8_t> nv21 = counting(20, 3);
  jbyteArray array = bytes(nv21);
  peer_->writeImage(array);
  // The interleaved chroma follows the 12 Y bytes as two rows of 4, which is why the array needs
  // 12 + 8 = 20 bytes.
  ASSERT_EQ(libyuv::NV21ToI420(nv21.data(), 4, nv21.data() + 12, 4, ey, 4, eu, 2, ev, 2, 4, 3), 0);
  EXPECT_EQ(peer_->lastI420ForTesting(), expected);
  // Three planes from Java's direct buffers.
  jclass impl = env_->FindClass(
      "com/velkor/lensway/rivozorevoder/dataproviders/segmentation/implementation/"
      "SegmentationDataProviderImpl");
  jmethodID makeDirect = env_->GetStaticMethodID(impl, "direct", "([B)Ljava/nio/ByteBuffer;");
  // The start values differ from those of the NV21 frame, so if this frame were dropped, the old
  // image would remain and the comparison would fail.
  const std::vector<uint8_t> y = counting(12, 9), u = counting(7, 50), v = counting(7, 90);
  jobject planes[3];
  const std::vector<uint8_t>* sources[3] = {&y, &u, &v};
  for (int i = 0; i < 3; ++i) {
    jbyteArray array = bytes(*sources[i]);
    planes[i] = env_->CallStaticObjectMethod(impl, makeDirect, array);
    // No further JNI call may be made while an exception is pending, so the test stops at once.
    ASSERT_FALSE(env_->ExceptionCheck());
  }
  jobject yb = planes[0], ub = planes[1], vb = planes[2];
  peer_->writeImage(yb, ub, vb);
  ASSERT_EQ(
      libyuv::Android420ToI420(y.data(), 4, u.data(), 4, v.data(), 4, 2, ey, 4, eu, 2, ev, 2, 4, 3),
      0);
  EXPECT_EQ(peer_->lastI420ForTesting(), expected);
}

TEST_F(SegmentationBridgeTest, FramesThatCannotFeedTheConversionAreDroppedUnread) {
  testsupport::SoftErrorRecorder softErrors;
  ASSERT_EQ(loadModels({}), "");
  setup4x3();
  // Taken after the layout is set, so it has the right size and any byte written by a bad frame
  // would show.
  const std::vector<uint8_t> before = peer_->lastI420ForTesting();
  // The size test takes a Y plane alone (12) and 3/2 of it (18); NV21 reads 20.
  for (size_t size : {12, 18}) {
    jbyteArray array = bytes(counting(size, 1));
    peer_->writeImage(array);
  }
  // The U plane is one byte short of the 7 that its strides require, while the other two planes
  // are large enough.
  std::vector<uint8_t> y = counting(12, 1), shortU = counting(6, 1), v = counting(7, 1);
  peer_->writeImage(direct(y), direct(shortU), direct(v));
  peer_->writeImage(direct(y), nullptr, direct(v));
  std::vector<uint8_t> heapless = counting(7, 1);
  jclass bufferClass = env_->FindClass("java/nio/ByteBuffer");
  // This buffer has the right capacity but lives on the Java heap, so it has no direct address to
  // read from.
  jobject heap = env_->CallStaticObjectMethod(
      bufferClass, env_->GetStaticMethodID(bufferClass, "allocate", "(I)Ljava/nio/ByteBuffer;"), 7);
  ASSERT_FALSE(env_->ExceptionCheck());
  peer_->writeImage(direct(y), heap, direct(heapless));
  peer_->writeImage(static_cast<jbyteArray>(nullptr));
  EXPECT_EQ(peer_->lastI420ForTesting(), before);
  EXPECT_EQ(softErrors.count(), 5u);
  for (const auto& report : softErrors.reports()) {
    // rfind with position 0 can match only at the very start, so this tests for a prefix.
    EXPECT_EQ(report.message.rfind("Frame dropped: ", 0), 0u) << report.message;
  }
}

TEST_F(SegmentationBridgeTest, ModelsLoadOnceAndReleaseDropsTheProvider) {
  EXPECT_FALSE(peer_->isSegmentationReady());
  testsupport::SegmentationNet shape;
  shape.bias = 1;
  ASSERT_EQ(loadModels(shape), "");
  EXPECT_TRUE(peer_->isSegmentationReady());
  // Loading again while the models are ready is accepted and reports no error.
  EXPECT_EQ(loadModels(shape), "");
  // The provider the host took at creation is the one frames reach.
  auto provider = host_->getSegmentationDataProvider();
  ASSERT_NE(provider, nullptr);
  peer_->setupImageSourceFacet({16, 8, 16, 1, 8, 1, 8, 1, 90, false});
  jbyteArray array = bytes(counting(16 * 8 * 3 / 2, 1));
  peer_->writeImage(array);
  std::shared_ptr<dataprovider::SegmentationResult> result = provider->getSegmentation();
  ASSERT_NE(result, nullptr);
  // The layout says 90 degrees, so the 16 x 8 frame comes back as 8 x 16, and the mask has one
  // byte per pixel, 8 * 16 = 128.
  EXPECT_EQ(result->width, 8);
  EXPECT_EQ(result->height, 16);
  EXPECT_EQ(result->mask.get().size(), 128u);
  EXPECT_EQ(result->mask.get()[0], 254);

  callVoid("releaseModels");
  EXPECT_FALSE(peer_->isSegmentationReady());
  EXPECT_EQ(peer_->getSegmentationDataProvider(), nullptr);
  EXPECT_EQ(loadModels(shape), "");  // no provider: nothing loads
  EXPECT_FALSE(peer_->isSegmentationReady());
  init();
  EXPECT_EQ(loadModels(shape), "");
  EXPECT_TRUE(peer_->isSegmentationReady());
  // A broken network reaches Java as an exception and leaves the models unloaded.
  callVoid("releaseModels");
  init();
  testsupport::SegmentationNet broken;
  // loadModels takes both networks from one shape, so the call is written out here to pair an
  // empty init network with a valid predict network.
  const auto paths = testsupport::writeNetworks(dir_.path(), nivra::NetDef(), broken.predictNet());
  jmethodID method = jni::getObjectClass(java_)->getMethod(
      "tryLoadModels", "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;");
  auto text = jni::adopt_local<jni::JString>(static_cast<jstring>(
      env_->CallObjectMethod(java_.get(), method, env_->NewStringUTF(paths.first.c_str()),
                             env_->NewStringUTF(paths.second.c_str()))));
  // The failure must come back as the returned text, with no exception left pending in the caller.
  ASSERT_FALSE(env_->ExceptionCheck());
  EXPECT_NE(text->toStdString().find("initNetModel.length() != 0"), std::string::npos);
  EXPECT_FALSE(peer_->isSegmentationReady());
  // Stopping the effect makes the host let go of both the bridge and the provider, so the peer is
  // not used after this.
  host_->stopEffect();
  EXPECT_EQ(host_->getSegmentationDataProviderAndroid(), nullptr);
  EXPECT_EQ(host_->getSegmentationDataProvider(), nullptr);
}

}  // namespace
}  // namespace plimo::services::android::testing

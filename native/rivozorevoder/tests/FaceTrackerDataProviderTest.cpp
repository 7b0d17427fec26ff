#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <kvoro/kvoro.h>

#include "effects-framework/common/InvariantException.h"
#include "native/rivozorevoder/DataProviders/FaceTracker/Android/FaceTrackerDataProviderAndroid.h"
#include "native/rivozorevoder/tests/FxBridgeJvm.h"
#include "testing/recorders/SoftErrorRecorder.h"

namespace plimo::services::android::testing {
namespace {

using dataprovider::FaceTrackingJob;
using dataprovider::android::FaceTrackerDataProviderAndroid;

class FaceTrackerDataProviderTest : public FxBridgeJvmTest {
 protected:
  void SetUp() override {
    FxBridgeJvmTest::SetUp();
    auto manifest = std::make_shared<manifest::Manifest>();
    manifest->faceTracking = true;
    host_->prepareServices(manifest);
    javaProvider_ =
        hostField("faceTracker",
                  "Lcom/velkor/lensway/rivozorevoder/dataproviders/facetracker/implementation/"
                  "FaceTrackerDataProviderImpl;");
    ASSERT_TRUE(javaProvider_);
    peer_ = jni::nativePeerOf<FaceTrackerDataProviderAndroid>(javaProvider_);
  }
  void TearDown() override {
    javaProvider_.reset();
    FxBridgeJvmTest::TearDown();
  }

  void callVoid(const char* name, const char* descriptor, ...) {
    jmethodID method = jni::getObjectClass(javaProvider_)->getMethod(name, descriptor);
    va_list args;
    va_start(args, descriptor);
    env_->CallVoidMethodV(javaProvider_.get(), method, args);
    va_end(args);
    jni::throwPendingJniExceptionAsCppException();
  }
  std::string tryLoadModels(jobjectArray names, jobjectArray paths) {
    jmethodID method =
        jni::getObjectClass(javaProvider_)
            ->getMethod("tryLoadModels",
                        "([Ljava/lang/String;[Ljava/lang/String;)Ljava/lang/String;");
    auto text = jni::adopt_local<jni::JString>(
        static_cast<jstring>(env_->CallObjectMethod(javaProvider_.get(), method, names, paths)));
    jni::throwPendingJniExceptionAsCppException();
    return text->toStdString();
  }
  bool ready() {
    jmethodID method = jni::getObjectClass(javaProvider_)->getMethod("isFaceTrackerReady", "()Z");
    const bool value = env_->CallBooleanMethod(javaProvider_.get(), method) != JNI_FALSE;
    jni::throwPendingJniExceptionAsCppException();
    return value;
  }
  void init() { callVoid("init", "(III)V", 10'000'000, 5'000'000, 10'000'000); }
  void loadModels() {
    ASSERT_EQ(tryLoadModels(
                  strings({"face_detect_model.bin", "face_align_model.bin", "pdm_multires.bin"}),
                  strings({"/proc/self/exe", "/proc/self/exe", "/proc/self/exe"})),
              "");
  }
  // Writes a frame of `size` bytes; whether it was taken.
  bool write(size_t size) {
    jbyteArray array = bytes(std::vector<uint8_t>(size, 90));
    peer_->writeImage(array);
    env_->DeleteLocalRef(array);
    const bool taken = peer_->hasImage();
    return taken;
  }

  jni::local_ref<jni::JObject> javaProvider_;
  FaceTrackerDataProviderAndroid* peer_ = nullptr;
};

TEST_F(FaceTrackerDataProviderTest, HostKeepsThePeerAndHandsOutItsPipeline) {
  EXPECT_EQ(host_->getFaceTrackingProviderAndroid().get(), peer_);
  EXPECT_EQ(host_->getFaceTrackerDataProvider(), nullptr);
  init();
  std::shared_ptr<dataprovider::FaceTrackingPipeline> first = peer_->getPipeline();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(host_->getFaceTrackerDataProvider().get(), first.get());
  init();
  EXPECT_NE(peer_->getPipeline(), first);
  callVoid("destroy", "()V");
  EXPECT_EQ(host_->getFaceTrackerDataProvider(), nullptr);
  host_->stopEffect();
  EXPECT_EQ(host_->getFaceTrackingProviderAndroid(), nullptr);
  EXPECT_EQ(hostLog("createFace") + "|" + hostLog("destroyFace"),
            "createFaceTrackerDataProvider|destroyFaceTrackerDataProvider");
  // A null answer leaves no peer.
  setHostAnswer(1);
  auto manifest = std::make_shared<manifest::Manifest>();
  manifest->faceTracking = true;
  host_->prepareServices(manifest);
  EXPECT_EQ(host_->getFaceTrackingProviderAndroid(), nullptr);
}

TEST_F(FaceTrackerDataProviderTest, ModelsLoadOnceFromEqualArrays) {
  EXPECT_EQ(tryLoadModels(strings({"a", "b", "c"}), strings({"x", "y"})),
            "java.lang.RuntimeException:size mismatch between modelFiles and filePaths");
  EXPECT_FALSE(ready());
  EXPECT_NE(tryLoadModels(strings({"face_detect_model.bin"}), strings({"/proc/self/exe"})), "");
  EXPECT_FALSE(ready());
  EXPECT_NE(tryLoadModels(nullptr, strings({})), "");
  kvoro::clear_recorded_calls();
  loadModels();
  EXPECT_TRUE(ready());
  // A second load does nothing, even with other paths; after a release it loads again.
  EXPECT_EQ(tryLoadModels(strings({"x"}), strings({"y", "z"})), "");
  callVoid("releaseModels", "()V");
  EXPECT_FALSE(ready());
  loadModels();
  int loads = 0;
  for (const kvoro::call& c : kvoro::recorded_calls()) loads += c.name == "load_models";
  EXPECT_EQ(loads, 2);
}

TEST_F(FaceTrackerDataProviderTest, AcceptedFrameSizes) {
  testsupport::SoftErrorRecorder softErrors;
  init();
  loadModels();
  const struct {
    int stride;
    std::vector<size_t> accepted;
  } cases[] = {
      {640, {640 * 480, 640 * 480 * 3 / 2}},
      {704, {704 * 480, 704 * 479 + 640, 704 * 480 * 3 / 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stride);
    for (size_t size : c.accepted) {
      peer_->setupImageSourceFacet(640, 480, c.stride, 0, false);
      EXPECT_TRUE(write(size)) << size;
      peer_->setupImageSourceFacet(640, 480, c.stride, 0, false);
      EXPECT_FALSE(write(size + 1)) << size;
    }
  }
  EXPECT_EQ(softErrors.count(), 5u);  // one per setup that saw a bad size
  softErrors.clear();
  peer_->setupImageSourceFacet(640, 480, 640, 0, false);
  EXPECT_FALSE(write(100));
  EXPECT_FALSE(write(101));
  ASSERT_EQ(softErrors.count(), 1u);
  const auto report = softErrors.reports()[0];
  EXPECT_EQ(report.message,
            "Assert triggered on line: " + std::to_string(report.line) +
                ", in file: native/rivozorevoder/DataProviders/FaceTracker/Common/"
                "FaceTrackerDataProviderCommon. Msg: Bad size of image data. Expected: Y plane or "
                "YUV planes. Received 100, expected 307200 (for Y plane)");
  EXPECT_EQ(report.function,
            "bool plimo::dataprovider::android::FaceTrackerDataProviderCommon::canWriteImage(int)");
}

TEST_F(FaceTrackerDataProviderTest, FramesAreRefusedOutsideTheReadyState) {
  testsupport::SoftErrorRecorder softErrors;
  peer_->setupImageSourceFacet(8, 4, 8, 0, false);
  EXPECT_FALSE(write(32));  // before init and models
  init();
  EXPECT_FALSE(write(32));  // before models
  loadModels();
  EXPECT_TRUE(write(32));
  callVoid("releaseModels", "()V");
  EXPECT_FALSE(peer_->hasImage());
  EXPECT_FALSE(write(32));
  loadModels();
  EXPECT_TRUE(write(32));
  callVoid("destroy", "()V");
  peer_->setupImageSourceFacet(8, 4, 8, 0, false);
  EXPECT_FALSE(write(32));
  EXPECT_EQ(peer_->getPipeline(), nullptr);
  EXPECT_EQ(softErrors.count(), 0u);
}

TEST_F(FaceTrackerDataProviderTest, BadJavaInputIsRefusedUnread) {
  testsupport::SoftErrorRecorder softErrors;
  init();
  loadModels();
  // A row stride below the width cannot be read whatever the size.
  peer_->setupImageSourceFacet(8, 4, 4, 0, false);
  EXPECT_FALSE(write(16));
  EXPECT_FALSE(write(4 * 3 + 8));
  EXPECT_EQ(softErrors.count(), 1u);
  peer_->setupImageSourceFacet(0, 0, 0, 0, false);
  EXPECT_FALSE(write(0));
  peer_->setupImageSourceFacet(8, 4, 8, 0, false);
  peer_->writeImage(static_cast<jbyteArray>(nullptr));
  peer_->writeImage(static_cast<jobject>(nullptr));
  // A heap buffer is not direct: refused.
  jclass bufferClass = env_->FindClass("java/nio/ByteBuffer");
  jobject heap = env_->CallStaticObjectMethod(
      bufferClass, env_->GetStaticMethodID(bufferClass, "allocate", "(I)Ljava/nio/ByteBuffer;"),
      32);
  ASSERT_FALSE(env_->ExceptionCheck());
  peer_->writeImage(heap);
  EXPECT_FALSE(peer_->hasImage());
  std::vector<uint8_t> direct(32, 90);
  jobject buffer = env_->NewDirectByteBuffer(direct.data(), 32);
  peer_->writeImage(buffer);
  EXPECT_TRUE(peer_->hasImage());
}

TEST_F(FaceTrackerDataProviderTest, LatestJobYieldsTheFrameFaces) {
  init();
  loadModels();
  peer_->setFieldOfView(1.0f);
  const int w = 64, h = 48;
  std::vector<uint8_t> image(w * h, 90);
  image[10 * w + 20] = 255, image[10 * w + 21] = 0, image[11 * w + 20] = 0,
                 image[11 * w + 21] = 255;
  peer_->setupImageSourceFacet(w, h, w, 0, false);
  jbyteArray array = bytes(image);
  peer_->writeImage(array);
  ASSERT_TRUE(peer_->hasImage());
  std::shared_ptr<fx::BackgroundProcessor::IJob> job = peer_->getPipeline()->getLatest();
  ASSERT_NE(job, nullptr);
  std::vector<tracking::FaceVO> faces = static_cast<FaceTrackingJob&>(*job).faces.get();
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_EQ(faces[0].matrix[12], 20);
  EXPECT_EQ(faces[0].matrix[13], 10);
  // A rotation the tracker refuses fails that job, not the process.
  testsupport::SoftErrorRecorder softErrors;
  peer_->setupImageSourceFacet(w, h, w, 400, false);
  peer_->writeImage(array);
  for (;;) {
    job = peer_->getPipeline()->getLatest();
    auto& facesJob = static_cast<FaceTrackingJob&>(*job);
    if (facesJob.faces.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
      try {
        facesJob.faces.get();
        continue;  // still the first frame's job
      } catch (const plimo::InvariantException& e) {
        EXPECT_STREQ(e.what(), "invalid degrees parameter");
        break;
      }
    }
    facesJob.faces.wait();
  }
  // The worker reports the failure before it fails the job.
  ASSERT_EQ(softErrors.count(), 1u);
  EXPECT_EQ(softErrors.reports()[0].message, "Background job failed: invalid degrees parameter");
}

}  // namespace
}  // namespace plimo::services::android::testing

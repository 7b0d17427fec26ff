// The video service through the host and a real JVM: the Java player fake reports frames and
// errors from threads of its own, items forward the engine's requests, and a played file is
// deleted only inside the cache folder.
#include <filesystem>
#include <fstream>
#include <stdlib.h>
#include <vector>

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <gtest/gtest.h>

#include "effects-framework/platform/io/MemoryInputStream.h"
#include "effects-framework/renderer/RenderContext.h"
#include "effects-framework/renderer/texture/VideoDataProvider.h"
#include "native/rivozorevoder/services/video/ExternalVideoTexture.h"
#include "native/rivozorevoder/tests/ServicesJvm.h"
#include "testing/files/TempDir.h"
#include "testing/glrecorder/RendererTest.h"

namespace plimo::services::android::testing {
namespace {

namespace fs = std::filesystem;
using dataprovider::IVideoDataProvider;

constexpr const char* kPlaybackItem =
    "Lcom/velkor/lensway/rivozorevoder/services/video/implementation/PlaybackItem;";
// A 4x4 identity transform; a frame report needs all 16 values.
const std::vector<float> kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

class VideoServiceTest : public ServicesJvmTest {
 protected:
  void SetUp() override {
    ServicesJvmTest::SetUp();
    // The cache is a subfolder of the temporary folder, which leaves room beside it for a file
    // that must not be deleted.
    fs::create_directory(cache());
  }
  // The folder is set before the service is created. Calling this again while a service is held
  // would return that same service, so a test that wants a new one destroys the old one first.
  std::shared_ptr<IVideoDataService> makeService(const std::string& cacheFolder = "") {
    host_->setVideoCacheFolder(cacheFolder);
    host_->createVideoService();
    video_ = madeService("video",
                         "Lcom/velkor/lensway/rivozorevoder/services/video/implementation/"
                         "VideoServiceImpl;");
    return host_->getVideoService();
  }
  // The Java service remembers only its newest item, so this has to be read before the next
  // getPlaybackItem call.
  jobject lastItem() { return field(video_, "last", kPlaybackItem); }
  jfloatArray floats(const std::vector<float>& values) {
    jfloatArray array = env_->NewFloatArray(static_cast<jsize>(values.size()));
    env_->SetFloatArrayRegion(array, 0, static_cast<jsize>(values.size()), values.data());
    return array;
  }
  // Reports a frame from a Java thread. An empty result means that no exception came back, not
  // that the frame was accepted.
  std::string reportFrame(jobject item, jint name, jint target, jfloatArray matrix, jlong ns) {
    return callText(item, "reportFrameOnThread", "(II[FJ)Ljava/lang/String;", name, target, matrix,
                    ns);
  }
  std::string reportError(jobject item) {
    return callText(item, "reportErrorOnThread", "()Ljava/lang/String;");
  }
  void setBool(jobject object, const char* name, bool value) {
    env_->SetBooleanField(object, env_->GetFieldID(classOf(object), name, "Z"), value);
  }
  std::string cache() const { return root_ + "/cache"; }
  std::string make(const std::string& path) {
    std::ofstream(path) << "video";
    return path;
  }

  // Members are built in the order they are declared: context_ takes gl_ and logger_, and root_
  // reads the path of folder_, so each must follow what it uses.
  testsupport::RecordingLogger logger_;
  gl::GlContext gl_;
  renderer::RenderContext context_{gl_, logger_};
  jobject video_ = nullptr;
  testsupport::TempDir folder_{"videoservice"};
  std::string root_ = folder_.path();
};

// The frame's texture name and timestamp, "NotReady" or "PlaybackError".
std::string describe(const IVideoDataProvider::VideoData& data) {
  if (!data.hasValue()) {
    return data.error() == IVideoDataProvider::NotReady ? "NotReady" : "PlaybackError";
  }
  // A texture of another class is named as such, so a wrong type shows up as a failed comparison
  // and not as a null access.
  auto* texture = dynamic_cast<ExternalVideoTexture*>(data.value().texture.get());
  if (texture == nullptr) return "foreign texture";
  return std::to_string(texture->getTextureName()) + "@" + std::to_string(data.value().timestampMs);
}

TEST_F(VideoServiceTest, FramesAndErrorsFromJavaThreadsReachTheItemsCell) {
  auto service = makeService();
  service->setRenderContext(context_);
  auto item = service->getPlaybackItem("clip.mp4");
  ASSERT_NE(item, nullptr);
  auto provider = item->getVideoDataProvider();
  EXPECT_EQ(describe(*provider->getLatestVideoData()), "NotReady");
  jobject javaItem = lastItem();
  // Milliseconds truncate toward zero on both sides.
  ASSERT_EQ(reportFrame(javaItem, 7, GL_TEXTURE_EXTERNAL_OES, floats(kIdentity), 1999999), "");
  EXPECT_EQ(describe(*provider->getLatestVideoData()), "7@1");
  ASSERT_EQ(reportError(javaItem), "");
  // The provider holds one latest state: the error replaces the frame, and the next frame replaces
  // the error.
  EXPECT_EQ(describe(*provider->getLatestVideoData()), "PlaybackError");
  ASSERT_EQ(reportFrame(javaItem, 8, GL_TEXTURE_2D, floats(kIdentity), -1999999), "");
  auto frame = provider->getLatestVideoData();
  // Rounding down would give -2 here.
  EXPECT_EQ(describe(*frame), "8@-1");
  // The texture pointer is borrowed from frame, which must stay in scope while it is used.
  auto* texture = static_cast<ExternalVideoTexture*>(frame->value().texture.get());
  EXPECT_EQ(texture->getTarget(), static_cast<GLenum>(GL_TEXTURE_2D));
  // The stored transform flips the Java one vertically.
  EXPECT_FLOAT_EQ((texture->getSamplerTransform() * glm::vec4(0, 0, 0, 1)).y, 1.0f);
  EXPECT_EQ(logOf(video_), "getPlaybackItem clip.mp4");
  EXPECT_EQ(service->getVideoDataProviders(),
            std::vector<std::shared_ptr<IVideoDataProvider>>{provider});
}

TEST_F(VideoServiceTest, ReportsThatCannotMakeAFrameAreDropped) {
  auto service = makeService();
  auto early = service->getPlaybackItem("early");  // before any render context
  jobject earlyItem = lastItem();
  // Without a render context the report is dropped quietly: Java sees no exception and the item
  // stays not ready.
  ASSERT_EQ(reportFrame(earlyItem, 1, GL_TEXTURE_EXTERNAL_OES, floats(kIdentity), 0), "");
  EXPECT_EQ(describe(*early->getVideoDataProvider()->getLatestVideoData()), "NotReady");

  service->setRenderContext(context_);
  auto item = service->getPlaybackItem("clip");
  jobject javaItem = lastItem();
  // A matrix of 15 values and a null one are both refused without an exception, and no frame is
  // stored.
  for (jfloatArray matrix : {floats(std::vector<float>(15, 1.0f)), jfloatArray(nullptr)}) {
    ASSERT_EQ(reportFrame(javaItem, 2, GL_TEXTURE_EXTERNAL_OES, matrix, 0), "");
    EXPECT_EQ(describe(*item->getVideoDataProvider()->getLatestVideoData()), "NotReady");
  }
  // A Java item no service handed out has nowhere to report to.
  jclass type = env_->FindClass(
      "com/velkor/lensway/rivozorevoder/services/video/implementation/PlaybackItem");
  jobject unbound = env_->NewObject(type, env_->GetMethodID(type, "<init>", "()V"));
  EXPECT_EQ(reportFrame(unbound, 3, GL_TEXTURE_EXTERNAL_OES, floats(kIdentity), 0), "");
  EXPECT_EQ(reportError(unbound), "");
}

TEST_F(VideoServiceTest, ItemsForwardToJavaUntilTheJavaItemIsGone) {
  auto service = makeService();
  service->setRenderContext(context_);
  auto item = service->getPlaybackItem("clip");
  jobject javaItem = lastItem();
  env_->SetIntField(javaItem, env_->GetFieldID(classOf(javaItem), "duration", "I"), -5);
  env_->SetIntField(javaItem, env_->GetFieldID(classOf(javaItem), "position", "I"), 1234);
  // A frame is put in place so that the check after prepare can tell that prepare discards it.
  ASSERT_EQ(reportFrame(javaItem, 7, GL_TEXTURE_EXTERNAL_OES, floats(kIdentity), 0), "");
  item->prepare();
  EXPECT_EQ(describe(*item->getVideoDataProvider()->getLatestVideoData()), "NotReady");
  // The position is narrowed to 32 bits on its way to Java: 4294967396 arrives as 100, while -1 is
  // passed on unchanged.
  item->seek((int64_t{1} << 32) + 100);
  item->seek(-1);
  item->setLooping(true);
  item->resume();
  item->pause();
  // Java's values come back as they are, even a negative duration.
  EXPECT_EQ(item->getDuration(), -5);
  EXPECT_EQ(item->getPosition(), 1234);
  item->teardown();
  const std::string expected =
      "prepare,seek 100,seek -1,setLooping true,resume,pause,getDuration,getPosition,teardown";
  EXPECT_EQ(logOf(javaItem), expected);

  callVoid(javaItem, "release");
  // With the Java item gone, commands do nothing and the getters answer 0. The log stays at its
  // earlier content, so none of these calls got through.
  item->prepare();
  item->seek(5);
  item->pause();
  EXPECT_EQ(item->getDuration(), 0);
  EXPECT_EQ(item->getPosition(), 0);
  EXPECT_EQ(logOf(javaItem), expected);
}

TEST_F(VideoServiceTest, AJavaItemAnsweredTwiceFeedsOnlyTheNewestItem) {
  auto service = makeService();
  service->setRenderContext(context_);
  // The Java service now answers both requests with one object, so two engine items share a single
  // Java item.
  setBool(video_, "reuse", true);
  auto first = service->getPlaybackItem("a");
  auto second = service->getPlaybackItem("b");
  jobject javaItem = lastItem();
  ASSERT_EQ(reportFrame(javaItem, 9, GL_TEXTURE_EXTERNAL_OES, floats(kIdentity), 0), "");
  EXPECT_EQ(describe(*first->getVideoDataProvider()->getLatestVideoData()), "NotReady");
  EXPECT_EQ(describe(*second->getVideoDataProvider()->getLatestVideoData()), "9@0");
  // Only reports move to the newest item. The first can still command the shared Java item, and
  // both providers stay listed.
  first->pause();
  EXPECT_EQ(logOf(javaItem), "pause");
  EXPECT_EQ(service->getVideoDataProviders().size(), 2u);
}

// The Java service keeps only its last item; the engine's first item keeps its own Java item
// alive through a collection, and still reaches it.
TEST_F(VideoServiceTest, AnItemTheJavaServiceDropsStaysAliveUntilTheEngineReleasesIt) {
  auto service = makeService();
  service->setRenderContext(context_);
  jclass reachability = env_->FindClass("com/velkor/lensway/rivozorevoder/testing/Reachability");
  jmethodID watch = env_->GetStaticMethodID(reachability, "watch",
                                            "(Ljava/lang/Object;)Ljava/lang/ref/WeakReference;");
  jmethodID collected =
      env_->GetStaticMethodID(reachability, "collected", "(Ljava/lang/ref/WeakReference;)Z");
  auto first = service->getPlaybackItem("first");
  // A local reference would keep the Java item reachable and defeat the collection check, so those
  // made here live in a frame that is popped before it.
  env_->PushLocalFrame(16);
  jobject javaItem = lastItem();
  env_->SetIntField(javaItem, env_->GetFieldID(classOf(javaItem), "duration", "I"), 42);
  jobject watch0 = env_->CallStaticObjectMethod(reachability, watch, javaItem);
  ASSERT_FALSE(env_->ExceptionCheck());
  // The weak reference object needs a global reference to outlive the frame. It does not keep the
  // item itself alive.
  jobject watched = env_->NewGlobalRef(watch0);
  env_->PopLocalFrame(nullptr);
  // Asking for a second item makes the Java service forget the first, so from here on only the
  // engine's item can keep that one alive.
  auto second = service->getPlaybackItem("second");
  EXPECT_FALSE(env_->CallStaticBooleanMethod(reachability, collected, watched));
  ASSERT_FALSE(env_->ExceptionCheck());
  EXPECT_EQ(first->getDuration(), 42);
  first->prepare();
  first->seek(7);
  // The weak reference's get returns a strong one. It has to be gone before the last check, or the
  // item could not be collected.
  env_->PushLocalFrame(16);
  jobject kept = env_->CallObjectMethod(
      watched, env_->GetMethodID(classOf(watched), "get", "()Ljava/lang/Object;"));
  ASSERT_FALSE(env_->ExceptionCheck());
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(logOf(kept), "getDuration,prepare,seek 7");
  env_->PopLocalFrame(nullptr);

  // Released by the engine, the Java item may go.
  first.reset();
  EXPECT_TRUE(env_->CallStaticBooleanMethod(reachability, collected, watched));
  ASSERT_FALSE(env_->ExceptionCheck());
  env_->DeleteGlobalRef(watched);
  env_->DeleteLocalRef(reachability);
}

TEST_F(VideoServiceTest, NoItemNoStreamPathAndAServiceWhoseJavaSideIsGone) {
  auto service = makeService();
  setBool(video_, "answerNull", true);
  // A null from Java gives no item and registers no provider.
  EXPECT_EQ(service->getPlaybackItem("none"), nullptr);
  EXPECT_TRUE(service->getVideoDataProviders().empty());
  setBool(video_, "answerNull", false);
  // The stream's content is used as the path: the log shows "from-stream" as what Java was asked
  // for.
  platform::MemoryInputStream stream(std::string("from-stream"));
  EXPECT_NE(service->getPlaybackItem(stream), nullptr);
  EXPECT_EQ(logOf(video_), "getPlaybackItem none,getPlaybackItem from-stream");

  callVoid(video_, "release");
  // The service outlives its Java side and answers with no item instead of throwing.
  EXPECT_EQ(service->getPlaybackItem("late"), nullptr);
  EXPECT_TRUE(service->getVideoDataProviders().empty());
  host_->destroyVideoService();
  EXPECT_EQ(host_->getVideoService(), nullptr);
  EXPECT_EQ(hostCallsOf("destroyVideo"), "destroyVideoService");
}

TEST_F(VideoServiceTest, OnlyFilesInsideTheCacheFolderAreDeleted) {
  struct Case {
    std::string folder;
    std::string path;
    bool deleted;
  };
  make(root_ + "/outside.mp4");
  // The third path starts with the cache folder's text but leads out of it through "..", so
  // comparing prefixes would delete the outside file. In the last case the file lies in the cache,
  // but no folder was given to the service, so it stays.
  const Case cases[] = {
      {cache(), make(cache() + "/in-a.mp4"), true},
      {cache(), root_ + "/outside.mp4", false},
      {cache(), cache() + "/../outside.mp4", false},
      {"", make(cache() + "/no-folder.mp4"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // create keeps a service that is already held, so the old one must go for this case's folder
    // to take effect. In the first round there is nothing to destroy.
    host_->destroyVideoService();
    auto service = makeService(c.folder);
    {
      // The item ends with this block, after the file has been made again. That the file is still
      // there afterwards shows that teardown followed by destruction deletes only once.
      auto torn = service->getPlaybackItem(c.path);
      torn->teardown();
      EXPECT_EQ(fs::exists(c.path), !c.deleted);
      if (!c.deleted) continue;
      make(c.path);  // the item's path was used up by its teardown
    }
    EXPECT_TRUE(fs::exists(c.path));
    // This item was never torn down, so its destruction is what removes the file.
    service->getPlaybackItem(c.path).reset();  // destruction deletes too
    EXPECT_FALSE(fs::exists(c.path));
  }
}

}  // namespace
}  // namespace plimo::services::android::testing

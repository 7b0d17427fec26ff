// The video frames' hot paths: four videos' getLatestVideoData per frame beside four copies of a
// mutex-guarded shared_ptr (the least a locked hand-over can cost), and "newVideoDataAvailable"
// called from a Java loop beside a native that does nothing, on the same Java thread.
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <benchmark/benchmark.h>

#include "effects-framework/platform/ILogger.h"
#include "effects-framework/renderer/RenderContext.h"
#include "native/rivozorevoder/EffectServiceHostMain.h"
#include "native/rivozorevoder/services/video/ExternalVideoTexture.h"
#include "native/rivozorevoder/services/video/VideoDataProviderAndroid.h"
#include "native/rivozorevoder/services/video/VideoServiceAndroid.h"
#include "testing/jvm/Jvm.h"
#include "zxjni/Hybrid.h"

// Compares two hot paths with their cheapest equivalents. The first pair runs in C++ alone: cells
// filled once are read over and over, beside hand-locked pointers. The second pair shares one
// JavaVideo, made on first use, which loads the library through Java, creates a host and its video
// service, and binds one playback item; its loops run inside Java, so entering Java from C++ is
// paid once per thousand native calls. Texture objects need no GL context here, since they are not
// drawn or uploaded.
const char* testingJvmClassPath() { return FXBRIDGE_BENCH_CLASS_PATH; }

namespace plimo::services::android {
namespace {

namespace jni = velkor::jni;

constexpr int kVideos = 4;
// Passed to the Java loops as their count and used again for the item totals; the two uses must
// agree for the time per item to be right.
constexpr int kReportsPerCall = 1000;

class SilentLogger : public platform::ILogger {
 public:
  void log(platform::LogLevel, const char*, ...) override {}
};

// No GL call is made: textures are only described.
struct Renderer {
  SilentLogger logger;
  gl::GlContext gl;
  // Built from gl and logger, so it has to be declared after them: members are initialized in
  // declaration order and destroyed in reverse.
  renderer::RenderContext context{gl, logger};
};

void BM_FourVideosLatestFrame(benchmark::State& state) {
  Renderer renderer;
  std::array<VideoDataProviderAndroid, kVideos> cells;
  for (auto& cell : cells) {
    // Each cell gets a frame once, before timing, so the loop measures reads with no writer
    // competing.
    cell.setVideoData(dataprovider::VideoFrame{ExternalVideoTexture::create(renderer.context), 1});
  }
  for (auto _ : state) {
    for (auto& cell : cells) benchmark::DoNotOptimize(cell.getLatestVideoData());
  }
}
BENCHMARK(BM_FourVideosLatestFrame);

void BM_FourGuardedSharedPointerCopies(benchmark::State& state) {
  // A mutex can be neither copied nor moved; std::array constructs its elements in place, so that
  // is no obstacle.
  struct Guarded {
    std::mutex mutex;
    std::shared_ptr<int> value = std::make_shared<int>(1);
  };
  std::array<Guarded, kVideos> cells;
  for (auto _ : state) {
    for (auto& cell : cells) {
      // Declared outside the locked block, so the reference it holds is dropped after the mutex is
      // released. One iteration makes four lock and unlock pairs and four counted copies.
      std::shared_ptr<int> copy;
      {
        std::lock_guard<std::mutex> lock(cell.mutex);
        copy = cell.value;
      }
      benchmark::DoNotOptimize(copy);
    }
  }
}
BENCHMARK(BM_FourGuardedSharedPointerCopies);

// After the environment and the class come the Java arguments, which must match the descriptor
// "(II[FJ)V" registered below: two ints, a float array and a long. A mismatch would not be caught
// at compile time.
void nothing(JNIEnv*, jclass, jint, jint, jfloatArray, jlong) {}

// The library loaded by Java, a host, its video service and one bound item on a render context.
struct JavaVideo {
  JavaVideo() {
    env = testsupport::Jvm::shared().env();
    jclass loader = env->FindClass("com/velkor/lensway/rivozorevoder/testing/Loader");
    jmethodID load =
        env->GetStaticMethodID(loader, "load", "(Ljava/lang/String;)Ljava/lang/String;");
    jstring library = env->NewStringUTF(FXBRIDGE_LIBRARY_PATH);
    env->CallStaticObjectMethod(loader, load, library);
    // Without the library none of the later steps can work, so the exception is printed and the
    // process ends.
    if (env->ExceptionCheck()) {
      env->ExceptionDescribe();
      std::fprintf(stderr, "the library did not load\n");
      std::abort();
    }
    // Nothing here calls zxjni's initialize: loading the library runs its JNI_OnLoad, which does
    // that and registers the natives. The scope and the class lookup below must therefore come
    // after the load.
    scope = std::make_unique<jni::ThreadScope>(env, jni::internal::CacheEnvTag());
    jni::alias_ref<jni::JClass> type = jni::cachedJavaClass<EffectServiceHostMain>();
    javaHost = jni::make_global(jni::adopt_local<jni::JObject>(
        env->NewObject(type.get(), type->getMethod("<init>", "()V"))));
    // Borrowed from the Java object; the global reference in javaHost keeps both alive.
    host = jni::nativePeerOf<EffectServiceHostMain>(javaHost);
    // The order matters: the service must exist before it is fetched, and it is given its render
    // context before the item is asked for.
    host->createVideoService();
    host->getVideoService()->setRenderContext(renderer.context);
    item = host->getVideoService()->getPlaybackItem("clip");
    jobject video = field(javaHost.get(), "video",
                          "Lcom/velkor/lensway/rivozorevoder/services/video/implementation/"
                          "VideoServiceImpl;");
    // Read after getPlaybackItem has made the Java service produce an item. The global reference
    // keeps the object usable beyond this constructor.
    javaItem = jni::make_global(jni::adopt_local<jni::JObject>(
        field(video, "last",
              "Lcom/velkor/lensway/rivozorevoder/services/video/implementation/PlaybackItem;")));
    reportFrames = env->GetMethodID(env->GetObjectClass(javaItem.get()), "reportFrames", "(I[F)V");
    // FindClass returns a local reference, while the class is needed for as long as the benchmarks
    // run.
    emptyNative = static_cast<jclass>(
        env->NewGlobalRef(env->FindClass("com/velkor/lensway/rivozorevoder/testing/EmptyNative")));
    // The casts are there for JNI headers that declare these fields as plain char*; the strings
    // are not modified.
    JNINativeMethod method{const_cast<char*>("nothing"), const_cast<char*>("(II[FJ)V"),
                           reinterpret_cast<void*>(&nothing)};
    env->RegisterNatives(emptyNative, &method, 1);
    emptyLoop = env->GetStaticMethodID(emptyNative, "loop", "(I[F)V");
    // Sixteen floats, zero-filled by Java. Both loops receive this same array, so their arguments
    // cost the same.
    matrix = static_cast<jfloatArray>(env->NewGlobalRef(env->NewFloatArray(16)));
  }
  jobject field(jobject object, const char* name, const char* type) {
    return env->GetObjectField(object, env->GetFieldID(env->GetObjectClass(object), name, type));
  }

  Renderer renderer;
  JNIEnv* env = nullptr;
  std::unique_ptr<jni::ThreadScope> scope;
  jni::global_ref<jni::JObject> javaHost;
  EffectServiceHostMain* host = nullptr;
  std::shared_ptr<IVideoDataService::IPlaybackItem> item;
  jni::global_ref<jni::JObject> javaItem;
  jmethodID reportFrames = nullptr;
  jclass emptyNative = nullptr;
  jmethodID emptyLoop = nullptr;
  jfloatArray matrix = nullptr;
};

JavaVideo& javaVideo() {
  // Made on first use and never deleted, so no global reference is released during static
  // destruction at exit.
  static JavaVideo* video = new JavaVideo();  // the JVM outlives every benchmark
  return *video;
}

void BM_NewVideoDataAvailableFromJava(benchmark::State& state) {
  JavaVideo& video = javaVideo();
  for (auto _ : state) {
    video.env->CallVoidMethod(video.javaItem.get(), video.reportFrames, kReportsPerCall,
                              video.matrix);
    // Further Java calls are not allowed while an exception is pending, so the loop stops at once
    // and the error is reported after it.
    if (video.env->ExceptionCheck()) break;
  }
  // The message is a temporary string that lives until SkipWithError returns. Reporting the error
  // also marks the early exit from the loop as a failed run.
  if (video.env->ExceptionCheck())
    state.SkipWithError(testsupport::Jvm::takeException(video.env).c_str());
  // One iteration is 1000 native calls, so the item rate gives the cost of a single call and
  // compares directly with the empty native below.
  state.SetItemsProcessed(state.iterations() * kReportsPerCall);
}
BENCHMARK(BM_NewVideoDataAvailableFromJava);

void BM_EmptyNativeFromJava(benchmark::State& state) {
  JavaVideo& video = javaVideo();
  for (auto _ : state) {
    // The same count and array as above, passed to a static method; what remains is the loop and
    // the crossing from Java into native code.
    video.env->CallStaticVoidMethod(video.emptyNative, video.emptyLoop, kReportsPerCall,
                                    video.matrix);
    if (video.env->ExceptionCheck()) break;
  }
  if (video.env->ExceptionCheck())
    state.SkipWithError(testsupport::Jvm::takeException(video.env).c_str());
  state.SetItemsProcessed(state.iterations() * kReportsPerCall);
}
BENCHMARK(BM_EmptyNativeFromJava);

}  // namespace
}  // namespace plimo::services::android

// Supplies main, which reads the benchmark flags and runs what the BENCHMARK lines registered
// during static initialization.
BENCHMARK_MAIN();

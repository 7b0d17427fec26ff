// Frame natives through the real JVM to three consumers that copy the bytes, beside one memcpy
// per consumer; capture-event notification beside a plain loop over the same listeners.
#include <cstring>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "effects-framework/AREngineServices/CaptureEventDispatcher.h"
#include "servicehost/EffectServiceHostAndroid.h"
#include "testing/jvm/Jvm.h"
#include "zxjni/Hybrid.h"
#include "zxjni/Initialize.h"

// Calls nativeUpdateFrame on a real Java object whose native peer is BenchHost; the frame comes
// back into C++, and the host's getters supply the consumers that copy it. JavaHost builds that
// chain before a timed loop starts and keeps its parts alive. The capture-event benchmarks stay in
// C++: makeListeners supplies the same kind of listeners to the dispatcher and to the plain loop,
// so the difference between the two is the dispatcher's own cost.
const char* testingJvmClassPath() { return FXBRIDGE_BENCH_CLASS_PATH; }

namespace plimo::services::android {
namespace {

namespace jni = velkor::jni;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr size_t kYSize = kWidth * kHeight;
// 921,600 bytes of Y and half as many of chroma, 1,382,400 together.
constexpr size_t kNv21Size = kYSize * 3 / 2;

// Copies what it is given, as the optical-flow peer does with a frame.
struct CopyingConsumer : FaceTrackerFrameConsumer,
                         OpticalFlowFrameConsumer,
                         SegmentationFrameConsumer {
  // The copies below write here without a size check, so a frame must not exceed 1,382,400 bytes.
  std::vector<uint8_t> copy = std::vector<uint8_t>(kNv21Size);
  void copyArray(jbyteArray frame) {
    JNIEnv* env = jni::Environment::current();
    // Copies straight into the vector in one step, with no array elements to pin and release.
    env->GetByteArrayRegion(frame, 0, env->GetArrayLength(frame),
                            reinterpret_cast<jbyte*>(copy.data()));
  }
  // Needs a direct buffer: for any other, JNI reports a null address and a capacity of -1. The
  // whole capacity is copied, whatever the buffer's position and limit.
  void copyBuffer(jobject buffer, size_t offset) {
    JNIEnv* env = jni::Environment::current();
    std::memcpy(copy.data() + offset, env->GetDirectBufferAddress(buffer),
                env->GetDirectBufferCapacity(buffer));
  }
  // The set-up calls have nothing to do, since the buffer size is fixed by the constants above.
  void setupImageSourceFacet(int32_t, int32_t, int32_t, int32_t, bool) override {}
  void setupImageSource(int32_t, int32_t, int32_t, int32_t, bool) override {}
  void setupImageSourceFacet(const ImageSourceFacet&) override {}
  void writeImage(jbyteArray frame) override { copyArray(frame); }
  void writeImage(jobject y) override { copyBuffer(y, 0); }
  void updateFrame(jbyteArray frame) override { copyArray(frame); }
  void updateFrame(jobject y) override { copyBuffer(y, 0); }
  // Lays the planes end to end: Y at 0, U at 921,600, V at 1,152,000. With the quarter-size chroma
  // buffers of the benchmark below, V ends exactly at the end of copy.
  void writeImage(jobject y, jobject u, jobject v) override {
    copyBuffer(y, 0);
    copyBuffer(u, kYSize);
    copyBuffer(v, kYSize + kYSize / 4);
  }
};

class BenchHost : public EffectServiceHostAndroid {
 public:
  std::shared_ptr<FaceTrackerFrameConsumer> getFaceTrackingProviderAndroid() override {
    // The aliasing constructor with an empty owner makes a non-null pointer that counts no
    // references and deletes nothing. The consumer is a member of this host, so the pointer must
    // not be used after the host is gone.
    return {std::shared_ptr<void>(), &face};
  }
  std::shared_ptr<OpticalFlowFrameConsumer> getOpticalFlowDataProviderAndroid() override {
    return {std::shared_ptr<void>(), &flow};
  }
  std::shared_ptr<SegmentationFrameConsumer> getSegmentationDataProviderAndroid() override {
    return {std::shared_ptr<void>(), &seg};
  }
  void setManifest(jobject) override {}
  // Separate buffers, so a frame is written to three places in memory, as in the memcpy floor.
  CopyingConsumer face, flow, seg;
};

struct JavaHost {
  JavaHost() {
    env = testsupport::Jvm::shared().env();
    // Static, so that initialization and the registration of the natives happen once per process,
    // although each run constructs a JavaHost.
    static const jint loaded = velkor::omnil::initialize(
        testsupport::Jvm::shared().vm(), [] { EffectServiceHostAndroid::registerNatives(); });
    (void)loaded;
    scope = std::make_unique<jni::ThreadScope>(env, jni::internal::CacheEnvTag());
    auto made = std::make_unique<BenchHost>();
    // Taken before the move below gives the host to the hybrid data; from then on this pointer
    // only borrows it.
    host = made.get();
    auto hybrid = jni::makeHybridData(std::move(made));
    jni::alias_ref<jni::JClass> type = jni::cachedJavaClass<EffectServiceHostAndroid>();
    // The constructor that takes HybridData ties the Java object to the native host. The local
    // reference ends with this statement, so a global one is kept.
    object = jni::make_global(jni::adopt_local<jni::JObject>(env->NewObject(
        type.get(), type->getMethod("<init>", "(Lcom/velkor/jni/HybridData;)V"), hybrid.get())));
    // nativeUpdateFrame is overloaded, and the descriptor picks the version: here a byte array and
    // a long, below three ByteBuffers and a long.
    arrayFrame = type->getMethod("nativeUpdateFrame", "([BJ)V");
    bufferFrame = type->getMethod(
        "nativeUpdateFrame", "(Ljava/nio/ByteBuffer;Ljava/nio/ByteBuffer;Ljava/nio/ByteBuffer;J)V");
  }
  JNIEnv* env;
  // Declared before object, so the global reference is released while the scope still exists.
  std::unique_ptr<jni::ThreadScope> scope;
  BenchHost* host;
  jni::global_ref<jni::JObject> object;
  jmethodID arrayFrame;
  jmethodID bufferFrame;
};

void BM_NativeUpdateFrameArray(benchmark::State& state) {
  JavaHost java;
  jbyteArray frame = java.env->NewByteArray(kNv21Size);
  for (auto _ : state) {
    java.env->CallVoidMethod(java.object.get(), java.arrayFrame, frame, jlong{0});
    if (java.env->ExceptionCheck()) state.SkipWithError("native threw");
  }
  java.env->DeleteLocalRef(frame);
  // Three consumers copy the whole array: 4,147,200 bytes per iteration.
  state.SetBytesProcessed(state.iterations() * kNv21Size * 3);
}
BENCHMARK(BM_NativeUpdateFrameArray);

void BM_NativeUpdateFrameBuffers(benchmark::State& state) {
  JavaHost java;
  std::vector<uint8_t> planes(kNv21Size);
  // The three buffers are views into planes, which must outlive them; creating them copies
  // nothing.
  jobject y = java.env->NewDirectByteBuffer(planes.data(), kYSize);
  jobject u = java.env->NewDirectByteBuffer(planes.data() + kYSize, kYSize / 4);
  jobject v = java.env->NewDirectByteBuffer(planes.data() + kYSize + kYSize / 4, kYSize / 4);
  for (auto _ : state) {
    java.env->CallVoidMethod(java.object.get(), java.bufferFrame, y, u, v, jlong{0});
    if (java.env->ExceptionCheck()) state.SkipWithError("native threw");
  }
  // Two consumers take the Y plane alone and one takes all three planes: 2 x 921,600 + 1,382,400 =
  // 3,225,600 bytes per iteration.
  state.SetBytesProcessed(state.iterations() * (kYSize * 2 + kNv21Size));
}
BENCHMARK(BM_NativeUpdateFrameBuffers);

// Floor: one memcpy of the whole frame per consumer.
void BM_MemcpyPerConsumer(benchmark::State& state) {
  std::vector<uint8_t> frame(kNv21Size, 1);
  std::vector<std::vector<uint8_t>> copies(3, std::vector<uint8_t>(kNv21Size));
  for (auto _ : state) {
    for (auto& copy : copies) std::memcpy(copy.data(), frame.data(), kNv21Size);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kNv21Size * 3);
}
BENCHMARK(BM_MemcpyPerConsumer);

struct CountingListener : ICaptureEventListener {
  void onCaptureInfo(const CaptureInfo&) override {}
  void onStartRecording() override {}
  void onStopRecording() override {}
  // The photo event is the one that gets timed. DoNotOptimize keeps the increment from being
  // removed, so the call has a small real effect.
  void onCapturePhoto() override { benchmark::DoNotOptimize(++count); }
  int count = 0;
};

// Allocates the listeners one by one; n of zero or less gives an empty list.
std::vector<std::shared_ptr<ICaptureEventListener>> makeListeners(int n) {
  std::vector<std::shared_ptr<ICaptureEventListener>> listeners;
  for (int i = 0; i < n; ++i) listeners.push_back(std::make_shared<CountingListener>());
  return listeners;
}

void BM_DispatcherNotify(benchmark::State& state) {
  auto listeners = makeListeners(state.range(0));
  CaptureEventDispatcher dispatcher;
  // The local vector shares ownership of the listeners, so they stay alive through the loop
  // however the dispatcher holds them.
  for (const auto& listener : listeners) dispatcher.addListener(listener);
  for (auto _ : state) dispatcher.capturePhoto();
}
// Three runs, with 1, 10 and 100 listeners, show how the cost grows; state.range(0) reads the
// count.
BENCHMARK(BM_DispatcherNotify)->Arg(1)->Arg(10)->Arg(100);

// Baseline: a plain loop over the same listeners.
void BM_PlainListenerLoop(benchmark::State& state) {
  auto listeners = makeListeners(state.range(0));
  for (auto _ : state) {
    // Still a virtual call through a shared pointer, the part that a dispatcher cannot avoid.
    for (const auto& listener : listeners) listener->onCapturePhoto();
  }
}
BENCHMARK(BM_PlainListenerLoop)->Arg(1)->Arg(10)->Arg(100);

}  // namespace
}  // namespace plimo::services::android

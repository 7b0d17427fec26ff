// The data providers' camera-thread paths beside their floors: posting a 1280 x 720 frame to
// the background processor beside a memcpy of its Y plane; the segmentation bridge's NV21 and
// Android420 frames beside the bare libyuv conversions; one optical-flow frame beside OpenCV's
// TV-L1 alone on the same small images.
#include <cstring>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>
#include <libyuv/convert.h>
#include <opencv2/imgproc.hpp>

#include "effects-framework/AREngineServices/BackgroundProcessor.h"
#include "effects-framework/AREngineServices/OpticalFlowDataProvider.h"
#include "native/rivozorevoder/DataProviders/Segmentation/SegmentationDataProviderAndroid.h"
#include "testing/jvm/Jvm.h"
#include "testing/nivra/TestNetworks.h"
#include "zxjni/Hybrid.h"
#include "zxjni/Initialize.h"

// Times provider calls on prepared inputs, with a floor after each group that does the bare work
// on images of the same size. Buffers, networks and Java objects are built before the timed loops,
// so their cost stays out of the results. The segmentation benchmarks go through Bridge, which
// joins the shared test JVM, initializes zxjni once per process and readies a peer; the floors
// need no Java. Byte rates count the same bytes on both sides of a pair, while the optical-flow
// pair reports time alone.
const char* testingJvmClassPath() { return FXBRIDGE_BENCH_CLASS_PATH; }

namespace plimo {
namespace {

namespace jni = velkor::jni;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
// One byte per pixel gives 921,600. The cast widens before the multiplication. A 4:2:0 frame adds
// half as much again for chroma, 1,382,400 bytes, written kYSize * 3 / 2 below.
constexpr size_t kYSize = static_cast<size_t>(kWidth) * kHeight;
// Chroma is halved in both directions: 640 x 360 = 230,400 samples per plane, which is kYSize / 4.
constexpr int kChromaWidth = kWidth / 2;
constexpr int kChromaHeight = kHeight / 2;

// Drops messages without formatting their arguments, so logging adds next to nothing to the
// timings.
class NullLogger : public platform::ILogger {
 public:
  void log(platform::LogLevel, const char*, ...) override {}
};

// Gives the processor nothing to do, which leaves the cost of post itself. The job is null but
// carries the frame's timestamp; process ignores its arguments, so the null is not dereferenced
// here.
struct NoWork : fx::BackgroundProcessor::IProcessor {
  fx::BackgroundProcessor::JobHandle createJob(const fx::BackgroundProcessor::Frame& f) override {
    return {nullptr, f.timestamp};
  }
  void process(const fx::BackgroundProcessor::Frame&,
               const std::shared_ptr<fx::BackgroundProcessor::IJob>&) override {}
};

void BM_BackgroundProcessorPost(benchmark::State& state) {
  NullLogger logger;
  fx::BackgroundProcessor background(logger, std::make_shared<NoWork>(), 1000, 0, 1000);
  std::vector<uint8_t> y(kYSize, 7);
  fx::FrameDescription d{kWidth, kHeight, kWidth, 0, 0, false};
  // The vector holds a Y plane and no chroma, so the last argument is its end pointer, which may
  // be passed on but not read through.
  for (auto _ : state) background.post(d, y.data(), y.data() + y.size());
  state.SetBytesProcessed(state.iterations() * kYSize);
}
BENCHMARK(BM_BackgroundProcessorPost);

// Floor: the one copy a post must make.
void BM_MemcpyYPlane(benchmark::State& state) {
  std::vector<uint8_t> y(kYSize, 7), copy(kYSize);
  for (auto _ : state) {
    std::memcpy(copy.data(), y.data(), kYSize);
    // A compiler barrier that emits no instruction: writes to memory reachable from elsewhere must
    // be complete here, not merged across iterations.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kYSize);
}
BENCHMARK(BM_MemcpyYPlane);

// The peer is a plain C++ member with no Java object around it, and its constructor runs before
// the body, so the real set-up is the sequence of calls below. Members are destroyed in reverse
// order: the peer goes first, while the network directory and the thread scope still exist.
struct Bridge {
  Bridge() {
    env = testsupport::Jvm::shared().env();
    // A local static, because every benchmark run makes its own Bridge but zxjni is initialized
    // once per process. The lambda registers nothing: Java calls no native here.
    static const jint loaded = velkor::omnil::initialize(testsupport::Jvm::shared().vm(), [] {});
    (void)loaded;
    scope = std::make_unique<jni::ThreadScope>(env, jni::internal::CacheEnvTag());
    peer.init(1000, 0, 1000);
    testsupport::SegmentationNet shape;
    // loadModels takes paths, so the networks are first written to files in dir.
    const auto paths = testsupport::writeNetworks(dir.path(), shape.initNet(), shape.predictNet());
    peer.loadModels(paths.first, paths.second);
    // The pairs after the size fit the buffers used below: 1280 with step 1 for Y, and 1280 with
    // step 2 for U and V, which share interleaved rows.
    peer.setupImageSourceFacet({kWidth, kHeight, kWidth, 1, kWidth, 2, kWidth, 2, 0, false});
  }
  JNIEnv* env;
  std::unique_ptr<jni::ThreadScope> scope;
  testsupport::NetworkDir dir;
  dataprovider::android::SegmentationDataProviderAndroid peer;
};

void BM_SegmentationBridgeNV21(benchmark::State& state) {
  Bridge bridge;
  jbyteArray frame = bridge.env->NewByteArray(kYSize * 3 / 2);
  for (auto _ : state) bridge.peer.writeImage(frame);
  // The caller is native code, with no Java frame whose return would free the local reference.
  bridge.env->DeleteLocalRef(frame);
  state.SetBytesProcessed(state.iterations() * kYSize * 3 / 2);
}
BENCHMARK(BM_SegmentationBridgeNV21);

void BM_LibyuvNV21ToI420(benchmark::State& state) {
  std::vector<uint8_t> nv21(kYSize * 3 / 2, 9), i420(kYSize * 3 / 2);
  // Planes lie back to back in i420: Y from 0, U from 921,600, V from 1,152,000, ending at
  // 1,382,400.
  uint8_t* u = i420.data() + kYSize;
  uint8_t* v = u + kYSize / 4;
  for (auto _ : state) {
    // The source chroma stride is the full width: a row holds 640 VU pairs of two bytes, 1280 in
    // all. The output planes are separate, hence 640.
    libyuv::NV21ToI420(nv21.data(), kWidth, nv21.data() + kYSize, kWidth, i420.data(), kWidth, u,
                       kChromaWidth, v, kChromaWidth, kWidth, kHeight);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kYSize * 3 / 2);
}
BENCHMARK(BM_LibyuvNV21ToI420);

void BM_SegmentationBridgeAndroid420(benchmark::State& state) {
  Bridge bridge;
  // Chroma interleaved as cameras give it: U and V buffers over one VU plane, pixel stride 2.
  std::vector<uint8_t> y(kYSize, 9), vu(static_cast<size_t>(kWidth) * kChromaHeight, 128);
  // Direct buffers do not own their memory, so y and vu must outlive the loop.
  jobject yb = bridge.env->NewDirectByteBuffer(y.data(), y.size());
  // The VU plane has 1280 x 360 = 460,800 bytes, V on even offsets and U on odd ones. Each buffer
  // is one byte shorter than the plane: this one covers offsets 1 to 460,799, the V buffer 0 to
  // 460,798, so both end on their last sample.
  jobject ub = bridge.env->NewDirectByteBuffer(vu.data() + 1, vu.size() - 1);
  jobject vb = bridge.env->NewDirectByteBuffer(vu.data(), vu.size() - 1);
  for (auto _ : state) bridge.peer.writeImage(yb, ub, vb);
  state.SetBytesProcessed(state.iterations() * kYSize * 3 / 2);
}
BENCHMARK(BM_SegmentationBridgeAndroid420);

void BM_LibyuvAndroid420ToI420(benchmark::State& state) {
  std::vector<uint8_t> y(kYSize, 9), vu(static_cast<size_t>(kWidth) * kChromaHeight, 128);
  std::vector<uint8_t> i420(kYSize * 3 / 2);
  uint8_t* u = i420.data() + kYSize;
  uint8_t* v = u + kYSize / 4;
  for (auto _ : state) {
    // V starts one byte before U and the pixel stride is 2, the layout libyuv can recognise as
    // NV21 and convert by its faster path.
    libyuv::Android420ToI420(y.data(), kWidth, vu.data() + 1, kWidth, vu.data(), kWidth, 2,
                             i420.data(), kWidth, u, kChromaWidth, v, kChromaWidth, kWidth,
                             kHeight);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kYSize * 3 / 2);
}
BENCHMARK(BM_LibyuvAndroid420ToI420);

// A smooth texture and the same moved right by two pixels.
cv::Mat texture(int w, int h, int shift) {
  cv::Mat noise(h, w + 8, CV_8UC1);
  cv::randu(noise, 0, 255);
  cv::GaussianBlur(noise, noise, cv::Size(7, 7), 2.0);
  // The crop starts at column 4 - shift of an image 8 columns wider, so shift may run from -4 to
  // 4; width 96 and shift 2 take columns 2 to 97 of 104. The clone packs the rows: a bare crop
  // would keep the 104-byte step, while the frame description below says 96.
  return noise(cv::Rect(4 - shift, 0, w, h)).clone();
}

void BM_OpticalFlowProcessFrame(benchmark::State& state) {
  NullLogger logger;
  dataprovider::OpticalFlowDataProvider provider(logger, 32);
  // A fixed seed gives the same images on every run, and the floor below starts from the same one.
  cv::theRNG().state = 5;
  const cv::Mat a = texture(96, 64, 0), b = texture(96, 64, 2);
  fx::FrameDescription d{96, 64, 96, 0, 0, true};
  bool flip = false;
  for (auto _ : state) {
    // The two images alternate, starting with a, so a call never gets the same image as the one
    // before it.
    provider.processFrame(d, (flip ? b : a).ptr());
    flip = !flip;
  }
}
BENCHMARK(BM_OpticalFlowProcessFrame);

// Floor: the solver alone on the 48 x 32 images the provider makes of those frames.
void BM_OpenCvTvl1Alone(benchmark::State& state) {
  cv::theRNG().state = 5;
  const cv::Mat a = texture(96, 64, 0), b = texture(96, 64, 2);
  cv::Mat smallA, smallB, flow;
  // Resized ahead of the loop, which leaves calc as the timed work.
  cv::resize(a, smallA, cv::Size(48, 32));
  cv::resize(b, smallB, cv::Size(48, 32));
  auto solver = cv::optflow::DualTVL1OpticalFlow::create();
  solver->setWarpingsNumber(2);
  solver->setScalesNumber(2);
  solver->setEpsilon(0.03);
  // A median kernel of 1 turns the solver's filtering off.
  solver->setMedianFiltering(1);
  for (auto _ : state) {
    solver->calc(smallA, smallB, flow);
    benchmark::DoNotOptimize(flow.data);
  }
}
BENCHMARK(BM_OpenCvTvl1Alone);

}  // namespace
}  // namespace plimo

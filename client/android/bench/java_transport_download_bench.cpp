// A 256 MiB ranged download through the Java transport into a file, as the client writes a
// cache entry, from the fake cloud: its peak resident memory above the start beside the file's
// size (Java gives the answer's code only after the body, so a body held until then would show
// here), and the same download through the curl transport as the floor. Then the whole client
// reading such a file through the package's disk cache over a transport that blocks the client's
// own thread for each request, without a cloud thread: chunks that waited for that thread would
// show here.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <jni.h>

#include "client/android/http_transport_jni.h"
#include "client/android/jni_support.h"
#include "client/android/method_ids.h"
#include "client/common/disk_content_cache.h"
#include "client/fenwel_api/content_transfer.h"
#include "testing/filesync/curl_http_transport.h"
#include "testing/filesync/end_to_end_client.h"
#include "testing/filesync/fake_cloud.h"
#include "testing/filesync/temp_dir.h"
#include "testing/jvm/Jvm.h"

const char* testingJvmClassPath() { return BRIDGE_BENCH_CLASS_PATH; }

extern "C" jint JNI_OnLoad(JavaVM* vm, void* reserved);

namespace {

using brannic::testing::FakeCloud;

constexpr int64_t kSize = int64_t{256} << 20;
constexpr double kMiB = 1024.0 * 1024.0;
constexpr int64_t kWarmUp = int64_t{64} << 20;
// What the client is asked for at a time.
constexpr int64_t kClientRead = int64_t{1} << 20;

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"); -1 when absent.
int64_t StatusKib(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.compare(0, field.size() + 1, field + ":") == 0) {
      return std::strtoll(line.c_str() + field.size() + 1, nullptr, 10);
    }
  }
  return -1;
}

// Starts the peak resident size again from the current one.
bool ResetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  return static_cast<bool>(clear);
}

struct Cloud {
  std::unique_ptr<FakeCloud> fake;
  brannic::jni::SharedGlobalRef delegate;
  sparrin::client::TransportConfig config;
  std::unique_ptr<sparrin::client::HttpTransport> java;
  std::string error;

  // Destroyed at exit, so the fake cloud's process ends with the program.
  static Cloud& Get() {
    static std::unique_ptr<Cloud> cloud = [] {
      auto made = std::make_unique<Cloud>();
      made->fake = FakeCloud::Start(&made->error);
      if (!made->fake) return made;
      Json::Value seed;
      seed["files"][0]["id"] = "big";
      seed["files"][0]["title"] = "big.bin";
      seed["files"][0]["mimeType"] = "application/octet-stream";
      seed["files"][0]["content_size"] = Json::Int64{kSize};
      made->fake->Seed(seed);
      JNIEnv* env = testsupport::Jvm::shared().env();
      JNI_OnLoad(testsupport::Jvm::shared().vm(), nullptr);
      jclass host = env->FindClass(BRANNIC_JNI_PACKAGE "TestPlatformDelegate");
      jstring ca = env->NewStringUTF(made->fake->ca_path().c_str());
      jobject java =
          host == nullptr
              ? nullptr
              : env->NewObject(host, env->GetMethodID(host, "<init>", "(Ljava/lang/String;)V"), ca);
      if (java == nullptr) {
        made->error = "no Java host: " + testsupport::Jvm::takeException(env);
        made->fake.reset();
        return made;
      }
      made->delegate = brannic::jni::ShareGlobalRef(env, java);
      env->DeleteLocalRef(java);
      env->DeleteLocalRef(ca);
      env->DeleteLocalRef(host);
      made->config.ResetDefaultTransportFactory(
          std::make_unique<brannic::jni::JniHttpTransportFactory>(&made->config, made->delegate));
      made->java = made->config.NewDefaultTransportOrDie();
      return made;
    }();
    return *cloud;
  }

  std::unique_ptr<sparrin::client::HttpTransport> Curl() {
    sparrin::client::TransportOptions options = config.default_transport_options();
    options.set_ca_certificates_path(fake->ca_path());
    return std::make_unique<brannic::testing::CurlHttpTransport>(options);
  }
};

// Downloads `length` bytes of the file into `fd` through the client's chunk writer; the bytes
// written, or -1 on a failure.
int64_t DownloadInto(sparrin::client::HttpTransport* transport, const std::string& url,
                     int64_t length, int fd) {
  auto request = transport->NewHttpRequest("GET");
  request->set_url(url);
  request->AddHeader("Authorization", std::string("Bearer ") + FakeCloud::kToken);
  request->AddHeader("Range", "bytes=0-" + std::to_string(length - 1));
  int64_t written = 0;
  auto writer = std::make_unique<brannic::fenwel_api::ContentChunkWriter>(
      nullptr,
      [fd, &written](brannic::DataBuffer chunk) {
        const ssize_t wrote = write(fd, chunk.data(), static_cast<size_t>(chunk.size()));
        if (wrote != static_cast<ssize_t>(chunk.size())) return brannic::GENERIC_ERROR;
        written += wrote;
        return brannic::SUCCESS;
      },
      request.get(), length);
  writer->ExpectRange(0, length);
  brannic::fenwel_api::ContentChunkWriter* chunks = writer.get();
  request->response()->set_body_writer(std::move(writer));
  if (!request->Execute().ok() || !chunks->RangeError(*request->response()).empty()) return -1;
  return written;
}

void Download(benchmark::State& state, bool java) {
  Cloud& cloud = Cloud::Get();
  if (!cloud.fake) {
    state.SkipWithError(("fake cloud not available: " + cloud.error).c_str());
    return;
  }
  std::unique_ptr<sparrin::client::HttpTransport> curl;
  sparrin::client::HttpTransport* transport = cloud.java.get();
  if (!java) {
    curl = cloud.Curl();
    transport = curl.get();
  }
  brannic::testing::TempDir dir;
  const std::string url = cloud.fake->Url("/fenwel/apiv2/files/big?alt=media");
  // A first download lets the VM (its heap grows with the garbage of the TLS reads) and the
  // connections settle before the start is taken.
  {
    const int fd = open(dir.File("warm-up").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    DownloadInto(transport, url, kWarmUp, fd);
    close(fd);
  }
  int64_t start_kib = 0;
  int64_t peak_kib = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const int fd = open(dir.File("entry").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || !ResetPeak()) {
      state.SkipWithError("cannot open the entry or reset the peak");
      break;
    }
    start_kib = StatusKib("VmRSS");
    state.ResumeTiming();
    const int64_t written = DownloadInto(transport, url, kSize, fd);
    state.PauseTiming();
    peak_kib = std::max(peak_kib, StatusKib("VmHWM"));
    close(fd);
    state.ResumeTiming();
    if (written != kSize) {
      state.SkipWithError("download failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * kSize);
  state.counters["file_MiB"] = static_cast<double>(kSize) / kMiB;
  state.counters["peak_rss_above_start_MiB"] = static_cast<double>(peak_kib - start_kib) / 1024.0;
}

void BM_JavaTransportDownloadsIntoAFile(benchmark::State& state) { Download(state, true); }
BENCHMARK(BM_JavaTransportDownloadsIntoAFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the same download through the curl transport, which gives the code first.
void BM_CurlTransportDownloadsIntoAFile(benchmark::State& state) { Download(state, false); }
BENCHMARK(BM_CurlTransportDownloadsIntoAFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// One run: a second would read what the first left in the cache.
void BM_BlockingTransportOnTheClientsThreadReadsThroughTheClient(benchmark::State& state) {
  std::string error;
  std::unique_ptr<FakeCloud> fake = FakeCloud::Start(&error);
  if (!fake) {
    state.SkipWithError(("fake cloud not available: " + error).c_str());
    return;
  }
  Json::Value seed;
  seed["about"]["rootFolderId"] = "0ARootFolder";
  seed["files"][0]["id"] = "0ARootFolder";
  seed["files"][0]["title"] = "My Fenwel";
  seed["files"][0]["mimeType"] = "application/vnd.morrin-apps.folder";
  seed["files"][0]["parents"] = Json::Value(Json::arrayValue);
  seed["files"][1]["id"] = "big";
  seed["files"][1]["title"] = "big.bin";
  seed["files"][1]["mimeType"] = "application/octet-stream";
  seed["files"][1]["parents"][0]["id"] = "0ARootFolder";
  seed["files"][1]["content_size"] = Json::Int64{kSize};
  seed["files"][1]["editable"] = true;
  fake->Seed(seed);
  brannic::testing::TempDir dir;
  brannic::testing::EndToEndClient client({dir.File("client.db"), fake->Url(""), fake->ca_path()});
  client.set_transport_blocking_the_loop();
  client.set_content_cache(brannic::DiskContentCache::Create(dir.File("content")));
  if (client.Start() != brannic::SUCCESS || client.Poll() != brannic::SUCCESS) {
    state.SkipWithError("the client did not start");
    return;
  }
  fenwel::ds::ItemQueryRequest query;
  query.set_trashed(false);
  int64_t stable_id = -1;
  const fenwel::ds::ItemQueryResponse listed = client.QueryAll(query);
  for (const fenwel::ds::Item& item : listed.item()) {
    if (item.id() == "big") stable_id = item.stable_id();
  }
  if (stable_id < 0) {
    state.SkipWithError("the client does not list the file");
    return;
  }
  int64_t start_kib = 0;
  int64_t peak_kib = 0;
  for (auto _ : state) {
    if (!ResetPeak()) {
      state.SkipWithError("cannot reset the peak");
      break;
    }
    start_kib = StatusKib("VmRSS");
    int64_t read = 0;
    const brannic::Status status =
        client.ReadInPieces(stable_id, kSize, kClientRead,
                            [&read](const brannic::DataBuffer& data) { read += data.size(); });
    peak_kib = std::max(peak_kib, StatusKib("VmHWM"));
    if (status != brannic::SUCCESS || read != kSize) {
      state.SkipWithError("reading through the client failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * kSize);
  state.counters["file_MiB"] = static_cast<double>(kSize) / kMiB;
  state.counters["peak_rss_above_start_MiB"] = static_cast<double>(peak_kib - start_kib) / 1024.0;
}
BENCHMARK(BM_BlockingTransportOnTheClientsThreadReadsThroughTheClient)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace

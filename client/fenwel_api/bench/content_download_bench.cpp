// A 64 MiB revision downloaded in chunks by the cloud data source (over the transport hop, from
// the fake cloud) beside the curl transport fetching the same range from it directly.
#include <future>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <json/reader.h>

#include "client/base/blocking_io.h"
#include "client/base/thread.h"
#include "client/fenwel_api/content_transfer.h"
#include "client/fenwel_api/fenwel_v2_cloud_store.h"
#include "sparrin/clients/cpp/auth/basic_oauth2_authorization.h"
#include "testing/filesync/borrowed.h"
#include "testing/filesync/curl_http_transport.h"
#include "testing/filesync/fake_cloud.h"

namespace {

using brannic::testing::CurlHttpTransport;
using brannic::testing::FakeCloud;

constexpr int64_t kSize = 64 << 20;

// Counts what arrives and keeps nothing.
class CountingWriter : public sparrin::client::DataWriter {
 public:
  int64_t bytes = 0;

 protected:
  sparrin::client::Status DoWrite(int64_t count, const char*) override {
    bytes += count;
    return sparrin::client::Status();
  }
  std::unique_ptr<sparrin::client::DataReader> DoNewDataReader(
      sparrin::client::ReaderDeleter deleter) override {
    if (deleter) deleter();
    return nullptr;
  }
};

struct Cloud {
  std::unique_ptr<FakeCloud> fake;
  sparrin::client::TransportConfig config;
  std::string file_id;

  std::unique_ptr<CurlHttpTransport> Curl() {
    sparrin::client::TransportOptions options = config.default_transport_options();
    options.set_ca_certificates_path(fake->ca_path());
    return std::make_unique<CurlHttpTransport>(options);
  }

  // Destroyed at exit, so the fake cloud's process ends with the program.
  static Cloud& Get() {
    static std::unique_ptr<Cloud> cloud = [] {
      auto made = std::make_unique<Cloud>();
      std::string error;
      made->fake = FakeCloud::Start(&error);
      if (!made->fake) return made;
      // One upload of the whole content.
      auto curl = made->Curl();
      auto request = curl->NewHttpRequest("POST");
      request->set_url(made->fake->Url("/upload/fenwel/apiv2/files?uploadType=media"));
      request->AddHeader("Authorization", std::string("Bearer ") + FakeCloud::kToken);
      std::string content(kSize, 'x');
      for (int64_t i = 0; i < kSize; i += 4096) content[i] = static_cast<char>(i >> 12);
      request->set_content_reader(
          sparrin::client::NewInMemoryDataReaderOwningString(std::move(content)));
      request->Execute();
      std::string body;
      request->response()->GetBodyString(&body);
      Json::Value value;
      Json::Reader().parse(body, value);
      made->file_id = value["id"].asString();
      return made;
    }();
    return *cloud;
  }
};

void BM_DownloadContentThroughTheStore(benchmark::State& state) {
  Cloud& cloud = Cloud::Get();
  if (cloud.file_id.empty()) {
    state.SkipWithError("fake cloud not available");
    return;
  }
  brannic::Thread task("task", nullptr);
  brannic::Thread transport("transport", nullptr);
  brannic::BlockingIoRunnerHolder platform(nullptr, nullptr);
  brannic::fenwel_api::FenwelOptions options;
  options.set_backend_type(brannic::fenwel_api::CUSTOM);
  options.set_custom_api_host(cloud.fake->Url(""));
  auto credential = std::make_unique<sparrin::client::OAuth2Credential>();
  credential->set_access_token(FakeCloud::kToken);
  auto config = std::make_unique<sparrin::client::TransportConfig>();
  sparrin::client::TransportOptions transport_options = config->default_transport_options();
  transport_options.set_ca_certificates_path(cloud.fake->ca_path());
  auto store = brannic::fenwel_api::MakeFenwelV2CloudStore(
      options, std::move(config), std::make_unique<CurlHttpTransport>(transport_options),
      std::move(credential), nullptr, nullptr);
  auto on_task = [&](std::function<void()> work) {
    std::promise<void> done;
    task.PostTask(brannic::Location("bench", "bench", 0), [&] {
      work();
      done.set_value();
    });
    done.get_future().get();
  };
  on_task([&] {
    store->Initialize(brannic::options::InitializeOptions(), {}, false,
                      brannic::Borrowed(&platform), task.task_runner(), transport.task_runner(),
                      nullptr);
  });
  int64_t received = 0;
  for (auto _ : state) {
    std::promise<brannic::Status> finished;
    received = 0;
    on_task([&] {
      store->DownloadContent(
          cloud.file_id, "", 0, kSize, true, nullptr,
          [&received](brannic::DataBuffer chunk) {
            received += chunk.size();
            return brannic::SUCCESS;
          },
          [&finished](brannic::Status status) { finished.set_value(status); });
    });
    if (finished.get_future().get() != brannic::SUCCESS || received != kSize) {
      state.SkipWithError("download failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * kSize);
  on_task([&] { store->Shutdown(); });
  on_task([] {});
  store.reset();
  task.Stop();
  transport.Stop();
}
BENCHMARK(BM_DownloadContentThroughTheStore)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the same range fetched by the transport alone, on the calling thread.
void BM_CurlFetchesTheRangeDirectly(benchmark::State& state) {
  Cloud& cloud = Cloud::Get();
  if (cloud.file_id.empty()) {
    state.SkipWithError("fake cloud not available");
    return;
  }
  auto curl = cloud.Curl();
  for (auto _ : state) {
    auto request = curl->NewHttpRequest("GET");
    request->set_url(cloud.fake->Url("/fenwel/apiv2/files/" + cloud.file_id + "?alt=media"));
    request->AddHeader("Authorization", std::string("Bearer ") + FakeCloud::kToken);
    request->AddHeader("Range", "bytes=0-" + std::to_string(kSize - 1));
    auto writer = std::make_unique<CountingWriter>();
    CountingWriter* counted = writer.get();
    request->response()->set_body_writer(std::move(writer));
    if (!request->Execute().ok() || counted->bytes != kSize) {
      state.SkipWithError("fetch failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * kSize);
}
BENCHMARK(BM_CurlFetchesTheRangeDirectly)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

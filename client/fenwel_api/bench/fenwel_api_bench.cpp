// The item conversion of a page of files beside parsing its JSON alone, and splitting a
// 64-part batch answer beside one memmem pass over the same bytes.
#include <sstream>
#include <string.h>
#include <string>

#include <benchmark/benchmark.h>
#include <json/reader.h>

#include "client/fenwel_api/async_http_request_batch.h"
#include "client/fenwel_api/fenwel_api.h"
#include "client/fenwel_api/fenwel_util.h"
#include "sparrin/clients/cpp/auth/basic_oauth2_authorization.h"
#include "testing/filesync/scripted_http_transport.h"

namespace {

using brannic::fenwel_api::ConvertFileToItem;

std::string FilePage(int count) {
  std::string body = R"({"kind":"fenwel#fileList","items":[)";
  for (int i = 0; i < count; ++i) {
    if (i > 0) body += ",";
    body += R"({"kind":"fenwel#file","id":"file)" + std::to_string(i) + R"(","title":"Report )" +
            std::to_string(i) +
            R"(.txt","mimeType":"text/plain","parents":[{"id":"root"}],
              "labels":{"starred":false,"hidden":false,"trashed":false,"restricted":false,
              "viewed":true},"createdDate":"2024-03-01T10:00:00.000Z",
              "modifiedDate":"2024-03-02T11:30:15.250Z","fileSize":"123456","version":"42",
              "owners":[{"id":"u1","displayName":"Owner","emailAddress":"o@example.test",
              "picture":{"url":"https://example.test/p.png"}}],"etag":"\"e1\"",
              "capabilities":{"canEdit":true,"canComment":true,"canShare":true},
              "spaces":["fenwel"],"md5Checksum":"0123456789abcdef","headRevisionId":"r1"})";
  }
  return body + "]}";
}

Json::Value ParseJson(const std::string& text) {
  Json::Value value;
  std::istringstream stream(text);
  std::string errors;
  Json::parseFromStream(Json::CharReaderBuilder(), stream, &value, &errors);
  return value;
}

// The floor: jsoncpp parsing the body alone.
void BM_ParsePageBodyAlone(benchmark::State& state) {
  const std::string body = FilePage(1000);
  for (auto _ : state) benchmark::DoNotOptimize(ParseJson(body));
  state.SetBytesProcessed(state.iterations() * body.size());
}
BENCHMARK(BM_ParsePageBodyAlone)->Unit(benchmark::kMillisecond);

void BM_ParseAndConvertThousandFiles(benchmark::State& state) {
  const std::string body = FilePage(1000);
  for (auto _ : state) {
    Json::Value page = ParseJson(body);
    for (const Json::Value& file : page["items"]) {
      fenwel::ds::Item item;
      ConvertFileToItem(sparrin::client::JsonCppData(file), &item);
      benchmark::DoNotOptimize(item);
    }
  }
  state.SetBytesProcessed(state.iterations() * body.size());
}
BENCHMARK(BM_ParseAndConvertThousandFiles)->Unit(benchmark::kMillisecond);

std::string BatchAnswer(int parts) {
  std::string body;
  for (int i = 0; i < parts; ++i) {
    body +=
        "--batch_boundary\r\nContent-Type: application/http\r\n\r\n"
        "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n" +
        FilePage(1).substr(0, 600) + "\r\n";
  }
  return body + "--batch_boundary--\r\n";
}

// The floor: one pass that finds every delimiter.
void BM_FindDelimitersOnePass(benchmark::State& state) {
  const std::string body = BatchAnswer(64);
  const char delimiter[] = "--batch_boundary\r\n";
  for (auto _ : state) {
    int found = 0;
    const char* at = body.data();
    const char* end = body.data() + body.size();
    while (const void* hit = memmem(at, end - at, delimiter, sizeof(delimiter) - 1)) {
      ++found;
      at = static_cast<const char*>(hit) + 1;
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(state.iterations() * body.size());
}
BENCHMARK(BM_FindDelimitersOnePass);

// A whole batch of 64 calls: body built, answer split, every part parsed into its element.
void BM_SplitSixtyFourPartAnswer(benchmark::State& state) {
  sparrin::client::TransportConfig config;
  auto scripted =
      std::make_unique<brannic::testing::ScriptedHttpTransport>(config.default_transport_options());
  brannic::testing::ScriptedHttpTransport* transport = scripted.get();
  brannic::fenwel_api::FenwelApiService service("https://api.test/", std::move(scripted));
  sparrin::client::OAuth2Credential credential;
  credential.set_access_token("t");
  auto flag = std::make_shared<std::atomic<bool>>(false);
  const std::string body = BatchAnswer(64);
  for (auto _ : state) {
    brannic::testing::ScriptedAnswer answer;
    answer.headers = {{"Content-Type", "multipart/mixed; boundary=batch_boundary"}};
    answer.body = body;
    transport->Answer(answer);
    brannic::fenwel_api::CloudRequestBatch batch(brannic::fenwel_api::FenwelOptions(), &service,
                                                 flag);
    int answered = 0;
    for (int i = 0; i < 64; ++i) {
      batch.Add(service.about().NewGet(&credential),
                [&answered](sparrin::client::HttpRequest*) { ++answered; });
    }
    batch.Execute(nullptr);
    benchmark::DoNotOptimize(answered);
  }
  state.SetBytesProcessed(state.iterations() * body.size());
}
BENCHMARK(BM_SplitSixtyFourPartAnswer);

}  // namespace

// A batch answer split into its parts: the bytes are the outer multipart body (boundary "b")
// answering three calls. Every call's callback runs exactly once, whatever the bytes.
#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>

#include "client/base/logging.h"
#include "client/fenwel_api/async_http_request_batch.h"
#include "client/fenwel_api/fenwel_api.h"
#include "sparrin/clients/cpp/auth/basic_oauth2_authorization.h"
#include "testing/filesync/scripted_http_transport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace brannic::fenwel_api;
  using sparrin::client::HttpRequest;
  static brannic::testing::ScriptedHttpTransport* transport = nullptr;
  static FenwelApiService* service = [] {
    sparrin::client::TransportConfig config;
    auto scripted = std::make_unique<brannic::testing::ScriptedHttpTransport>(
        config.default_transport_options());
    transport = scripted.get();
    return new FenwelApiService("https://api.test/", std::move(scripted));
  }();
  brannic::Logger::Get()->SetLevel(brannic::NONE);  // part faults are logged, not findings
  sparrin::client::OAuth2Credential credential;
  credential.set_access_token("t");
  brannic::testing::ScriptedAnswer answer;
  answer.headers = {{"Content-Type", "multipart/mixed; boundary=b"}};
  answer.body.assign(reinterpret_cast<const char*>(data), size);
  transport->Answer(answer);
  auto flag = std::make_shared<std::atomic<bool>>(false);
  CloudRequestBatch batch(FenwelOptions(), service, flag);
  int calls[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    batch.Add(service->about().NewGet(&credential), [&calls, i](HttpRequest*) { ++calls[i]; });
  }
  bool done = false;
  batch.Execute([&](HttpRequest*) { done = true; });
  if (!done) abort();
  for (int count : calls) {
    if (count != 1) abort();
  }
  return 0;
}

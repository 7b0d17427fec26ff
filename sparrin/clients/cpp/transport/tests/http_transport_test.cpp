#include "sparrin/clients/cpp/transport/http_transport.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/filesync/scripted_http_transport.h"
#include "testing/recorders/LogRecorder.h"

namespace sparrin::client {
namespace {

using brannic::testing::ScriptedHttpTransport;
using Headers = std::vector<std::pair<std::string, std::string>>;

struct Parsed {
  Status status;
  int32_t http_code;
  Headers headers;
  std::string body;
};

Parsed Parse(const std::string& raw) {
  HttpResponse response;
  auto reader = NewInMemoryDataReader(raw.data(), raw.size());
  ParseHttpResponse(reader.get(), &response);
  Parsed parsed{response.state()->transport_status(), response.state()->http_code(), {}, {}};
  for (const auto& header : response.headers()) parsed.headers.push_back(header);
  response.body_writer()->End();
  response.set_body_reader(response.body_writer()->NewDataReader());
  EXPECT_TRUE(response.GetBodyString(&parsed.body).ok());
  return parsed;
}

TEST(ParseHttpResponseTest, ReadsGoodAndRejectsBadResponses) {
  struct Case {
    std::string raw;
    std::string error;  // empty: parses
    int32_t http_code;
    Headers headers;
    std::string body;
  };
  const Case cases[] = {
      {"HTTP/1.1 204 No Content\r\n\r\n", "", 204, {}, ""},
      {"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n{\"a\":1}\r\n\r\n",
       "",
       200,
       {{"Content-Type", "application/json"}},
       "{\"a\":1}\r\n\r\n"},
      {"HTTP/1.1 200 OK\r\n  X-Name \t:  some value \t\r\n\r\n",
       "",
       200,
       {{"X-Name", "some value"}},
       ""},
      {"HTTP/1.1 200 OK\r\nSet-Cookie: b\r\nset-cookie: a\r\nA: 1\r\n\r\n",
       "",
       200,
       {{"A", "1"}, {"Set-Cookie", "b"}, {"set-cookie", "a"}},
       ""},
      {"HTTP/1.1  +404 Not Found\r\n\r\n", "", 404, {}, ""},
      {"HTTP/1.1 200 OK\r\nA: 1\r\nB: 2\r\nno colon here\r\n\r\n",
       "Expected ':' in header #2",
       200,
       {{"A", "1"}, {"B", "2"}},
       ""},
      {"HTTP/1.0 200 OK\r\n\r\n", "Expected leading 'HTTP/1.1'", 0, {}, ""},
      {"HTTP/1.1\r\n\r\n", "Expected leading 'HTTP/1.1'", 0, {}, ""},
      {"HTTP/1.1 200 OK", "Expected leading 'HTTP/1.1'", 0, {}, ""},
      {"", "Expected leading 'HTTP/1.1'", 0, {}, ""},
      {"HTTP/1.1 OK\r\n\r\n", "Expected HTTP response code on first line", 0, {}, ""},
      {"HTTP/1.1 000\r\n\r\n", "Expected HTTP response code on first line", 0, {}, ""},
      {"HTTP/1.1 99999999999 big\r\n\r\n", "Expected HTTP response code on first line", 0, {}, ""},
      {"HTTP/1.1 200 OK\r\nA: 1\r\n",
       "Expected headers to end with an empty CRLF",
       200,
       {{"A", "1"}},
       ""},
      {"HTTP/1.1 200 OK\r\nA: 1", "Expected headers to end with an empty CRLF", 200, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    Parsed parsed = Parse(c.raw);
    if (c.error.empty()) {
      EXPECT_TRUE(parsed.status.ok()) << parsed.status.error_message();
    } else {
      EXPECT_EQ(parsed.status.error_code(), UNKNOWN);
      EXPECT_EQ(parsed.status.error_message(), c.error);
    }
    EXPECT_EQ(parsed.http_code, c.http_code);
    EXPECT_EQ(parsed.headers, c.headers);
    EXPECT_EQ(parsed.body, c.body);
  }
}

// Every cut and many random changes of a good answer parse to a result or a clear failure, and
// never read past the bytes (the sanitized run checks that too).
TEST(ParseHttpResponseTest, HostileInputEndsInAStatus) {
  const std::string good =
      "HTTP/1.1 200 OK\r\nContent-Length: 999999999999\r\nX-A: 1\r\n\r\nbody bytes";
  auto check = [](const std::string& raw) {
    std::vector<char> exact(raw.begin(), raw.end());  // no terminator after the input
    HttpResponse response;
    auto reader = NewInMemoryDataReader(exact.data(), exact.size());
    ParseHttpResponse(reader.get(), &response);
    Status status = response.state()->transport_status();
    EXPECT_TRUE(status.ok() || status.error_code() == UNKNOWN) << status.error_message();
    EXPECT_LE(response.body_writer()->size(), static_cast<int64_t>(raw.size()));
  };
  for (size_t cut = 0; cut <= good.size(); ++cut) check(good.substr(0, cut));
  std::mt19937 random(42);
  const char alphabet[] = "\r\n: HTP/1.0\x00\xff";
  for (int round = 0; round < 3000; ++round) {
    std::string mutated = good;
    for (int changes = 1 + random() % 4; changes > 0; --changes) {
      size_t at = random() % mutated.size();
      switch (random() % 3) {
        case 0:
          mutated[at] = alphabet[random() % (sizeof(alphabet) - 1)];
          break;
        case 1:
          mutated.erase(at, 1 + random() % 3);
          break;
        default:
          mutated.insert(at, 1, static_cast<char>(random()));
          break;
      }
      if (mutated.empty()) mutated = "H";
    }
    check(mutated);
  }
}

TEST(WriteHttpRequestPreambleTest, WritesTheRequestLineAndOrderedHeaders) {
  TransportConfig config;
  ScriptedHttpTransport transport(config.default_transport_options());
  struct Case {
    const char* method;
    const char* url;
    Headers add;
    std::string expected;
  };
  const Case cases[] = {
      {"GET",
       "/fenwel/apiv2/files/a?fields=id",
       {{"Authorization", "Bearer x"}},
       "GET /fenwel/apiv2/files/a?fields=id HTTP/1.1\r\nAuthorization: Bearer x\r\n\r\n"},
      {"POST",
       "https://h/p",
       {{"z", "1"}, {"Content-Type", "t"}, {"host", "h"}},
       "POST https://h/p HTTP/1.1\r\nhost: h\r\nContent-Type: t\r\nz: 1\r\n\r\n"},
      {"DELETE", "/x", {}, "DELETE /x HTTP/1.1\r\n\r\n"},
  };
  for (const Case& c : cases) {
    auto request = transport.NewHttpRequest(c.method);
    request->set_url(c.url);
    for (const auto& [name, value] : c.add) request->AddHeader(name, value);
    std::string out;
    auto writer = NewStringDataWriter(&out);
    ASSERT_TRUE(WriteHttpRequestPreamble(*request, writer.get()).ok());
    EXPECT_EQ(out, c.expected);
  }
}

TEST(UserAgentTest, NamesTheApplicationTheLibraryAndTheSystem) {
  const std::pair<const char*, const char*> names[] = {
      {"/system/bin/app_process32", "app_process32"},
      {"/usr/bin/tool.real.exe", "tool.real"},
      {"/data/.hidden", ""},
      {"plain", "plain"},
      {"./", ""},
  };
  for (const auto& [path, name] : names) EXPECT_EQ(ApplicationNameOfExecutable(path), name) << path;
  const std::string agent = BuildUserAgent("app_process32");
  EXPECT_EQ(agent.rfind("app_process32 morrin-api-cpp-client/0.3-morrinclient ", 0), 0u) << agent;
  EXPECT_NE(agent.find("Linux/"), std::string::npos) << agent;
  EXPECT_EQ(BuildUserAgent("").rfind("morrin-api-cpp-client/0.3-morrinclient ", 0), 0u);
}

class CountingObserver : public RequestObserver {
 public:
  void AboutToSend(HttpRequest*) override { ++sends; }
  void ResponseReceived(HttpRequest*, int32_t code) override { codes.push_back(code); }
  void TransportFailed(HttpRequest*, const Status& status) override {
    failures.push_back(status.error_message());
  }
  int sends = 0;
  std::vector<int32_t> codes;
  std::vector<std::string> failures;
};

class ScriptedFactory : public HttpTransportFactory {
 public:
  using HttpTransportFactory::HttpTransportFactory;

 protected:
  std::unique_ptr<HttpTransport> AllocTransport(const TransportOptions& options) override {
    return std::make_unique<ScriptedHttpTransport>(options);
  }
};

TEST(TransportConfigTest, MakesTransportsThroughTheInstalledFactory) {
  TransportConfig config;
  Status status;
  EXPECT_EQ(config.NewDefaultTransport(&status), nullptr);
  EXPECT_EQ(status.error_code(), INTERNAL);
  EXPECT_EQ(status.error_message(), "ResetDefaultTransportFactory has not been called.");
  EXPECT_DEATH(config.NewDefaultTransportOrDie(), "Could not create transport.");

  auto factory = std::make_unique<ScriptedFactory>(&config);
  auto observer = std::make_unique<CountingObserver>();
  CountingObserver* seen = observer.get();
  factory->set_observer(std::move(observer));
  config.ResetDefaultTransportFactory(std::move(factory));
  config.mutable_default_transport_options()->set_user_agent("configured");
  auto transport = config.NewDefaultTransportOrDie();
  auto* scripted = static_cast<ScriptedHttpTransport*>(transport.get());
  EXPECT_EQ(transport->options().user_agent, "configured");
  EXPECT_NE(transport->options().error_handler, nullptr);
  EXPECT_EQ(transport->observer(), seen);

  scripted->Answer(302, "");  // no Location: fails after one attempt
  brannic::testing::ScriptedAnswer refused;
  refused.transport_status = Status(UNAVAILABLE, "refused");
  scripted->Answer(refused);
  for (int i = 0; i < 2; ++i) {
    auto request = transport->NewHttpRequest("GET");
    request->set_url("http://h/");
    EXPECT_FALSE(request->Execute().ok());
  }
  EXPECT_EQ(seen->sends, 2);
  EXPECT_EQ(seen->codes, std::vector<int32_t>{302});
  EXPECT_EQ(seen->failures, std::vector<std::string>{"refused"});
}

TEST(TransportOptionsTest, TheDisableSwitchIsOnlyThatExactPath) {
  testsupport::LogRecorder logs;
  TransportOptions options;
  options.set_ca_certificates_path("/etc/ssl/certs/ca-certificates.crt");
  EXPECT_FALSE(options.ssl_verification_disabled);
  options.set_ca_certificates_path("disablesslverification");
  EXPECT_FALSE(options.ssl_verification_disabled);
  EXPECT_FALSE(logs.contains("native", "Disabled SSL verification"));
  options.set_ca_certificates_path("DisableSslVerification");
  EXPECT_TRUE(options.ssl_verification_disabled);
  EXPECT_TRUE(logs.contains("native", "Disabled SSL verification"));
}

}  // namespace
}  // namespace sparrin::client

/*
 * Checks the urls, methods, bodies and redirect handling of the requests the service makes. The
 * url tests build a request from the fixture's service, set parameters and prepare it without
 * sending, then compare the url written into its HTTP request. The upload and redirect tests queue
 * scripted answers on the transport first, execute the request, and read back what was sent. The
 * last suite swaps in a curl transport and talks to a local fake server, taking its request kinds
 * from a shared table. The service owns its transport, so tests reach the recorded requests
 * through a raw pointer.
 */
#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/fenwel_api/fenwel_api.h"
#include "sparrin/clients/cpp/auth/basic_oauth2_authorization.h"
#include "testing/filesync/api_request_kinds.h"
#include "testing/filesync/api_test_support.h"
#include "testing/filesync/curl_http_transport.h"
#include "testing/filesync/scripted_http_transport.h"

namespace brannic::fenwel_api {
namespace {

using brannic::testing::ScriptedHttpTransport;
using sparrin::client::HttpRequest;
using sparrin::client::Status;
using sparrin::client::TransportConfig;

constexpr char kRoot[] = "https://api.test/";
// The root followed by the default service path. Expected urls are this prefix plus the request's
// own part.
constexpr char kService[] = "https://api.test/fenwel/apiv2/";

class FenwelApiRequestsTest : public ::testing::Test {
 protected:
  FenwelApiRequestsTest()
      : service_(kRoot,
                 std::make_unique<ScriptedHttpTransport>(config_.default_transport_options())) {
    credential_.set_access_token("tok");
  }

  // The url the request writes when it is prepared.
  static std::string Url(FenwelApiRequest& request) {
    // Preparing fills in the HTTP request but sends nothing, so no scripted answer is needed. The
    // status check is not fatal: after a failure the caller still compares whatever url is there.
    Status status = request.PrepareHttpRequest();
    EXPECT_TRUE(status.ok()) << status.error_message();
    return request.mutable_http_request()->url();
  }

  // Must stay declared before service_: members are initialised in declaration order, and the
  // constructor reads config_ while building the transport for service_.
  TransportConfig config_;
  FenwelApiService service_;
  sparrin::client::OAuth2Credential credential_;
};

TEST_F(FenwelApiRequestsTest, EveryRequestClassWritesItsUrl) {
  Json::Value value(Json::objectValue);
  File file(&value);
  TeamFenwel team(&value);
  struct Case {
    // A factory rather than a finished request, so the request is made inside the loop, under the
    // trace that names its row.
    std::function<std::unique_ptr<FenwelApiRequest>()> make;
    std::string method;
    std::string url;  // after the service URL
  };
  const Case cases[] = {
      {[&] { return service_.about().NewGet(&credential_); }, "GET", "about"},
      {[&] {
         auto r = service_.about().NewGet(&credential_);
         // The url does not follow the order of the setters: startChangeId is set first and
         // written last. includeSubscribed=false is written because it was set, whatever its
         // value.
         r->set_start_change_id(42);
         r->set_include_subscribed(false);
         return r;
       },
       "GET", "about?includeSubscribed=false&startChangeId=42"},
      {[&] {
         auto r = service_.changes().NewList(&credential_);
         r->set_team_fenwel_id("t 1");
         r->set_max_results(5);
         r->set_include_deleted(true);
         // The ampersand becomes %26, since a bare one would start a new parameter, and the space
         // in "t 1" becomes %20 rather than a plus sign.
         r->set_page_token("p&q");
         return r;
       },
       "GET", "changes?includeDeleted=true&maxResults=5&pageToken=p%26q&teamFenwelId=t%201"},
      {[&] { return service_.files().NewCopy(&credential_, "abc", file); }, "POST",
       "files/abc/copy"},
      {[&] {
         auto r = service_.files().NewDelete(&credential_, "abc");
         r->set_supports_team_fenwels(true);
         return r;
       },
       "DELETE", "files/abc?supportsTeamFenwels=true"},
      {[&] {
         auto r = service_.files().NewGenerateIds(&credential_);
         r->set_max_results(3);
         r->set_space("fenwel");
         return r;
       },
       "GET", "files/generateIds?maxResults=3&space=fenwel"},
      {[&] { return service_.files().NewGet(&credential_, "abc"); }, "GET", "files/abc"},
      {[&] {
         auto r = service_.files().NewGet(&credential_, "abc");
         // Set first but written last: fields follows the method's own parameters, as prettyPrint
         // does in the next row.
         r->set_fields("id");
         r->set_supports_team_fenwels(true);
         return r;
       },
       "GET", "files/abc?supportsTeamFenwels=true&fields=id"},
      {[&] {
         // The slash in the id is escaped to %2F, so the id stays one path segment instead of
         // splitting into two.
         auto r = service_.files().NewGet(&credential_, "a/b c");
         r->set_pretty_print(true);  // its default, written because it was set
         r->set_sync_type(-1);
         r->set_reason("a&b");
         r->set_open_fenwel(false);
         r->set_error_recovery(true);
         return r;
       },
       "GET",
       "files/a%2Fb%20c?errorRecovery=true&openFenwel=false&reason=a%26b&syncType=-1&"
       "prettyPrint=true"},
      {[&] { return service_.files().NewInsert(&credential_, &file, "", nullptr); }, "POST",
       "files"},
      {[&] {
         auto r = service_.files().NewList(&credential_);
         // Quotes become %27 and spaces %20, and the comma in the order_by value below becomes
         // %2C.
         r->set_q("'root' in parents");
         r->set_corpora("default");
         r->set_spaces("fenwel");
         r->set_order_by("folder,title");
         r->set_max_results(1000);
         return r;
       },
       "GET",
       "files?corpora=default&maxResults=1000&orderBy=folder%2Ctitle&q=%27root%27%20in%20parents&"
       "spaces=fenwel"},
      {[&] {
         auto r = service_.files().NewRemove(&credential_, "abc");
         r->set_parent_id("p1");
         return r;
       },
       "POST", "files/abc/remove?parentId=p1"},
      {[&] {
         auto r = service_.files().NewUpdate(&credential_, "abc", &file, "", nullptr);
         r->set_add_parents("p2");
         r->set_new_revision(false);
         return r;
       },
       "PUT", "files/abc?addParents=p2&newRevision=false"},
      {[&] { return service_.revisions().NewList(&credential_, "abc"); }, "GET",
       "files/abc/revisions"},
      {[&] {
         auto r = service_.settings().NewList(&credential_);
         r->mutable_namespace_list();  // touched, left empty
         return r;
       },
       "GET", "settings"},
      {[&] {
         auto r = service_.settings().NewList(&credential_);
         // A repeated parameter is written once per element, in the order appended, with the value
         // escaped on its own: "a" and "b&c" give namespace=a&namespace=b%26c.
         r->mutable_namespace_list()->append("a");
         r->mutable_namespace_list()->append("b&c");
         r->set_reason("x");
         return r;
       },
       "GET", "settings?namespace=a&namespace=b%26c&reason=x"},
      {[&] { return service_.teamfenwels().NewDelete(&credential_, "t1"); }, "DELETE",
       "teamfenwels/t1"},
      {[&] {
         auto r = service_.teamfenwels().NewGet(&credential_, "t1");
         r->set_use_domain_admin_access(true);
         return r;
       },
       "GET", "teamfenwels/t1?useDomainAdminAccess=true"},
      {[&] { return service_.teamfenwels().NewInsert(&credential_, "r1", team); }, "POST",
       "teamfenwels/r1"},
      {[&] {
         auto r = service_.teamfenwels().NewList(&credential_);
         r->set_page_token("n");
         return r;
       },
       "GET", "teamfenwels?pageToken=n"},
      {[&] { return service_.teamfenwels().NewUpdate(&credential_, "t1", team); }, "PUT",
       "teamfenwels/t1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    auto request = c.make();
    // The whole url is compared, so an extra, missing or reordered parameter fails the row.
    EXPECT_EQ(Url(*request), kService + c.url);
    EXPECT_EQ(request->mutable_http_request()->http_method(), c.method);
    // Compares addresses: the request refers to the caller's credential object, which therefore
    // has to stay alive as long as the request is used.
    EXPECT_EQ(request->mutable_http_request()->credential(), &credential_);
  }
}

TEST_F(FenwelApiRequestsTest, UnsetParametersAreNotWrittenWhateverTheirDefault) {
  auto request = service_.files().NewList(&credential_);
  EXPECT_EQ(request->alt(), "json");
  EXPECT_TRUE(request->pretty_print());
  // The getter reports the default of 100 while has_max_results() is false. Writing goes by
  // presence, not by value, so the url below has no query at all.
  EXPECT_EQ(request->max_results(), 100);
  EXPECT_EQ(request->app_data_filter(), "ALL_FILES");
  EXPECT_FALSE(request->has_max_results());
  EXPECT_EQ(Url(*request), std::string(kService) + "files");
}

TEST_F(FenwelApiRequestsTest, AServiceUrlWithAQueryContinuesIt) {
  FenwelApiService service(
      kRoot, std::make_unique<ScriptedHttpTransport>(config_.default_transport_options()));
  // This url already holds a question mark and ends in an ampersand. The method's path is appended
  // as it stands, and the first parameter is then joined with an ampersand; a second question mark
  // would spoil the query.
  service.ChangeServiceUrl("https://api.test/x?tenant=1&", "");
  auto request = service.about().NewGet(&credential_);
  request->set_fields("id");
  EXPECT_EQ(Url(*request), "https://api.test/x?tenant=1&about&fields=id");
}

TEST_F(FenwelApiRequestsTest, UnknownTemplateVariablesFail) {
  // A class with a variable, and one with none, both meeting a name they do not hold.
  auto get = service_.files().NewGet(&credential_, "abc");
  auto about = service_.about().NewGet(&credential_);
  // The casts give both pointers the same type, which the braced list needs in order to be
  // iterated.
  for (FenwelApiRequest* request :
       {static_cast<FenwelApiRequest*>(get.get()), static_cast<FenwelApiRequest*>(about.get())}) {
    std::string url;
    Status status = request->PrepareUrl("https://api.test/{x}", &url);
    EXPECT_EQ(status.error_code(), sparrin::client::INVALID_ARGUMENT);
    EXPECT_EQ(status.error_message(), "Unknown url variable='x'");
  }
}

TEST_F(FenwelApiRequestsTest, BodiesAreJsonOrMediaUploads) {
  auto file = File::New();
  (*file->MutableValue())["title"] = "T";
  auto copy = service_.files().NewCopy(&credential_, "abc", *file);
  (*file->MutableValue())["title"] = "changed later";  // the JSON was taken at construction
  HttpRequest* http = copy->mutable_http_request();
  EXPECT_EQ(*http->FindHeaderValue("Content-Type"), "application/json");
  std::string body;
  // The limit is the largest 64-bit value, so the whole body is read.
  http->content_reader()->ReadToString(INT64_MAX, &body);
  EXPECT_EQ(body, R"({"title":"T"})");
  // Without media there is nothing to upload, and the JSON travels as the plain request body.
  EXPECT_EQ(copy->uploader(), nullptr);

  auto insert =
      service_.files().NewInsert(&credential_, file.get(), "text/plain",
                                 sparrin::client::NewInMemoryDataReaderOwningString("media bytes"));
  // Fatal on purpose: the url and body checks that follow make sense only for a request that
  // uploads.
  ASSERT_NE(insert->uploader(), nullptr);
  // The cast holds because the fixture built service_ with a ScriptedHttpTransport.
  auto* scripted = static_cast<ScriptedHttpTransport*>(service_.transport());
  // The answer has to be queued before Execute(), which consumes it.
  scripted->Answer(200, "{}");
  ASSERT_TRUE(insert->Execute().ok());
  auto sent = scripted->requests().back();
  // Metadata and media together go as multipart, and the upload prefix stands between the root and
  // the service path.
  EXPECT_EQ(sent.url, "https://api.test/upload/fenwel/apiv2/files?uploadType=multipart");
  // Looks for the pieces rather than the exact body, since a multipart body also carries
  // boundaries and part headers.
  EXPECT_NE(sent.body.find("media bytes"), std::string::npos);
  EXPECT_NE(sent.body.find("\"title\""), std::string::npos);

  auto update =
      service_.files().NewUpdate(&credential_, "f 1", nullptr, "image/png",
                                 sparrin::client::NewInMemoryDataReaderOwningString("png"));
  update->set_new_revision(true);
  scripted->Answer(200, "{}");
  ASSERT_TRUE(update->Execute().ok());
  // With a null file there is only media, so uploadType is media and the body is the bare bytes.
  // uploadType comes before the request's own parameters.
  EXPECT_EQ(scripted->requests().back().url,
            "https://api.test/upload/fenwel/apiv2/files/f%201?uploadType=media&newRevision=true");
  EXPECT_EQ(scripted->requests().back().body, "png");
}

TEST_F(FenwelApiRequestsTest, OwningViewsHoldTheirValue) {
  // Each made object owns a value of its own.
  auto first = File::New();
  auto second = File::New();
  // A new object starts as a JSON null; the first member written through MutableValue() turns it
  // into an object.
  EXPECT_TRUE(first->value().isNull());
  (*first->MutableValue())["id"] = "a";
  (*second->MutableValue())["id"] = "b";
  EXPECT_TRUE(first->is_mutable());
  EXPECT_EQ(first->value()["id"].asString(), "a");
  EXPECT_EQ(second->value()["id"].asString(), "b");
  // A read-only view over a member sees that member, later writes included.
  auto list = FileList::New();
  (*list->MutableValue())["items"][0]["id"] = "x";
  // Built from a const element, so the view is read-only. It refers to the element inside list
  // instead of copying it, so list must outlive item.
  File item(list->value()["items"][0]);
  EXPECT_FALSE(item.is_mutable());
  (*list->MutableValue())["items"][0]["id"] = "y";
  EXPECT_EQ(item.value()["id"].asString(), "y");
}

// A key or a token in the query goes wherever the url goes: such a request follows no redirect
// off the API's origin, while one without follows it (without its bearer header).
TEST_F(FenwelApiRequestsTest, AKeyOrTokenInTheUrlFollowsNoRedirectElsewhere) {
  struct Case {
    const char* name;
    std::function<void(FenwelApiRequest*)> set;
    // Whether the redirect is expected to be followed, which decides between two requests sent and
    // one.
    bool followed;
  };
  const Case cases[] = {
      {"a key", [](FenwelApiRequest* r) { r->set_key("k1"); }, false},
      {"an oauth token", [](FenwelApiRequest* r) { r->set_oauth_token("o1"); }, false},
      {"neither", [](FenwelApiRequest*) {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto transport = std::make_unique<ScriptedHttpTransport>(config_.default_transport_options());
    // Taken before the move below; the service owns the transport afterwards, and this pointer is
    // valid only while the service lives.
    ScriptedHttpTransport* scripted = transport.get();
    FenwelApiService service(kRoot, std::move(transport));
    brannic::testing::ScriptedAnswer redirect;
    redirect.http_code = 302;
    redirect.headers = {{"Location", "https://elsewhere.test/about"}};
    scripted->Answer(redirect);
    // Used only when the redirect is followed. In the refused rows it stays in the queue.
    scripted->Answer(200, "{}");
    auto request = service.about().NewGet(&credential_);
    c.set(request.get());
    Status status = request->Execute();
    const size_t sent = scripted->requests().size();
    if (c.followed) {
      EXPECT_TRUE(status.ok()) << status.error_message();
      EXPECT_EQ(sent, 2u);
      continue;
    }
    // One request means that the refusal came before anything was sent to the other host, rather
    // than after its answer.
    EXPECT_EQ(sent, 1u);
    EXPECT_EQ(status.error_message(),
              "Refused HTTP 302 redirect to another origin: the request carries a secret");
  }
}

// Over the wire: every kind of request, its first answer a redirect to another host, fails and
// sends that host no token, whether the redirect is followed or refused.
class ApiRequestsOverTheWireTest : public brannic::testing::FakeCloudSuite {};

TEST_F(ApiRequestsOverTheWireTest, NoRequestKindSendsAnotherHostItsToken) {
  // A port of zero means the fake server could not listen on a second address, and without another
  // host there is nothing to redirect to.
  if (cloud_->second_port() == 0) GTEST_SKIP() << "no second loopback address";
  TransportConfig config;
  sparrin::client::TransportOptions options = config.default_transport_options();
  // The curl transport needs the fake server's own certificate authority to accept its TLS
  // connection.
  options.set_ca_certificates_path(cloud_->ca_path());
  FenwelApiService service(cloud_->Url("/"),
                           std::make_unique<brannic::testing::CurlHttpTransport>(options));
  sparrin::client::OAuth2Credential credential;
  credential.set_access_token(brannic::testing::FakeCloud::kToken);
  for (const brannic::testing::ApiRequestKind& kind : brannic::testing::ApiRequestKinds()) {
    // Every code is walked at the request's own level; over the wire, one that changes the
    // method and one that keeps it and its body.
    for (const int code : {302, 307}) {
      SCOPED_TRACE(std::string(kind.name) + " " + std::to_string(code));
      const std::string path = std::string("/") + kind.path;
      // The redirect is scripted anew for each kind and code, before the request that will meet it
      // is made.
      brannic::testing::ScriptRedirectToSecondHost(cloud_, path, code);
      auto request = kind.make(&service, &credential);
      EXPECT_FALSE(request->Execute().ok());
      const Json::Value log = cloud_->Log(true);
      // Fatal, because log[0] is read next. The first entry must be the request to the original
      // path; otherwise a request that never left would pass the check for leaked tokens.
      ASSERT_GE(log.size(), 1u);
      EXPECT_EQ(log[0]["path"].asString(), path);
      // An empty list holds in both outcomes: no request reached the second host, or one did
      // without an authorization header.
      EXPECT_EQ(brannic::testing::SecondHostAuthorizations(log), std::vector<std::string>{});
    }
  }
}

}  // namespace
}  // namespace brannic::fenwel_api

#include "GraphQL/network/FerlanGraphQLService.h"

#include <utility>

#include <cutils/properties.h>
#include <wemble/json.h>

namespace velkor::graphql {

namespace {

using mobile::graphstore::ServiceToken;
using mobile::graphstore::ServiceTokenUtil;
using mobile::graphstore::UpdatingToken;

constexpr int kHttpOk = 200;
constexpr int kAnswerTooLarge = 1;

std::string endpointOf(std::string given) {
  if (!given.empty()) return given;
  char value[PROPERTY_VALUE_MAX];
  property_get(FerlanGraphQLService::kEndpointProperty, value,
               FerlanGraphQLService::kDefaultEndpoint);
  return value;
}

class RequestToken : public ServiceToken {
 public:
  explicit RequestToken(std::unique_ptr<ferlan::FerlanRequestToken> token)
      : token_(std::move(token)) {}
  void cancel() override {
    if (token_) token_->cancel();
  }

 private:
  std::unique_ptr<ferlan::FerlanRequestToken> token_;
};

// Collects one answer and reads it at its end; runs on the query's executor.
class AnswerCallbacks : public ferlan::FerlanCallbacks {
 public:
  AnswerCallbacks(std::shared_ptr<GraphQLQuery> query,
                  std::unique_ptr<GraphQLService::Callbacks> callbacks,
                  mobile::graphstore::parser::GraphStoreGraphQLFactory& factory,
                  std::shared_ptr<UpdatingToken> request)
      : query_(std::move(query)),
        callbacks_(std::move(callbacks)),
        factory_(factory),
        request_(std::move(request)) {}

  void onRequestSent() override {}
  void onUploadProgress(int64_t, int64_t) override {}
  void onResponse(ferlan::FerlanResponse&& response) override { status_ = response.statusCode; }
  void onBody(std::unique_ptr<const ferlan::FerlanBuffer> buffer) override {
    if (failed_) return;
    // The transport stops at the request's limit; this holds for one that does not.
    if (body_.size() + buffer->length() > FerlanGraphQLService::kMaxAnswerBytes) {
      failTooLarge();
      std::string().swap(body_);
      // Nothing more of it would be read: the download stops.
      request_->cancel();
      return;
    }
    body_.append(buffer->data(), buffer->length());
  }
  void onEOM(ferlan::FerlanSummary&&) override {
    if (failed_) return;
    if (status_ != kHttpOk) {
      fail({ferlan::kFerlanErrorUser, FerlanGraphQLService::kNetworkDomain, status_,
            "HTTP status " + std::to_string(status_)});
      return;
    }
    auto answer = factory_.parseAnswer(*query_, body_);
    if (answer.error) {
      fail(*answer.error);
      return;
    }
    GraphQLService::Summary summary;
    summary.information.set(GraphQLSourceHintSummaryInfo::kName,
                            std::make_shared<GraphQLSourceHintSummaryInfo>(
                                true, GraphQLSourceHintSummaryInfo::kNetwork));
    callbacks_->data(answer.tree, summary);
  }
  void onError(const ferlan::FerlanError& error) override {
    if (error.domain == ferlan::kFerlanDomain && error.code == ferlan::kFerlanBodyTooLarge) {
      std::string().swap(body_);
      failTooLarge();
      return;
    }
    fail(error);
  }
  void onRetry() override {
    body_.clear();
    status_ = 0;
  }

 private:
  void failTooLarge() {
    fail({ferlan::kFerlanErrorUser, FerlanGraphQLService::kNetworkDomain, kAnswerTooLarge,
          "answer too large"});
  }
  void fail(const ferlan::FerlanError& error) {
    if (failed_) return;
    failed_ = true;
    callbacks_->error(error);
  }

  std::shared_ptr<GraphQLQuery> query_;
  std::unique_ptr<GraphQLService::Callbacks> callbacks_;
  mobile::graphstore::parser::GraphStoreGraphQLFactory& factory_;
  // The request's token, which the caller's token cancels too.
  std::shared_ptr<UpdatingToken> request_;
  int status_ = 0;
  std::string body_;
  bool failed_ = false;
};

}  // namespace

FerlanGraphQLService::FerlanGraphQLService(
    ferlan::FerlanService& ferlan, mobile::graphstore::parser::GraphStoreGraphQLFactory& factory,
    std::shared_ptr<mobile::omnil::executor::SerialAsyncExecutorFactory> executors,
    std::string endpoint)
    : ferlan_(ferlan),
      factory_(factory),
      executors_(std::move(executors)),
      endpoint_(endpointOf(std::move(endpoint))) {}

FerlanGraphQLService::~FerlanGraphQLService() = default;

std::string FerlanGraphQLService::requestBody(const GraphQLQuery& query) {
  wemble::dynamic variables = wemble::dynamic::object();
  for (const auto& [name, value] : query.queryParameters()) variables[name] = value;
  wemble::dynamic body = wemble::dynamic::object("id", query.queryId().str())(
      "query", query.queryText().str())("variables", std::move(variables));
  return wemble::toJson(body);
}

std::unique_ptr<ServiceToken> FerlanGraphQLService::handleQuery(
    const std::shared_ptr<GraphQLQuery>& query, std::unique_ptr<Callbacks> callbacks,
    std::shared_ptr<mobile::omnil::executor::SerialExecutor> executor) {
  ferlan::FerlanRequest request;
  request.url = endpoint_;
  request.method = "POST";
  request.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
  request.body = requestBody(*query);
  request.maxBodyBytes = static_cast<int64_t>(kMaxAnswerBytes);
  // Set once sendRequest returns; an answer refused before that cancels it as it is set.
  std::shared_ptr<UpdatingToken> sent = ServiceTokenUtil::updatingToken(nullptr);
  auto token = ferlan_.sendRequest(
      std::move(request), nullptr,
      std::make_unique<AnswerCallbacks>(query, std::move(callbacks), factory_, sent),
      std::move(executor));
  sent->updateToken(std::make_unique<RequestToken>(std::move(token)));
  return ServiceTokenUtil::wrappingToken(std::move(sent));
}

std::unique_ptr<ServiceToken> FerlanGraphQLService::handleQueries(std::vector<BatchEntry>&& batch) {
  std::vector<std::unique_ptr<ServiceToken>> tokens;
  for (auto& entry : batch) {
    tokens.push_back(
        handleQuery(std::get<0>(entry), std::move(std::get<1>(entry)), std::get<2>(entry)));
  }
  return ServiceTokenUtil::compoundToken(std::move(tokens));
}

}  // namespace velkor::graphql

#include "client/fenwel_api/fenwel_v2_cloud_store.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <limits>
#include <unordered_map>
#include <utility>

#include "client/base/blocking_io.h"
#include "client/base/clock.h"
#include "client/base/execution_context.h"
#include "client/base/logging.h"
#include "client/base/text_helpers.h"
#include "client/base/timer.h"
#include "client/common/cloud_hosts.h"
#include "client/common/token_bucket.h"
#include "client/common/url_util.h"
#include "client/fenwel_api/async_http_request_batch.h"
#include "client/fenwel_api/cloud_query_page.h"
#include "client/fenwel_api/content_transfer.h"
#include "client/fenwel_api/cross_thread_transport_decorator.h"
#include "client/fenwel_api/fenwel_api.h"
#include "client/fenwel_api/fenwel_config.h"
#include "client/fenwel_api/fenwel_util.h"
#include "client/proto/message_helpers.h"
#include "client/sync/call_and_wait.h"
#include "sparrin/clients/cpp/data/data_reader.h"
#include "sparrin/clients/cpp/transport/http_constants.h"
#include "sparrin/clients/cpp/util/date_time.h"
#include "sparrin/clients/cpp/util/escaping.h"
#include "sparrin/clients/cpp/util/text.h"
#include "sparrin/clients/cpp/util/url.h"

namespace http = sparrin::client::http;

namespace brannic::fenwel_api {
namespace {

constexpr char kLogPath[] = "apps/fenwel/brannic/client/fenwel_api/fenwel_v2_cloud_store";
constexpr char kTeamFenwelFields[] =
    "id,name,createdDate,colorRgb,backgroundImageLink,primaryDomainName,organizationDisplayName,"
    "capabilities,restrictions,trusted,permissionsSummary/memberCount";

// Pages in a row without a change after which a change feed stops paging.
constexpr int kMaxEmptyChangePages = 3;

constexpr char kMalformedChange[] =
    "Assertion failed: (item_change->has_item() || (item_change->has_deleted() && "
    "(item_change->has_item_id() || item_change->has_team_fenwel_id())))";

using sparrin::client::ClientServiceRequest;
using sparrin::client::HttpRequest;
using sparrin::client::HttpResponse;
using sparrin::client::JsonCppData;

Location Here(const char* function) { return Location(function, kLogPath, 0); }

template <typename Request>
void ApplyDescriptor(const fenwel::ds::DataserviceRequestDescriptor& descriptor, Request* request) {
  if (descriptor.has_reason()) request->set_reason(std::to_string(descriptor.reason()));
  if (descriptor.has_sync_type()) request->set_sync_type(descriptor.sync_type());
  if (descriptor.has_open_fenwel()) request->set_open_fenwel(descriptor.open_fenwel());
  if (descriptor.has_error_recovery()) request->set_error_recovery(descriptor.error_recovery());
}

template <typename Request>
void ApplyDescriptor(const MutateItemRequest& mutation, Request* request) {
  if (mutation.has_request_descriptor()) ApplyDescriptor(mutation.request_descriptor(), request);
}

// A null or non-text member reads as the empty text.
std::string TextMember(const Json::Value& object, const char* name) {
  if (!object.isObject()) return std::string();
  const Json::Value& member = object[name];
  return member.isString() ? member.asString() : std::string();
}

int64_t Int64Member(const Json::Value& object, const char* name) {
  if (!object.isObject()) return 0;
  const Json::Value& member = object[name];
  if (member.isString()) return sparrin::client::ReadDecimal(member.asString());
  if (member.isInt64()) return member.asInt64();
  return 0;
}

HttpResponse* ResponseOf(ClientServiceRequest* request) {
  HttpRequest* http = request != nullptr ? request->mutable_http_request() : nullptr;
  return http != nullptr ? http->response() : nullptr;
}

const std::string& UrlOf(ClientServiceRequest* request) {
  static const std::string kNone;
  HttpRequest* http = request != nullptr ? request->mutable_http_request() : nullptr;
  return http != nullptr ? http->url() : kNone;
}

// A page that holds one answer; asking it for the next page answers that the query is over.
class FinishedQueryPage : public QueryPageBase, public LocalQueryPage {
 public:
  FinishedQueryPage(const fenwel::ds::ItemQueryRequest& query,
                    std::unique_ptr<fenwel::ds::ItemQueryResponse> response)
      : query_(query), response_(std::move(response)) {
    response_->set_has_more(false);
  }
  void GetNextQueryPage(QueryPageCallback done) override {
    if (!response_) response_ = std::make_unique<fenwel::ds::ItemQueryResponse>();
    response_->set_status(static_cast<fenwel::ds::ResultStatus>(kHttpError));
    response_->set_error_message("Query is finished");
    auto base = shared_from_this();
    done(std::shared_ptr<LocalQueryPage>(base, static_cast<LocalQueryPage*>(this)));
  }
  std::unique_ptr<fenwel::ds::ItemQueryResponse> ReleaseResponsePtr() override {
    return std::move(response_);
  }
  std::shared_ptr<const fenwel::ds::ItemQueryResponse> GetSharedResponse() override {
    return nullptr;
  }
  const fenwel::ds::ItemQueryResponse* QueryResponse() const override { return response_.get(); }
  const fenwel::ds::ItemQueryRequest& Query() const override { return query_; }
  void GetCachingInfo(std::function<void(CachingInfo)> done) override { done(CachingInfo()); }
  void SetPageSize(int) override {}

 private:
  fenwel::ds::ItemQueryRequest query_;
  std::unique_ptr<fenwel::ds::ItemQueryResponse> response_;
};

class FenwelV2CloudStoreImpl : public std::enable_shared_from_this<FenwelV2CloudStoreImpl>,
                               public CloudDataSource,
                               public CloudRequestHost {
 public:
  using Handler = std::function<void(ClientServiceRequest*)>;

  FenwelV2CloudStoreImpl(const FenwelOptions& options,
                         std::unique_ptr<sparrin::client::TransportConfig> config,
                         std::unique_ptr<sparrin::client::HttpTransport> transport,
                         std::unique_ptr<sparrin::client::AuthorizationCredential> credential,
                         std::shared_ptr<void> extra, TraceRecorder* tracer)
      : transport_config_(std::move(config)),
        credential_(std::move(credential)),
        transport_(std::move(transport)),
        extra_(std::move(extra)),
        options_(options),
        tracer_(tracer) {
    auto [host, path] = GetAltHostnameAndPath(options);
    if (host) alt_host_ = std::string(*host);
    if (path) alt_path_ = std::string(*path);
  }

  void Initialize(const options::InitializeOptions& options,
                  const std::set<fenwel::ds::ItemFieldSelector>& item_fields, bool space_flag,
                  BlockingIoRunnerHolder* platform, std::shared_ptr<TaskRunner> task_executor,
                  std::shared_ptr<TaskRunner> transport_executor, StatusCallback callback) override {
    owner_thread_ = GetCurrentThreadId();
    context_pool_.reset();
    context_pool_ = std::make_unique<ExecutionContextPool>();
    init_options_ = options;
    if (&item_fields != &item_fields_) item_fields_ = item_fields;
    space_flag_ = space_flag;
    platform_ = platform;
    task_executor_ = task_executor;
    // The service owns the transport; a second Initialize takes it back to wrap it again.
    std::unique_ptr<sparrin::client::HttpTransport> transport = std::move(transport_);
    if (service_) transport = service_->ReleaseTransport();
    if (transport_executor) {
      if (transport_executor == task_executor) {
        Check(Here("Initialize"), "Assertion failed: (task_executor != transport_executor)");
      }
      transport = std::make_unique<CrossThreadTransportDecorator>(
          std::move(transport), transport_executor, task_executor);
    }
    service_ = std::make_shared<FenwelApiService>(std::string(kApiBaseUrl) + "/",
                                                  std::move(transport));
    std::string root(service_->service_root());
    std::string path(service_->service_path());
    if (alt_host_) {
      service_->ChangeServiceUrl(*alt_host_, alt_path_ ? *alt_path_ : path);
    } else if (alt_path_) {
      service_->ChangeServiceUrl(root, *alt_path_);
    }
    read_bucket_ = TokenBucket::Create(task_executor_.get(), options.read_token_bucket_options());
    write_bucket_ = TokenBucket::Create(task_executor_.get(), options.write_token_bucket_options());
    thumbnail_bucket_ =
        TokenBucket::Create(task_executor_.get(), options.thumbnail_token_bucket_options());
    change_page_cap_ = options.max_changes_per_page();
    if (callback) callback(SUCCESS);
  }

  void SetMetricsDelegate(MetricsDelegate* delegate) override {
    if (delegate == nullptr) {
      Check(Here("SetMetricsDelegate"), "Assertion failed: (delegate != nullptr)");
      return;
    }
    delegate->Attach(Here("SetMetricsDelegate"));
    metrics_delegate_ = delegate;
  }

  void Shutdown() override {
    if (service_ && service_->transport() != nullptr) service_->transport()->Shutdown();
    if (GetCurrentThreadId() != owner_thread_ && task_executor_) {
      auto self = shared_from_this();
      task_executor_->PostTask(Here("Shutdown"), [self] { self->FinishShutdown(); });
      return;
    }
    FinishShutdown();
  }

  void GetFeatureSwitches(SettingsCallback callback) override {
    SendSettingsRequest("FEATURE_SWITCH", std::move(callback));
  }

  void GetAccount(AccountCallback callback) override {
    if (!service_) return NotInitialized("GetAccount");
    auto request = service_->about().NewGet(credential_.get());
    request->set_fields("rootFolderId,quotaBytesTotal,quotaBytesUsedAggregate,quotaType,user");
    request->set_reason("304");
    request->set_sync_type(2);
    request->set_open_fenwel(false);
    auto self = shared_from_this();
    ExecuteMethodWithToken(read_bucket_.get(), std::move(request),
                           [self, callback = std::move(callback)](ClientServiceRequest* request) {
                             self->OnGetAccountComplete(callback, request);
                           });
  }

  void Delete(const MutateItemRequest& mutation, MutateCallback callback) override {
    if (!service_) return NotInitialized("Delete");
    std::unique_ptr<ClientServiceRequest> request;
    if (mutation.is_team_fenwel()) {
      auto remove = service_->teamfenwels().NewDelete(credential_.get(), mutation.id());
      remove->set_fields(kTeamFenwelFields);
      ApplyDescriptor(mutation, remove.get());
      request = std::move(remove);
    } else {
      auto remove = service_->files().NewDelete(credential_.get(), mutation.id());
      SetItemFields(remove.get());
      remove->set_supports_team_fenwels(true);
      ApplyDescriptor(mutation, remove.get());
      request = std::move(remove);
    }
    auto self = shared_from_this();
    bool team = mutation.is_team_fenwel();
    TraceSpanRef span = OpenSpan("Delete", 7);
    ExecuteMethodWithToken(
        write_bucket_.get(), std::move(request),
        [self, team, span, id = mutation.id(), callback = std::move(callback)](
            ClientServiceRequest* request) mutable {
          fenwel::ds::MutateItemResponse answer;
          bool ok = self->Classify(request, self->write_bucket_.get(), &answer) == SUCCESS;
          if (ok) answer.set_item_id(id);
          FinishSpan(&span, ok);
          if (team) answer.set_is_team_fenwel(true);
          callback(answer);
        });
  }

  void Remove(const MutateItemRequest& mutation, MutateCallback callback) override {
    if (!service_) return NotInitialized("Remove");
    auto request = MakeRemoveMethod(mutation);
    auto self = shared_from_this();
    TraceSpanRef span = OpenSpan("Remove", 6);
    ExecuteMethodWithToken(
        write_bucket_.get(), std::move(request),
        [self, span, id = mutation.id(), callback = std::move(callback)](
            ClientServiceRequest* request) mutable {
          fenwel::ds::MutateItemResponse answer;
          bool ok = self->Classify(request, self->write_bucket_.get(), &answer) == SUCCESS;
          FinishSpan(&span, ok);
          if (ok) {
            self->ParseMutateResponse(ResponseOf(request), &answer);
            answer.set_item_id(id);
          }
          callback(answer);
        });
  }

  void Query(int32_t page_size, const ItemQuery& query,
             std::function<void(std::shared_ptr<LocalQueryPage>)> callback) override {
    if (!service_) return NotInitialized("Query");
    bool other = query.title_size() > 0 || query.mime_type_size() > 0 ||
                 query.modified_date_size() > 0 || query.last_viewed_by_me_date_size() > 0 ||
                 query.parent_size() > 0 || query.owners_size() > 0 || query.writers_size() > 0 ||
                 query.readers_size() > 0 || query.has_trashed() || query.has_starred() ||
                 query.has_hidden() || query.has_shared_with_me() ||
                 query.root_descendants_only();
    if (query.has_id() && other) {
      auto response = std::make_unique<fenwel::ds::ItemQueryResponse>();
      response->set_status(static_cast<fenwel::ds::ResultStatus>(kHttpError));
      response->set_error_message("Unsupported query: id on top of other constraints.");
      callback(std::make_shared<FinishedQueryPage>(query, std::move(response)));
      return;
    }
    if (query.has_id()) {
      fenwel::ds::FindByIdsRequest find;
      find.add_id(query.id());
      *find.mutable_request_descriptor() = query.request_descriptor();
      fenwel::ds::ItemQueryRequest copy = query;
      QueryByIds(find, [copy, callback = std::move(callback)](
                           std::unique_ptr<fenwel::ds::ItemQueryResponse> response) {
        callback(std::make_shared<FinishedQueryPage>(copy, std::move(response)));
      });
      return;
    }
    auto page = std::make_shared<CloudQueryPage>(page_size, read_bucket_.get(), query,
                                                 item_fields_, service_, credential_,
                                                 shutdown_flag_, tracer_);
    // Until the first page reaches the caller, nobody else holds the page.
    page->StartQuery([page, callback = std::move(callback)](std::shared_ptr<LocalQueryPage> first) {
      callback(std::move(first));
    });
  }

  void QueryByIds(const fenwel::ds::FindByIdsRequest& input, QueryCallback callback) override {
    if (!service_) return NotInitialized("QueryByIds");
    if (input.id_size() == 0) {
      Check(Here("QueryByIds"), "Assertion failed: (input_request.id_size())");
    }
    auto response = std::make_shared<fenwel::ds::ItemQueryResponse>();
    response->set_status(fenwel::ds::SUCCESS);
    std::vector<std::string> ids;
    for (const std::string& id : input.id()) {
      if (id.rfind("local-", 0) != 0) ids.push_back(id);  // local ids have nothing to ask for
    }
    if (ids.empty()) {
      callback(std::make_unique<fenwel::ds::ItemQueryResponse>(*response));
      return;
    }
    if (*shutdown_flag_) {
      BRANNIC_LOG(INFO, "Shutdown called, cloud operation.");
      return;
    }
    TraceSpanRef span =
        OpenSpan("QueryByIds", 2, {{"id_count", std::to_string(ids.size())}, {"id_0", ids[0]}});
    auto batch = std::make_shared<CloudRequestBatch>(options_, service_.get(), shutdown_flag_);
    std::shared_ptr<TokenBucketSession> session = TokenBucketSession::Create(read_bucket_.get());
    auto remaining = std::make_shared<size_t>(ids.size());
    auto finish = [response, remaining, callback = std::move(callback)] {
      if (--*remaining == 0) callback(std::make_unique<fenwel::ds::ItemQueryResponse>(*response));
    };
    bool single = ids.size() == 1;
    fenwel::ds::DataserviceRequestDescriptor descriptor = input.request_descriptor();
    auto self = shared_from_this();
    for (const std::string& id : ids) {
      ShutdownFlag shut_down = shutdown_flag_;
      batch->Add(MakeGetMethod(id, descriptor),
                 [self, shut_down, session, response, single, finish,
                  descriptor](HttpRequest* request) {
                   if (*shut_down) return;
                   self->OnItemFetched(request, session.get(), single, descriptor, response,
                                       finish);
                 });
    }
    std::weak_ptr<FenwelV2CloudStoreImpl> weak = weak_from_this();
    read_bucket_->GetToken([weak, batch, span] {
      auto self = weak.lock();
      if (!self) return;
      batch->Execute([batch, span](HttpRequest* outer) mutable { FinishBatchSpan(outer, &span); });
    });
  }

  void ListChanges(std::vector<fenwel::ds::ListChangesRequest> requests,
                   ChangesCallback callback) override {
    if (!service_ || !context_pool_) return NotInitialized("ListChanges");
    auto self = shared_from_this();
    context_pool_->Run([self, requests = std::move(requests),
                        callback = std::move(callback)](ExecutionContext* context) mutable {
      self->ListChangesSync(context, requests, std::move(callback));
    });
  }

  void Create(const MutateItemRequest& mutation, MutateCallback callback) override {
    if (!service_) return NotInitialized("Create");
    auto self = shared_from_this();
    TraceSpanRef span = OpenSpan("Create", 4);
    ExecuteMethodWithToken(
        write_bucket_.get(), MakeCreateRequest(mutation),
        [self, span, mutation, callback = std::move(callback)](
            ClientServiceRequest* request) mutable {
          fenwel::ds::MutateItemResponse answer;
          Status status = self->Classify(request, self->write_bucket_.get(), &answer);
          FinishSpan(&span, status == SUCCESS);
          HttpResponse* response = ResponseOf(request);
          if (status == kHttpError && response != nullptr && response->http_code() == 409) {
            self->HandleCreateConflict(mutation, callback);
            return;
          }
          if (status == SUCCESS) {
            if (mutation.is_team_fenwel()) {
              self->ParseTeamFenwelMutateResponse(response, &answer);
            } else {
              self->ParseMutateResponse(response, &answer);
            }
          }
          callback(answer);
        });
  }

  void Copy(const MutateItemRequest& mutation, MutateCallback callback) override {
    if (!service_) return NotInitialized("Copy");
    TraceSpanRef span = OpenSpan("Copy", 5);
    SendItemWrite(std::move(span), MakeCopyMethod(mutation), std::move(callback));
  }

  void Update(const MutateItemRequest& mutation, MutateCallback callback) override {
    if (!service_) return NotInitialized("Update");
    TraceSpanRef span = OpenSpan("Update", 3);
    SendItemWrite(std::move(span), MakeUpdateRequest(mutation), std::move(callback));
  }

  // A write answered with the item: classified, then parsed into the answer.
  void SendItemWrite(TraceSpanRef span, std::unique_ptr<ClientServiceRequest> request,
                     MutateCallback callback) {
    auto self = shared_from_this();
    ExecuteMethodWithToken(write_bucket_.get(), std::move(request),
                           [self, span, callback = std::move(callback)](
                               ClientServiceRequest* request) mutable {
                             fenwel::ds::MutateItemResponse answer;
                             bool ok = self->Classify(request, self->write_bucket_.get(),
                                                      &answer) == SUCCESS;
                             FinishSpan(&span, ok);
                             if (ok) {
                               self->ParseMutateResponse(ResponseOf(request), &answer);
                             }
                             callback(answer);
                           });
  }

  void ListRevisions(const fenwel::ds::ListRevisionsRequest& input,
                     RevisionsCallback callback) override {
    if (!service_) return NotInitialized("ListRevisions");
    auto request = service_->revisions().NewList(credential_.get(), input.id());
    SetItemFields(request.get());
    if (input.has_request_descriptor()) ApplyDescriptor(input.request_descriptor(), request.get());
    auto self = shared_from_this();
    TraceSpanRef span = OpenSpan("ListRevisions", 14);
    ExecuteMethodWithToken(
        read_bucket_.get(), std::move(request),
        [self, span, callback = std::move(callback)](ClientServiceRequest* request) mutable {
          fenwel::ds::ListRevisionsResponse answer;
          StatusWithMessage result = self->ClassifyResponse(request, self->read_bucket_.get());
          FinishSpan(&span, result.status == SUCCESS);
          answer.set_status(static_cast<fenwel::ds::ResultStatus>(result.status));
          answer.set_opaque_text_3(result.message);
          if (result.status == SUCCESS) {
            auto list = RevisionList::New();
            HttpResponse* response = ResponseOf(request);
            if (!ClientServiceRequest::ParseResponse(response, list.get()).ok() ||
                !list->value().isObject()) {
              answer.set_status(static_cast<fenwel::ds::ResultStatus>(kHttpError));
              answer.set_opaque_text_3(HttpResponseErrorMessage(*response));
            } else {
              answer.set_status(fenwel::ds::SUCCESS);
              answer.clear_opaque_text_3();
              const Json::Value& items = list->value()["items"];
              if (items.isArray()) {
                for (const Json::Value& item : items) ReadRevision(item, answer.add_revision());
              }
            }
          }
          callback(answer);
        });
  }

  void BatchMutate(std::vector<BatchContext> contexts, ContentCache* content_cache,
                   BatchCallback callback) override {
    if (contexts.empty()) {
      callback({});
      return;
    }
    if (!service_) return NotInitialized("BatchMutate");
    if (*shutdown_flag_) {
      BRANNIC_LOG(INFO, "Shutdown called, cloud operation.");
      return;
    }
    struct Call {
      std::vector<fenwel::ds::MutateItemResponse> responses;
      std::vector<std::string> expected;
      size_t remaining = 0;
      std::shared_ptr<TokenBucketSession> session;
      BatchCallback callback;
    };
    auto call = std::make_shared<Call>();
    call->responses.resize(contexts.size());
    for (fenwel::ds::MutateItemResponse& response : call->responses) {
      response.set_status(static_cast<fenwel::ds::ResultStatus>(kHttpError));
      response.set_error_message("No response.");
    }
    call->remaining = contexts.size();
    call->session = TokenBucketSession::Create(write_bucket_.get());
    call->callback = std::move(callback);
    auto self = shared_from_this();
    auto signal = [self, call] {
      if (--call->remaining == 0) {
        self->MatchBatchResponses(call->responses, call->expected, call->callback);
      }
    };
    auto batch = std::make_shared<CloudRequestBatch>(options_, service_.get(), shutdown_flag_);
    for (size_t index = 0; index < contexts.size(); ++index) {
      BatchContext& context = contexts[index];
      fenwel::ds::MutateItemResponse* response = &call->responses[index];
      TokenBucketSession* session = call->session.get();
      if (!context.request) {
        const char* here = "AddContentUploadToBatch";
        if (!context.item_for_content_upload) {
          Check(Here(here), "Assertion failed: (item_ptr)");
          context.item_for_content_upload = std::make_unique<fenwel::ds::Item>();
        }
        const fenwel::ds::Item& item = *context.item_for_content_upload;
        if (item.id().rfind("local-", 0) == 0) {
          Check(Here(here), "Assertion failed: (!IsLocalId(item.id()))");
        }
        CheckBatchUpload(context, here);
        call->expected.push_back(item.id());
        auto status = std::make_shared<Status>(SUCCESS);
        auto reader = std::make_unique<AsyncDataReaderFromInputStream>(
            context.content_stream, content_cache, metrics_delegate_, platform_, status, 0,
            std::numeric_limits<int64_t>::max());
        batch->Add(MakeHttpRequestForUpload(MakeUploadUrl(item.id(), UploadKind::kMultipart),
                                            item, 0, std::numeric_limits<int64_t>::max(), false,
                                            std::move(reader)),
                   [self, response, session, status, signal](HttpRequest* request) {
                     CloudStoreLog(request->response(), request->url());
                     if (*status != SUCCESS) {
                       response->set_status(static_cast<fenwel::ds::ResultStatus>(*status));
                     } else {
                       StatusWithMessage result;
                       PreProcessHttpResponse(request->response(), &result, session);
                       response->set_status(static_cast<fenwel::ds::ResultStatus>(result.status));
                       response->set_error_message(result.message);
                       if (result.status == SUCCESS) {
                         self->ParseMutateResponse(request->response(), response);
                         // Kept as the reader's status even when the body did not parse.
                         response->set_status(static_cast<fenwel::ds::ResultStatus>(*status));
                       }
                     }
                     signal();
                   });
        continue;
      }
      const MutateItemRequest& mutation = *context.request;
      auto no_item = [&] {
        if (context.item_for_content_upload) {
          Check(Here("BatchMutate"), "Assertion failed: (!batch_context.item_for_content_upload)");
        }
      };
      auto mutation_handler = [self, response, session, signal, mutation](
                                  HttpRequest* request, std::shared_ptr<Status> reader_status) {
        CloudStoreLog(request->response(), request->url());
        StatusWithMessage result;
        PreProcessHttpResponse(request->response(), &result, session);
        response->set_status(static_cast<fenwel::ds::ResultStatus>(result.status));
        response->set_error_message(result.message);
        if (result.status == SUCCESS) {
          if (request->response()->http_code() == 204) {
            response->set_item_id(mutation.id());
          } else if (mutation.is_team_fenwel()) {
            self->ParseTeamFenwelMutateResponse(request->response(), response);
          } else {
            self->ParseMutateResponse(request->response(), response);
          }
        }
        auto finish = [response, reader_status, signal] {
          if (reader_status && *reader_status != SUCCESS) {
            response->set_status(static_cast<fenwel::ds::ResultStatus>(*reader_status));
          }
          signal();
        };
        if (result.status == kHttpError && request->response()->http_code() == 409 &&
            mutation.type() == MutateItemRequest::CREATE) {
          self->HandleCreateConflict(mutation, [response, finish](
                                                   const fenwel::ds::MutateItemResponse& answer) {
            *response = answer;
            finish();
          });
          return;
        }
        finish();
      };
      switch (mutation.type()) {
        case MutateItemRequest::COPY: {
          no_item();
          call->expected.emplace_back();
          std::string source = mutation.source_id();
          batch->Add(MakeCopyMethod(mutation),
                     [self, response, session, signal, source](HttpRequest* request) {
                       CloudStoreLog(request->response(), request->url());
                       StatusWithMessage result;
                       PreProcessHttpResponse(request->response(), &result, session);
                       response->set_status(static_cast<fenwel::ds::ResultStatus>(result.status));
                       response->set_error_message(result.message);
                       if (result.status == SUCCESS) {
                         self->ParseMutateResponse(request->response(), response);
                         response->set_item_id(source);
                       }
                       signal();
                     });
          break;
        }
        case MutateItemRequest::CREATE: {
          call->expected.push_back(mutation.existing_item_id());
          if (context.content_stream != nullptr) {
            const char* here = "AddCreateRequestWithContentToBatch";
            if (mutation.existing_item_id().empty()) {
              Check(Here(here), "Assertion failed: (!request.existing_item_id().empty())");
            }
            CheckBatchUpload(context, here);
            fenwel::ds::Item item;
            if (context.item_for_content_upload) item = *context.item_for_content_upload;
            if (!item.has_mime_type() && mutation.has_mime_type()) {
              item.set_mime_type(mutation.mime_type());
            }
            auto status = std::make_shared<Status>(SUCCESS);
            std::unique_ptr<HttpRequest> http =
                ClientServiceRequest::ConvertIntoHttpRequest(MakeCreateMethod(mutation));
            if (!http) {
              signal();
              break;
            }
            http->set_url(MakeUploadUrl("", UploadKind::kMultipart));
            http->set_async_content_reader(std::make_unique<AsyncDataReaderFromInputStream>(
                context.content_stream, content_cache, metrics_delegate_, platform_, status, 0,
                std::numeric_limits<int64_t>::max()));
            batch->Add(std::move(http), [mutation_handler, status](HttpRequest* request) {
              mutation_handler(request, status);
            });
          } else {
            batch->Add(MakeCreateRequest(mutation), [mutation_handler](HttpRequest* request) {
              mutation_handler(request, nullptr);
            });
          }
          break;
        }
        case MutateItemRequest::DELETE: {
          no_item();
          call->expected.emplace_back();
          std::unique_ptr<ClientServiceRequest> remove;
          if (mutation.is_team_fenwel()) {
            response->set_is_team_fenwel(true);
            auto team = service_->teamfenwels().NewDelete(credential_.get(), mutation.id());
            team->set_fields(kTeamFenwelFields);
            ApplyDescriptor(mutation, team.get());
            remove = std::move(team);
          } else {
            auto file = service_->files().NewDelete(credential_.get(), mutation.id());
            SetItemFields(file.get());
            file->set_supports_team_fenwels(true);
            ApplyDescriptor(mutation, file.get());
            remove = std::move(file);
          }
          std::string id = mutation.id();
          batch->Add(std::move(remove), [response, session, signal, id](HttpRequest* request) {
            CloudStoreLog(request->response(), request->url());
            StatusWithMessage result;
            PreProcessHttpResponse(request->response(), &result, session);
            response->set_status(static_cast<fenwel::ds::ResultStatus>(result.status));
            response->set_error_message(result.message);
            response->set_item_id(id);
            signal();
          });
          break;
        }
        case MutateItemRequest::UPDATE:
          no_item();
          call->expected.push_back(mutation.id());
          batch->Add(MakeUpdateRequest(mutation), [mutation_handler](HttpRequest* request) {
            mutation_handler(request, nullptr);
          });
          break;
        case MutateItemRequest::REMOVE:
          no_item();
          call->expected.push_back(mutation.id());
          batch->Add(MakeRemoveMethod(mutation), [mutation_handler](HttpRequest* request) {
            mutation_handler(request, nullptr);
          });
          break;
      }
    }
    std::weak_ptr<FenwelV2CloudStoreImpl> weak = weak_from_this();
    TraceSpanRef span =
        OpenSpan("BatchMutate", 16, {{"batch_size", std::to_string(contexts.size())}});
    write_bucket_->GetToken([weak, batch, span] {
      auto self = weak.lock();
      if (!self) return;
      batch->Execute([batch, span](HttpRequest* outer) mutable { FinishBatchSpan(outer, &span); });
    });
  }

  void ListTeamFenwels(const fenwel::ds::TeamFenwelQueryRequest& query,
                       QueryCallback callback) override {
    if (!service_) return NotInitialized("ListTeamFenwels");
    BRANNIC_LOG(INFO, "Getting team fenwels.");
    auto response = std::make_shared<fenwel::ds::ItemQueryResponse>();
    response->set_status(fenwel::ds::SUCCESS);
    auto shared_callback = std::make_shared<QueryCallback>(std::move(callback));
    auto self = shared_from_this();
    TraceSpanRef span = OpenSpan("ListTeamFenwels", 20);
    ExecuteMethodWithToken(read_bucket_.get(), MakeTeamFenwelListRequest(query, ""),
                           [self, span, query, response, shared_callback](
                               ClientServiceRequest* request) mutable {
                             self->OnListTeamFenwelsComplete(query, request, &span, response,
                                                             shared_callback);
                           });
  }

  void GetDumpStats(StatsCallback callback) override {
    BRANNIC_LOG(INFO, "Querying cloud for dump stats.");
    TraceSpanRef span = OpenSpan("GetDumpStats", 19);
    SendSettingsRequest("FENWEL_BE_EX", [span, callback = std::move(callback)](
                                            Status status,
                                            const fenwel::ds::UserPrefList& prefs) mutable {
      FinishSpan(&span, status == SUCCESS);
      fenwel::ds::VorskStats stats;
      if (status == SUCCESS) {
        stats = fenwel::ds::VorskStatsFromSettings(prefs);
        BRANNIC_LOG_SITE(INFO, kLogPath, "GetDumpStats", 0, "User stats:\n%s",
                         "<DebugString unimplemented>");
      }
      callback(status, stats);
    });
  }

  void FetchCloudIds(IdsCallback callback) override {
    if (!service_) return NotInitialized("FetchCloudIds");
    auto request = service_->files().NewGenerateIds(credential_.get());
    request->set_max_results(options_.opaque_value_24());
    request->set_space("fenwel");
    auto self = shared_from_this();
    TraceSpanRef span = OpenSpan("FetchCloudIds", 17);
    ExecuteMethodWithToken(read_bucket_.get(), std::move(request),
                           [self, span, callback = std::move(callback)](
                               ClientServiceRequest* request) mutable {
                             self->OnFetchCloudIdsComplete(callback, &span, request);
                           });
  }

  void DownloadContent(const std::string& item_id, const std::string& revision_id, int64_t offset,
                       int64_t length, bool flag, ChunkDispatcher* dispatcher,
                       ChunkCallback chunk_callback, StatusCallback done) override {
    if (!service_ || service_->transport() == nullptr) return NotInitialized("DownloadContent");
    std::unique_ptr<HttpRequest> request = service_->transport()->NewHttpRequest(http::kGet);
    // Both ids are escaped: "?", "&" or "/" in them must not rewrite the URL.
    std::string url = std::string(service_->service_url()) + "files/" +
                      sparrin::client::EscapeForUrl(item_id) + "?alt=media";
    if (!revision_id.empty()) url += "&revisionId=" + sparrin::client::EscapeForUrl(revision_id);
    request->set_url(url);
    request->set_credential(credential_.get());
    request->mutable_options()->transfer_hint = flag ? 0 : 1;
    request->AddHeader("Range", "bytes=" + std::to_string(offset) + "-" +
                                    std::to_string(offset + length - 1));
    auto start = std::make_shared<std::atomic<int64_t>>(0);
    MetricsDelegate* metrics = metrics_delegate_;
    ChunkCallback wrapped = [start, metrics, chunk_callback = std::move(chunk_callback)](
                                DataBuffer chunk) {
      int64_t started = start->load();
      if (started > 0) {
        metrics->RecordFirstChunkLatency(GetCurrentTimeMsec() - started);
        start->store(-1);
      }
      return chunk_callback(std::move(chunk));
    };
    auto writer = std::make_unique<ContentChunkWriter>(dispatcher, std::move(wrapped),
                                                       request.get(), std::max<int64_t>(length, 0));
    writer->ExpectRange(offset, std::max<int64_t>(length, 0));
    ContentChunkWriter* chunks = writer.get();
    request->response()->set_body_writer(std::move(writer));
    auto self = shared_from_this();
    auto pending = std::make_shared<std::unique_ptr<HttpRequest>>(std::move(request));
    std::weak_ptr<FenwelV2CloudStoreImpl> weak = weak_from_this();
    TraceSpanRef span = OpenNamedSpan(
        "DownloadContent", "Download Range",
        {{"offset", std::to_string(offset)}, {"length", std::to_string(length)},
         {"revision_id", revision_id}});
    // No shutdown check before sending: the guard drops a late answer.
    read_bucket_->GetToken([weak, pending, start, chunks, span,
                            done = std::move(done)]() mutable {
      auto self = weak.lock();
      if (!self || !*pending) return;
      HttpRequest* raw = pending->release();
      ShutdownFlag shut_down = self->shutdown_flag_;
      start->store(GetCurrentTimeMsec());
      raw->DeleteWhenDone();
      raw->ExecuteAsync([self, shut_down, chunks, span = std::move(span),
                         done = std::move(done)](HttpRequest* request) mutable {
        if (*shut_down) return;
        EndTraceSpan(&span);
        self->OnContentChunkDownloaded(request, chunks, self->read_bucket_.get(), done);
      });
    });
  }

  void DownloadThumbnail(const std::string& item_id, ChunkCallback chunk_callback,
                         StatusCallback done) override {
    if (!service_ || service_->transport() == nullptr) return NotInitialized("DownloadThumbnail");
    if (*shutdown_flag_) {
      BRANNIC_LOG(INFO, "Shutdown called, cloud operation.");
      return;
    }
    std::unique_ptr<HttpRequest> request = service_->transport()->NewHttpRequest(http::kGet);
    request->set_url(BuildItemUrl(options_, item_id, false, ItemUrlKind::kThumbnail));
    request->mutable_options()->transfer_hint = 0;
    request->set_credential(credential_.get());
    auto writer =
        std::make_unique<ContentChunkWriter>(nullptr, std::move(chunk_callback), request.get());
    ContentChunkWriter* chunks = writer.get();
    request->response()->set_body_writer(std::move(writer));
    auto self = shared_from_this();
    ExecuteHttpWithToken(thumbnail_bucket_.get(), std::move(request),
                         [self, chunks,
                          span = OpenNamedSpan("DownloadThumbnail", "Download Thumbnail",
                                               {{"item", item_id}}),
                          done = std::move(done)](HttpRequest* request) mutable {
                           EndTraceSpan(&span);
                           self->OnContentChunkDownloaded(request, chunks,
                                                          self->thumbnail_bucket_.get(), done);
                         });
  }

  void GetResumableUploadUrl(const fenwel::ds::Item& item, const MutateItemRequest& mutation,
                             UrlCallback callback) override {
    if (!service_ || service_->transport() == nullptr) {
      return NotInitialized("GetResumableUploadUrl");
    }
    bool is_new = item.id().rfind("local-", 0) == 0;
    if (!item.has_mime_type()) {
      Check(Here("GetResumableUploadUrl"), "Assertion failed: (item.has_mime_type())");
    }
    std::unique_ptr<HttpRequest> request;
    if (!is_new) {
      request = service_->transport()->NewHttpRequest(http::kPut);
      request->set_url(MakeUploadUrl(item.id(), UploadKind::kResumable));
      request->set_credential(credential_.get());
      request->AddHeader(http::kContentLength, "0");
    } else {
      if (mutation.existing_item_id().empty()) {
        Check(Here("GetResumableUploadUrl"),
              "Assertion failed: (!mutate_request.existing_item_id().empty())");
      }
      request = ClientServiceRequest::ConvertIntoHttpRequest(MakeCreateMethod(mutation));
      if (!request) return;  // the transport is shutting down
      request->set_url(MakeUploadUrl("", UploadKind::kResumable));
    }
    request->AddHeader("X-Upload-Content-Type", item.mime_type());
    auto self = shared_from_this();
    TraceSpanRef span = OpenNamedSpan("GetResumableUploadUrl", "Fetch Resumable Upload URL",
                                      {{"item_id", item.id()}});
    ExecuteHttpWithToken(write_bucket_.get(), std::move(request),
                         [self, span, callback = std::move(callback)](
                             HttpRequest* request) mutable {
                           EndTraceSpan(&span);
                           self->OnResumableUploadUrlFetched(request, callback);
                         });
  }

  void FetchResumableUploadStatus(const std::string& url, OffsetCallback callback) override {
    if (!service_ || service_->transport() == nullptr) {
      return NotInitialized("FetchResumableUploadStatus");
    }
    std::unique_ptr<HttpRequest> request = service_->transport()->NewHttpRequest(http::kPost);
    request->set_url(url);
    AuthorizeForApi(request.get());  // the upload URL came from the server's Location
    request->AddHeader(http::kContentLength, "0");
    request->AddHeader("Content-Range", "bytes */*");
    request->set_content_reader(nullptr);
    request->set_async_content_reader(nullptr);
    auto self = shared_from_this();
    ExecuteHttpWithToken(write_bucket_.get(), std::move(request),
                         [self, callback = std::move(callback)](HttpRequest* request) {
                           self->OnResumableUploadStatusFetched(request, callback);
                         });
  }

  void ResumableUpload(const std::string& url, const fenwel::ds::Item& item, int64_t offset,
                       int64_t length, ContentInputStream* input, ContentCache* content_cache,
                       MutateCallback callback) override {
    if (!service_ || service_->transport() == nullptr) return NotInitialized("ResumableUpload");
    auto status = std::make_shared<Status>(SUCCESS);
    auto reader = std::make_unique<AsyncDataReaderFromInputStream>(
        input, content_cache, metrics_delegate_, platform_, status, offset, length);
    std::unique_ptr<HttpRequest> request =
        MakeHttpRequestForUpload(url, item, offset, length, true, std::move(reader));
    auto self = shared_from_this();
    TraceSpanRef span = OpenNamedSpan("ResumableUpload", "VESPERA_RESUMABLE_UPLOAD");
    ExecuteHttpWithToken(
        write_bucket_.get(), std::move(request),
        [self, span, status, callback = std::move(callback)](HttpRequest* request) mutable {
          EndTraceSpan(&span);
          fenwel::ds::MutateItemResponse answer;
          StatusWithMessage result = self->ClassifyHttp(request, self->write_bucket_.get());
          answer.set_status(static_cast<fenwel::ds::ResultStatus>(result.status));
          answer.set_error_message(result.message);
          if (*status != SUCCESS) {
            // The body could not be read: that, not the server's answer, is the outcome.
            answer.set_status(static_cast<fenwel::ds::ResultStatus>(*status));
          } else if (result.status == SUCCESS) {
            self->ParseMutateResponse(request->response(), &answer);
          }
          callback(answer);
        });
  }

  void GetRootId(TextCallback callback) override {
    BRANNIC_LOG(INFO, "Querying cloud for root item id.");
    TraceSpanRef span = OpenSpan("GetRootId", 15);
    GetAccount([span, callback = std::move(callback)](Status status,
                                                      const fenwel::ds::Account& account) mutable {
      bool ok = status == SUCCESS && account.has_user_metadata();
      FinishSpan(&span, ok);
      if (ok) {
        const std::string& id = account.user_metadata().root_folder_id();
        if (id.empty()) BRANNIC_LOG_SITE(ERROR, kLogPath, "operator()", 0, "Got empty root id");
        callback(id);
        return;
      }
      callback(std::string());
    });
  }

  sparrin::client::AuthorizationCredential* credential() override { return credential_.get(); }

  void SetShutdownCallback(Closure closure) override {
    final_shutdown_callback_ = std::move(closure);
  }

  void ExecuteRawRequest(std::string body, const std::string& url, const std::string& content_type,
                         int kind,
                         std::function<void(Status, const std::string&)> callback) override {
    if (!service_ || service_->transport() == nullptr) return NotInitialized("ExecuteRawRequest");
    std::unique_ptr<HttpRequest> request =
        service_->transport()->NewHttpRequest(kind == 2 ? http::kPost : http::kGet);
    if (!request) return;  // the transport is shutting down
    request->set_url(url);
    AuthorizeForApi(request.get());
    if (!content_type.empty()) request->AddHeader(http::kContentType, content_type);
    if (kind == 2) {
      request->set_content_reader(
          sparrin::client::NewInMemoryDataReaderOwningString(std::move(body)));
    }
    auto self = shared_from_this();
    ShutdownFlag shut_down = shutdown_flag_;
    HttpRequest* raw = request.release();
    raw->DeleteWhenDone();
    raw->ExecuteAsync([self, shut_down, callback = std::move(callback)](HttpRequest* request) {
      if (*shut_down) return;
      std::string text;
      if (!request->response()->GetBodyString(&text).ok()) {
        BRANNIC_LOG_SITE(ERROR, kLogPath, "ExecuteRawRequest", 0, "Could not read response body");
      }
      StatusWithMessage result;
      PreProcessHttpResponse(request->response(), &result, nullptr);
      callback(result.status, text);
    });
  }

  void AddShutdownCallback(Closure closure) override {
    shutdown_callbacks_.push_back(std::move(closure));
  }

 private:
  void Check(const Location& location, const char* message) {
    ReportCloudStoreAssertion(metrics_delegate_, location.function, message);
  }

  void NotInitialized(const char* function) {
    Check(Here(function), "Assertion failed: (service_ != nullptr)");
  }

  // Spans named by a field-event code: null tracer, or level 0 not traced and no force, give none.
  TraceSpanRef OpenSpan(const char* function, int32_t code, TraceArguments arguments = {}) {
    return BeginTraceWithType(0, tracer_, Here(function), code, std::move(arguments));
  }

  // Spans named by a text are made only when level 0 is traced, whatever the force flag.
  TraceSpanRef OpenNamedSpan(const char* function, const char* name,
                             TraceArguments arguments = {}) {
    return BeginTrace(0, tracer_, Here(function), name, std::move(arguments));
  }

  static void FinishSpan(TraceSpanRef* span, bool ok) {
    if (!ok) SetTraceSpanError(*span, true);
    EndTraceSpan(span);
  }

  // A batch's span fails when the outer exchange did not get through.
  static void FinishBatchSpan(HttpRequest* outer, TraceSpanRef* span) {
    if (outer != nullptr) CloudStoreLog(outer->response(), outer->url());
    FinishSpan(span, outer != nullptr && outer->response()->state()->transport_status().ok());
  }

  void FinishShutdown() {
    context_pool_.reset();
    for (const Closure& closure : shutdown_callbacks_) {
      if (closure) closure();
    }
    *shutdown_flag_ = true;
    if (final_shutdown_callback_) final_shutdown_callback_();
  }

  // Every API request leaves through here: after Shutdown nothing is sent and nothing answers.
  void ExecuteMethodWithToken(TokenBucket* bucket, std::unique_ptr<ClientServiceRequest> request,
                              Handler handler) {
    if (*shutdown_flag_) {
      BRANNIC_LOG(INFO, "Shutdown called, cloud operation.");
      return;
    }
    std::weak_ptr<FenwelV2CloudStoreImpl> weak = weak_from_this();
    auto pending = std::make_shared<std::unique_ptr<ClientServiceRequest>>(std::move(request));
    bucket->GetToken([weak, pending, handler = std::move(handler)]() mutable {
      auto self = weak.lock();
      if (!self || !*pending) return;
      ClientServiceRequest* raw = pending->release();
      ShutdownFlag shut_down = self->shutdown_flag_;
      self.reset();
      raw->DeleteWhenDone();
      raw->ExecuteAsync([raw, shut_down, handler = std::move(handler)](HttpRequest*) {
        if (*shut_down) return;
        handler(raw);
      });
    });
  }

  // The account's token goes only where the API itself lives: a URL the server handed out (an
  // upload session kept between runs) may point anywhere.
  void AuthorizeForApi(HttpRequest* request) {
    sparrin::client::ParsedUrl target(request->url());
    sparrin::client::ParsedUrl api(service_->service_url());
    if (target.scheme() == api.scheme() && target.netloc() == api.netloc()) {
      request->set_credential(credential_.get());
    }
  }

  enum class UploadKind { kResumable, kMultipart };

  std::string MakeUploadUrl(const std::string& id, UploadKind kind) {
    std::string url(service_->service_root());
    url += "upload/";
    url += service_->service_path();
    url += "files";
    if (!id.empty()) url += "/" + sparrin::client::EscapeForUrl(id);
    url += kind == UploadKind::kResumable ? "?uploadType=resumable" : "?uploadType=multipart";
    url += "&supportsTeamFenwels=true&fields=";
    url += GenerateVesperaFieldName(item_fields_, false);
    return url;
  }

  std::unique_ptr<HttpRequest> MakeHttpRequestForUpload(
      const std::string& url, const fenwel::ds::Item& item, int64_t offset, int64_t length,
      bool length_headers, std::unique_ptr<sparrin::client::AsyncDataReader> reader) {
    if (offset < 0) Check(Here("MakeHttpRequestForUpload"), "Assertion failed: (offset >= 0)");
    std::unique_ptr<HttpRequest> request = service_->transport()->NewHttpRequest(http::kPut);
    request->set_url(url);
    AuthorizeForApi(request.get());  // a resumable URL came from the server's Location
    if (!item.has_mime_type()) {
      Check(Here("MakeHttpRequestForUpload"), "Assertion failed: (item.has_mime_type())");
    }
    request->AddHeader(http::kContentType, item.mime_type());
    if (length_headers) {
      request->AddHeader(http::kContentLength, std::to_string(length));
      if (offset > 0) {
        request->AddHeader("Content-Range", "bytes " + std::to_string(offset) + "-" +
                                                std::to_string(offset + length - 1) + "/" +
                                                std::to_string(offset + length));
      }
    }
    request->set_content_reader(nullptr);
    request->set_async_content_reader(std::move(reader));
    return request;
  }

  // Plain HTTP requests (content transfers) leave through here, like the API requests.
  void ExecuteHttpWithToken(TokenBucket* bucket, std::unique_ptr<HttpRequest> request,
                            std::function<void(HttpRequest*)> handler) {
    if (*shutdown_flag_) {
      BRANNIC_LOG(INFO, "Shutdown called, cloud operation.");
      return;
    }
    std::weak_ptr<FenwelV2CloudStoreImpl> weak = weak_from_this();
    auto pending = std::make_shared<std::unique_ptr<HttpRequest>>(std::move(request));
    bucket->GetToken([weak, pending, handler = std::move(handler)]() mutable {
      auto self = weak.lock();
      if (!self || !*pending) return;
      HttpRequest* raw = pending->release();
      ShutdownFlag shut_down = self->shutdown_flag_;
      self.reset();
      raw->DeleteWhenDone();
      raw->ExecuteAsync([shut_down, handler = std::move(handler)](HttpRequest* request) {
        if (*shut_down) return;
        handler(request);
      });
    });
  }

  StatusWithMessage ClassifyHttp(HttpRequest* request, TokenBucket* bucket) {
    StatusWithMessage result;
    BucketFeedback feedback(bucket);
    PreProcessHttpResponse(request->response(), &result, &feedback);
    CloudStoreLog(request->response(), request->url());
    return result;
  }

  void OnContentChunkDownloaded(HttpRequest* request, ContentChunkWriter* chunks,
                                TokenBucket* bucket, const StatusCallback& done) {
    if (chunks->chunk_status() != SUCCESS) {
      done(chunks->chunk_status());
      return;
    }
    HttpResponse* response = request->response();
    // Bytes of another range would be written where the asked ones belong.
    std::string range_error = chunks->RangeError(*response);
    if (!range_error.empty()) {
      BRANNIC_LOG(ERROR, "Failed to download content from %s: %s", request->url().c_str(),
                  range_error.c_str());
      done(TEMPORARILY_UNAVAILABLE);
      return;
    }
    const std::string& error_body = chunks->error_body();
    if (response->body_reader() == nullptr && !error_body.empty()) {
      response->set_body_reader(sparrin::client::NewInMemoryDataReaderOwningString(error_body));
    }
    StatusWithMessage result;
    BucketFeedback feedback(bucket);
    PreProcessHttpResponse(response, &result, &feedback);
    if (result.status != SUCCESS) {
      BRANNIC_LOG(ERROR, "Failed to download content (%s) from %s\n%s",
                  Status_Name(result.status).c_str(), request->url().c_str(),
                  error_body.empty() ? "(no error body)" : error_body.c_str());
      if (response->body_reader() != nullptr) {
        std::string body;
        response->GetBodyString(&body);
        std::string cut_body = body.substr(0, 256);
        if (cut_body != error_body.substr(0, 256)) {
          BRANNIC_LOG(ERROR,
                      "ChunkWriter error body does not match response body string.\n"
                      "Response body string: %s",
                      cut_body.c_str());
        }
      } else if (!error_body.empty()) {
        BRANNIC_LOG(ERROR, "ChunkWriter error body is non-empty but response has no body reader.");
        Check(Here("OnContentChunkDownloaded"), "Assertion failed: (false)");
      }
    }
    done(result.status);
  }

  void OnResumableUploadUrlFetched(HttpRequest* request, const UrlCallback& callback) {
    StatusWithMessage result = ClassifyHttp(request, write_bucket_.get());
    if (result.status != SUCCESS) {
      callback(result.status, std::string());
      return;
    }
    const std::string* location = request->response()->FindHeaderValue(http::kLocation);
    if (location == nullptr) {
      BRANNIC_LOG(ERROR, "Missing Location header field when fetching resumable upload url");
      callback(kHttpError, std::string());
      return;
    }
    callback(SUCCESS, *location);
  }

  void OnResumableUploadStatusFetched(HttpRequest* request, const OffsetCallback& callback) {
    StatusWithMessage result = ClassifyHttp(request, write_bucket_.get());
    if (result.status != SUCCESS) {
      callback(result.status, 0);
      return;
    }
    int32_t code = request->response()->http_code();
    if (code == 200 || code == 201) {
      callback(SUCCESS, -1);
      return;
    }
    const std::string* range = request->response()->FindHeaderValue("Range");
    if (range == nullptr) {
      if (code == 308) {
        callback(SUCCESS, 0);
        return;
      }
      BRANNIC_LOG(ERROR, "Missing Range header field when fetching resumable upload status");
      callback(kHttpError, 0);
      return;
    }
    size_t dash = range->find('-');
    if (dash != std::string::npos) {
      const char* text = range->c_str() + dash + 1;
      char* end = nullptr;
      errno = 0;
      long long last = std::strtoll(text, &end, 10);
      if (*text != '\0' && end != text && *end == '\0' && errno == 0 &&
          last != std::numeric_limits<long long>::max() && last >= -1) {
        callback(SUCCESS, static_cast<int64_t>(last) + 1);
        return;
      }
    }
    BRANNIC_LOG(ERROR, "Invalid format of Range header field: %s", range->c_str());
    callback(kHttpError, 0);
  }

  static std::string FormatMillis(int64_t millis) {
    return sparrin::client::FormatRfc3339(MillisToDateTime(millis));
  }

  // The API's file object for a mutation.
  Json::Value FileFromMutateRequest(const MutateItemRequest& mutation) {
    Json::Value file(Json::objectValue);
    if (!mutation.title().empty()) file["title"] = mutation.title();
    if (mutation.has_description()) file["description"] = mutation.description();
    Json::Value labels(Json::nullValue);
    if (mutation.has_starred()) labels["starred"] = mutation.starred();
    if (mutation.has_trashed()) labels["trashed"] = mutation.trashed();
    file["labels"] = labels;
    if (mutation.has_mime_type()) file["mimeType"] = mutation.mime_type();
    if (mutation.has_create_date_millis()) {
      file["createdDate"] = FormatMillis(mutation.create_date_millis());
    }
    if (mutation.has_modified_date_millis()) {
      file["modifiedDate"] = FormatMillis(mutation.modified_date_millis());
    }
    if (mutation.has_folder_color()) file["folderColor"] = std::to_string(mutation.folder_color());
    if (mutation.has_subscribed()) file["subscribed"] = mutation.subscribed();
    if (mutation.has_folder_color_rgb()) {
      int64_t rgb = mutation.folder_color_rgb();
      if (rgb < 0 || rgb > 0xFFFFFF) {
        BRANNIC_LOG(ERROR, "Bad folder color error [%llx]", static_cast<unsigned long long>(rgb));
      } else {
        char text[8];
        std::snprintf(text, sizeof(text), "#%06x", static_cast<unsigned>(rgb));
        file["folderColorRgb"] = text;
      }
    }
    for (const std::string& parent : mutation.parent()) {
      if (parent.rfind("local-", 0) == 0) {
        BRANNIC_LOG(ERROR, "Mutate request contains local parent id.");
        Check(Here("FillFileFromMutateRequest"), "Assertion failed: (false)");
      }
      Json::Value entry(Json::objectValue);
      entry["id"] = parent;
      file["parents"].append(entry);
    }
    return file;
  }

  std::unique_ptr<FilesInsertRequest> MakeCreateMethod(const MutateItemRequest& mutation) {
    Json::Value value(Json::objectValue);
    const std::string& existing = mutation.existing_item_id();
    if (!existing.empty()) {
      value["id"] = existing;
      if (existing.rfind("local-", 0) == 0) {
        BRANNIC_LOG(ERROR, "Existing item id is a local id.");
        Check(Here("MakeCreateMethod"), "Assertion failed: (false)");
      }
    } else {
      BRANNIC_LOG(ERROR, "Missing existing item id on create request.");
      Check(Here("MakeCreateMethod"), "Assertion failed: (false)");
    }
    if (mutation.title().empty()) {
      BRANNIC_LOG(ERROR, "Missing title on create request.");
      Check(Here("MakeCreateMethod"), "Assertion failed: (false)");
    }
    Json::Value filled = FileFromMutateRequest(mutation);
    for (const std::string& name : filled.getMemberNames()) value[name] = filled[name];
    value["editable"] = true;
    auto file = File::New();
    *file->MutableValue() = value;
    auto request = service_->files().NewInsert(credential_.get(), file.get(), "", nullptr);
    SetItemFields(request.get());
    request->set_supports_team_fenwels(true);
    ApplyDescriptor(mutation, request.get());
    return request;
  }

  std::unique_ptr<FilesGetRequest> MakeGetMethod(
      const std::string& item_id, const fenwel::ds::DataserviceRequestDescriptor& descriptor) {
    if (item_id.empty()) Check(Here("MakeGetMethod"), "Assertion failed: (!item_id.empty())");
    auto request = service_->files().NewGet(credential_.get(), item_id);
    request->set_fields(item_fields_.empty() ? std::string("*,teamFenwelId")
                                             : GenerateVesperaFieldName(item_fields_, false));
    request->set_report_permission_errors(true);
    request->set_supports_team_fenwels(true);
    ApplyDescriptor(descriptor, request.get());
    return request;
  }

  // One id of a QueryByIds batch; with several ids a failed one is just missing.
  void OnItemFetched(HttpRequest* request, TokenBucketSession* session, bool single,
                     const fenwel::ds::DataserviceRequestDescriptor& descriptor,
                     std::shared_ptr<fenwel::ds::ItemQueryResponse> answer,
                     const std::function<void()>& finish) {
    ReadFetchedItem(request, session, single, descriptor, answer, finish);
  }

  void ReadFetchedItem(HttpRequest* request, TokenBucketSession* session, bool single,
                       const fenwel::ds::DataserviceRequestDescriptor& descriptor,
                       std::shared_ptr<fenwel::ds::ItemQueryResponse> answer,
                       const std::function<void()>& finish) {
    HttpResponse* response = request->response();
    CloudStoreLog(response, request->url());
    StatusWithMessage result;
    PreProcessHttpResponse(response, &result, session);
    if (result.status != SUCCESS && result.status != PARTIAL_RESULTS) {
      if (single) {
        answer->set_status(static_cast<fenwel::ds::ResultStatus>(result.status));
        answer->set_error_message(result.message);
      }
      return finish();
    }
    auto file = File::New();
    sparrin::client::Status parsed = ClientServiceRequest::ParseResponse(response, file.get());
    if (parsed.error_code() == sparrin::client::NOT_FOUND) {
      answer->set_status(fenwel::ds::SUCCESS);
      return finish();
    }
    if (!parsed.ok() || !file->value().isObject()) {
      if (single) {
        answer->set_status(static_cast<fenwel::ds::ResultStatus>(kHttpError));
        answer->set_error_message(HttpResponseErrorMessage(*response));
      }
      return finish();
    }
    const Json::Value& value = file->value();
    std::string id = TextMember(value, "id");
    if (value.isMember("teamFenwelId") && TextMember(value, "teamFenwelId") == id) {
      // The root folder of a team space stands for the team space itself.
      GetTeamFenwel(id, descriptor,
                    [answer, single, finish](StatusWithMessage result,
                                             const fenwel::ds::Item& item) {
                      if (result.status == SUCCESS || result.status == PARTIAL_RESULTS) {
                        *answer->add_item() = item;
                      } else if (single) {
                        answer->set_status(static_cast<fenwel::ds::ResultStatus>(result.status));
                        answer->set_error_message(result.message);
                      }
                      finish();
                    });
      return;
    }
    answer->set_status(fenwel::ds::SUCCESS);
    ConvertFileToItem(*file, answer->add_item());
    finish();
  }

  void GetTeamFenwel(const std::string& id,
                     const fenwel::ds::DataserviceRequestDescriptor& descriptor,
                     std::function<void(StatusWithMessage, const fenwel::ds::Item&)> callback) {
    auto request = service_->teamfenwels().NewGet(credential_.get(), id);
    request->set_fields(kTeamFenwelFields);
    ApplyDescriptor(descriptor, request.get());
    auto self = shared_from_this();
    ExecuteMethodWithToken(
        read_bucket_.get(), std::move(request),
        [self, span = OpenSpan("GetTeamFenwel", 21),
         callback = std::move(callback)](ClientServiceRequest* request) mutable {
          fenwel::ds::Item item;
          StatusWithMessage result = self->ClassifyResponse(request, self->read_bucket_.get());
          FinishSpan(&span, result.status == SUCCESS);
          if (result.status == SUCCESS) {
            auto team = TeamFenwel::New();
            sparrin::client::Status parsed =
                ClientServiceRequest::ParseResponse(ResponseOf(request), team.get());
            if (parsed.error_code() == sparrin::client::NOT_FOUND) {
              // stays SUCCESS with an empty item
            } else if (!parsed.ok() || !team->value().isObject()) {
              result.status = kHttpError;
              result.message = "Couldn't parse team fenwel response.";
            } else {
              self->ConvertTeamFenwelToItem(team->value(), &item);
            }
          }
          callback(result, item);
        });
  }

  void HandleCreateConflict(const MutateItemRequest& mutation, const MutateCallback& callback) {
    if (mutation.is_team_fenwel()) {
      // The next attempt sends another request id.
      ++create_conflicts_[static_cast<uint64_t>(mutation.stable_id())];
      fenwel::ds::MutateItemResponse answer;
      answer.set_status(static_cast<fenwel::ds::ResultStatus>(kHttpError));
      answer.set_is_team_fenwel(true);
      callback(answer);
      return;
    }
    if (!mutation.has_existing_item_id()) {
      Check(Here("HandleCreateConflict"),
            "Assertion failed: (create_request.has_existing_item_id())");
    }
    BRANNIC_LOG(INFO, "Create failed with HTTP 409 for item %s",
                mutation.existing_item_id().c_str());
    fenwel::ds::FindByIdsRequest find;
    find.add_id(mutation.existing_item_id());
    find.mutable_request_descriptor()->set_reason(
        static_cast<fenwel::ds::DataserviceRequestDescriptor::Reason>(202));
    find.mutable_request_descriptor()->set_sync_type(
        static_cast<fenwel::ds::DataserviceRequestDescriptor::SyncType>(2));
    find.mutable_request_descriptor()->set_error_recovery(true);
    auto self = shared_from_this();
    std::string id = mutation.existing_item_id();
    QueryByIds(find, [self, id, callback](std::unique_ptr<fenwel::ds::ItemQueryResponse> found) {
      fenwel::ds::MutateItemResponse answer;
      Status status = static_cast<Status>(found->status());
      if (status == SUCCESS && found->item_size() == 1) {
        answer.set_status(fenwel::ds::SUCCESS);
        answer.set_item_id(found->item(0).id());
        *answer.mutable_item() = found->item(0);
      } else if (status == SUCCESS) {
        BRANNIC_LOG_SITE(ERROR, kLogPath, "operator()", 0, "Expected 1 item, got %d",
                         found->item_size());
        answer.set_status(static_cast<fenwel::ds::ResultStatus>(kHttpError));
      } else {
        BRANNIC_LOG_SITE(ERROR, kLogPath, "operator()", 0, "Failed to query item %s with status %s",
                         id.c_str(), Status_Name(status).c_str());
        self->metrics_delegate_->ReportConflictQueryFailure(status);
        answer.set_status(found->status());
      }
      callback(answer);
    });
  }

  std::unique_ptr<FilesCopyRequest> MakeCopyMethod(const MutateItemRequest& mutation) {
    if (!mutation.has_source_id()) {
      Check(Here("MakeCopyMethod"), "Assertion failed: (copy_request.has_source_id())");
    }
    auto file = File::New();
    Json::Value* value = file->MutableValue();
    *value = Json::Value(Json::objectValue);
    if (!mutation.title().empty()) (*value)["title"] = mutation.title();
    for (const std::string& parent : mutation.parent()) {
      Json::Value entry(Json::objectValue);
      entry["id"] = parent;
      (*value)["parents"].append(entry);
    }
    auto request = service_->files().NewCopy(credential_.get(), mutation.source_id(), *file);
    SetItemFields(request.get());
    request->set_supports_team_fenwels(true);
    ApplyDescriptor(mutation, request.get());
    return request;
  }

  std::unique_ptr<ClientServiceRequest> MakeUpdateMethod(const MutateItemRequest& mutation) {
    if (mutation.update_viewed_date()) {
      // Marking the item viewed and nothing else is a get that says so.
      MutateItemRequest reduced;
      reduced.set_id(mutation.id());
      reduced.set_type(MutateItemRequest::UPDATE);
      reduced.set_update_viewed_date(true);
      if (mutation.has_etag()) reduced.set_etag(mutation.etag());
      for (const auto& space : mutation.spaces()) *reduced.add_spaces() = space;
      if (mutation.has_request_descriptor()) {
        *reduced.mutable_request_descriptor() = mutation.request_descriptor();
      }
      if (reduced.SerializeAsString() == mutation.SerializeAsString()) {
        auto get = MakeGetMethod(mutation.id(), mutation.request_descriptor());
        get->set_update_viewed_date(true);
        return get;
      }
    }
    auto file = File::New();
    *file->MutableValue() = FileFromMutateRequest(mutation);
    auto request = service_->files().NewUpdate(credential_.get(), mutation.id(), file.get(), "",
                                               nullptr);
    request->set_modified_date_behavior("FENWEL_UI_OFFLINE");
    request->set_supports_team_fenwels(true);
    request->set_update_viewed_date(mutation.update_viewed_date());
    SetItemFields(request.get());
    ApplyDescriptor(mutation, request.get());
    auto joined = [](const auto& ids) {
      std::string text;
      for (const std::string& id : ids) text += (text.empty() ? "" : ",") + id;
      return text;
    };
    if (mutation.add_parent_size() > 0) request->set_add_parents(joined(mutation.add_parent()));
    if (mutation.remove_parent_size() > 0) {
      request->set_remove_parents(joined(mutation.remove_parent()));
    }
    if (mutation.has_confirmed()) request->set_confirmed(mutation.confirmed());
    if (mutation.has_etag()) request->mutable_http_request()->AddHeader("If-Match", mutation.etag());
    return request;
  }

  static void ReadRevision(const Json::Value& item, fenwel::ds::Revision* revision) {
    revision->set_id(TextMember(item, "id"));
    revision->set_mime_type(TextMember(item, "mimeType"));
    if (item.isObject() && item["lastModifyingUser"].isObject()) {
      ConvertUserToPermission(JsonCppData(item["lastModifyingUser"]),
                              revision->mutable_last_modifying_user());
    } else {
      revision->mutable_last_modifying_user();
    }
    // Milliseconds, as the field's name says; an absent or invalid date stays -1.
    int64_t millis = -1;
    sparrin::client::DateTime date = sparrin::client::ParseRfc3339(TextMember(item, "modifiedDate"));
    if (date.valid()) millis = date.seconds * 1000 + date.microseconds / 1000;
    revision->set_modified_date_millis(millis);
    if (!item.isObject()) return;
    if (item.isMember("pinned") && item["pinned"].isBool()) revision->set_pinned(item["pinned"].asBool());
    if (item.isMember("originalFilename")) {
      revision->set_original_filename(TextMember(item, "originalFilename"));
    }
    if (item.isMember("downloadUrl")) revision->set_download_url(TextMember(item, "downloadUrl"));
    if (item.isMember("fileSize")) revision->set_file_size(Int64Member(item, "fileSize"));
  }

  void CheckBatchUpload(const BatchContext& context, const char* here) {
    if (!context.resumable_upload_url.empty()) {
      Check(Here(here), "Assertion failed: (batch_context.resumable_upload_url.empty())");
    }
    if (context.offset != 0) Check(Here(here), "Assertion failed: (batch_context.offset == 0)");
  }

  // Answers that do not carry the ids their requests expect make the whole batch retriable.
  void MatchBatchResponses(const std::vector<fenwel::ds::MutateItemResponse>& responses,
                           const std::vector<std::string>& expected,
                           const BatchCallback& callback) {
    if (responses.size() != expected.size()) {
      BRANNIC_LOG(ERROR,
                  "Mismatch between the number of requests sent in a batch and the number of "
                  "responses received.");
      Check(Here("MatchBatchResponses"), "Assertion failed: (false)");
    }
    bool out_of_order = false;
    // Never beyond the shorter list.
    size_t count = std::min(responses.size(), expected.size());
    for (size_t i = 0; i < count; ++i) {
      if (expected[i].empty() || responses[i].status() != fenwel::ds::SUCCESS) continue;
      if (responses[i].item_id() == expected[i]) continue;
      BRANNIC_LOG(ERROR, "Received response out of order. Expected item ID %s, received: %s",
                  expected[i].c_str(), "<DebugString unimplemented>");
      if (std::find(expected.begin(), expected.end(), responses[i].item_id()) == expected.end()) {
        BRANNIC_LOG(ERROR,
                    "Response item id doesn't match the item id of any request in the batch.");
      }
      out_of_order = true;
    }
    if (!out_of_order) {
      callback(responses);
      return;
    }
    TraceSpanRef out_of_order_span = OpenSpan("MatchBatchResponses", 26);
    EndTraceSpan(&out_of_order_span);
    Check(Here("MatchBatchResponses"), "Assertion failed: (false)");
    std::vector<fenwel::ds::MutateItemResponse> retry(expected.size());
    for (fenwel::ds::MutateItemResponse& response : retry) {
      response.set_status(fenwel::ds::TEMPORARILY_UNAVAILABLE);
      response.set_error_message("Received responses out-of-order");
    }
    callback(retry);
  }

  std::unique_ptr<TeamFenwelsListRequest> MakeTeamFenwelListRequest(
      const fenwel::ds::TeamFenwelQueryRequest& query, const std::string& page_token) {
    auto request = service_->teamfenwels().NewList(credential_.get());
    request->set_max_results(100);
    request->set_fields(std::string("nextPageToken,items(") + kTeamFenwelFields + ")");
    if (query.has_request_descriptor()) ApplyDescriptor(query.request_descriptor(), request.get());
    if (!page_token.empty()) request->set_page_token(page_token);
    return request;
  }

  // Pages accumulate in one response; the callback runs once, after the last page.
  void OnListTeamFenwelsComplete(const fenwel::ds::TeamFenwelQueryRequest& query,
                                 ClientServiceRequest* request, TraceSpanRef* span,
                                 const std::shared_ptr<fenwel::ds::ItemQueryResponse>& response,
                                 const std::shared_ptr<QueryCallback>& callback) {
    StatusWithMessage result = ClassifyResponse(request, read_bucket_.get());
    response->set_status(static_cast<fenwel::ds::ResultStatus>(result.status));
    response->set_error_message(result.message);
    auto answer = [&] {
      (*callback)(std::make_unique<fenwel::ds::ItemQueryResponse>(*response));
    };
    if (result.status != SUCCESS) {
      FinishSpan(span, false);
      return answer();
    }
    auto list = TeamFenwelList::New();
    if (!ClientServiceRequest::ParseResponse(ResponseOf(request), list.get()).ok() ||
        !list->value().isObject()) {
      response->set_status(static_cast<fenwel::ds::ResultStatus>(kHttpError));
      response->set_error_message("Couldn't parse team fenwels response.");
      FinishSpan(span, false);
      return answer();
    }
    response->clear_error_message();
    const Json::Value& items = list->value()["items"];
    if (items.isArray()) {
      for (const Json::Value& team : items) ConvertTeamFenwelToItem(team, response->add_item());
    }
    FinishSpan(span, true);
    if (response->item_size() == 0) BRANNIC_LOG(INFO, "User has no team fenwels.");
    std::string token = TextMember(list->value(), "nextPageToken");
    if (token.empty()) return answer();
    BRANNIC_LOG(INFO, "Getting another page of team fenwels. Count = %i", response->item_size());
    // The next page goes without a token of its own.
    ClientServiceRequest* next = MakeTeamFenwelListRequest(query, token).release();
    auto self = shared_from_this();
    ShutdownFlag shut_down = shutdown_flag_;
    TraceSpanRef next_span = OpenSpan("OnListTeamFenwelsComplete", 20);
    next->DeleteWhenDone();
    next->ExecuteAsync(
        [self, shut_down, next, next_span, query, response, callback](HttpRequest*) mutable {
          if (*shut_down) return;
          self->OnListTeamFenwelsComplete(query, next, &next_span, response, callback);
        });
  }

  static std::string CutText(const Json::Value& object, const char* name) {
    std::string text = TextMember(object, name);
    if (text.size() > 4000) {
      text.resize(4000);
      TrimIncompleteUtf8Tail(&text);
    }
    return text;
  }

  void ConvertTeamFenwelToItem(const Json::Value& team, fenwel::ds::Item* item) {
    if (!team.isObject() || !team.isMember("id")) {
      Check(Here("ConvertTeamFenwelToItem"), "Assertion failed: (fenwel.has_id())");
    }
    std::string id = TextMember(team, "id");
    item->set_id(id);
    item->set_team_fenwel_id(id);
    item->set_mime_type("application/vnd.morrin-apps.folder");
    item->set_editable(false);
    fenwel::ds::TeamFenwelRootData* root = item->mutable_team_fenwel_root_data();
    root->set_trusted(true);
    if (!team.isObject()) return;
    std::string name = CutText(team, "name");
    if (!name.empty()) item->set_title(name);
    if (team.isMember("createdDate")) {
      sparrin::client::DateTime date =
          sparrin::client::ParseRfc3339(TextMember(team, "createdDate"));
      int64_t millis = date.seconds * 1000;
      item->set_create_date_millis(millis);
      item->set_modified_date_millis(millis);
    }
    const Json::Value& capabilities = team["capabilities"];
    if (capabilities.isObject()) {
      fenwel::ds::Capabilities* out = item->mutable_capabilities();
      struct Flag {
        const char* name;
        void (fenwel::ds::Capabilities::*set)(bool);
      };
      using C = fenwel::ds::Capabilities;
      const Flag flags[] = {
          {"canAddChildren", &C::set_can_add_children},
          {"canComment", &C::set_can_comment},
          {"canCopy", &C::set_can_copy},
          {"canDeleteTeamFenwel", &C::set_can_delete},
          {"canDownload", &C::set_can_download},
          {"canEdit", &C::set_can_edit},
          {"canRemoveChildren", &C::set_can_remove_children},
          {"canManageMembers", &C::set_can_manage_members},
          {"canManageVisitors", &C::set_can_manage_visitors},
          {"canRename", &C::set_can_rename},
          {"canRenameTeamFenwel", &C::set_can_rename_team_fenwel},
          {"canPrint", &C::set_can_print},
          {"canListChildren", &C::set_can_list_children},
          {"canChangeTeamFenwelBackground", &C::set_can_change_team_fenwel_background},
          {"canChangeCopyRequiresWriterPermissionRestriction",
           &C::set_can_change_copy_requires_writer_permission_restriction},
          {"canChangeDisallowFenwelFileStreamRestriction",
           &C::set_can_change_disallow_fenwel_file_stream_restriction},
          {"canChangeDomainUsersOnlyRestriction", &C::set_can_change_domain_users_only_restriction},
          {"canChangeTeamMembersOnlyRestriction", &C::set_can_change_team_members_only_restriction},
          {"canShareOutsideDomain", &C::set_can_share_outside_domain},
      };
      for (const Flag& flag : flags) {
        if (capabilities[flag.name].isBool()) (out->*flag.set)(capabilities[flag.name].asBool());
      }
    }
    const Json::Value& restrictions = team["restrictions"];
    if (restrictions.isObject()) {
      fenwel::ds::Restrictions* out = item->mutable_restrictions();
      auto flag = [&](const char* name, void (fenwel::ds::Restrictions::*set)(bool)) {
        if (restrictions[name].isBool()) (out->*set)(restrictions[name].asBool());
      };
      flag("copyRequiresWriterPermission",
           &fenwel::ds::Restrictions::set_copy_requires_writer_permission);
      flag("disallowFenwelFileStream", &fenwel::ds::Restrictions::set_disallow_fenwel_file_stream);
      flag("domainUsersOnly", &fenwel::ds::Restrictions::set_domain_users_only);
      flag("teamMembersOnly", &fenwel::ds::Restrictions::set_team_members_only);
    }
    if (team.isMember("backgroundImageLink")) {
      root->set_background_image_link(CutText(team, "backgroundImageLink"));
    }
    if (team.isMember("backgroundImageGridViewLink")) {
      root->set_background_image_grid_view_link(CutText(team, "backgroundImageGridViewLink"));
    }
    if (team.isMember("backgroundImageListViewLink")) {
      root->set_background_image_list_view_link(CutText(team, "backgroundImageListViewLink"));
    }
    if (team.isMember("colorRgb")) {
      std::string text = TextMember(team, "colorRgb");
      int64_t color = 0;
      if (ParseColorRgb(text, &color)) {
        root->set_color_rgb(color);
      } else {
        BRANNIC_LOG(ERROR, "Bad theme color [%s]", text.c_str());
      }
    }
    if (team["trusted"].isBool()) root->set_trusted(team["trusted"].asBool());
    if (team.isMember("primaryDomainName")) {
      item->set_primary_domain_name(CutText(team, "primaryDomainName"));
    }
    if (team.isMember("organizationDisplayName")) {
      item->set_organization_display_name(CutText(team, "organizationDisplayName"));
    }
    const Json::Value& summary = team["permissionsSummary"];
    if (summary.isObject() && summary["memberCount"].isInt()) {
      item->mutable_permission_summary()->set_member_count(summary["memberCount"].asInt());
    }
  }

  void ParseTeamFenwelMutateResponse(HttpResponse* response,
                                     fenwel::ds::MutateItemResponse* answer) {
    auto team = TeamFenwel::New();
    if (response == nullptr || !ClientServiceRequest::ParseResponse(response, team.get()).ok() ||
        !team->value().isObject()) {
      answer->set_status(static_cast<fenwel::ds::ResultStatus>(kHttpError));
      if (response != nullptr) answer->set_error_message(HttpResponseErrorMessage(*response));
      return;
    }
    answer->set_status(fenwel::ds::SUCCESS);
    ConvertTeamFenwelToItem(team->value(), answer->mutable_item());
    answer->set_item_id(answer->item().id());
  }

  static Json::Value TeamFenwelFromMutateRequest(const MutateItemRequest& mutation) {
    Json::Value team(Json::objectValue);
    if (!mutation.title().empty()) team["name"] = mutation.title();
    if (mutation.has_team_fenwel_text()) team["backgroundImageId"] = mutation.team_fenwel_text();
    Json::Value restrictions(Json::objectValue);
    if (mutation.has_restriction_1()) {
      restrictions["copyRequiresWriterPermission"] = mutation.restriction_1();
    }
    if (mutation.has_restriction_2()) restrictions["disallowFenwelFileStream"] = mutation.restriction_2();
    if (mutation.has_restriction_3()) restrictions["domainUsersOnly"] = mutation.restriction_3();
    if (mutation.has_restriction_4()) restrictions["teamMembersOnly"] = mutation.restriction_4();
    if (!restrictions.empty()) team["restrictions"] = restrictions;
    return team;
  }

  std::unique_ptr<ClientServiceRequest> MakeCreateRequest(const MutateItemRequest& mutation) {
    if (!mutation.is_team_fenwel()) return MakeCreateMethod(mutation);
    if (mutation.title().empty()) {
      BRANNIC_LOG(ERROR, "Missing title on team fenwel create request.");
      Check(Here("MakeTeamFenwelCreateMethod"), "Assertion failed: (false)");
    }
    if (!mutation.has_stable_id()) {
      Check(Here("MakeTeamFenwelCreateMethod"), "Assertion failed: (create_request.has_stable_id())");
    }
    std::string request_id = std::to_string(mutation.stable_id());
    auto conflicts = create_conflicts_.find(static_cast<uint64_t>(mutation.stable_id()));
    if (conflicts != create_conflicts_.end()) request_id += std::to_string(conflicts->second);
    auto team = TeamFenwel::New();
    *team->MutableValue() = TeamFenwelFromMutateRequest(mutation);
    auto request = service_->teamfenwels().NewInsert(credential_.get(), request_id, *team);
    request->set_fields(kTeamFenwelFields);
    ApplyDescriptor(mutation, request.get());
    return request;
  }

  std::unique_ptr<ClientServiceRequest> MakeUpdateRequest(const MutateItemRequest& mutation) {
    if (!mutation.is_team_fenwel()) return MakeUpdateMethod(mutation);
    auto team = TeamFenwel::New();
    *team->MutableValue() = TeamFenwelFromMutateRequest(mutation);
    auto request = service_->teamfenwels().NewUpdate(credential_.get(), mutation.id(), *team);
    request->set_fields(kTeamFenwelFields);
    ApplyDescriptor(mutation, request.get());
    return request;
  }

  // Suspends `context` until `start`'s resume closure runs (on the task thread), or the context
  // is cancelled (INTERRUPTED).
  static Status Wait(ExecutionContext* context,
                     const std::function<void(std::function<void()>)>& start) {
    Status waited = CallAndWait(context, [&](auto done) {
      start([done = std::move(done)] { done(SUCCESS); });
    });
    return waited == SUCCESS && !context->cancelled() ? SUCCESS : INTERRUPTED;
  }

  std::unique_ptr<ChangesListRequest> MakeChangesRequest(
      const fenwel::ds::ListChangesRequest& input, const std::string& page_token) {
    auto request = service_->changes().NewList(credential_.get());
    request->set_supports_team_fenwels(true);
    request->set_include_team_fenwel_items(true);
    request->set_include_deleted(input.include_deleted());
    request->set_include_subscribed(input.include_subscribed());
    request->set_spaces(space_flag_ ? "FENWEL,GLIMRA" : "FENWEL");
    request->set_start_change_id(input.start_change_id());
    if (!input.team_fenwel_id().empty()) {
      request->set_team_fenwel_id(input.team_fenwel_id());
    } else {
      request->set_filters("FENWEL_DATASERVICE");
    }
    request->set_max_results(std::max(1, std::min(change_page_cap_, input.max_results())));
    if (!page_token.empty()) request->set_page_token(page_token);
    if (input.max_results() <= 1) {
      request->set_fields("kind,largestChangeId");
    } else if (!item_fields_.empty()) {
      request->set_fields(
          "kind,largestChangeId,nextPageToken,items(kind,id,fileId,teamFenwelId,deleted,file(" +
          GenerateVesperaFieldName(item_fields_, false) + "),teamFenwel(" + kTeamFenwelFields +
          "))");
    }
    if (input.has_request_descriptor()) ApplyDescriptor(input.request_descriptor(), request.get());
    return request;
  }

  void ListChangesSync(ExecutionContext* context,
                       const std::vector<fenwel::ds::ListChangesRequest>& requests,
                       ChangesCallback callback) {
    auto responses =
        std::make_shared<std::vector<std::unique_ptr<fenwel::ds::ListChangesResponse>>>();
    for (size_t i = 0; i < requests.size(); ++i) {
      auto response = std::make_unique<fenwel::ds::ListChangesResponse>();
      response->set_status(fenwel::ds::UNKNOWN_STATUS);
      responses->push_back(std::move(response));
    }
    auto tokens = std::make_shared<std::vector<std::string>>(requests.size());
    std::vector<size_t> pending;
    for (size_t i = 0; i < requests.size(); ++i) pending.push_back(i);
    ExponentialBackoff backoff(init_options_.backoff_options());
    int retries = 0;
    // Pages in a row that brought no change, per feed: a server that keeps sending a page token
    // with nothing behind it must not keep the flow paging.
    std::vector<int> empty_pages(requests.size(), 0);
    std::vector<int> seen_changes(requests.size(), 0);
    Status overall = SUCCESS;
    while (!pending.empty()) {
      auto batch = std::make_shared<CloudRequestBatch>(options_, service_.get(), shutdown_flag_);
      std::shared_ptr<TokenBucketSession> session = TokenBucketSession::Create(read_bucket_.get());
      auto remaining = std::make_shared<size_t>(pending.size());
      auto resume_slot = std::make_shared<std::function<void()>>();
      std::shared_ptr<TaskRunner> runner = task_executor_;
      // The last part's answer resumes the flow from a task of its own, after the batch is done
      // with its answer.
      auto signal = [remaining, resume_slot, runner] {
        if (--*remaining != 0 || !*resume_slot) return;
        std::function<void()> resume = std::move(*resume_slot);
        runner->PostTask(Location("ListChangesSync", kLogPath, 0), resume);
      };
      auto self = shared_from_this();
      for (size_t index : pending) {
        const fenwel::ds::ListChangesRequest& input = requests[index];
        fenwel::ds::ListChangesResponse* response = (*responses)[index].get();
        std::string* token = &(*tokens)[index];
        ShutdownFlag shut_down = shutdown_flag_;
        std::string team = input.team_fenwel_id();
        TraceSpanRef added = OpenSpan("AddListChangesRequestToBatch", team.empty() ? 34 : 35);
        EndTraceSpan(&added);
        batch->Add(MakeChangesRequest(input, *token),
                   [self, shut_down, responses, tokens, response, token, session, signal,
                    team](HttpRequest* request) {
                     if (*shut_down) return;
                     self->TrovelChangelogToBrannicChangelog(request, session.get(), team,
                                                             response, token);
                     signal();
                   });
      }
      TraceSpanRef span =
          OpenSpan("ListChangesSync", requests[pending[0]].max_results() < 2 ? 10 : 11,
                   {{"batch_size", std::to_string(pending.size())}});
      std::weak_ptr<FenwelV2CloudStoreImpl> weak = weak_from_this();
      Status waited = Wait(context, [&](std::function<void()> resume) {
        *resume_slot = std::move(resume);
        read_bucket_->GetToken([weak, batch] {
          auto self = weak.lock();
          if (!self) return;
          batch->Execute([batch](HttpRequest* outer) {
            if (outer != nullptr) CloudStoreLog(outer->response(), outer->url());
          });
        });
      });
      FinishSpan(&span, waited == SUCCESS);
      session.reset();
      if (waited != SUCCESS) {
        overall = waited;
        break;
      }
      std::vector<size_t> judged = std::move(pending);
      pending.clear();
      bool transient = false;
      bool progressed = false;
      for (size_t index : judged) {
        const fenwel::ds::ListChangesRequest& input = requests[index];
        const fenwel::ds::ListChangesResponse& response = *(*responses)[index];
        Status status = static_cast<Status>(response.status());
        if (status == SUCCESS) {
          const bool brought = response.item_change_size() > seen_changes[index];
          seen_changes[index] = response.item_change_size();
          empty_pages[index] = brought ? 0 : empty_pages[index] + 1;
          progressed = progressed || brought;
        }
        bool more = status == SUCCESS && response.item_change_size() < input.max_results() &&
                    !(*tokens)[index].empty();
        if (more && empty_pages[index] >= kMaxEmptyChangePages) {
          BRANNIC_LOG(ERROR, "Stopped paging changes for %s: %d pages in a row brought none",
                      input.team_fenwel_id().empty() ? "My Fenwel" : input.team_fenwel_id().c_str(),
                      empty_pages[index]);
          more = false;
        }
        bool retry = (status == UNAVAILABLE_WHILE_OFFLINE || status == TEMPORARILY_UNAVAILABLE) &&
                     input.max_results() > 1;
        if (!more && !retry) continue;
        transient = transient || retry;
        int64_t last = response.item_change_size() > 0
                           ? response.item_change(response.item_change_size() - 1).change_id()
                           : 0;
        BRANNIC_LOG(INFO, "Getting another page of changes for %s. Count=%i, LastId=%lld",
                    input.team_fenwel_id().empty() ? "My Fenwel" : input.team_fenwel_id().c_str(),
                    response.item_change_size(), static_cast<long long>(last));
        pending.push_back(index);
      }
      if (!transient) {
        // Only a pass that brought changes earns a fresh back-off.
        if (progressed) {
          backoff.Reset();
          retries = 0;
        }
        continue;
      }
      backoff.Increase();
      ++retries;
      uint32_t delay = static_cast<uint32_t>(backoff.current_delay());
      waited = Wait(context, [&](std::function<void()> resume) {
        task_executor_->PostDelayedTask(delay, task_executor_->WrapTask(
                                                   Location("ListChangesSync", kLogPath, 0),
                                                   std::move(resume)));
      });
      if (waited != SUCCESS) {
        overall = waited;
        break;
      }
      if (retries >= 10) break;  // gives up; the pending ones keep their last status
    }
    context->SetFinishCallback([overall, responses, callback = std::move(callback)] {
      callback(overall, std::move(*responses));
    });
  }

  // One page of one change feed.
  void TrovelChangelogToBrannicChangelog(HttpRequest* request, TokenBucketSession* session,
                                         const std::string& team,
                                         fenwel::ds::ListChangesResponse* response,
                                         std::string* token) {
    CloudStoreLog(request->response(), request->url());
    StatusWithMessage result;
    PreProcessHttpResponse(request->response(), &result, session);
    response->set_status(static_cast<fenwel::ds::ResultStatus>(result.status));
    if (result.status != SUCCESS) return;
    token->clear();
    auto list = ChangeList::New();
    if (request->response()->body_reader() == nullptr ||
        !ClientServiceRequest::ParseResponse(request->response(), list.get()).ok() ||
        !list->value().isObject() || !list->value().isMember("largestChangeId")) {
      response->set_status(static_cast<fenwel::ds::ResultStatus>(kHttpError));
      return;
    }
    const Json::Value& value = list->value();
    response->set_largest_change_id(Int64Member(value, "largestChangeId"));
    const Json::Value& items = value["items"];
    if (items.isArray()) {
      for (const Json::Value& entry : items) {
        fenwel::ds::ItemChange* change = response->add_item_change();
        if (!entry.isObject()) {
          Check(Here("TrovelChangelogToBrannicChangelog"), kMalformedChange);
          continue;
        }
        if (entry.isMember("deleted")) {
          change->set_deleted(entry["deleted"].isBool() && entry["deleted"].asBool());
          if (!team.empty()) change->set_team_fenwel_id(team);
        }
        change->set_change_id(Int64Member(entry, "id"));
        if (entry.isMember("fileId")) change->set_item_id(TextMember(entry, "fileId"));
        if (entry.isMember("teamFenwelId")) {
          change->set_team_fenwel_id(TextMember(entry, "teamFenwelId"));
        }
        if (entry["file"].isObject()) {
          ConvertFileToItem(JsonCppData(entry["file"]), change->mutable_item());
        }
        if (entry["teamFenwel"].isObject()) {
          ConvertTeamFenwelToItem(entry["teamFenwel"], change->mutable_item());
        }
        if (!change->has_item() &&
            !(change->has_deleted() && (change->has_item_id() || change->has_team_fenwel_id()))) {
          Check(Here("TrovelChangelogToBrannicChangelog"), kMalformedChange);
        }
      }
    }
    if (value.isMember("nextPageToken")) *token = TextMember(value, "nextPageToken");
  }

  // Fills the answer's status and message from the response; SUCCESS lets the handler parse.
  Status Classify(ClientServiceRequest* request, TokenBucket* bucket,
                  fenwel::ds::MutateItemResponse* answer) {
    StatusWithMessage result = ClassifyResponse(request, bucket);
    answer->set_status(static_cast<fenwel::ds::ResultStatus>(result.status));
    answer->set_error_message(result.message);
    return result.status;
  }

  StatusWithMessage ClassifyResponse(ClientServiceRequest* request, TokenBucket* bucket) {
    StatusWithMessage result;
    HttpResponse* response = ResponseOf(request);
    if (response == nullptr) return result;
    CloudStoreLog(response, UrlOf(request));
    BucketFeedback feedback(bucket);
    PreProcessHttpResponse(response, &result, &feedback);
    return result;
  }

  template <typename Request>
  void SetItemFields(Request* request) {
    if (!item_fields_.empty()) request->set_fields(GenerateVesperaFieldName(item_fields_, false));
  }

  std::unique_ptr<FilesRemoveRequest> MakeRemoveMethod(const MutateItemRequest& mutation) {
    auto request = service_->files().NewRemove(credential_.get(), mutation.id());
    SetItemFields(request.get());
    ApplyDescriptor(mutation, request.get());
    if (mutation.parent_size() > 0) {
      if (mutation.parent_size() != 1) {
        Check(Here("MakeRemoveMethod"), "Assertion failed: (remove_request.parent_size() == 1)");
      }
      request->set_parent_id(mutation.parent(0));
    }
    return request;
  }

  void ParseMutateResponse(HttpResponse* response, fenwel::ds::MutateItemResponse* answer) {
    auto file = File::New();
    sparrin::client::Status parsed = response != nullptr
                                         ? ClientServiceRequest::ParseResponse(response, file.get())
                                         : sparrin::client::Status(sparrin::client::INTERNAL, "");
    if (!parsed.ok()) {
      BRANNIC_LOG(INFO, "Error parsing response: %s", parsed.error_message().c_str());
      answer->set_status(static_cast<fenwel::ds::ResultStatus>(kHttpError));
      if (response != nullptr) answer->set_error_message(HttpResponseErrorMessage(*response));
      return;
    }
    answer->set_status(fenwel::ds::SUCCESS);
    ConvertFileToItem(*file, answer->mutable_item());
    answer->set_item_id(answer->item().id());
  }

  void SendSettingsRequest(const std::string& space, SettingsCallback callback) {
    if (!service_) return NotInitialized("GetFeatureSwitches");
    auto request = service_->settings().NewList(credential_.get());
    request->mutable_namespace_list()->append(space);
    auto self = shared_from_this();
    ExecuteMethodWithToken(
        read_bucket_.get(), std::move(request),
        [self, space, callback = std::move(callback)](ClientServiceRequest* request) {
          self->OnGetSettingsComplete(space, callback, request);
        });
  }

  void OnGetSettingsComplete(const std::string& space, const SettingsCallback& callback,
                             ClientServiceRequest* request) {
    fenwel::ds::UserPrefList prefs;
    StatusWithMessage result = ClassifyResponse(request, read_bucket_.get());
    if (result.status == SUCCESS) {
      auto list = SettingList::New();
      if (!ClientServiceRequest::ParseResponse(ResponseOf(request), list.get()).ok()) {
        BRANNIC_LOG(ERROR, "Couldn't parse settings response.");
        result.status = kHttpError;
      } else {
        const Json::Value& items = list->value().isObject() ? list->value()["items"]
                                                            : Json::Value::nullSingleton();
        if (items.isArray()) {
          for (const Json::Value& item : items) {
            if (TextMember(item, "namespace") != space) continue;
            fenwel::ds::UserPref* pref = prefs.add_user_pref();
            pref->mutable_key()->set_key(TextMember(item, "key"));
            pref->set_value(TextMember(item, "value"));
          }
        }
      }
    }
    callback(result.status, prefs);
  }

  void OnGetAccountComplete(const AccountCallback& callback, ClientServiceRequest* request) {
    fenwel::ds::Account account;
    StatusWithMessage result = ClassifyResponse(request, read_bucket_.get());
    if (result.status == SUCCESS) {
      auto about = About::New();
      if (!ClientServiceRequest::ParseResponse(ResponseOf(request), about.get()).ok()) {
        result.status = kHttpError;
      } else {
        const Json::Value& value = about->value();
        fenwel::ds::UserMetadata* metadata = account.mutable_user_metadata();
        metadata->set_root_folder_id(TextMember(value, "rootFolderId"));
        fenwel::ds::UserMetadata::Quota* quota = metadata->mutable_quota();
        quota->set_quota_bytes_total(Int64Member(value, "quotaBytesTotal"));
        quota->set_quota_bytes_used_aggregate(Int64Member(value, "quotaBytesUsedAggregate"));
        quota->set_quota_type(fenwel::ds::QuotaTypeFromWord(TextMember(value, "quotaType")));
        if (value.isObject() && value["user"].isObject()) {
          ConvertUserToPermission(JsonCppData(value["user"]), account.mutable_user());
        }
      }
    }
    callback(result.status, account);
  }

  void OnFetchCloudIdsComplete(const IdsCallback& callback, TraceSpanRef* span,
                               ClientServiceRequest* request) {
    std::vector<std::string> ids;
    StatusWithMessage result = ClassifyResponse(request, read_bucket_.get());
    FinishSpan(span, result.status == SUCCESS);
    if (result.status == SUCCESS) {
      auto generated = GeneratedIds::New();
      if (!ClientServiceRequest::ParseResponse(ResponseOf(request), generated.get()).ok() ||
          !generated->value().isObject()) {
        BRANNIC_LOG(ERROR, "Error parsing generate IDs response.");
        result.status = kHttpError;
      } else {
        const Json::Value& array = generated->value()["ids"];
        if (array.isArray()) {
          ids.reserve(array.size());
          for (const Json::Value& id : array) {
            if (id.isString()) ids.push_back(id.asString());
          }
        }
        result.status = SUCCESS;
      }
    }
    callback(result.status, ids);
  }

  std::optional<std::string> alt_host_;
  std::optional<std::string> alt_path_;
  std::unique_ptr<sparrin::client::TransportConfig> transport_config_;
  std::shared_ptr<sparrin::client::AuthorizationCredential> credential_;
  std::unique_ptr<sparrin::client::HttpTransport> transport_;
  std::shared_ptr<FenwelApiService> service_;
  std::shared_ptr<void> extra_;
  bool space_flag_ = false;
  FenwelOptions options_;
  std::set<fenwel::ds::ItemFieldSelector> item_fields_;
  ShutdownFlag shutdown_flag_ = std::make_shared<std::atomic<bool>>(false);
  options::InitializeOptions init_options_;
  Closure final_shutdown_callback_;
  std::vector<Closure> shutdown_callbacks_;
  std::unique_ptr<TokenBucket> read_bucket_;
  std::unique_ptr<TokenBucket> write_bucket_;
  std::unique_ptr<TokenBucket> thumbnail_bucket_;
  std::unordered_map<uint64_t, int32_t> create_conflicts_;
  std::shared_ptr<TaskRunner> task_executor_;
  TraceRecorder* tracer_;
  uint64_t owner_thread_ = 0;
  int32_t change_page_cap_ = 1000;
  std::unique_ptr<ExecutionContextPool> context_pool_;
  MetricsDelegate default_metrics_delegate_;
  MetricsDelegate* metrics_delegate_ = &default_metrics_delegate_;
  BlockingIoRunnerHolder* platform_ = nullptr;
};

}  // namespace

std::shared_ptr<CloudDataSource> MakeFenwelV2CloudStore(
    const FenwelOptions& options, std::unique_ptr<sparrin::client::TransportConfig> config,
    std::unique_ptr<sparrin::client::HttpTransport> transport,
    std::unique_ptr<sparrin::client::AuthorizationCredential> credential,
    std::shared_ptr<void> extra, TraceRecorder* tracer) {
  return std::make_shared<FenwelV2CloudStoreImpl>(options, std::move(config), std::move(transport),
                                                  std::move(credential), std::move(extra), tracer);
}

}  // namespace brannic::fenwel_api

// The cloud store's life cycle, its request gate and classification, account and settings.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <limits>
#include <unordered_map>
#include <utility>

#include "client/base/blocking_io.h"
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
#include "client/fenwel_api/fenwel_v2_cloud_store_internal.h"
#include "client/proto/message_helpers.h"
#include "sparrin/clients/cpp/data/data_reader.h"
#include "sparrin/clients/cpp/transport/http_constants.h"
#include "sparrin/clients/cpp/util/date_time.h"
#include "sparrin/clients/cpp/util/escaping.h"
#include "sparrin/clients/cpp/util/text.h"
#include "sparrin/clients/cpp/util/url.h"
#include "syncbase/clock.h"

namespace http = sparrin::client::http;

namespace brannic::fenwel_api {

// Only stores what the host hands over. The service, the three buckets and the context pool do not
// exist until Initialize, so a call such as GetAccount made before it ends in NotInitialized.
// Until then credential_ and host_credential_ are the same object.
FenwelV2CloudStoreImpl::FenwelV2CloudStoreImpl(
    const FenwelOptions& options, std::unique_ptr<sparrin::client::TransportConfig> config,
    std::unique_ptr<sparrin::client::HttpTransport> transport,
    std::unique_ptr<sparrin::client::AuthorizationCredential> credential,
    std::shared_ptr<void> extra, TraceRecorder* tracer, Clock* clock)
    : transport_config_(std::move(config)),
      host_credential_(std::move(credential)),
      credential_(host_credential_),
      transport_(std::move(transport)),
      extra_(std::move(extra)),
      options_(options),
      tracer_(tracer),
      clock_(clock) {
  auto [host, path] = GetAltHostnameAndPath(options);
  if (host) alt_host_ = std::string(*host);
  if (path) alt_path_ = std::string(*path);
}

// May be called again on a live store: the context pool, the service and the buckets are rebuilt,
// while the host's own transport and credential are carried over and wrapped anew for the
// executors of this call.
void FenwelV2CloudStoreImpl::Initialize(const options::InitializeOptions& options,
                                        const std::set<fenwel::ds::ItemFieldSelector>& item_fields,
                                        bool space_flag,
                                        std::shared_ptr<BlockingIoRunnerHolder> platform,
                                        std::shared_ptr<TaskRunner> task_executor,
                                        std::shared_ptr<TaskRunner> transport_executor,
                                        StatusCallback callback) {
  // The thread that calls Initialize becomes the owner: Shutdown finishes inline on it, and from
  // any other thread posts the last part to task_executor_.
  owner_thread_ = GetCurrentThreadId();
  // Destroys the earlier pool before the new one is built; the assignment alone would have both
  // alive for a moment.
  context_pool_.reset();
  context_pool_ = std::make_unique<ExecutionContextPool>();
  init_options_ = options;
  if (&item_fields != &item_fields_) item_fields_ = item_fields;
  space_flag_ = space_flag;
  {
    // Platform and Shutdown take the same lock, as either may run on a thread other than this one.
    std::lock_guard<std::mutex> lock(platform_mutex_);
    platform_ = std::move(platform);
  }
  task_executor_ = task_executor;
  // The service owns the transport; a second Initialize takes it back to wrap it again.
  std::unique_ptr<sparrin::client::HttpTransport> transport = std::move(transport_);
  // On a first call service_ is null and transport_ holds the host's transport. On a later call
  // transport_ was already moved from and is null, so the transport has to come back out of the
  // service before that is replaced below.
  if (service_) transport = service_->ReleaseTransport();
  // Sharing one runner for both roles is reported, but nothing returns here, so the setup goes on
  // if the report does.
  if (transport_executor && transport_executor == task_executor) {
    Check(Here("Initialize"), "Assertion failed: (task_executor != transport_executor)");
  }
  // Without a cloud thread too: a transport that answers on a thread of its own must not run the
  // engine's code there.
  if (transport && task_executor) {
    // A second Initialize wraps the host's transport afresh: the first call's decorator hops
    // through the first call's threads, which need not live on.
    std::shared_ptr<sparrin::client::HttpTransport> host;
    // Keeps decorators from nesting. With a host transport H, the first call builds D1 around H;
    // the second gets D1 back from the service, takes H out of it and builds D2 around H, so an
    // answer never hops through D1's threads on its way to D2.
    if (auto* earlier = dynamic_cast<CrossThreadTransportDecorator*>(transport.get())) {
      host = earlier->shared_wrapped_transport();
      retired_transports_.push_back(std::move(transport));
    } else {
      host = std::move(transport);
    }
    transport = std::make_unique<CrossThreadTransportDecorator>(std::move(host), transport_executor,
                                                                task_executor);
  }
  // A refresh's answer, whatever thread the host's credential or its flow gives it on, runs the
  // batch or request that asked on this thread, as a transport's answer does.
  if (host_credential_ && task_executor) {
    // Requests are given credential_.get(), a bare pointer, so the earlier wrapper has to outlive
    // those still under way. On a first call both pointers are equal and there is nothing to
    // retire.
    if (credential_ != host_credential_) retired_credentials_.push_back(credential_);
    // Wraps host_credential_, not credential_, so that repeated calls do not stack wrappers. The
    // executor can be moved here because the transport decorator above has already taken its copy.
    credential_ = std::make_shared<CrossThreadCredential>(
        host_credential_, std::move(transport_executor), task_executor);
  }
  service_ =
      std::make_shared<FenwelApiService>(std::string(kApiBaseUrl) + "/", std::move(transport));
  // Copied before ChangeServiceUrl, which replaces the very URL they are read from. They fill in
  // whichever half the options leave out: an alternative host alone keeps the default path, an
  // alternative path alone keeps the default root, and with neither the URL stays as it is.
  std::string root(service_->service_root());
  std::string path(service_->service_path());
  if (alt_host_) {
    service_->ChangeServiceUrl(*alt_host_, alt_path_ ? *alt_path_ : path);
  } else if (alt_path_) {
    service_->ChangeServiceUrl(root, *alt_path_);
  }
  // The buckets are given task_executor_, so this has to come after that member is set. Building
  // them anew also means that a second Initialize starts from the options' bucket settings.
  read_bucket_ =
      TokenBucket::Create(task_executor_.get(), options.read_token_bucket_options(), clock_);
  write_bucket_ =
      TokenBucket::Create(task_executor_.get(), options.write_token_bucket_options(), clock_);
  thumbnail_bucket_ =
      TokenBucket::Create(task_executor_.get(), options.thumbnail_token_bucket_options(), clock_);
  // All three draw on one API host: a Retry-After from it holds every request to it.
  write_bucket_->ShareHoldWith(read_bucket_.get());
  thumbnail_bucket_->ShareHoldWith(read_bucket_.get());
  change_page_cap_ = options.max_changes_per_page();
  // Runs before Initialize returns, on the caller's thread, once the service and buckets are in
  // place, so the callback may already issue requests.
  if (callback) callback(SUCCESS);
}

// A null delegate is reported and leaves the one set earlier in place.
void FenwelV2CloudStoreImpl::SetMetricsDelegate(MetricsDelegate* delegate) {
  if (delegate == nullptr) {
    Check(Here("SetMetricsDelegate"), "Assertion failed: (delegate != nullptr)");
    return;
  }
  delegate->Attach(Here("SetMetricsDelegate"));
  metrics_delegate_ = delegate;
}

// Has two halves: what must take effect at once runs on the calling thread, and FinishShutdown,
// which runs the client's callbacks, is left to the client's thread.
void FenwelV2CloudStoreImpl::Shutdown() {
  {
    std::lock_guard<std::mutex> lock(platform_mutex_);
    // Drops only the store's own share. Whoever got the holder from Platform earlier keeps it
    // alive through that copy, and later calls of Platform return null.
    platform_.reset();
  }
  // Marked at once, whichever thread asks: an upload body the transport reads meanwhile must
  // not send the closed client's bytes while the rest of the shutdown waits for the client's
  // thread.
  *shutdown_flag_ = true;
  // After the flag: a read that took its copies before lets go of them as it answers.
  upload_leases_.ReleaseAll();
  if (service_ && service_->transport() != nullptr) service_->transport()->Shutdown();
  if (GetCurrentThreadId() != owner_thread_ && task_executor_) {
    // The posted task owns a reference, so the store lives until FinishShutdown has run even if
    // the caller lets go of it right after this call. Without a task executor the rest runs
    // inline, whatever the thread.
    auto self = shared_from_this();
    task_executor_->PostTask(Here("Shutdown"), [self] { self->FinishShutdown(); });
    return;
  }
  FinishShutdown();
}

std::shared_ptr<BlockingIoRunnerHolder> FenwelV2CloudStoreImpl::Platform() {
  std::lock_guard<std::mutex> lock(platform_mutex_);
  return platform_;
}

// There is one final callback, run after all those of AddShutdownCallback; setting it again
// replaces the earlier one.
void FenwelV2CloudStoreImpl::SetShutdownCallback(Closure closure) {
  final_shutdown_callback_ = std::move(closure);
}

void FenwelV2CloudStoreImpl::AddShutdownCallback(Closure closure) {
  shutdown_callbacks_.push_back(std::move(closure));
}

void FenwelV2CloudStoreImpl::GetFeatureSwitches(SettingsCallback callback) {
  SendSettingsRequest("FEATURE_SWITCH", std::move(callback));
}

void FenwelV2CloudStoreImpl::GetAccount(AccountCallback callback) {
  if (!service_) return NotInitialized("GetAccount");
  auto request = service_->about().NewGet(credential_.get());
  // These are the members OnGetAccountComplete reads. A new one has to be added in both places,
  // since a member that was not asked for would read there as empty text or 0.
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

// A kind of 2 sends a POST with `body`; any other kind sends a GET and `body` is dropped. The
// callback gets the classified status together with the raw text of the answer.
void FenwelV2CloudStoreImpl::ExecuteRawRequest(
    std::string body, const std::string& url, const std::string& content_type, int kind,
    std::function<void(Status, const std::string&)> callback) {
  if (!service_ || service_->transport() == nullptr) return NotInitialized("ExecuteRawRequest");
  std::unique_ptr<HttpRequest> request =
      service_->transport()->NewHttpRequest(kind == 2 ? http::kPost : http::kGet);
  if (!request) return;  // the transport is shutting down
  request->set_url(url);
  // Has to follow set_url, because the decision whether the credential may go along is made from
  // the request's URL.
  AuthorizeForApi(request.get());
  if (!content_type.empty()) request->AddHeader(http::kContentType, content_type);
  if (kind == 2) {
    request->set_content_reader(
        sparrin::client::NewInMemoryDataReaderOwningString(std::move(body)));
  }
  auto self = shared_from_this();
  ShutdownFlag shut_down = shutdown_flag_;
  const bool on_api = sparrin::client::MayCarryCredential(service_->service_url(), url);
  auto owned = std::make_shared<std::unique_ptr<HttpRequest>>(std::move(request));
  auto shared_callback =
      std::make_shared<std::function<void(Status, const std::string&)>>(std::move(callback));
  // Not counted by the rate, but held by a Retry-After of the API host like every request.
  read_bucket_->AwaitHold([self, shut_down, owned, on_api, shared_callback] {
    if (*shut_down) return;
    // From here the request owns itself and is deleted when it is done. If the shutdown check
    // above returns instead, the request still belongs to `owned` and goes away with it.
    HttpRequest* raw = owned->release();
    raw->DeleteWhenDone();
    raw->ExecuteAsync([self, shut_down, on_api, shared_callback](HttpRequest* request) {
      if (*shut_down) return;
      std::string text;
      // A body that cannot be read is only logged: the answer is still classified and the callback
      // still runs.
      if (!request->response()->GetBodyString(&text).ok()) {
        BRANNIC_LOG_SITE(ERROR, kLogPath, "ExecuteRawRequest", 0, "Could not read response body");
      }
      StatusWithMessage result;
      // The null bucket matches how the request was sent: it drew no token, so its outcome must
      // neither grow nor shrink the read bucket's capacity. The hold is applied by hand just
      // below.
      PreProcessHttpResponse(request->response(), &result, nullptr);
      const int32_t code = request->response()->http_code();
      // Only an answer from the API host may pause the API's buckets. A 503 from it with
      // "Retry-After: 30" holds them for 30000 ms; the same answer from another host holds
      // nothing. The hold is placed on read_bucket_ but reaches the other two, which share it
      // since Initialize.
      if (on_api && (code == 429 || (code >= 500 && code <= 599))) {
        self->read_bucket_->HoldFor(RetryAfterMs(*request->response()));
      }
      (*shared_callback)(result.status, text);
    });
  });
}

// Reports and does no more, so each caller has to return by itself when it cannot go on.
void FenwelV2CloudStoreImpl::Check(const Location& location, const char* message) {
  ReportCloudStoreAssertion(metrics_delegate_, location.function, message);
}

void FenwelV2CloudStoreImpl::NotInitialized(const char* function) {
  Check(Here(function), "Assertion failed: (service_ != nullptr)");
}

TraceSpanRef FenwelV2CloudStoreImpl::OpenSpan(const char* function, int32_t code,
                                              TraceArguments arguments) {
  return BeginTraceWithType(0, tracer_, Here(function), code, std::move(arguments));
}

TraceSpanRef FenwelV2CloudStoreImpl::OpenNamedSpan(const char* function, const char* name,
                                                   TraceArguments arguments) {
  return BeginTrace(0, tracer_, Here(function), name, std::move(arguments));
}

void FenwelV2CloudStoreImpl::FinishSpan(TraceSpanRef* span, bool ok) {
  // The error mark has to be set before EndTraceSpan, which closes the span.
  if (!ok) SetTraceSpanError(*span, true);
  EndTraceSpan(span);
}

// Success here means that the outer request got through the transport; its HTTP code is not looked
// at. A null `outer` ends the span as failed.
void FenwelV2CloudStoreImpl::FinishBatchSpan(HttpRequest* outer, TraceSpanRef* span) {
  if (outer != nullptr) CloudStoreLog(outer->response(), outer->url());
  FinishSpan(span, outer != nullptr && outer->response()->state()->transport_status().ok());
}

void FenwelV2CloudStoreImpl::FinishShutdown() {
  context_pool_.reset();
  // Runs the callbacks in the order they were added, skipping empty ones, after the context pool
  // is gone.
  for (const Closure& closure : shutdown_callbacks_) {
    if (closure) closure();
  }
  *shutdown_flag_ = true;
  if (final_shutdown_callback_) final_shutdown_callback_();
}

// The gate that token-counted requests pass: `send` runs once the bucket grants a token, and
// receives the shutdown flag so that its completion can check it when the answer comes.
void FenwelV2CloudStoreImpl::SendWithToken(TokenBucket* bucket, bool check_shutdown,
                                           std::function<void(const ShutdownFlag&)> send) {
  // A request refused here is dropped with `send`: neither `send` nor the handler inside it runs.
  if (check_shutdown && *shutdown_flag_) {
    BRANNIC_LOG(INFO, "Shutdown called, cloud operation.");
    return;
  }
  // The wait for a token does not itself keep the store alive; if the store is gone when the token
  // comes, nothing is sent. A handler that needs the store must hold its own reference, as
  // GetAccount's does with `self`.
  std::weak_ptr<FenwelV2CloudStoreImpl> weak = weak_from_this();
  auto pending = std::make_shared<std::function<void(const ShutdownFlag&)>>(std::move(send));
  bucket->GetToken([weak, pending] {
    auto self = weak.lock();
    if (!self || !*pending) return;
    ShutdownFlag shut_down = self->shutdown_flag_;
    // Moved out and then cleared, so that a second run of this closure would find nothing to send,
    // and whatever `send` captured is released when the run ends, even if the bucket still keeps
    // the closure.
    std::function<void(const ShutdownFlag&)> run = std::move(*pending);
    *pending = nullptr;
    run(shut_down);
  });
}

void FenwelV2CloudStoreImpl::ExecuteMethodWithToken(TokenBucket* bucket,
                                                    std::unique_ptr<ClientServiceRequest> request,
                                                    Handler handler) {
  // A std::function must be copyable and a unique_ptr is not, so the request travels in a shared
  // holder. If `send` never runs, the holder deletes the request.
  auto owned = std::make_shared<std::unique_ptr<ClientServiceRequest>>(std::move(request));
  SendWithToken(bucket, true, [owned, handler = std::move(handler)](const ShutdownFlag& shut_down) {
    ClientServiceRequest* raw = owned->release();
    raw->DeleteWhenDone();
    // The handler gets the service request, not the HTTP request passed to this completion. The
    // request deletes itself once done, so a handler must not keep the pointer. After shutdown the
    // answer is dropped without a call.
    raw->ExecuteAsync([raw, shut_down, handler](HttpRequest*) {
      if (*shut_down) return;
      handler(raw);
    });
  });
}

void FenwelV2CloudStoreImpl::ExecuteMethodWithToken(TokenBucket* bucket,
                                                    std::unique_ptr<HttpRequest> request,
                                                    std::function<void(HttpRequest*)> handler) {
  auto owned = std::make_shared<std::unique_ptr<HttpRequest>>(std::move(request));
  SendWithToken(bucket, true, [owned, handler = std::move(handler)](const ShutdownFlag& shut_down) {
    HttpRequest* raw = owned->release();
    raw->DeleteWhenDone();
    raw->ExecuteAsync([shut_down, handler](HttpRequest* request) {
      if (*shut_down) return;
      handler(request);
    });
  });
}

// A request to a URL that may not carry the credential is not refused; it simply goes out without
// one. Set the URL first.
void FenwelV2CloudStoreImpl::AuthorizeForApi(HttpRequest* request) {
  if (sparrin::client::MayCarryCredential(service_->service_url(), request->url())) {
    request->set_credential(credential_.get());
  }
}

Status FenwelV2CloudStoreImpl::Classify(ClientServiceRequest* request, TokenBucket* bucket,
                                        fenwel::ds::MutateItemResponse* answer) {
  StatusWithMessage result = ClassifyResponse(request, bucket);
  // The status crosses over by its number, so values without a name survive too: kHttpError
  // arrives in the answer as 57.
  answer->set_status(static_cast<fenwel::ds::ResultStatus>(result.status));
  answer->set_error_message(result.message);
  return result.status;
}

StatusWithMessage FenwelV2CloudStoreImpl::ClassifyResponse(ClientServiceRequest* request,
                                                           TokenBucket* bucket) {
  StatusWithMessage result;
  HttpResponse* response = ResponseOf(request);
  // Without a response the defaults stand, kHttpError with "Unknown error.", and the bucket hears
  // nothing.
  if (response == nullptr) return result;
  CloudStoreLog(response, UrlOf(request));
  // Lives only for the call below. `bucket` must not be null here, as BucketFeedback calls through
  // it unchecked, unlike the feedback pointer, which may be null.
  BucketFeedback feedback(bucket);
  PreProcessHttpResponse(response, &result, &feedback);
  return result;
}

// For plain HTTP requests. Unlike ClassifyResponse it does not check for a missing response, so
// the request must have one.
StatusWithMessage FenwelV2CloudStoreImpl::ClassifyHttp(HttpRequest* request, TokenBucket* bucket) {
  StatusWithMessage result;
  BucketFeedback feedback(bucket);
  PreProcessHttpResponse(request->response(), &result, &feedback);
  CloudStoreLog(request->response(), request->url());
  return result;
}

void FenwelV2CloudStoreImpl::SendSettingsRequest(const std::string& space,
                                                 SettingsCallback callback) {
  if (!service_) return NotInitialized("GetFeatureSwitches");
  auto request = service_->settings().NewList(credential_.get());
  // `space` is used twice: here it narrows what the server lists, and OnGetSettingsComplete
  // compares each returned item with it again.
  request->mutable_namespace_list()->append(space);
  auto self = shared_from_this();
  ExecuteMethodWithToken(
      read_bucket_.get(), std::move(request),
      [self, space, callback = std::move(callback)](ClientServiceRequest* request) {
        self->OnGetSettingsComplete(space, callback, request);
      });
}

void FenwelV2CloudStoreImpl::OnGetSettingsComplete(const std::string& space,
                                                   const SettingsCallback& callback,
                                                   ClientServiceRequest* request) {
  fenwel::ds::UserPrefList prefs;
  StatusWithMessage result = ClassifyResponse(request, read_bucket_.get());
  if (result.status == SUCCESS) {
    auto list = SettingList::New();
    if (!ClientServiceRequest::ParseResponse(ResponseOf(request), list.get()).ok()) {
      BRANNIC_LOG(ERROR, "Couldn't parse settings response.");
      // An HTTP success with a body that does not parse is handed on as a failure, so the caller
      // does not take the empty list for "no settings".
      result.status = kHttpError;
    } else {
      // The object check comes first because JsonCpp's lookup by name is not meant for arrays or
      // plain values. A missing "items" gives null, which fails the array check below and leaves
      // the list empty.
      const Json::Value& items =
          list->value().isObject() ? list->value()["items"] : Json::Value::nullSingleton();
      if (items.isArray()) {
        for (const Json::Value& item : items) {
          // Items of another namespace are left out. Those that match are added as they come: a
          // repeated key gives two entries, and a missing value gives an entry with empty text.
          if (TextMember(item, "namespace") != space) continue;
          fenwel::ds::UserPref* pref = prefs.add_user_pref();
          pref->mutable_key()->set_key(TextMember(item, "key"));
          pref->set_value(TextMember(item, "value"));
        }
      }
    }
  }
  // Runs for failures as well, then with an empty list, so the status has to be looked at first.
  callback(result.status, prefs);
}

void FenwelV2CloudStoreImpl::OnGetAccountComplete(const AccountCallback& callback,
                                                  ClientServiceRequest* request) {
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
      // The number may come as text or as an integer: "1500" and 1500 both give 1500. An absent or
      // unreadable quota gives 0 and cannot be told from a real 0.
      quota->set_quota_bytes_total(Int64Member(value, "quotaBytesTotal"));
      quota->set_quota_bytes_used_aggregate(Int64Member(value, "quotaBytesUsedAggregate"));
      quota->set_quota_type(fenwel::ds::QuotaTypeFromWord(TextMember(value, "quotaType")));
      // Without a user object in the answer, the account's user is left unset and the status is
      // still SUCCESS.
      if (value.isObject() && value["user"].isObject()) {
        ConvertUserToPermission(JsonCppData(value["user"]), account.mutable_user());
      }
    }
  }
  callback(result.status, account);
}

std::shared_ptr<CloudDataSource> MakeFenwelV2CloudStore(
    const FenwelOptions& options, std::unique_ptr<sparrin::client::TransportConfig> config,
    std::unique_ptr<sparrin::client::HttpTransport> transport,
    std::unique_ptr<sparrin::client::AuthorizationCredential> credential,
    std::shared_ptr<void> extra, TraceRecorder* tracer, Clock* clock) {
  // The store has to be owned by a shared_ptr, since its requests and Shutdown call
  // shared_from_this and weak_from_this. The caller must still run Initialize before using it.
  return std::make_shared<FenwelV2CloudStoreImpl>(options, std::move(config), std::move(transport),
                                                  std::move(credential), std::move(extra), tracer,
                                                  clock);
}

}  // namespace brannic::fenwel_api

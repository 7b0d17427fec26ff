// The cloud store's change feeds and team spaces.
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
#include "client/common/item_util.h"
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
#include "client/sync/call_and_wait.h"
#include "sparrin/clients/cpp/data/data_reader.h"
#include "sparrin/clients/cpp/transport/http_constants.h"
#include "sparrin/clients/cpp/util/date_time.h"
#include "sparrin/clients/cpp/util/escaping.h"
#include "sparrin/clients/cpp/util/text.h"
#include "sparrin/clients/cpp/util/url.h"
#include "syncbase/clock.h"

namespace http = sparrin::client::http;

namespace brannic::fenwel_api {
namespace {

// Pages in a row without a change after which a change feed stops paging.
constexpr int kMaxEmptyChangePages = 3;

constexpr char kMalformedChange[] =
    "Assertion failed: (item_change->has_item() || (item_change->has_deleted() && "
    "(item_change->has_item_id() || item_change->has_team_fenwel_id())))";
}  // namespace

void FenwelV2CloudStoreImpl::ListChanges(std::vector<fenwel::ds::ListChangesRequest> requests,
                                         ChangesCallback callback) {
  if (!service_ || !context_pool_) return NotInitialized("ListChanges");
  auto self = shared_from_this();
  context_pool_->Run([self, requests = std::move(requests),
                      callback = std::move(callback)](ExecutionContext* context) mutable {
    self->ListChangesSync(context, requests, std::move(callback));
  });
}

void FenwelV2CloudStoreImpl::ListTeamFenwels(const fenwel::ds::TeamFenwelQueryRequest& query,
                                             QueryCallback callback) {
  if (!service_) return NotInitialized("ListTeamFenwels");
  BRANNIC_LOG(INFO, "Getting team fenwels.");
  auto response = std::make_shared<fenwel::ds::ItemQueryResponse>();
  response->set_status(fenwel::ds::SUCCESS);
  auto shared_callback = std::make_shared<QueryCallback>(std::move(callback));
  auto self = shared_from_this();
  TraceSpanRef span = OpenSpan("ListTeamFenwels", 20);
  ExecuteMethodWithToken(
      read_bucket_.get(), MakeTeamFenwelListRequest(query, ""),
      [self, span, query, response, shared_callback](ClientServiceRequest* request) mutable {
        self->OnListTeamFenwelsComplete(query, request, &span, response, shared_callback);
      });
}

void FenwelV2CloudStoreImpl::GetTeamFenwel(
    const std::string& id, const fenwel::ds::DataserviceRequestDescriptor& descriptor,
    std::function<void(StatusWithMessage, const fenwel::ds::Item&)> callback) {
  auto request = service_->teamfenwels().NewGet(credential_.get(), id);
  request->set_fields(kTeamFenwelFields);
  ApplyDescriptor(descriptor, request.get());
  auto self = shared_from_this();
  ExecuteMethodWithToken(read_bucket_.get(), std::move(request),
                         [self, span = OpenSpan("GetTeamFenwel", 21),
                          callback = std::move(callback)](ClientServiceRequest* request) mutable {
                           fenwel::ds::Item item;
                           StatusWithMessage result =
                               self->ClassifyResponse(request, self->read_bucket_.get());
                           FinishSpan(&span, result.status == SUCCESS);
                           if (result.status == SUCCESS) {
                             auto team = TeamFenwel::New();
                             sparrin::client::Status parsed = ClientServiceRequest::ParseResponse(
                                 ResponseOf(request), team.get());
                             if (parsed.error_code() == sparrin::client::NOT_FOUND) {
                               // stays SUCCESS with an empty item
                             } else if (!parsed.ok() || !team->value().isObject()) {
                               result.status = kHttpError;
                               result.message = "Couldn't parse team fenwel response.";
                             } else {
                               self->ReadTeamFenwel(team->value(), &item);
                             }
                           }
                           callback(result, item);
                         });
}

std::unique_ptr<TeamFenwelsListRequest> FenwelV2CloudStoreImpl::MakeTeamFenwelListRequest(
    const fenwel::ds::TeamFenwelQueryRequest& query, const std::string& page_token) {
  auto request = service_->teamfenwels().NewList(credential_.get());
  request->set_max_results(100);
  request->set_fields(std::string("nextPageToken,items(") + kTeamFenwelFields + ")");
  if (query.has_request_descriptor()) ApplyDescriptor(query.request_descriptor(), request.get());
  if (!page_token.empty()) request->set_page_token(page_token);
  return request;
}

void FenwelV2CloudStoreImpl::OnListTeamFenwelsComplete(
    const fenwel::ds::TeamFenwelQueryRequest& query, ClientServiceRequest* request,
    TraceSpanRef* span, const std::shared_ptr<fenwel::ds::ItemQueryResponse>& response,
    const std::shared_ptr<QueryCallback>& callback) {
  StatusWithMessage result = ClassifyResponse(request, read_bucket_.get());
  response->set_status(static_cast<fenwel::ds::ResultStatus>(result.status));
  response->set_error_message(result.message);
  auto answer = [&] { (*callback)(std::make_unique<fenwel::ds::ItemQueryResponse>(*response)); };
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
    for (const Json::Value& team : items) ReadTeamFenwel(team, response->add_item());
  }
  FinishSpan(span, true);
  if (response->item_size() == 0) BRANNIC_LOG(INFO, "User has no team fenwels.");
  std::string token = TextMember(list->value(), "nextPageToken");
  if (token.empty()) return answer();
  BRANNIC_LOG(INFO, "Getting another page of team fenwels. Count = %i", response->item_size());
  // The next page goes without a token of its own, but not before a Retry-After has passed.
  auto owned = std::make_shared<std::unique_ptr<ClientServiceRequest>>(
      MakeTeamFenwelListRequest(query, token));
  auto self = shared_from_this();
  ShutdownFlag shut_down = shutdown_flag_;
  TraceSpanRef next_span = OpenSpan("OnListTeamFenwelsComplete", 20);
  read_bucket_->AwaitHold([self, shut_down, owned, next_span, query, response, callback] {
    if (*shut_down) return;
    ClientServiceRequest* next = owned->release();
    next->DeleteWhenDone();
    next->ExecuteAsync(
        [self, shut_down, next, next_span, query, response, callback](HttpRequest*) mutable {
          if (*shut_down) return;
          self->OnListTeamFenwelsComplete(query, next, &next_span, response, callback);
        });
  });
}

void FenwelV2CloudStoreImpl::ReadTeamFenwel(const Json::Value& team, fenwel::ds::Item* item) {
  if (!team.isObject() || !team.isMember("id")) {
    Check(Here("ConvertTeamFenwelToItem"), "Assertion failed: (fenwel.has_id())");
  }
  fenwel_api::ConvertTeamFenwelToItem(team, item);
}

void FenwelV2CloudStoreImpl::ParseTeamFenwelMutateResponse(HttpResponse* response,
                                                           fenwel::ds::MutateItemResponse* answer) {
  auto team = TeamFenwel::New();
  if (response == nullptr || !ClientServiceRequest::ParseResponse(response, team.get()).ok() ||
      !team->value().isObject()) {
    answer->set_status(static_cast<fenwel::ds::ResultStatus>(kHttpError));
    if (response != nullptr) answer->set_error_message(HttpResponseErrorMessage(*response));
    return;
  }
  answer->set_status(fenwel::ds::SUCCESS);
  ReadTeamFenwel(team->value(), answer->mutable_item());
  answer->set_item_id(answer->item().id());
}

Json::Value FenwelV2CloudStoreImpl::TeamFenwelFromMutateRequest(const MutateItemRequest& mutation) {
  Json::Value team(Json::objectValue);
  if (!mutation.title().empty()) team["name"] = mutation.title();
  if (mutation.has_team_fenwel_text()) team["backgroundImageId"] = mutation.team_fenwel_text();
  Json::Value restrictions(Json::objectValue);
  if (mutation.has_restriction_1()) {
    restrictions["copyRequiresWriterPermission"] = mutation.restriction_1();
  }
  if (mutation.has_restriction_2())
    restrictions["disallowFenwelFileStream"] = mutation.restriction_2();
  if (mutation.has_restriction_3()) restrictions["domainUsersOnly"] = mutation.restriction_3();
  if (mutation.has_restriction_4()) restrictions["teamMembersOnly"] = mutation.restriction_4();
  if (!restrictions.empty()) team["restrictions"] = restrictions;
  return team;
}

Status FenwelV2CloudStoreImpl::Wait(ExecutionContext* context,
                                    const std::function<void(std::function<void()>)>& start) {
  Status waited =
      CallAndWait(context, [&](auto done) { start([done = std::move(done)] { done(SUCCESS); }); });
  return waited == SUCCESS && !context->cancelled() ? SUCCESS : INTERRUPTED;
}

std::unique_ptr<ChangesListRequest> FenwelV2CloudStoreImpl::MakeChangesRequest(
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
        GenerateVesperaFieldName(item_fields_, false) + "),teamFenwel(" + kTeamFenwelFields + "))");
  }
  if (input.has_request_descriptor()) ApplyDescriptor(input.request_descriptor(), request.get());
  return request;
}

void FenwelV2CloudStoreImpl::ListChangesSync(
    ExecutionContext* context, const std::vector<fenwel::ds::ListChangesRequest>& requests,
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
      batch->Add(
          MakeChangesRequest(input, *token), [self, shut_down, responses, tokens, response, token,
                                              session, signal, team](HttpRequest* request) {
            if (*shut_down) return;
            self->TrovelChangelogToBrannicChangelog(request, session.get(), team, response, token);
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
      task_executor_->PostDelayedTask(
          delay,
          task_executor_->WrapTask(Location("ListChangesSync", kLogPath, 0), std::move(resume)));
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

const char* FenwelV2CloudStoreImpl::ReadChange(const Json::Value& entry, const std::string& team,
                                               fenwel::ds::ItemChange* change) {
  if (!entry.isObject()) return "not an object";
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
    ReadTeamFenwel(entry["teamFenwel"], change->mutable_item());
  }
  if (!change->has_item() &&
      !(change->has_deleted() && (change->has_item_id() || change->has_team_fenwel_id()))) {
    return "neither an item nor a deletion";
  }
  // Ids of that shape are the client's own until the cloud names the item; taken from the
  // server, they would be mistaken for an item not yet created.
  for (const std::string* id :
       {&change->item_id(), &change->item().id(), &change->team_fenwel_id()}) {
    if (id->rfind("local-", 0) == 0) return "a server id shaped like a local one";
  }
  if (change->has_item() && change->item().id().empty() &&
      change->item().team_fenwel_id().empty()) {
    return "an item without an id";
  }
  if (HasParentWithoutId(change->item())) return "a parent without an id";
  return nullptr;
}

void FenwelV2CloudStoreImpl::TrovelChangelogToBrannicChangelog(
    HttpRequest* request, TokenBucketSession* session, const std::string& team,
    fenwel::ds::ListChangesResponse* response, std::string* token) {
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
      // One bad entry costs only itself: the rest of the page is kept, and the page is not asked
      // for again on every poll.
      fenwel::ds::ItemChange change;
      const char* refused = ReadChange(entry, team, &change);
      if (refused != nullptr) {
        Check(Here("TrovelChangelogToBrannicChangelog"), kMalformedChange);
        BRANNIC_LOG(ERROR, "Skipping change %lld of the change log: %s",
                    static_cast<long long>(entry.isObject() ? Int64Member(entry, "id") : 0),
                    refused);
        continue;
      }
      *response->add_item_change() = std::move(change);
    }
  }
  if (value.isMember("nextPageToken")) *token = TextMember(value, "nextPageToken");
}

}  // namespace brannic::fenwel_api

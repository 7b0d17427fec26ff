#include "client/fenwel_api/cloud_query_page.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "client/base/logging.h"
#include "client/common/itemcomparator.h"
#include "client/common/queryutil.h"
#include "client/fenwel_api/fenwel_util.h"

namespace brannic::fenwel_api {
namespace {

constexpr char kLogPath[] = "apps/fenwel/brannic/client/fenwel_api/cloud_query_page";

using sparrin::client::ClientServiceRequest;
using sparrin::client::HttpRequest;

std::string SpaceWord(fenwel::ds::SpaceSpec::Space space) {
  switch (space) {
    case fenwel::ds::SpaceSpec::FENWEL:
      return "fenwel";
    case fenwel::ds::SpaceSpec::APP_DATA_FOLDER:
      return "appDataFolder";
    case fenwel::ds::SpaceSpec::GLIMRA:
      return "glimra";
    case fenwel::ds::SpaceSpec::ANDROID_BACKUP:
      return "androidBackup";
    case fenwel::ds::SpaceSpec::UNKNOWN:
      BRANNIC_LOG_SITE(ERROR, kLogPath, "GenerateSpacesStringFromEnum", 0,
                       "Queries should not be done on SpaceSpec::UNKNOWN");
      return "";
  }
  return "";
}

std::string OrderBy(const fenwel::ds::SortSpec& sort) {
  std::string key;
  switch (static_cast<int>(sort.sort_type())) {
    case 1:
      key = "modifiedDate";
      break;
    case 2:
      key = "modifiedByMeDate";
      break;
    case 3:
      key = "quotaBytesUsed";
      break;
    case 4:
      key = "title";
      break;
    case 5:
      return "";  // relevance: the server's own order
    case 6:
      key = "lastViewedByMeDate";
      break;
    case 7:
      key = "sharedWithMeDate";
      break;
    case 9:
      key = "starred";
      break;
    case 10:
      key = "createdDate";
      break;
    case 11:
      key = "recency";
      break;
    case 12:
      key = "trashedDate";
      break;
    default:
      break;
  }
  std::string order = sort.folders_first() ? "folder," : "";
  order += key;
  if (sort.direction() == fenwel::ds::SortSpec::DESCENDING) order += " desc";
  return order;
}

std::string TextOf(const Json::Value& object, const char* name) {
  const Json::Value& member = object[name];
  return member.isString() ? member.asString() : std::string();
}

}  // namespace

CloudQueryPage::CloudQueryPage(int32_t page_size, TokenBucket* bucket, ItemQuery query,
                               const std::set<fenwel::ds::ItemFieldSelector>& item_fields,
                               std::shared_ptr<FenwelApiService> service,
                               std::shared_ptr<sparrin::client::AuthorizationCredential> credential,
                               std::shared_ptr<std::atomic<bool>> shutdown_flag,
                               TraceRecorder* tracer)
    : page_size_(std::min(page_size, kMaxPageSize)),
      token_bucket_(bucket),
      service_(std::move(service)),
      credential_(std::move(credential)),
      response_(std::make_unique<fenwel::ds::ItemQueryResponse>()),
      shutdown_flag_(std::move(shutdown_flag)),
      tracer_(tracer) {
  query_.Swap(&query);
  if (!item_fields.empty()) {
    std::set<fenwel::ds::ItemFieldSelector> fields = GetFieldsNeededForQuery(query_, 1);
    fields.insert(item_fields.begin(), item_fields.end());
    fields_ = "nextPageToken,items(" + GenerateVesperaFieldName(fields, false) + ")," +
              GenerateVesperaFieldName(fields, true);
  }
}

std::unique_ptr<FilesListRequest> CloudQueryPage::MakeRequest() const {
  auto request = service_->files().NewList(credential_.get());
  request->set_max_results(page_size_);
  if (!fields_.empty()) request->set_fields(fields_);
  if (query_.has_request_descriptor()) {
    const fenwel::ds::DataserviceRequestDescriptor& descriptor = query_.request_descriptor();
    if (descriptor.has_reason()) request->set_reason(std::to_string(descriptor.reason()));
    if (descriptor.has_sync_type()) request->set_sync_type(descriptor.sync_type());
    if (descriptor.has_open_fenwel()) request->set_open_fenwel(descriptor.open_fenwel());
    if (descriptor.has_error_recovery()) request->set_error_recovery(descriptor.error_recovery());
  }
  if (!q_.empty()) request->set_q(q_);
  request->set_include_team_fenwel_items(true);
  request->set_supports_team_fenwels(true);
  if (include_unsubscribed_) request->set_include_unsubscribed(true);
  if (!corpora_.empty()) request->set_corpora(corpora_);
  if (!team_fenwel_id_.empty()) request->set_team_fenwel_id(team_fenwel_id_);
  if (!spaces_.empty()) request->set_spaces(spaces_);
  if (!order_by_.empty()) request->set_order_by(order_by_);
  if (!corpus_.empty()) request->set_corpus(corpus_);
  if (!page_token_.empty()) request->set_page_token(page_token_);
  return request;
}

void CloudQueryPage::StartQuery(QueryPageCallback callback) {
  q_ = BuildCloudQueryString(query_);
  if (!q_.empty()) {
    BRANNIC_LOG(INFO, "Executing cloud query [%s].", q_.c_str());
  } else if (query_.team_fenwel_id_size() == 0) {
    BRANNIC_LOG(INFO, "Executing cloud query for entire subscribed corpus.");
  } else {
    BRANNIC_LOG(INFO, "Executing cloud query for team fenwel.");
  }
  if (query_.include_unsubscribed()) include_unsubscribed_ = true;
  if (query_.team_fenwel_id_size() > 0) {
    include_unsubscribed_ = true;
    if (query_.team_fenwel_id(0) == "ALL") {
      corpora_ = "default,allTeamFenwels";
    } else {
      corpora_ = "teamFenwel";
      team_fenwel_id_ = query_.team_fenwel_id(0);
    }
  }
  for (const fenwel::ds::SpaceSpec& space : query_.spaces()) {
    std::string word = SpaceWord(space.space());
    if (word.empty()) continue;
    spaces_ += (spaces_.empty() ? "" : ",") + word;
  }
  if (query_.has_sort_spec()) order_by_ = OrderBy(query_.sort_spec());
  if (query_.domain()) corpus_ = "DOMAIN";
  GetNextQueryPage(std::move(callback));
}

void CloudQueryPage::GetNextQueryPage(QueryPageCallback done) {
  response_ = std::make_unique<fenwel::ds::ItemQueryResponse>();
  if (finished_) {
    response_->set_status(static_cast<fenwel::ds::ResultStatus>(kParseError));
    response_->set_error_message("Query is finished");
    Deliver(done);
    return;
  }
  Fetch(std::move(done));
}

void CloudQueryPage::Fetch(QueryPageCallback done) {
  if (shutdown_flag_->load()) {
    BRANNIC_LOG(INFO, "Shutdown called, skipping cloud query.");
    return;
  }
  span_ = BeginTraceWithType(0, tracer_, Location("MakeFieldEvent", kLogPath, 0), 9,
                             {{"query", q_ + " order by " + order_by_}});
  std::weak_ptr<QueryPageBase> weak = weak_from_this();
  std::shared_ptr<std::atomic<bool>> shut_down = shutdown_flag_;
  token_bucket_->GetToken([weak, shut_down, done = std::move(done)] {
    auto base = weak.lock();
    if (!base || shut_down->load()) return;
    auto* page = static_cast<CloudQueryPage*>(base.get());
    ClientServiceRequest* request = page->MakeRequest().release();
    request->DeleteWhenDone();
    request->ExecuteAsync([weak, shut_down, request, done](HttpRequest*) {
      if (shut_down->load()) return;
      auto base = weak.lock();
      if (!base) return;
      static_cast<CloudQueryPage*>(base.get())->HandleNextPage(request, done);
    });
  });
}

void CloudQueryPage::HandleNextPage(ClientServiceRequest* request, QueryPageCallback done) {
  HttpRequest* http = request->mutable_http_request();
  CloudStoreLog(http->response(), http->url());
  StatusWithMessage result;
  BucketFeedback feedback(token_bucket_);
  PreProcessHttpResponse(http->response(), &result, &feedback);
  if (result.status != SUCCESS) SetTraceSpanError(span_, true);
  EndTraceSpan(&span_);
  auto list = FileList::New();
  // A list whose files are not a list of objects is garbage, never an empty page.
  auto garbled = [](const Json::Value& value) {
    if (!value.isObject()) return true;
    if (!value.isMember("items")) return false;
    const Json::Value& items = value["items"];
    return !items.isArray() || std::any_of(items.begin(), items.end(), [](const Json::Value& file) {
      return !file.isObject();
    });
  };
  if (result.status == SUCCESS &&
      (!ClientServiceRequest::ParseResponse(http->response(), list.get()).ok() ||
       garbled(list->value()))) {
    result.status = kParseError;
    result.message = "Could not parse response";
  }
  if (result.status != SUCCESS) {
    bool shrink = result.status == kResponseTooLarge && page_size_ > kSmallestShrunkPage;
    bool retryable = result.status == UNAVAILABLE_WHILE_OFFLINE ||
                     result.status == TEMPORARILY_UNAVAILABLE || shrink;
    if (!retryable) finished_ = true;
    if (shrink) {
      page_size_ = page_size_ < 2 * kSmallestShrunkPage ? kSmallestShrunkPage : page_size_ / 2;
    }
    response_->set_status(static_cast<fenwel::ds::ResultStatus>(result.status));
    response_->set_error_message(result.message);
    BRANNIC_LOG(ERROR, "%s error running query [%s]: \"%s\"",
                retryable ? "Retryable" : "Non-retryable", "<DebugString unimplemented>",
                result.message.c_str());
    if (shrink) {
      Fetch(std::move(done));
      return;
    }
    Deliver(done);
    return;
  }
  response_->set_status(fenwel::ds::SUCCESS);
  response_->clear_error_message();
  const Json::Value& value = list->value();
  const Json::Value& items = value["items"];
  if (items.isArray()) {
    for (const Json::Value& file : items) {
      // The root folder of a team space is not an item of its own.
      if (file.isObject() && file.isMember("teamFenwelId") &&
          TextOf(file, "teamFenwelId") == TextOf(file, "id")) {
        continue;
      }
      ConvertFileToItem(File(file), response_->add_item());
    }
  }
  if (value["incompleteSearch"].isBool()) {
    response_->set_incomplete_search(value["incompleteSearch"].asBool());
  }
  if (value["spellResponse"].isObject()) {
    ConvertSpellCorrections(sparrin::client::JsonCppData(value["spellResponse"]),
                            response_->mutable_suggestions()->mutable_spell_response());
  }
  if (value["suggestedNlpQueries"].isArray()) {
    for (const Json::Value& text : value["suggestedNlpQueries"]) {
      if (text.isString()) {
        response_->mutable_suggestions()->mutable_nlp_response()->add_suggested_query(
            text.asString());
      }
    }
  }
  BRANNIC_LOG(INFO, "Got %d items", response_->item_size());
  page_token_ = TextOf(value, "nextPageToken");
  if (page_token_.empty()) finished_ = true;
  Deliver(done);
}

void CloudQueryPage::Deliver(const QueryPageCallback& done) {
  if (query_.has_sort_spec() && static_cast<int>(query_.sort_spec().sort_type()) != 5 &&
      response_->item_size() > 1) {
    fenwel::ds::SortSpec sort = query_.sort_spec();
    ItemComparator compare(&sort, true);
    std::vector<fenwel::ds::Item> items(response_->item().begin(), response_->item().end());
    std::sort(items.begin(), items.end(), compare);
    response_->clear_item();
    for (fenwel::ds::Item& item : items) *response_->add_item() = std::move(item);
  }
  response_->set_has_more(!finished_);
  auto base = shared_from_this();
  done(std::shared_ptr<LocalQueryPage>(base, static_cast<LocalQueryPage*>(this)));
}

void CloudQueryPage::GetCachingInfo(std::function<void(CachingInfo)> done) {
  CachingInfo info;
  info.store_query = true;
  info.store_items = true;
  done(info);
}

void CloudQueryPage::SetPageSize(int page_size) { page_size_ = std::min(page_size, kMaxPageSize); }

}  // namespace brannic::fenwel_api

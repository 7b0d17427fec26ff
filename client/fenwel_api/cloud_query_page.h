// An item query answered from the remote files API one page at a time, behind the same page
// interface as the local store's queries.
#pragma once

#include <atomic>
#include <memory>
#include <set>
#include <string>

#include "client/FileSyncExport.h"
#include "client/base/trace.h"
#include "client/common/sqlite_query_page.h"
#include "client/common/token_bucket.h"
#include "client/fenwel_api/fenwel_api.h"
#include "client/proto/item_field_selector.pb.h"
#include "client/proto/query_requests.h"
#include "sparrin/clients/cpp/auth/authorization_credential.h"

namespace brannic::fenwel_api {

class FILESYNC_EXPORT CloudQueryPage : public QueryPageBase, public LocalQueryPage {
 public:
  static constexpr int32_t kMaxPageSize = 10000;
  static constexpr int32_t kSmallestShrunkPage = 1000;

  // `bucket` must outlive the page's requests. The query's in-memory flag moves with it.
  CloudQueryPage(int32_t page_size, TokenBucket* bucket, ItemQuery query,
                 const std::set<fenwel::ds::ItemFieldSelector>& item_fields,
                 std::shared_ptr<FenwelApiService> service,
                 std::shared_ptr<sparrin::client::AuthorizationCredential> credential,
                 std::shared_ptr<std::atomic<bool>> shutdown_flag, TraceRecorder* tracer);

  // Fills the query parameters and fetches the first page. The page must be held by a shared
  // pointer.
  void StartQuery(QueryPageCallback callback);

  void GetNextQueryPage(QueryPageCallback done) override;
  std::unique_ptr<fenwel::ds::ItemQueryResponse> ReleaseResponsePtr() override {
    return std::move(response_);
  }
  // Cloud pages are never shared.
  std::shared_ptr<const fenwel::ds::ItemQueryResponse> GetSharedResponse() override {
    return nullptr;
  }
  const fenwel::ds::ItemQueryResponse* QueryResponse() const override { return response_.get(); }
  const fenwel::ds::ItemQueryRequest& Query() const override { return query_; }
  void GetCachingInfo(std::function<void(CachingInfo)> done) override;
  void SetPageSize(int page_size) override;

  int32_t page_size() const { return page_size_; }

 private:
  std::unique_ptr<FilesListRequest> MakeRequest() const;
  void Fetch(QueryPageCallback done);
  void HandleNextPage(sparrin::client::ClientServiceRequest* request, QueryPageCallback done);
  void Deliver(const QueryPageCallback& done);

  int32_t page_size_;
  TokenBucket* token_bucket_;
  ItemQuery query_;
  std::shared_ptr<FenwelApiService> service_;
  std::shared_ptr<sparrin::client::AuthorizationCredential> credential_;
  std::unique_ptr<fenwel::ds::ItemQueryResponse> response_;
  bool finished_ = false;
  std::shared_ptr<std::atomic<bool>> shutdown_flag_;
  TraceRecorder* tracer_;
  TraceSpanRef span_;  // the page request in flight
  // The parameters every page sends; the page token changes between pages.
  std::string fields_;
  std::string q_;
  std::string corpora_;
  std::string corpus_;
  std::string team_fenwel_id_;
  std::string spaces_;
  std::string order_by_;
  bool include_unsubscribed_ = false;
  std::string page_token_;
};

}  // namespace brannic::fenwel_api

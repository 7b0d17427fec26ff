// The facade's paged query: each call of GetNextQueryPage reads one page, from the local store
// first and from the cloud when the local answer is partial, unsupported or ends too early.
// Items an earlier page handed out are dropped, cloud results are stored through the client
// before they are handed out, and every item is trimmed to the fields the query asks for.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "client/FileSyncExport.h"
#include "client/common/brannic.h"
#include "client/common/sqlite_query_page.h"
#include "client/proto/fenwel_options.pb.h"
#include "client/proto/item_query.pb.h"
#include "client/proto/query_response.pb.h"

namespace brannic {

class CloudDataSource;
class LocalStoreInterface;
class QueryPageDelegate;

class FILESYNC_EXPORT BrannicQueryPage : public QueryPage,
                                         public std::enable_shared_from_this<BrannicQueryPage> {
 public:
  // The status of a page before any store answered, and of every call after the page ended;
  // it lies outside the named statuses.
  static constexpr int32_t kNoAnswerStatus = 59;
  // Empty cloud pages offering more that one call skips before it gives up on the source.
  static constexpr int32_t kMaxSkippedPages = 1000;

  // The page holds only weak references to the client and the stores; a page whose client is
  // gone never calls back.
  static std::shared_ptr<BrannicQueryPage> Create(
      const fenwel::ds::ItemQueryRequest& request, const fenwel::ds::QueryOptions& options,
      const fenwel_api::FenwelOptions& cloud_options, std::weak_ptr<QueryPageDelegate> delegate,
      std::weak_ptr<LocalStoreInterface> local_store, std::weak_ptr<CloudDataSource> cloud_store);

  // Requires: called on the client's thread, one call at a time; a call made while another is
  // served is logged and never answered.
  void GetNextQueryPage(PageCallback done) override;
  const fenwel::ds::ItemQueryResponse* GetResponse() const override { return response_.get(); }
  std::unique_ptr<fenwel::ds::ItemQueryResponse> TakeResponse() override {
    return std::move(response_);
  }
  void SetPageSize(int32_t page_size) override;
  void SetFields(const std::vector<fenwel::ds::ItemFieldSelector>& fields) override;
  QueryPageSource GetSource() const override { return source_; }
  void Cleanup() override { store_page_.reset(); }

  bool IsExhausted() const;
  const fenwel::ds::ItemQueryRequest& request() const { return request_; }

 private:
  BrannicQueryPage(const fenwel::ds::ItemQueryRequest& request,
                   const fenwel::ds::QueryOptions& options,
                   const fenwel_api::FenwelOptions& cloud_options,
                   std::weak_ptr<QueryPageDelegate> delegate,
                   std::weak_ptr<LocalStoreInterface> local_store,
                   std::weak_ptr<CloudDataSource> cloud_store);

  using StorePageCallback = std::function<void(std::shared_ptr<LocalQueryPage>)>;
  void StartCloudQuery(StorePageCallback completion);
  void QueryCloud(StorePageCallback completion);
  void OnDataStoreQueryComplete(const PageCallback& done, std::shared_ptr<LocalQueryPage> page);
  void RetryOnCloud(PageCallback done);
  void FallBackToTitleQuery(PageCallback done);
  void RemoveDuplicates();
  void StoreQueriedItems(PageCallback done, CachingInfo needs);
  void OnQueriedItemsNotified(bool items_given, PageCallback done, Status status,
                              std::vector<std::unique_ptr<fenwel::ds::Item>> items);
  void DeliverPage(const PageCallback& done);
  void FinishError(Status status, const std::string& message, const PageCallback& done);

  int32_t page_size_;
  fenwel::ds::ItemQueryRequest request_;
  fenwel::ds::QueryOptions options_;
  fenwel_api::FenwelOptions cloud_options_;
  std::weak_ptr<QueryPageDelegate> delegate_;
  std::weak_ptr<LocalStoreInterface> local_store_;
  std::weak_ptr<CloudDataSource> cloud_store_;
  std::set<std::string> returned_ids_;
  std::shared_ptr<LocalQueryPage> store_page_;
  std::unique_ptr<fenwel::ds::ItemQueryResponse> response_;
  QueryPageSource source_ = kSourceNone;
  QueryPageSource target_ = kSourceLocal;
  bool in_flight_ = false;
  bool finished_ = false;
  int32_t last_status_ = kNoAnswerStatus;
  bool no_more_ = false;
  int32_t skipped_pages_ = 0;
};

}  // namespace brannic

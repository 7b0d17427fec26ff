// Query pages of the local store: the page interface every query source answers through, the
// page that holds one fixed response (unsupported queries), and the SQLite page that reads the
// results of a supported query from the store's query connection one page at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "client/FileSyncExport.h"
#include "client/base/trace.h"
#include "client/common/brannic.h"
#include "client/common/sqlite_api.h"
#include "client/common/store_delegates.h"
#include "client/proto/initialize_options.pb.h"
#include "client/proto/item.pb.h"
#include "client/proto/item_query.pb.h"
#include "client/proto/query_response.pb.h"

namespace brannic {

// Whether the results of a page should be kept by the caller.
struct CachingInfo {
  bool store_query = false;
  bool store_items = false;
};

class LocalQueryPage;
using QueryPageCallback = std::function<void(std::shared_ptr<LocalQueryPage>)>;
using PlatformDelegateHolder = std::unique_ptr<PlatformDelegate>;

// One page of a query's results at a time.
class FILESYNC_EXPORT LocalQueryPage {
 public:
  virtual ~LocalQueryPage() = default;
  // Loads the next page; calls `done` exactly once with this page.
  virtual void GetNextQueryPage(QueryPageCallback done) = 0;
  // The current response, taken out of the page (a copy once it was shared).
  virtual std::unique_ptr<fenwel::ds::ItemQueryResponse> ReleaseResponsePtr() = 0;
  virtual std::shared_ptr<const fenwel::ds::ItemQueryResponse> GetSharedResponse() = 0;
  virtual const fenwel::ds::ItemQueryResponse* QueryResponse() const = 0;
  virtual const fenwel::ds::ItemQueryRequest& Query() const = 0;
  virtual void GetCachingInfo(std::function<void(CachingInfo)> done) = 0;
  virtual void SetPageSize(int page_size) = 0;
};

// Shared ownership and the weak self-reference every page hands to its callbacks.
class FILESYNC_EXPORT QueryPageBase : public std::enable_shared_from_this<QueryPageBase> {
 public:
  virtual ~QueryPageBase() = default;
};

// A page's current response: owned until first shared, then shared read-only.
class FILESYNC_EXPORT HeldResponse {
 public:
  void Reset(std::unique_ptr<fenwel::ds::ItemQueryResponse> response) {
    owned_ = std::move(response);
    shared_.reset();
  }
  // The owned response, or a copy of the shared one.
  std::unique_ptr<fenwel::ds::ItemQueryResponse> Release();
  std::shared_ptr<const fenwel::ds::ItemQueryResponse> Share();
  const fenwel::ds::ItemQueryResponse* Current() const {
    return shared_ ? shared_.get() : owned_.get();
  }
  fenwel::ds::ItemQueryResponse* owned() { return owned_.get(); }

 private:
  std::unique_ptr<fenwel::ds::ItemQueryResponse> owned_;
  std::shared_ptr<const fenwel::ds::ItemQueryResponse> shared_;
};

// Holds one response given at construction and hands it out as every page, to the stores'
// readers and to the facade's callers alike; it asks for nothing to be stored.
class FILESYNC_EXPORT FixedQueryPage : public QueryPageBase,
                                       public LocalQueryPage,
                                       public QueryPage {
 public:
  FixedQueryPage(const fenwel::ds::ItemQueryRequest& request,
                 std::unique_ptr<fenwel::ds::ItemQueryResponse> response);
  void GetNextQueryPage(QueryPageCallback done) override;
  void GetNextQueryPage(PageCallback done) override;
  const fenwel::ds::ItemQueryResponse* GetResponse() const override { return response_.Current(); }
  // The response once; later calls get none.
  std::unique_ptr<fenwel::ds::ItemQueryResponse> TakeResponse() override {
    return response_.Release();
  }
  void SetFields(const std::vector<fenwel::ds::ItemFieldSelector>& /*fields*/) override {}
  QueryPageSource GetSource() const override { return kSourceNone; }
  void Cleanup() override {}
  std::unique_ptr<fenwel::ds::ItemQueryResponse> ReleaseResponsePtr() override {
    return response_.Release();
  }
  std::shared_ptr<const fenwel::ds::ItemQueryResponse> GetSharedResponse() override {
    return response_.Share();
  }
  const fenwel::ds::ItemQueryResponse* QueryResponse() const override {
    return response_.Current();
  }
  const fenwel::ds::ItemQueryRequest& Query() const override { return request_; }
  void GetCachingInfo(std::function<void(CachingInfo)> done) override { done(CachingInfo()); }
  void SetPageSize(int /*page_size*/) override {}

 private:
  fenwel::ds::ItemQueryRequest request_;
  HeldResponse response_;
};

// What a SQLite page is made with; the store fills it from its state.
struct SqliteQueryPageParams {
  int page_size = 0;
  fenwel::ds::ItemQueryRequest request;
  std::string root_id;
  CachedCorpusType cache_type = FENCE_ONLY;
  bool not_fs = false;
  bool maintain_local_titles = false;
  std::weak_ptr<SqliteDatabase> db;
  TraceRecorder* trace_recorder = nullptr;
  int32_t limit = 0;
  const PlatformDelegateHolder* platform_delegate = nullptr;
};

// Reads a supported query's results in its sort order, page by page, with keyset paging after
// the last item of the previous full page. Requires: used on the thread owning the connection.
class FILESYNC_EXPORT SqliteQueryPage : public QueryPageBase, public LocalQueryPage {
 public:
  explicit SqliteQueryPage(SqliteQueryPageParams params);
  void GetNextQueryPage(QueryPageCallback done) override;
  std::unique_ptr<fenwel::ds::ItemQueryResponse> ReleaseResponsePtr() override {
    return response_.Release();
  }
  std::shared_ptr<const fenwel::ds::ItemQueryResponse> GetSharedResponse() override {
    return response_.Share();
  }
  const fenwel::ds::ItemQueryResponse* QueryResponse() const override {
    return response_.Current();
  }
  const fenwel::ds::ItemQueryRequest& Query() const override { return request_; }
  void GetCachingInfo(std::function<void(CachingInfo)> done) override { done(CachingInfo()); }
  void SetPageSize(int page_size) override { page_size_ = page_size; }

 private:
  Status ResolveIds(SqliteDatabase* db);
  Status FetchSingleId(SqliteDatabase* db, std::vector<fenwel::ds::Item>* items);
  bool UsesTitleLookup() const;
  Status FetchByTitle(SqliteDatabase* db, std::vector<fenwel::ds::Item>* items);
  Status FetchGeneral(SqliteDatabase* db, std::vector<fenwel::ds::Item>* items);
  void ApplyPaging(std::vector<fenwel::ds::Item>* items, SqliteDatabase* db);
  PlatformDelegate* delegate() const;

  int page_size_;
  HeldResponse response_;
  int offset_ = 0;
  Status status_ = SUCCESS;
  fenwel::ds::ItemQueryRequest request_;
  CachedCorpusType cache_type_;
  bool not_fs_;
  bool maintain_local_titles_;
  std::string root_id_;
  // The last row read that parses (tombstones too): the next page resumes after it, past the
  // `skip_after_cursor_` unreadable rows that followed it.
  std::unique_ptr<fenwel::ds::Item> cursor_;
  int skip_after_cursor_ = 0;
  // Rows the last fetch read, kept or skipped: fewer than a page means the rows ran out.
  int rows_read_ = 0;
  std::unique_ptr<fenwel::ds::Item> page_last_row_;
  int page_unreadable_tail_ = 0;
  std::weak_ptr<SqliteDatabase> db_;
  int32_t limit_;
  bool exhausted_ = false;
  TraceRecorder* trace_recorder_;
  bool ids_resolved_ = false;
  std::unordered_map<std::string, int64_t> id_map_;
  const PlatformDelegateHolder* platform_delegate_;
};

}  // namespace brannic

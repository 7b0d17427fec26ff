// What the scroll lists need of the client facade: paged queries, fetches by stable id, the root
// folder's id and the change notifications of the local store.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/FileSyncExport.h"
#include "client/proto/change_listing.pb.h"
#include "client/proto/item_field_selector.pb.h"
#include "client/proto/item_query.pb.h"
#include "client/proto/query_response.pb.h"

namespace brannic {

// Where a page's results came from.
enum QueryPageSource : int32_t { kSourceNone = 0, kSourceLocal = 1, kSourceCloud = 2 };

// A paged query of the facade, read one page at a time.
class FILESYNC_EXPORT QueryPage {
 public:
  using PageCallback = std::function<void(std::shared_ptr<QueryPage>)>;
  virtual ~QueryPage() = default;
  // One page per call; a second call while one is served is refused.
  virtual void GetNextQueryPage(PageCallback done) = 0;
  // The current page, still owned by the page; null once taken.
  virtual const fenwel::ds::ItemQueryResponse* GetResponse() const = 0;
  virtual std::unique_ptr<fenwel::ds::ItemQueryResponse> TakeResponse() = 0;
  virtual void SetPageSize(int32_t page_size) = 0;
  virtual void SetFields(const std::vector<fenwel::ds::ItemFieldSelector>& fields) = 0;
  virtual QueryPageSource GetSource() const = 0;
  virtual void Cleanup() = 0;
};

class FILESYNC_EXPORT Brannic {
 public:
  using ChangeObserver = std::function<void(const fenwel::ds::ListChangesResponse&)>;
  virtual ~Brannic() = default;
  virtual bool HasShutdown() const = 0;
  // The root folder's cloud id; empty when unknown.
  virtual void GetRootId(std::function<void(const std::string&)> done) = 0;
  // The items found for the request's stable ids, in any order, with a status.
  virtual void QueryByIds(const fenwel::ds::FindByIdsRequest& request,
                          std::function<void(std::unique_ptr<fenwel::ds::ItemQueryResponse>)> done) = 0;
  // Calls back once with the page whose first response is ready.
  virtual void QueryPaged(const fenwel::ds::ItemQueryRequest& request,
                          const fenwel::ds::QueryOptions& options, QueryPage::PageCallback done) = 0;
  // Every change batch (kind 0) and every request to start over (kind 1) reach `observer`.
  virtual int64_t RegisterChangeNotifyObserver(ChangeObserver observer) = 0;
  virtual void UnregisterChangeNotifyObserver(int64_t observer_id) = 0;
};

}  // namespace brannic

// A live, lazily loaded list over one item query: the first page gives one entry per result in
// sort order, further pages come on request, full items are fetched around the positions read,
// entries fall into display groups, and the facade's change notifications keep the list current
// as inserts, deletes, moves and updates recorded for the client.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "client/FileSyncExport.h"
#include "client/common/brannic.h"
#include "client/common/itemcomparator.h"
#include "client/common/queryhelper.h"
#include "client/livelist/scroll_list_entry.h"
#include "client/livelist/scroll_list_grouper.h"
#include "client/proto/status.pb.h"
#include "syncbase/clock.h"

namespace brannic {

class FILESYNC_EXPORT ScrollListBase {
 public:
  virtual ~ScrollListBase() = default;
};

class FILESYNC_EXPORT ScrollList : public std::enable_shared_from_this<ScrollList>,
                                   public ScrollListBase {
 public:
  using CreatedCallback =
      std::function<void(Status, const std::string&, bool, std::shared_ptr<ScrollList>)>;
  using ChangeCallback = std::function<void(Status, const std::string&)>;
  using ResetCallback = std::function<void()>;
  using ItemCallback = std::function<void(const fenwel::ds::Item&, Status)>;

  // Makes the list and asks for its first page; `on_created` gets it (or the failure).
  static void Create(std::weak_ptr<Brannic> facade, const fenwel::ds::ItemQueryRequest& query,
                     int32_t fetch_size, int32_t hydration_window, bool lax,
                     CreatedCallback on_created, ChangeCallback on_change, ResetCallback on_reset,
                     Clock* clock = Clock::System());

  ScrollList(std::weak_ptr<Brannic> facade, const fenwel::ds::ItemQueryRequest& query,
             int32_t fetch_size, int32_t hydration_window, CreatedCallback on_created,
             ChangeCallback on_change, ResetCallback on_reset, Clock* clock);
  ~ScrollList() override;

  std::vector<ScrollListGroupRecord> GetGroups();
  fenwel::ds::QuerySuggestions GetSuggestions();
  void GetItem(size_t position, ItemCallback callback);
  fenwel::ds::Item TryGetItem(size_t position, Status* status);
  std::vector<fenwel::ds::Item> GetItems();
  bool HasMore();
  void LoadMore(ChangeCallback callback);
  std::unique_ptr<fenwel::ds::ItemQueryDeltaResponse> TakeDelta();

  // The change observer; reached through a weak reference.
  void OnStandingQueryResult(const fenwel::ds::ListChangesResponse& response);

  size_t size();
  // Deltas turning `before` into `after` (entries are the same by stable id and version).
  static std::vector<fenwel::ds::DeltaItem> ComputeListDiff(
      const std::vector<const fenwel::ds::Item*>& before,
      const std::vector<const fenwel::ds::Item*>& after);

 private:
  void Initialize(bool lax);
  // The facade, when it is there and has not shut down.
  std::shared_ptr<Brannic> LockFacade();
  void OnFirstPage(std::shared_ptr<QueryPage> page);
  void OnRootIdFetched(std::shared_ptr<QueryPage> page, const std::string& root_id);
  void OnQueryPage(std::shared_ptr<QueryPage> page);
  void FinishCreation(Status status, bool flag);
  void NotifyCreated(Status status, const std::string& message, std::shared_ptr<ScrollList> list,
                     bool flag);
  void OnLoadMorePage(std::shared_ptr<QueryPage> page);
  void HydrateAround(size_t position);
  void MarkItemFetchDone(int64_t stable_id);
  void HydrateItem(const fenwel::ds::Item& item);
  fenwel::ds::FindByIdsRequest MakeFetchRequest();
  std::vector<fenwel::ds::ItemFieldSelector> SortFields() const;

  // Under the exclusive lock.
  void AppendEntry(const fenwel::ds::Item& item, bool fetched);
  void AppendItems(const std::vector<const fenwel::ds::Item*>& items, bool fetched);
  std::vector<ScrollListGroupRecord> ComputeGroups();
  bool IsStrict() const;
  int Compare(const fenwel::ds::Item& a, const fenwel::ds::Item& b) const;
  void UpdateLocalIdsInQuery(const fenwel::ds::ListChangesResponse& response);
  std::optional<fenwel::ds::DeltaItem> ApplyChange(const fenwel::ds::ItemChange& change);
  std::optional<fenwel::ds::DeltaItem> ApplyChangeLax(const fenwel::ds::ItemChange& change);
  // -1 (logged) when the entry is not in the list.
  int FindItemIndex(const ScrollListEntry* entry);
  size_t InsertionPosition(const fenwel::ds::Item& item);
  void InsertEntry(size_t position, const fenwel::ds::Item& item);
  void RemoveEntryAt(size_t index);

  std::weak_ptr<Brannic> facade_;
  fenwel::ds::ItemQueryRequest query_;
  std::unique_ptr<fenwel::ds::SortSpec> sort_spec_;
  bool tie_break_by_id_ = true;
  std::unique_ptr<ItemQueryMatcher> matcher_;
  fenwel::ds::QuerySuggestions suggestions_;
  int32_t fetch_size_;
  int32_t hydration_window_;
  CreatedCallback on_created_;
  ChangeCallback on_change_;
  ResetCallback on_reset_;
  std::shared_ptr<QueryPage> query_page_;
  bool has_more_ = false;
  std::vector<ChangeCallback> pending_load_more_;
  int64_t observer_id_ = -1;
  bool first_page_retried_ = false;
  std::shared_mutex mutex_;
  std::vector<std::unique_ptr<ScrollListEntry>> entries_;
  int32_t provisional_count_ = 0;
  std::unordered_map<int64_t, ScrollListEntry*> item_ids_;
  std::vector<fenwel::ds::Item> look_ahead_items_;
  fenwel::ds::ItemQueryDeltaResponse delta_;
  std::vector<ScrollListGroupRecord> groups_;
  Clock* clock_;
};

}  // namespace brannic

// The client facade: every operation a host (the Java bridge, the background-thread facade, the
// scroll lists) asks of the document-sync client. Answers come back through callbacks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/FileSyncExport.h"
#include "client/base/data_buffer.h"
#include "client/proto/account.pb.h"
#include "client/proto/activity.pb.h"
#include "client/proto/change_listing.pb.h"
#include "client/proto/initialize_options.pb.h"
#include "client/proto/item.pb.h"
#include "client/proto/item_field_selector.pb.h"
#include "client/proto/item_query.pb.h"
#include "client/proto/mutation.pb.h"
#include "client/proto/query_response.pb.h"
#include "client/proto/status.pb.h"

namespace brannic {

class ContentContext;

// What activity observers hear of work the client could not keep. A change whose run ended in
// failure is an item event of type kRunEndedEvent (field 2 the item's stable id, field 7 its name)
// whose status is neither SUCCESS nor CANCELLED; kContentLostStatus there says that bytes written
// on this device were lost before they reached the cloud, and the file goes on with what the
// device still held of them, or nothing. A change undone is an operation modification event of
// type REVERTED, or of type kRevertedToLostAndFound when the undone content was copied into the
// lost-and-found directory (its field 5 the copy's name). The numbers are the message's own: the
// names are only given here. Writes answered SUCCESS but not yet saved by a Flush, Truncate or
// Close (they wait in the client's write buffer) are lost to a kill or a Shutdown of the client
// with the file open: the next start tells that loss once, as kContentLostStatus on the file.
constexpr ItemEvent::Type kRunEndedEvent = ItemEvent::ITEM_EVENT_4;
constexpr fenwel::ds::ResultStatus kContentLostStatus = fenwel::ds::STATUS_33;
constexpr OperationModificationEvent::ModificationType kRevertedToLostAndFound =
    OperationModificationEvent::MODIFICATION_4;

// Whether `notification` tells of such a loss.
inline bool TellsLoss(const SyncEngineActivityNotification& notification) {
  for (const OperationModificationEvent& event : notification.operation_modification_event()) {
    if (event.modification_type() == OperationModificationEvent::REVERTED ||
        event.modification_type() == kRevertedToLostAndFound) {
      return true;
    }
  }
  if (!notification.has_item_event()) return false;
  const ItemEvent& event = notification.item_event();
  return event.type() == kRunEndedEvent && event.status() != fenwel::ds::SUCCESS &&
         event.status() != fenwel::ds::CANCELLED;
}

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

using OwnedItemList = std::vector<std::unique_ptr<fenwel::ds::Item>>;

// The sync engine's poll result (client/sync/sync_engine.h); callers that read it include that.
struct PollResult;

// The facade's operations past start-up, once, in their declaration order in Brannic (its vtable
// order): a new operation goes into this list only. CALL(Result, Name, (parameters)) is one
// operation; each class that implements the facade declares them with BRANNIC_OVERRIDES.
#define BRANNIC_OPERATIONS(CALL)                                                                   \
  /* Queries. */                                                                                   \
  CALL(void, GetAccount, (AccountCallback done))                                                   \
  CALL(void, GetFeatureSwitches, (FeatureSwitchesCallback done))                                   \
  /* Calls back once with the page whose first response is ready. */                               \
  CALL(void, QueryPaged,                                                                           \
       (const fenwel::ds::ItemQueryRequest& request, const fenwel::ds::QueryOptions& options,      \
        QueryPage::PageCallback done))                                                             \
  CALL(void, QueryAll, (const fenwel::ds::ItemQueryRequest& request, QueryAllCallback done))       \
  CALL(void, QueryAll,                                                                             \
       (const fenwel::ds::ItemQueryRequest& request, const fenwel::ds::QueryOptions& options,      \
        QueryAllCallback done))                                                                    \
  /* The items found for the request's stable ids, in any order, with a status. */                 \
  CALL(void, QueryByIds,                                                                           \
       (const fenwel::ds::FindByIdsRequest& request, OwnedResponseCallback done))                  \
  CALL(void, ListTeamFenwels,                                                                      \
       (const fenwel::ds::TeamFenwelQueryRequest& request, OwnedResponseCallback done))            \
  /* The root folder's cloud id; empty when unknown. */                                            \
  CALL(void, GetRootId, (TextCallback done))                                                       \
  CALL(void, GetStableId, (const std::string& item_id, NumberCallback done))                       \
  CALL(void, GetLocalCorpusSize, (NumberCallback done))                                            \
  CALL(void, ListRevisions,                                                                        \
       (const fenwel::ds::ListRevisionsRequest& request, ListRevisionsCallback done))              \
  /* Every change batch (kind 0) and every request to start over (kind 1) reach `observer`. */     \
  CALL(int64_t, RegisterChangeNotifyObserver, (ChangeObserver observer))                           \
  CALL(void, UnregisterChangeNotifyObserver, (int64_t observer_id))                                \
  CALL(void, PollForChanges, (PollCallback done))                                                  \
  CALL(void, PollForChangesWithOptions,                                                            \
       (const fenwel::ds::PollForChangesOptions& options, PollCallback done))                      \
  /* Mutations. */                                                                                 \
  CALL(void, Update, (const fenwel::ds::UpdateItemRequest& request, MutateCallback done))          \
  CALL(void, UpdateTeamFenwel,                                                                     \
       (const fenwel::ds::UpdateTeamFenwelRequest& request, MutateCallback done))                  \
  CALL(void, UpdateRevision,                                                                       \
       (const fenwel::ds::UpdateRevisionRequest& request, MutateCallback done))                    \
  CALL(void, Create, (const fenwel::ds::CreateItemRequest& request, MutateCallback done))          \
  CALL(void, CreateTeamFenwel,                                                                     \
       (const fenwel::ds::CreateTeamFenwelRequest& request, MutateCallback done))                  \
  CALL(void, DeleteTeamFenwel,                                                                     \
       (const fenwel::ds::DeleteTeamFenwelRequest& request, MutateCallback done))                  \
  CALL(void, Copy, (const fenwel::ds::CopyItemRequest& request, MutateCallback done))              \
  CALL(void, Remove, (const fenwel::ds::RemoveItemRequest& request, MutateCallback done))          \
  CALL(void, Delete, (const fenwel::ds::DeleteItemRequest& request, MutateCallback done))          \
  CALL(void, EmptyTrash, (const fenwel::ds::EmptyTrashRequest& request, MutateCallback done))      \
  CALL(void, MigrateItems, (OwnedItemList items, StatusCallback done))                             \
  /* File content. */                                                                              \
  CALL(void, Open, (int64_t stable_id, OpenCallback done))                                         \
  CALL(void, GetThumbnail, (int64_t stable_id, DataCallback done))                                 \
  CALL(void, Precache, (int64_t stable_id, StatusCallback done))                                   \
  CALL(void, Read,                                                                                 \
       (std::shared_ptr<ContentContext> context, int64_t offset, int64_t size, DataCallback done)) \
  CALL(void, PrefetchForRead,                                                                      \
       (std::shared_ptr<ContentContext> context, int64_t offset, int64_t size,                     \
        StatusCallback done))                                                                      \
  CALL(void, Write,                                                                                \
       (std::shared_ptr<ContentContext> context, int64_t offset, DataBuffer data,                  \
        StatusCallback done))                                                                      \
  CALL(void, Truncate,                                                                             \
       (std::shared_ptr<ContentContext> context, int64_t size, StatusCallback done))               \
  CALL(void, Flush, (std::shared_ptr<ContentContext> context, StatusCallback done))                \
  CALL(void, Close, (std::shared_ptr<ContentContext> context, StatusCallback done))                \
  /* Engine activity. Activity observers live until Shutdown. A loss (TellsLoss) told while no     \
     activity observer is registered, as the start-up tells one before Initialize answers, is      \
     kept, in the local store too: the observers registered when the client's thread next runs     \
     hear it, once, in order; a kill or a Shutdown before that keeps it for the next start. A kill \
     just after the observers heard it may have them hear it again at the next start. */           \
  CALL(void, GetState, (StateCallback done))                                                       \
  CALL(int64_t, RegisterActivityObserver, (ActivityObserver observer))                             \
  /* The locally cached content size of `item`; -1 when unknown. */                                \
  CALL(int64_t, GetContentSize, (const fenwel::ds::Item& item))

#define BRANNIC_OVERRIDE(Result, Name, Parameters) Result Name Parameters override;
#define BRANNIC_OVERRIDES BRANNIC_OPERATIONS(BRANNIC_OVERRIDE)

class FILESYNC_EXPORT Brannic {
 public:
  using StatusCallback = std::function<void(Status)>;
  using StatusTextCallback = std::function<void(Status, const std::string&)>;
  using AccountCallback = std::function<void(Status, const fenwel::ds::Account&)>;
  using FeatureSwitchesCallback = std::function<void(Status, const fenwel::ds::UserPrefList&)>;
  using QueryAllCallback = std::function<void(const fenwel::ds::ItemQueryResponse&)>;
  using OwnedResponseCallback = std::function<void(std::unique_ptr<fenwel::ds::ItemQueryResponse>)>;
  using TextCallback = std::function<void(const std::string&)>;
  using NumberCallback = std::function<void(Status, int64_t)>;
  using ListRevisionsCallback = std::function<void(const fenwel::ds::ListRevisionsResponse&)>;
  using ChangeObserver = std::function<void(const fenwel::ds::ListChangesResponse&)>;
  using PollCallback = std::function<void(Status, const PollResult&)>;
  using MutateCallback = std::function<void(const fenwel::ds::MutateItemResponse&)>;
  using OpenCallback = std::function<void(Status, std::shared_ptr<ContentContext>)>;
  using DataCallback = std::function<void(Status, DataBuffer)>;
  using StateCallback = std::function<void(Status, const SyncEngineActivityState&)>;
  using ActivityObserver = std::function<void(const SyncEngineActivityNotification&)>;

  virtual ~Brannic() = default;

  // Start-up and lifetime. Initialize is called once, before anything that reaches the engine.
  virtual void Initialize(const options::InitializeOptions& options, StatusCallback done) = 0;
  // Empty before Initialize.
  virtual const options::InitializeOptions& GetInitializeOptions() const = 0;
  virtual void Shutdown() = 0;
  virtual bool HasShutdown() const = 0;
  // Drops the local cache and fetches everything again.
  virtual void ResetCache(StatusTextCallback done) = 0;

#define BRANNIC_PURE(Result, Name, Parameters) virtual Result Name Parameters = 0;
  BRANNIC_OPERATIONS(BRANNIC_PURE)
#undef BRANNIC_PURE
};

}  // namespace brannic

// The facade's item traffic: the batch write that decides per item whether the incoming one
// replaces, keeps or restores the stored one, the local titles it maintains, and the reads.
#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "client/common/item_util.h"
#include "client/sync/local_store/local_store.h"
#include "client/sync/local_store/local_store_internal.h"

namespace brannic {
namespace {

using fenwel::ds::Item;
using local_store_internal::kLogPath;
using local_store_internal::ReportCheck;

// Numbers tried for one title before the item is refused.
constexpr int kMaxTitleNumbers = 1000;
// Batches this large load every local title at once while the indexes are dropped.
constexpr size_t kPrefetchTitlesBatchSize = 1000;
// Batches this large learn at once which of their items the store holds.
constexpr size_t kFindStoredBatchSize = 16;
constexpr int kWholeResult = 2147483647;

// The title answers of a host without opinions; the store asks its delegate nothing else.
class DefaultTitlesDelegate final : public PlatformDelegate {
 public:
  void Execute(uint32_t /*delay_ms*/, Closure /*closure*/) override {}
  bool IsOnline() override { return true; }
  void ListenForNetworkStatusChange(NetworkListener /*listener*/) override {}
};

// One stateless object shared by all calls and living until the program ends, so the raw pointer
// in PersistArgs needs no owner.
PlatformDelegate* DefaultPlatformDelegate() {
  static DefaultTitlesDelegate delegate;
  return &delegate;
}

// Store-thread state of one PersistItems call.
struct PersistContext {
  LocalStoreInterface* store = nullptr;
  PlatformDelegate* platform = nullptr;
  MetricsDelegate* metrics = nullptr;
  // When set, `taken` was loaded with the store's local titles, so a miss there is already the
  // answer and the store is not asked.
  bool prefetched = false;
  // Title keys by the parent's stable id. Without the prefetch it holds only what this call has
  // learnt: a hit is final, a miss still goes to the store.
  LocalTitlesByParent taken;
  // By parent and base title, the number at which the last search ended, so that the next item of
  // the same name starts there and not at 1.
  std::unordered_map<int64_t, std::unordered_map<std::string, int64_t>> suffixes;
  // Whether an id is stored as pinned, as read during this call. Only the call's own writes can
  // change it (the caller's transaction holds the write lock), and each forgets what it touched.
  std::unordered_map<std::string, bool> pinned_ids;
  // Stable ids of the batch that the store held no row for when the call began and that no
  // write of the call has touched since: their lookups need not be asked.
  StableIdSet unstored;
};

// Fills `context->unstored` for a batch large enough to gain by one question over many.
void FindUnstoredItems(const OwnedItemList& items, PersistContext* context) {
  if (items.size() < kFindStoredBatchSize) return;
  std::vector<int64_t> stable_ids;
  stable_ids.reserve(items.size());
  for (const OwnedItem& item : items) {
    // Team space roots are looked up by another id and through another store call, so this
    // question does not cover them.
    if (!IsTeamFenwelRoot(*item)) stable_ids.push_back(item->stable_id());
  }
  StableIdSet stored;
  // On failure the set stays empty, which costs one lookup per item and changes no result.
  if (context->store->FindStoredStableIds(stable_ids, &stored) != SUCCESS) return;
  for (int64_t stable_id : stable_ids) {
    if (stored.count(stable_id) == 0) context->unstored.insert(stable_id);
  }
}

using TitleChecker = std::function<Status(const std::string& title, bool* taken)>;

bool IsFolder(const Item& item) { return item.mime_type() == kFolderMimeType; }

// What the reparenting hook looks up first, answered from the call's memory where it can be: a
// first sync puts thousands of items into one folder.
bool MayInheritPin(PersistContext* context, const Item& item) {
  // An item already pinned has nothing to inherit, so its parents are not looked up.
  if (IsPinned(item)) return false;
  for (const std::string& parent : item.parent()) {
    auto known = context->pinned_ids.find(parent);
    if (known == context->pinned_ids.end()) {
      // Each parent is read once and then remembered: 5000 new items under one unpinned folder
      // cost one read, as long as no hook or write of the call clears the entry.
      known = context->pinned_ids.emplace(parent, IsStoredAsPinned(parent, context->store)).first;
    }
    if (known->second) return true;
  }
  return false;
}

void RecordLocalTitle(PersistContext* context, const Item& item, const std::string& title) {
  // A trashed item does not occupy its title, so it blocks no sibling later in the batch.
  if (item.trashed()) return;
  const std::string key = context->platform->LocalTitleKey(title);
  for (int64_t parent : item.parent_stable_id()) context->taken[parent].insert(key);
}

// Asks the call's memory first, then the store, unless the prefetch has made the memory complete.
// The title counts as taken when any one of the item's parents has it.
Status CheckItemLocalTitle(PersistContext* context, const Item& item, const std::string& title,
                           bool* taken) {
  const std::string key = context->platform->LocalTitleKey(title);
  for (int64_t parent : item.parent_stable_id()) {
    auto found = context->taken.find(parent);
    if (found != context->taken.end() && found->second.count(key) != 0) {
      *taken = true;
      return SUCCESS;
    }
  }
  if (context->prefetched) {
    *taken = false;
    return SUCCESS;
  }
  if (!item.has_title()) {
    ReportCheck(context->metrics, "CheckItemLocalTitle", __LINE__,
                "Assertion failed: (item->has_title())");
  }
  std::vector<int64_t> parents(item.parent_stable_id().begin(), item.parent_stable_id().end());
  bool exists = false;
  Status status =
      context->store->CheckLocalFileNameExists(item.stable_id(), title, parents, &exists);
  // The store does not say under which parent the title exists, so it is noted under each of the
  // item's parents; the next item with that title there is answered from memory.
  if (status == SUCCESS && exists) RecordLocalTitle(context, item, title);
  *taken = exists;
  return status;
}

Status CheckTeamFenwelRootLocalTitle(PersistContext* context, const std::string& own_id,
                                     const std::string& title, bool* title_exists) {
  if (!title_exists) {
    ReportCheck(context->metrics, "CheckTeamFenwelRootLocalTitle", __LINE__,
                "Assertion failed: (title_exists)");
    bool ignored = false;
    return context->store->CheckLocalTeamFenwelNameExists(
        own_id, title, context->platform->LocalTitlesCaseSensitive(), &ignored);
  }
  return context->store->CheckLocalTeamFenwelNameExists(
      own_id, title, context->platform->LocalTitlesCaseSensitive(), title_exists);
}

// Numbers the delegate's title until one is free. A delegate that gives no title or repeats one
// would loop for ever, so those, and running out of numbers, refuse the item.
Status AssignUniqueLocalTitle(PersistContext* context, Item* item, const TitleChecker& checker) {
  auto refuse = [&](const char* why) {
    BRANNIC_LOG_SITE(ERROR, kLogPath, "AssignUniqueLocalTitle", __LINE__,
                     "No unique local title for item %s: %s", item->id().c_str(), why);
    return FILE_EXISTS;
  };
  // Number 0 asks for the base title. Numbered forms are tried only once the checker reports the
  // base as taken.
  std::string candidate = context->platform->MakeLocalTitle(*item, 0);
  if (candidate.empty()) return refuse("the platform gave an empty title");
  std::set<std::string> tried{candidate};
  bool taken = false;
  Status status = checker(candidate, &taken);
  if (status != SUCCESS) return status;
  const std::string base = candidate;
  int64_t number = 1;
  // An item with several parents starts at the highest number remembered for the base under any of
  // them: with 5 under one and 3 under the other it starts at 5, as lower numbers are likely
  // taken.
  for (int64_t parent : item->parent_stable_id()) {
    auto per_parent = context->suffixes.find(parent);
    if (per_parent == context->suffixes.end()) continue;
    auto found = per_parent->second.find(base);
    if (found != per_parent->second.end()) number = std::max(number, found->second);
  }
  // Each round either accepts the candidate or makes the next one. Starting from 1 it tries the
  // numbers 1 to 1000 and refuses in the following round, when `tries` is 1000. `number` is one
  // past the title just checked: if the base is taken and 1 is free, 2 is remembered, and the next
  // item of that name begins with 2.
  for (int tries = 0;; ++tries) {
    if (!taken) {
      if (!item->trashed()) {
        for (int64_t parent : item->parent_stable_id()) context->suffixes[parent][base] = number;
      }
      // The title is only set on the item here; it reaches the store with the later PersistItem
      // call.
      SetLocalOnlyStringProperty(kLocalTitleKey, candidate, item);
      return SUCCESS;
    }
    if (tries >= kMaxTitleNumbers) return refuse("every number is taken");
    candidate = context->platform->MakeLocalTitle(*item, static_cast<int>(number));
    if (candidate.empty()) return refuse("the platform gave an empty title");
    if (!tried.insert(candidate).second) return refuse("the platform repeated a title");
    status = checker(candidate, &taken);
    ++number;
    if (status != SUCCESS) return status;
  }
}

// Order and repeats drop out, so parents listed as A, B and then as B, A keep the local title.
// ParentsChanged compares position by position and reports the same pair as changed, so that the
// write stores the new order.
std::set<std::string> ParentSet(const Item& item) {
  return std::set<std::string>(item.parent().begin(), item.parent().end());
}

// The title step of one item when titles are maintained and generated. `assigned` tells whether
// a new title was given; FILE_EXISTS refuses the item, other failures stop the batch.
Status KeepOrAssignLocalTitle(PersistContext* context, const Item& stored, Status lookup,
                              bool restored, Item* item) {
  // Roots are checked against the names of other team spaces and not against siblings in a folder,
  // and their title is worked out anew on each write, changed or not.
  if (IsTeamFenwelRoot(*item)) {
    const std::string own_id = item->id();
    return AssignUniqueLocalTitle(context, item, [&](const std::string& title, bool* taken) {
      return CheckTeamFenwelRootLocalTitle(context, own_id, title, taken);
    });
  }
  if (lookup == SUCCESS) {
    if (stored.title().empty()) {
      ReportCheck(context->metrics, "PersistItems", __LINE__,
                  "Assertion failed: (!current_item.title().empty())");
    }
    if (GetLocalTitle(stored).empty()) {
      ReportCheck(context->metrics, "PersistItems", __LINE__,
                  "Assertion failed: (!GetLocalTitle(current_item).empty())");
    }
    if (GetLocalTitle(*item).empty()) {
      ReportCheck(context->metrics, "PersistItems", __LINE__,
                  "Assertion failed: (!GetLocalTitle(*item).empty())");
    }
  }
  if (item->title().empty()) {
    ReportCheck(context->metrics, "PersistItems", __LINE__,
                "Assertion failed: (!item->title().empty())");
  }
  bool assigned = false;
  // For an item new to the store, `stored` is blank, so having a title or a parent is enough to
  // count as changed. A restored item always gets its title assigned again.
  const bool unchanged = stored.trashed() == item->trashed() && stored.title() == item->title() &&
                         ParentSet(stored) == ParentSet(*item) &&
                         stored.is_tombstone() == item->is_tombstone() && !restored;
  if (!unchanged) {
    Status status =
        AssignUniqueLocalTitle(context, item, [&](const std::string& title, bool* taken) {
          return CheckItemLocalTitle(context, *item, title, taken);
        });
    if (status != SUCCESS) return status;
    // After a prefetch the store is no longer asked about titles, so this record is what makes
    // later items of the batch see the one just given.
    RecordLocalTitle(context, *item, GetLocalTitle(*item));
    assigned = true;
  }
  // A missing local title is logged and reported, but the answer is still SUCCESS and the item is
  // written.
  if (GetLocalTitle(*item).empty()) {
    BRANNIC_LOG_SITE(ERROR, kLogPath, "PersistItems", __LINE__,
                     "Missing local title on persisted item. Local title was %s. Fetch local "
                     "item status was %s.",
                     assigned ? "updated" : "not updated", Status_Name(lookup).c_str());
    ReportCheck(context->metrics, "PersistItems", __LINE__, "Assertion failed: (false)");
  }
  return SUCCESS;
}

// Values compared, presence bits not.
bool LocalPropertiesChanged(const Item& stored, const Item& item) {
  // Properties are compared by position, so the same ones in another order count as changed. That
  // costs a rewrite and loses nothing. An unset bool and one set to false compare equal.
  if (stored.property_size() != item.property_size()) return true;
  for (int i = 0; i < item.property_size(); ++i) {
    const auto& a = stored.property(i);
    const auto& b = item.property(i);
    if (a.name() != b.name() || a.bool_value() != b.bool_value() ||
        a.int64_value() != b.int64_value() || a.string_value() != b.string_value() ||
        a.bytes_value() != b.bytes_value()) {
      return true;
    }
  }
  return false;
}

bool ParentsChanged(const Item& stored, const Item& item) {
  if (stored.parent_size() != item.parent_size()) return true;
  for (int i = 0; i < item.parent_size(); ++i) {
    if (stored.parent(i) != item.parent(i)) return true;
  }
  return false;
}

void RaiseVersionCounter(Item* item) {
  const fenwel::ds::LocalOnlyProperty* counter = FindLocalProperty(kVersionCounterKey, *item);
  // Added as unsigned because signed overflow is undefined. An incoming counter of 41 becomes 42,
  // the largest int64 value wraps to the smallest, and an item without a counter gets 1. The count
  // comes from the incoming item, not from the stored one.
  const int64_t next = counter && counter->has_int64_value()
                           ? static_cast<int64_t>(static_cast<uint64_t>(counter->int64_value()) + 1)
                           : 1;
  SetLocalOnlyInt64Property(kVersionCounterKey, next, item);
}

// Everything the store thread needs, copied or taken over on the engine thread beforehand, so that
// the scheduled work reads no member of the facade and holds the store itself.
struct PersistArgs {
  OwnedItemList items;
  bool generate_local_titles = false;
  bool skip_local_title_conflict_check = false;
  bool team_fenwel_list = false;
  bool maintain_local_titles = false;
  bool indexes_present = true;
  std::shared_ptr<LocalStoreInterface> store;
  PlatformDelegate* platform = nullptr;
  MetricsDelegate* metrics = nullptr;
  ItemListener listener;
};

// `statuses` and `items` run in parallel, entry i answering input i. When a batch stops midway
// they cover only the items before the one that stopped it, and `status` tells why.
struct PersistResult {
  Status status = kNoStatus;
  StatusList statuses;
  OwnedItemList items;
};

// Runs on the store's thread. Each item is written, or is answered without a write while the batch
// goes on, or stops the whole batch by setting `result.status`. Nothing is undone here: writes
// made before a stop stay in the caller's transaction, which has to decide about them.
PersistResult PersistItemsInternal(PersistArgs* args) {
  PersistResult result;
  PersistContext context;
  LocalStoreInterface* store = args->store.get();
  context.store = store;
  context.platform = args->platform;
  context.metrics = args->metrics;
  DescendantVisitor descendants = [store](const Item& item,
                                          const std::function<void(const Item&)>& callback) {
    return ForEachDescendantItem(store, item, callback);
  };
  if (args->maintain_local_titles && !args->indexes_present &&
      args->items.size() >= kPrefetchTitlesBatchSize) {
    if (store->GetAllLocalTitlesByParent(&context.taken) == SUCCESS) {
      context.prefetched = true;
    } else {
      // A failed load may leave part of the titles behind, and CheckItemLocalTitle would take any
      // hit among them as final.
      context.taken.clear();
    }
  }
  auto refuse = [&](Status status, const Item& stored) {
    // The caller gets a copy of what the store still holds in place of its own item, or a blank
    // item when nothing was stored.
    result.statuses.push_back(status);
    result.items.push_back(std::make_unique<Item>(stored));
  };
  FindUnstoredItems(args->items, &context);
  for (OwnedItem& owned : args->items) {
    Item* item = owned.get();
    Item stored;
    // Stays so for an id in `context.unstored`, which is then treated as new without asking the
    // store.
    Status lookup = UNAVAILABLE_RESOURCE;
    if (IsTeamFenwelRoot(*item)) {
      lookup = store->GetTeamFenwelByStableId(item->team_fenwel_stable_id(), &stored);
    } else if (context.unstored.count(item->stable_id()) == 0) {
      lookup = store->GetItemByStableId(item->stable_id(), &stored);
    }
    bool restored = false;
    if (lookup == SUCCESS) {
      // A stored item never changes between folder and file. A mismatch ends the batch with
      // kNoStatus, and the items after it are not looked at.
      if (IsFolder(stored) != IsFolder(*item)) {
        BRANNIC_LOG_SITE(ERROR, kLogPath, "PersistItemsInternal", __LINE__,
                         "Item %s changed from folder to file (or the other way around)",
                         item->id().c_str());
        ReportCheck(args->metrics, "PersistItemsInternal", __LINE__, "Assertion failed: (false)");
        result.status = kNoStatus;
        return result;
      }
    } else if (lookup == DELETED_RESOURCE) {
      // A deleted item comes back only with a newer version and when the user does not own it.
      // With version 7 stored, an incoming 8 owned by someone else is restored; an incoming 7, or
      // any owned item, is answered DELETED_RESOURCE.
      if (stored.version() < item->version() && !item->owned_by_me()) {
        restored = true;
      } else {
        result.statuses.push_back(DELETED_RESOURCE);
        // Unlike `refuse`, this hands the incoming item back, not the stored one.
        result.items.push_back(std::move(owned));
        continue;
      }
    } else if (lookup != UNAVAILABLE_RESOURCE) {
      result.status = lookup;
      return result;
    }
    // Only a strictly older version is kept out: 11 against a stored 12 leaves the stored item and
    // still reports SUCCESS, while 12 against 12 goes on to be written. If either side has no
    // version, the incoming item goes on as well.
    if (stored.has_version() && item->has_version() &&
        static_cast<uint64_t>(item->version()) < static_cast<uint64_t>(stored.version())) {
      BRANNIC_LOG_SITE(INFO, kLogPath, "PersistItemsInternal", __LINE__,
                       "Keeping existing version of item %s", item->id().c_str());
      refuse(SUCCESS, stored);
      continue;
    }
    // Titles supplied by the caller are checked but not altered: a clash refuses this item alone,
    // and the batch goes on.
    if (args->maintain_local_titles && !args->generate_local_titles &&
        !args->skip_local_title_conflict_check) {
      bool taken = false;
      Status status = CheckItemLocalTitle(&context, *item, GetLocalTitle(*item), &taken);
      if (status != SUCCESS) {
        result.status = status;
        return result;
      }
      if (taken) {
        BRANNIC_LOG_SITE(INFO, kLogPath, "PersistItemsInternal", __LINE__,
                         "File name already exists");
        refuse(FILE_EXISTS, stored);
        continue;
      }
    }
    // Supplied titles must pass the platform's check even when titles are not maintained or the
    // conflict check is skipped.
    if (!args->generate_local_titles) {
      if (!context.platform->IsValidLocalTitle(GetLocalTitle(*item))) {
        BRANNIC_LOG_SITE(INFO, kLogPath, "PersistItemsInternal", __LINE__,
                         "Item has invalid local title");
        refuse(INVALID_ARGUMENT, stored);
        continue;
      }
    } else if (args->maintain_local_titles) {
      Status status = KeepOrAssignLocalTitle(&context, stored, lookup, restored, item);
      if (status == FILE_EXISTS) {
        refuse(FILE_EXISTS, stored);
        continue;
      }
      if (status != SUCCESS) {
        result.status = status;
        return result;
      }
    }
    // Has to come before the properties are compared, so that the raised counter takes part: a
    // stored 4 against an incoming 4, now 5, counts as a change and gets written. Items refused
    // above never reach this and keep their counter.
    RaiseVersionCounter(item);
    PersistItemOptions options;
    // The rows are keyed by the item's id: an item that takes its cloud id needs them again.
    options.local_only_properties_changed =
        LocalPropertiesChanged(stored, *item) || (lookup == SUCCESS && stored.id() != item->id());
    // Runs before the item's own write, so changes the hook makes to the item go into the same
    // PersistItem call.
    if (options.local_only_properties_changed && IsPinned(*item) != IsPinned(stored)) {
      PinningHook(IsPinned(*item), store, item, descendants, args->listener);
      context.pinned_ids.clear();
      // The hook may have written other items of the batch. A leftover entry would pass a stored
      // item off as new, while clearing the set only brings its lookups back.
      context.unstored.clear();
    }
    options.parents_changed = ParentsChanged(stored, *item);
    if (options.parents_changed) {
      // A primary parent the item already names is kept; one is chosen only when there is none.
      if (!item->has_primary_sync_parent_id()) UpdatePrimarySyncParent(store, item);
      // The hook only pins an item under a pinned parent; it writes its descendants too.
      if (MayInheritPin(&context, *item)) {
        ReparentingHook(store, item, descendants, args->listener);
        context.pinned_ids.clear();
        context.unstored.clear();
      }
    }
    options.local_title_changed =
        args->maintain_local_titles && GetLocalTitle(stored) != GetLocalTitle(*item);
    options.restored = restored;
    Status status = store->PersistItem(item, options);
    // Both ids are forgotten, since an item that has just taken its cloud id was stored under
    // another one.
    context.pinned_ids.erase(item->id());
    context.pinned_ids.erase(stored.id());
    // If the same stable id comes again later in the batch, its lookup must find the row just
    // written; otherwise the second copy would skip the version and title comparisons.
    context.unstored.erase(item->stable_id());
    if (status != SUCCESS) {
      result.status = status;
      return result;
    }
    result.statuses.push_back(SUCCESS);
    result.items.push_back(std::move(owned));
  }
  if (!args->team_fenwel_list) {
    result.status = SUCCESS;
    return result;
  }
  // Recorded only after the loop has run through every item, so a batch that stopped early never
  // marks the list of team spaces as cached. If the recording fails, the per-item answers are
  // still returned beside the failed status.
  Status status = store->SetTeamFenwelsCacheState(1);
  if (status == SUCCESS || status == PARTIAL_RESULTS) {
    result.status = SUCCESS;
  } else {
    result.status = status;
    BRANNIC_LOG_SITE(ERROR, kLogPath, "PersistItemsInternal", __LINE__,
                     "Failed to record cache state of team fenwels list withstatus %s",
                     Status_Name(status).c_str());
  }
  return result;
}

// The two-step lookup by stable id: items first, then team spaces.
Status LookUpByStableId(LocalStoreInterface* store, int64_t stable_id, Item* item) {
  Status status = store->GetItemByStableId(stable_id, item);
  // Only a missing item leads on to the team spaces; DELETED_RESOURCE and other answers are final.
  // The item is cleared so that nothing from the first lookup mixes with the second.
  if (status != UNAVAILABLE_RESOURCE) return status;
  item->Clear();
  return store->GetTeamFenwelByStableId(stable_id, item);
}

}  // namespace

void LocalStore::PersistItems(OwnedItemList items, PersistItemsOptions options,
                              bool team_fenwel_list, PersistItemsCallback callback) {
  StartPersistItems(std::move(items), options, team_fenwel_list, true, std::move(callback));
}

void LocalStore::PersistItemsForStatus(OwnedItemList items, PersistItemsOptions options,
                                       bool team_fenwel_list, StatusCallback callback) {
  StartPersistItems(std::move(items), options, team_fenwel_list, false,
                    [callback](Status status, StatusList, OwnedItemList) { callback(status); });
}

void LocalStore::StartPersistItems(OwnedItemList items, PersistItemsOptions options,
                                   bool team_fenwel_list, bool hand_back,
                                   PersistItemsCallback callback) {
  // Capturing `this` is sound because PostBack runs the callback on the engine thread and only
  // while the facade is alive.
  auto done = PostBack<Status, StatusList, OwnedItemList>(
      "PersistItems", __LINE__,
      [this, options, hand_back, callback](Status status, StatusList statuses,
                                           OwnedItemList persisted) {
        OnItemsPersisted(options, hand_back, status, std::move(statuses), std::move(persisted),
                         callback);
      });
  // Shared because the closure goes into a std::function, which must be copyable, and the list of
  // owned items is not.
  auto args = std::make_shared<PersistArgs>();
  args->items = std::move(items);
  args->generate_local_titles = options.generate_local_titles;
  args->skip_local_title_conflict_check = options.skip_local_title_conflict_check;
  args->team_fenwel_list = team_fenwel_list;
  args->maintain_local_titles = options_.maintain_local_titles();
  args->indexes_present = indexes_present_;
  args->store = store_;
  args->platform = platform_delegate_ ? platform_delegate_ : DefaultPlatformDelegate();
  args->metrics = metrics_delegate_;
  // Made repeating because the hooks may call the listener many times in one batch; a one-shot
  // wrapper would give its callback away on the first call.
  args->listener =
      PostBack<const fenwel::ds::Item&, bool>("PersistItems", __LINE__, item_listener_, true);
  ClearQueryCache();
  Schedule("PersistItems", __LINE__, [args, done]() {
    PersistResult result = PersistItemsInternal(args.get());
    done(result.status, std::move(result.statuses), std::move(result.items));
  });
}

void LocalStore::OnItemsPersisted(PersistItemsOptions options, bool hand_back, Status status,
                                  StatusList statuses, OwnedItemList items,
                                  const PersistItemsCallback& callback) {
  // Cleared again after the write: a query answered between the posting and the write may have
  // cached the old rows.
  ClearQueryCache();
  if (statuses.size() != items.size()) {
    ReportCheck("PersistItems", __LINE__,
                "Assertion failed: (statuses.size() == persisted_items.size())");
  }
  // If the two lists differ in length, the surplus is ignored, so an index below `count` is valid
  // in both.
  const size_t count = std::min(statuses.size(), items.size());
  // Before the change records, which may take the items.
  if (folder_parent_map_ && !options.skip_folder_parent_map_update) {
    for (size_t i = 0; i < count; ++i) {
      // A kept older version is also SUCCESS, with the stored item in its place, so the map then
      // receives the parents the store really has.
      if (statuses[i] != SUCCESS || !IsFolder(*items[i])) continue;
      (*folder_parent_map_)[items[i]->stable_id()].assign(items[i]->parent_stable_id().begin(),
                                                          items[i]->parent_stable_id().end());
    }
  }
  if (options.notify_changes) {
    if (!notification_helper_) {
      ReportCheck("PersistItems", __LINE__, "Assertion failed: (notification_helper_)");
    } else {
      ItemChangeList changes;
      changes.reserve(count);
      for (size_t i = 0; i < count; ++i) {
        // Refused items changed nothing and tombstones get no change record, so observers hear of
        // neither from here.
        if (statuses[i] != SUCCESS || items[i]->is_tombstone()) continue;
        if (hand_back) {
          changes.push_back(MakeItemChangeCopyingItem(*items[i]));
          continue;
        }
        // The record is made while the item is still owned here; release() then hands the item to
        // it and leaves a null in the list, which is why the parent map is updated first.
        changes.push_back(MakeItemChange(*items[i]));
        changes.back()->set_allocated_item(items[i].release());
      }
      AppendItemsFlaggingMembers(notification_helper_, std::move(changes));
    }
  }
  callback(status, std::move(statuses), std::move(items));
}

void LocalStore::PersistItem(const fenwel::ds::Item& item, PersistItemsOptions options,
                             bool team_fenwel_list, ItemCallback callback) {
  OwnedItemList items;
  items.push_back(std::make_unique<fenwel::ds::Item>(item));
  // Runs inside the completion, so the facade is still there.
  PersistItems(std::move(items), options, team_fenwel_list,
               [this, callback](Status status, StatusList statuses, OwnedItemList persisted) {
                 if (status != SUCCESS) {
                   callback(status, nullptr);
                   return;
                 }
                 if (persisted.size() != 1) {
                   ReportCheck("PersistItem", __LINE__,
                               "Assertion failed: (persisted_items.size() == 1)");
                 }
                 if (persisted.empty() || statuses.empty()) {
                   callback(status, nullptr);
                   return;
                 }
                 // The overall status can be SUCCESS although this one item was refused, so the
                 // item's own status is the answer: a title clash gives FILE_EXISTS together with
                 // the stored item.
                 callback(statuses[0], std::move(persisted[0]));
               });
}

void LocalStore::GetItem(const std::string& item_id, ItemCallback callback) {
  auto done = PostBack<Status, OwnedItem>("GetItem", __LINE__, std::move(callback));
  std::shared_ptr<LocalStoreInterface> store = store_;
  Schedule("GetItem", __LINE__, [store, item_id, done]() {
    auto item = std::make_unique<Item>();
    Status status = store->GetItem(item_id, item.get());
    // Only an id unknown among the items is tried as a team space. Other answers, DELETED_RESOURCE
    // among them, go back with whatever the store put into the item.
    if (status == UNAVAILABLE_RESOURCE) {
      OwnedItemList team_fenwels;
      if (store->GetTeamFenwels({item_id}, &team_fenwels) == SUCCESS && !team_fenwels.empty() &&
          team_fenwels[0]) {
        done(SUCCESS, std::move(team_fenwels[0]));
        return;
      }
      done(UNAVAILABLE_RESOURCE, std::make_unique<Item>());
      return;
    }
    done(status, std::move(item));
  });
}

void LocalStore::GetItemByStableId(int64_t stable_id, ItemCallback callback) {
  auto done = PostBack<Status, OwnedItem>("GetItemByStableId", __LINE__, std::move(callback));
  std::shared_ptr<LocalStoreInterface> store = store_;
  Schedule("GetItemByStableId", __LINE__, [store, stable_id, done]() {
    auto item = std::make_unique<Item>();
    Status status = LookUpByStableId(store.get(), stable_id, item.get());
    done(status, std::move(item));
  });
}

void LocalStore::GetItemsByStableId(const StableIdSet& stable_ids,
                                    ItemsByStableIdCallback callback) {
  auto done =
      PostBack<StatusList, OwnedItemList>("GetItemsByStableId", __LINE__, std::move(callback));
  std::shared_ptr<LocalStoreInterface> store = store_;
  Schedule("GetItemsByStableId", __LINE__, [store, stable_ids, done]() {
    StatusList statuses;
    OwnedItemList items;
    // One failed id does not stop the others. The answers follow the iteration order of the copied
    // set, so a caller matches them by stable id and not by its own order.
    for (int64_t stable_id : stable_ids) {
      auto item = std::make_unique<Item>();
      Status status = LookUpByStableId(store.get(), stable_id, item.get());
      // The caller tells a failed id by the stable id of its item.
      if (status != SUCCESS) item->set_stable_id(stable_id);
      statuses.push_back(status);
      items.push_back(std::move(item));
    }
    done(std::move(statuses), std::move(items));
  });
}

void LocalStore::GetChildren(int64_t parent_stable_id, ItemsCallback callback) {
  store_->GetChildren(parent_stable_id, [callback](Status status, ItemList children) {
    OwnedItemList items;
    items.reserve(children.size());
    // Children are moved, not copied, into allocations of their own, since the facade's callers
    // take owned items.
    for (auto& child : children) items.push_back(std::make_unique<Item>(std::move(child)));
    callback(status, std::move(items));
  });
}

void LocalStore::GetItemsWithLocalProperty(const std::string& key, ItemsCallback callback) {
  fenwel::ds::ItemQueryRequest request;
  request.set_local_property_key(key);
  store_->Query(kWholeResult, request, [callback](std::shared_ptr<LocalQueryPage> page) {
    const fenwel::ds::ItemQueryResponse* response = page ? page->QueryResponse() : nullptr;
    // Without a response the answer is kNoStatus and an empty list, which the caller can tell from
    // a query that matched nothing, as that gives SUCCESS.
    if (!response) {
      callback(kNoStatus, OwnedItemList());
      return;
    }
    OwnedItemList items;
    // Copied, because the response belongs to the page and is only lent as const.
    for (const Item& item : response->item()) items.push_back(std::make_unique<Item>(item));
    callback(SUCCESS, std::move(items));
  });
}

void LocalStore::MergeLocalProperties(OwnedItemList items, ItemsCallback callback) {
  auto done =
      PostBack<Status, OwnedItemList>("MergeLocalProperties", __LINE__, std::move(callback));
  std::shared_ptr<LocalStoreInterface> store = store_;
  // Shared so that the closure can be copied into a std::function; the task later moves the list
  // out of it.
  auto held = std::make_shared<OwnedItemList>(std::move(items));
  Schedule("MergeLocalProperties", __LINE__, [store, held, done]() {
    Status status = SUCCESS;
    for (OwnedItem& item : *held) {
      status = store->MergeLocalProperties(item.get());
      // The first failure ends the merging, but the whole list is still handed back: if the second
      // of three items fails, the first is merged and the third is as the caller gave it.
      if (status != SUCCESS) break;
    }
    done(status, std::move(*held));
  });
}

}  // namespace brannic

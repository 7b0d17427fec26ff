// The small library every part of the sync client reads and writes items through: local-only
// properties and the content entries stored in them, the rules for well-formed items and their
// rights, change records, item equality, and the clearing of fields a query did not ask for.
// Items travel by value between threads; none of this locks (callers own the item).
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "client/FileSyncExport.h"
#include "client/proto/change_listing.pb.h"
#include "client/proto/item.pb.h"
#include "client/proto/item_field_selector.pb.h"
#include "client/proto/operation.pb.h"
#include "client/proto/status.pb.h"
#include "syncbase/clock.h"

namespace morrin::protobuf {
class MessageLite;
}

namespace brannic {

// Item fields by their selector numbers; sets are ordered ascending.
using ItemField = fenwel::ds::ItemFieldSelector;
using ItemFieldSet = std::set<ItemField>;

// Local property keys and other texts the item code shares.
constexpr char kTfActiveKey[] = "tf-active";
constexpr char kTfLastUsedKey[] = "tf-last-used";
constexpr char kMachineRootFeature[] = "machineRoot";
constexpr char kCrtimeKey[] = "crtime";
constexpr char kStaleRevisionIdKey[] = "stale-revision-id";
constexpr char kRootFolderAlias[] = "root";
constexpr char kOnlineDocumentMimePrefix[] = "application/vnd.morrin-apps.";
constexpr char kContentEntryKey[] = "content-entry";
constexpr char kArbitrarySyncFolderFeature[] = "arbitrarySyncFolder";
constexpr char kLocalIdPrefix[] = "local-";
constexpr char kLocalContentModifiedDateKey[] = "local-content-modified-date";
constexpr char kOfflineStatusKey[] = "offlineStatus";
constexpr char kDirtyHandleKey[] = "dirty-handle";
// Stored before a write is answered when the item's content holds no unsaved write yet, and
// removed by the flush, cut or close that saves it: a start that finds it tells the host that
// what was written since the last save is lost (it waited in memory or in an entry the store has
// not recorded). It goes with the content, as "dirty-handle" does.
constexpr char kUnsavedWritesKey[] = "unsaved-writes";
// Marks an item to be removed at the next start; it takes no part in the queue meanwhile.
constexpr char kDeleteItemOnStartupKey[] = "delete-item-on-startup";
constexpr char kTfCacheTypeKey[] = "tf-cache-type";
constexpr char kModifiedDateKey[] = "modified-date";
constexpr char kInactiveContentEntriesKey[] = "inactive-content-entries";
constexpr char kPinnedKey[] = "pinned";
constexpr char kSwapStableIdKey[] = "swap-stable-id";
constexpr char kDoNotUploadKey[] = "do-not-upload";
constexpr char kTfChangeIdKey[] = "tf-change-id";
constexpr char kVersionCounterKey[] = "version-counter";
constexpr char kLocalTitleKey[] = "local-title";
constexpr char kFolderMimeType[] = "application/vnd.morrin-apps.folder";
constexpr char kLocalContentSizeKey[] = "local-content-size";
// The texts above (all but the content size key) in the order the store picks them by.
constexpr int kItemStringCount = 23;
FILESYNC_EXPORT extern const char* const kItemStrings[kItemStringCount];

// What log lines print in place of a message's contents.
constexpr char kDebugStringUnimplemented[] = "<DebugString unimplemented>";

// A key-taking content-entry load whose stored bytes do not parse.
constexpr Status kUnparsableLocalProperty = static_cast<Status>(63);

// Lookup. Keys compare byte for byte; of two properties with one key the first counts.
FILESYNC_EXPORT const fenwel::ds::LocalOnlyProperty* FindLocalProperty(
    const std::string& key, const fenwel::ds::Item& item);
FILESYNC_EXPORT bool HasLocalProperty(const std::string& key, const fenwel::ds::Item& item);
// The item holds `property`'s key and, when `property` carries a string, bool or int64 value
// (looked for in that order), the same kind of value, equal. Bytes are never compared.
FILESYNC_EXPORT bool LocalPropertyMatches(const fenwel::ds::LocalOnlyProperty& property,
                                          const fenwel::ds::Item& item);

// Typed getters; absent properties give "", false, -1 (size) or 0 (date).
FILESYNC_EXPORT std::string GetLocalTitle(const fenwel::ds::Item& item);
FILESYNC_EXPORT bool IsPinned(const fenwel::ds::Item& item);
FILESYNC_EXPORT bool IsDoNotUpload(const fenwel::ds::Item& item);
FILESYNC_EXPORT int64_t GetLocalContentSize(const fenwel::ds::Item& item);
FILESYNC_EXPORT int64_t GetLocalContentModifiedDate(const fenwel::ds::Item& item);
FILESYNC_EXPORT bool HasLocalContentSize(const fenwel::ds::Item& item);
FILESYNC_EXPORT bool HasLocalContentModifiedDate(const fenwel::ds::Item& item);
FILESYNC_EXPORT bool HasInactiveContentEntries(const fenwel::ds::Item& item);

// Setters of one value kind: the first property with `key` (appended when absent) gets the
// value; its other values stay. True when the value was absent or different.
FILESYNC_EXPORT bool SetLocalOnlyBoolProperty(const std::string& key, bool value,
                                              fenwel::ds::Item* item);
FILESYNC_EXPORT bool SetLocalOnlyInt64Property(const std::string& key, int64_t value,
                                               fenwel::ds::Item* item);
// The text is moved in; `value` is not to be read afterwards.
FILESYNC_EXPORT bool SetLocalOnlyStringProperty(const std::string& key, std::string value,
                                                fenwel::ds::Item* item);
// Stores the 32-bit value as an int64 value.
FILESYNC_EXPORT bool SetLocalOnlyIntProperty(const std::string& key, int32_t value,
                                             fenwel::ds::Item* item);

// Setters and removers of single properties.
FILESYNC_EXPORT void SetLocalContentSize(int64_t value, fenwel::ds::Item* item);
FILESYNC_EXPORT void SetLocalContentModifiedDate(int64_t value, fenwel::ds::Item* item);
// Stores `message` serialized as the bytes of `key`; the property's other values stay.
FILESYNC_EXPORT void SetLocalOnlyBytesProperty(const morrin::protobuf::MessageLite& message,
                                               const std::string& key, fenwel::ds::Item* item);
FILESYNC_EXPORT void ClearLocalContentSize(fenwel::ds::Item* item);
FILESYNC_EXPORT void ClearLocalContentModifiedDate(fenwel::ds::Item* item);
FILESYNC_EXPORT void ClearInactiveContentEntries(fenwel::ds::Item* item);
// Removes the first property with `key`; the last property takes its place.
FILESYNC_EXPORT void RemoveLocalOnlyProperty(const std::string& key, fenwel::ds::Item* item);

// Exchanges of one property between two items.
// Reads a found property (or none) as (present, value); none gives (false, -1).
using LocalPropertyReader = std::pair<bool, int64_t> (*)(const fenwel::ds::LocalOnlyProperty*);
FILESYNC_EXPORT std::pair<bool, int64_t> ReadInt64LocalProperty(
    const fenwel::ds::LocalOnlyProperty* property);
// Each item gets the other's int64 value; one whose partner had none loses its own.
FILESYNC_EXPORT void SwapLocalProperty(const std::string& key, fenwel::ds::Item* a,
                                       fenwel::ds::Item* b, LocalPropertyReader reader);
FILESYNC_EXPORT void SwapLocalContentSize(fenwel::ds::Item* a, fenwel::ds::Item* b);
FILESYNC_EXPORT void SwapLocalContentModifiedDate(fenwel::ds::Item* a, fenwel::ds::Item* b);
// Exchanges the bytes of `key`; an item without the property gets an empty bytes one first.
FILESYNC_EXPORT void SwapLocalBytesProperty(const std::string& key, fenwel::ds::Item* a,
                                            fenwel::ds::Item* b);

// Content entries. Damaged stored bytes are logged and reported, never overwritten here.
// True when "content-entry" is absent (`entry` untouched) or parses into `entry`.
FILESYNC_EXPORT bool LoadContentEntry(const fenwel::ds::Item& item, LocalContentEntry* entry);
// SUCCESS when `key` is absent or parses into `message`; kUnparsableLocalProperty otherwise.
FILESYNC_EXPORT Status LoadContentEntry(const fenwel::ds::Item& item, const std::string& key,
                                        morrin::protobuf::MessageLite* message);
FILESYNC_EXPORT void StoreContentEntry(const LocalContentEntry& entry, fenwel::ds::Item* item);
FILESYNC_EXPORT void StoreInactiveContentEntryList(const LocalContentEntryList& list,
                                                   fenwel::ds::Item* item);
// Copies of the stored inactive entries; empty when absent or unparsable.
FILESYNC_EXPORT std::vector<LocalContentEntry> GetInactiveContentEntries(
    const fenwel::ds::Item& item);
FILESYNC_EXPORT void SetInactiveContentEntries(std::vector<LocalContentEntry> entries,
                                               fenwel::ds::Item* item);
// Both stored entries, where present, parse.
FILESYNC_EXPORT bool AreContentEntriesValid(const fenwel::ds::Item& item);
FILESYNC_EXPORT int64_t GetContentCacheId(const fenwel::ds::Item& item);
FILESYNC_EXPORT bool HasContentCacheId(const fenwel::ds::Item& item);
// Each loads the entry and, only when that succeeds, sets its fields and stores it back.
FILESYNC_EXPORT void SetContentCacheId(int64_t id, fenwel::ds::Item* item);
FILESYNC_EXPORT void SetContentEntryRevisionSize(int64_t size, fenwel::ds::Item* item);
FILESYNC_EXPORT void SetContentEntryItemAndRevisionId(const std::string& item_id,
                                                      const std::string& revision_id,
                                                      fenwel::ds::Item* item);
// Moves the revision id into `revision_id` when the entry loads and has one.
FILESYNC_EXPORT bool GetContentEntryRevisionId(const fenwel::ds::Item& item,
                                               std::string* revision_id);
FILESYNC_EXPORT bool HasContentEntryRevisionId(const fenwel::ds::Item& item);
// -1 when the entry does not load or has no size.
FILESYNC_EXPORT int64_t GetContentEntryRevisionSize(const fenwel::ds::Item& item);
// Exchanges the active and inactive entries of two items.
FILESYNC_EXPORT void SwapContentEntries(fenwel::ds::Item* a, fenwel::ds::Item* b);

// The stable id in a locally generated item id: "local-" followed by a number read with
// strtoll's rules (leading white space and a sign allowed) that uses up the rest. 0 when the id
// holds none, when the number is not positive, and for 9223372036854775807, strtoll's overflow
// value. The one reader of local ids: the store's lookups and the migrations share it.
FILESYNC_EXPORT int64_t StableIdFromLocalItemId(const std::string& item_id);

// Item rules.
// The root of its team space: equal stable ids when both are set, else equal ids.
FILESYNC_EXPORT bool IsTeamFenwelRoot(const fenwel::ds::Item& item);
// In a team space without being its root.
FILESYNC_EXPORT bool IsInTeamFenwel(const fenwel::ds::Item& item);
// Logs what is missing and returns false for an item the store must not keep.
FILESYNC_EXPORT bool ValidateItem(const fenwel::ds::Item& item);
// A parent named without its id: the store can file such an item under no folder.
FILESYNC_EXPORT bool HasParentWithoutId(const fenwel::ds::Item& item);
FILESYNC_EXPORT bool HasBinaryContent(const fenwel::ds::Item& item);
// Sets `downloadable` from HasBinaryContent unless it is set.
FILESYNC_EXPORT void FillHasBinaryContent(fenwel::ds::Item* item);
FILESYNC_EXPORT void FillHasBinaryContentIfRequested(const std::vector<ItemField>& fields,
                                                     fenwel::ds::Item* item);

// Rights of items made on the device and of items inside a team space.
FILESYNC_EXPORT void FillDefaultCapabilities(fenwel::ds::Item* item);
FILESYNC_EXPORT void FillDefaultRestrictions(fenwel::ds::Item* item);
FILESYNC_EXPORT void ApplyTeamFenwelCapabilities(const fenwel::ds::Capabilities& source,
                                                 fenwel::ds::Item* item);
// The new values of the diffed capabilities that changed; values compared, not has-bits.
FILESYNC_EXPORT fenwel::ds::Capabilities CapabilitiesDiff(const fenwel::ds::Capabilities& old,
                                                          const fenwel::ds::Capabilities& now);
// A team space's rights seen by one item: every field whose value differs from the item's,
// with the team space's value; equal fields stay absent.
FILESYNC_EXPORT fenwel::ds::Capabilities MakeCapabilityDelta(
    const fenwel::ds::Capabilities& item_capabilities,
    const fenwel::ds::Capabilities& team_fenwel_capabilities);
// Hands such a delta down to the item under the folder and file rules of
// ApplyTeamFenwelCapabilities; the item always ends up with a capabilities message.
FILESYNC_EXPORT void ApplyCapabilityDelta(fenwel::ds::Item* item,
                                          const fenwel::ds::Capabilities& delta);
FILESYNC_EXPORT bool CapabilitiesEqual(const fenwel::ds::Capabilities& a,
                                       const fenwel::ds::Capabilities& b);
FILESYNC_EXPORT bool RestrictionsEqual(const fenwel::ds::Restrictions& a,
                                       const fenwel::ds::Restrictions& b);

// Records a view now; a recency of another kind under 15 seconds old stays.
FILESYNC_EXPORT void MarkItemViewed(fenwel::ds::Item* item, Clock* clock = Clock::System());

// Change records naming an item: a team-space root by its team-space id, others by item id.
FILESYNC_EXPORT std::unique_ptr<fenwel::ds::ItemChange> MakeItemChange(
    const fenwel::ds::Item& item);
// Moves the item into the change; `item` is left empty.
FILESYNC_EXPORT std::unique_ptr<fenwel::ds::ItemChange> MakeItemChangeMovingItem(
    fenwel::ds::Item* item);
FILESYNC_EXPORT std::unique_ptr<fenwel::ds::ItemChange> MakeItemChangeCopyingItem(
    const fenwel::ds::Item& item);
// As MakeItemChangeMovingItem, naming the item by `id` instead of its own id.
FILESYNC_EXPORT std::unique_ptr<fenwel::ds::ItemChange> MakeItemChangeWithId(fenwel::ds::Item* item,
                                                                             const std::string& id);

// Equal field values, ignoring local properties, rights, links and a few bookkeeping fields;
// unset counts as the default value, people compare by type and id.
FILESYNC_EXPORT bool ItemsEqual(const fenwel::ds::Item& a, const fenwel::ds::Item& b);

// Clears each listed field the item may carry; unlisted values and the id stay.
FILESYNC_EXPORT void ClearItemFields(const ItemFieldSet& fields, fenwel::ds::Item* item);
// Every known item field not in `keep`: what to clear so that an item carries only `keep`.
FILESYNC_EXPORT ItemFieldSet AllItemFieldsExcept(const ItemFieldSet& keep);

}  // namespace brannic

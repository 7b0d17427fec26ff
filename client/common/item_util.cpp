/*
 * Reads, changes and compares items, including data the client keeps on them for itself. That data
 * sits in a list of named properties on the item: the typed getters and setters go through one
 * lookup by name, and content cache entries are stored there as serialized messages that are
 * parsed on each read and written back after each change. Capabilities are handled by field number
 * through a table of member pointers, so that defaults, differences and clearing can work from
 * lists of numbers. The remaining code validates items, wraps them in change records, compares
 * them and clears chosen fields.
 */
#include "client/common/item_util.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>

#include "client/base/logging.h"

namespace brannic {
namespace {

constexpr char kLogPath[] = "client/common/item_util";
// Used with an inclusive comparison, so a recency is kept for less than 15 seconds.
constexpr int64_t kRecencyKeptMs = 14999;

using fenwel::ds::Capabilities;
using fenwel::ds::Item;
using fenwel::ds::LocalOnlyProperty;

// One bool of Capabilities, by its field number.
struct CapabilityField {
  int number;
  bool (Capabilities::*has)() const;
  bool (Capabilities::*get)() const;
  void (Capabilities::*set)(bool);
  void (Capabilities::*clear)();
};

#define BRANNIC_CAPABILITY(number, name)                                               \
  {                                                                                    \
    number, &Capabilities::has_##name, &Capabilities::name, &Capabilities::set_##name, \
        &Capabilities::clear_##name                                                    \
  }

// Each row pairs a number with the accessors of the named field, and the lists further down rely
// on that pairing. Number 19 has no row. can_share_as is a message rather than a bool, so it is
// compared and cleared separately.
constexpr CapabilityField kCapabilityFields[] = {
    BRANNIC_CAPABILITY(1, can_add_children),
    BRANNIC_CAPABILITY(2, can_comment),
    BRANNIC_CAPABILITY(3, can_copy),
    BRANNIC_CAPABILITY(4, can_delete),
    BRANNIC_CAPABILITY(5, can_download),
    BRANNIC_CAPABILITY(6, can_edit),
    BRANNIC_CAPABILITY(7, can_remove_children),
    BRANNIC_CAPABILITY(8, can_share),
    BRANNIC_CAPABILITY(9, can_trash),
    BRANNIC_CAPABILITY(10, can_manage_members),
    BRANNIC_CAPABILITY(11, can_manage_visitors),
    BRANNIC_CAPABILITY(12, can_rename),
    BRANNIC_CAPABILITY(13, can_rename_team_fenwel),
    BRANNIC_CAPABILITY(14, can_print),
    BRANNIC_CAPABILITY(15, can_list_children),
    BRANNIC_CAPABILITY(16, can_read_team_fenwel),
    BRANNIC_CAPABILITY(17, can_move_team_fenwel_item),
    BRANNIC_CAPABILITY(18, can_change_team_fenwel_background),
    BRANNIC_CAPABILITY(20, can_move_item_into_team_fenwel),
    BRANNIC_CAPABILITY(21, can_untrash),
    BRANNIC_CAPABILITY(22, can_change_copy_requires_writer_permission_restriction),
    BRANNIC_CAPABILITY(23, can_change_disallow_fenwel_file_stream_restriction),
    BRANNIC_CAPABILITY(24, can_change_domain_users_only_restriction),
    BRANNIC_CAPABILITY(25, can_change_team_members_only_restriction),
    BRANNIC_CAPABILITY(26, can_share_outside_domain),
};

#undef BRANNIC_CAPABILITY

// A linear search, and a number without a row ends the process. Add the row here before using a
// new number in any list.
const CapabilityField& Capability(int number) {
  for (const CapabilityField& field : kCapabilityFields) {
    if (field.number == number) return field;
  }
  std::abort();  // only the constant lists below name capabilities
}

void SetCapabilities(std::initializer_list<int> numbers, bool value, Capabilities* capabilities) {
  for (int number : numbers) (capabilities->*Capability(number).set)(value);
}

// The capability columns "diffed" and "compared".
constexpr int kDiffedCapabilities[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 14, 15, 16, 17, 18, 20};
// The two lists differ on purpose of use: 17, 18 and 20 are only diffed, while 10 and 22 to 26 are
// only compared. Two sets can therefore count as equal and still have a diff, for example when
// only 17 differs.
constexpr int kComparedCapabilities[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                         11, 12, 14, 15, 16, 22, 23, 24, 25, 26};

// Returns the first property of that name, pointing into the item, or null. The pointer must not
// be used after the property is removed.
LocalOnlyProperty* FindMutableLocalProperty(const std::string& key, Item* item) {
  for (int i = 0; i < item->property_size(); ++i) {
    if (item->property(i).name() == key) return item->mutable_property(i);
  }
  return nullptr;
}

// Keeps names unique, since a property is added only when none has the name. A new one has a name
// but no value yet; the caller must set one.
LocalOnlyProperty* FindOrAddLocalProperty(const std::string& key, Item* item) {
  LocalOnlyProperty* property = FindMutableLocalProperty(key, item);
  if (property != nullptr) return property;
  property = item->add_property();
  property->set_name(key);
  return property;
}

// Text shorter than the prefix does not match, because compare then sees strings of different
// lengths.
bool HasPrefix(const std::string& text, const char* prefix, size_t length) {
  return text.compare(0, length, prefix, length) == 0;
}

bool IsFolder(const Item& item) { return item.mime_type() == kFolderMimeType; }

}  // namespace

// The bound is fixed by kItemStringCount. Adding a string without raising the count does not
// compile, but raising the count alone leaves a null pointer at the end for whoever walks the
// array.
const char* const kItemStrings[kItemStringCount] = {
    kTfActiveKey,
    kTfLastUsedKey,
    kMachineRootFeature,
    kCrtimeKey,
    kStaleRevisionIdKey,
    kRootFolderAlias,
    kOnlineDocumentMimePrefix,
    kContentEntryKey,
    kArbitrarySyncFolderFeature,
    kLocalIdPrefix,
    kLocalContentModifiedDateKey,
    kOfflineStatusKey,
    kDirtyHandleKey,
    kTfCacheTypeKey,
    kModifiedDateKey,
    kInactiveContentEntriesKey,
    kPinnedKey,
    kSwapStableIdKey,
    kDoNotUploadKey,
    kTfChangeIdKey,
    kVersionCounterKey,
    kLocalTitleKey,
    kFolderMimeType,
};

const LocalOnlyProperty* FindLocalProperty(const std::string& key, const Item& item) {
  for (const LocalOnlyProperty& property : item.property()) {
    if (property.name() == key) return &property;
  }
  return nullptr;
}

bool HasLocalProperty(const std::string& key, const Item& item) {
  return FindLocalProperty(key, item) != nullptr;
}

// Treats `property` as a pattern. The first value kind it has, in the order string, bool, int64,
// must be present on the item with the same value. A pattern with none of the three, such as one
// holding bytes or only a name, matches as soon as the item has a property of that name.
bool LocalPropertyMatches(const LocalOnlyProperty& property, const Item& item) {
  const LocalOnlyProperty* found = FindLocalProperty(property.name(), item);
  if (found == nullptr) return false;
  if (property.has_string_value()) {
    return found->has_string_value() && found->string_value() == property.string_value();
  }
  if (property.has_bool_value()) {
    return found->has_bool_value() && found->bool_value() == property.bool_value();
  }
  if (property.has_int64_value()) {
    return found->has_int64_value() && found->int64_value() == property.int64_value();
  }
  return true;
}

// An empty answer covers both no local title and an empty one.
std::string GetLocalTitle(const Item& item) {
  const LocalOnlyProperty* property = FindLocalProperty(kLocalTitleKey, item);
  return property != nullptr ? property->string_value() : std::string();
}

bool IsPinned(const Item& item) {
  const LocalOnlyProperty* property = FindLocalProperty(kPinnedKey, item);
  return property != nullptr && property->bool_value();
}

bool IsDoNotUpload(const Item& item) {
  const LocalOnlyProperty* property = FindLocalProperty(kDoNotUploadKey, item);
  return property != nullptr && property->bool_value();
}

// Answers -1 when no size is recorded, so that 0 can mean an empty file. The modified date below
// uses 0 for a missing value instead; HasLocalContentModifiedDate tells a missing date from a
// stored 0.
int64_t GetLocalContentSize(const Item& item) {
  const LocalOnlyProperty* property = FindLocalProperty(kLocalContentSizeKey, item);
  return property != nullptr ? property->int64_value() : -1;
}

int64_t GetLocalContentModifiedDate(const Item& item) {
  const LocalOnlyProperty* property = FindLocalProperty(kLocalContentModifiedDateKey, item);
  return property != nullptr ? property->int64_value() : 0;
}

bool HasLocalContentSize(const Item& item) { return HasLocalProperty(kLocalContentSizeKey, item); }

bool HasLocalContentModifiedDate(const Item& item) {
  return HasLocalProperty(kLocalContentModifiedDateKey, item);
}

bool HasInactiveContentEntries(const Item& item) {
  return HasLocalProperty(kInactiveContentEntriesKey, item);
}

// Answers whether the item changed. The has_ test makes a property that was just added, or that
// holds another kind of value, count as a change: storing false under a new key answers true, and
// storing it again answers false. The int64 and string setters follow the same rule.
bool SetLocalOnlyBoolProperty(const std::string& key, bool value, Item* item) {
  LocalOnlyProperty* property = FindOrAddLocalProperty(key, item);
  if (property->has_bool_value() && property->bool_value() == value) return false;
  property->set_bool_value(value);
  return true;
}

bool SetLocalOnlyInt64Property(const std::string& key, int64_t value, Item* item) {
  LocalOnlyProperty* property = FindOrAddLocalProperty(key, item);
  if (property->has_int64_value() && property->int64_value() == value) return false;
  property->set_int64_value(value);
  return true;
}

bool SetLocalOnlyStringProperty(const std::string& key, std::string value, Item* item) {
  LocalOnlyProperty* property = FindOrAddLocalProperty(key, item);
  if (property->has_string_value() && property->string_value() == value) return false;
  property->set_string_value(std::move(value));
  return true;
}

bool SetLocalOnlyIntProperty(const std::string& key, int32_t value, Item* item) {
  return SetLocalOnlyInt64Property(key, value, item);
}

void SetLocalContentSize(int64_t value, Item* item) {
  SetLocalOnlyInt64Property(kLocalContentSizeKey, value, item);
}

void SetLocalContentModifiedDate(int64_t value, Item* item) {
  SetLocalOnlyInt64Property(kLocalContentModifiedDateKey, value, item);
}

// Unlike the setters above, this writes every time and does not report whether the bytes differ
// from the old ones.
void SetLocalOnlyBytesProperty(const morrin::protobuf::MessageLite& message, const std::string& key,
                               Item* item) {
  FindOrAddLocalProperty(key, item)->set_bytes_value(message.SerializeAsString());
}

void ClearLocalContentSize(Item* item) { RemoveLocalOnlyProperty(kLocalContentSizeKey, item); }

void ClearLocalContentModifiedDate(Item* item) {
  RemoveLocalOnlyProperty(kLocalContentModifiedDateKey, item);
}

void ClearInactiveContentEntries(Item* item) {
  RemoveLocalOnlyProperty(kInactiveContentEntriesKey, item);
}

// Moves the last property into the gap and drops the end, which avoids shifting the list but
// changes its order. Indexes held across this call are no longer valid. It stops after the first
// match, which is enough while names are unique.
void RemoveLocalOnlyProperty(const std::string& key, Item* item) {
  for (int i = 0; i < item->property_size(); ++i) {
    if (item->property(i).name() != key) continue;
    item->mutable_property()->SwapElements(i, item->property_size() - 1);
    item->mutable_property()->RemoveLast();
    return;
  }
}

// Keeps "absent" apart from a stored value: `first` tells whether the property exists, and the -1
// beside false is only a filler.
std::pair<bool, int64_t> ReadInt64LocalProperty(const LocalOnlyProperty* property) {
  if (property == nullptr) return {false, -1};
  return {true, property->int64_value()};
}

// Both values are read before either item is written, since the first write would otherwise
// destroy the value the second needs. Absence is swapped too: if `a` holds 5 and `b` holds
// nothing, `a` loses the property and `b` gets 5. Whatever the reader extracts is written back as
// an int64.
void SwapLocalProperty(const std::string& key, Item* a, Item* b, LocalPropertyReader reader) {
  std::pair<bool, int64_t> old_a = reader(FindLocalProperty(key, *a));
  std::pair<bool, int64_t> old_b = reader(FindLocalProperty(key, *b));
  if (old_b.first) {
    SetLocalOnlyInt64Property(key, old_b.second, a);
  } else {
    RemoveLocalOnlyProperty(key, a);
  }
  if (old_a.first) {
    SetLocalOnlyInt64Property(key, old_a.second, b);
  } else {
    RemoveLocalOnlyProperty(key, b);
  }
}

void SwapLocalContentSize(Item* a, Item* b) {
  SwapLocalProperty(kLocalContentSizeKey, a, b, ReadInt64LocalProperty);
}

void SwapLocalContentModifiedDate(Item* a, Item* b) {
  SwapLocalProperty(kLocalContentModifiedDateKey, a, b, ReadInt64LocalProperty);
}

// Both items have the property afterwards. One that lacked it is given empty bytes first, so
// absence turns into an empty value on the other side, unlike in SwapLocalProperty. Swapping the
// strings avoids parsing or copying the messages.
void SwapLocalBytesProperty(const std::string& key, Item* a, Item* b) {
  std::string* bytes_a = FindOrAddLocalProperty(key, a)->mutable_bytes_value();
  std::string* bytes_b = FindOrAddLocalProperty(key, b)->mutable_bytes_value();
  bytes_a->swap(*bytes_b);
}

// A missing property is a success that leaves `message` as passed in, so callers hand over a fresh
// message and check its has_ methods. Failure means that the property exists but holds no bytes,
// or bytes that do not parse.
Status LoadContentEntry(const Item& item, const std::string& key,
                        morrin::protobuf::MessageLite* message) {
  const LocalOnlyProperty* property = FindLocalProperty(key, item);
  if (property == nullptr) return SUCCESS;
  if (!property->has_bytes_value()) {
    BRANNIC_LOG(ERROR, "Unexpected serialized LocalContentProperty");
    return kUnparsableLocalProperty;
  }
  const std::string& bytes = property->bytes_value();
  if (!message->ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) {
    BRANNIC_LOG(ERROR, "Could not parse proto message: %s", kDebugStringUnimplemented);
    return kUnparsableLocalProperty;
  }
  return SUCCESS;
}

// True also when the item has no entry at all; only an unreadable one gives false. The setters
// below depend on this to create an entry on first use.
bool LoadContentEntry(const Item& item, LocalContentEntry* entry) {
  return LoadContentEntry(item, kContentEntryKey, entry) == SUCCESS;
}

void StoreContentEntry(const LocalContentEntry& entry, Item* item) {
  SetLocalOnlyBytesProperty(entry, kContentEntryKey, item);
}

void StoreInactiveContentEntryList(const LocalContentEntryList& list, Item* item) {
  SetLocalOnlyBytesProperty(list, kInactiveContentEntriesKey, item);
}

// An unreadable list gives the same empty result as no list. Use AreContentEntriesValid where the
// two must be told apart.
std::vector<LocalContentEntry> GetInactiveContentEntries(const Item& item) {
  LocalContentEntryList list;
  if (LoadContentEntry(item, kInactiveContentEntriesKey, &list) != SUCCESS) return {};
  return std::vector<LocalContentEntry>(list.entry().begin(), list.entry().end());
}

// The entries are taken by value so that Swap can move their contents into the list; what is left
// in the vector is discarded.
void SetInactiveContentEntries(std::vector<LocalContentEntry> entries, Item* item) {
  LocalContentEntryList list;
  for (LocalContentEntry& entry : entries) list.add_entry()->Swap(&entry);
  StoreInactiveContentEntryList(list, item);
}

// Items with no entries are valid. The check is that whatever is stored can be parsed, not that
// ids or sizes make sense.
bool AreContentEntriesValid(const Item& item) {
  LocalContentEntry entry;
  LocalContentEntryList list;
  return LoadContentEntry(item, &entry) &&
         LoadContentEntry(item, kInactiveContentEntriesKey, &list) == SUCCESS;
}

// Gives 0 when the entry is missing, unreadable or without an id. HasContentCacheId separates
// those cases from an id of 0 that was really stored, which ValidateItem rejects.
int64_t GetContentCacheId(const Item& item) {
  LocalContentEntry entry;
  return LoadContentEntry(item, &entry) && entry.has_id() ? entry.id() : 0;
}

bool HasContentCacheId(const Item& item) {
  LocalContentEntry entry;
  return LoadContentEntry(item, &entry) && entry.has_id();
}

// Parses the entry, changes one field and stores the whole again, so the other fields survive. An
// unreadable entry is left untouched rather than replaced, and the caller is not told. The two
// setters below work the same way.
void SetContentCacheId(int64_t id, Item* item) {
  LocalContentEntry entry;
  if (!LoadContentEntry(*item, &entry)) return;
  entry.set_id(id);
  StoreContentEntry(entry, item);
}

void SetContentEntryRevisionSize(int64_t size, Item* item) {
  LocalContentEntry entry;
  if (!LoadContentEntry(*item, &entry)) return;
  entry.set_revision_size(size);
  StoreContentEntry(entry, item);
}

// Sets both ids in one parse and store, so the entry does not pair a new revision with an old item
// id in between.
void SetContentEntryItemAndRevisionId(const std::string& item_id, const std::string& revision_id,
                                      Item* item) {
  LocalContentEntry entry;
  if (!LoadContentEntry(*item, &entry)) return;
  entry.set_item_id(item_id);
  entry.set_revision_id(revision_id);
  StoreContentEntry(entry, item);
}

// Leaves `revision_id` unchanged when it answers false. The string can be moved out because the
// entry is a parsed copy that ends with this call.
bool GetContentEntryRevisionId(const Item& item, std::string* revision_id) {
  LocalContentEntry entry;
  if (!LoadContentEntry(item, &entry) || !entry.has_revision_id()) return false;
  *revision_id = std::move(*entry.mutable_revision_id());
  return true;
}

bool HasContentEntryRevisionId(const Item& item) {
  LocalContentEntry entry;
  return LoadContentEntry(item, &entry) && entry.has_revision_id();
}

// Answers -1 for an unknown size, so a revision of 0 bytes stays distinct.
int64_t GetContentEntryRevisionSize(const Item& item) {
  LocalContentEntry entry;
  if (!LoadContentEntry(item, &entry) || !entry.has_revision_size()) return -1;
  return entry.revision_size();
}

// Exchanges the active entry and the inactive list, but not the local content size or modified
// date, which have their own swaps. Swapping entries alone can leave an item that has a size but
// no cache id, which ValidateItem refuses.
void SwapContentEntries(Item* a, Item* b) {
  SwapLocalBytesProperty(kContentEntryKey, a, b);
  const LocalContentEntryList empty;
  // Both items end up with an inactive list, possibly an empty one, so HasInactiveContentEntries
  // is true for both afterwards even if neither had a list before.
  if (!HasInactiveContentEntries(*a)) StoreInactiveContentEntryList(empty, a);
  if (!HasInactiveContentEntries(*b)) StoreInactiveContentEntryList(empty, b);
  SwapLocalBytesProperty(kInactiveContentEntriesKey, a, b);
}

// Reads the number that follows the local prefix, and gives 0 for anything else, so 0 is never a
// valid result. The prefix followed by "42" gives 42, while "42x", "-3", "0" or the prefix alone
// give 0.
int64_t StableIdFromLocalItemId(const std::string& item_id) {
  constexpr size_t kPrefixLength = sizeof(kLocalIdPrefix) - 1;
  if (item_id.size() <= kPrefixLength || item_id.compare(0, kPrefixLength, kLocalIdPrefix) != 0) {
    return 0;
  }
  const char* rest = item_id.c_str() + kPrefixLength;
  // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
  // otherwise make a good id look out of range.
  errno = 0;
  char* end = nullptr;
  long long value = std::strtoll(rest, &end, 10);
  // The first test catches text with no digits. The second demands that parsing reached the real
  // end of the string, which also rejects trailing characters and an embedded NUL.
  if (end == rest || end != item_id.c_str() + item_id.size()) return 0;
  if (errno == ERANGE || value == std::numeric_limits<long long>::max() || value <= 0) return 0;
  return value;
}

// Stable ids decide whenever both are present, even if the cloud ids would say otherwise. Only
// when one is missing are the cloud ids compared, and then the team id must be set, so two empty
// ids do not make an item a root.
bool IsTeamFenwelRoot(const Item& item) {
  if (item.has_stable_id() && item.has_team_fenwel_stable_id()) {
    return item.stable_id() == item.team_fenwel_stable_id();
  }
  return item.has_team_fenwel_id() && item.team_fenwel_id() == item.id();
}

bool HasParentWithoutId(const Item& item) {
  return std::any_of(item.parent().begin(), item.parent().end(),
                     [](const std::string& parent) { return parent.empty(); });
}

// Checks two separate rules and logs the first one broken. An item that passes may still lack much
// else.
bool ValidateItem(const Item& item) {
  // A recorded local size needs a content cache entry with a positive id. Without a size the entry
  // is not looked at here.
  if (HasLocalContentSize(item)) {
    if (!HasContentCacheId(item)) {
      BRANNIC_LOG(ERROR, "Item is missing content cache ID");
      return false;
    }
    int64_t id = GetContentCacheId(item);
    if (id <= 0) {
      BRANNIC_LOG(ERROR, "Item has invalid content cache ID: %lld", static_cast<long long>(id));
      return false;
    }
  }
  // An item without an etag does not count as a cloud item, so the rules below are not applied to
  // it.
  if (!item.has_etag()) return true;
  if (!item.has_mime_type()) {
    BRANNIC_LOG(ERROR, "Cloud item is missing mime type");
    return false;
  }
  // Online documents are exempt from having a file size; other cloud items need one, though it may
  // be 0.
  if (!HasPrefix(item.mime_type(), kOnlineDocumentMimePrefix,
                 sizeof(kOnlineDocumentMimePrefix) - 1) &&
      !item.has_file_size()) {
    BRANNIC_LOG(ERROR, "Cloud item is missing file size");
    return false;
  }
  return true;
}

// The order matters: an explicit refusal to download wins over everything, then online documents
// are ruled out, and only then does a restricted item depend on being editable. An unset
// can_download is no refusal, so an item about which little is known counts as having content.
bool HasBinaryContent(const Item& item) {
  const Capabilities& capabilities = item.capabilities();
  if (capabilities.has_can_download() && !capabilities.can_download()) return false;
  if (HasPrefix(item.mime_type(), kOnlineDocumentMimePrefix,
                sizeof(kOnlineDocumentMimePrefix) - 1)) {
    return false;
  }
  if (item.restricted()) return item.editable();
  return true;
}

// A value already present, including false, is kept; only an unset field is computed.
void FillHasBinaryContent(Item* item) {
  if (!item->has_downloadable()) item->set_downloadable(HasBinaryContent(*item));
}

void FillHasBinaryContentIfRequested(const std::vector<ItemField>& fields, Item* item) {
  for (ItemField field : fields) {
    if (field == fenwel::ds::DOWNLOADABLE) FillHasBinaryContent(item);
  }
}

// Overwrites the listed capabilities even if they were set to false, and leaves unlisted ones
// alone. The folder and root groups add to the common group, so a root that is also a folder gets
// all three.
void FillDefaultCapabilities(Item* item) {
  Capabilities* capabilities = item->mutable_capabilities();
  if (IsFolder(*item)) SetCapabilities({1, 7, 15}, true, capabilities);
  if (IsTeamFenwelRoot(*item)) SetCapabilities({10, 13, 22, 23, 24, 25, 26}, true, capabilities);
  SetCapabilities({2, 3, 4, 5, 6, 8, 9, 11, 12}, true, capabilities);
}

// The restrictions message is created for any item, but its fields are set only on a root. For
// other items it stays present with nothing newly set in it.
void FillDefaultRestrictions(Item* item) {
  fenwel::ds::Restrictions* restrictions = item->mutable_restrictions();
  if (!IsTeamFenwelRoot(*item)) return;
  restrictions->set_copy_requires_writer_permission(false);
  restrictions->set_disallow_fenwel_file_stream(false);
  restrictions->set_domain_users_only(false);
  restrictions->set_team_members_only(false);
}

// Copies onto the item only what `source` has set, where an explicit false counts and an unset
// field leaves the item's value. Capabilities that apply to folders alone are not copied to files,
// and can_copy is not copied to folders.
void ApplyTeamFenwelCapabilities(const Capabilities& source, Item* item) {
  auto take = [&](std::initializer_list<int> numbers) {
    for (int number : numbers) {
      const CapabilityField& field = Capability(number);
      if ((source.*field.has)()) (item->mutable_capabilities()->*field.set)((source.*field.get)());
    }
  };
  if (IsFolder(*item)) {
    take({1, 7, 15});
  } else {
    take({3});
  }
  // can_remove_children also decides moving, trashing and deleting. This must run before the last
  // take, so that can_delete (4) and can_trash (9) set in `source` override it. With
  // can_remove_children false and can_delete true, 4 ends true while 17 and 20 stay false.
  if (source.has_can_remove_children()) {
    SetCapabilities({20, 17, 9, 4}, source.can_remove_children(), item->mutable_capabilities());
  }
  take({2, 4, 5, 6, 8, 9, 10, 11, 12});
}

// The result has a field set only where the values differ, and then holds the new one, so has_
// means "changed". Turning a capability from true to false sets false in the diff. An unset field
// is read as its default, so going from unset to that default is no change.
Capabilities CapabilitiesDiff(const Capabilities& old, const Capabilities& now) {
  Capabilities diff;
  for (int number : kDiffedCapabilities) {
    const CapabilityField& field = Capability(number);
    bool value = (now.*field.get)();
    if ((old.*field.get)() != value) (diff.*field.set)(value);
  }
  return diff;
}

// Holds the team's value wherever it differs from the item's. Unlike CapabilitiesDiff this walks
// the whole table, so capabilities left out of that list appear here too.
Capabilities MakeCapabilityDelta(const Capabilities& item_capabilities,
                                 const Capabilities& team_fenwel_capabilities) {
  Capabilities delta;
  for (const CapabilityField& field : kCapabilityFields) {
    bool value = (team_fenwel_capabilities.*field.get)();
    if ((item_capabilities.*field.get)() != value) (delta.*field.set)(value);
  }
  // can_share_as has no row in the table, so it is compared by its serialized bytes and copied
  // whole.
  if (item_capabilities.can_share_as().SerializeAsString() !=
      team_fenwel_capabilities.can_share_as().SerializeAsString()) {
    *delta.mutable_can_share_as() = team_fenwel_capabilities.can_share_as();
  }
  return delta;
}

void ApplyCapabilityDelta(Item* item, const Capabilities& delta) {
  // Makes the capabilities message present even when the delta is empty, because the call below
  // creates it only when there is something to set.
  item->mutable_capabilities();
  ApplyTeamFenwelCapabilities(delta, item);
}

// Looks at the listed capabilities alone, by value: an unset field equals one set to its default.
bool CapabilitiesEqual(const Capabilities& a, const Capabilities& b) {
  for (int number : kComparedCapabilities) {
    const CapabilityField& field = Capability(number);
    if ((a.*field.get)() != (b.*field.get)()) return false;
  }
  return true;
}

bool RestrictionsEqual(const fenwel::ds::Restrictions& a, const fenwel::ds::Restrictions& b) {
  return a.copy_requires_writer_permission() == b.copy_requires_writer_permission() &&
         a.disallow_fenwel_file_stream() == b.disallow_fenwel_file_stream() &&
         a.domain_users_only() == b.domain_users_only() &&
         a.team_members_only() == b.team_members_only();
}

// The last view time is updated on every call, but the recency is replaced only if no other recent
// reason holds it.
void MarkItemViewed(Item* item, Clock* clock) {
  const int64_t now = clock->WallMicros() / 1000;
  item->set_last_viewed_by_me_date_millis(now);
  // Wrapping addition: a recency near the top of the range must not be undefined behaviour.
  const int64_t kept_until = static_cast<int64_t>(
      static_cast<uint64_t>(item->recency_date_millis()) + static_cast<uint64_t>(kRecencyKeptMs));
  // A recency with another reason stands while it is fresh, so opening a file right after, say, a
  // change does not hide that change. With a recency of 100000, a view at 114999 keeps it and one
  // at 115000 replaces it. A recency later than now is kept as well, unless the sum wraps to a
  // negative number, which counts as expired.
  if (item->has_recency_date_millis() && kept_until >= now && item->has_recency_date_reason() &&
      item->recency_date_reason() != Item::VIEWED_BY_ME) {
    return;
  }
  item->set_recency_date_millis(now);
  item->set_recency_date_reason(Item::VIEWED_BY_ME);
}

// A root is identified by its team id and any other item by its item id. The stable id is added
// when known, and the item itself is not attached.
std::unique_ptr<fenwel::ds::ItemChange> MakeItemChange(const Item& item) {
  auto change = std::make_unique<fenwel::ds::ItemChange>();
  if (item.has_stable_id()) change->set_stable_id(item.stable_id());
  if (IsTeamFenwelRoot(item)) {
    change->set_team_fenwel_id(item.team_fenwel_id());
  } else {
    change->set_item_id(item.id());
  }
  return change;
}

// The ids are read before the swap, because afterwards `item` is empty: it holds the contents of
// the newly made message. Use the copying variant if the item is still needed.
std::unique_ptr<fenwel::ds::ItemChange> MakeItemChangeMovingItem(Item* item) {
  std::unique_ptr<fenwel::ds::ItemChange> change = MakeItemChange(*item);
  change->mutable_item()->Swap(item);
  return change;
}

std::unique_ptr<fenwel::ds::ItemChange> MakeItemChangeCopyingItem(const Item& item) {
  std::unique_ptr<fenwel::ds::ItemChange> change = MakeItemChange(item);
  change->mutable_item()->CopyFrom(item);
  return change;
}

// Puts `id` on the change in place of the item's own id, while the item moved inside keeps its old
// one.
std::unique_ptr<fenwel::ds::ItemChange> MakeItemChangeWithId(Item* item, const std::string& id) {
  // Must be worked out before the move empties the item. It is the same test MakeItemChange makes,
  // so the assignment below replaces the id that function set instead of adding a second kind.
  const bool is_root = IsTeamFenwelRoot(*item);
  std::unique_ptr<fenwel::ds::ItemChange> change = MakeItemChangeMovingItem(item);
  if (is_root) {
    change->set_team_fenwel_id(id);
  } else {
    change->set_item_id(id);
  }
  return change;
}

namespace {

// Compares position by position, so the same elements in another order count as different.
template <typename Repeated, typename Same>
bool SameElements(const Repeated& a, const Repeated& b, Same same) {
  if (a.size() != b.size()) return false;
  for (int i = 0; i < a.size(); ++i) {
    if (!same(a.Get(i), b.Get(i))) return false;
  }
  return true;
}

template <typename Repeated>
bool SameValues(const Repeated& a, const Repeated& b) {
  return SameElements(a, b, [](const auto& x, const auto& y) { return x == y; });
}

// Identity only: a changed display name or role of the same person is not a difference.
bool SamePerson(const fenwel::ds::Permission& a, const fenwel::ds::Permission& b) {
  return a.type() == b.type() && a.id() == b.id();
}

// Pastes the message name onto a_ and b_, which is why the parameters of the helpers below are
// called a_i and b_i, a_v and b_v, and so on. Unset fields compare as their defaults.
#define BRANNIC_SAME(message, field) ((a_##message).field() == (b_##message).field())

bool SameImage(const fenwel::ds::Image& a_i, const fenwel::ds::Image& b_i) {
  return BRANNIC_SAME(i, date_millis) && BRANNIC_SAME(i, width) && BRANNIC_SAME(i, height) &&
         BRANNIC_SAME(i, rotation);
}

bool SameVideo(const fenwel::ds::Video& a_v, const fenwel::ds::Video& b_v) {
  return BRANNIC_SAME(v, width) && BRANNIC_SAME(v, height) && BRANNIC_SAME(v, duration_millis);
}

bool SameOffline(const fenwel::ds::OfflineData& a_o, const fenwel::ds::OfflineData& b_o) {
  return BRANNIC_SAME(o, offline_flag) && BRANNIC_SAME(o, created_on_device) &&
         BRANNIC_SAME(o, pinned) && BRANNIC_SAME(o, opaque_flag_4) &&
         BRANNIC_SAME(o, opaque_value_5) && BRANNIC_SAME(o, opaque_value_6) &&
         BRANNIC_SAME(o, opaque_flag_7);
}

bool SameQuickAccess(const fenwel::ds::QuickAccess& a_q, const fenwel::ds::QuickAccess& b_q) {
  return BRANNIC_SAME(q, score) && BRANNIC_SAME(q, opaque_text_2);
}

bool SameRootData(const fenwel::ds::TeamFenwelRootData& a_r,
                  const fenwel::ds::TeamFenwelRootData& b_r) {
  return BRANNIC_SAME(r, background_image_link) && BRANNIC_SAME(r, color_rgb) &&
         BRANNIC_SAME(r, trusted) && BRANNIC_SAME(r, background_image_grid_view_link) &&
         BRANNIC_SAME(r, background_image_list_view_link);
}

bool SamePrediction(const fenwel::ds::PeoplePredict& a, const fenwel::ds::PeoplePredict& b) {
  return SamePerson(a.person(), b.person()) && a.opaque_text_2() == b.opaque_text_2() &&
         a.opaque_text_3() == b.opaque_text_3();
}

bool SameSpace(const fenwel::ds::SpaceSpec& a, const fenwel::ds::SpaceSpec& b) {
  return a.space() == b.space();
}

}  // namespace

// Compares by value, field by field, so a field newly added to Item is ignored until it is listed
// here. Local properties, capabilities, restrictions and export links are not compared: items that
// differ only in those are equal. CapabilitiesEqual and RestrictionsEqual cover two of them.
bool ItemsEqual(const Item& a_item, const Item& b_item) {
  // The short names serve the nested and repeated fields, while SAME needs the parameters' own
  // names to paste together.
  const Item& a = a_item;
  const Item& b = b_item;
#define SAME(field) BRANNIC_SAME(item, field)
  return SAME(id) && SameValues(a.parent(), b.parent()) && SAME(title) && SAME(mime_type) &&
         SAME(starred) && SAME(hidden) && SAME(trashed) && SAME(restricted) && SAME(viewed) &&
         SAME(create_date_millis) && SAME(modified_date_millis) &&
         SAME(modified_by_me_date_millis) && SAME(last_viewed_by_me_date_millis) &&
         SAME(file_size) && SameElements(a.owners(), b.owners(), SamePerson) &&
         SamePerson(a.last_modifying_user(), b.last_modifying_user()) && SAME(open_url) &&
         SAME(thumbnail_url) && SAME(icon_url) && SAME(shared) &&
         SAME(shared_with_me_date_millis) && SAME(description) && SAME(user_role) &&
         SAME(explicitly_trashed) &&
         SameImage(a.image_media_metadata(), b.image_media_metadata()) && SAME(quota_bytes_used) &&
         SAME(shareable) && SAME(copyable) && SAME(subscribed) && SAME(folder_color) &&
         SAME(has_child_folder) && SAME(flagged_for_abuse) &&
         SameElements(a.user(), b.user(), SamePerson) &&
         SameElements(a.visibilities(), b.visibilities(), SamePerson) && SAME(total_user_count) &&
         SAME(downloadable) && SAME(download_url) && SAME(creator_app_id) && SAME(creator_app) &&
         SAME(has_thumbnail) && SAME(file_extension) && SAME(primary_sync_parent_id) &&
         SamePerson(a.sharing_user(), b.sharing_user()) && SAME(md5_checksum) &&
         SameValues(a.folder_features(), b.folder_features()) && SAME(opaque_choice_52) &&
         SAME(lumbra_media) && SAME(opaque_value_54) && SAME(etag) && SAME(is_tombstone) &&
         SameElements(a.spaces(), b.spaces(), SameSpace) && SAME(source_app_id) &&
         SAME(owned_by_me) && SAME(editable) && SAME(readable) && SAME(can_comment) &&
         SAME(content_modified_millis) && SAME(server_create_date_millis) &&
         SAME(recency_date_millis) && SAME(recency_date_reason) && SAME(team_fenwel_id) &&
         SameRootData(a.team_fenwel_root_data(), b.team_fenwel_root_data()) && SAME(changed) &&
         SAME(version) && SAME(has_own_permissions) && SAME(recursive_file_size) &&
         SAME(head_revision_id) && SAME(recursive_file_count) && SAME(opaque_flag_80) &&
         SameOffline(a.offline_data(), b.offline_data()) && SAME(opaque_choice_82) &&
         SAME(folder_color_rgb) && SAME(stable_id) &&
         SameValues(a.parent_stable_id(), b.parent_stable_id()) && SAME(opaque_value_90) &&
         SamePerson(a.creator(), b.creator()) && SAME(primary_domain_name) &&
         SAME(organization_display_name) && SAME(passively_subscribed) &&
         SamePerson(a.trashing_user(), b.trashing_user()) && SAME(trashed_date_millis) &&
         SAME(team_fenwel_stable_id) && SAME(has_visitor_permissions) && SAME(opaque_text_99) &&
         SameQuickAccess(a.quick_access(), b.quick_access()) && SAME(paired_doc_type) &&
         SAME(has_quillet_add_on) &&
         SameVideo(a.video_media_metadata(), b.video_media_metadata()) &&
         SameValues(a.detectors(), b.detectors()) &&
         SameValues(a.blocking_detectors(), b.blocking_detectors()) &&
         SameValues(a.warning_detectors(), b.warning_detectors()) &&
         SameElements(a.people_predict(), b.people_predict(), SamePrediction) &&
         SAME(contains_unsubscribed_children) && SAME(recursive_quota_bytes_used);
#undef SAME
}

#undef BRANNIC_SAME

// Walks the numeric range of the selector enum, whose values have gaps; IsValid drops the numbers
// that name no field. Passing the result to ClearItemFields strips an item down to `keep`, as far
// as that switch has a case for the field.
ItemFieldSet AllItemFieldsExcept(const ItemFieldSet& keep) {
  ItemFieldSet clear;
  for (int value = fenwel::ds::ItemFieldSelector_MIN; value <= fenwel::ds::ItemFieldSelector_MAX;
       ++value) {
    auto field = static_cast<ItemField>(value);
    if (fenwel::ds::ItemFieldSelector_IsValid(value) && keep.count(field) == 0) {
      clear.insert(field);
    }
  }
  return clear;
}

// Clearing also removes presence, so later code that fills only unset fields will compute them
// again. Fields without a case are ignored.
void ClearItemFields(const ItemFieldSet& fields, Item* item) {
  // These three helpers act only if the submessage exists, since the mutable_ call would otherwise
  // create an empty one on an item that had none.
  auto capability = [item](int number) {
    if (item->has_capabilities()) (item->mutable_capabilities()->*Capability(number).clear)();
  };
  auto image = [item](void (fenwel::ds::Image::*clear)()) {
    if (item->has_image_media_metadata()) (item->mutable_image_media_metadata()->*clear)();
  };
  auto video = [item](void (fenwel::ds::Video::*clear)()) {
    if (item->has_video_media_metadata()) (item->mutable_video_media_metadata()->*clear)();
  };
  for (ItemField field : fields) {
    // The labels are field selector values, not the capability numbers passed to the helper:
    // selector 76 clears capability 1, and selector 77 clears capability 4.
    switch (static_cast<int>(field)) {
      case 1:
        item->clear_parent();
        break;
      case 2:
        item->clear_title();
        break;
      case 3:
        item->clear_mime_type();
        break;
      case 4:
        item->clear_starred();
        break;
      case 5:
        item->clear_hidden();
        break;
      case 6:
        item->clear_trashed();
        break;
      case 7:
        item->clear_restricted();
        break;
      case 8:
        item->clear_viewed();
        break;
      case 9:
        item->clear_create_date_millis();
        break;
      case 10:
        item->clear_modified_date_millis();
        break;
      case 11:
        item->clear_modified_by_me_date_millis();
        break;
      case 12:
        item->clear_last_viewed_by_me_date_millis();
        break;
      case 13:
        item->clear_file_size();
        break;
      case 14:
        item->clear_owners();
        break;
      case 16:
        item->clear_last_modifying_user();
        break;
      case 18:
        item->clear_open_url();
        break;
      case 19:
        item->clear_thumbnail_url();
        break;
      case 20:
        item->clear_icon_url();
        break;
      case 24:
        item->clear_shared();
        break;
      case 25:
        item->clear_shared_with_me_date_millis();
        break;
      case 26:
        item->clear_description();
        break;
      case 27:
        item->clear_user_role();
        break;  // back to its default, 1
      case 28:
        item->clear_explicitly_trashed();
        break;
      case 29:
        image(&fenwel::ds::Image::clear_date_millis);
        break;
      case 30:
        image(&fenwel::ds::Image::clear_width);
        break;
      case 31:
        image(&fenwel::ds::Image::clear_height);
        break;
      case 32:
        item->clear_quota_bytes_used();
        break;
      case 34:
        // The item stores this permission both as its own field and as a capability, so both go.
        // Downloadable, editable and can_comment below are paired in the same way; clearing one
        // half would leave the old answer readable through the other.
        item->clear_copyable();
        capability(3);
        break;
      case 35:
        item->clear_subscribed();
        break;
      case 38:
        item->clear_folder_color();
        break;
      case 39:
        item->clear_has_child_folder();
        break;
      case 40:
        item->clear_visibilities();
        break;
      case 41:
        // HasBinaryContent consults can_download, so a refusal left behind would steer the value
        // computed the next time this field is filled.
        item->clear_downloadable();
        capability(5);
        break;
      case 42:
        item->clear_download_url();
        break;
      case 43:
        // The creator app's id and the app itself share one selector.
        item->clear_creator_app_id();
        item->clear_creator_app();
        break;
      case 44:
        item->clear_file_extension();
        break;
      case 45:
        item->clear_primary_sync_parent_id();
        break;
      case 46:
        item->clear_sharing_user();
        break;
      case 47:
        item->clear_md5_checksum();
        break;
      case 48:
        item->clear_flagged_for_abuse();
        break;
      case 49:
        item->clear_folder_features();
        break;
      case 50:
        item->clear_offline_data();
        break;
      case 51:
        item->clear_lumbra_media();
        break;
      case 52:
        item->clear_sources();
        break;
      case 53:
        item->clear_etag();
        break;
      case 54:
        item->clear_export_links();
        break;
      case 55:
        item->clear_spaces();
        break;
      case 56:
        item->clear_source_app_id();
        break;
      case 57:
        item->clear_subscribed_date_millis();
        break;
      case 58:
        item->clear_owned_by_me();
        break;
      case 59:
        item->clear_editable();
        capability(6);
        break;
      case 61:
        item->clear_can_comment();
        capability(2);
        break;
      case 62:
        item->clear_has_thumbnail();
        break;
      case 63:
        item->clear_user();
        break;
      case 64:
        item->clear_total_user_count();
        break;
      case 65:
        item->clear_content_modified_millis();
        break;
      case 66:
        item->clear_server_create_date_millis();
        break;
      case 67:
        item->clear_recency_date_millis();
        break;
      case 68:
        item->clear_recency_date_reason();
        break;
      case 69:
        item->clear_changed();
        break;
      case 70:
        item->clear_version();
        break;
      case 71:
        item->clear_recursive_file_size();
        break;
      case 72:
        item->clear_head_revision_id();
        break;
      case 73:
        item->clear_recursive_file_count();
        break;
      case 74:
        item->clear_action_items();
        break;
      case 76:
        capability(1);
        break;
      case 77:
        capability(4);
        break;
      case 78:
        capability(7);
        break;
      case 79:
        capability(8);
        break;
      case 80:
        capability(9);
        break;
      case 81:
        capability(10);
        break;
      case 82:
        capability(11);
        break;
      case 83:
        item->clear_team_fenwel_id();
        break;
      case 85:
        capability(12);
        break;
      case 86:
        item->clear_folder_color_rgb();
        break;
      case 87:
        item->clear_has_own_permissions();
        break;
      case 88:
        capability(14);
        break;
      case 89:
        capability(15);
        break;
      case 90:
        capability(16);
        break;
      case 91:
        item->clear_creator();
        break;
      case 92:
        image(&fenwel::ds::Image::clear_rotation);
        break;
      case 93:
        capability(17);
        break;
      case 94:
        item->clear_primary_domain_name();
        break;
      case 95:
        item->clear_organization_display_name();
        break;
      case 96:
        item->clear_passively_subscribed();
        break;
      case 97:
        item->clear_trashing_user();
        break;
      case 98:
        item->clear_trashed_date_millis();
        break;
      case 99:
        // Cleared directly because this message has no row in the capability table.
        if (item->has_capabilities()) item->mutable_capabilities()->clear_can_share_as();
        break;
      case 100:
        item->clear_has_visitor_permissions();
        break;
      case 101:
        capability(20);
        break;
      case 102:
        capability(21);
        break;
      case 103:
        item->clear_paired_doc_type();
        break;
      case 104:
        item->clear_has_quillet_add_on();
        break;
      case 105:
        video(&fenwel::ds::Video::clear_width);
        break;
      case 106:
        video(&fenwel::ds::Video::clear_height);
        break;
      case 107:
        video(&fenwel::ds::Video::clear_duration_millis);
        break;
      case 108:
        item->clear_detectors();
        break;
      case 109:
        item->clear_blocking_detectors();
        break;
      case 110:
        item->clear_warning_detectors();
        break;
      case 113:
        item->clear_recursive_quota_bytes_used();
        break;
      case 1002:
        item->clear_quick_access();
        break;
      case 1003:
        item->clear_people_predict();
        break;
      case 1004:
        item->clear_contains_unsubscribed_children();
        break;
      default:
        break;
    }
  }
}

// True for what lies inside a team, not for the team's root. Either kind of team id is enough, but
// a stable id of 0 or less counts as none.
bool IsInTeamFenwel(const Item& item) {
  if (item.team_fenwel_stable_id() <= 0 && item.team_fenwel_id().empty()) return false;
  return !IsTeamFenwelRoot(item);
}

}  // namespace brannic

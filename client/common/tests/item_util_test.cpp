#include "client/common/item_util.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "testing/filesync/fake_clock.h"
#include "testing/filesync/scoped_log_capture.h"

namespace brannic {
namespace {

using fenwel::ds::Item;
using fenwel::ds::LocalOnlyProperty;
using testing::ScopedLogCapture;

LocalOnlyProperty* AddProperty(const std::string& key, Item* item) {
  LocalOnlyProperty* property = item->add_property();
  property->set_name(key);
  return property;
}

LocalContentEntry Entry(int64_t id, const std::string& revision) {
  LocalContentEntry entry;
  entry.set_id(id);
  entry.set_revision_id(revision);
  entry.set_item_id("item-" + revision);
  entry.set_revision_size(id * 10);
  return entry;
}

// The store picks these texts by position.
TEST(ItemStringsTest, TableOrder) {
  const char* expected[] = {"tf-active",
                            "tf-last-used",
                            "machineRoot",
                            "crtime",
                            "stale-revision-id",
                            "root",
                            "application/vnd.morrin-apps.",
                            "content-entry",
                            "arbitrarySyncFolder",
                            "local-",
                            "local-content-modified-date",
                            "offlineStatus",
                            "dirty-handle",
                            "tf-cache-type",
                            "modified-date",
                            "inactive-content-entries",
                            "pinned",
                            "swap-stable-id",
                            "do-not-upload",
                            "tf-change-id",
                            "version-counter",
                            "local-title",
                            "application/vnd.morrin-apps.folder"};
  static_assert(std::size(expected) == kItemStringCount);
  for (int i = 0; i < kItemStringCount; ++i) EXPECT_STREQ(kItemStrings[i], expected[i]) << i;
}

TEST(LocalPropertyTest, TheFirstOfTwoPropertiesWithOneKeyCounts) {
  Item item;
  AddProperty(kPinnedKey, &item)->set_bool_value(false);
  AddProperty(kPinnedKey, &item)->set_bool_value(true);
  EXPECT_FALSE(IsPinned(item));
  EXPECT_EQ(FindLocalProperty(kPinnedKey, item), &item.property(0));
  // Removal also takes the first; the last property fills its place.
  AddProperty("other", &item);
  RemoveLocalOnlyProperty(kPinnedKey, &item);
  ASSERT_EQ(item.property_size(), 2);
  EXPECT_EQ(item.property(0).name(), "other");
  EXPECT_TRUE(IsPinned(item));
  RemoveLocalOnlyProperty("absent", &item);
  EXPECT_EQ(item.property_size(), 2);
}

TEST(LocalPropertyTest, AbsentPropertiesReadAsTheirDefaults) {
  Item item;
  EXPECT_EQ(GetLocalContentSize(item), -1);
  EXPECT_EQ(GetLocalContentModifiedDate(item), 0);
  EXPECT_EQ(GetLocalTitle(item), "");
  EXPECT_FALSE(IsPinned(item));
  EXPECT_FALSE(IsDoNotUpload(item));
  EXPECT_FALSE(HasLocalContentSize(item));

  // Values are read without their has-bits: a property without a value reads as 0.
  AddProperty(kLocalContentSizeKey, &item);
  EXPECT_TRUE(HasLocalContentSize(item));
  EXPECT_EQ(GetLocalContentSize(item), 0);
  SetLocalContentSize(512, &item);
  SetLocalContentModifiedDate(77, &item);
  AddProperty(kLocalTitleKey, &item)->set_string_value("Mine");
  AddProperty(kDoNotUploadKey, &item)->set_bool_value(true);
  EXPECT_EQ(GetLocalContentSize(item), 512);
  EXPECT_EQ(GetLocalContentModifiedDate(item), 77);
  EXPECT_EQ(GetLocalTitle(item), "Mine");
  EXPECT_TRUE(IsDoNotUpload(item));
  ClearLocalContentSize(&item);
  ClearLocalContentModifiedDate(&item);
  EXPECT_FALSE(HasLocalContentSize(item));
  EXPECT_FALSE(HasLocalContentModifiedDate(item));
}

TEST(LocalPropertyTest, MatchingComparesOneKindChosenStringBoolInt64) {
  Item item;
  LocalOnlyProperty* stored = AddProperty("k", &item);
  stored->set_string_value("s");
  stored->set_bool_value(false);

  LocalOnlyProperty wanted;
  wanted.set_name("k");
  EXPECT_TRUE(LocalPropertyMatches(wanted, item));  // no value: the key alone
  wanted.set_bool_value(true);
  EXPECT_FALSE(LocalPropertyMatches(wanted, item));
  wanted.set_string_value("s");  // the string wins; the differing bool is not looked at
  EXPECT_TRUE(LocalPropertyMatches(wanted, item));
  wanted.set_string_value("t");
  EXPECT_FALSE(LocalPropertyMatches(wanted, item));

  LocalOnlyProperty number;
  number.set_name("k");
  number.set_int64_value(0);
  number.set_bytes_value("ignored");
  EXPECT_FALSE(LocalPropertyMatches(number, item));  // the stored one has no int64 has-bit
  stored->set_int64_value(0);
  EXPECT_TRUE(LocalPropertyMatches(number, item));
  number.set_name("other");
  EXPECT_FALSE(LocalPropertyMatches(number, item));
}

TEST(LocalPropertyTest, BytesJoinAnExistingPropertysOtherValues) {
  Item item;
  AddProperty(kContentEntryKey, &item)->set_int64_value(5);
  StoreContentEntry(Entry(3, "r"), &item);
  ASSERT_EQ(item.property_size(), 1);
  EXPECT_EQ(item.property(0).int64_value(), 5);
  EXPECT_EQ(item.property(0).bytes_value(), Entry(3, "r").SerializeAsString());
}

TEST(LocalPropertyTest, SwappingAnInt64PropertyRemovesItWhereThePartnerHadNone) {
  Item a, b;
  SetLocalContentSize(10, &a);
  AddProperty(kLocalContentSizeKey, &a)->set_int64_value(99);  // a hidden duplicate
  SwapLocalContentSize(&a, &b);
  EXPECT_EQ(GetLocalContentSize(b), 10);
  EXPECT_EQ(GetLocalContentSize(a), 99);  // the first went, the duplicate is now first

  Item c, d;
  SetLocalContentModifiedDate(1, &c);
  SetLocalContentModifiedDate(2, &d);
  SwapLocalContentModifiedDate(&c, &d);
  EXPECT_EQ(GetLocalContentModifiedDate(c), 2);
  EXPECT_EQ(GetLocalContentModifiedDate(d), 1);
}

TEST(ContentEntryTest, CacheIdSetterCreatesAnEntryOrLeavesDamagedBytesAlone) {
  ScopedLogCapture capture;
  Item item;
  EXPECT_FALSE(HasContentCacheId(item));
  SetContentCacheId(42, &item);
  ASSERT_EQ(item.property_size(), 1);
  LocalContentEntry entry;
  ASSERT_TRUE(LoadContentEntry(item, &entry));
  EXPECT_EQ(entry.SerializeAsString(), [] {
    LocalContentEntry only_id;
    only_id.set_id(42);
    return only_id.SerializeAsString();
  }());
  EXPECT_EQ(GetContentCacheId(item), 42);
  EXPECT_EQ(GetContentEntryRevisionSize(item), -1);

  Item damaged;
  AddProperty(kContentEntryKey, &damaged)->set_bytes_value("\x0a\x05zz");
  const std::string before = damaged.SerializeAsString();
  SetContentCacheId(7, &damaged);
  SetContentEntryRevisionSize(8, &damaged);
  SetContentEntryItemAndRevisionId("i", "r", &damaged);
  EXPECT_EQ(damaged.SerializeAsString(), before);
  EXPECT_TRUE(
      capture.sink().Contains("Could not parse proto message: <DebugString unimplemented>"));
  EXPECT_TRUE(capture.sink().Contains("item_util:"));
  EXPECT_TRUE(capture.sink().Contains(":LoadContentEntry "));
  EXPECT_EQ(GetContentCacheId(damaged), 0);
  EXPECT_EQ(GetContentEntryRevisionSize(damaged), -1);
}

TEST(ContentEntryTest, APropertyWithoutBytesIsUnexpected) {
  ScopedLogCapture capture;
  Item item;
  AddProperty(kContentEntryKey, &item)->set_string_value("not bytes");
  LocalContentEntry entry;
  EXPECT_FALSE(LoadContentEntry(item, &entry));
  EXPECT_TRUE(capture.sink().Contains("Unexpected serialized LocalContentProperty"));
  LocalContentEntryList list;
  AddProperty(kInactiveContentEntriesKey, &item);
  EXPECT_EQ(LoadContentEntry(item, kInactiveContentEntriesKey, &list), kUnparsableLocalProperty);
  EXPECT_EQ(LoadContentEntry(item, "absent", &list), SUCCESS);
}

TEST(ContentEntryTest, RevisionFieldsRoundTrip) {
  Item item;
  StoreContentEntry(Entry(4, "rev4"), &item);
  SetContentEntryRevisionSize(1234, &item);
  SetContentEntryItemAndRevisionId("item-x", "rev5", &item);
  EXPECT_EQ(GetContentEntryRevisionSize(item), 1234);
  EXPECT_TRUE(HasContentEntryRevisionId(item));
  std::string revision = "untouched";
  ASSERT_TRUE(GetContentEntryRevisionId(item, &revision));
  EXPECT_EQ(revision, "rev5");
  Item bare;
  EXPECT_FALSE(GetContentEntryRevisionId(bare, &revision));
  EXPECT_EQ(revision, "rev5");
}

TEST(ContentEntryTest, InactiveEntriesKeepTheirOrder) {
  ScopedLogCapture capture;
  Item item;
  EXPECT_TRUE(GetInactiveContentEntries(item).empty());
  SetInactiveContentEntries({Entry(1, "a"), Entry(2, "b"), Entry(3, "c")}, &item);
  std::vector<LocalContentEntry> entries = GetInactiveContentEntries(item);
  ASSERT_EQ(entries.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(entries[i].id(), i + 1);
  EXPECT_EQ(entries[2].revision_id(), "c");
  ClearInactiveContentEntries(&item);
  EXPECT_FALSE(HasInactiveContentEntries(item));

  AddProperty(kInactiveContentEntriesKey, &item)->set_bytes_value("\x0a\x09");
  EXPECT_TRUE(GetInactiveContentEntries(item).empty());
  EXPECT_TRUE(capture.sink().Contains("Could not parse proto message"));
}

TEST(ContentEntryTest, SwapGivesAnItemWithoutInactiveEntriesAnEmptyList) {
  Item a, b;
  StoreContentEntry(Entry(1, "a"), &a);
  StoreContentEntry(Entry(2, "b"), &b);
  SetInactiveContentEntries({Entry(9, "old")}, &a);
  SwapContentEntries(&a, &b);
  EXPECT_EQ(GetContentCacheId(a), 2);
  EXPECT_EQ(GetContentCacheId(b), 1);
  EXPECT_TRUE(HasInactiveContentEntries(a));
  EXPECT_TRUE(GetInactiveContentEntries(a).empty());
  ASSERT_EQ(GetInactiveContentEntries(b).size(), 1u);
  EXPECT_EQ(GetInactiveContentEntries(b)[0].id(), 9);
}

TEST(ContentEntryTest, SwapWithAMissingEntryGivesThatSideAnEmptyOneFirst) {
  Item a, b;
  StoreContentEntry(Entry(5, "e"), &a);
  SwapContentEntries(&a, &b);
  EXPECT_EQ(GetContentCacheId(b), 5);
  const LocalOnlyProperty* left = FindLocalProperty(kContentEntryKey, a);
  ASSERT_NE(left, nullptr);
  EXPECT_TRUE(left->has_bytes_value());
  EXPECT_EQ(left->bytes_value(), "");
  EXPECT_FALSE(HasContentCacheId(a));
}

// Damaged stored entries (cut, random, one byte changed) fail cleanly: the setters leave the
// item byte for byte as it was, and whatever does parse is updated.
TEST(ContentEntryTest, DamagedStoredBytesAreNeverOverwritten) {
  ScopedLogCapture capture(ERROR);
  const std::string valid = Entry(123456789, "revision-id").SerializeAsString();
  std::vector<std::string> inputs;
  for (size_t length = 0; length < valid.size(); ++length)
    inputs.push_back(valid.substr(0, length));
  std::mt19937 random(36);
  for (int i = 0; i < 500; ++i) {
    std::string bytes(random() % 40, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    inputs.push_back(bytes);
    std::string mutated = valid;
    mutated[random() % mutated.size()] = static_cast<char>(random());
    inputs.push_back(mutated);
  }
  int rejected = 0;
  for (const std::string& bytes : inputs) {
    Item item;
    AddProperty(kContentEntryKey, &item)->set_bytes_value(bytes);
    AddProperty(kInactiveContentEntriesKey, &item)->set_bytes_value(bytes);
    const std::string before = item.SerializeAsString();
    LocalContentEntry oracle;
    const bool parses = oracle.ParseFromString(bytes);
    EXPECT_EQ(GetContentCacheId(item), parses && oracle.has_id() ? oracle.id() : 0);
    GetInactiveContentEntries(item);
    SetContentCacheId(-3, &item);
    SetContentEntryItemAndRevisionId("i", "r", &item);
    if (parses) {
      EXPECT_EQ(GetContentCacheId(item), -3);
    } else {
      ++rejected;
      EXPECT_EQ(item.SerializeAsString(), before);
      EXPECT_FALSE(AreContentEntriesValid(item));
    }
  }
  EXPECT_GT(rejected, 100);
}

TEST(SetLocalOnlyPropertyTest, EachSetterWritesItsKindOnlyWhenItChanges) {
  Item item;
  EXPECT_TRUE(SetLocalOnlyBoolProperty(kPinnedKey, true, &item));
  EXPECT_FALSE(SetLocalOnlyBoolProperty(kPinnedKey, true, &item));
  EXPECT_TRUE(SetLocalOnlyBoolProperty(kPinnedKey, false, &item));
  EXPECT_TRUE(SetLocalOnlyInt64Property(kPinnedKey, 9, &item));    // keeps the bool
  EXPECT_TRUE(SetLocalOnlyStringProperty(kPinnedKey, "", &item));  // absent and empty differ
  EXPECT_FALSE(SetLocalOnlyStringProperty(kPinnedKey, "", &item));
  ASSERT_EQ(item.property_size(), 1);
  EXPECT_TRUE(item.property(0).has_bool_value());
  EXPECT_FALSE(item.property(0).bool_value());
  EXPECT_EQ(item.property(0).int64_value(), 9);
  AddProperty("dup", &item)->set_int64_value(1);
  AddProperty("dup", &item)->set_int64_value(2);
  EXPECT_FALSE(SetLocalOnlyInt64Property("dup", 1, &item));  // the first one counts
  EXPECT_TRUE(SetLocalOnlyInt64Property("dup", 2, &item));
  EXPECT_EQ(item.property(1).int64_value(), 2);
  EXPECT_EQ(item.property(2).int64_value(), 2);
}

TEST(SetLocalOnlyIntPropertyTest, ChangesOnlyWhenTheValueDiffers) {
  Item item;
  item.set_id("i");
  EXPECT_TRUE(SetLocalOnlyIntProperty("n", -3, &item));
  EXPECT_EQ(item.property(0).int64_value(), -3);
  EXPECT_FALSE(SetLocalOnlyIntProperty("n", -3, &item));
  EXPECT_TRUE(SetLocalOnlyIntProperty("n", 4, &item));
  EXPECT_EQ(item.property_size(), 1);
}

TEST(StableIdFromLocalItemIdTest, OnlyAWholePositiveNumberAfterThePrefixCounts) {
  const std::pair<std::string, int64_t> cases[] = {
      {"local-17", 17},
      {"local-42", 42},
      {"local- 7", 7},
      {"local--5", 0},
      {"local-+5", 5},
      {"local-", 0},
      {"local-4x", 0},
      {"local-99999999999999999999", 0},
      {"cloud-17", 0},
      {"", 0},
      {"local- 5", 5},
      {"local-\t+6", 6},
      {"local-5 ", 0},
      {"local- ", 0},
      {"local--5", 0},
      {"local-0", 0},
      {"local--0", 0},
      {std::string("local-5\0"
                   "7",
                   9),
       0},
      {"local-9223372036854775806", 9223372036854775806},
      {"local-9223372036854775807", 0},
      {"local--9223372036854775808", 0},
  };
  for (const auto& [id, expected] : cases) EXPECT_EQ(StableIdFromLocalItemId(id), expected) << id;
}

// Random texts after the prefix: never a crash, never a negative id or the overflow value, and
// a positive id only for texts that hold nothing but that number.
TEST(StableIdFromLocalItemIdTest, RandomTextsGiveAWholeNumberOrZero) {
  std::mt19937 random(42);
  const char alphabet[] = " \t+-0123456789x9";
  for (int n = 0; n < 20000; ++n) {
    std::string rest(random() % 24, ' ');
    for (char& c : rest) c = alphabet[random() % (sizeof(alphabet) - 1)];
    const int64_t id = StableIdFromLocalItemId("local-" + rest);
    ASSERT_GE(id, 0) << rest;
    ASSERT_NE(id, INT64_MAX) << rest;
    if (id > 0) {
      std::string digits = rest;
      digits.erase(0, digits.find_first_not_of(" \t+"));
      digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
      ASSERT_EQ(digits, std::to_string(id)) << rest;
    }
  }
}

TEST(ItemRulesTest, TeamSpaceRootsByStableIdsWhenBothAreSet) {
  Item item;
  item.set_id("a");
  item.set_team_fenwel_id("b");
  item.set_stable_id(5);
  item.set_team_fenwel_stable_id(5);
  EXPECT_TRUE(IsTeamFenwelRoot(item));
  EXPECT_FALSE(IsInTeamFenwel(item));
  item.set_team_fenwel_id("a");
  item.set_team_fenwel_stable_id(6);
  EXPECT_FALSE(IsTeamFenwelRoot(item));
  EXPECT_TRUE(IsInTeamFenwel(item));
  item.clear_stable_id();
  EXPECT_TRUE(IsTeamFenwelRoot(item));

  Item plain;
  plain.set_id("p");
  EXPECT_FALSE(IsTeamFenwelRoot(plain));
  EXPECT_FALSE(IsInTeamFenwel(plain));
}

TEST(ItemRulesTest, ValidationNamesWhatIsMissing) {
  struct Case {
    const char* name;
    std::function<void(Item*)> fill;
    const char* line;  // nullptr: valid
  };
  const Case cases[] = {
      {"local item without type", [](Item*) {}, nullptr},
      {"size without entry", [](Item* i) { SetLocalContentSize(1, i); },
       "Item is missing content cache ID"},
      {"entry id 0",
       [](Item* i) {
         SetLocalContentSize(1, i);
         SetContentCacheId(0, i);
       },
       "Item has invalid content cache ID: 0"},
      {"entry id 3",
       [](Item* i) {
         SetLocalContentSize(1, i);
         SetContentCacheId(3, i);
       },
       nullptr},
      {"cloud item without type", [](Item* i) { i->set_etag("e"); },
       "Cloud item is missing mime type"},
      {"cloud file without size",
       [](Item* i) {
         i->set_etag("e");
         i->set_mime_type("image/png");
       },
       "Cloud item is missing file size"},
      {"cloud document",
       [](Item* i) {
         i->set_etag("e");
         i->set_mime_type("application/vnd.morrin-apps.document");
       },
       nullptr},
      {"cloud file with size",
       [](Item* i) {
         i->set_etag("e");
         i->set_mime_type("image/png");
         i->set_file_size(0);
       },
       nullptr},
  };
  for (const Case& c : cases) {
    ScopedLogCapture capture;
    Item item;
    item.set_id("x");
    c.fill(&item);
    EXPECT_EQ(ValidateItem(item), c.line == nullptr) << c.name;
    if (c.line != nullptr) {
      const std::vector<testing::CapturedLine> lines = capture.sink().lines();
      ASSERT_EQ(lines.size(), 1u) << c.name;
      const testing::CapturedLine& line = lines[0];
      EXPECT_EQ(line.level, ERROR);
      EXPECT_NE(line.text.find("item_util:"), std::string::npos) << line.text;
      EXPECT_NE(line.text.find(":ValidateItem "), std::string::npos) << line.text;
      EXPECT_NE(line.text.find(c.line), std::string::npos) << c.name << ": " << line.text;
    } else {
      EXPECT_TRUE(capture.sink().lines().empty()) << c.name;
    }
  }
}

TEST(ItemRulesTest, BinaryContent) {
  Item folder;
  folder.set_mime_type(kFolderMimeType);
  EXPECT_FALSE(HasBinaryContent(folder));
  Item file;
  file.set_mime_type("image/png");
  file.mutable_capabilities()->set_can_edit(true);  // canDownload unset
  EXPECT_TRUE(HasBinaryContent(file));
  file.set_restricted(true);
  EXPECT_FALSE(HasBinaryContent(file));
  file.set_editable(true);
  EXPECT_TRUE(HasBinaryContent(file));
  file.mutable_capabilities()->set_can_download(false);
  EXPECT_FALSE(HasBinaryContent(file));

  Item unset;
  unset.set_mime_type("text/plain");
  FillHasBinaryContentIfRequested({fenwel::ds::TITLE}, &unset);
  EXPECT_FALSE(unset.has_downloadable());
  FillHasBinaryContentIfRequested({fenwel::ds::DOWNLOADABLE}, &unset);
  EXPECT_TRUE(unset.downloadable());
  unset.set_downloadable(false);
  FillHasBinaryContent(&unset);  // a set value stays
  EXPECT_FALSE(unset.downloadable());
}

std::vector<int> SetCapabilityNumbers(const fenwel::ds::Capabilities& capabilities) {
  // Each set bool shows up as one two-byte record: tag, value.
  std::vector<int> numbers;
  const std::string bytes = capabilities.SerializeAsString();
  for (size_t i = 0; i < bytes.size();) {
    uint32_t tag = static_cast<unsigned char>(bytes[i]);
    size_t tag_length = 1;
    if (tag & 0x80) {
      tag = (tag & 0x7f) | (static_cast<unsigned char>(bytes[i + 1]) << 7);
      tag_length = 2;
    }
    numbers.push_back(static_cast<int>(tag >> 3));
    i += tag_length + ((tag & 7) == 2 ? 1 + static_cast<unsigned char>(bytes[i + tag_length]) : 1);
  }
  return numbers;
}

TEST(ItemRulesTest, DefaultCapabilitiesByKind) {
  Item file;
  file.set_mime_type("image/png");
  FillDefaultCapabilities(&file);
  EXPECT_EQ(SetCapabilityNumbers(file.capabilities()),
            (std::vector<int>{2, 3, 4, 5, 6, 8, 9, 11, 12}));
  Item root;
  root.set_id("t");
  root.set_team_fenwel_id("t");
  root.set_mime_type(kFolderMimeType);
  FillDefaultCapabilities(&root);
  EXPECT_EQ(SetCapabilityNumbers(root.capabilities()),
            (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 22, 23, 24, 25, 26}));

  FillDefaultRestrictions(&file);
  EXPECT_TRUE(file.has_restrictions());
  EXPECT_EQ(file.restrictions().SerializeAsString(), "");
  root.mutable_restrictions()->set_domain_users_only(true);
  FillDefaultRestrictions(&root);
  EXPECT_EQ(root.restrictions().SerializeAsString(),
            std::string("\x08\x00\x10\x00\x18\x00\x20\x00", 8));
}

TEST(ItemRulesTest, ATeamSpaceThatForbidsRemovingChildrenForbidsMoves) {
  fenwel::ds::Capabilities source;
  source.set_can_remove_children(false);
  Item file;
  file.set_mime_type("image/png");
  ApplyTeamFenwelCapabilities(source, &file);
  const fenwel::ds::Capabilities& got = file.capabilities();
  EXPECT_EQ(SetCapabilityNumbers(got), (std::vector<int>{4, 9, 17, 20}));
  EXPECT_FALSE(got.can_move_item_into_team_fenwel());
  EXPECT_FALSE(got.can_delete());

  Item folder;
  folder.set_mime_type(kFolderMimeType);
  ApplyTeamFenwelCapabilities(source, &folder);
  EXPECT_EQ(SetCapabilityNumbers(folder.capabilities()), (std::vector<int>{4, 7, 9, 17, 20}));
  EXPECT_FALSE(folder.capabilities().can_remove_children());

  // A source's own canDelete overrides the one that follows from canRemoveChildren.
  source.set_can_delete(true);
  source.set_can_copy(true);
  source.set_can_print(true);  // never handed down
  Item other;
  ApplyTeamFenwelCapabilities(source, &other);
  EXPECT_TRUE(other.capabilities().can_delete());
  EXPECT_TRUE(other.capabilities().can_copy());
  EXPECT_FALSE(other.capabilities().has_can_print());
  Item nothing;
  ApplyTeamFenwelCapabilities(fenwel::ds::Capabilities(), &nothing);
  EXPECT_FALSE(nothing.has_capabilities());
}

TEST(ItemRulesTest, CapabilityDiffAndEqualityUseTheirColumns) {
  fenwel::ds::Capabilities old_caps, new_caps;
  old_caps.set_can_edit(true);
  new_caps.set_can_edit(false);
  new_caps.set_can_manage_members(true);         // not diffed, but compared
  new_caps.set_can_move_team_fenwel_item(true);  // diffed, not compared
  new_caps.set_can_print(false);                 // equal values: has-bits are ignored
  fenwel::ds::Capabilities diff = CapabilitiesDiff(old_caps, new_caps);
  EXPECT_EQ(SetCapabilityNumbers(diff), (std::vector<int>{6, 17}));
  EXPECT_FALSE(diff.can_edit());
  EXPECT_FALSE(CapabilitiesEqual(old_caps, new_caps));
  old_caps.set_can_edit(false);
  EXPECT_FALSE(CapabilitiesEqual(old_caps, new_caps));
  new_caps.clear_can_manage_members();
  EXPECT_TRUE(CapabilitiesEqual(old_caps, new_caps));

  fenwel::ds::Restrictions a, b;
  b.set_team_members_only(false);
  EXPECT_TRUE(RestrictionsEqual(a, b));
  b.set_copy_requires_writer_permission(true);
  EXPECT_FALSE(RestrictionsEqual(a, b));
}

TEST(ItemRulesTest, ACapabilityDeltaCarriesEveryChangedValueAndAppliesUnderTheItemRules) {
  fenwel::ds::Capabilities item_caps, team_caps;
  item_caps.set_can_edit(true);
  team_caps.set_can_edit(false);                 // changed to false: present, false
  team_caps.set_can_manage_members(true);        // outside the diff column, still carried
  team_caps.set_can_share_outside_domain(true);  // field 26
  item_caps.set_can_print(false);                // equal values, has-bits differ: absent
  team_caps.mutable_can_share_as()->set_writer(true);
  fenwel::ds::Capabilities delta = MakeCapabilityDelta(item_caps, team_caps);
  EXPECT_EQ(SetCapabilityNumbers(delta), (std::vector<int>{6, 10, 19, 26}));
  EXPECT_FALSE(delta.can_edit());
  EXPECT_TRUE(delta.can_share_as().writer());
  EXPECT_EQ(MakeCapabilityDelta(team_caps, team_caps).SerializeAsString(), "");

  // Folders take children rights, files only the common ones; both get a message.
  fenwel::ds::Capabilities lock;
  lock.set_can_remove_children(false);
  lock.set_can_add_children(false);
  lock.set_can_edit(false);
  Item file, folder, untouched;
  file.set_mime_type("text/plain");
  folder.set_mime_type(kFolderMimeType);
  ApplyCapabilityDelta(&file, lock);
  ApplyCapabilityDelta(&folder, lock);
  EXPECT_EQ(SetCapabilityNumbers(file.capabilities()), (std::vector<int>{4, 6, 9, 17, 20}));
  EXPECT_EQ(SetCapabilityNumbers(folder.capabilities()), (std::vector<int>{1, 4, 6, 7, 9, 17, 20}));
  ApplyCapabilityDelta(&untouched, fenwel::ds::Capabilities());
  EXPECT_TRUE(untouched.has_capabilities());
  EXPECT_EQ(untouched.capabilities().SerializeAsString(), "");
}

TEST(ItemRulesTest, AViewDisplacesOnlyARecencyOlderThanFifteenSeconds) {
  testing::FakeClock clock;
  const int64_t now = clock.WallMicros() / 1000;
  struct Case {
    int64_t age_ms;
    Item::RecencyReason reason;
    bool kept;
  };
  const Case cases[] = {
      {10000, Item::MODIFIED_BY_ME, true},  {14999, Item::MODIFIED_BY_ME, true},
      {15000, Item::MODIFIED_BY_ME, false}, {10, Item::VIEWED_BY_ME, false},
      {-5000, Item::CREATED_BY_ME, true},
  };
  for (const Case& c : cases) {
    Item item;
    item.set_recency_date_millis(now - c.age_ms);
    item.set_recency_date_reason(c.reason);
    MarkItemViewed(&item, &clock);
    EXPECT_EQ(item.last_viewed_by_me_date_millis(), now) << c.age_ms;
    EXPECT_EQ(item.recency_date_millis(), c.kept ? now - c.age_ms : now) << c.age_ms;
    EXPECT_EQ(item.recency_date_reason(), c.kept ? c.reason : Item::VIEWED_BY_ME) << c.age_ms;
  }
  Item without_reason;
  without_reason.set_recency_date_millis(now);
  MarkItemViewed(&without_reason, &clock);
  EXPECT_EQ(without_reason.recency_date_reason(), Item::VIEWED_BY_ME);
  Item far_future;
  far_future.set_recency_date_millis(INT64_MAX);
  far_future.set_recency_date_reason(Item::MODIFIED);
  MarkItemViewed(&far_future, &clock);  // the sum wraps negative: displaced
  EXPECT_EQ(far_future.recency_date_millis(), now);
}

TEST(ItemChangeTest, ChangesNameRootsByTeamSpaceAndOthersById) {
  Item file;
  file.set_id("f1");
  file.set_stable_id(7);
  file.set_team_fenwel_id("tf");
  file.set_team_fenwel_stable_id(3);
  auto change = MakeItemChangeCopyingItem(file);
  EXPECT_EQ(change->item_id(), "f1");
  EXPECT_FALSE(change->has_team_fenwel_id());
  EXPECT_EQ(change->stable_id(), 7);
  EXPECT_EQ(change->item().SerializeAsString(), file.SerializeAsString());
  EXPECT_FALSE(MakeItemChange(file)->has_item());

  Item root = file;
  root.set_team_fenwel_stable_id(7);
  change = MakeItemChangeCopyingItem(root);
  EXPECT_EQ(change->team_fenwel_id(), "tf");
  EXPECT_FALSE(change->has_item_id());

  Item unstable;  // without stable ids the ids are compared
  unstable.set_id("tf");
  unstable.set_team_fenwel_id("tf");
  change = MakeItemChangeCopyingItem(unstable);
  EXPECT_EQ(change->team_fenwel_id(), "tf");
  EXPECT_FALSE(change->has_stable_id());
  EXPECT_FALSE(change->has_deleted());
  unstable.set_stable_id(4);  // stable id alone: still compared by id
  EXPECT_EQ(MakeItemChangeCopyingItem(unstable)->team_fenwel_id(), "tf");

  Item moved = file;
  change = MakeItemChangeMovingItem(&moved);
  EXPECT_EQ(change->item().SerializeAsString(), file.SerializeAsString());
  EXPECT_EQ(moved.SerializePartialAsString(), "");

  Item renamed = root;
  change = MakeItemChangeWithId(&renamed, "new-tf");
  EXPECT_EQ(change->team_fenwel_id(), "new-tf");
  EXPECT_EQ(change->item().id(), "f1");
  Item renamed_file = file;
  change = MakeItemChangeWithId(&renamed_file, "cloud-id");
  EXPECT_EQ(change->item_id(), "cloud-id");
  EXPECT_FALSE(change->has_team_fenwel_id());
}

}  // namespace
}  // namespace brannic

#include "client/common/sqlite_util.h"

#include <functional>

#include <gtest/gtest.h>

#include "client/common/sqlite_local_store.h"
#include "client/common/sqlite_schema.h"
#include "client/common/tests/sqlite_test_support.h"
#include "client/proto/operation.pb.h"
#include "testing/filesync/scoped_log_capture.h"
#include "testing/filesync/temp_dir.h"

namespace brannic {
namespace {

using testing::OpenDatabase;
using testing::ScopedLogCapture;
using testing::TempDir;

class LookupTest : public ::testing::Test {
 protected:
  LookupTest() : db_(OpenDatabase(dir_.File("main.db"))) {
    EXPECT_EQ(CreateTables(db_.get(), kSchemaGroupFs), SUCCESS);
  }

  void Exec(const std::string& sql, const std::vector<std::string>& blobs = {}) {
    Statement statement = CreateUpdateStatement(db_.get(), sql, "");
    for (size_t i = 0; i < blobs.size(); ++i) {
      ASSERT_TRUE(statement.BindBlobParam(blobs[i], static_cast<int>(i) + 1, ""));
    }
    ASSERT_TRUE(statement.Execute("")) << sql;
  }

  void AddItem(const fenwel::ds::Item& item, const char* table = "items") {
    if (std::string(table) == "deleted_items") {
      Exec("INSERT INTO deleted_items VALUES (" + std::to_string(item.stable_id()) + ", ?)",
           {item.SerializeAsString()});
      return;
    }
    Exec(
        "INSERT INTO items (stable_id, id, proto, trashed, starred, is_owner, mime_type, "
        "is_folder, title, explicitly_trashed, hidden, quota_bytes, fenwel_space, "
        "app_data_folder_space, glimra_space, android_backup_space, is_tombstone, "
        "machine_root_folder, arbitrary_sync_folder, subscribed) VALUES (" +
            std::to_string(item.stable_id()) + ", '" + item.id() +
            "', ?, 0,0,0,'x',0,'t',0,0,0,0,0,0,0,0,0,0,0)",
        {item.SerializeAsString()});
    Exec("INSERT INTO stable_ids VALUES (" + std::to_string(item.stable_id()) + ", '" + item.id() +
         "')");
  }

  void AddSpace(int64_t stable_id, const std::string& id, const std::string& title, bool active,
                int64_t last_used) {
    fenwel::ds::Item space;
    space.set_id(id);
    space.set_stable_id(stable_id);
    space.set_title(title);
    Statement insert = CreateUpdateStatement(
        db_.get(), "INSERT INTO teamfenwels VALUES (?, ?, ?, ?, ?, 7, 2, ?)", "");
    ASSERT_TRUE(insert.BindInt64Param(stable_id, 1, "") && insert.BindTextParam(id, 2, "") &&
                insert.BindTextParam(title, 3, "") &&
                insert.BindBlobParam(space.SerializeAsString(), 4, "") &&
                insert.BindIntParam(active, 5, "") && insert.BindInt64Param(last_used, 6, ""));
    ASSERT_TRUE(insert.Execute(""));
  }

  TempDir dir_;
  std::unique_ptr<SqliteDatabase> db_;
};

TEST_F(LookupTest, ItemsByStableAndItemId) {
  fenwel::ds::Item folder;
  folder.set_id("folder");
  folder.set_stable_id(3);
  folder.set_mime_type(kFolderMimeType);
  folder.set_team_fenwel_id("tf");
  folder.mutable_capabilities()->set_can_share(true);
  AddItem(folder);
  fenwel::ds::Item gone;
  gone.set_id("gone");
  gone.set_stable_id(4);
  AddItem(gone);
  AddItem(gone, "deleted_items");
  fenwel::ds::Item broken;
  broken.set_id("broken");
  broken.set_stable_id(5);
  fenwel::ds::LocalOnlyProperty* entry = broken.add_property();
  entry->set_name("content-entry");
  entry->set_bytes_value("\xff\xff");
  AddItem(broken);

  fenwel::ds::Item out;
  EXPECT_EQ(GetItemByItemIdInternal("folder", db_.get(), &out), SUCCESS);
  EXPECT_EQ(out.stable_id(), 3);
  EXPECT_FALSE(out.capabilities().can_share());  // folders inside team spaces are not shared
  EXPECT_EQ(GetItemByStableIdInternal(4, db_.get(), &out), DELETED_RESOURCE);
  EXPECT_EQ(out.id(), "gone");
  EXPECT_EQ(GetItemByStableIdInternal(5, db_.get(), &out), kUnreadableItem);
  EXPECT_EQ(GetItemByStableIdInternal(6, db_.get(), &out), UNAVAILABLE_RESOURCE);
  EXPECT_EQ(GetItemByItemIdInternal("nowhere", db_.get(), &out), UNAVAILABLE_RESOURCE);
  EXPECT_EQ(GetItemByItemIdInternal("", db_.get(), &out), INVALID_ARGUMENT);

  int64_t stable_id = -1;
  EXPECT_EQ(GetStableIdByItemIdInternal("local-17", db_.get(), &stable_id), SUCCESS);
  EXPECT_EQ(stable_id, 17);
  EXPECT_EQ(GetStableIdByItemIdInternal("nowhere", db_.get(), &stable_id), SUCCESS);
  EXPECT_EQ(stable_id, 0);

  ScopedLogCapture log;
  Exec("INSERT INTO stable_ids VALUES (30, 'folder')");
  EXPECT_EQ(GetStableIdByItemIdInternal("folder", db_.get(), &stable_id), SUCCESS);
  EXPECT_EQ(stable_id, 3);
  EXPECT_TRUE(log.sink().Contains("More than 1 stable_id for item_id folder"));

  std::string cloud_id = "stale";
  EXPECT_EQ(GetCloudIdForStableId(30, db_.get(), &cloud_id), SUCCESS);
  EXPECT_EQ(cloud_id, "folder");
  EXPECT_EQ(GetCloudIdForStableId(31, db_.get(), &cloud_id), SUCCESS);
  EXPECT_EQ(cloud_id, "");

  Exec("INSERT INTO local_stable_ids VALUES (40)");
  bool is_local = false;
  EXPECT_EQ(IsLocalStableId(40, db_.get(), &is_local), SUCCESS);
  EXPECT_TRUE(is_local);
  EXPECT_EQ(IsLocalStableId(41, db_.get(), &is_local), SUCCESS);
  EXPECT_FALSE(is_local);
}

TEST_F(LookupTest, TeamSpaceListingsCarryTheirLocalState) {
  AddSpace(1, "tf1", "Design", true, 5);
  AddSpace(2, "tf2", "design", false, 9);
  AddSpace(3, "tf3", "x' OR '1'='1", true, 1);

  fenwel::ds::TeamFenwelQueryRequest request;
  request.set_title("DESIGN");
  auto any_case = ListTeamFenwelsInternal(request, false, db_.get(), false);
  EXPECT_EQ(any_case->item_size(), 2);
  EXPECT_EQ(any_case->status(), fenwel::ds::PARTIAL_RESULTS);  // the list is not known complete
  EXPECT_EQ(ListTeamFenwelsInternal(request, false, db_.get(), true)->item_size(), 0);
  EXPECT_EQ(ListTeamFenwelsInternal(request, true, db_.get(), false)->item_size(), 1);
  request.set_title("x' OR '1'='1");
  EXPECT_EQ(ListTeamFenwelsInternal(request, false, db_.get(), true)->item_size(), 1);

  Exec("INSERT INTO properties VALUES ('teamfenwel_cache', 1)");
  auto by_id = GetTeamFenwelsByIds({"tf2", "missing", "tf1"}, db_.get());
  EXPECT_EQ(by_id->status(), fenwel::ds::SUCCESS);
  ASSERT_EQ(by_id->item_size(), 2);
  const fenwel::ds::Item& second = by_id->item(0);
  EXPECT_EQ(second.id(), "tf2");
  std::map<std::string, fenwel::ds::LocalOnlyProperty> properties;
  for (const auto& property : second.property()) properties[property.name()] = property;
  EXPECT_EQ(properties["local-title"].string_value(), "design");
  EXPECT_FALSE(properties["tf-active"].bool_value());
  EXPECT_TRUE(properties["tf-active"].has_bool_value());
  EXPECT_EQ(properties["tf-change-id"].int64_value(), 7);
  EXPECT_EQ(properties["tf-cache-type"].int64_value(), 2);
  EXPECT_EQ(properties["tf-last-used"].int64_value(), 9);
  EXPECT_EQ(GetTeamFenwelsByIds({}, db_.get())->item_size(), 0);

  EXPECT_EQ(GetTeamFenwelCacheType("tf1", db_.get()), 2);
  ScopedLogCapture log;
  EXPECT_EQ(GetTeamFenwelCacheType("missing", db_.get()), 0);
  EXPECT_TRUE(log.sink().Contains("Error getting cache type for TF missing: NOT FOUND"));

  Exec("UPDATE teamfenwels SET proto = x'ff' WHERE id = 'tf1'");
  auto broken = GetTeamFenwelsByIds({"tf1"}, db_.get());
  EXPECT_EQ(broken->status(), fenwel::ds::DATABASE_ERROR);
  EXPECT_EQ(broken->error_message(), "Error parsing TF 1");
}

TEST(QueryHashTest, IgnoresWhatDoesNotChangeTheResults) {
  fenwel::ds::ItemQueryRequest first;
  first.add_parent()->set_id("folder");
  first.set_max_results(10);
  fenwel::ds::ItemQueryRequest second;
  second.add_parent()->set_id("folder");
  second.mutable_parent(0)->set_stable_id(12);
  second.add_fields(fenwel::ds::TITLE);
  second.set_opaque_flag_31(true);
  std::string bytes;
  uint64_t hash = QueryHash(&first, &bytes);
  EXPECT_EQ(hash, QueryHash(&second));
  EXPECT_FALSE(first.has_max_results());
  EXPECT_EQ(bytes, second.SerializeAsString());
  fenwel::ds::ItemQueryRequest other;
  other.add_parent()->set_id("elsewhere");
  EXPECT_NE(QueryHash(&other), hash);
}

// Stored query rows are keyed by these values: bytes worked out from the wire format and hashes
// worked out from the hash's definition, apart from this code. The cleared parts never count.
TEST(QueryHashTest, PinnedValuesOfNormalizedQueries) {
  struct Case {
    const char* name;
    std::function<void(fenwel::ds::ItemQueryRequest*)> build;
    std::string bytes;
    uint64_t hash;
  };
  const Case cases[] = {
      {"nothing but cleared parts", [](fenwel::ds::ItemQueryRequest*) {}, "",
       0x9ae16a3b2f90404fULL},
      {"trashed false", [](fenwel::ds::ItemQueryRequest* q) { q->set_trashed(false); },
       std::string("\x48\x00", 2), 0xb9306707890568f6ULL},
      {"one parent",
       [](fenwel::ds::ItemQueryRequest* q) {
         q->add_parent()->set_id("folder");
         q->mutable_parent(0)->set_stable_id(77);
       },
       "\x62\x08\x0a\x06"
       "folder",
       0xca7f3d1311b295f7ULL},
      {"trashed, negated parent",
       [](fenwel::ds::ItemQueryRequest* q) {
         q->add_parent()->set_id("a");
         q->mutable_parent(0)->set_negate(true);
         q->set_trashed(true);
       },
       "\x48\x01\x62\x05\x0a\x01\x61\x10\x01", 0xb2a5268c982bcfb0ULL},
      {"id of 64 bytes", [](fenwel::ds::ItemQueryRequest* q) { q->set_id(std::string(64, 'q')); },
       "\x1a\x40" + std::string(64, 'q'), 0x56feeb5af0057e60ULL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fenwel::ds::ItemQueryRequest query;
    c.build(&query);
    query.set_max_results(7);
    query.add_fields(fenwel::ds::TITLE);
    query.set_opaque_flag_31(true);
    query.mutable_request_descriptor();
    std::string bytes;
    EXPECT_EQ(QueryHash(&query, &bytes), c.hash);
    EXPECT_EQ(bytes, c.bytes);
    EXPECT_EQ(query.max_results(), 50);
  }
}

}  // namespace
}  // namespace brannic

namespace brannic {
namespace {

class QueryLimitTest : public LookupTest {
 protected:
  QueryLimitTest() {
    AddFolder("S", 20, true, "");
    AddFolder("U", 21, false, "");
    AddFolder("TF-folder", 22, true, "tf");
    AddSpace(30, "tf", "Team", true, 1);
  }
  void AddFolder(const std::string& id, int64_t stable_id, bool subscribed,
                 const std::string& team_fenwel_id) {
    fenwel::ds::Item folder;
    folder.set_id(id);
    folder.set_stable_id(stable_id);
    folder.set_mime_type(kFolderMimeType);
    folder.set_subscribed(subscribed);
    folder.set_primary_sync_parent_id("ROOT");
    if (!team_fenwel_id.empty()) {
      folder.set_team_fenwel_id(team_fenwel_id);
      folder.set_team_fenwel_stable_id(30);
    }
    AddItem(folder);
  }
  void StoreRow(fenwel::ds::ItemQueryRequest query, bool complete, int size) {
    uint64_t hash = QueryHash(&query);
    Exec("INSERT OR REPLACE INTO queries VALUES (" + std::to_string(static_cast<int64_t>(hash)) +
         ", x'', " + std::to_string(complete) + ", " + std::to_string(size) + ")");
  }
  static fenwel::ds::ItemQueryRequest Children(const std::string& parent) {
    fenwel::ds::ItemQueryRequest query;
    query.add_parent()->set_id(parent);
    return query;
  }
  TeamFenwelCache cache_;
};

TEST_F(QueryLimitTest, DecisionTable) {
  const int32_t kAll = kAllResults;
  auto local_property = [] {
    fenwel::ds::ItemQueryRequest q;
    q.set_local_property_key("k");
    return q;
  };
  auto pinned = [] {
    fenwel::ds::ItemQueryRequest q;
    q.set_pinned(true);
    return q;
  };
  auto folders_of = [](const std::string& parent) {
    fenwel::ds::ItemQueryRequest q = Children(parent);
    q.add_mime_type()->set_mime_type(kFolderMimeType);
    return q;
  };
  auto sorted = [] {
    fenwel::ds::ItemQueryRequest q;
    q.set_starred(true);
    q.mutable_sort_spec()->set_sort_type(fenwel::ds::SortSpec::TITLE);
    return q;
  };
  const int64_t now = GetCurrentTimeMsec();
  struct Case {
    const char* name;
    CachedCorpusType cache_type;
    bool local_titles;
    fenwel::ds::ItemQueryRequest query;
    std::function<void()> setup;
    int32_t expected;
  } cases[] = {
      {"local property", FENCE_ONLY, false, local_property(), nullptr, kAll},
      {"pinned", FENCE_ONLY, false, pinned(), nullptr, kAll},
      {"local parent", FENCE_ONLY, false, Children("local-55"), nullptr, kAll},
      {"fence only, nothing stored", FENCE_ONLY, false, Children("S"), nullptr, 0},
      {"linked items, root children", LINKED_ITEMS, false, Children("root"), nullptr, kAll},
      {"linked items, subscribed folder", LINKED_ITEMS, false, Children("S"), nullptr, kAll},
      {"linked folders, folders of a subscribed folder", LINKED_FOLDERS, false, folders_of("S"),
       nullptr, kAll},
      {"linked folders, files of a subscribed folder", LINKED_FOLDERS, false, Children("S"),
       nullptr, 0},
      {"full", FULL, false, sorted(), nullptr, kAll},
      {"team space of linked items", FENCE_ONLY, false, Children("TF-folder"), nullptr, kAll},
      {"unsubscribed, option off", FULL, false, Children("U"),
       [&] { StoreRow(Children("U"), true, 0); }, 0},
      {"unsubscribed, stored 20 s ago", FENCE_ONLY, true, Children("U"),
       [&] {
         StoreRow(Children("U"), true, 0);
         fenwel::ds::ItemQueryRequest q = Children("U");
         cache_.RecordQueryStored(static_cast<int64_t>(QueryHash(&q)), now - 20000);
       },
       0},
      {"unsubscribed, stored 5 s ago", FENCE_ONLY, true, Children("U"),
       [&] {
         StoreRow(Children("U"), false, 7);
         fenwel::ds::ItemQueryRequest q = Children("U");
         cache_.RecordQueryStored(static_cast<int64_t>(QueryHash(&q)), now - 5000);
       },
       7},
      {"broadened row incomplete", FENCE_ONLY, false, sorted(),
       [&] {
         fenwel::ds::ItemQueryRequest q = sorted();
         q.clear_sort_spec();
         StoreRow(q, false, 40);
       },
       0},
      {"broadened row complete", FENCE_ONLY, false, sorted(),
       [&] {
         fenwel::ds::ItemQueryRequest q = sorted();
         q.clear_sort_spec();
         StoreRow(q, true, 0);
       },
       kAll},
      {"exact row incomplete", FENCE_ONLY, false, sorted(), [&] { StoreRow(sorted(), false, 12); },
       12},
  };
  for (Case& c : cases) {
    Exec("DELETE FROM queries");
    if (c.setup) c.setup();
    fenwel::ds::ItemQueryRequest copy = c.query;
    EXPECT_EQ(DetermineQueryLimit(&copy, c.cache_type, c.local_titles, "ROOT", &cache_, db_.get()),
              c.expected)
        << c.name;
  }
}

TEST_F(QueryLimitTest, TeamSpaceOfTheQueryIsHandedOutRepeatably) {
  AddSpace(31, "a-space", "A", true, 1);
  fenwel::ds::ItemQueryRequest query = Children("TF-folder");
  query.add_parent()->set_id("a-space");
  std::string space;
  DetermineQueryLimit(&query, FENCE_ONLY, false, "ROOT", &cache_, db_.get(), &space);
  EXPECT_EQ(space, "a-space");  // the smallest of {a-space, tf}
  fenwel::ds::ItemQueryRequest own = Children("TF-folder");
  own.add_team_fenwel_id("tf");
  own.add_parent()->set_id("a-space");
  EXPECT_EQ(GetQueryTeamFenwelIds(own, db_.get()).front(), "tf");
}

}  // namespace
}  // namespace brannic

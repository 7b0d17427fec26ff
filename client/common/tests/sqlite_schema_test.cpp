#include "client/common/sqlite_schema.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "client/common/tests/sqlite_test_support.h"
#include "testing/filesync/temp_dir.h"

namespace brannic {
namespace {

using testing::Int64;
using testing::OpenDatabase;
using testing::TempDir;
using testing::Texts;

std::vector<std::string> Names(SqliteDatabase* db, const std::string& type) {
  std::vector<std::string> names =
      Texts(db, "SELECT name FROM sqlite_master WHERE type = '" + type + "' ORDER BY name");
  return names;
}

std::vector<std::string> Columns(SqliteDatabase* db, const std::string& table) {
  Statement statement = CreateSelectStatement(db, "PRAGMA table_info(" + table + ")", "");
  std::vector<std::string> out;
  StatusOr<RowIterator> rows = statement.ExecuteSelect("");
  for (RowIterator row = rows.value; row != RowIterator(); ++row) {
    out.push_back((*row).ColumnString(1));
  }
  return out;
}

struct GroupCase {
  int32_t group;
  size_t item_columns;
  std::vector<std::string> indexes;
  std::string item_properties_key;
};

TEST(SqliteSchemaTest, EachGroupGetsItsTablesColumnsAndIndexes) {
  const GroupCase cases[] = {
      {kSchemaGroupFs,
       28,
       {"item_id_idx", "local_title_tf_index", "simple_stable_parent_idx",
        "stable_ids_cloud_id_idx", "teamfenwel_query_idx", "trashed_tombstone_idx"},
       "PRIMARY KEY(item_id, key)"},
      {kSchemaGroupIos,
       27,
       {"stable_ids_cloud_id_idx", "teamfenwel_query_idx", "viewed_date_idx"},
       "PRIMARY KEY(key, item_id)"},
  };
  for (const GroupCase& c : cases) {
    SCOPED_TRACE(c.group);
    TempDir dir;
    auto db = OpenDatabase(dir.File("main.db"));
    ASSERT_EQ(CreateTables(db.get(), c.group), SUCCESS);
    ASSERT_EQ(CreateIndexes(db.get(), c.group), SUCCESS);
    EXPECT_EQ(Names(db.get(), "table"),
              (std::vector<std::string>{"deleted_items", "item_properties", "items",
                                        "local_stable_ids", "operations", "prefetched_cloud_ids",
                                        "properties", "queries", "stable_ids", "stable_parents",
                                        "teamfenwel_query", "teamfenwels"}));
    std::vector<std::string> items = Columns(db.get(), "items");
    EXPECT_EQ(items.size(), c.item_columns);
    EXPECT_EQ(items.back(), "team_fenwel_id");
    bool fs = c.group == kSchemaGroupFs;
    EXPECT_EQ(items[items.size() - 2], fs ? "local_title" : "subscribed");
    std::vector<std::string> parents = Columns(db.get(), "stable_parents");
    EXPECT_EQ(std::count(parents.begin(), parents.end(), "local_title_hash"), fs ? 1 : 0);
    std::string sql = Texts(db.get(),
                            "SELECT sql FROM sqlite_master WHERE name = "
                            "'item_properties'")[0];
    EXPECT_NE(sql.find(c.item_properties_key), std::string::npos) << sql;
    std::vector<std::string> indexes =
        Texts(db.get(),
              "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT "
              "NULL ORDER BY name");
    EXPECT_EQ(indexes, c.indexes);

    ASSERT_EQ(DropIndexes(db.get(), c.group), SUCCESS);
    EXPECT_EQ(Texts(db.get(),
                    "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS "
                    "NOT NULL"),
              std::vector<std::string>{"stable_ids_cloud_id_idx"});
    ASSERT_EQ(CreateIndexes(db.get(), c.group), SUCCESS);
    EXPECT_EQ(Texts(db.get(),
                    "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS "
                    "NOT NULL ORDER BY name"),
              c.indexes);
  }
}

TEST(SqliteSchemaTest, ItemsStatementEndsRightAfterTheLastColumn) {
  const std::string tail = "subscribed BOOLEAN NOT NULL, local_title TEXT, team_fenwel_id TEXT)";
  const std::string fs = ItemsTableSql(kSchemaGroupFs);
  EXPECT_EQ(fs.substr(fs.size() - tail.size()), tail);
  const std::string ios = ItemsTableSql(kSchemaGroupIos);
  EXPECT_EQ(ios.substr(ios.size() - 49), "subscribed BOOLEAN NOT NULL, team_fenwel_id TEXT)");
  EXPECT_TRUE(ItemPropertiesTableSql(1).empty());
}

TEST(SqliteSchemaTest, QueryDeletionCascadesAndValuesKeepTheirType) {
  TempDir dir;
  auto db = OpenDatabase(dir.File("main.db"));
  ASSERT_EQ(CreateTables(db.get(), kSchemaGroupFs), SUCCESS);
  ASSERT_EQ(db->ExecuteQuery("INSERT INTO queries (hash, complete, size) VALUES (5, 1, 2)", ""),
            SUCCESS);
  ASSERT_EQ(db->ExecuteQuery("INSERT INTO teamfenwel_query VALUES ('tf', 5)", ""), SUCCESS);
  ASSERT_EQ(db->ExecuteQuery("DELETE FROM queries WHERE hash = 5", ""), SUCCESS);
  EXPECT_EQ(Int64(db.get(), "SELECT COUNT(*) FROM teamfenwel_query"), 0);
  // A link to a query that does not exist is refused.
  EXPECT_EQ(db->ExecuteQuery("INSERT INTO teamfenwel_query VALUES ('tf', 6)", ""),
            INVALID_ARGUMENT);

  Statement insert = CreateUpdateStatement(
      db.get(), "INSERT OR REPLACE INTO properties (property, value) VALUES (?,?)", "");
  ASSERT_TRUE(insert.BindTextParam("largest_change_id", 1, ""));
  ASSERT_TRUE(insert.BindInt64Param(int64_t{1} << 40, 2, ""));
  ASSERT_TRUE(insert.Execute(""));
  EXPECT_EQ(Texts(db.get(), "SELECT typeof(value) FROM properties"),
            std::vector<std::string>{"integer"});
  EXPECT_EQ(Int64(db.get(), "SELECT value FROM properties"), int64_t{1} << 40);
}

}  // namespace
}  // namespace brannic

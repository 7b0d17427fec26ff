/*
 * Builds small SQLite files by hand at a chosen old schema version, runs MigrateSchema on them and
 * checks the returned status, the stored user version, the tables and the protobuf messages in
 * their rows. A test creates tables, inserts rows, sets the user version and then calls Migrate();
 * the user version tells the migration where to start, so a test that begins at a late step
 * creates just the tables it needs. Tests share the fixture's single open connection, so setup,
 * migration and checks see the same file. Expected log lines are read from a capture that must
 * exist before Migrate() runs.
 */
#include "client/common/sqlite_schema_migration.h"

#include <gtest/gtest.h>

#include "client/common/sqlite_schema.h"
#include "client/common/tests/sqlite_test_support.h"
#include "client/proto/item.pb.h"
#include "client/proto/operation.pb.h"
#include "testing/filesync/scoped_log_capture.h"
#include "testing/filesync/temp_dir.h"

namespace brannic {
namespace {

using testing::FileExists;
using testing::Int64;
using testing::OpenDatabase;
using testing::ScopedLogCapture;
using testing::TempDir;
using testing::Texts;

// The table shape before the migration adds its local_title column. The full migration test
// expects that column to be filled from the title inside the space's message.
constexpr char kOldTeamFenwels[] =
    "CREATE TABLE teamfenwels (stable_id INTEGER PRIMARY KEY, id TEXT, proto BLOB, active BOOLEAN, "
    "largest_change_id INTEGER, cache_type INTEGER, last_used INTEGER)";
// Links without a title hash. The full migration test expects a local_title_hash column here
// afterwards, while the iOS test expects this exact text to survive.
constexpr char kOldStableParents[] =
    "CREATE TABLE stable_parents (item_stable_id INTEGER NOT NULL, parent_stable_id INTEGER NOT "
    "NULL, PRIMARY KEY(item_stable_id, parent_stable_id))";

// Stands in for the real title hash with values that are easy to predict and do not fit in 32
// bits: "Seven" has 5 characters and gives 1099511627776 + 5 = 1099511627781. A hash cut to 32
// bits on its way to the table would come out as 5 and fail the comparison.
uint64_t TestTitleHash(const std::string& title) { return (uint64_t{1} << 40) + title.size(); }

// googletest builds a new fixture object for every test, so each one starts with its own directory
// and an empty database at user version 0.
class MigrationTest : public ::testing::Test {
 protected:
  void SetUp() override { db_ = OpenDatabase(path_); }

  // ASSERT_ macros need a void function and return from this helper only. A failed statement marks
  // the test as failed, but the calling test body carries on with its next line.
  void Exec(const std::string& sql) { ASSERT_EQ(db_->ExecuteQuery(sql, ""), SUCCESS) << sql; }

  // Runs `sql` with the given blobs bound at 1, 2, ...
  void ExecWith(const std::string& sql, const std::vector<std::string>& blobs) {
    Statement statement = CreateUpdateStatement(db_.get(), sql, "");
    for (size_t i = 0; i < blobs.size(); ++i) {
      ASSERT_TRUE(statement.BindBlobParam(blobs[i], static_cast<int>(i) + 1, ""));
    }
    ASSERT_TRUE(statement.Execute("")) << sql;
  }

  // The row id comes from the operation's own id, so callers must set a distinct one before adding
  // it. Operations() sorts by that column, which makes ascending ids come back in the order they
  // were added.
  void AddOperation(const brannic::Operation& operation) {
    ExecWith(
        "INSERT INTO operations (id, proto) VALUES (" + std::to_string(operation.id()) + ", ?)",
        {operation.SerializeAsString()});
  }

  // Reads back the stored operations in id order. The parse result is dereferenced straight away,
  // so this is for tables in which every row holds a readable message; a test with a broken row
  // selects the row it wants by id.
  std::vector<brannic::Operation> Operations() {
    std::vector<brannic::Operation> out;
    Statement statement =
        CreateSelectStatement(db_.get(), "SELECT proto FROM operations ORDER BY id", "");
    StatusOr<RowIterator> rows = statement.ExecuteSelect("");
    // A default-constructed RowIterator marks the end of the rows, so an empty table gives an
    // empty vector.
    for (RowIterator row = rows.value; row != RowIterator(); ++row) {
      out.push_back(*ParseProtoStringFromColumn<brannic::Operation>(*row, 0));
    }
    return out;
  }

  int32_t Version() {
    // Starts at -1, which no test expects, so a failed read cannot pass for a real version.
    int32_t version = -1;
    EXPECT_EQ(GetUserVersion(db_.get(), &version), SUCCESS);
    return version;
  }

  // The title hash is passed in as a function, which is how the tests get predictable values into
  // stable_parents.
  Status Migrate(int32_t group = kSchemaGroupFs) {
    return MigrateSchema(kSchemaVersion, group, TestTitleHash, db_.get());
  }

  // Declaration order matters here: path_ is built from dir_, and members are destroyed in
  // reverse, so the database is closed before its directory object goes away.
  TempDir dir_;
  std::string path_ = dir_.File("main.db");
  std::unique_ptr<SqliteDatabase> db_;
};

TEST_F(MigrationTest, NewFileGetsTheCurrentVersionAndNothingElse) {
  EXPECT_EQ(Migrate(), SUCCESS);
  EXPECT_EQ(Version(), kSchemaVersion);
  EXPECT_TRUE(Texts(db_.get(), "SELECT name FROM sqlite_master").empty());
  // A second run finds the version already current and must succeed without doing anything.
  EXPECT_EQ(Migrate(), SUCCESS);
}

TEST_F(MigrationTest, NewerFileIsRefusedAndLeftAlone) {
  ScopedLogCapture log;
  Exec("CREATE TABLE operations (id INTEGER PRIMARY KEY NOT NULL, proto BLOB)");
  // 95 is one above the current version, 94, so this is the smallest step that counts as a
  // downgrade.
  ASSERT_EQ(SetUserVersion(db_.get(), 95), SUCCESS);
  EXPECT_EQ(Migrate(), DATABASE_ERROR);
  EXPECT_EQ(Version(), 95);
  EXPECT_EQ(Texts(db_.get(), "SELECT name FROM sqlite_master"),
            std::vector<std::string>{"operations"});
  EXPECT_TRUE(log.sink().Contains("Schema downgrades are not supported."));
}

TEST_F(MigrationTest, VeryOldFileLosesItsTablesButKeepsItemProperties) {
  Exec(ItemsTableSql(kSchemaGroupFs));
  Exec("CREATE TABLE notifications (v INTEGER)");
  Exec(ItemPropertiesTableSql(kSchemaGroupFs));
  Exec("CREATE TABLE unrelated (v INTEGER)");
  // 79 is one below the oldest version the tests carry forward step by step. The items and
  // notifications tables are dropped, while a table the migration does not know stays, so the
  // clearing goes by table name and does not wipe the whole file.
  ASSERT_EQ(SetUserVersion(db_.get(), 79), SUCCESS);
  EXPECT_EQ(Migrate(), SUCCESS);
  EXPECT_EQ(Version(), kSchemaVersion);
  EXPECT_EQ(Texts(db_.get(), "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
            (std::vector<std::string>{"item_properties", "unrelated"}));
}

TEST_F(MigrationTest, MissingLocalCounterStopsTheMoveToTheCounterFile) {
  ScopedLogCapture log;
  Exec("CREATE TABLE properties (property TEXT PRIMARY KEY NOT NULL, value BLOB)");
  // The properties table exists but has no local_counter row, so the step from 91 to 92 has no
  // value to move. The version has to stay at 91, so that the next run tries the same step again.
  ASSERT_EQ(SetUserVersion(db_.get(), 91), SUCCESS);
  EXPECT_EQ(Migrate(), UNAVAILABLE_RESOURCE);
  EXPECT_EQ(Version(), 91);
  EXPECT_TRUE(
      log.sink().Contains("Failed to migrate from schema v91 to v92: UNAVAILABLE_RESOURCE"));
}

TEST_F(MigrationTest, VersionEightyFileIsCarriedThroughEveryStep) {
  Exec(ItemsTableSql(kSchemaGroupFs));
  Exec(kOldStableParents);
  Exec(kOldTeamFenwels);
  Exec("CREATE TABLE operations (id INTEGER PRIMARY KEY NOT NULL, proto BLOB)");
  Exec("CREATE TABLE properties (property TEXT PRIMARY KEY NOT NULL, value BLOB)");
  Exec(ItemPropertiesTableSql(kSchemaGroupFs));
  Exec("CREATE TABLE stable_ids (stable_id INTEGER PRIMARY KEY NOT NULL, cloud_id TEXT)");
  Exec("CREATE TABLE parents (v INTEGER)");
  Exec("CREATE TABLE notifications (v INTEGER)");
  Exec("CREATE INDEX title_idx ON items (title)");
  // The counter holds the last number handed out: starting from 500, the one new id needed below
  // is 501, and 501 is also the value left in the counter.
  Exec("INSERT INTO properties VALUES ('local_counter', 500)");
  Exec("INSERT INTO stable_ids VALUES (10, 'item1')");
  // Three loose properties of the same item. They should be folded into one LocalContentEntry with
  // id 77, revision id "rev" and size 123.
  Exec(
      "INSERT INTO item_properties VALUES ('item1', 'cid', 77, 2), "
      "('item1', 'cached-revision-id', 'rev', 3), ('item1', 'cached-revision-size', 123, 2)");

  fenwel::ds::Item item1;
  item1.set_id("item1");
  item1.set_stable_id(10);
  // "cid" should disappear from the message and "starred-locally" should stay, with
  // "content-entry" added behind it, so the property count is 2 both before and after.
  item1.add_property()->set_name("cid");
  item1.add_property()->set_name("starred-locally");
  fenwel::ds::Item item2;
  item2.set_id("item2");
  item2.set_stable_id(11);
  item2.set_team_fenwel_id("tf1");
  const char kItemColumns[] =
      "INSERT INTO items (stable_id, id, proto, trashed, starred, is_owner, mime_type, is_folder, "
      "title, explicitly_trashed, hidden, quota_bytes, fenwel_space, app_data_folder_space, "
      "glimra_space, android_backup_space, is_tombstone, machine_root_folder, "
      "arbitrary_sync_folder, subscribed, local_title, team_fenwel_id) VALUES ";
  ExecWith(std::string(kItemColumns) +
               "(10, 'item1', ?, 0,0,0,'x',0,'t',0,0,0,0,0,0,0,0,0,0,0, 'One', NULL),"
               "(11, 'item2', ?, 0,0,0,'x',0,'t',0,0,0,0,0,0,0,0,0,0,0, 'Seven', 'tf1')",
           {item1.SerializeAsString(), item2.SerializeAsString()});
  // Item 11 has a row in items, so its link survives with the hash of its local title "Seven".
  // Nothing has stable id 99, so that link is dropped and one row remains.
  Exec("INSERT INTO stable_parents VALUES (11, 10), (99, 10)");
  fenwel::ds::Item space;
  space.set_id("tf1");
  space.set_stable_id(20);
  space.set_title("Space");
  ExecWith("INSERT INTO teamfenwels VALUES (20, 'tf1', ?, 1, 9, 2, 3)",
           {space.SerializeAsString()});

  brannic::Operation created;  // made on the device, still with its local id
  created.set_id(1);
  created.set_item_id("local-42");
  created.mutable_final_item()->set_id("local-42");
  created.mutable_final_item()->set_stable_id(42);
  created.mutable_final_item()->add_parent("item1");
  // Merely touching the field makes an upload present but without a content entry. No
  // item_properties row exists for local-42 either, so the step to 85 logs an error and the
  // operation ends up with entry id 2147483647.
  created.mutable_content_upload();
  created.set_failed_status(fenwel::ds::PERMISSION_DENIED);
  AddOperation(created);
  brannic::Operation updated;
  updated.set_id(2);
  updated.set_item_id("item1");
  updated.mutable_initial_item()->set_id("item1");
  updated.mutable_initial_item()->set_stable_id(10);
  updated.set_failed_status(fenwel::ds::GENERIC_ERROR);
  AddOperation(updated);
  // This operation has no failed status, so it must not gain a failure source. stable_ids has no
  // row for item2 either; the stable id 11 is carried by the operation's own initial item.
  brannic::Operation waiting;
  waiting.set_id(3);
  waiting.set_item_id("item2");
  waiting.mutable_initial_item()->set_id("item2");
  waiting.mutable_initial_item()->set_stable_id(11);
  AddOperation(waiting);
  ASSERT_EQ(SetUserVersion(db_.get(), 80), SUCCESS);

  ScopedLogCapture log;
  // Must be an ASSERT: the checks below dereference parsed rows that exist only if the migration
  // went through.
  ASSERT_EQ(Migrate(), SUCCESS);
  EXPECT_EQ(Version(), kSchemaVersion);
  EXPECT_TRUE(log.sink().Contains("Version 80 stored in sqlite file vs. version 94"));

  // Loose content properties became one entry, on the row and on the item.
  EXPECT_EQ(Texts(db_.get(), "SELECT key FROM item_properties"),
            std::vector<std::string>{"content-entry"});
  {
    // The extra block ends the statement's life before the next queries run on the same
    // connection.
    Statement read = CreateSelectStatement(db_.get(), "SELECT value FROM item_properties", "");
    auto entry =
        ParseProtoStringFromColumn<brannic::LocalContentEntry>(*read.ExecuteSelect("").value, 0);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->id(), 77);
    EXPECT_EQ(entry->revision_id(), "rev");
    EXPECT_EQ(entry->revision_size(), 123);
    EXPECT_EQ(entry->item_id(), "item1");
  }
  {
    Statement read =
        CreateSelectStatement(db_.get(), "SELECT proto FROM items WHERE stable_id = 10", "");
    auto item = ParseProtoStringFromColumn<fenwel::ds::Item>(*read.ExecuteSelect("").value, 0);
    ASSERT_EQ(item->property_size(), 2);
    EXPECT_EQ(item->property(0).name(), "starred-locally");
    EXPECT_EQ(item->property(1).name(), "content-entry");
  }
  // The team space table has its new columns; the member got the space's new stable id, drawn
  // from the counter, which then moved to its own file.
  EXPECT_EQ(Texts(db_.get(), "SELECT local_title FROM teamfenwels"),
            std::vector<std::string>{"Space"});
  EXPECT_EQ(Int64(db_.get(), "SELECT cache_type FROM teamfenwels"), 2);
  EXPECT_EQ(Int64(db_.get(), "SELECT stable_id FROM stable_ids WHERE cloud_id = 'tf1'"), 501);
  {
    Statement read =
        CreateSelectStatement(db_.get(), "SELECT proto FROM items WHERE stable_id = 11", "");
    auto item = ParseProtoStringFromColumn<fenwel::ds::Item>(*read.ExecuteSelect("").value, 0);
    EXPECT_EQ(item->team_fenwel_stable_id(), 501);
  }
  ASSERT_TRUE(FileExists(path_ + kLocalCounterSuffix));
  {
    // The counter now lives in a separate database file next to the main one, so it needs its own
    // connection, which closes at the end of this block.
    auto counter = OpenDatabase(path_ + kLocalCounterSuffix);
    EXPECT_EQ(Int64(counter.get(), "SELECT value FROM properties WHERE property = 'local_counter'"),
              501);
  }
  // The number in "local-42" is recorded as an id made on this device; the cloud items 10 and 11
  // must not show up here.
  EXPECT_EQ(Int64(db_.get(), "SELECT stable_id FROM local_stable_ids"), 42);

  std::vector<brannic::Operation> operations = Operations();
  ASSERT_EQ(operations.size(), 3u);
  // The three ids come from different places: 42 from the text "local-42", 10 for an item that is
  // both in stable_ids and in its message, and 11 for one that has no stable_ids row.
  EXPECT_EQ(operations[0].stable_id(), 42);
  EXPECT_EQ(operations[1].stable_id(), 10);
  EXPECT_EQ(operations[2].stable_id(), 11);
  for (const brannic::Operation& operation : operations) {
    // Once stable ids are in place, the string ids and parent lists are removed from the
    // operations. Reading an unset submessage gives its default, so these checks also hold for
    // operations without a final or initial item.
    EXPECT_FALSE(operation.has_item_id());
    EXPECT_EQ(operation.final_item().id(), "");
    EXPECT_EQ(operation.final_item().parent_size(), 0);
    EXPECT_EQ(operation.initial_item().id(), "");
  }
  EXPECT_EQ(operations[0].content_upload().content_entry().id(), 2147483647);
  EXPECT_TRUE(log.sink().Contains(
      ":MigrateToSchemaV85 Error while setting local content entry on operation"));
  // PERMISSION_DENIED is sorted as an access failure and GENERIC_ERROR as a general one.
  EXPECT_EQ(operations[0].failure_source(), brannic::Operation::ACCESS_FAILURE);
  EXPECT_EQ(operations[1].failure_source(), brannic::Operation::GENERAL_FAILURE);
  EXPECT_FALSE(operations[2].has_failure_source());

  // Links carry the full title hash; a link whose item is gone is dropped.
  EXPECT_EQ(Int64(db_.get(), "SELECT COUNT(*) FROM stable_parents"), 1);
  EXPECT_EQ(Int64(db_.get(), "SELECT local_title_hash FROM stable_parents"),
            static_cast<int64_t>(TestTitleHash("Seven")));
  EXPECT_TRUE(Texts(db_.get(),
                    "SELECT name FROM sqlite_master WHERE name IN ('parents', "
                    "'notifications', 'title_idx', 'teamfenwels2')")
                  .empty());

  // The tables of the current schema fit onto the migrated file.
  EXPECT_EQ(CreateTables(db_.get(), kSchemaGroupFs), SUCCESS);
  EXPECT_EQ(CreateIndexes(db_.get(), kSchemaGroupFs), SUCCESS);
}

TEST_F(MigrationTest, OperationIdsResolveFromLocalIdsMessagesAndTheMapping) {
  Exec("CREATE TABLE operations (id INTEGER PRIMARY KEY NOT NULL, proto BLOB)");
  Exec("CREATE TABLE stable_ids (stable_id INTEGER PRIMARY KEY NOT NULL, cloud_id TEXT)");
  Exec("CREATE TABLE properties (property TEXT PRIMARY KEY NOT NULL, value BLOB)");
  Exec("INSERT INTO properties VALUES ('local_counter', 100)");
  Exec("INSERT INTO stable_ids VALUES (5, 'known')");
  // One operation before the migration and the ids expected after it. A 0 means the id was not
  // resolved, since an unset integer field reads as 0.
  struct Case {
    std::string item_id;
    std::string source_item_id;
    int64_t stable_id;
    int64_t source_stable_id;
  };
  // After "local-" the text must be a whole number that is not negative and lies below the 64-bit
  // maximum: an empty rest, "4x", "-5" and 9223372036854775807 all give 0, while a leading space
  // is accepted and " 8" gives 8. Other ids are looked up in stable_ids, so "known" gives 5 and
  // "unknown" gives 0.
  const Case cases[] = {
      {"local-42", "", 42, 0}, {"local-", "", 0, 0},
      {"local-4x", "", 0, 0},  {"local-9223372036854775807", "", 0, 0},
      {"local--5", "", 0, 0},  {"local- 8", "", 8, 0},
      {"unknown", "", 0, 0},   {"known", "local-7", 5, 7},
  };
  int64_t id = 1;
  for (const Case& c : cases) {
    brannic::Operation operation;
    operation.set_id(id++);
    operation.set_item_id(c.item_id);
    if (!c.source_item_id.empty()) operation.set_source_item_id(c.source_item_id);
    AddOperation(operation);
  }
  // The mapping would give 5 for "known", so keeping 77 proves that an id already set is not
  // overwritten.
  brannic::Operation done;  // already has its ids: left alone
  done.set_id(id);
  done.set_item_id("known");
  done.set_stable_id(77);
  AddOperation(done);
  ASSERT_EQ(SetUserVersion(db_.get(), 88), SUCCESS);
  ScopedLogCapture log;
  ASSERT_EQ(Migrate(kSchemaGroupIos), SUCCESS);
  std::vector<brannic::Operation> operations = Operations();
  ASSERT_EQ(operations.size(), std::size(cases) + 1);
  // Operation ids were given out from 1 in case order, so the row at index i belongs to case i and
  // the finished operation comes last.
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].item_id);
    EXPECT_EQ(operations[i].stable_id(), cases[i].stable_id);
    EXPECT_EQ(operations[i].source_item_stable_id(), cases[i].source_stable_id);
  }
  EXPECT_EQ(operations.back().stable_id(), 77);
  EXPECT_TRUE(log.sink().Contains(":MigrateToSchemaV89 Unexpected local ID local-4x"));
  EXPECT_TRUE(log.sink().Contains(":MigrateToSchemaV89 Unexpected local ID local--5"));
  EXPECT_TRUE(log.sink().Contains(":MigrateToSchemaV89 Unexpected local ID local-"));
}

// Step 86 to 87 gives members their space's stable id whenever the space table has a row, even
// one whose message no longer parses; with no row at all the items stay as they were.
TEST_F(MigrationTest, TeamSpaceRowsDecideWhetherMembersGetTheirSpaceStableId) {
  for (bool with_space_row : {false, true}) {
    SCOPED_TRACE(with_space_row ? "one unreadable space row" : "no space row");
    TempDir dir;
    // Both rounds need a fresh file, so the fixture's path and connection are pointed at a new
    // directory instead of the one from SetUp().
    path_ = dir.File("main.db");
    db_ = OpenDatabase(path_);
    Exec("CREATE TABLE teamfenwels (stable_id INTEGER PRIMARY KEY NOT NULL, proto BLOB)");
    Exec(
        "CREATE TABLE items (stable_id INTEGER PRIMARY KEY NOT NULL, proto BLOB, "
        "team_fenwel_id TEXT)");
    Exec("CREATE TABLE stable_ids (stable_id INTEGER PRIMARY KEY NOT NULL, cloud_id TEXT)");
    Exec("CREATE TABLE properties (property TEXT PRIMARY KEY NOT NULL, value BLOB)");
    Exec("CREATE TABLE operations (id INTEGER PRIMARY KEY NOT NULL, proto BLOB)");
    Exec("INSERT INTO properties VALUES ('local_counter', 300)");
    // Four 0xff bytes do not form a valid protobuf message, so the space's id cannot be read from
    // this row; the row's presence alone has to trigger the step.
    if (with_space_row) Exec("INSERT INTO teamfenwels VALUES (20, x'ffffffff')");
    fenwel::ds::Item member;
    member.set_id("item2");
    member.set_stable_id(11);
    member.set_team_fenwel_id("tf1");
    ExecWith("INSERT INTO items VALUES (11, ?, 'tf1')", {member.SerializeAsString()});
    ASSERT_EQ(SetUserVersion(db_.get(), 86), SUCCESS);

    ASSERT_EQ(Migrate(kSchemaGroupIos), SUCCESS);
    std::unique_ptr<fenwel::ds::Item> item;
    {
      Statement read = CreateSelectStatement(db_.get(), "SELECT proto FROM items", "");
      item = ParseProtoStringFromColumn<fenwel::ds::Item>(*read.ExecuteSelect("").value, 0);
    }
    ASSERT_NE(item, nullptr);
    if (with_space_row) {
      // The counter starts at 300, so the space "tf1", known here only from the member's row, gets
      // 301.
      EXPECT_EQ(item->team_fenwel_stable_id(), 301);
      EXPECT_EQ(Int64(db_.get(), "SELECT stable_id FROM stable_ids WHERE cloud_id = 'tf1'"), 301);
    } else {
      // Comparing the serialized bytes shows that the message was not changed in any field.
      EXPECT_EQ(item->SerializeAsString(), member.SerializeAsString());
      EXPECT_EQ(Int64(db_.get(), "SELECT COUNT(*) FROM stable_ids"), 0);
    }
    // Closes the database while the directory declared in this round still exists; dir is
    // destroyed right after this line.
    db_.reset();
  }
}

TEST_F(MigrationTest, LocalCounterAtTheLimitStopsTheTeamSpaceStep) {
  Exec("CREATE TABLE teamfenwels (stable_id INTEGER PRIMARY KEY NOT NULL, proto BLOB)");
  Exec(
      "CREATE TABLE items (stable_id INTEGER PRIMARY KEY NOT NULL, proto BLOB, "
      "team_fenwel_id TEXT)");
  Exec("CREATE TABLE stable_ids (stable_id INTEGER PRIMARY KEY NOT NULL, cloud_id TEXT)");
  Exec("CREATE TABLE properties (property TEXT PRIMARY KEY NOT NULL, value BLOB)");
  // This is the largest signed 64-bit value, so there is no next id to hand out. The step must
  // fail with DATABASE_CORRUPT instead of wrapping round, and leave neither a stable_ids row nor a
  // raised version behind.
  Exec("INSERT INTO properties VALUES ('local_counter', 9223372036854775807)");
  fenwel::ds::Item space;
  space.set_id("tf1");
  space.set_stable_id(20);
  ExecWith("INSERT INTO teamfenwels VALUES (20, ?)", {space.SerializeAsString()});
  fenwel::ds::Item member;
  member.set_id("item2");
  member.set_stable_id(11);
  member.set_team_fenwel_id("tf1");
  ExecWith("INSERT INTO items VALUES (11, ?, 'tf1')", {member.SerializeAsString()});
  ASSERT_EQ(SetUserVersion(db_.get(), 86), SUCCESS);
  ScopedLogCapture log;
  EXPECT_EQ(Migrate(kSchemaGroupIos), DATABASE_CORRUPT);
  EXPECT_EQ(Version(), 86);
  EXPECT_TRUE(Texts(db_.get(), "SELECT cloud_id FROM stable_ids").empty());
  EXPECT_TRUE(log.sink().Contains("Failed to migrate from schema v86 to v87: DATABASE_CORRUPT"));
}

TEST_F(MigrationTest, IosGroupOnlyDropsTheTitleIndexAtStepNinetyTwo) {
  Exec(ItemsTableSql(kSchemaGroupIos));
  Exec(kOldStableParents);
  Exec("CREATE TABLE operations (id INTEGER PRIMARY KEY NOT NULL, proto BLOB)");
  Exec("CREATE INDEX title_idx ON items (title)");
  // Neither end of this link has a row in items. The full migration test drops such a link, so its
  // survival here shows that the iOS group does not rebuild the table.
  Exec("INSERT INTO stable_parents VALUES (1, 2)");
  ASSERT_EQ(SetUserVersion(db_.get(), 92), SUCCESS);
  ASSERT_EQ(Migrate(kSchemaGroupIos), SUCCESS);
  EXPECT_TRUE(Texts(db_.get(), "SELECT name FROM sqlite_master WHERE name = 'title_idx'").empty());
  EXPECT_EQ(Int64(db_.get(), "SELECT COUNT(*) FROM stable_parents"), 1);
  // SQLite keeps the text of a CREATE TABLE statement in sqlite_master, so an exact match means
  // the table was neither replaced nor altered.
  EXPECT_EQ(Texts(db_.get(), "SELECT sql FROM sqlite_master WHERE name = 'stable_parents'")[0],
            kOldStableParents);
}

TEST_F(MigrationTest, UnparsableOperationIsSkippedNotFatal) {
  Exec("CREATE TABLE operations (id INTEGER PRIMARY KEY NOT NULL, proto BLOB)");
  // The broken row has the lower id and comes first, so the good one behind it shows that the step
  // carries on after a parse failure.
  Exec("INSERT INTO operations VALUES (1, x'ffffffff')");
  brannic::Operation failed;
  failed.set_id(2);
  failed.set_failed_status(fenwel::ds::UNAVAILABLE_RESOURCE);
  AddOperation(failed);
  ASSERT_EQ(SetUserVersion(db_.get(), 93), SUCCESS);
  ScopedLogCapture log;
  ASSERT_EQ(Migrate(), SUCCESS);
  EXPECT_TRUE(log.sink().Contains("Could not parse proto message"));
  // The unreadable bytes are kept exactly as they were, neither deleted nor rewritten.
  EXPECT_EQ(Texts(db_.get(), "SELECT hex(proto) FROM operations WHERE id = 1"),
            std::vector<std::string>{"FFFFFFFF"});
  // Selects row 2 directly because Operations() would also try to dereference the unreadable row
  // 1.
  Statement read =
      CreateSelectStatement(db_.get(), "SELECT proto FROM operations WHERE id = 2", "");
  auto operation = ParseProtoStringFromColumn<brannic::Operation>(*read.ExecuteSelect("").value, 0);
  EXPECT_EQ(operation->failure_source(), brannic::Operation::ACCESS_FAILURE);
}

}  // namespace
}  // namespace brannic

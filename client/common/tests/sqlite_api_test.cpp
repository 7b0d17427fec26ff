/*
 * Drives the SQLite wrapper against real database files in a temporary directory and checks
 * results through status codes, captured log lines and the files left on disk. Most cases open
 * main.db through the fixture, run SQL, and then read it back over the same connection or over a
 * new one. The recovery cases depend on order: the first connection has to be closed before bytes
 * on disk are overwritten, and only a later open or read meets the damage. Callback counters
 * captured by reference show how often the wrapper reported corruption or a full database.
 */
#include "client/common/sqlite_api.h"

#include <fstream>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "client/android/natural_collator/natural_collator.h"
#include "client/common/tests/sqlite_test_support.h"
#include "testing/filesync/fake_clock.h"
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

// Replaces count bytes at offset with 0xFF and leaves the rest of the file as it was. Opening with
// in and out together keeps the existing contents, where out alone would truncate them; it also
// means that the file has to exist already. Callers close their database first, so that no open
// connection still holds the old pages in its cache.
void Overwrite(const std::string& path, long offset, size_t count) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(offset);
  std::string garbage(count, '\xff');
  file.write(garbage.data(), garbage.size());
}

// Pins the whole mapping, including numbers on both sides of the named codes: 29, 99, 102 and -1
// all fall back to DATABASE_ERROR. SQLITE_ROW and SQLITE_DONE count as SUCCESS because they are
// the normal answers of a step, not errors.
TEST(SqliteCodeToStatusTest, EveryCodeMapsAsTheTableSays) {
  const std::pair<int, Status> cases[] = {
      {SQLITE_OK, SUCCESS},
      {SQLITE_ERROR, DATABASE_ERROR},
      {SQLITE_PERM, DATABASE_ERROR},
      {SQLITE_ABORT, DATABASE_OPERATION_INTERRUPTED},
      {SQLITE_BUSY, TEMPORARILY_UNAVAILABLE},
      {SQLITE_LOCKED, TEMPORARILY_UNAVAILABLE},
      {SQLITE_NOMEM, DATABASE_MEMORY_ERROR},
      {SQLITE_READONLY, DATABASE_IO_ERROR},
      {SQLITE_INTERRUPT, DATABASE_OPERATION_INTERRUPTED},
      {SQLITE_IOERR, DATABASE_IO_ERROR},
      {SQLITE_CORRUPT, DATABASE_CORRUPT},
      {SQLITE_NOTFOUND, DATABASE_ERROR},
      {SQLITE_FULL, DATABASE_MEMORY_ERROR},
      {SQLITE_CANTOPEN, DATABASE_IO_ERROR},
      {SQLITE_PROTOCOL, TEMPORARILY_UNAVAILABLE},
      {SQLITE_EMPTY, DATABASE_ERROR},
      {SQLITE_SCHEMA, DATABASE_CORRUPT},
      {SQLITE_TOOBIG, DATABASE_MEMORY_ERROR},
      {SQLITE_CONSTRAINT, INVALID_ARGUMENT},
      {SQLITE_MISMATCH, INVALID_ARGUMENT},
      {SQLITE_MISUSE, DATABASE_ERROR},
      {SQLITE_NOLFS, DATABASE_MEMORY_ERROR},
      {SQLITE_AUTH, DATABASE_ERROR},
      {SQLITE_FORMAT, DATABASE_ERROR},
      {SQLITE_RANGE, INVALID_ARGUMENT},
      {SQLITE_NOTADB, DATABASE_CORRUPT},
      {SQLITE_NOTICE, DATABASE_ERROR},
      {SQLITE_WARNING, DATABASE_ERROR},
      {29, DATABASE_ERROR},
      {99, DATABASE_ERROR},
      {SQLITE_ROW, SUCCESS},
      {SQLITE_DONE, SUCCESS},
      {102, DATABASE_ERROR},
      {-1, DATABASE_ERROR},
  };
  for (const auto& [code, status] : cases) {
    // The code is streamed into the message because the loop shares one line for the whole table;
    // without it a mismatch would not tell which entry failed.
    EXPECT_EQ(SqliteCodeToStatus(code), status) << "code " << code;
  }
}

// Each test gets its own directory, while every Open() within one test names the same main.db. A
// test can therefore close a connection and open another to see what really reached the disk.
class SqliteDatabaseTest : public ::testing::Test {
 protected:
  std::unique_ptr<SqliteDatabase> Open() { return OpenDatabase(dir_.File("main.db")); }
  TempDir dir_;
};

TEST_F(SqliteDatabaseTest, OpensInWriteAheadModeWithForeignKeys) {
  auto db = Open();
  EXPECT_EQ(Texts(db.get(), "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
  EXPECT_EQ(Int64(db.get(), "PRAGMA foreign_keys"), 1);
  EXPECT_EQ(Int64(db.get(), "PRAGMA synchronous"), 2);  // FULL unless asked otherwise

  // The first option flag alone changes the synchronous level here: SQLite reports 0 (OFF) for
  // this connection and 2 (FULL) for the one above.
  SqliteDatabase fast(dir_.File("fast.db"), {true, false}, {}, {}, nullptr);
  ASSERT_EQ(fast.Initialize(), SUCCESS);
  EXPECT_EQ(Int64(&fast, "PRAGMA synchronous"), 0);
}

TEST_F(SqliteDatabaseTest, BoundValuesRoundTripAndNeverBecomeSql) {
  auto db = Open();
  ASSERT_EQ(db->ExecuteQuery("CREATE TABLE t (k TEXT, b BLOB, i INTEGER)", ""), SUCCESS);
  // Pasted into the statement text, this value would end the literal and drop the table. Bound as
  // a parameter it has to come back character for character.
  const std::string hostile = "x'); DROP TABLE t; --";
  // The explicit length 3 keeps the NUL byte and the b after it; building the string from the
  // literal alone would stop at one character.
  const std::string bytes("a\0b", 3);
  {
    // SQLite numbers a named parameter after the ones before it, so with two plain question marks
    // ahead of it :NUMBER gets index 3.
    Statement insert = CreateUpdateStatement(db.get(), "INSERT INTO t VALUES (?,?,:NUMBER)", "");
    ASSERT_TRUE(insert.BindTextParam(hostile, 1, ""));
    ASSERT_TRUE(insert.BindBlobParam(bytes, 2, ""));
    int index = insert.GetParamIndex(":NUMBER");
    EXPECT_EQ(index, 3);
    // 2 to the power of 40 does not fit in 32 bits, so a bind or a read that narrowed the value
    // would show up in the comparison below.
    ASSERT_TRUE(insert.BindInt64Param(int64_t{1} << 40, index, ""));
    EXPECT_TRUE(insert.Execute(""));
  }
  Statement select = CreateSelectStatement(db.get(), "SELECT k, b, i, NULL FROM t", "");
  StatusOr<RowIterator> rows = select.ExecuteSelect("");
  ASSERT_FALSE(rows.HasError());
  ASSERT_FALSE(rows.IsEmpty());
  Row row = *rows.value;
  EXPECT_EQ(row.ColumnString(0), hostile);
  // The string is built from pointer and size, since the embedded NUL would cut a plain C-string
  // read down to "a".
  EXPECT_EQ(std::string(static_cast<const char*>(row.ColumnBlob(1)), row.ColumnSize(1)), bytes);
  EXPECT_EQ(row.ColumnInt64(2), int64_t{1} << 40);
  EXPECT_EQ(row.ColumnString(3), "");
  // Stepping past the only row must give the end value, which is a default-constructed iterator.
  // Loops over rows rely on this comparison to stop.
  EXPECT_EQ(++rows.value, RowIterator());

  // An empty value (an empty serialized message) stays an empty blob, never NULL.
  ASSERT_EQ(db->ExecuteQuery("CREATE TABLE required (v BLOB NOT NULL)", ""), SUCCESS);
  // The NOT NULL column does the checking: an empty string bound as NULL would make this insert
  // fail with a constraint error. The typeof query then confirms that a blob was stored and not
  // text.
  Statement empty = CreateUpdateStatement(db.get(), "INSERT INTO required VALUES (?)", "");
  ASSERT_TRUE(empty.BindBlobParam(std::string(), 1, ""));
  EXPECT_TRUE(empty.Execute(""));
  EXPECT_EQ(Texts(db.get(), "SELECT typeof(v) FROM required"), std::vector<std::string>{"blob"});
}

TEST_F(SqliteDatabaseTest, FailuresOfPrepareBindAndStepAreReportedAndLogged) {
  ScopedLogCapture log;
  auto db = Open();
  // An empty text prepares to nothing; running it is misuse.
  EXPECT_EQ(db->ExecuteQuery("", ""), DATABASE_ERROR);
  EXPECT_TRUE(log.sink().Contains("Could not execute query "));
  // 21 is SQLITE_MISUSE. The prepare itself succeeds without producing a statement, so the error
  // arises only when the missing statement is stepped.
  EXPECT_TRUE(log.sink().Contains("Error code: 21"));
  // A text that answers a row is logged but counts as done.
  EXPECT_EQ(db->ExecuteQuery("PRAGMA user_version", ""), SUCCESS);
  // 100 is SQLITE_ROW. ExecuteQuery expects no rows, so one is worth a log line, yet the mapping
  // above turns the code into SUCCESS.
  EXPECT_TRUE(log.sink().Contains("Error code: 100"));

  EXPECT_EQ(db->ExecuteQuery("SELEC nonsense", "typo"), DATABASE_ERROR);
  EXPECT_TRUE(log.sink().Contains("Failed to prepare query: SELEC nonsense"));

  ASSERT_EQ(db->ExecuteQuery("CREATE TABLE u (k TEXT PRIMARY KEY)", ""), SUCCESS);
  ASSERT_EQ(db->ExecuteQuery("INSERT INTO u VALUES ('a')", ""), SUCCESS);
  // The second 'a' breaks the primary key. SQLite answers 19, SQLITE_CONSTRAINT, which maps to
  // INVALID_ARGUMENT, and the caller's own text ends up in the log next to the code.
  EXPECT_EQ(db->ExecuteQuery("INSERT INTO u VALUES ('a')", "duplicate"), INVALID_ARGUMENT);
  EXPECT_TRUE(log.sink().Contains("Error code: 19, text: duplicate"));

  Statement missing = CreateUpdateStatement(db.get(), "INSERT INTO u VALUES (?)", "");
  // SQLite counts parameters from 1, which leaves 0 free to mean that the name was not found.
  EXPECT_EQ(missing.GetParamIndex(":NOPE"), 0);
  EXPECT_TRUE(log.sink().Contains("Could not find index for param: :NOPE"));
  // Passing that 0 on to a bind is out of range. The failed bind makes the statement let go of
  // what it held, and the later Execute returns false while keeping the bind's status, so the
  // first cause is not overwritten.
  EXPECT_FALSE(missing.BindTextParam("b", 0, "bad index"));
  EXPECT_EQ(missing.status(), INVALID_ARGUMENT);
  EXPECT_FALSE(missing.is_held());
  EXPECT_FALSE(missing.Execute(""));
  EXPECT_EQ(missing.status(), INVALID_ARGUMENT);
}

// Follows the cache count for one SQL text. Two statements in use at once need two prepared
// copies, and neither counts as cached until it is released. Both go back at the end of the block,
// giving 2; taking one out again leaves 1, and its release restores 2.
TEST_F(SqliteDatabaseTest, StatementCacheKeepsOneEntryPerReleasedCopy) {
  auto db = Open();
  const std::string sql = "SELECT 1";
  {
    Statement first = CreateSelectStatement(db.get(), sql, "");
    Statement second = CreateSelectStatement(db.get(), sql, "");
    EXPECT_EQ(db->CachedStatementCount(sql), 0u);
  }
  EXPECT_EQ(db->CachedStatementCount(sql), 2u);
  {
    Statement reused = CreateSelectStatement(db.get(), sql, "");
    EXPECT_EQ(db->CachedStatementCount(sql), 1u);
    EXPECT_EQ((*reused.ExecuteSelect("").value).ColumnInt(0), 1);
  }
  EXPECT_EQ(db->CachedStatementCount(sql), 2u);
}

TEST_F(SqliteDatabaseTest, MovedFromStatementReportsItsOwnStatus) {
  auto db = Open();
  Statement source = CreateSelectStatement(db.get(), "SELECT 1", "");
  Statement target = CreateSelectStatement(db.get(), "SELECT 2", "");
  // The assignment has two effects to check: target must hand its own "SELECT 2" back to the
  // cache, hence the count of 1 below, and source must be left answering kStatementMovedFrom
  // instead of running a statement it no longer owns.
  target = std::move(source);
  EXPECT_EQ(source.ExecuteSelect("").status,
            kStatementMovedFrom);  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ((*target.ExecuteSelect("").value).ColumnInt(0), 1);
  EXPECT_EQ(db->CachedStatementCount("SELECT 2"), 1u);
}

TEST_F(SqliteDatabaseTest, StatementOutlivingItsConnectionNeverReachesTheNextOne) {
  auto db = Open();
  Statement held = CreateSelectStatement(db.get(), "SELECT 1", "");
  // A second Initialize replaces the connection while held still refers to a statement prepared on
  // the old one. Releasing it must not put it into the new cache, where the next user of the same
  // text would get a statement that belongs to another connection. That is why the count stays at
  // 0.
  ASSERT_EQ(db->Initialize(), SUCCESS);
  held.Release();
  EXPECT_EQ(db->CachedStatementCount("SELECT 1"), 0u);
  Statement fresh = CreateSelectStatement(db.get(), "SELECT 1", "");
  EXPECT_EQ((*fresh.ExecuteSelect("").value).ColumnInt(0), 1);
}

TEST_F(SqliteDatabaseTest, ClosedConnectionAnswersWithItsClosedStatus) {
  auto db = Open();
  // After Close the object can still be called: queries, settings and new statements all answer
  // DATABASE_ERROR, so callers learn of the closed state through the usual status.
  db->Close();
  EXPECT_EQ(db->ExecuteQuery("SELECT 1", ""), DATABASE_ERROR);
  EXPECT_EQ(db->SetBusyTimeout(100), DATABASE_ERROR);
  Statement statement = CreateSelectStatement(db.get(), "SELECT 1", "");
  EXPECT_EQ(statement.ExecuteSelect("").status, DATABASE_ERROR);
}

TEST_F(SqliteDatabaseTest, TransactionsEndOnceAndRollBackWhenDropped) {
  auto db = Open();
  ASSERT_EQ(db->ExecuteQuery("CREATE TABLE t (v INTEGER)", ""), SUCCESS);
  {
    // Never committed, so the destructor at the end of the block has to roll back; the count of 0
    // afterwards proves that row 1 is gone.
    SqliteTransaction transaction = StartTransaction(db.get());
    ASSERT_NE(transaction.db(), nullptr);
    ASSERT_EQ(db->ExecuteQuery("INSERT INTO t VALUES (1)", ""), SUCCESS);
  }
  EXPECT_EQ(Int64(db.get(), "SELECT COUNT(*) FROM t"), 0);
  {
    SqliteTransaction transaction = StartTransaction(db.get());
    ASSERT_EQ(db->ExecuteQuery("INSERT INTO t VALUES (2)", ""), SUCCESS);
    EXPECT_TRUE(transaction.Commit());
    // A transaction ends once. The later Commit and Rollback return false and leave the state at
    // kCommitted, and the count of 1 shows that the row with value 2 stayed.
    EXPECT_FALSE(transaction.Commit());
    EXPECT_FALSE(transaction.Rollback());
    EXPECT_EQ(transaction.state(), SqliteTransaction::kCommitted);
  }
  EXPECT_EQ(Int64(db.get(), "SELECT COUNT(*) FROM t"), 1);

  SqliteTransaction outer = StartTransaction(db.get());
  ScopedLogCapture log;
  // SQLite does not nest BEGIN, so this start fails. The object then has a null db() and refuses
  // to commit, and the outer transaction is untouched and can still be rolled back.
  SqliteTransaction nested = StartTransaction(db.get());
  EXPECT_EQ(nested.db(), nullptr);
  EXPECT_FALSE(nested.Commit());
  EXPECT_TRUE(log.sink().Contains("Failed to begin transaction."));
  EXPECT_TRUE(outer.Rollback());
}

// When END fails on a deferred foreign key, SQLite keeps the transaction open. Commit therefore
// has to roll back itself, or the connection would stay inside a transaction and the next BEGIN
// would fail.
TEST_F(SqliteDatabaseTest, AFailedCommitRollsBackAndLeavesNoTransactionOpen) {
  auto db = Open();
  ASSERT_EQ(db->ExecuteQuery("CREATE TABLE p (id INTEGER PRIMARY KEY)", ""), SUCCESS);
  ASSERT_EQ(db->ExecuteQuery("CREATE TABLE c (p INTEGER REFERENCES p(id) DEFERRABLE INITIALLY "
                             "DEFERRED)",
                             ""),
            SUCCESS);
  ScopedLogCapture log;
  SqliteTransaction transaction = StartTransaction(db.get());
  ASSERT_NE(transaction.db(), nullptr);
  // The deferred key is checked at END, which therefore fails.
  ASSERT_EQ(db->ExecuteQuery("INSERT INTO c VALUES (5)", ""), SUCCESS);
  EXPECT_FALSE(transaction.Commit());
  EXPECT_EQ(transaction.state(), SqliteTransaction::kRolledBack);
  // SQLite reports a nonzero autocommit value exactly when no explicit transaction is open, so
  // this asks the connection itself instead of relying on the wrapper's state.
  EXPECT_NE(sqlite3_get_autocommit(db->handle()), 0);
  EXPECT_EQ(Int64(db.get(), "SELECT COUNT(*) FROM c"), 0);
}

TEST_F(SqliteDatabaseTest, AStepThatFailsPastTheFirstRowIsTheStatementsFailure) {
  const std::string path = dir_.File("rows.db");
  {
    auto db = OpenDatabase(path);
    ASSERT_EQ(db->ExecuteQuery("CREATE TABLE t (id INTEGER PRIMARY KEY, v BLOB)", ""), SUCCESS);
    for (int i = 1; i <= 5; ++i) {
      Statement insert = CreateUpdateStatement(db.get(), "INSERT INTO t VALUES (?, ?)", "");
      ASSERT_TRUE(insert.BindInt64Param(i, 1, ""));
      // Each value is 1502 bytes long. Two of them fit in a 4096-byte page and three, at 4506
      // bytes, do not, so row 3 lies on a different page from rows 1 and 2. The "#3" at the end is
      // the mark by which the page to damage is found.
      ASSERT_TRUE(insert.BindBlobParam(std::string(1500, 'v') + "#" + std::to_string(i), 2, ""));
      ASSERT_TRUE(insert.Execute(""));
    }
  }
  testing::DamagePageHolding(path, "#3");
  int corruptions = 0;
  auto db = OpenDatabase(path, {}, [&] { ++corruptions; });
  ScopedLogCapture log;
  Statement select = CreateSelectStatement(db.get(), "SELECT v FROM t ORDER BY id", "");
  StatusOr<RowIterator> rows = select.ExecuteSelect("");
  // The first step reads an intact page, so the select itself reports SUCCESS; the damage is met
  // only while iterating.
  ASSERT_EQ(rows.status, SUCCESS);
  int seen = 0;
  // The loop ends at the failing step just as it would after the last row. Seeing 2 of 5 rows
  // looks like a short result, so a caller has to ask select.status() afterwards to tell a failure
  // from the end.
  for (RowIterator row = rows.value; row != RowIterator(); ++row) ++seen;
  EXPECT_EQ(seen, 2);
  EXPECT_EQ(select.status(), DATABASE_CORRUPT);
  EXPECT_TRUE(log.sink().Contains("Error while stepping statement."));
  EXPECT_TRUE(FileExists(path + "_is_corrupted"));
  EXPECT_EQ(corruptions, 1);
}

TEST_F(SqliteDatabaseTest, RegexpSearchesWithoutCaseAndRefusesBadOperands) {
  ScopedLogCapture log;
  auto db = Open();
  // The operator returns the matched text, here the lower-case "b" from the subject, and not 1. No
  // match gives NULL, as the next check shows.
  EXPECT_EQ(Texts(db.get(), "SELECT 'abc' REGEXP 'B'"), std::vector<std::string>{"b"});
  EXPECT_EQ(Int64(db.get(), "SELECT ('abc' REGEXP 'x') IS NULL"), 1);
  // A NULL operand and a pattern that does not compile are errors of the query alone; the
  // connection must still be open after both.
  EXPECT_EQ(db->ExecuteQuery("SELECT NULL REGEXP 'a'", "null operand"), DATABASE_ERROR);
  EXPECT_EQ(db->ExecuteQuery("SELECT 'a' REGEXP '('", "bad pattern"), DATABASE_ERROR);
  EXPECT_TRUE(db->is_open());
}

// `text REGEXP pattern` with both bound; the matched text, or nullopt for NULL.
std::optional<std::string> RegexpMatch(SqliteDatabase* db, const std::string& text,
                                       const std::string& pattern) {
  // The text is the left operand and the pattern the right one. A bind or a select that fails also
  // ends as nullopt, but it records a test failure on the way, so it cannot pass for a plain
  // non-match.
  Statement statement = CreateSelectStatement(db, "SELECT ? REGEXP ?", "");
  EXPECT_TRUE(statement.BindTextParam(text, 1, "") && statement.BindTextParam(pattern, 2, ""));
  StatusOr<RowIterator> rows = statement.ExecuteSelect("");
  EXPECT_FALSE(rows.HasError() || rows.IsEmpty());
  if (rows.HasError() || rows.IsEmpty() || (*rows.value).ColumnIsNull(0)) return std::nullopt;
  return (*rows.value).ColumnString(0);
}

// These patterns are costly for a backtracking matcher. For "a*b" it would rescan the remaining
// characters from every start, about 5 * 10^11 steps here, and "(a|aa)+$" could nest one call per
// repetition until the stack ran out.
TEST_F(SqliteDatabaseTest, RegexpKeepsTimeAndStackBoundedOnAMillionCharacters) {
  auto db = Open();
  const std::string many(1000000, 'a');
  EXPECT_EQ(RegexpMatch(db.get(), many, "a*b"), std::nullopt);
  EXPECT_EQ(RegexpMatch(db.get(), many + "b", "a*b"), many + "b");
  EXPECT_EQ(RegexpMatch(db.get(), many, "(a|aa)+$"), many);
  // The result begins with the space because the prefix group consumes the character before the
  // word, and the capital R matches since case is ignored.
  EXPECT_EQ(RegexpMatch(db.get(), many + " Report", "(^|[^\\w]|_)report"), " Report");
  EXPECT_TRUE(db->is_open());
}

// The select builder's title-word pattern: a start, a non-word character or an underscore, then
// the word with every ASCII punctuation character escaped.
TEST_F(SqliteDatabaseTest, RegexpRunsTheTitleWordPatterns) {
  auto db = Open();
  const std::string prefix = "(^|[^\\w]|_)";
  struct Case {
    const char* title;
    const char* escaped_word;
    std::optional<std::string> match;
  };
  // Each pair shows one boundary or escape. In "abc++" the c follows a word character, so nothing
  // matches; in "draft_v2.final" the underscore counts as a boundary and becomes part of the
  // match; "v2xfinal" shows that an escaped dot does not stand for any character. Backslashes are
  // doubled for C++, so "\\+" reaches the matcher as a backslash and a plus.
  const Case cases[] = {
      {"Notes on C++", "c\\+\\+", " C++"},
      {"abc++", "c\\+\\+", std::nullopt},
      {"draft_v2.final", "v2\\.final", "_v2.final"},
      {"v2xfinal", "v2\\.final", std::nullopt},
      {"[a]{b}(c)", "\\[a\\]\\{b\\}\\(c\\)", "[a]{b}(c)"},
      {"a|b ^$ *?", "\\^\\$ \\*\\?", " ^$ *?"},
      {"back\\slash", "\\\\slash", std::nullopt},
      {"a \\slash", "\\\\slash", " \\slash"},
      {"$!\"#%&'-/:;<=>@`~,", "\\$\\!\\\"\\#\\%\\&\\'\\-\\/\\:\\;\\<\\=\\>\\@\\`\\~\\,",
       "$!\"#%&'-/:;<=>@`~,"},
      {"old my_draft", "my\\_draft", " my_draft"},
      {"Ärger im Büro", "büro", " Büro"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RegexpMatch(db.get(), c.title, prefix + c.escaped_word), c.match) << c.title;
  }
}

TEST_F(SqliteDatabaseTest, TitleCollations) {
  auto db = Open();
  ASSERT_EQ(db->ExecuteQuery("CREATE TABLE t (title TEXT)", ""), SUCCESS);
  for (const char* title : {"file10", "ABCD", "File2", "abc"}) {
    Statement insert = CreateUpdateStatement(db.get(), "INSERT INTO t VALUES (?)", "");
    ASSERT_TRUE(insert.BindTextParam(title, 1, ""));
    ASSERT_TRUE(insert.Execute(""));
  }
  // This collation goes character by character and ignores case, so "file10" sorts before "File2"
  // because 1 is less than 2. UTF8NOCASE below compares digit runs as numbers, and 2 comes before
  // 10.
  EXPECT_EQ(Texts(db.get(), "SELECT title FROM t ORDER BY title COLLATE CASEINSENSITIVE"),
            (std::vector<std::string>{"abc", "ABCD", "file10", "File2"}));
  EXPECT_EQ(Int64(db.get(), "SELECT 'ABC' = 'abc' COLLATE CASEINSENSITIVE"), 1);
  EXPECT_EQ(Texts(db.get(),
                  "SELECT title FROM t WHERE title LIKE 'f%' ORDER BY title COLLATE "
                  "UTF8NOCASE"),
            (std::vector<std::string>{"File2", "file10"}));
  // The lengths are passed explicitly, 2 and 3 bytes. A plain byte comparison would put "a10"
  // first; the natural order puts 9 before 10.
  EXPECT_LT(NaturalCompare("a9", 2, "a10", 3), 0);
  EXPECT_TRUE(NaturalCollationEquivalent("A", "a"));
}

TEST_F(SqliteDatabaseTest, CorruptionInUseLeavesTheMarkerAndClosesTheConnection) {
  const std::string path = dir_.File("main.db");
  {
    auto db = Open();
    ASSERT_EQ(db->ExecuteQuery("CREATE TABLE t (v TEXT)", ""), SUCCESS);
    // Fifty rows of 400 hex digits come to 20000 characters, so the table spreads over several
    // pages.
    for (int i = 0; i < 50; ++i) {
      ASSERT_EQ(db->ExecuteQuery("INSERT INTO t VALUES (hex(randomblob(200)))", ""), SUCCESS);
    }
  }
  Overwrite(path, 4096, 4096);  // the table's root page

  int corruptions = 0;
  ScopedLogCapture log;
  // Opening succeeds although the file is damaged, because page 1 with the header and the schema
  // is intact. The missing marker confirms that nothing has been noticed before the select reads
  // the overwritten page.
  auto db = OpenDatabase(path, {}, [&] { ++corruptions; });
  ASSERT_FALSE(FileExists(path + "_is_corrupted"));
  Statement select = CreateSelectStatement(db.get(), "SELECT v FROM t", "");
  EXPECT_EQ(select.ExecuteSelect("").status, DATABASE_CORRUPT);
  EXPECT_TRUE(FileExists(path + "_is_corrupted"));
  EXPECT_EQ(corruptions, 1);
  EXPECT_FALSE(db->is_open());
  EXPECT_EQ(db->ExecuteQuery("SELECT 1", ""), DATABASE_ERROR);

  // The next open finds the marker, the quick check fails, and the file is moved aside.
  testing::FakeClock clock;
  SqliteDatabase reopened(
      path, {false, false}, {}, [&] { ++corruptions; }, nullptr, &clock);
  EXPECT_EQ(reopened.Initialize(), SUCCESS);
  EXPECT_TRUE(reopened.recovery_started());
  EXPECT_TRUE(FileExists(path + ".corrupt.1700000000000"));
  EXPECT_FALSE(FileExists(path + "_is_corrupted"));
  EXPECT_TRUE(Texts(&reopened, "SELECT name FROM sqlite_master").empty());
  // Still 1: recovery during an open is reported through recovery_started() and does not run the
  // corruption callback again.
  EXPECT_EQ(corruptions, 1);
  EXPECT_TRUE(log.sink().Contains("Quick integrity check results:"));
}

TEST_F(SqliteDatabaseTest, FileThatIsNoDatabaseIsMovedAsideAndReplaced) {
  const std::string path = dir_.File("main.db");
  {
    auto db = Open();
    ASSERT_EQ(db->ExecuteQuery("CREATE TABLE t (v INTEGER)", ""), SUCCESS);
  }
  // SQLite's file header is the first 100 bytes, and without it the file is not recognized as a
  // database at all.
  Overwrite(path, 0, 100);  // the header
  testing::FakeClock clock;
  SqliteDatabase plain(path, {false, false}, {}, {}, nullptr, &clock);
  // InitializeInternal only reports the corruption. Initialize, called below on a second object,
  // is the one that moves the file aside and starts a new one in WAL mode.
  EXPECT_EQ(plain.InitializeInternal(), DATABASE_CORRUPT);
  plain.Close();

  SqliteDatabase db(path, {false, false}, {}, {}, nullptr, &clock);
  EXPECT_EQ(db.Initialize(), SUCCESS);
  EXPECT_TRUE(db.recovery_started());
  EXPECT_TRUE(FileExists(path + ".corrupt.1700000000000"));
  EXPECT_FALSE(FileExists(path + "_is_corrupted"));
  EXPECT_EQ(Texts(&db, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
  EXPECT_EQ(db.ExecuteQuery("CREATE TABLE t (v INTEGER)", ""), SUCCESS);
}

TEST_F(SqliteDatabaseTest, MarkerOnSoundDatabaseKeepsDataAndDropsIndexes) {
  const std::string path = dir_.File("main.db");
  {
    auto db = Open();
    ASSERT_EQ(db->ExecuteQuery("CREATE TABLE t (v INTEGER)", ""), SUCCESS);
    ASSERT_EQ(db->ExecuteQuery("CREATE INDEX t_idx ON t (v)", ""), SUCCESS);
    ASSERT_EQ(db->ExecuteQuery("INSERT INTO t VALUES (7)", ""), SUCCESS);
  }
  // An empty file is enough, since its presence alone triggers the check on the next open. As the
  // data is sound, the table and its value 7 stay, while the index is dropped and the marker
  // removed.
  std::ofstream(path + "_is_corrupted").close();
  auto db = OpenDatabase(path);
  EXPECT_TRUE(db->recovery_started());
  EXPECT_EQ(Int64(db.get(), "SELECT v FROM t"), 7);
  EXPECT_TRUE(Texts(db.get(), "SELECT name FROM sqlite_master WHERE type = 'index'").empty());
  EXPECT_FALSE(FileExists(path + "_is_corrupted"));
  EXPECT_TRUE(Texts(db.get(), "SELECT 1").size() == 1);
}

TEST_F(SqliteDatabaseTest, FullDatabaseCallsBackOnceAndStaysClosed) {
  int full = 0;
  auto db = OpenDatabase(dir_.File("main.db"), [&] { ++full; });
  ASSERT_EQ(db->ExecuteQuery("CREATE TABLE t (v BLOB)", ""), SUCCESS);
  // Three pages cannot hold a 100000-byte blob, so the insert fails with SQLITE_FULL, which maps
  // to DATABASE_MEMORY_ERROR.
  ASSERT_EQ(db->ExecuteQuery("PRAGMA max_page_count = 3", ""), SUCCESS);
  EXPECT_EQ(db->ExecuteQuery("INSERT INTO t VALUES (randomblob(100000))", ""),
            DATABASE_MEMORY_ERROR);
  EXPECT_EQ(full, 1);
  EXPECT_FALSE(db->is_open());
  // The closed connection keeps answering with the status that closed it, not with the plain
  // DATABASE_ERROR seen after Close(), and does not call back again. Only a new Initialize makes
  // it usable.
  EXPECT_EQ(db->ExecuteQuery("SELECT 1", ""), DATABASE_MEMORY_ERROR);
  EXPECT_EQ(full, 1);
  EXPECT_EQ(db->Initialize(), SUCCESS);
  EXPECT_EQ(db->ExecuteQuery("SELECT 1", ""), SUCCESS);
}

TEST_F(SqliteDatabaseTest, UseFromAnotherThreadIsLoggedNotStopped) {
  auto db = Open();
  ScopedLogCapture log;
  Status status = GENERIC_ERROR;
  // Status starts as GENERIC_ERROR so that SUCCESS can only come from the other thread, and the
  // join has to precede the read of it.
  std::thread other([&] { status = db->ExecuteQuery("CREATE TABLE t (v INTEGER)", ""); });
  other.join();
  EXPECT_EQ(status, SUCCESS);
  EXPECT_TRUE(log.sink().Contains("construction thread-ID"));
}

TEST(SqliteLogCallbackTest, DropsQuietCodesAndLogsTheRest) {
  ScopedLogCapture log;
  sqliteLogCallback(nullptr, SQLITE_SCHEMA, "schema changed");
  sqliteLogCallback(nullptr, SQLITE_CONSTRAINT, "constraint");
  sqliteLogCallback(nullptr, SQLITE_OK, "fine");
  // SCHEMA, CONSTRAINT and OK leave no line at all, while the notice below is written with its
  // numeric code, 27, in front of the message.
  EXPECT_TRUE(log.sink().lines().empty());
  sqliteLogCallback(nullptr, SQLITE_NOTICE, "recovered frames");
  EXPECT_TRUE(log.sink().Contains("(27) recovered frames"));
}

}  // namespace
}  // namespace brannic

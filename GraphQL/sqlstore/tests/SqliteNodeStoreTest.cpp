/*
 * Drives the SQLite node store through a real file in a temporary folder, looking at that file
 * from outside with the command-line tool and a second SQLite connection. It checks that records
 * survive reopening, that foreign files are refused and that damaged blobs surface as Exception. A
 * last test, which uses no file, covers the store wrapper that remembers which type a key belongs
 * to.
 */
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "GraphQL/providerdetail/PrimaryKeyMappingNodeStore.h"
#include "GraphQL/sqlstore/SqliteNodeStore.h"
#include "GraphStore/Exception.h"
#include "GraphStore/tests/GraphFixture.h"
#include "testing/files/TempDir.h"

namespace {

using namespace graphtest;
using velkor::graphservice_jni::provider::detail::PrimaryKeyMappingNodeStore;
using velkor::mobile::graphstore::sqlite::SqliteNodeStore;

class SqliteNodeStoreTest : public ::testing::Test {
 protected:
  SqliteNodeStoreTest() { path_ = dir_ + "/GraphStore.sqlite3"; }

  // The SQL stands in the double quotes of a shell command, so it must hold no double quote,
  // dollar sign or backquote. When no pipe opens, the result is empty.
  std::string sqliteTool(const std::string& sql) {
    std::string command = "sqlite3 '" + path_ + "' \"" + sql + "\"";
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
      char buffer[256];
      while (size_t got = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, got);
      ::pclose(pipe);
    }
    return out;
  }

  Graph graph_;
  testsupport::TempDir folder_{"sqlstore"};
  // Set from folder_, which must therefore be declared first.
  std::string dir_ = folder_.path();
  std::string path_;
};

TEST_F(SqliteNodeStoreTest, RecordsSurviveReopeningTheFile) {
  auto ann = graph_.user("1", "Ann", 33);
  Graph::setRef(*ann, "bestFriend", graph_.user("2", "Bob"));
  {
    SqliteNodeStore store(path_, graph_.factory());
    store.putAll({ann, graph_.user("2", "Bob"), graph_.make("Profile")});  // no key: not kept
    EXPECT_EQ(store.size(), 2);
    // Same type and key as a stored row, so it replaces Bob and the count stays 2.
    store.put(graph_.user("2", "Bobby"));
    EXPECT_EQ(store.size(), 2);
  }
  EXPECT_EQ(sqliteTool("SELECT type, key FROM nodes ORDER BY key"), "User|1\nUser|2\n");

  SqliteNodeStore reopened(path_, graph_.factory());
  auto back = reopened.fetchNode(graph_.key("User", "1"));
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(back->equals(*ann));
  EXPECT_EQ(Graph::stringOf(reopened.fetchNode(graph_.key("User", "2")), "name"), "Bobby");
  EXPECT_EQ(reopened.fetchNode(graph_.key("User", "3")), nullptr);
  EXPECT_EQ(reopened.fetchNode(NodeKey(999, "1")), nullptr);
  int walked = 0;
  for (auto it = reopened.begin(); it != reopened.end(); ++it) ++walked;
  EXPECT_EQ(walked, 2);
}

TEST_F(SqliteNodeStoreTest, FilesThatAreNoStoreAreRefused) {
  {
    std::ofstream out(path_, std::ios::binary);
    out << std::string(4096, 'x');
  }
  EXPECT_THROW(SqliteNodeStore(path_, graph_.factory()), Exception);
  // Opening creates the file but not a folder for it.
  EXPECT_THROW(SqliteNodeStore(dir_ + "/missing/GraphStore.sqlite3", graph_.factory()), Exception);
}

// Damaged blobs: every truncation and many mutations; a fetch throws or gives the record of its
// key, never reads past the blob (the sanitizer build runs this too).
TEST_F(SqliteNodeStoreTest, DamagedRowsAreErrorsOfTheirFetch) {
  auto ann = graph_.user("1", "Ann", 33);
  Graph::setDouble(*ann, "score", 2.5);
  const std::string good = SqliteNodeStore::encode(*ann, graph_.factory());
  SqliteNodeStore store(path_, graph_.factory());
  store.put(ann);
  // A second connection changes the row behind the store's back; the store keeps no records in
  // memory, so the next fetch sees the change.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
  auto overwrite = [&](const std::string& bytes) {
    sqlite3_stmt* update = nullptr;
    sqlite3_prepare_v2(db, "UPDATE nodes SET record = ?1", -1, &update, nullptr);
    sqlite3_bind_blob(update, 1, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    ASSERT_EQ(sqlite3_step(update), SQLITE_DONE);
    sqlite3_finalize(update);
  };
  // 1 is a record, 0 no row, -1 an Exception; an exception of another type would escape and fail
  // the test.
  auto fetch = [&] {
    try {
      auto record = store.fetchNode(graph_.key("User", "1"));
      return record ? 1 : 0;
    } catch (const Exception&) {
      return -1;
    }
  };
  // Starts at 0, the empty blob, and stops one byte short of the whole.
  for (size_t cut = 0; cut < good.size(); ++cut) {
    overwrite(good.substr(0, cut));
    EXPECT_EQ(fetch(), -1) << cut;
  }
  // A fixed seed repeats the same mutations on every run.
  std::mt19937 random(3517);
  for (int i = 0; i < 2000; ++i) {
    std::string bytes = good;
    bytes[random() % bytes.size()] = static_cast<char>(random());
    overwrite(bytes);
    // The result is left open: the new byte may equal the old one or only alter the name, and then
    // the row still reads as User 1.
    fetch();
    for (auto it = store.begin(); it != store.end(); ++it) EXPECT_NE(*it, nullptr);
  }
  overwrite(good);
  EXPECT_EQ(fetch(), 1);
  sqlite3_close(db);
}

TEST(PrimaryKeyMappingTest, KeysSeenOnPutAndFetchKeepTheirType) {
  Graph graph;
  auto inner = std::make_shared<nodestore::NodeSourceBuilder>();
  inner->put(graph.node("Page", "p1"));
  PrimaryKeyMappingNodeStore store(inner);
  EXPECT_EQ(store.typeForKey("p1"), 0);  // not seen through this store yet
  store.put(graph.user("u1", "Ann"));
  EXPECT_EQ(store.typeForKey("u1"), graph.factory().typeValueOf("User"));
  // This fetch is what teaches the store the type of p1, which was put straight into the inner
  // store.
  ASSERT_NE(store.fetchNode(graph.key("Page", "p1")), nullptr);
  EXPECT_EQ(store.typeForKey("p1"), graph.factory().typeValueOf("Page"));
  EXPECT_EQ(store.typeForKey("nobody"), 0);
  EXPECT_EQ(store.size(), 2);
}

}  // namespace

/*
 * Tests the JSON migration builder through small documents and functions that either log their
 * calls or edit the object. The logs show which objects were visited and in what order, and
 * comparisons of whole documents show what changed. The last test counts soft errors with a
 * recorder, since misuse of a spent builder does not throw.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wemble/json.h>

#include "effects-framework/SDKVersioning/model/json/JsonMigrationBuilder.h"
#include "effects-framework/SDKVersioning/model/json/MigrationError.h"
#include "effects-framework/common/InvariantException.h"
#include "testing/recorders/SoftErrorRecorder.h"

namespace plimo::versioning {
namespace {

using wemble::dynamic;
using wemble::parseJson;
using Migrator = JsonMigrationBuilder::Migrator;

// Appends `tag` and the object's "id" to `log`, going either way.
Migrator logging(std::vector<std::string>& log, const std::string& tag) {
  // The log is captured by reference and must outlive the migration, while the tag is copied. An
  // object without an "id" logs the tag followed by a space.
  auto write = [&log, tag](dynamic& object) {
    log.push_back(tag + " " + object.getDefault("id", "").asString());
  };
  return {write, write};
}

// Three objects are named "a": the root, a child, and one inside two nested arrays. The "b"
// object, the object without a modelName and the plain values must leave no trace.
TEST(JsonMigrationBuilderTest, EveryModelObjectIsVisitedOnceAtAnyDepth) {
  std::vector<std::string> log;
  JsonMigrationBuilder builder;
  builder.migrateModelObject("a", logging(log, "a"));
  const auto migration = builder.build();
  const dynamic document = parseJson(R"({"modelName": "a", "id": "root", "children": [
      {"modelName": "a", "id": "child", "inner": {"deep": [[{"modelName": "a", "id": "deep"}]]}},
      {"modelName": "b", "id": "other"}, {"id": "none"}, "a", 5, null]})");
  migration->migrateUp(document);
  // Sorted so that the result does not depend on the order in which an object's members are
  // walked.
  std::sort(log.begin(), log.end());
  EXPECT_EQ(log, (std::vector<std::string>{"a child", "a deep", "a root"}));
}

// The child does not exist in the input. It is found because the parent's function runs before the
// walk descends into the parent's members.
TEST(JsonMigrationBuilderTest, ObjectsAddedOnTheWayAreVisitedToo) {
  std::vector<std::string> log;
  JsonMigrationBuilder builder;
  builder
      .migrateModelObject("parent", {[](dynamic& object) {
                                       object["added"] =
                                           dynamic::object("modelName", "child")("id", "new");
                                     },
                                     [](dynamic&) {}})
      .migrateModelObject("child", logging(log, "child"));
  const dynamic up = builder.build()->migrateUp(parseJson(R"({"modelName": "parent"})"));
  EXPECT_EQ(log, std::vector<std::string>{"child new"});
  EXPECT_EQ(up["added"]["id"], "new");
}

// The entry for "b" sits between the two for "a" and must stay silent, as the document has no such
// object.
TEST(JsonMigrationBuilderTest, EntriesRunInOrderGoingUpAndReversedGoingDown) {
  std::vector<std::string> log;
  JsonMigrationBuilder builder;
  builder.migrateModelObject("a", logging(log, "first"))
      .migrateModelObject("b", logging(log, "other"))
      .migrateModelObject("a", logging(log, "second"));
  const auto migration = builder.build();
  const dynamic document = parseJson(R"({"modelName": "a", "id": "x"})");
  migration->migrateUp(document);
  EXPECT_EQ(log, (std::vector<std::string>{"first x", "second x"}));
  log.clear();
  migration->migrateDown(document);
  EXPECT_EQ(log, (std::vector<std::string>{"second x", "first x"}));
}

// The first function renames the object to "new" during its own visit, yet the entry for "new"
// must not run, so the log stays empty.
TEST(JsonMigrationBuilderTest, FunctionsAreChosenByTheNameTheObjectArrivedWith) {
  std::vector<std::string> log;
  JsonMigrationBuilder builder;
  builder
      .migrateModelObject("old",
                          {[](dynamic& object) { object["modelName"] = "new"; }, [](dynamic&) {}})
      .migrateModelObject("new", logging(log, "new"));
  const dynamic up = builder.build()->migrateUp(parseJson(R"({"modelName": "old", "id": "o"})"));
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(up["modelName"], "new");
}

// Covers the two refusals at registration and the one that shows up while walking.
TEST(JsonMigrationBuilderTest, RefusalsCarryTheirTexts) {
  JsonMigrationBuilder builder;
  try {
    builder.migrateModelObject("a", {nullptr, [](dynamic&) {}});
    ADD_FAILURE() << "no up path accepted";
  } catch (const InvariantException& error) {
    EXPECT_STREQ(error.what(), "Please specify an up-path for the migration");
  }
  try {
    builder.migrateModelObject("a", {[](dynamic&) {}, nullptr});
    ADD_FAILURE() << "no down path accepted";
  } catch (const InvariantException& error) {
    EXPECT_STREQ(error.what(), "Please specify a down-path for the migration");
  }
  // The same builder goes on after two refusals, which shows that they neither spent it nor left
  // an entry behind.
  builder.migrateModelObject("a", {[](dynamic&) {}, [](dynamic&) {}});
  const auto migration = builder.build();
  try {
    // The faulty object lies inside an array, so the error has to come from the descent and not
    // from a check of the root.
    migration->migrateUp(parseJson(R"([{"modelName": 5}])"));
    ADD_FAILURE() << "a numeric modelName passed";
  } catch (const InvariantException& error) {
    EXPECT_STREQ(error.what(), "Found a modelName key that has a non-string value");
  }
}

// The function edits its object before it throws, so a migration working directly on the caller's
// document would leave "touched" in it.
TEST(JsonMigrationBuilderTest, AFailingFunctionLeavesTheCallersDocument) {
  JsonMigrationBuilder builder;
  builder.migrateModelObject("a", {[](dynamic& object) {
                                     object["touched"] = true;
                                     throw MigrationError("no");
                                   },
                                   [](dynamic&) {}});
  const dynamic document = parseJson(R"({"modelName": "a"})");
  const dynamic copy = document;
  EXPECT_THROW(builder.build()->migrateUp(document), MigrationError);
  EXPECT_EQ(document, copy);
}

// Uses the list overload, so "a" and "b" share one pair of functions, and "c" must come through
// untouched both ways.
TEST(JsonMigrationBuilderTest, InversePairsRoundTripAndAnEmptyMigrationChangesNothing) {
  JsonMigrationBuilder builder;
  builder.migrateModelObject(std::vector<std::string>{"a", "b"},
                             {[](dynamic& object) { object["flag"] = false; },
                              [](dynamic& object) { object.erase("flag"); }});
  const auto migration = builder.build();
  const dynamic document =
      parseJson(R"({"modelName": "a", "list": [{"modelName": "b"}, {"modelName": "c"}]})");
  const dynamic up = migration->migrateUp(document);
  EXPECT_EQ(up, parseJson(R"({"modelName": "a", "flag": false,
                              "list": [{"modelName": "b", "flag": false}, {"modelName": "c"}]})"));
  EXPECT_EQ(migration->migrateDown(up), document);

  // A builder without entries still builds; its migration walks the document and hands back an
  // equal one.
  EXPECT_EQ(JsonMigrationBuilder().build()->migrateUp(document), document);
}

TEST(JsonMigrationBuilderTest, ASpentBuilderIsASoftError) {
  testsupport::SoftErrorRecorder recorder;
  JsonMigrationBuilder builder;
  // The first build is legitimate and reports nothing, but it spends the builder for the steps
  // below.
  builder.build();
  EXPECT_EQ(recorder.count(), 0u);
  // Registering on the spent builder adds one report and building it again adds the second;
  // neither call throws.
  builder.migrateModelObject("a", {[](dynamic&) {}, [](dynamic&) {}});
  EXPECT_EQ(recorder.count(), 1u);
  builder.build();
  EXPECT_EQ(recorder.count(), 2u);
  // Moving a spent builder reports nothing by itself, so the count is still 2 before the last
  // build.
  JsonMigrationBuilder moved(std::move(builder));
  JsonMigrationBuilder source;
  JsonMigrationBuilder taken(std::move(source));
  // This builder was never built, only moved from, and that alone makes it spent: the count goes
  // from 2 to 3.
  source.build();
  EXPECT_EQ(recorder.count(), 3u);
}

}  // namespace
}  // namespace plimo::versioning

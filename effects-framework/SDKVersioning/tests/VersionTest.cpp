/*
 * Tests version lookup, inheritance of changes, the choice of migrations and the single use of
 * version builders. Some tests run against the engine's own registry and pin its contents, so
 * adding a change or a version there can require new expectations here. Others build small version
 * trees from a root of 0.1 to check one rule on its own. Soft errors are counted with a recorder,
 * because the version is still built after one.
 */
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wemble/json.h>

#include "effects-framework/SDKVersioning/AREngineChanges.h"
#include "effects-framework/SDKVersioning/EngineVersionRegistry.h"
#include "effects-framework/SDKVersioning/Version.h"
#include "effects-framework/SDKVersioning/VersionMigration.h"
#include "effects-framework/SDKVersioning/model/json/MigrationError.h"
#include "testing/recorders/SoftErrorRecorder.h"

namespace plimo::versioning {
namespace {

using fx::EngineVersionRegistry;
using wemble::dynamic;
using wemble::parseJson;
namespace changes = AREngineChanges;

// Gives the refusal text, or "accepted" when the lookup succeeds. An std::logic_error is not
// caught here and would fail the test.
std::string errorOf(VersionNumber declared) {
  try {
    fx::supportedVersion(declared);
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "accepted";
}

// A declared minor may be lower than the one listed: 0.0 resolves to 0.1. A higher one is refused:
// 0.2 and 1.1 have no listed version with a minor that large.
TEST(VersionTest, DeclaredVersionsResolveOrAreRefused) {
  EXPECT_EQ(fx::supportedVersion({0, 0}).getNumber(), (VersionNumber{0, 1}));
  EXPECT_EQ(fx::supportedVersion({0, 1}).getNumber(), (VersionNumber{0, 1}));
  EXPECT_EQ(fx::supportedVersion({1, 0}).getNumber(), (VersionNumber{1, 0}));
  for (VersionNumber refused :
       {VersionNumber{0, 2}, VersionNumber{1, 1}, VersionNumber{2, 0}, VersionNumber{3, 0}}) {
    EXPECT_EQ(errorOf(refused), "This SDK version is not supported: " + toString(refused));
  }
}

// The root and version1() lack both sampled changes, while version2() has them and passes them on
// to a version derived from it.
TEST(VersionTest, ChangesAreInheritedDownTheTree) {
  const EngineVersionRegistry& registry = EngineVersionRegistry::instance();
  for (const Version& version : {registry.root(), registry.version1()}) {
    EXPECT_FALSE(version.has<changes::SensitiveMouthOpenness>());
    EXPECT_FALSE(version.has<changes::RemoveOldTouchAPI>());
  }
  EXPECT_TRUE(registry.version2().has<changes::SensitiveMouthOpenness>());
  EXPECT_TRUE(registry.version2().has<changes::RemoveOldTouchAPI>());

  const Version child =
      VersionBuilder({3, 0}, registry.version2()).addChange<changes::BodyTracker>().build();
  EXPECT_TRUE(child.has<changes::SensitiveMouthOpenness>());
  EXPECT_TRUE(child.has<changes::RemoveOldTouchAPI>());
  EXPECT_TRUE(child.has<changes::AddPostSegmentation>());
  EXPECT_TRUE(child.has<changes::AddStyleTransfer>());
  EXPECT_TRUE(child.has<changes::BodyTracker>());
  EXPECT_FALSE(child.has<changes::BodySkeleton>());
  // Four changes inherited from version2() plus the added BodyTracker make 5, so version2() must
  // carry exactly the four checked above.
  EXPECT_EQ(child.getChanges().size(), 5u);
}

// Each migration identified by what it does to one document of every relevant model object.
std::string probe(const IJsonMigration& migration) {
  const dynamic document = parseJson(
      R"([{"modelName": "facehigh"}, {"modelName": "preprocessor"}, {"modelName": "postprocessor"},
          {"modelName": "bodyTracker"}, {"modelName": "bodySkeleton"}])");
  try {
    migration.migrateDown(document);
  } catch (const MigrationError& error) {
    return error.what();
  }
  const dynamic up = migration.migrateUp(document);
  if (up == document) return "unchanged";
  for (const dynamic& object : up) {
    // The input objects hold nothing but a modelName, so a second key marks the object this
    // migration extended. The first such object is reported.
    if (object.size() > 1) return object["modelName"].getString() + " " + wemble::toJson(object);
  }
  return "?";
}

// The vectors are compared in order, so this pins the sequence of the migrations as well as the
// selection. The root and version1() need all six; version2() already has the changes behind the
// last three, which leaves the first three.
TEST(VersionTest, CollectMigrationsTakesWhatTheVersionLacks) {
  const EngineVersionRegistry& registry = EngineVersionRegistry::instance();
  const std::vector<std::string> all = {
      "unchanged",
      "Down migration of bodyTracker is not supported.",
      "Down migration of bodySkeleton is not supported.",
      R"(postprocessor {"modelName":"postprocessor","useSegmentationMask":false})",
      R"(preprocessor {"modelName":"preprocessor","useStyleTransferImage":false})",
      R"(postprocessor {"modelName":"postprocessor","useStyleTransferImage":false})",
  };
  for (const Version& version : {registry.root(), registry.version1()}) {
    std::vector<std::string> found;
    for (const auto& migration : collectMigrations(version)) found.push_back(probe(*migration));
    EXPECT_EQ(found, all);
  }
  std::vector<std::string> found;
  for (const auto& migration : collectMigrations(registry.version2())) {
    found.push_back(probe(*migration));
  }
  EXPECT_EQ(found, std::vector<std::string>(all.begin(), all.begin() + 3));
}

// Starts from the root version, which lacks the changes that add the flags, so going up has to
// insert them and going down has to remove them.
TEST(VersionTest, VersionMigrationAddsAndRemovesTheFlags) {
  const VersionMigration migration(EngineVersionRegistry::instance().root());
  // The plane already carries a key named like one of the flags. It must survive both directions,
  // because the migrations go by modelName and not by key.
  const dynamic document = parseJson(R"({"modelName": "document", "children": [
      {"modelName": "postprocessor", "name": "post"}, {"modelName": "preprocessor"},
      {"modelName": "plane", "useSegmentationMask": true}]})");
  const dynamic up = migration.migrateUp(document);
  EXPECT_EQ(up, parseJson(R"({"modelName": "document", "children": [
      {"modelName": "postprocessor", "name": "post", "useSegmentationMask": false,
       "useStyleTransferImage": false},
      {"modelName": "preprocessor", "useStyleTransferImage": false},
      {"modelName": "plane", "useSegmentationMask": true}]})"));
  EXPECT_EQ(migration.migrateDown(up), document);

  const dynamic plain = parseJson(R"({"modelName": "document", "children": []})");
  EXPECT_EQ(migration.migrateUp(plain), plain);

  // Going up leaves a body tracker as it is, but going down is refused, so this migration cannot
  // be reversed for such a document.
  const dynamic tracked = parseJson(R"({"children": [{"modelName": "bodyTracker"}]})");
  EXPECT_EQ(migration.migrateUp(tracked), tracked);
  try {
    migration.migrateDown(tracked);
    ADD_FAILURE() << "a body tracker went down";
  } catch (const MigrationError& error) {
    EXPECT_STREQ(error.what(), "Down migration of bodyTracker is not supported.");
  }
}

TEST(VersionTest, BuildersAreUsedOnceAndKeepOneEntryPerChange) {
  const Version root(VersionNumber{0, 1});
  VersionBuilder builder({1, 0}, root);
  // addChange returns a new builder and leaves the old one spent. The std::move is just a cast to
  // an rvalue, so the name "builder" below still refers to that spent object.
  VersionBuilder next = std::move(builder).addChange<changes::BodyTracker>();
  try {
    std::move(builder).addChange<changes::BodySkeleton>();
    ADD_FAILURE() << "a spent builder added a change";
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "Please use VersionBuilder only with method chaining.");
  }
  EXPECT_THROW(std::move(builder).build(), std::logic_error);

  // BodyTracker has now been added three times along the chain, and the built version lists it
  // once.
  const Version once =
      std::move(next).addChange<changes::BodyTracker>().addChange<changes::BodyTracker>().build();
  EXPECT_EQ(once.getChanges().size(), 1u);
}

// The child's map holds the same id under another title. The change must be listed once, with the
// title that came from the parent.
TEST(VersionTest, AnAncestorsDefinitionWins) {
  const Version root(VersionNumber{0, 1});
  const Version first = VersionBuilder({1, 0}, root).addChange<changes::BodyTracker>().build();
  ChangeDefinition again = changes::BodyTracker::definition();
  again.title = "Another title";
  ChangeMap own;
  own.emplace(again.id, again);
  const Version second(VersionNumber{2, 0}, first, own);
  ASSERT_EQ(second.getChanges().size(), 1u);
  EXPECT_EQ(second.getChanges()[0].title, "Body Tracker and Pose Estimation");
}

// Going from major 0 to 1 reports nothing. Going from 1 to 3 skips a major and reports once, but
// the version still comes back with the number asked for.
TEST(VersionTest, AMajorThatSkipsIsReportedAndStillBuilt) {
  testsupport::SoftErrorRecorder recorder;
  const Version root(VersionNumber{0, 1});
  const Version one = VersionBuilder({1, 0}, root).build();
  EXPECT_EQ(recorder.count(), 0u);
  const Version three = VersionBuilder({3, 0}, one).build();
  EXPECT_EQ(recorder.count(), 1u);
  EXPECT_EQ(three.getNumber(), (VersionNumber{3, 0}));
}

// Lists 1.0 and 1.2, which share a major, with 0.1 between them, so the two are not neighbours in
// the list.
class TwoOnes : public IVersionRegistry {
 public:
  std::vector<Version> getVersions() const override {
    return {Version(VersionNumber{1, 0}), Version(VersionNumber{0, 1}),
            Version(VersionNumber{1, 2})};
  }
};

// The wanted 0.1 is listed once and would match by itself. The error shows that the whole list is
// checked for repeated majors, not just the wanted one.
TEST(VersionTest, TwoVersionsOfOneMajorAreAnError) {
  try {
    findVersion(TwoOnes(), {0, 1});
    ADD_FAILURE() << "accepted";
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "The following major version has two versions defined: 1");
  }
}

}  // namespace
}  // namespace plimo::versioning

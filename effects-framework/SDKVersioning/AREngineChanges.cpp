/*
 * Gives each engine change its texts and document migrations, and works out which migrations a
 * version still needs. Every definition goes through one helper that takes the change's id from
 * its C++ type, and versions are compared by that id, never by title. The order of the AllChanges
 * tuple decides the order of the definitions and so of the collected migrations.
 */
#include "effects-framework/SDKVersioning/AREngineChanges.h"

#include <string>
#include <utility>

#include "effects-framework/SDKVersioning/model/json/JsonMigrationBuilder.h"
#include "effects-framework/SDKVersioning/model/json/MigrationError.h"

namespace plimo::versioning {

namespace {

using Migrator = JsonMigrationBuilder::Migrator;

// Wraps a single migrator for one kind of model object as a migration of its own. The builder's
// result is released into a shared pointer, which becomes its only owner.
shared_ref<IJsonMigration> makeModelObjectMigration(const std::string& modelName,
                                                    Migrator migrator) {
  JsonMigrationBuilder builder;
  builder.migrateModelObject(modelName, std::move(migrator));
  return shared_ref<IJsonMigration>(std::shared_ptr<IJsonMigration>(builder.build().release()));
}

void nothing(wemble::dynamic&) {}

// Up sets the flag to false, down erases it.
Migrator falseFlag(const char* key) {
  // The lambdas keep the pointer and not the text, so the key must outlive the migrator; string
  // literals do. Up overwrites any value already there.
  return {[key](wemble::dynamic& object) { object[key] = false; },
          [key](wemble::dynamic& object) { object.erase(key); }};
}

// Up does nothing; down refuses with `message`.
Migrator upOnly(const char* message) {
  // The up step leaves the object as it is, so only going back is blocked: running the down step
  // throws MigrationError.
  return {&nothing, [message](wemble::dynamic&) { throw MigrationError(message); }};
}

template <typename Change>
ChangeDefinition define(std::string_view title, std::string_view description,
                        std::vector<shared_ref<IJsonMigration>> migrations = {}) {
  // Each definition must pass its own type here. Two changes defined with the same type would
  // share an id, and collectMigrations would take them for one.
  return {ChangeId::type_id<Change>(), title, description, std::move(migrations)};
}

// The pointer serves only to deduce the list of types and is never dereferenced, so callers may
// pass null. The braces evaluate the definitions from left to right, which keeps the tuple's
// order.
template <typename... Changes>
std::vector<ChangeDefinition> definitionsOf(std::tuple<Changes...>*) {
  return {Changes::definition()...};
}

}  // namespace

namespace AREngineChanges {

ChangeDefinition MyExampleChange::definition() {
  return define<MyExampleChange>("My Example Change", "This is an example change",
                                 {makeModelObjectMigration("facehigh", {&nothing, &nothing})});
}

// Has no migrations: documents stay the same, and code can only tell the difference by asking for
// the change.
ChangeDefinition SensitiveMouthOpenness::definition() {
  return define<SensitiveMouthOpenness>(
      "Sensitive Mouth Openness",
      "Sensitivity of mouth openness increased: it goes off zero on small opening of the mouth");
}

ChangeDefinition BodyTracker::definition() {
  return define<BodyTracker>(
      "Body Tracker and Pose Estimation", "Integrating a body tracker with pose estimation.",
      {makeModelObjectMigration("bodyTracker",
                                upOnly("Down migration of bodyTracker is not supported."))});
}

ChangeDefinition BodySkeleton::definition() {
  return define<BodySkeleton>(
      "Body Skeleton", "Body Skeleton to display result from body tracker",
      {makeModelObjectMigration("bodySkeleton",
                                upOnly("Down migration of bodySkeleton is not supported."))});
}

ChangeDefinition RemoveOldTouchAPI::definition() {
  return define<RemoveOldTouchAPI>(
      "Remove old touch API",
      "The old touch gestures API is removed: we are re-building it to support continuous "
      "gestures and aligning with face gestures API.");
}

ChangeDefinition AddPostSegmentation::definition() {
  return define<AddPostSegmentation>(
      "Add segmentation to postprocessor",
      "Add segmentation to postprocessor: Person segmentation was already supported in the "
      "preprocessor.",
      {makeModelObjectMigration("postprocessor", falseFlag("useSegmentationMask"))});
}

// The same flag is added to two kinds of object, so this change contributes two migrations.
ChangeDefinition AddStyleTransfer::definition() {
  return define<AddStyleTransfer>(
      "Add style transfer to pre and postprocessor",
      "Add style transfer: support style transfer textures in the pre and post processors.",
      {makeModelObjectMigration("preprocessor", falseFlag("useStyleTransferImage")),
       makeModelObjectMigration("postprocessor", falseFlag("useStyleTransferImage"))});
}

}  // namespace AREngineChanges

std::vector<ChangeDefinition> allChangeDefinitions() {
  return definitionsOf(static_cast<AREngineChanges::AllChanges*>(nullptr));
}

// For the engine's 1.0, which has no changes, this gives all six migrations. For 2.0 it gives
// three: those of MyExampleChange, BodyTracker and BodySkeleton.
std::vector<shared_ref<IJsonMigration>> collectMigrations(const Version& version) {
  const std::vector<ChangeDefinition> present = version.getChanges();
  std::vector<shared_ref<IJsonMigration>> migrations;
  for (const ChangeDefinition& change : allChangeDefinitions()) {
    bool has = false;
    // Looks through inherited changes as well, since getChanges returns those together with the
    // version's own.
    for (const ChangeDefinition& own : present) has = has || own.id == change.id;
    if (has) continue;
    migrations.insert(migrations.end(), change.migrations.begin(), change.migrations.end());
  }
  return migrations;
}

}  // namespace plimo::versioning

/*
 * Exercises the migration chain from its smallest part to whole documents. The first tests build
 * small chains by hand and compare the refusal text, or "accepted", that a helper makes out of a
 * thrown MigrationError. The fixture-based tests then run the chain from createMigrationSystem
 * over JSON documents, upwards and downwards. Migration returns a new document, so a test can keep
 * its input and compare it with the result of a round trip.
 */
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <wemble/json.h>

#include "effects-framework/SDKVersioning/model/json/JsonMigrationBuilder.h"
#include "effects-framework/SDKVersioning/model/json/MigrationError.h"
#include "effects-framework/fx/assets/versioning/EffectMigrationBuilder.h"
#include "effects-framework/fx/assets/versioning/MigrationSystem.h"
#include "testing/effects/SampleDocuments.h"
#include "testing/recorders/SoftErrorRecorder.h"

namespace plimo::fx {
namespace {

using versioning::MigrationError;
using wemble::dynamic;
using wemble::parseJson;

// Turns the outcome of an action into a string, so that success and failure can both be checked
// with one EXPECT_EQ. Just MigrationError is caught; another exception type escapes to the test
// framework and fails the test instead of being mistaken for a refusal.
std::string refusal(const std::function<void()>& action) {
  try {
    action();
  } catch (const MigrationError& error) {
    return error.what();
  }
  return "accepted";
}

TEST(MigrationSystemTest, RegistrationRefusesBrokenChains) {
  EXPECT_EQ(refusal([] { MigrationSystemBuilder().addMigration(6, 8); }),
            "Only incremental migrations (i.e. from one version to the next one) are allowed.");
  EXPECT_EQ(refusal([] {
              MigrationSystemBuilder builder;
              builder.addMigration(6, 7);
              builder.addMigration(6, 7);
            }),
            "There are multiple migrations between versions 6 and 7 defined. Please combine them.");
  // Both steps are valid alone and adjoin each other; it is adding 6 to 7 after 7 to 8 that gets
  // refused.
  EXPECT_EQ(refusal([] {
              MigrationSystemBuilder builder;
              builder.addMigration(7, 8);
              builder.addMigration(6, 7);
            }),
            "Please define migrations ordered by version (asc)");
  EXPECT_EQ(refusal([] {
              MigrationSystemBuilder builder;
              builder.addMigration(5, 6);
              builder.addMigration(7, 8);
            }),
            "You defined migrations between versions 5 and 6, and then a migration between 7 and "
            "8. There are migrations missing inbetween.");
  // In 32-bit unsigned arithmetic 4294967295 + 1 wraps to 0, so this pair would satisfy a bare
  // from + 1 == to comparison. It must be refused like any other step that does not go up.
  EXPECT_EQ(refusal([] { MigrationSystemBuilder().addMigration(4294967295u, 0); }),
            "Only incremental migrations (i.e. from one version to the next one) are allowed.");
}

// A chain of plain steps from `first` up to `last`.
std::string validation(uint32_t first, uint32_t last) {
  return refusal([&] {
    MigrationSystemBuilder builder;
    // The upper bound is exclusive because each pass adds the step to version + 1: validation(6,
    // 16) registers 6 to 7 through 15 to 16. An exception from registration or from validation
    // would both end up in the returned string.
    for (uint32_t version = first; version < last; ++version) {
      builder.addMigration(version, version + 1);
    }
    Migrations::validateMigrationSystem(*builder.build());
  });
}

TEST(MigrationSystemTest, ValidationNamesTheUncoveredRange) {
  // Starting at 8 misses the lower bound of the write range and that of the read range; the write
  // message is expected, so that check has to come first.
  EXPECT_EQ(validation(8, 16),
            "Migrations::MINMAX_WRITE_FILEVERSION states we can migrate down to a version we "
            "actually don't know.");
  EXPECT_EQ(validation(5, 15),
            "Migrations::MINMAX_WRITE_FILEVERSION states we can migrate up to a version we "
            "actually don't know.");
  // A chain from 7 satisfies the write range but not the read range, while the one from 6 below
  // satisfies both. The oldest version that must be readable is therefore one lower than the
  // oldest that must be writable.
  EXPECT_EQ(validation(7, 16),
            "Migrations::MINMAX_READ_FILEVERSION states we can migrate down to a version we "
            "actually don't know.");
  EXPECT_EQ(validation(6, 16), "accepted");
  EXPECT_EQ(refusal([] { Migrations::createMigrationSystem(); }), "accepted");
}

// Adds "step" to a document going up and removes it going down.
unique_ref<versioning::IJsonMigration> marker(const char* step) {
  versioning::JsonMigrationBuilder builder;
  // The first function runs going up, the second going down. Both lambdas copy the pointer and not
  // the characters, so the name must outlive the migration; the callers pass string literals.
  builder.migrateModelObject("document", {[step](dynamic& document) { document[step] = true; },
                                          [step](dynamic& document) { document.erase(step); }});
  return builder.build();
}

TEST(MigrationSystemTest, AStepIsBuiltOnceAndStaysAsBuilt) {
  testsupport::SoftErrorRecorder recorder;
  EffectMigrationBuilder builder;
  builder.addIndexFileMigration(marker("first")).addIndexFileMigration(marker("second"));
  const std::shared_ptr<EffectMigration> step = builder.build();
  // Fatal on purpose, as the rest of the test dereferences the step.
  ASSERT_NE(step, nullptr);
  EXPECT_EQ(recorder.count(), 0u);

  // A builder gives out its step once. A second build returns null and records a soft error rather
  // than throwing, which is why the recorder is used here and not refusal().
  EXPECT_EQ(builder.build(), nullptr);
  EXPECT_EQ(recorder.count(), 1u);
  // Adding after the build records another soft error. The step already handed out must not gain
  // "late", which the comparison of the upward result confirms by listing just "first" and
  // "second".
  builder.addIndexFileMigration(marker("late"));
  EXPECT_EQ(recorder.count(), 2u);

  const dynamic document = parseJson(R"({"modelName": "document"})");
  const dynamic up = step->migrateUp(document);
  EXPECT_EQ(up, parseJson(R"({"modelName": "document", "first": true, "second": true})"));
  EXPECT_EQ(step->migrateDown(up), document);
}

TEST(MigrationSystemTest, GoingDownTheVersionIsCheckedAfterTheModelObjects) {
  MigrationSystemBuilder builder;
  builder.addMigration(1, 2).addIndexFileMigration(marker("step"));
  const unique_ref<MigrationSystem> system = builder.build();
  EXPECT_EQ(system->migrate(parseJson(R"({"version": 1, "modelName": "document"})"), 1, 2),
            parseJson(R"({"version": 2, "modelName": "document", "step": true})"));
  EXPECT_EQ(
      system->migrate(parseJson(R"({"version": 2, "modelName": "document", "step": true})"), 2, 1),
      parseJson(R"({"version": 1, "modelName": "document"})"));
  // Three ways of not being version 2: another integer, a fraction that would match if it were
  // truncated to 2, and no version at all.
  for (const char* wrong :
       {R"({"version": 1, "modelName": "document"})",
        R"({"version": 2.5, "modelName": "document"})", R"({"modelName": "document"})"}) {
    EXPECT_EQ(refusal([&] { system->migrate(parseJson(wrong), 2, 1); }),
              "Trying to migrate from a different version than I expected")
        << wrong;
  }
}

class ChainTest : public ::testing::Test {
 protected:
  // The test framework constructs a new fixture for each test, so no test sees a chain used by
  // another.
  unique_ref<MigrationSystem> system_ = Migrations::createMigrationSystem();
};

TEST_F(ChainTest, KnowsVersionsFiveToSixteen) {
  EXPECT_EQ(system_->minVersion(), 5u);
  EXPECT_EQ(system_->maxVersion(), 16u);
}

TEST_F(ChainTest, SameVersionIsUnchanged) {
  // The text child would show a step that ran by mistake, since texts become planes on the way
  // from 5 to 16.
  const dynamic document = parseJson(R"({"version": 16, "modelName": "document", "children": [
      {"modelName": "text", "text": "left alone"}]})");
  EXPECT_EQ(system_->migrate(document, 16, 16), document);
}

TEST_F(ChainTest, FiveToSixteenRunsEveryStep) {
  const dynamic up = system_->migrate(
      parseJson(R"({"version": 5, "modelName": "document", "children": []})"), 5, 16);
  EXPECT_EQ(up, parseJson(R"({"version": 16, "modelName": "document",
      "children": [{"modelName": "sounds", "children": []}],
      "cameraNear": 10, "cameraFar": 1000000, "useFaceDistortionProcessor": false})"));
  // Each step checks the version the one before it wrote.
  EXPECT_EQ(system_->migrate(up, 16, 5),
            parseJson(R"({"version": 5, "modelName": "document", "children": []})"));
}

TEST_F(ChainTest, UnknownVersionsAreRefused) {
  const dynamic document = parseJson(R"({"version": 9})");
  // These lie just outside or well below the known range of 5 to 16. The message names the version
  // passed as argument, not the 9 stored in the document.
  for (uint32_t from : {0u, 4u, 17u}) {
    EXPECT_EQ(refusal([&] { system_->migrate(document, from, 16); }),
              "Can't load version " + std::to_string(from) +
                  " effect file. Please add the necessary migrations.");
  }
  // The source version is known here, so the refusal concerns the target and has its own wording.
  EXPECT_EQ(refusal([&] { system_->migrate(document, 9, 17); }),
            "Can't generate version 17 effect file. Please add the necessary migrations.");
}

TEST_F(ChainTest, AWrongVersionIsRefusedBeforeAnythingChanges) {
  const dynamic document = parseJson(R"({"version": 9, "modelName": "document",
      "children": [{"modelName": "micAudioSource"}]})");
  const dynamic copy = document;
  // Version 8 is within the known range, so the call gets past the range check and fails on
  // comparing 8 with the 9 in the document.
  EXPECT_EQ(refusal([&] { system_->migrate(document, 8, 16); }),
            "Trying to migrate from a different version than I expected");
  EXPECT_EQ(document, copy);
}

TEST_F(ChainTest, GoingDownStopsAtTheFirstRefusal) {
  const dynamic document = parseJson(R"({"version": 16, "modelName": "document", "children": [
      {"modelName": "plane", "planarObjects": [{"modelName": "div"}]}]})");
  EXPECT_EQ(refusal([&] { system_->migrate(document, 16, 7); }),
            "Down migration of divs is not supported.");
  // The same document reaches 8 without complaint, so the refusal above comes from the step from 8
  // to 7.
  EXPECT_EQ(system_->migrate(document, 16, 8)["version"], 8);
}

// Finds the object with that "identifier" anywhere in the document.
const dynamic* find(const dynamic& node, const std::string& identifier) {
  // Searches depth first, testing an object before its values. The result points into the document
  // passed in, so that document must outlive it. Null means not found; the tests dereference the
  // result directly and so must ask for identifiers that exist.
  if (node.isObject()) {
    if (node.getDefault("identifier", "") == identifier) return &node;
    for (const auto& [key, value] : node.items()) {
      if (const dynamic* found = find(value, identifier)) return found;
    }
  } else if (node.isArray()) {
    for (const dynamic& element : node) {
      if (const dynamic* found = find(element, identifier)) return found;
    }
  }
  return nullptr;
}

TEST_F(ChainTest, AVersionFiveEffectReachesSixteenAndGoesBackToSeven) {
  const dynamic document = parseJson(fxtest::kVersion5Document);
  const dynamic current = system_->migrate(document, 5, 16);
  EXPECT_EQ(current["version"], 16);
  EXPECT_EQ(find(current, "l0")->at("cullMode"), "front");
  EXPECT_EQ(find(current, "m0")->at("blendMode"), "alpha");
  EXPECT_EQ(find(current, "m1")->at("blendMode"), "multiply");

  const dynamic& banner = *find(current, "banner");
  // The alignment has moved from the plane to the image inside it, so it must be gone here and
  // present there.
  EXPECT_EQ(banner.get_ptr("verticalAlignment"), nullptr);
  const dynamic& image = banner["planarObjects"][0];
  EXPECT_EQ(image["modelName"], "image");
  EXPECT_EQ(image["verticalAlignment"], "bottom");
  EXPECT_EQ(image["scalingOption"], "fitWidth");
  EXPECT_EQ(image["width"], parseJson(R"({"modelName": "dimen", "value": 320, "unit": "ldp"})"));

  // The text became a plane carrying a planar text, and its font a local font.
  const dynamic& caption = *find(current, "caption");
  EXPECT_EQ(caption["modelName"], "plane");
  EXPECT_EQ(caption["planarObjects"][0]["text"], "Hello");
  EXPECT_EQ(caption["planarObjects"][0]["fontSize"],
            parseJson(R"({"modelName": "dimen", "value": 24, "unit": "px"})"));
  EXPECT_EQ(caption["visibility"]["cameraUnspecified"], true);
  EXPECT_EQ(current["fonts"]["children"][0]["fileName"], "Sans.ttf");

  const dynamic older = system_->migrate(current, 16, 7);
  EXPECT_EQ(older["version"], 7);
  // The way down turns the image's "fitWidth" back into a flag on the plane itself.
  EXPECT_EQ(find(older, "banner")->at("equalScreenWidth"), true);
  // At version 7 the cull mode is still a name; kRoundTrip, at version 6, writes it as a number.
  EXPECT_EQ(find(older, "l0")->at("cullMode"), "front");
}

TEST_F(ChainTest, AVersionSixEffectReachesSixteenAndGoesBackToSeven) {
  const dynamic current = system_->migrate(parseJson(fxtest::kVersion6Document), 6, 16);
  EXPECT_EQ(current["version"], 16);
  EXPECT_EQ(find(current, "face")->at("renderPass"), "postprocessor");
  EXPECT_EQ(find(current, "cam")->at("worldTrackerMode"), "plane");
  EXPECT_EQ(find(current, "post")->at("passBuffers"), dynamic::array());
  EXPECT_EQ(find(current, "pre")->at("useSegmentationMask"), false);
  EXPECT_EQ(current["fonts"]["children"].size(), 2u);
  EXPECT_EQ(system_->migrate(current, 16, 7)["version"], 7);
}

// Every function this document meets has an exact inverse.
constexpr const char* kRoundTrip = R"({
  "version": 6, "modelName": "document",
  "children": [
    {"modelName": "layers", "children": [{"modelName": "layer", "identifier": "l", "cullMode": 1}]},
    {"modelName": "materials", "children": [
      {"modelName": "defaultMaterial", "identifier": "m0", "cullMode": 0, "blendMode": 4},
      {"modelName": "colorPaintMaterial", "identifier": "m1", "cullMode": 1},
      {"modelName": "blendedMaterial", "identifier": "m2", "blendMode": "Normal"}]},
    {"modelName": "postprocessor", "identifier": "post"},
    {"modelName": "preprocessor", "identifier": "pre"},
    {"modelName": "scene", "identifier": "root", "children": [
      {"modelName": "facehigh", "identifier": "face", "name": "face", "indicesType": "full"},
      {"modelName": "screenPlane", "identifier": "s", "name": "s", "materialIdentifier": "m1",
       "textureWidth": 64, "textureHeight": 32, "horizontalSpacing": 2,
       "verticalSpacing": 1, "verticalAlignment": 1, "horizontalAlignment": 0,
       "equalScreenWidth": false, "equalScreenHeight": true},
      {"modelName": "plane", "identifier": "p", "layerIdentifier": "l"},
      {"modelName": "camera", "identifier": "c",
       "visibility": {"modelName": "visibility", "frontCamera": false}}]}]
})";

TEST_F(ChainTest, InversePairsComeBackEqual) {
  const dynamic document = parseJson(kRoundTrip);
  const dynamic current = system_->migrate(document, 6, 16);
  // Guards the next check, which a chain that changed nothing would also pass.
  EXPECT_NE(current, document);
  // Whole documents are compared, so a default added on the way up must be removed again: "m1" has
  // no blendMode and may not come back with one. Likewise "m0" must regain the number 4 and "m2"
  // the string "Normal".
  EXPECT_EQ(system_->migrate(current, 16, 6), document);
}

}  // namespace
}  // namespace plimo::fx

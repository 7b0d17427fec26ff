// The model-object functions of the effect-file steps 6 to 7, 7 to 8 and 8 to 9.
#include <string>
#include <utility>

#include "effects-framework/SDKVersioning/model/json/MigrationError.h"
#include "effects-framework/fx/assets/versioning/EffectFileSteps.h"
#include "effects-framework/fx/assets/versioning/StepSupport.h"

namespace plimo::fx::steps {

namespace {

using detail::Migrator;
using detail::nothing;
using detail::refuse;
using detail::setOrErase;
using wemble::dynamic;

// Swaps the two sides of each pair and keeps the order, so {0, "back"} becomes {"back", 0}. The
// order shows in the text of a refusal, which lists the known values. A table needs distinct
// second values, or two old values would share one new value and the way down could not tell them
// apart.
ValueTable inverse(const ValueTable& table) {
  ValueTable result;
  result.reserve(table.size());
  for (const auto& [from, to] : table) result.emplace_back(to, from);
  return result;
}

// Up maps each key through its table, down through the inverse tables, in the same key order.
Migrator mapKeys(std::vector<std::pair<std::string, ValueTable>> keys) {
  // Each function captures its own copy of the tables, because the parameter is gone by the time
  // the step runs.
  return {[keys](dynamic& object) {
            for (const auto& [key, table] : keys) mapValue(object, key, table);
          },
          [keys](dynamic& object) {
            // The inverse is built on each call from the captured table, so the two directions
            // can't drift apart: "blendMode" 5 goes up as "alpha" and "alpha" comes down as 5.
            for (const auto& [key, table] : keys) mapValue(object, key, inverse(table));
          }};
}

// Used for layers and three kinds of material in from6To7, so a change here alters what all four
// accept. A number outside the table refuses the document: 7 gives "Unknown value: 7. Known values
// are: 0,1".
ValueTable cullModes() { return {{0, "back"}, {1, "front"}}; }
// Screen planes and flex planes share this table and the horizontal one.
ValueTable verticalAlignments() { return {{0, "top"}, {1, "center"}, {2, "bottom"}}; }
ValueTable horizontalAlignments() { return {{0, "left"}, {1, "center"}, {2, "right"}}; }

// The members exist only in versions 7 and 8: from6To7 passes true to add them going up, from8To9
// passes false so that going up removes them and going down restores them. The returned pair is up
// first, then down.
Migrator frameIndices(std::vector<const char*> keys, bool addGoingUp) {
  auto add = [keys](dynamic& object) {
    // Assigns 0 over whatever is there. Together with the removal this means an index of 2 at
    // version 8 is dropped on the way to 9 and comes back as 0.
    for (const char* key : keys) object[key] = 0;
  };
  auto remove = [keys](dynamic& object) {
    for (const char* key : keys) object.erase(key);
  };
  if (addGoingUp) return {add, remove};
  return {remove, add};
}

// Shared by from6To7 and from8To9 so that the members one step adds are the same ones the other
// removes.
const std::vector<const char*> kDefaultMaterialFrameIndices = {
    "diffuseCurrentFrameIndex", "reflectiveCurrentFrameIndex", "multiplyCurrentFrameIndex"};

// Appends without looking for an existing group. On a document without "children", operator[] puts
// null there and push_back on null throws TypeError.
void appendSoundsGroup(dynamic& document) {
  document["children"].push_back(
      dynamic::object("modelName", "sounds")("children", dynamic::array()));
}

// Takes out the first sounds group only: with two of them, the second stays. A document without
// one is left as it is, but a missing "children" throws out_of_range.
void removeSoundsGroup(dynamic& document) {
  dynamic& children = document.at("children");
  for (size_t i = 0; i < children.size(); ++i) {
    // A child without "modelName" throws out_of_range if it stands before the sounds group;
    // children after the group are not looked at.
    if (children[i].at("modelName") == "sounds") {
      // The erase shifts later children down by one, so the loop must not go on with the old
      // index; returning at once settles that.
      children.erase(children.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
}

// One text for both ways a div can be met: by the walk, through the "div" entry in from7To8, and
// inside a plane's planar objects, through refuseHeldDivs.
constexpr const char* kDivRefusal = "Down migration of divs is not supported.";

// Whether a div sits anywhere below `node`.
bool holdsDiv(const dynamic& node) {
  // Depth first, and it stops at the first div found. `node` itself counts as well as what lies
  // below it.
  if (node.isArray()) {
    for (const dynamic& element : node) {
      if (holdsDiv(element)) return true;
    }
  } else if (node.isObject()) {
    const dynamic* modelName = node.get_ptr("modelName");
    if (modelName != nullptr && *modelName == "div") return true;
    // Goes through the value of each member, not just "children", so a div is found under whatever
    // key it hangs.
    for (const auto& [key, value] : node.items()) {
      if (holdsDiv(value)) return true;
    }
  }
  // Strings, numbers, booleans and null can hold no div and end the recursion.
  return false;
}

// Planes drop their planar objects going down, before the walk reaches them; a div among them
// must refuse as a div reached by the walk does, not vanish.
void refuseHeldDivs(const dynamic& plane) {
  // A missing member means there is nothing to lose, so the plane passes.
  const dynamic* planarObjects = plane.get_ptr("planarObjects");
  if (planarObjects != nullptr && holdsDiv(*planarObjects)) {
    throw versioning::MigrationError(kDivRefusal);
  }
}

// Moves the layout of a version 7 screen plane into one image inside it. The members are read
// first, since some are erased before the image is built. Name, identifier, material and texture
// size stay on the plane as well, if it had them.
void screenPlaneToImage(dynamic& plane) {
  // A missing size counts as 100. A fraction such as 1.5 is not rounded but throws
  // ConversionError.
  const int64_t width = plane.getDefault("textureWidth", 100).asInt();
  const int64_t height = plane.getDefault("textureHeight", 100).asInt();
  const int64_t horizontalSpacing = plane.getDefault("horizontalSpacing", 0).asInt();
  const int64_t verticalSpacing = plane.getDefault("verticalSpacing", 0).asInt();
  const std::string verticalAlignment = plane.getDefault("verticalAlignment", "center").asString();
  const std::string horizontalAlignment =
      plane.getDefault("horizontalAlignment", "center").asString();
  const std::string name = plane.getDefault("name", "plane0").asString();
  const std::string identifier = plane.getDefault("identifier", "plane0").asString();
  const std::string material = plane.getDefault("materialIdentifier", "").asString();
  const bool equalHeight = plane.getDefault("equalScreenHeight", false).asBool();
  const bool equalWidth = plane.getDefault("equalScreenWidth", false).asBool();

  // These six exist on the plane only up to version 7; from here on the image carries their
  // meaning.
  for (const char* key : {"horizontalSpacing", "verticalSpacing", "equalScreenHeight",
                          "equalScreenWidth", "verticalAlignment", "horizontalAlignment"}) {
    plane.erase(key);
  }

  // The test for both flags must come first, or a plane with both set would end as "fitWidth".
  // imageToScreenPlane reads these four words back into the two flags.
  const char* scaling = equalWidth && equalHeight ? "stretch"
                        : equalWidth              ? "fitWidth"
                        : equalHeight             ? "fitHeight"
                                                  : "ignore";
  // The integers reach the dimension through a 32-bit float.
  const auto ldp = [](int64_t value) { return makeDimen(static_cast<float>(value), "ldp"); };
  // One spacing turns into two equal margins: a horizontal spacing of 3 gives "marginStart" and
  // "marginEnd" of 3 ldp each.
  dynamic image = dynamic::object("name", name + ":image")("identifier", identifier + ":image")(
      "modelName", "image")("materialIdentifier", material)("width", ldp(width))(
      "height", ldp(height))("marginStart", ldp(horizontalSpacing))(
      "marginEnd", ldp(horizontalSpacing))("marginTop", ldp(verticalSpacing))(
      "marginBottom", ldp(verticalSpacing))("verticalAlignment", verticalAlignment)(
      "horizontalAlignment", horizontalAlignment)("scalingOption", scaling);
  plane["planarObjects"] = dynamic::array(std::move(image));
}

// Undoes screenPlaneToImage by reading the layout back from the image. That works only for exactly
// one planar object that is an image; otherwise an empty object stands in, so sizes and spacings
// become 0, not the 100 used going up, and alignments become "center".
void imageToScreenPlane(dynamic& plane) {
  // Must come before the planar objects are erased at the end, or a div in them would disappear
  // without a refusal.
  refuseHeldDivs(plane);
  const dynamic planarObjects = plane.getDefault("planarObjects", dynamic::array());
  dynamic image = dynamic::object();
  if (planarObjects.isArray() && planarObjects.size() == 1) {
    // A mutable copy, on which operator[] yields null for a missing "modelName"; the comparison
    // then simply fails and the document is not touched.
    dynamic only = planarObjects[0];
    if (only["modelName"] == "image") image = std::move(only);
  }
  // A missing dimension gives 0 and a fraction is cut toward zero, 12.9 to 12 and -2.5 to -2. A
  // value too large for an integer, such as 1e300, throws ConversionError.
  const int64_t width = dimenToInteger(image, "width");
  const int64_t height = dimenToInteger(image, "height");
  // The start and top margins decide the spacings; "marginEnd" and "marginBottom" are not
  // consulted, so unequal margins come back as the first of each pair.
  const int64_t horizontalSpacing = dimenToInteger(image, "marginStart");
  const int64_t verticalSpacing = dimenToInteger(image, "marginTop");
  const std::string material = image.getDefault("materialIdentifier", "").asString();
  const std::string verticalAlignment = image.getDefault("verticalAlignment", "center").asString();
  const std::string horizontalAlignment =
      image.getDefault("horizontalAlignment", "center").asString();
  // A word other than the three tested below leaves both flags false, just as "ignore" does.
  const std::string scaling = image.getDefault("scalingOption", "ignore").asString();
  const bool equalWidth = scaling == "stretch" || scaling == "fitWidth";
  const bool equalHeight = scaling == "stretch" || scaling == "fitHeight";

  // Writing starts only after the conversions above have succeeded, so one that throws leaves the
  // plane unchanged.
  plane["materialIdentifier"] = material;
  plane["textureWidth"] = width;
  plane["textureHeight"] = height;
  plane["horizontalSpacing"] = horizontalSpacing;
  plane["verticalSpacing"] = verticalSpacing;
  plane["verticalAlignment"] = verticalAlignment;
  plane["horizontalAlignment"] = horizontalAlignment;
  plane["equalScreenWidth"] = equalWidth;
  plane["equalScreenHeight"] = equalHeight;
  plane.erase("planarObjects");
}

// The file name serves as name and identifier too, so a font used twice yields two equal entries.
dynamic makeLocalFont(const std::string& fileName) {
  return dynamic::object("name", fileName)("identifier", fileName)("modelName", "localFont")(
      "fileName", fileName);
}

// Adds an entry for each planar text under `node`, children before the node itself. A planar text
// without a font throws TypeError, as null has no string form.
void collectPlanarFonts(dynamic& node, dynamic& fonts) {
  if (node.get_ptr("children") != nullptr) {
    // The recursion takes a mutable node and its operator[] may insert nulls, so it runs on copies
    // and the document keeps its members.
    const dynamic children = node["children"];
    for (dynamic child : children) collectPlanarFonts(child, fonts);
  }
  if (node["modelName"] == "planarText") fonts.push_back(makeLocalFont(node["font"].asString()));
}

// Walks the scene tree in a fixed order: planar objects first, then children, then the node's own
// font. A node without "modelName" throws out_of_range.
void collectFonts(dynamic& node, dynamic& fonts) {
  const dynamic& modelName = node.at("modelName");
  if (modelName == "plane" || modelName == "screenPlane") {
    // A plane without this member throws TypeError when the null is iterated. from7To8 puts an
    // array on each plane, so a document that came up through that step has one.
    const dynamic planarObjects = node["planarObjects"];
    for (dynamic object : planarObjects) collectPlanarFonts(object, fonts);
  }
  if (node.get_ptr("children") != nullptr) {
    const dynamic children = node["children"];
    for (dynamic child : children) collectFonts(child, fonts);
  }
  if (node["modelName"] == "text") fonts.push_back(makeLocalFont(node["font"].asString()));
}

// Builds the "fonts" member from the texts of the scene, in walk order and with duplicates kept.
void collectDocumentFonts(dynamic& document) {
  dynamic children = document.getDefault("children", dynamic::array());
  dynamic* scene = nullptr;
  // By reference, because `scene` must point into the local array, which lives until the fonts are
  // collected, and not at a loop copy.
  for (dynamic& child : children) {
    // The last scene wins.
    if (child.at("modelName") == "scene") scene = &child;
  }
  // Without a scene the document gets no "fonts" member at all, rather than an empty one.
  if (scene == nullptr) return;
  dynamic fonts = dynamic::array();
  collectFonts(*scene, fonts);
  document["fonts"] = dynamic::object("modelName", "fonts")("children", std::move(fonts));
}

}  // namespace

// A model name may be registered more than once, and each registration takes effect:
// "defaultMaterial" has its modes mapped by one entry and its frame indices added by another.
versioning::JsonMigrationBuilder from6To7() {
  const ValueTable defaultBlendModes = {{0, "add"},    {1, "subtract"}, {2, "multiply"},
                                        {3, "screen"}, {4, "replace"},  {5, "alpha"}};
  // Blended materials already used words in version 6, so this table changes only their spelling,
  // "Add" to "add". It knows three modes against the six of the default material.
  const ValueTable blendedBlendModes = {
      {"Normal", "normal"}, {"Add", "add"}, {"Multiply", "multiply"}};
  const ValueTable shrinkModes = {
      {0, "fit"}, {1, "shrinkWithWidth"}, {2, "shrinkWithHeight"}, {3, "fill"}};
  versioning::JsonMigrationBuilder builder;
  // Mapping skips a key the object lacks, so a layer without "cullMode" goes through as it is.
  builder.migrateModelObject("layer", mapKeys({{"cullMode", cullModes()}}))
      .migrateModelObject("defaultMaterial",
                          mapKeys({{"cullMode", cullModes()}, {"blendMode", defaultBlendModes}}))
      .migrateModelObject("colorPaintMaterial", mapKeys({{"cullMode", cullModes()}}))
      .migrateModelObject("blendedMaterial",
                          mapKeys({{"cullMode", cullModes()}, {"blendMode", blendedBlendModes}}))
      .migrateModelObject("screenPlane", mapKeys({{"verticalAlignment", verticalAlignments()},
                                                  {"horizontalAlignment", horizontalAlignments()}}))
      .migrateModelObject("flexPlane", mapKeys({{"verticalAlignment", verticalAlignments()},
                                                {"horizontalAlignment", horizontalAlignments()},
                                                {"shrinkMode", shrinkModes}}))
      .migrateModelObject("visibility", setOrErase("cameraUnspecified", true))
      .migrateModelObject("document", {&appendSoundsGroup, &removeSoundsGroup})
      .migrateModelObject(
          "postprocessor",
          {[](dynamic& object) {
             object["useFaceTrackingMask"] = false;
             object["passBuffers"] = dynamic::array();
             object["passTargets"] = dynamic::array();
           },
           [](dynamic& object) {
             // Erases whatever the members hold, so a mask set to true is lost going down without
             // a refusal.
             for (const char* key : {"useFaceTrackingMask", "passBuffers", "passTargets"}) {
               object.erase(key);
             }
           }})
      .migrateModelObject("defaultMaterial", frameIndices(kDefaultMaterialFrameIndices, true))
      .migrateModelObject("blendedMaterial", frameIndices({"diffuseCurrentFrameIndex"}, true))
      .migrateModelObject("colorPaintMaterial", frameIndices({"diffuseCurrentFrameIndex"}, true));
  return builder;
}

// Going up gives each kind of plane its "planarObjects"; going down removes them again, which is
// why divs have to be refused here in two places.
versioning::JsonMigrationBuilder from7To8() {
  versioning::JsonMigrationBuilder builder;
  builder.migrateModelObject("screenPlane", {&screenPlaneToImage, &imageToScreenPlane})
      .migrateModelObject("plane",
                          {[](dynamic& plane) { plane["planarObjects"] = dynamic::array(); },
                           [](dynamic& plane) {
                             // The check has to see the planar objects before the next statement
                             // drops them. Other planar objects, such as images, vanish with the
                             // member.
                             refuseHeldDivs(plane);
                             plane.erase("planarObjects");
                           }})
      .migrateModelObject("preprocessor", setOrErase("useSegmentationMask", false))
      .migrateModelObject("div", {&nothing, refuse(kDivRefusal)});
  return builder;
}

// Types that refuse in both directions have no counterpart in version 8: meeting one on the way up
// means the document does not fit its version, and on the way down there is nothing to turn it
// into. An editable text is refused going down as well, since only the value false may be erased.
versioning::JsonMigrationBuilder from8To9() {
  versioning::JsonMigrationBuilder builder;
  builder
      .migrateModelObject(
          "document", {&collectDocumentFonts, [](dynamic& document) { document.erase("fonts"); }})
      .migrateModelObject("flexItem",
                          {refuse("Unexpected migration, flexItem should not be used in v8."),
                           refuse("Down migration of flexItem is not supported.")})
      .migrateModelObject("flexContainer",
                          {refuse("Unexpected migration, flexContainer should not be used in v8."),
                           refuse("Down migration of flexContainer is not supported.")})
      .migrateModelObject("text",
                          {[](dynamic& text) { text["text_editable"] = false; },
                           [](dynamic& text) { eraseIfDefault(text, "text_editable", false); }})
      .migrateModelObject("micAudioSource",
                          {refuse("Unexpected migration, micAudioSource should not be used in v8."),
                           refuse("Down migration of micAudioSource is not supported.")})
      .migrateModelObject(
          "soundAudioSource",
          {refuse("Unexpected migration, soundAudioSource should not be used in v8."),
           refuse("Down migration of soundAudioSource is not supported.")})
      .migrateModelObject("defaultMaterial", frameIndices(kDefaultMaterialFrameIndices, false))
      .migrateModelObject("blendedMaterial", frameIndices({"diffuseCurrentFrameIndex"}, false))
      .migrateModelObject("colorPaintMaterial", frameIndices({"diffuseCurrentFrameIndex"}, false));
  return builder;
}

}  // namespace plimo::fx::steps

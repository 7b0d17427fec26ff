// The model-object functions of the effect-file steps 9 to 10 through 13 to 14.
#include <string>
#include <utility>

#include "effects-framework/SDKVersioning/model/json/MigrationError.h"
#include "effects-framework/common/Narrowing.h"
#include "effects-framework/fx/assets/versioning/EffectFileSteps.h"
#include "effects-framework/fx/assets/versioning/StepSupport.h"
#include "wemble/Conv.h"

namespace plimo::fx::steps {

namespace {

using detail::contains;
using detail::Migrator;
using detail::nothing;
using detail::refuse;
using detail::setOrErase;
using versioning::MigrationError;
using wemble::dynamic;

// Anything that is not a number, null and strings included, becomes 0 px, so a missing or
// malformed size never stops the step: 12 gives 12 px and "wide" gives 0 px.
dynamic numberToDimenPx(const dynamic& value) {
  if (value.isDouble()) return makeDimen(narrowToFloat(value.getDouble()), "px");
  // An integer no double holds exactly is refused with wemble's ConversionError.
  if (value.isInt()) return makeDimen(narrowToFloat(wemble::to<double>(value.getInt())), "px");
  return makeDimen(0, "px");
}

// The way back from numberToDimenPx, with the unit dropped. A value that is no object becomes 0,
// but an object without "value" throws out_of_range.
dynamic dimenValue(const dynamic& value) {
  if (value.isObject()) return value.at("value");
  return 0;
}

// The vertical part is always "top"; the horizontal part is taken over unchecked, even when it is
// null.
dynamic makeTextAlignment(const dynamic& horizontal) {
  return dynamic::object("modelName", "textAlignment")("vertical", "top")("horizontal", horizontal);
}

// Keeps only the horizontal part, so a vertical alignment is lost going down. A missing or
// non-object alignment becomes "left".
dynamic horizontalAlignmentOf(const dynamic& alignment) {
  if (alignment.isObject()) return alignment.getDefault("horizontal", "left");
  return "left";
}

// Overwrites the identifier on `node` and on its descendants through "children". A node that is
// not an object, such as the number 5, throws TypeError at the first assignment.
void setLayerIdentifier(dynamic& node, const dynamic& layerIdentifier) {
  node["layerIdentifier"] = layerIdentifier;
  dynamic* children = node.get_ptr("children");
  if (children == nullptr || !children->isArray()) return;
  for (dynamic& child : *children) setLayerIdentifier(child, layerIdentifier);
}

// Hands the plane's identifier down to its planar objects. A plane without an identifier, or
// without an array of planar objects, is left alone.
void propagateLayerIdentifier(dynamic& plane) {
  const dynamic* layerIdentifier = plane.get_ptr("layerIdentifier");
  if (layerIdentifier == nullptr) return;
  dynamic* planarObjects = plane.get_ptr("planarObjects");
  if (planarObjects == nullptr || !planarObjects->isArray()) return;
  // Copied out, so the recursion writes a value that does not sit in the tree it is changing.
  const dynamic value = *layerIdentifier;
  for (dynamic& object : *planarObjects) setLayerIdentifier(object, value);
}

// Splits an audio source into the two types of version 9. The renaming entries for those types in
// from9To10 are the way up.
void audioSourceBack(dynamic& source) {
  // A missing flag reads as null, which is not equal to true, so such a source becomes a sound
  // source and keeps "ambient" and "soundIdentifier" as they are.
  if (source["usesMicAudio"] == true) {
    source["modelName"] = "micAudioSource";
    source.erase("ambient");
    source.erase("soundIdentifier");
  } else {
    source["modelName"] = "soundAudioSource";
  }
  // Runs for both branches and also clears the null that the test above may have inserted.
  source.erase("usesMicAudio");
}

// "fontSize" and "spacing" always, "lineSpacing" when present.
template <typename Convert>
void convertTextSizes(dynamic& text, Convert convert) {
  // A missing member reads as null, so the converter fills it in: 0 px going up, plain 0 going
  // down.
  text["fontSize"] = convert(text["fontSize"]);
  text["spacing"] = convert(text["spacing"]);
  // Guarded, since operator[] would otherwise add a "lineSpacing" to texts that never had one.
  if (text.get_ptr("lineSpacing") != nullptr) text["lineSpacing"] = convert(text["lineSpacing"]);
}

// The name has to be there: on a face without one, asString throws TypeError.
void faceMeshUp(dynamic& face) {
  const std::string name = face["name"].asString();
  // Before version 12 the name alone marked such a face. A face with another name keeps the render
  // pass it has.
  if (contains(name, "shader_facemask")) face["renderPass"] = "postprocessor";
  face["faceDistortionMode"] = "vertex";
}

// Refuses what version 11 can't express and turns the rest back. Reading with operator[] leaves a
// null "indicesType" or "renderPass" on a face that lacked it.
void faceMeshDown(dynamic& face) {
  const dynamic& indices = face["indicesType"];
  if (indices == "fullWithHalo" || indices == "withoutMouthWithHalo") {
    throw MigrationError("Cannot migrate face mesh with halo to a previous version.");
  }
  // The name is read only in this case, so faces in other passes may lack one.
  if (face["renderPass"] == "postprocessor") {
    if (!contains(face["name"].asString(), "shader_facemask")) {
      throw MigrationError(
          "Face meshs with a 'post' render pass must be named 'shader_facemask' to function in "
          "version 11");
    }
    // Loses nothing, because the name still holds "shader_facemask" and faceMeshUp restores the
    // pass from it.
    face["renderPass"] = "main";
  }
  if (face["renderPass"] == "faceDistortion") {
    throw MigrationError("Face distortion not supported before V12.");
  }
  // A mode other than "vertex", such as "refraction", is refused here rather than dropped.
  eraseIfDefault(face, "faceDistortionMode", "vertex");
}

// Reads a member that must be a bool, `fallback` when it is missing.
bool boolMember(const dynamic& object, const char* key, bool fallback) {
  // No conversion takes place: 1 or "yes" throws TypeError instead of counting as true.
  const dynamic value = object.getDefault(key, fallback);
  if (!value.isBool()) throw wemble::TypeError("boolean", value.type());
  return value.getBool();
}

// Turns a text into a plane that holds one planar text. The planar text is filled first, while the
// object still has its old members; then the same object is rewritten in place, so members not
// named here, such as "identifier", stay on the plane.
void textToPlanarTextOnPlane(dynamic& text) {
  dynamic planar = dynamic::object("modelName", "planarText");
  // Text and font have no default: if missing, they arrive as null.
  planar["text"] = text["text"];
  planar["font"] = text["font"];
  planar["color"] = text.getDefault("color", 0);
  planar["scaleToFit"] = text.getDefault("scaleToFit", false);
  planar["alignment"] = makeTextAlignment(text.getDefault("alignment", "left"));
  // A missing font size becomes 10 px, while a missing width or height becomes 0 px.
  planar["fontSize"] = numberToDimenPx(text.getDefault("fontSize", 10));
  planar["width"] = numberToDimenPx(text.getDefault("width", 0));
  planar["height"] = numberToDimenPx(text.getDefault("height", 0));
  // Unlike the sizes above, these two are copied only when present, so no default is written for
  // them.
  for (const char* key : {"spacing", "lineSpacing"}) {
    if (const dynamic* member = text.get_ptr(key)) planar[key] = numberToDimenPx(*member);
  }
  if (const dynamic* maxLines = text.get_ptr("maxLines")) planar["maxLines"] = *maxLines;

  if (boolMember(text, "textEditable", false)) {
    planar["isDynamicText"] = true;
    // Wraps the text in the editable marker, "hi" to "${EDITABLE|hi}". The sum of dynamics needs a
    // string in the middle, so a number or a missing text throws TypeError.
    planar["text"] = dynamic("${EDITABLE|") + text["text"] + dynamic("}");
  }

  // From here on the old members are no longer needed, as the planar text has its own copies.
  text["modelName"] = "plane";
  text["textureWidth"] = 0;
  text["textureHeight"] = 0;
  text["planarObjects"] = dynamic::array(std::move(planar));
  for (const char* key :
       {"materialIdentifier", "color", "font", "text", "fontSize", "spacing", "width", "height",
        "scaleToFit", "textEditable", "maxLines", "alignment"}) {
    text.erase(key);
  }
}

// Changes nothing and only refuses: the marker that textToPlanarTextOnPlane writes must not go
// down. Dynamic texts with other markers, such as "${DATE[dateshort]}", pass.
void editableTextCheck(dynamic& text) {
  // With the flag false or missing the content is not looked at, so the marker may stand there as
  // ordinary text.
  if (!boolMember(text, "isDynamicText", false)) return;
  const dynamic content = text.getDefault("text", "");
  if (!content.isString()) throw wemble::TypeError("string", content.type());
  // Finds the marker anywhere in the text, so "a ${EDITABLE|b} c" is refused as well.
  if (contains(content.getString(), "${EDITABLE")) {
    throw MigrationError("Unexpected migration, v11 doesn't support editable text");
  }
}

// A missing identifier is fine; one that differs from the default given here, for instance "L"
// handed down by propagateLayerIdentifier, refuses the way down.
void eraseEmptyLayerIdentifier(dynamic& object) { eraseIfDefault(object, "layerIdentifier", ""); }

}  // namespace

// "planarText" is registered three times and the three entries act on different members. The two
// old audio types are merged into "audioSource" going up and split by audioSourceBack going down.
versioning::JsonMigrationBuilder from9To10() {
  versioning::JsonMigrationBuilder builder;
  builder.migrateModelObject("plane", {&propagateLayerIdentifier, &nothing})
      .migrateModelObject("screenPlane", {&propagateLayerIdentifier, &nothing})
      .migrateModelObject("image", {&nothing, &eraseEmptyLayerIdentifier})
      .migrateModelObject("div", {&nothing, &eraseEmptyLayerIdentifier})
      .migrateModelObject("planarText", {&nothing, &eraseEmptyLayerIdentifier})
      .migrateModelObject(
          "micAudioSource",
          {[](dynamic& source) {
             // The renamed source does not run into the refusal registered for "audioSource"
             // below, which is for documents that already hold one at version 9.
             source["modelName"] = "audioSource";
             source["usesMicAudio"] = true;
             // A microphone source had neither member before, so both get a start value;
             // audioSourceBack removes them again.
             source["ambient"] = false;
             source["soundIdentifier"] = "";
           },
           refuse("Unexpected migration, micAudioSource should not be used in v10.")})
      .migrateModelObject(
          "soundAudioSource",
          {[](dynamic& source) {
             // Only the name and the flag change; the source keeps its own sound identifier.
             source["modelName"] = "audioSource";
             source["usesMicAudio"] = false;
           },
           refuse("Unexpected migration, soundAudioSource should not be used in v10.")})
      .migrateModelObject(
          "audioSource",
          {refuse("Unexpected migration, audioSource should not be used in v9."), &audioSourceBack})
      .migrateModelObject("planarText",
                          {[](dynamic& text) { text["isDynamicText"] = false; },
                           [](dynamic& text) { eraseIfDefault(text, "isDynamicText", false); }})
      .migrateModelObject("planarText",
                          {[](dynamic& text) { convertTextSizes(text, &numberToDimenPx); },
                           [](dynamic& text) { convertTextSizes(text, &dimenValue); }});
  return builder;
}

versioning::JsonMigrationBuilder from10To11() {
  // Shared by the five types listed at the end of this step. An offset that is present must be
  // exactly 0 px to be erased going down, while a missing one is accepted, so an object with just
  // "xOffset" passes.
  const Migrator offsets = {[](dynamic& object) {
                              object["xOffset"] = makeDimen(0, "px");
                              object["yOffset"] = makeDimen(0, "px");
                            },
                            [](dynamic& object) {
                              eraseIfDefault(object, "xOffset", makeDimen(0, "px"));
                              eraseIfDefault(object, "yOffset", makeDimen(0, "px"));
                            }};
  versioning::JsonMigrationBuilder builder;
  builder
      .migrateModelObject("document", {[](dynamic& document) {
                                         document["cameraNear"] = 10;
                                         document["cameraFar"] = 1000000;
                                       },
                                       [](dynamic& document) {
                                         // Both are dropped whatever they hold, so camera limits
                                         // other than 10 and 1000000 are lost going down.
                                         document.erase("cameraNear");
                                         document.erase("cameraFar");
                                       }})
      .migrateModelObject("facehigh", {[](dynamic& face) { face["renderPass"] = "main"; },
                                       [](dynamic& face) {
                                         // The way up never adds this member, but version 10 does
                                         // not have it, so it goes here whatever its value.
                                         face.erase("deformationPrefabIdentifier");
                                         face.erase("renderPass");
                                       }})
      .migrateModelObject("planarText", {[](dynamic& text) {
                                           text["materialIdentifier"] = "";
                                           text["hidden"] = false;
                                           // The old value, say "right", becomes the horizontal
                                           // part of the new object. A missing alignment gives a
                                           // null horizontal part.
                                           text["alignment"] = makeTextAlignment(text["alignment"]);
                                         },
                                         [](dynamic& text) {
                                           // The two checks that can refuse come before the
                                           // alignment is rewritten.
                                           eraseIfDefault(text, "materialIdentifier", "");
                                           eraseIfDefault(text, "hidden", false);
                                           text["alignment"] =
                                               horizontalAlignmentOf(text["alignment"]);
                                         }})
      .migrateModelObject(
          "camera", {[](dynamic& camera) { camera["showPointCloud"] = false; },
                     [](dynamic& camera) { eraseIfDefault(camera, "showPointCloud", false); }})
      .migrateModelObject({"planarText", "image", "div", "flexContainer", "flexItem"}, offsets);
  return builder;
}

// Going down refuses a document that uses the face distortion processor, and faceMeshDown refuses
// the faces that version 11 can't show.
versioning::JsonMigrationBuilder from11To12() {
  versioning::JsonMigrationBuilder builder;
  builder
      .migrateModelObject(
          "document", {[](dynamic& document) { document["useFaceDistortionProcessor"] = false; },
                       [](dynamic& document) {
                         eraseIfDefault(document, "useFaceDistortionProcessor", false);
                       }})
      .migrateModelObject("facehigh", {&faceMeshUp, &faceMeshDown});
  return builder;
}

// Going up does away with the old text type. There is no way back: the planes it became stay
// planes going down, and planar texts are only checked for the editable marker.
versioning::JsonMigrationBuilder from12To13() {
  versioning::JsonMigrationBuilder builder;
  builder.migrateModelObject("text", {&textToPlanarTextOnPlane, &nothing})
      .migrateModelObject("planarText", {&nothing, &editableTextCheck})
      .migrateModelObject("preprocessor", setOrErase("parameters", dynamic::array()))
      .migrateModelObject("postprocessor", setOrErase("parameters", dynamic::array()))
      .migrateModelObject(
          "facehigh", {[](dynamic& face) { face["faceDistortionStrength"] = 1.0; },
                       [](dynamic& face) { eraseIfDefault(face, "faceDistortionStrength", 1.0); }});
  return builder;
}

// The tracker mode "plane" is the one value that can be erased again; a camera in another mode,
// such as "movingObject", refuses the way down.
versioning::JsonMigrationBuilder from13To14() {
  versioning::JsonMigrationBuilder builder;
  builder.migrateModelObject(
      "camera", {[](dynamic& camera) { camera["worldTrackerMode"] = "plane"; },
                 [](dynamic& camera) { eraseIfDefault(camera, "worldTrackerMode", "plane"); }});
  return builder;
}

}  // namespace plimo::fx::steps

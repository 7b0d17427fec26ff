/*
 * Turns JSON texts into model documents and checks the objects that come out. One large effect
 * exercises the object kinds together, and smaller texts cover defaults, refused headers, the
 * precedence of keys over children, and malformed bodies. Header and body follow different rules:
 * a bad header throws to the caller, while an error in the body ends the reading and still returns
 * a document. Well-formed texts go through the read helper, which also requires that nothing is
 * logged.
 */
#include <cmath>
#include <cstdarg>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wemble/json.h>

#include "effects-framework/fx/model/ModelVisitors.h"
#include "effects-framework/fx/model/serialisation/DocumentReader.h"
#include "effects-framework/fx/model/tests/ModelTestSupport.h"

namespace plimo::fx::model {
namespace {

using SilentLogger = testing::CountingLogger;

// For texts that should load without complaint. The logger check is an EXPECT because the ASSERT
// macros return without a value and so need a function returning void.
unique_ref<Document> read(const std::string& text) {
  SilentLogger logger;
  unique_ref<Document> document = deserialiseDocument(logger, wemble::parseJson(text));
  EXPECT_EQ(logger.calls, 0);
  return document;
}

// Several entries are odd on purpose: a sound among the textures, a transform among the scene's
// children, an identifier on the scene, one pass buffer without "modelName" and a "minWidth"
// without it. The assertions below depend on how each is treated, so tidying the text would remove
// coverage.
const char* const kEffect = R"({
  "modelName": "document", "version": 16,
  "cameraIdentifier": "cam", "minimumSupportedNumberOfFaces": 1,
  "maximumSupportedNumberOfFaces": 3, "useFaceDistortionProcessor": true,
  "cameraNear": 0.5, "cameraFar": 2000,
  "script": {"modelName": "script", "fileName": "script.js", "needsFaceTracker": false},
  "children": [
    {"modelName": "textures", "children": [
      {"modelName": "texture", "identifier": "t0", "name": "logo", "fileName": "logo.png"},
      {"modelName": "colorTexture", "identifier": "t1", "color": 4278190335},
      {"modelName": "sequenceTexture", "identifier": "t2", "frameRate": 12, "loop": false,
       "frames": ["t0", "t1"]},
      {"modelName": "externalTexture", "identifier": "t3",
       "descriptor": {"modelName": "externalAssetDescriptor", "uri": "https://x/y.png"}},
      {"modelName": "sound", "identifier": "not-a-texture"}
    ]},
    {"modelName": "materials", "children": [
      {"modelName": "defaultMaterial", "identifier": "m0", "diffuseTextureName": "t0",
       "blendMode": "screen", "cullMode": "front", "transparency": 0.25, "doubleSided": true},
      {"modelName": "blendedMaterial", "identifier": "m1", "blendMode": "multiply"}
    ]},
    {"modelName": "layers", "children": [
      {"modelName": "layer", "identifier": "l0", "hidden": true, "renderingOrder": 4,
       "cullMode": "front"}
    ]},
    {"modelName": "sounds", "children": [
      {"modelName": "sound", "identifier": "s0", "fileName": "a.m4a"}
    ]},
    {"modelName": "fonts", "children": [
      {"modelName": "localFont", "identifier": "f0", "fileName": "f.ttf"}
    ]},
    {"modelName": "prefabs", "children": [
      {"modelName": "gltf", "identifier": "p0", "fileName": "m.glb"}
    ]},
    {"modelName": "preprocessor", "identifier": "pre", "fragmentShaderName": "pre.frag",
     "passTargets": ["a", "b", "c"],
     "passBuffers": [{"name": "buf", "size": 0.5}, {"modelName": "passBuffer", "name": "b2"}],
     "parameters": [{"modelName": "shaderParameter", "name": "k", "type": "float",
                     "floatValue": 1.5}]},
    {"modelName": "scene", "identifier": "root", "children": [
      {"modelName": "transform", "X": 7},
      {"modelName": "sceneObject", "identifier": "a", "rendering_order": 2,
       "transform": {"modelName": "transform", "X": 1, "Y": 2.5, "scaleZ": 3, "rotationZ": 0.5},
       "visibility": {"modelName": "visibility", "frontCamera": false},
       "children": [
         {"modelName": "facehigh", "identifier": "a1", "indicesType": "full",
          "materialIdentifier": "m0", "faceDistortionStrength": 0.75},
         {"modelName": "mesh", "identifier": "a2", "prefabIdentifier": "p0",
          "surfaces": {"modelName": "surfaces", "children": [
            {"modelName": "surface", "identifier": "s", "materialIdentifier": "m1"}]}}
       ]},
      {"modelName": "screenPlane", "identifier": "b", "materialIdentifier": "m1",
       "planarObjects": [
         {"modelName": "planarText", "identifier": "txt", "text": "hi",
          "fontSize": {"modelName": "dimen", "value": 24, "unit": "dp"},
          "lineSpacing": {"modelName": "dimen", "value": 2, "unit": "percent"},
          "maxLines": 2,
          "alignment": {"modelName": "textAlignment", "horizontal": "center"}},
         {"modelName": "flexContainer", "identifier": "flex", "flexDirection": "column",
          "flexGrow": 2, "minWidth": {"value": 5},
          "children": [{"modelName": "div", "identifier": "inner"}]}
       ]}
    ]}
  ]
})";

using Recorder = testing::WalkRecorder;

// Follows the order of the JSON text, from the document's scalars through its lists to the scene
// tree. List sizes are fatal assertions because the lines after them index into the lists.
TEST(DocumentReader, ReadsAWholeEffectIntoModelObjects) {
  unique_ref<Document> document = read(kEffect);
  const Document& d = *document;
  EXPECT_EQ(d.cameraIdentifier, "cam");
  EXPECT_EQ(d.maximumSupportedNumberOfFaces, 3);
  EXPECT_TRUE(d.useFaceDistortionProcessor);
  EXPECT_FLOAT_EQ(d.cameraNear, 0.5f);
  EXPECT_FLOAT_EQ(d.cameraFar, 2000.0f);
  EXPECT_EQ(d.script.fileName, "script.js");
  EXPECT_FALSE(d.script.needsFaceTracker);

  // The sound given where a texture is expected is passed over.
  ASSERT_EQ(d.textures.size(), 4u);
  // The static casts are unchecked and rest on the list keeping the order of the JSON text:
  // texture, color, sequence, external.
  EXPECT_EQ(static_cast<const ImageTexture&>(*d.textures[0]).fileName, "logo.png");
  // 4278190335 is beyond the signed 32-bit maximum of 2147483647, so the color must not be
  // squeezed through an int on its way in.
  EXPECT_EQ(static_cast<const ColorTexture&>(*d.textures[1]).color, 4278190335);
  const auto& sequence = static_cast<const SequenceTexture&>(*d.textures[2]);
  EXPECT_FALSE(sequence.loop);
  EXPECT_EQ(sequence.frames, (std::vector<std::string>{"t0", "t1"}));
  EXPECT_EQ(static_cast<const ExternalTexture&>(*d.textures[3]).descriptor.uri, "https://x/y.png");

  ASSERT_EQ(d.materials.size(), 2u);
  const auto& material = static_cast<const DefaultMaterial&>(*d.materials[0]);
  EXPECT_EQ(material.blendMode, DefaultMaterial::BlendMode::Screen);
  EXPECT_EQ(material.cullMode, MaterialBase::CullMode::Front);
  EXPECT_DOUBLE_EQ(material.transparency, 0.25);
  EXPECT_TRUE(material.doubleSided);
  // Both material classes have a "blendMode", each with an enum of its own, so the class named in
  // the JSON decides which list of words applies.
  EXPECT_EQ(static_cast<const BlendedMaterial&>(*d.materials[1]).blendMode,
            BlendedMaterial::BlendMode::Multiply);

  ASSERT_EQ(d.layers.size(), 1u);
  EXPECT_EQ(d.layers[0]->hidden.value(), true);
  EXPECT_EQ(d.layers[0]->renderingOrder.value(), 4);
  EXPECT_EQ(d.layers[0]->cullMode.value(), Layer::CullMode::Front);
  // The layer does not mention this property, so the optional stays empty and does not turn into
  // false.
  EXPECT_FALSE(d.layers[0]->readDepth.hasValue());
  ASSERT_EQ(d.sounds.size(), 1u);
  EXPECT_EQ(d.sounds[0]->fileName, "a.m4a");
  ASSERT_EQ(d.fonts.size(), 1u);
  ASSERT_EQ(d.prefabs.size(), 1u);
  EXPECT_EQ(static_cast<const GltfPrefab&>(*d.prefabs[0]).fileName, "m.glb");

  EXPECT_EQ(d.preprocessor.fragmentShaderName, "pre.frag");
  EXPECT_EQ(d.preprocessor.passTargets, (std::vector<std::string>{"a", "b", "c"}));
  ASSERT_EQ(d.preprocessor.passBuffers.size(), 2u);
  // This entry has no "modelName" and is read all the same, unlike the optional dimension further
  // down.
  EXPECT_EQ(d.preprocessor.passBuffers[0].name, "buf");
  EXPECT_FLOAT_EQ(d.preprocessor.passBuffers[0].size, 0.5f);
  EXPECT_EQ(d.preprocessor.passBuffers[1].name, "b2");
  ASSERT_EQ(d.preprocessor.parameters.size(), 1u);
  EXPECT_EQ(d.preprocessor.parameters[0].type, ShaderParameter::Type::Float);
  // The name, type and value of a parameter are separate properties; the type word "float" does
  // not itself move anything into floatValue.
  EXPECT_FLOAT_EQ(d.preprocessor.parameters[0].floatValue, 1.5f);

  // The "transform" child becomes the scene's transform and is no scene object.
  EXPECT_DOUBLE_EQ(d.scene.transform.X, 7);
  ASSERT_EQ(d.scene.children.size(), 2u);
  // Index 0 is "a" although the transform comes first in the JSON, since the transform takes no
  // place in the list.
  const SceneObjectBase& a = *d.scene.children[0];
  EXPECT_EQ(a.rendering_order, 2);
  EXPECT_DOUBLE_EQ(a.transform.Y, 2.5);
  // Not given in the JSON, so the default of 1 remains beside the scaleZ that was given. In the
  // same way backCamera below stays true when only frontCamera is set.
  EXPECT_DOUBLE_EQ(a.transform.scaleX, 1);
  EXPECT_DOUBLE_EQ(a.transform.scaleZ, 3);
  EXPECT_FALSE(a.visibility.frontCamera);
  EXPECT_TRUE(a.visibility.backCamera);
  // glm indexes by column and then row. With a turn of 0.5 radians about Z and an X scale of 1,
  // the first column starts with cos 0.5 and sin 0.5. The Z scale of 3 sits on the diagonal, and
  // the fourth column holds the translation, so m[3][1] is the Y of 2.5.
  const glm::mat4 m = a.transform.toMatrix();
  EXPECT_NEAR(m[0][0], std::cos(0.5f), 1e-6);
  EXPECT_NEAR(m[0][1], std::sin(0.5f), 1e-6);
  EXPECT_NEAR(m[2][2], 3, 1e-6);
  EXPECT_FLOAT_EQ(m[3][1], 2.5f);

  // The search goes below the scene's direct children, since "a1" is a child of "a". Casting a
  // null pointer gives null again, so the assertion catches both a missing object and one of the
  // wrong class.
  const auto* face = dynamic_cast<const HighPolyFace*>(d.scene.findByIdentifier("a1"));
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(face->indicesType, HighPolyFace::IndicesType::Full);
  EXPECT_EQ(face->materialIdentifier, "m0");
  EXPECT_DOUBLE_EQ(face->faceDistortionStrength, 0.75);
  const auto* mesh = dynamic_cast<const Mesh*>(d.scene.findByIdentifier("a2"));
  ASSERT_NE(mesh, nullptr);
  ASSERT_EQ(mesh->surfaces.children.size(), 1u);
  // The surface sits inside a "surfaces" wrapper object in the JSON, and the mesh keeps that extra
  // level.
  EXPECT_EQ(mesh->surfaces.children[0]->materialIdentifier, "m1");

  const auto* plane = dynamic_cast<const ScreenPlane*>(d.scene.findByIdentifier("b"));
  ASSERT_NE(plane, nullptr);
  EXPECT_EQ(plane->materialIdentifier, "m1");
  ASSERT_EQ(plane->planarChildren().size(), 2u);
  // A dynamic_cast to a reference throws std::bad_cast for the wrong class, so a mixed-up order
  // fails the test before any member is read.
  const auto& text = dynamic_cast<const PlanarText&>(*plane->planarObjects[0]);
  EXPECT_EQ(text.text, "hi");
  EXPECT_EQ(text.fontSize, Dimen(24, Dimen::Unit::Dp));
  // An optional dimension that carries its "modelName" is read; compare minWidth below.
  EXPECT_EQ(text.lineSpacing.value(), Dimen(2, Dimen::Unit::Percent));
  EXPECT_EQ(text.maxLines.value(), 2);
  EXPECT_EQ(text.alignment.horizontal, TextAlignment::Center);
  const auto& flex = dynamic_cast<const PlanarFlexContainer&>(*plane->planarObjects[1]);
  EXPECT_EQ(flex.flexDirection, FlexDirection::Column);
  EXPECT_FLOAT_EQ(flex.flexGrow.value(), 2);
  // An optional dimension without "modelName" is not taken for a "dimen".
  EXPECT_FALSE(flex.minWidth.hasValue());
  ASSERT_EQ(flex.children.size(), 1u);
  EXPECT_EQ(flex.children[0]->identifier, "inner");

  // The scene root reflects no identifier: the document's "identifier" of the scene is dropped.
  Recorder recorder;
  // Each object is left only after its children, so the trace shows the nesting. The planar text
  // and container under "b" do not appear: this walk covers scene children and not planar objects.
  d.scene.visitPreOrder(recorder);
  EXPECT_EQ(recorder.calls,
            (std::vector<std::string>{"enter ", "enter a", "enter a1", "leave a1", "enter a2",
                                      "leave a2", "leave a", "enter b", "leave b", "leave "}));
}

TEST(DocumentReader, HeaderOnlyGivesTheDefaultDocument) {
  // The null must be passed over and not handed on, because a float setter refuses null.
  // cameraNear keeps its default of 10, and nothing is logged.
  unique_ref<Document> document = read(R"({"modelName": "document", "version": 16,
                                           "cameraNear": null})");
  EXPECT_FLOAT_EQ(document->cameraNear, 10.0f);
  EXPECT_FLOAT_EQ(document->cameraFar, 50000.0f);
  EXPECT_EQ(document->minimumSupportedNumberOfFaces, 1);
  EXPECT_EQ(document->maximumSupportedNumberOfFaces, 1);
  EXPECT_TRUE(document->script.needsFaceTracker);
  EXPECT_TRUE(document->textures.empty());
  EXPECT_TRUE(document->scene.children.empty());
}

// Each way of spoiling the header has its own outcome, and callers see these exceptions directly.
// The model name must match exactly, with "Document" refused for its capital letter, and of the
// versions tried, both neighbours of 16 are refused.
TEST(DocumentReader, BadHeadersThrow) {
  struct Case {
    const char* json;
    const char* message;
  };
  const Case cases[] = {
      {R"({"version": 16})", "Trying to load JSON document of unexpected format"},
      {R"({"modelName": "Document", "version": 16})",
       "Trying to load JSON document of unexpected format"},
      {R"({"modelName": 3, "version": 16})", "Trying to load JSON document of unexpected format"},
      {R"({"modelName": "document", "version": 15})",
       "Trying to load file of non-supported version"},
      {R"({"modelName": "document", "version": 17})",
       "Trying to load file of non-supported version"},
  };
  SilentLogger logger;
  for (const Case& c : cases) {
    // EXPECT_THROW would check only the type, and here the message matters too. Reaching
    // ADD_FAILURE means the bad header was accepted.
    try {
      deserialiseDocument(logger, wemble::parseJson(c.json));
      ADD_FAILURE() << c.json;
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()), c.message) << c.json;
    }
  }
  // 16.0 is a floating-point number in JSON and the version must be an integer, so this is a type
  // error and not an unsupported version.
  EXPECT_THROW(deserialiseDocument(logger, wemble::parseJson(R"({"modelName": "document",
                                                                  "version": 16.0})")),
               wemble::TypeError);
  // A missing version surfaces as a failed lookup, whereas a missing "modelName" above gives the
  // message about the format.
  EXPECT_THROW(deserialiseDocument(logger, wemble::parseJson(R"({"modelName": "document"})")),
               std::out_of_range);
  // With an array at the top there is no header to look into. Only the common base class is
  // required, so the exact type is left open.
  EXPECT_THROW(deserialiseDocument(logger, wemble::parseJson("[1, 2]")), std::exception);
}

// A list can be given under its own key or as an entry of "children" whose "modelName" names it.
// When both are present the key's list stays, and of two such children the later one stays.
TEST(DocumentReader, KeyWinsOverChildAndLaterChildWins) {
  unique_ref<Document> document = read(R"({"modelName": "document", "version": 16,
    "textures": {"modelName": "textures", "children": [{"modelName": "texture",
                                                        "identifier": "key"}]},
    "children": [
      {"modelName": "textures", "children": [{"modelName": "texture", "identifier": "child"}]},
      {"modelName": "materials", "children": [{"modelName": "defaultMaterial",
                                               "identifier": "first"}]},
      {"modelName": "materials", "children": [{"modelName": "defaultMaterial",
                                               "identifier": "second"}]}
    ]})");
  // One element and not two: a list given twice is replaced, never joined.
  ASSERT_EQ(document->textures.size(), 1u);
  EXPECT_EQ(document->textures[0]->identifier, "key");
  ASSERT_EQ(document->materials.size(), 1u);
  EXPECT_EQ(document->materials[0]->identifier, "second");
}

// Outside input: malformed bodies end the walk but never reach the caller.
TEST(DocumentReader, BadBodiesKeepWhatWasReadAndNeverThrow) {
  struct Case {
    const char* body;
    // The camera identifier tells how far the reading got: an empty text means that it stopped
    // before this property was set, and "x" that the property was reached. A null pointer marks
    // rows where only the absence of an exception is checked.
    const char* expectedCamera;
  };
  // Each body is the inside of a JSON object without the outer braces, because a valid header is
  // put in front of it and the brace closed after it. The fault is thus always in the body, where
  // it must not reach the caller.
  const Case cases[] = {
      // A string among the children stops the walk before any property is set.
      {R"("cameraIdentifier": "x", "children": ["oops"])", ""},
      // A wrong type for a string property: the setter's error ends the walk.
      {R"("cameraIdentifier": 5)", ""},
      // An unknown enumeration word.
      {R"("cameraIdentifier": "x", "children": [{"modelName": "materials", "children": [
           {"modelName": "defaultMaterial", "blendMode": "glow"}]}])",
       nullptr},
      // Unknown classes and abstract bases are passed over.
      {R"("cameraIdentifier": "x", "children": [{"modelName": "textures", "children": [
           {"modelName": "nope"}, {"modelName": "textureBase"}, {}, 3]}])",
       nullptr},
      // Objects where scalars are expected yield nothing.
      {R"("cameraIdentifier": "x", "cameraFar": {"modelName": "dimen"},
          "useFaceDistortionProcessor": {"value": 1})",
       "x"},
      // A scalar where an object is expected fails in the setter.
      {R"("cameraIdentifier": "x", "script": 4)", nullptr},
      // A "modelName" that is an array.
      {R"("cameraIdentifier": "x", "script": {"modelName": [1]})", nullptr},
      // Numbers of the wrong kind where lists are expected.
      {R"("cameraIdentifier": "x", "children": [{"modelName": "scene", "children": 5}])", nullptr},
  };
  for (const Case& c : cases) {
    const std::string text =
        std::string(R"({"modelName": "document", "version": 16, )") + c.body + "}";
    // The number of logged calls is not checked here, in contrast to the read helper.
    SilentLogger logger;
    // Declared outside the macro so that it is still in scope for the checks below. Ownership
    // moves into it from the returned reference.
    std::unique_ptr<Document> document;
    ASSERT_NO_THROW(document =
                        std::move(deserialiseDocument(logger, wemble::parseJson(text))).release())
        << c.body;
    if (c.expectedCamera != nullptr) {
      EXPECT_EQ(document->cameraIdentifier, c.expectedCamera) << c.body;
    }
    // This holds for every row, because none supplies a usable cameraFar. The one that names it
    // gives an object, which yields nothing, so the default of 50000 stands.
    EXPECT_FLOAT_EQ(document->cameraFar, 50000.0f) << c.body;
  }
}

}  // namespace
}  // namespace plimo::fx::model

// The glTF document classes and their JSON reading and writing, on documents written out as
// JSON text the way exporters produce them.
#include <functional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "effects-framework/model/gltf/Gltf.h"
#include "effects-framework/model/gltf/GltfJsonParseException.h"
#include "effects-framework/model/gltf/GltfLoader.h"
#include "wemble/Conv.h"
#include "wemble/json.h"

namespace plimo::model::gltf {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using wemble::dynamic;
using wemble::parseJson;

// Parses the text and reads the document in one step; errors of either stage pass through to the
// test.
std::unique_ptr<Gltf> load(const std::string& text) {
  return GltfLoader().loadJson(parseJson(text));
}

// The byte ranges fit together: three VEC3 float positions take bytes 0 to 35, the normals 36 to
// 71, and three 16-bit indices 72 to 77, which gives the buffer length of 78. The camera, extras,
// materials, skins and animations are there to show what reading or writing leaves out, so
// removing them would weaken the tests below.
const char kTriangleDocument[] = R"({
  "asset": {"version": "1.0", "generator": "exporter 3", "premultipliedAlpha": true,
            "profile": {"api": "WebGL", "version": "1.0.3"}},
  "scene": "defaultScene",
  "extensionsUsed": ["KHR_binary_glTF"],
  "scenes": {"defaultScene": {"nodes": ["root"], "name": "Scene"}},
  "nodes": {
    "root": {"children": ["child"], "name": "Root", "camera": "cam0",
             "translation": [1, 2.5, -3], "extras": {"x": 1}},
    "child": {"meshes": ["tri"], "matrix": [2,0,0,0, 0,2,0,0, 0,0,2,0, 0,0,0,1]}
  },
  "meshes": {"tri": {"name": "Triangle", "primitives": [
    {"attributes": {"POSITION": "pos", "NORMAL": "nrm"}, "indices": "idx", "material": "m0"}]}},
  "accessors": {
    "pos": {"bufferView": "vertices", "byteOffset": 0, "byteStride": 12, "componentType": 5126,
            "count": 3, "type": "VEC3", "max": [1, 1, 0], "min": [0, 0, 0]},
    "nrm": {"bufferView": "vertices", "byteOffset": 36, "byteStride": 12,
            "componentType": 5126, "count": 3, "type": "VEC3"},
    "idx": {"bufferView": "indices", "byteOffset": 0, "componentType": 5123, "count": 3,
            "type": "SCALAR"}
  },
  "bufferViews": {
    "vertices": {"buffer": "binary_glTF", "byteOffset": 0, "byteLength": 72, "target": 34962},
    "indices": {"buffer": "binary_glTF", "byteOffset": 72, "byteLength": 6}
  },
  "buffers": {"binary_glTF": {"uri": "data:,", "byteLength": 78, "type": "arraybuffer"}},
  "materials": {"m0": {"technique": "t"}},
  "skins": {"s": {"jointNames": ["j"]}},
  "animations": {}
})";

// The reader leaves these values in place for optional keys a document omits, so a change here
// also changes what sparse documents load as.
TEST(GltfClassesTest, DefaultsAreTheDocumentedOnes) {
  const Gltf gltf;
  EXPECT_EQ(gltf.asset.copyright, "velkor");
  EXPECT_EQ(gltf.asset.generator, "graphics-engine");
  EXPECT_FALSE(gltf.asset.premultipliedAlpha);
  EXPECT_EQ(gltf.asset.profile.api, "OpenGL ES");
  EXPECT_EQ(gltf.asset.profile.version, "2.0");
  EXPECT_EQ(gltf.asset.version, "1.0");
  EXPECT_EQ(gltf.scene, "");
  EXPECT_TRUE(gltf.accessors.empty() && gltf.bufferViews.empty() && gltf.buffers.empty() &&
              gltf.meshes.empty() && gltf.nodes.empty() && gltf.scenes.empty() &&
              gltf.skins.empty());

  const Node node;
  // The matrix is the identity, and the rotation is the identity quaternion with its w last.
  EXPECT_THAT(node.matrix, ElementsAre(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1));
  EXPECT_THAT(node.rotation, ElementsAre(0, 0, 0, 1));
  EXPECT_THAT(node.scale, ElementsAre(1, 1, 1));
  EXPECT_THAT(node.translation, ElementsAre(0, 0, 0));
  EXPECT_TRUE(node.camera.empty() && node.skin.empty() && node.jointName.empty() &&
              node.meshes.empty() && node.children.empty() && node.skeletons.empty());

  // Mode 4 is a triangle list, the mode glTF assumes when a primitive names none.
  EXPECT_EQ(MeshPrimitive().mode, 4);
  EXPECT_TRUE(MeshPrimitive().attributes.empty());
  // Zero stands for tightly packed elements.
  EXPECT_EQ(Accessor().byteStride, 0);
  EXPECT_EQ(Accessor().count, 0);
  EXPECT_TRUE(Accessor().extensions.isNull() && Accessor().extras.isNull());
}

// A type that overrides nothing still writes an object, not null, when called through the base
// class.
TEST(GltfClassesTest, PropertyOfNoKindWritesAnEmptyObject) {
  struct Other : Property {};
  const Other other;
  const Property& property = other;
  EXPECT_EQ(property.toDynamic(), dynamic::object());
}

// Changes are made at three depths, a buffer's bytes, a node's matrix and a map inside a primitive
// inside a mesh, because sharing at any one of them would let the copy alter its source.
TEST(GltfClassesTest, CopiesAreDeepAndIndependent) {
  Gltf source;
  source.buffers["b"].data = {1, 2, 3};
  source.nodes["n"].meshes = {"m"};
  // The primitive has to exist before the next line indexes it; only the maps create entries on
  // access.
  source.meshes["m"].primitives.emplace_back();
  source.meshes["m"].primitives[0].attributes["POSITION"] = "p";

  Gltf copy = source;
  copy.buffers["b"].data[0] = 9;
  copy.nodes["n"].matrix[0] = 5;
  copy.meshes["m"].primitives[0].attributes["POSITION"] = "q";

  EXPECT_THAT(source.buffers["b"].data, ElementsAre(1, 2, 3));
  EXPECT_EQ(source.nodes["n"].matrix[0], 1);
  EXPECT_EQ(source.meshes["m"].primitives[0].attributes["POSITION"], "p");

  // The move starts from the altered copy, so the first byte is 9 and not the source's 1.
  Gltf moved = std::move(copy);
  EXPECT_THAT(moved.buffers["b"].data, ElementsAre(9, 2, 3));
}

TEST(GltfJsonReadTest, ReadsAWholeDocument) {
  const auto gltf = load(kTriangleDocument);
  EXPECT_EQ(gltf->scene, "defaultScene");
  EXPECT_EQ(gltf->asset.generator, "exporter 3");
  EXPECT_EQ(gltf->asset.copyright, "velkor");
  EXPECT_TRUE(gltf->asset.premultipliedAlpha);
  EXPECT_EQ(gltf->asset.profile.api, "WebGL");
  EXPECT_EQ(gltf->asset.profile.version, "1.0.3");
  EXPECT_THAT(gltf->extensionsUsed, ElementsAre("KHR_binary_glTF"));
  EXPECT_THAT(gltf->scenes.at("defaultScene").nodes, ElementsAre("root"));
  EXPECT_EQ(gltf->scenes.at("defaultScene").name, "Scene");

  const Node& root = gltf->nodes.at("root");
  EXPECT_THAT(root.children, ElementsAre("child"));
  EXPECT_EQ(root.name, "Root");
  EXPECT_EQ(root.camera, "");  // never read
  EXPECT_THAT(root.translation, ElementsAre(1, 2.5f, -3));
  EXPECT_THAT(root.scale, ElementsAre(1, 1, 1));
  // The document gives this node extras, but the reader does not take them over.
  EXPECT_TRUE(root.extras.isNull());
  EXPECT_EQ(gltf->nodes.at("child").matrix.size(), 16u);
  EXPECT_EQ(gltf->nodes.at("child").matrix[5], 2);

  const MeshPrimitive& primitive = gltf->meshes.at("tri").primitives.at(0);
  EXPECT_EQ(gltf->meshes.at("tri").name, "Triangle");
  EXPECT_EQ(primitive.attributes.at("POSITION"), "pos");
  EXPECT_EQ(primitive.attributes.at("NORMAL"), "nrm");
  EXPECT_EQ(primitive.indices, "idx");
  EXPECT_EQ(primitive.material, "m0");
  EXPECT_EQ(primitive.mode, 4);

  const Accessor& pos = gltf->accessors.at("pos");
  EXPECT_EQ(pos.bufferView, "vertices");
  EXPECT_EQ(pos.byteStride, 12);
  EXPECT_EQ(pos.componentType, 5126);
  EXPECT_EQ(pos.count, 3);
  EXPECT_EQ(pos.type, "VEC3");
  EXPECT_THAT(pos.max, ElementsAre(1, 1, 0));
  // This accessor has no byteStride, and the indices view below has no target; both read as 0.
  EXPECT_EQ(gltf->accessors.at("idx").byteStride, 0);

  EXPECT_EQ(gltf->bufferViews.at("vertices").target, 34962);
  EXPECT_EQ(gltf->bufferViews.at("indices").target, 0);
  EXPECT_EQ(gltf->bufferViews.at("indices").byteOffset, 72);
  const Buffer& buffer = gltf->buffers.at("binary_glTF");
  EXPECT_EQ(buffer.uri, "data:,");
  EXPECT_EQ(buffer.byteLength, 78);
  EXPECT_EQ(buffer.type, "arraybuffer");
  EXPECT_TRUE(buffer.data.empty());
  // The document has a skin, yet reading leaves the map empty.
  EXPECT_TRUE(gltf->skins.empty());
}

// An absent asset is not an error, whereas an asset without a version is one. Writing then spells
// out the whole default asset, profile included, so the output has more keys than the input.
TEST(GltfJsonReadTest, MissingAssetGivesTheDefaultAssetAndIsWrittenOut) {
  const auto gltf = load("{}");
  EXPECT_EQ(gltf->asset.copyright, "velkor");
  EXPECT_EQ(gltf->asset.version, "1.0");
  EXPECT_EQ(gltf->toDynamic()["asset"],
            parseJson(R"({"copyright": "velkor", "generator": "graphics-engine",
                          "premultipliedAlpha": false, "version": "1.0",
                          "profile": {"api": "OpenGL ES", "version": "2.0"}})"));
}

TEST(GltfJsonReadTest, TextAndNumberConversions) {
  struct Case {
    const char* document;
    std::function<void(const Gltf&)> check;
  };
  // The reader converts between scalar kinds: the numbers 1 and 1.5 and the value true become the
  // texts 1, 1.5 and 1, the text 12 becomes a count, and 4.0 is accepted as an integer because it
  // has no fraction. Maps may be written as an object or as a list of entries.
  const Case cases[] = {
      {R"({"asset": {"version": 1}})", [](const Gltf& g) { EXPECT_EQ(g.asset.version, "1"); }},
      {R"({"asset": {"version": 1.5}})", [](const Gltf& g) { EXPECT_EQ(g.asset.version, "1.5"); }},
      {R"({"asset": {"version": true}})", [](const Gltf& g) { EXPECT_EQ(g.asset.version, "1"); }},
      {R"({"asset": {"version": "1", "profile": {"version": "3.0"}}})",
       [](const Gltf& g) {
         // A profile that is present but incomplete keeps the default for the key it lacks.
         EXPECT_EQ(g.asset.profile.api, "OpenGL ES");
         EXPECT_EQ(g.asset.profile.version, "3.0");
       }},
      {R"({"asset": {"version": "1", "copyright": null, "premultipliedAlpha": 2}})",
       [](const Gltf& g) {
         // A null optional value counts as absent and leaves the default, as the null mode does in
         // a later case.
         EXPECT_EQ(g.asset.copyright, "velkor");
         EXPECT_TRUE(g.asset.premultipliedAlpha);
       }},
      {R"({"meshes": {"m": {"primitives": [{"material": "x", "mode": 4.0}]}}})",
       [](const Gltf& g) { EXPECT_EQ(g.meshes.at("m").primitives[0].mode, 4); }},
      {R"({"meshes": {"m": {"primitives": [{"material": 7, "mode": null}]}}})",
       [](const Gltf& g) {
         EXPECT_EQ(g.meshes.at("m").primitives[0].material, "7");
         EXPECT_EQ(g.meshes.at("m").primitives[0].mode, 4);
       }},
      {R"({"accessors": {"a": {"bufferView": "v", "byteOffset": 0, "componentType": 5126,
                               "count": "12", "type": "SCALAR", "min": [true, "2.5", 3]}}})",
       [](const Gltf& g) {
         EXPECT_EQ(g.accessors.at("a").count, 12);
         EXPECT_THAT(g.accessors.at("a").min, ElementsAre(1, 2.5f, 3));
       }},
      {R"({"scenes": {"s": {"nodes": {}}, "t": {"nodes": [1, 2.5]}}})",
       [](const Gltf& g) {
         // An empty object is taken as an empty list; one with entries is refused, as
         // WrongKindsFailWithTheExpectedKind shows.
         EXPECT_TRUE(g.scenes.at("s").nodes.empty());
         EXPECT_THAT(g.scenes.at("t").nodes, ElementsAre("1", "2.5"));
       }},
      {R"({"nodes": {"n": {"matrix": [1, 2], "camera": "c", "extensions": {"e": 1}}}})",
       [](const Gltf& g) {
         // The two values replace all 16 defaults; reading does not check the length, so code that
         // uses the matrix cannot rely on 16 elements.
         EXPECT_THAT(g.nodes.at("n").matrix, ElementsAre(1, 2));
         EXPECT_EQ(g.nodes.at("n").camera, "");
         EXPECT_TRUE(g.nodes.at("n").extensions.isNull());
       }},
      {R"({"accessors": {}, "bufferViews": [], "extensionsUsed": {}})",
       [](const Gltf& g) {
         EXPECT_TRUE(g.accessors.empty());
         EXPECT_TRUE(g.bufferViews.empty());
         EXPECT_TRUE(g.extensionsUsed.empty());
       }},
      {R"({"bufferViews": [["a", {"buffer": "b", "byteOffset": 1}],
                           {"b": {"buffer": "c", "byteOffset": 2}},
                           [3, {"buffer": "d", "byteOffset": 3}],
                           ["a", {"buffer": "later", "byteOffset": 4}]]})",
       [](const Gltf& g) {
         // Four entries give three views, because the id a occurs twice. Entries may be a pair of
         // id and value or an object with a single key, and the numeric id 3 becomes the text 3.
         // The assertion comes first because the lookups below throw for a missing id.
         ASSERT_EQ(g.bufferViews.size(), 3u);
         EXPECT_EQ(g.bufferViews.at("a").buffer, "b");  // the first of a repeated id stays
         EXPECT_EQ(g.bufferViews.at("b").byteOffset, 2);
         EXPECT_EQ(g.bufferViews.at("3").buffer, "d");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    // The loaded document is a temporary that lives to the end of this statement, so the
    // references the check takes stay valid while it runs.
    c.check(*load(c.document));
  }
}

// For a required key null is the same as absent, as the case with a null buffer shows.
TEST(GltfJsonReadTest, RequiredKeysAbsentOrNullNameTheKeyAndTheObject) {
  struct Case {
    const char* document;
    const char* key;
    // Text expected after the prefix, or null to leave it unchecked. It is given just for objects
    // with a single key, so the order in which several keys are printed does not matter.
    const char* object;
  };
  const Case cases[] = {
      {R"({"asset": {"generator": "g"}})", "version", R"({"generator":"g"})"},
      {R"({"buffers": {"b": {"byteLength": 4}}})", "uri", R"({"byteLength":4})"},
      {R"({"bufferViews": {"v": {"buffer": "b"}}})", "byteOffset", R"({"buffer":"b"})"},
      {R"({"bufferViews": {"v": {"buffer": null, "byteOffset": 0}}})", "buffer", nullptr},
      {R"({"meshes": {"m": {"primitives": [{"mode": 4}]}}})", "material", R"({"mode":4})"},
      {R"({"accessors": {"a": {"bufferView": "v", "byteOffset": 0, "componentType": 5126,
                               "type": "VEC3"}}})",
       "count", nullptr},
      {R"({"accessors": {"a": {"bufferView": "v", "byteOffset": 0, "componentType": 5126,
                               "count": 1}}})",
       "type", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    try {
      load(c.document);
      ADD_FAILURE() << "no exception";
    } catch (const wemble::GltfJsonParseException& e) {
      // The message is this fixed sentence with the key, followed by the offending object as JSON;
      // the two parts are compared separately.
      const std::string prefix =
          std::string("glTF parsePropery error. Required property doesn't exist. Property name: ") +
          c.key + " \n ";
      EXPECT_EQ(std::string(e.what()).substr(0, prefix.size()), prefix);
      if (c.object != nullptr) {
        EXPECT_EQ(std::string(e.what()).substr(prefix.size()), c.object);
      }
    }
  }
}

TEST(GltfJsonReadTest, WrongKindsFailWithTheExpectedKind) {
  struct Case {
    const char* document;
    const char* expected;
  };
  // The expected kind depends on the stage that fails. For a list of nodes, the number 3 is
  // neither an object nor an array, while a filled object passes that first test and is then told
  // an array is needed. Null inside a numeric list is refused, although a null optional key counts
  // as absent. An empty array may stand for a map but not for a single node.
  const Case cases[] = {
      {R"({"accessors": "text"})", "object or array"},
      {R"({"accessors": [["a", {}, 3]]})", "array (size 2) or object (size 1)"},
      {R"({"accessors": [{"a": {}, "b": {}}]})", "array (size 2) or object (size 1)"},
      {R"({"scenes": {"s": {"nodes": {"a": "b"}}}})", "array"},
      {R"({"scenes": {"s": {"nodes": 3}}})", "object or array"},
      {R"({"nodes": {"n": {"scale": [1, null, 1]}}})", "int/double/bool/string"},
      {R"({"nodes": {"n": {"meshes": [["m"]]}}})", "int/double/bool/string"},
      {R"({"scene": {"name": "s"}})", "int/double/bool/string"},
      {R"({"nodes": {"n": []}})", "object"},
      {R"([])", "object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    try {
      load(c.document);
      ADD_FAILURE() << "no exception";
    } catch (const wemble::TypeError& e) {
      // Compares the kind the reader asked for, so a case cannot pass on a type error raised for
      // another reason.
      EXPECT_EQ(e.expected(), c.expected);
    }
  }
}

TEST(GltfJsonReadTest, ValuesThatDoNotConvertFail) {
  // Each value has an accepted kind but cannot be held by its field: 4.5 has a fraction,
  // 2147483648 and -2147483649 lie one past the 32-bit limits, and 1e39 exceeds the largest float,
  // about 3.4e38. 9007199254740993 is 2 to the power 53 plus 1, an integer that floating point of
  // this size cannot represent exactly. The remaining two are texts that are not numbers.
  const char* const documents[] = {
      R"({"meshes": {"m": {"primitives": [{"material": "x", "mode": 4.5}]}}})",
      R"({"bufferViews": {"v": {"buffer": "b", "byteOffset": 2147483648}}})",
      R"({"bufferViews": {"v": {"buffer": "b", "byteOffset": -2147483649}}})",
      R"({"bufferViews": {"v": {"buffer": "b", "byteOffset": "twelve"}}})",
      R"({"nodes": {"n": {"rotation": [0, 0, 0, 1e39]}}})",
      R"({"nodes": {"n": {"rotation": [9007199254740993]}}})",
      R"({"nodes": {"n": {"rotation": ["x"]}}})",
  };
  for (const char* document : documents) {
    SCOPED_TRACE(document);
    EXPECT_THROW(load(document), wemble::ConversionError);
  }
  // The 32-bit extremes themselves are accepted.
  EXPECT_EQ(load(R"({"bufferViews": {"v": {"buffer": "b", "byteOffset": -2147483648}}})")
                ->bufferViews.at("v")
                .byteOffset,
            INT32_MIN);
}

TEST(GltfJsonWriteTest, WritesEveryKindWithItsKeys) {
  auto gltf = load(kTriangleDocument);
  // Set by hand because the reader leaves the camera empty; the writer does put it out.
  gltf->nodes.at("root").camera = "cam";
  const dynamic out = gltf->toDynamic();
  // The keys are gathered so the full set can be compared without regard to order. An extra key
  // fails as well, so this also pins that skins, materials and animations are not written.
  std::vector<std::string> keys;
  for (const auto& [key, value] : out.items()) keys.push_back(key.getString());
  EXPECT_THAT(
      keys, ::testing::UnorderedElementsAre("scene", "asset", "extensionsUsed", "accessors",
                                            "bufferViews", "buffers", "meshes", "nodes", "scenes"));
  // Fields left at their defaults are written too, empty lists and texts included, but the node's
  // name is not. The mesh and scene below lose their names in the same way.
  EXPECT_EQ(out["nodes"]["root"],
            parseJson(R"({"camera": "cam", "children": ["child"], "jointName": "",
                          "matrix": [1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1], "meshes": [],
                          "rotation": [0,0,0,1], "scale": [1,1,1], "skeletons": [], "skin": "",
                          "translation": [1, 2.5, -3]})"));
  EXPECT_EQ(out["meshes"]["tri"],
            parseJson(R"({"primitives": [{"attributes": {"POSITION": "pos", "NORMAL": "nrm"},
                                         "indices": "idx", "material": "m0", "mode": 4}]})"));
  EXPECT_EQ(out["accessors"]["idx"],
            parseJson(R"({"bufferView": "indices", "byteOffset": 0, "byteStride": 0,
                          "componentType": 5123, "count": 3, "max": [], "min": [],
                          "type": "SCALAR"})"));
  EXPECT_EQ(out["bufferViews"]["indices"],
            parseJson(R"({"buffer": "binary_glTF", "byteLength": 6, "byteOffset": 72,
                          "target": 0})"));
  EXPECT_EQ(out["buffers"]["binary_glTF"],
            parseJson(R"({"byteLength": 78, "type": "arraybuffer", "uri": "data:,"})"));
  EXPECT_EQ(out["scenes"]["defaultScene"], parseJson(R"({"nodes": ["root"]})"));
  EXPECT_EQ(out["asset"]["profile"], parseJson(R"({"api": "WebGL", "version": "1.0.3"})"));

  // Written on its own, since the document's output has no skins key through which it could be
  // checked.
  Skin skin;
  // 0.5 is exact in binary, so the float widened to double equals the 0.5 parsed from text.
  skin.bindShapeMatrix = {0.5f};
  skin.inverseBindMatrices = "ibm";
  skin.jointNames = {"j"};
  EXPECT_EQ(skin.toDynamic(), parseJson(R"({"bindShapeMatrix": [0.5],
                                            "inverseBindMatrices": "ibm", "jointNames": ["j"]})"));
}

// Comparing written forms, not the documents themselves, leaves out what the writer drops. The
// names are then checked to be empty, so a writer that starts to emit them has to change this
// test.
TEST(GltfJsonWriteTest, RoundTripKeepsTheDocumentButNames) {
  const auto first = load(kTriangleDocument);
  const dynamic written = first->toDynamic();
  // Goes through JSON text and not just the dynamic value, so number formatting and parsing are
  // part of the round trip.
  const auto second = GltfLoader().loadJson(parseJson(wemble::toJson(written)));
  EXPECT_EQ(second->toDynamic(), written);
  EXPECT_EQ(second->nodes.at("root").name, "");
  EXPECT_EQ(second->meshes.at("tri").name, "");
  EXPECT_EQ(second->nodes.at("root").translation, first->nodes.at("root").translation);

  // 0.1f is not a short double: widening and narrowing back must give the same float.
  Gltf precise;
  // Widened to double, 0.1f is about 0.10000000149, so text cut to a few digits could come back as
  // another float. The other values cover a tiny magnitude, the largest finite float, which must
  // not be refused as out of range, and negative zero.
  precise.nodes["n"].rotation = {0.1f, 1e-30f, 3.4028235e38f, -0.0f};
  const auto back = GltfLoader().loadJson(parseJson(wemble::toJson(precise.toDynamic())));
  EXPECT_EQ(back->nodes.at("n").rotation, precise.nodes.at("n").rotation);
}

// An empty uri is left out while an empty type is written, and reading requires a uri, so such a
// buffer cannot make the round trip. The same holds for the body buffer of a binary container,
// whose uri is empty after loading.
TEST(GltfJsonWriteTest, BufferWithoutUriIsWrittenWithoutItAndDoesNotReadBack) {
  Gltf gltf;
  gltf.buffers["b"].byteLength = 4;
  const dynamic out = gltf.toDynamic();
  EXPECT_EQ(out["buffers"]["b"], parseJson(R"({"byteLength": 4, "type": ""})"));
  EXPECT_THROW(GltfLoader().loadJson(out), wemble::GltfJsonParseException);
}

}  // namespace
}  // namespace plimo::model::gltf

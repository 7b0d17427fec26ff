// The glTF mesh builder over documents whose buffers hold bytes written here: stream contents,
// component conversions, primitive modes, and every accessor or buffer fault, including counts and
// offsets forged to reach past the buffer. CPU-side only: no GL call is made while building.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "effects-framework/common/InvariantException.h"
#include "effects-framework/model/gltf/GltfMeshBuilder.h"
#include "effects-framework/model/gltf/tests/GltfTestSupport.h"
#include "effects-framework/model/gltf/tests/RenderDataContents.h"
#include "testing/glrecorder/RendererTest.h"

namespace plimo::renderer {
namespace {

using model::gltf::Accessor;
using model::gltf::Gltf;
using model::gltf::MeshPrimitive;
using model::gltf::testing::appendValues;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::floatsOf;
using testing::indicesOf;
using testing::semanticsOf;

// These are the glTF componentType codes, which share their numbers with the GL type enums. 5124,
// GL's signed int, is skipped because glTF has no such component type.
constexpr int kByte = 5120, kUnsignedByte = 5121, kShort = 5122, kUnsignedShort = 5123,
              kUnsignedInt = 5125, kFloat = 5126;

// A document of accessors over buffers of their own, and meshes over those accessors.
struct Document {
  Gltf gltf;

  // Files the buffer, view and accessor under names derived from one id, so a test can reach and
  // spoil any link of the chain: "pos" gives "buffer_pos", "view_pos" and "pos". Calling it again
  // with the same id replaces the bytes and the accessor fields set here but leaves other fields,
  // such as the offsets, as they were. The reference returned lets the caller adjust the accessor
  // in place.
  Accessor& addAccessor(const std::string& id, const std::string& bytes, int componentType,
                        const std::string& type, int count, int stride) {
    gltf.buffers["buffer_" + id].data.assign(bytes.begin(), bytes.end());
    gltf.bufferViews["view_" + id].buffer = "buffer_" + id;
    Accessor& accessor = gltf.accessors[id];
    accessor.bufferView = "view_" + id;
    accessor.componentType = componentType;
    accessor.type = type;
    accessor.count = count;
    accessor.byteStride = stride;
    return accessor;
  }
  // Packs the values tightly and derives count and stride from them: nine floats with 3 components
  // give a count of 3 and a stride of 12. T decides the bytes written while componentType is
  // stored as given, so the caller has to pass a matching pair. The value count should be a
  // multiple of components, since the integer division drops a remainder.
  template <class T>
  Accessor& add(const std::string& id, std::initializer_list<T> values, int componentType,
                const std::string& type, int components) {
    std::string bytes;
    appendValues(bytes, values);
    return addAccessor(id, bytes, componentType, type, static_cast<int>(values.size()) / components,
                       components * static_cast<int>(sizeof(T)));
  }
  // Creates the mesh on first use and appends to it afterwards, so the call order is the order of
  // the primitives within the mesh. The default mode 4 is TRIANGLES. Accessors are named by id and
  // looked up when building, so they may be added or altered after this call.
  MeshPrimitive& addPrimitive(const std::string& meshId,
                              std::initializer_list<std::pair<std::string, std::string>> attributes,
                              const std::string& indices, int mode = 4) {
    MeshPrimitive& primitive = gltf.meshes[meshId].primitives.emplace_back();
    for (const auto& [name, accessor] : attributes) primitive.attributes[name] = accessor;
    primitive.indices = indices;
    primitive.mode = mode;
    return primitive;
  }
  // A triangle: positions, float colours and three 16-bit indices.
  Document& triangle() {
    add<float>("pos", {0, 0, 0, 1, 0, 0, 0, 1, 0}, kFloat, "VEC3", 3);
    add<float>("col", {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1}, kFloat, "VEC4", 4);
    add<uint16_t>("idx", {0, 1, 2}, kUnsignedShort, "SCALAR", 1);
    return *this;
  }
};

// Gives each test a fresh context and a default config, plus one helper for builds that should
// succeed and one that turns a refusal into text to compare.
class GltfMeshBuilderTest : public ::testing::Test {
 protected:
  GltfMeshBuilder::Meshes build(const Gltf& gltf, const std::string& meshId = "m") {
    return GltfMeshBuilder(context).buildMeshFromGltf(gltf, config, meshId);
  }
  // Returns the message of the exception that building mesh "m" raises, or "no exception" when it
  // succeeds, so that a fault is checked with one string comparison. An exception of another type
  // passes through and fails the test.
  std::string failure(const Gltf& gltf) {
    try {
      build(gltf);
    } catch (const GltfMeshBuilderException& e) {
      return e.what();
    } catch (const InvariantException& e) {
      // The prefix tells an invariant broken further down, in RenderData or ElementStream, from a
      // refusal by the builder itself, which comes back unprefixed.
      return std::string("InvariantException: ") + e.what();
    }
    return "no exception";
  }

  // The logger and GL context must stay declared above the RenderContext: members are initialised
  // in declaration order, and the context is initialised from both.
  testsupport::RecordingLogger logger;
  plimo::gl::GlContext glContext;
  RenderContext context{glContext, logger};
  Config config;
};

TEST_F(GltfMeshBuilderTest, BuildsStreamsFromTheAccessors) {
  Document doc;
  // "_CUSTOM" names a valid accessor but no known semantic. It must be passed over without an
  // error, which is why two streams are expected below from three attributes.
  doc.triangle().addPrimitive("m", {{"COLOR", "col"}, {"POSITION", "pos"}, {"_CUSTOM", "pos"}},
                              "idx");
  // Sampled after the fixture is set up, so that the comparison covers the build alone.
  const int callsBefore = glContext.glCallCount;
  const auto meshes = build(doc.gltf);
  EXPECT_EQ(glContext.glCallCount, callsBefore);
  ASSERT_EQ(meshes.size(), 1u);
  const RenderData& data = *meshes[0];
  EXPECT_EQ(semanticsOf(data), (std::vector<int>{0, 5}));
  EXPECT_THAT(floatsOf(data, LayoutField::kPosition), ElementsAre(0, 0, 0, 1, 0, 0, 0, 1, 0));
  EXPECT_THAT(floatsOf(data, LayoutField::kColor), ElementsAre(1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1));
  EXPECT_THAT(indicesOf(data), ElementsAre(0, 1, 2));
  EXPECT_EQ(data.vertexCount, 3);
  EXPECT_EQ(data.indexCount, 3);
  EXPECT_EQ(data.primitiveType, 0);
  EXPECT_TRUE(data.dirty);

  // Asking for a mesh the document lacks gives an empty result rather than an exception. A node
  // that names a missing mesh is refused instead, as the test of listed meshes shows.
  EXPECT_TRUE(build(doc.gltf, "absent").empty());
  // Indexing the map is enough to create a mesh without primitives.
  doc.gltf.meshes["empty"];
  EXPECT_TRUE(build(doc.gltf, "empty").empty());
}

TEST_F(GltfMeshBuilderTest, ModesMapToPrimitiveTypesAndAnUnsupportedModeEndsTheMesh) {
  Document doc;
  doc.triangle();
  doc.addPrimitive("m", {{"POSITION", "pos"}}, "idx", 5);
  doc.addPrimitive("m", {{"POSITION", "pos"}}, "idx", 6);
  // The primitives before this one are kept, and the one after it is not built although it is
  // valid: four primitives give two results. The unsupported mode stops the loop instead of
  // skipping one entry.
  doc.addPrimitive("m", {{"POSITION", "pos"}}, "idx", 1);  // LINES
  doc.addPrimitive("m", {{"POSITION", "pos"}}, "idx", 4);
  const auto meshes = build(doc.gltf);
  ASSERT_EQ(meshes.size(), 2u);
  EXPECT_EQ(meshes[0]->primitiveType, 1);
  EXPECT_EQ(meshes[1]->primitiveType, 2);
}

// Integer components become floats of the same value, so an unsigned byte 255 reads as 255 and not
// as 1, and a signed byte -128 as -128. The values sit at the ends of their types' ranges to show
// up a wrong sign or width.
TEST_F(GltfMeshBuilderTest, ComponentTypesConvertWithoutNormalising) {
  Document doc;
  doc.add<float>("pos", {0, 0, 0, 1, 0, 0, 0, 1, 0}, kFloat, "VEC3", 3);
  doc.add<uint8_t>("col", {255, 0, 128, 1, 0, 255, 0, 2, 7, 7, 7, 7}, kUnsignedByte, "VEC4", 4);
  doc.add<int16_t>("uv", {-2, 3, 32767, -32768, 0, 1}, kShort, "VEC2", 2);
  doc.add<int8_t>("nrm", {-1, 0, 1, -128, 127, 0, 5, 5, 5}, kByte, "VEC3", 3);
  doc.add<uint16_t>("idx", {2, 0, 1}, kUnsignedShort, "SCALAR", 1);
  doc.addPrimitive(
      "m", {{"POSITION", "pos"}, {"COLOR", "col"}, {"TEXCOORD_0", "uv"}, {"NORMAL", "nrm"}}, "idx");
  // The same triangle is indexed through one-byte and four-byte indices as well, so the three
  // results cover the accepted index widths.
  doc.add<uint8_t>("idx8", {2, 1, 0}, kUnsignedByte, "SCALAR", 1);
  doc.add<uint32_t>("idx32", {2, 0, 1}, kUnsignedInt, "SCALAR", 1);
  doc.addPrimitive("m", {{"POSITION", "pos"}}, "idx8");
  doc.addPrimitive("m", {{"POSITION", "pos"}}, "idx32");

  const auto meshes = build(doc.gltf);
  ASSERT_EQ(meshes.size(), 3u);
  const RenderData& data = *meshes[0];
  EXPECT_THAT(floatsOf(data, LayoutField::kColor),
              ElementsAre(255, 0, 128, 1, 0, 255, 0, 2, 7, 7, 7, 7));
  EXPECT_THAT(floatsOf(data, LayoutField::kTexCoords0), ElementsAre(-2, 3, 32767, -32768, 0, 1));
  EXPECT_THAT(floatsOf(data, LayoutField::kNormal), ElementsAre(-1, 0, 1, -128, 127, 0, 5, 5, 5));
  EXPECT_THAT(indicesOf(data), ElementsAre(2, 0, 1));
  EXPECT_THAT(indicesOf(*meshes[1]), ElementsAre(2, 1, 0));
  EXPECT_THAT(indicesOf(*meshes[2]), ElementsAre(2, 0, 1));
}

TEST_F(GltfMeshBuilderTest, StridedAndOffsetDataIsReadFromItsPlace) {
  Document doc;
  // Interleaved position and colour, starting 8 bytes into the view, the view 4 into the buffer.
  std::string bytes(12, '\0');
  // Seven floats per vertex, three of position and then four of colour, give the stride of 28.
  // With the 12 leading bytes the buffer is 12 + 84 = 96 bytes long.
  appendValues<float>(bytes, {0, 0, 0, 9, 9, 9, 9, 1, 0, 0, 8, 8, 8, 8, 0, 1, 0, 7, 7, 7, 7});
  doc.addAccessor("pos", bytes, kFloat, "VEC3", 3, 28).byteOffset = 8;
  // The copy shares the view, count and stride of "pos", so only the offset and type need
  // changing. Its offset of 20 is the position's 8 plus the 12 bytes of one VEC3.
  doc.gltf.accessors["col"] = doc.gltf.accessors["pos"];
  doc.gltf.accessors["col"].byteOffset = 20;
  doc.gltf.accessors["col"].type = "VEC4";
  // Both accessors read through this view, so both move by 4: positions start at byte 12 and
  // colours at byte 24. The last colour starts at 24 + 2 * 28 = 80 and ends at 96, exactly the end
  // of the buffer.
  doc.gltf.bufferViews["view_pos"].byteOffset = 4;
  doc.add<uint16_t>("idx", {0, 1, 2}, kUnsignedShort, "SCALAR", 1);
  doc.addPrimitive("m", {{"POSITION", "pos"}, {"COLOR", "col"}}, "idx");
  const auto meshes = build(doc.gltf);
  EXPECT_THAT(floatsOf(*meshes[0], LayoutField::kPosition), ElementsAre(0, 0, 0, 1, 0, 0, 0, 1, 0));
  EXPECT_THAT(floatsOf(*meshes[0], LayoutField::kColor),
              ElementsAre(9, 9, 9, 9, 8, 8, 8, 8, 7, 7, 7, 7));
}

TEST_F(GltfMeshBuilderTest, AByteStrideOfZeroReadsTightlyPackedElements) {
  Document doc;
  // A stride of 0 stands for the element size, which differs for the three accessors here: 12
  // bytes for the positions, 4 for the colours and 2 for the indices. Using 0 literally would read
  // the first element over and over.
  doc.add<float>("pos", {0, 0, 0, 1, 0, 0, 0, 1, 0}, kFloat, "VEC3", 3).byteStride = 0;
  doc.add<uint8_t>("col", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, kUnsignedByte, "VEC4", 4)
      .byteStride = 0;
  doc.add<uint16_t>("idx", {2, 0, 1}, kUnsignedShort, "SCALAR", 1).byteStride = 0;
  doc.addPrimitive("m", {{"POSITION", "pos"}, {"COLOR", "col"}}, "idx");
  const auto meshes = build(doc.gltf);
  EXPECT_THAT(floatsOf(*meshes[0], LayoutField::kPosition), ElementsAre(0, 0, 0, 1, 0, 0, 0, 1, 0));
  EXPECT_THAT(floatsOf(*meshes[0], LayoutField::kColor),
              ElementsAre(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12));
  EXPECT_THAT(indicesOf(*meshes[0]), ElementsAre(2, 0, 1));

  // The packed size still has to fit: one element more than the buffer holds is refused.
  doc.gltf.accessors["pos"].count = 4;
  try {
    build(doc.gltf);
    ADD_FAILURE() << "no exception";
  } catch (const GltfMeshBuilderException& error) {
    EXPECT_STREQ(error.what(),
                 "GltfMeshBuilder::readBuffer There is not sufficient data available to read");
  }
}

TEST_F(GltfMeshBuilderTest, TexcoordWithoutSetFillsSetZeroAndStreamsAreKeyedBySemantic) {
  Document doc;
  doc.triangle();
  doc.add<float>("uv", {0, 0, 1, 0, 0, 1}, kFloat, "VEC2", 2);
  doc.add<float>("nrm", {0, 0, 1, 0, 0, 1, 0, 0, 1}, kFloat, "VEC3", 3);
  // "TEXCOORD" without a number has to land in the same field as "TEXCOORD_0". The primitive also
  // lacks a POSITION, and it still builds.
  doc.addPrimitive("m", {{"TEXCOORD", "uv"}, {"NORMAL", "nrm"}}, "idx");
  const auto meshes = build(doc.gltf);
  EXPECT_EQ(semanticsOf(*meshes[0]), (std::vector<int>{1, 6}));
  EXPECT_THAT(floatsOf(*meshes[0], LayoutField::kTexCoords0), ElementsAre(0, 0, 1, 0, 0, 1));
}

TEST_F(GltfMeshBuilderTest, BuildsEveryListedMeshOncePerListing) {
  Document doc;
  doc.triangle();
  doc.addPrimitive("a", {{"POSITION", "pos"}}, "idx");
  doc.addPrimitive("b", {{"POSITION", "pos"}}, "idx", 5);
  doc.addPrimitive("b", {{"POSITION", "pos"}}, "idx", 6);
  doc.addPrimitive("unlisted", {{"POSITION", "pos"}}, "idx");
  // "a" is listed by two nodes and is built for both, "b" gives its two primitives, and "unlisted"
  // gives nothing as no node names it: 1 + 2 + 1 = 4 results.
  doc.gltf.nodes["n1"].meshes = {"a", "b"};
  doc.gltf.nodes["n2"].meshes = {"a"};
  const auto meshes = GltfMeshBuilder(context).buildAllMeshesFromGltf(doc.gltf, config);
  std::vector<int> types;
  for (const auto& mesh : meshes) types.push_back(mesh->primitiveType);
  // Node order is the map's own; count what each mesh contributes.
  EXPECT_EQ(meshes.size(), 4u);
  // Types 0, 1 and 2 come from the modes 4, 5 and 6. The two of type 0 are the two listings of
  // "a".
  EXPECT_EQ(std::count(types.begin(), types.end(), 0), 2);
  EXPECT_EQ(std::count(types.begin(), types.end(), 1), 1);
  EXPECT_EQ(std::count(types.begin(), types.end(), 2), 1);

  // One missing name refuses the whole call, so the meshes that do exist are not returned either.
  doc.gltf.nodes["n2"].meshes = {"a", "missing"};
  try {
    GltfMeshBuilder(context).buildAllMeshesFromGltf(doc.gltf, config);
    ADD_FAILURE() << "a node naming a missing mesh was built";
  } catch (const GltfMeshBuilderException& e) {
    EXPECT_STREQ(e.what(),
                 "GltfMeshBuilder::readAccessor node \"n2\" names in its meshes the mesh "
                 "\"missing\", which does not exist");
  }
}

TEST_F(GltfMeshBuilderTest, AccessorAndBufferFaultsAreRejected) {
  // One way to break a valid document. The what text labels a failing case, spoil makes the
  // change, and message must equal the result of failure() in full, including its prefix for
  // invariant exceptions.
  struct Case {
    const char* what;
    std::function<void(Document&)> spoil;
    std::string message;
  };
  const std::string notEnough =
      "GltfMeshBuilder::readBuffer There is not sufficient data available to read";
  const auto indicesOfType = [](int componentType) {
    return "GltfMeshBuilder::readAccessor accessor \"idx\" of indices has the componentType " +
           std::to_string(componentType) + "; indices take 5121, 5123 or 5125";
  };
  // The cases spoil one thing where they can, so that the expected check is the one that answers.
  // The two large counts straddle the limit: 715827883 * 3 is 2147483649, past 2^31 - 1, while
  // 715827882 * 3 is 2147483646, which fits and is left for the buffer size to refuse. The huge
  // stride, 2147483644, is a multiple of 4 and so passes the alignment check. The third element
  // would then end at 2 * 2147483644 + 12 = 4294967300, which wraps to 4 in 32 bits, so the bounds
  // check needs wider arithmetic.
  const Case cases[] = {
      {"count 0", [](Document& d) { d.gltf.accessors["pos"].count = 0; },
       "GltfMeshBuilder::readAccessor invalid arguments"},
      {"negative count", [](Document& d) { d.gltf.accessors["idx"].count = -3; },
       "GltfMeshBuilder::readAccessor invalid arguments"},
      {"stride below the element", [](Document& d) { d.gltf.accessors["pos"].byteStride = 8; },
       "GltfMeshBuilder::readBuffer invalid arguments"},
      {"VEC3 count past the largest",
       [](Document& d) { d.gltf.accessors["pos"].count = 715827883; },
       "GltfMeshBuilder::readAccessor integer overflow"},
      {"forged count over a small buffer",
       [](Document& d) { d.gltf.accessors["pos"].count = 715827882; }, notEnough},
      {"forged index count", [](Document& d) { d.gltf.accessors["idx"].count = 2000000000; },
       notEnough},
      {"offsets past 2^31 - 1",
       [](Document& d) {
         // The two offsets are summed, and the sum is one past the largest int. INT32_MAX is also
         // not a multiple of 4, so the expected message fixes an order: overflow is reported
         // before alignment.
         d.gltf.accessors["pos"].byteOffset = INT32_MAX;
         d.gltf.bufferViews["view_pos"].byteOffset = 1;
       },
       "GltfMeshBuilder::readAccessor integer overflow"},
      {"negative offset", [](Document& d) { d.gltf.accessors["pos"].byteOffset = -12; },
       "GltfMeshBuilder::readAccessor accessor \"pos\" has the negative byteOffset -12"},
      {"negative offset kept non-negative by the view's",
       [](Document& d) {
         // The sum of the offsets is 0, which would point at valid data. The accessor's own offset
         // must therefore be checked before it is added to the view's.
         d.gltf.accessors["pos"].byteOffset = -4;
         d.gltf.bufferViews["view_pos"].byteOffset = 4;
       },
       "GltfMeshBuilder::readAccessor accessor \"pos\" has the negative byteOffset -4"},
      {"negative view offset", [](Document& d) { d.gltf.bufferViews["view_pos"].byteOffset = -1; },
       "GltfMeshBuilder::readAccessor bufferView \"view_pos\" has a negative byteOffset or "
       "byteLength"},
      {"count past its view", [](Document& d) { d.gltf.bufferViews["view_pos"].byteLength = 35; },
       "GltfMeshBuilder::readAccessor accessor \"pos\" reaches byte 36 of bufferView "
       "\"view_pos\", which holds 35 bytes"},
      {"unknown component type", [](Document& d) { d.gltf.accessors["pos"].componentType = 0; },
       "GltfMeshBuilder::readAccessor accessor \"pos\" has the unknown componentType 0"},
      {"unknown index component type",
       [](Document& d) { d.gltf.accessors["idx"].componentType = 9999; },
       "GltfMeshBuilder::readAccessor accessor \"idx\" has the unknown componentType 9999"},
      {"signed byte indices",
       [](Document& d) {
         // A stride of 1 fits the one-byte component, which leaves the signed type as the only
         // thing wrong.
         d.gltf.accessors["idx"].componentType = kByte;
         d.gltf.accessors["idx"].byteStride = 1;
       },
       indicesOfType(5120)},
      {"signed short indices", [](Document& d) { d.gltf.accessors["idx"].componentType = kShort; },
       indicesOfType(5122)},
      {"float indices",
       [](Document& d) {
         // One 4-byte element fits in the 6 bytes of the buffer. The stride is still 2, less than
         // a float, so the message also shows that the index type is judged before the stride.
         d.gltf.accessors["idx"].componentType = kFloat;
         d.gltf.accessors["idx"].count = 1;
       },
       indicesOfType(5126)},
      {"offset not a multiple of the component size",
       [](Document& d) { d.gltf.accessors["pos"].byteOffset = 2; },
       "GltfMeshBuilder::readAccessor accessor \"pos\" has the byteOffset 2, not a multiple of "
       "its component size 4"},
      {"index offset not a multiple of the component size",
       [](Document& d) { d.gltf.accessors["idx"].byteOffset = 1; },
       "GltfMeshBuilder::readAccessor accessor \"idx\" has the byteOffset 1, not a multiple of "
       "its component size 2"},
      {"stride not a multiple of the component size",
       [](Document& d) { d.gltf.accessors["pos"].byteStride = 13; },
       "GltfMeshBuilder::readAccessor accessor \"pos\" has the byteStride 13, not a multiple of "
       "its component size 4"},
      {"mode past TRIANGLE_FAN", [](Document& d) { d.gltf.meshes["m"].primitives[0].mode = 7; },
       "GltfMeshBuilder::readAccessor primitive of mesh \"m\" has the mode 7, which glTF does "
       "not define"},
      {"negative mode", [](Document& d) { d.gltf.meshes["m"].primitives[0].mode = -1; },
       "GltfMeshBuilder::readAccessor primitive of mesh \"m\" has the mode -1, which glTF does "
       "not define"},
      {"unknown type string", [](Document& d) { d.gltf.accessors["idx"].type = "bogus"; },
       "GltfMeshBuilder::readAccessor accessor \"idx\" has the unknown type \"bogus\""},
      {"position with more components than its field",
       [](Document& d) {
         // Two elements of 16 bytes take 32 of the 36 bytes, so the data is sufficient and the
         // component count alone is at fault.
         d.gltf.accessors["pos"].type = "VEC4";
         d.gltf.accessors["pos"].byteStride = 16;
         d.gltf.accessors["pos"].count = 2;
       },
       "GltfMeshBuilder::readAccessor accessor \"pos\" of POSITION has 4 components; the field "
       "takes 3"},
      {"offset past the data", [](Document& d) { d.gltf.accessors["pos"].byteOffset = 4; },
       notEnough},
      {"huge stride", [](Document& d) { d.gltf.accessors["pos"].byteStride = INT32_MAX - 3; },
       notEnough},
      {"empty buffer", [](Document& d) { d.gltf.buffers["buffer_pos"].data.clear(); }, notEnough},
      {"unknown accessor", [](Document& d) { d.gltf.meshes["m"].primitives[0].indices = "x"; },
       "GltfMeshBuilder::readAccessor accessor \"x\" not found"},
      {"no indices", [](Document& d) { d.gltf.meshes["m"].primitives[0].indices.clear(); },
       "GltfMeshBuilder::readAccessor primitive has no indices accessor"},
      {"unknown attribute accessor",
       [](Document& d) { d.gltf.meshes["m"].primitives[0].attributes["COLOR"] = "y"; },
       "GltfMeshBuilder::readAccessor accessor \"y\" not found"},
      {"unknown buffer view", [](Document& d) { d.gltf.accessors["pos"].bufferView = "v"; },
       "GltfMeshBuilder::readAccessor bufferView \"v\" not found"},
      {"unknown buffer", [](Document& d) { d.gltf.bufferViews["view_idx"].buffer = "b"; },
       "GltfMeshBuilder::readAccessor buffer \"b\" not found"},
      {"colour with fewer components than its field",
       [](Document& d) {
         // Three elements of 8 bytes stay within the 48 bytes of colours. Three components would
         // be accepted, as the RGB test shows, but two are not.
         d.gltf.accessors["col"].type = "VEC2";
         d.gltf.accessors["col"].byteStride = 8;
       },
       "GltfMeshBuilder::readAccessor accessor \"col\" of COLOR has 2 components; the field "
       "takes 4"},
      {"colour count below the positions'", [](Document& d) { d.gltf.accessors["col"].count = 2; },
       "GltfMeshBuilder::readAccessor accessor \"col\" of COLOR holds 8 values; 3 vertices "
       "need 12"},
      {"index past the vertices", [](Document& d) { d.gltf.buffers["buffer_idx"].data[4] = 3; },
       "InvariantException: RenderData: an index reaches past the vertex count"},
      {"VEC2 indices",
       [](Document& d) {
         // A single element of two components takes 4 of the 6 bytes and passes the accessor and
         // buffer checks. It is the ElementStream that stops it, hence the InvariantException
         // prefix in the message.
         d.gltf.accessors["idx"].type = "VEC2";
         d.gltf.accessors["idx"].count = 1;
         d.gltf.accessors["idx"].byteStride = 4;
       },
       "InvariantException: ElementStream.putShort: destination array out of bounds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new document for each case keeps one fault from carrying over into the next.
    Document doc;
    doc.triangle().addPrimitive("m", {{"POSITION", "pos"}, {"COLOR", "col"}}, "idx");
    c.spoil(doc);
    EXPECT_EQ(failure(doc.gltf), c.message);
  }
}

// glTF 1.0 forms the builder reads although its fields differ: 32-bit indices, RGB colours and
// an attribute map whose first entry is not POSITION.
TEST_F(GltfMeshBuilderTest, WideIndicesRgbColoursAndTheVertexCountOfPosition) {
  Document doc;
  doc.add<float>("pos", {0, 0, 0, 1, 0, 0, 0, 1, 0}, kFloat, "VEC3", 3);
  // Twelve floats at three per colour make four colours, one more than there are positions. The
  // surplus is tolerated, whereas too few colours are refused in the table of faults.
  doc.add<float>("rgb", {1, 0, 0, 0, 1, 0, 0, 0, 1, 5, 5, 5}, kFloat, "VEC3", 3);
  doc.add<uint32_t>("idx", {2, 0, 1}, kUnsignedInt, "SCALAR", 1);
  doc.addPrimitive("m", {{"COLOR", "rgb"}, {"POSITION", "pos"}}, "idx");
  const auto meshes = build(doc.gltf);
  ASSERT_EQ(meshes.size(), 1u);
  EXPECT_THAT(indicesOf(*meshes[0]), ElementsAre(2, 0, 1));
  // Four colours for three positions: the count is POSITION's, whichever entry comes first.
  EXPECT_EQ(meshes[0]->vertexCount, 3);
  // Each RGB colour is widened with an alpha of 1 to fill the four-component field, and the fourth
  // colour, 5 5 5, is dropped.
  EXPECT_THAT(floatsOf(*meshes[0], LayoutField::kColor),
              ElementsAre(1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1));

  // Replaces the indices under the same id, which the existing primitive picks up by name. 65536
  // is one more than 16 bits hold and would narrow to 0, a valid vertex, so it has to be refused
  // before the conversion.
  doc.add<uint32_t>("idx", {2, 65536, 1}, kUnsignedInt, "SCALAR", 1);
  EXPECT_EQ(failure(doc.gltf),
            "GltfMeshBuilder::readAccessor accessor \"idx\" holds the index 65536, past what "
            "16-bit indices hold");
}

// An unsupported mode ends the mesh before its indices are asked for: unindexed lines end it
// quietly, unindexed triangles are refused.
TEST_F(GltfMeshBuilderTest, AnUnindexedPrimitiveEndsTheMeshOrIsRefusedByItsMode) {
  Document doc;
  doc.triangle();
  doc.addPrimitive("m", {{"POSITION", "pos"}}, "idx");
  // Mode 1 is LINES. It ends the mesh before the next primitive is reached, so that one's missing
  // indices raise nothing and the first result is still returned.
  doc.addPrimitive("m", {{"POSITION", "pos"}}, "", 1);
  doc.addPrimitive("m", {{"POSITION", "pos"}}, "");
  EXPECT_EQ(build(doc.gltf).size(), 1u);
  // Removing the mesh takes the LINES primitive with it. With that gone, the unindexed triangles
  // come first and are refused.
  doc.gltf.meshes.erase("m");
  doc.addPrimitive("m", {{"POSITION", "pos"}}, "");
  EXPECT_EQ(failure(doc.gltf), "GltfMeshBuilder::readAccessor primitive has no indices accessor");
}

TEST_F(GltfMeshBuilderTest, BufferBoundsAreExact) {
  // Four VEC3 floats at stride 12 end at byte 3 * 12 + 12 = 48. One byte less must be refused and
  // exactly 48 accepted, which catches an error of one in either direction.
  for (size_t size : {47u, 48u}) {
    SCOPED_TRACE(size);
    Document doc;
    doc.addAccessor("pos", std::string(size, '\0'), kFloat, "VEC3", 4, 12);
    // Index 3 is the highest that four vertices allow, so the size that succeeds also tests the
    // upper edge of the index check.
    doc.add<uint16_t>("idx", {0, 1, 3}, kUnsignedShort, "SCALAR", 1);
    doc.addPrimitive("m", {{"POSITION", "pos"}}, "idx");
    if (size == 47) {
      EXPECT_EQ(failure(doc.gltf),
                "GltfMeshBuilder::readBuffer There is not sufficient data available to read");
    } else {
      EXPECT_EQ(build(doc.gltf).at(0)->vertexCount, 4);
    }
  }
}

}  // namespace
}  // namespace plimo::renderer

// Debian's glTF 1.0 sample models, which no one here wrote: every separate-file model, packed into
// a binary container at build time, builds into render data holding exactly the indices and
// attribute values that a small reader of this test finds in the .gltf and its buffers, or is
// refused where it holds what the builder cannot read right; edited copies of a packed model
// are each refused with an error naming what is wrong; the shipped binary BoxTextured, whose
// header declares more bytes than the file holds, is refused.
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "effects-framework/common/InvariantException.h"
#include "effects-framework/model/gltf/GltfJsonParseException.h"
#include "effects-framework/model/gltf/GltfLoader.h"
#include "effects-framework/model/gltf/GltfMeshBuilder.h"
#include "effects-framework/model/gltf/tests/GltfTestSupport.h"
#include "effects-framework/model/gltf/tests/RenderDataContents.h"
#include "effects-framework/platform/io/FileInputStream.h"
#include "testing/glrecorder/RendererTest.h"
#include "wemble/FileUtil.h"
#include "wemble/json.h"

namespace plimo::model::gltf {
namespace {

using renderer::LayoutField;
using wemble::dynamic;

std::string readWholeFile(const std::string& path) {
  std::string bytes;
  if (!wemble::readFile(path.c_str(), bytes)) ADD_FAILURE() << "cannot read " << path;
  return bytes;
}

// The payload of a base64 data URI, as the embedded model holds its buffer.
std::string decodeBase64(const std::string& text) {
  static const std::string kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    const size_t value = kAlphabet.find(c);
    if (value == std::string::npos) continue;  // padding
    bits = bits << 6 | static_cast<uint32_t>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  return out;
}

// What one primitive must build into, or the error that refuses it.
struct ExpectedPrimitive {
  std::string error;
  int64_t vertexCount = 0;
  std::vector<uint16_t> indices;
  std::map<LayoutField::Semantic, std::vector<float>> streams;
};

// The test's own reader of a separate-file glTF 1.0 model: unsigned 16-bit indices and float
// attributes, strided or packed, from the .bin files or base64 data URIs beside the .gltf.
class ModelReader {
 public:
  ModelReader(const std::string& folder, const std::string& file)
      : model_(wemble::parseJson(readWholeFile(folder + "/" + file))) {
    for (const auto& [id, buffer] : model_.at("buffers").items()) {
      const std::string uri = buffer.at("uri").asString();
      const size_t comma = uri.find(',');
      buffers_[id.asString()] = uri.rfind("data:", 0) == 0 ? decodeBase64(uri.substr(comma + 1))
                                                           : readWholeFile(folder + "/" + uri);
    }
  }

  // Per mesh its primitives up to the first of a mode the builder does not draw.
  std::map<std::string, std::vector<ExpectedPrimitive>> expected() const {
    static const std::map<std::string, std::pair<LayoutField::Semantic, int>> fields = {
        {"POSITION", {LayoutField::kPosition, 3}},
        {"NORMAL", {LayoutField::kNormal, 3}},
        {"TEXCOORD_0", {LayoutField::kTexCoords0, 2}},
    };
    std::map<std::string, std::vector<ExpectedPrimitive>> out;
    for (const auto& [meshId, mesh] : model_.at("meshes").items()) {
      auto& primitives = out[meshId.asString()];
      for (const dynamic& primitive : mesh.at("primitives")) {
        const int64_t mode = primitive.getDefault("mode", 4).asInt();
        if (mode < 4 || mode > 6) break;
        ExpectedPrimitive item;
        const dynamic& attributes = primitive.at("attributes");
        item.vertexCount = accessor(attributes.at("POSITION").asString()).at("count").asInt();
        if (!primitive.count("indices")) {
          item.error = "GltfMeshBuilder::readAccessor primitive has no indices accessor";
          primitives.push_back(item);
          break;
        }
        for (float index : values(primitive.at("indices").asString(), 1, 5123)) {
          item.indices.push_back(static_cast<uint16_t>(index));
          if (index >= item.vertexCount) {
            item.error = "InvariantException: RenderData: an index reaches past the vertex count";
          }
        }
        for (const auto& [name, accessorId] : attributes.items()) {
          const auto field = fields.find(name.asString());
          EXPECT_NE(field, fields.end()) << "attribute unknown to this reader: " << name.asString();
          if (field == fields.end()) continue;
          std::vector<float> floats = values(accessorId.asString(), field->second.second, 5126);
          floats.resize(static_cast<size_t>(item.vertexCount * field->second.second));
          item.streams[field->second.first] = std::move(floats);
        }
        primitives.push_back(std::move(item));
        if (!primitives.back().error.empty()) break;
      }
    }
    return out;
  }

 private:
  const dynamic& accessor(const std::string& id) const { return model_.at("accessors").at(id); }

  std::vector<float> values(const std::string& id, int components, int64_t componentType) const {
    const dynamic& a = accessor(id);
    EXPECT_EQ(a.at("componentType").asInt(), componentType) << id;
    const dynamic& view = model_.at("bufferViews").at(a.at("bufferView"));
    const std::string& bytes = buffers_.at(view.at("buffer").asString());
    const size_t size = componentType == 5126 ? 4 : 2;
    const int64_t stride = a.getDefault("byteStride", 0).asInt();
    const size_t start = static_cast<size_t>(view.getDefault("byteOffset", 0).asInt() +
                                             a.getDefault("byteOffset", 0).asInt());
    std::vector<float> out;
    for (int64_t i = 0; i < a.at("count").asInt(); ++i) {
      for (int c = 0; c < components; ++c) {
        const size_t at =
            start + static_cast<size_t>(i * (stride == 0 ? components * size : stride)) + c * size;
        if (size == 4) {
          float v;
          std::memcpy(&v, bytes.data() + at, 4);
          out.push_back(v);
        } else {
          uint16_t v;
          std::memcpy(&v, bytes.data() + at, 2);
          out.push_back(v);
        }
      }
    }
    return out;
  }

  dynamic model_;
  std::map<std::string, std::string> buffers_;
};

class GltfSampleModelsTest : public ::testing::Test {
 protected:
  // Each listed mesh built on its own; an error ends in the message it threw.
  renderer::GltfMeshBuilder::Meshes build(const Gltf& gltf, const std::string& meshId,
                                          std::string& error) {
    try {
      return renderer::GltfMeshBuilder(context).buildMeshFromGltf(gltf, renderer::Config{}, meshId);
    } catch (const renderer::GltfMeshBuilderException& e) {
      error = e.what();
    } catch (const InvariantException& e) {
      error = std::string("InvariantException: ") + e.what();
    }
    return {};
  }

  testsupport::RecordingLogger logger;
  plimo::gl::GlContext glContext;
  renderer::RenderContext context{glContext, logger};
};

TEST_F(GltfSampleModelsTest, EveryPackedModelBuildsWhatItsFilesHold) {
  const struct {
    const char* folder;
    const char* file;
    const char* packed;
  } models[] = {
      {"BoxTextured-glTF", "BoxTextured.gltf", "BoxTextured.glb"},
      {"BoxTextured-glTF-Embedded", "BoxTextured.gltf", "BoxTextured-glTF-Embedded.glb"},
      {"BoxTextured-glTF-MaterialsCommon", "BoxTextured.gltf",
       "BoxTextured-glTF-MaterialsCommon.glb"},
      {"CesiumMilkTruck", "CesiumMilkTruck.gltf", "CesiumMilkTruck.glb"},
      {"TwoBoxes", "TwoBoxes.gltf", "TwoBoxes.glb"},
  };
  int built = 0;
  for (const auto& model : models) {
    SCOPED_TRACE(model.packed);
    const auto expected =
        ModelReader(std::string(PLIMO_SAMPLE_MODELS_DIR) + "/" + model.folder, model.file)
            .expected();
    ASSERT_FALSE(expected.empty());
    platform::FileInputStream stream(std::string(PLIMO_PACKED_MODELS_DIR) + "/" + model.packed);
    const auto gltf = GltfLoader().loadBinary(stream);
    for (const auto& [meshId, primitives] : expected) {
      SCOPED_TRACE(meshId);
      std::string error;
      const auto meshes = build(*gltf, meshId, error);
      ASSERT_EQ(error, "");
      ASSERT_EQ(meshes.size(), primitives.size());
      for (size_t i = 0; i < primitives.size(); ++i) {
        const renderer::RenderData& data = *meshes[i];
        EXPECT_EQ(data.vertexCount, primitives[i].vertexCount);
        EXPECT_EQ(renderer::testing::indicesOf(data), primitives[i].indices);
        ASSERT_EQ(data.vertexStreams.size(), primitives[i].streams.size());
        for (const auto& [semantic, values] : primitives[i].streams) {
          EXPECT_EQ(renderer::testing::floatsOf(data, semantic), values) << "semantic " << semantic;
        }
        ++built;
      }
    }
  }
  EXPECT_EQ(built, 8);  // one primitive for each of the four boxes, four for the truck
}

// The test set's cube of unindexed and line primitives: its primitives name no material, which
// the document reader requires, so the whole file is refused before any mesh is read.
TEST_F(GltfSampleModelsTest, TheCubeOfIncorrectVertexArraysIsRefusedByTheDocumentReader) {
  platform::FileInputStream stream(std::string(PLIMO_PACKED_MODELS_DIR) + "/Cube_v1.glb");
  try {
    GltfLoader().loadBinary(stream);
    FAIL() << "no exception";
  } catch (const wemble::GltfJsonParseException& error) {
    EXPECT_THAT(error.what(), ::testing::StartsWith("glTF parsePropery error. Required property "
                                                    "doesn't exist. Property name: material"));
  }
}

// The packed BoxTextured, its JSON and body taken apart, edited one field at a time and put back
// together.
class EditedBoxTest : public GltfSampleModelsTest {
 public:
  void SetUp() override {
    const std::string bytes =
        readWholeFile(std::string(PLIMO_PACKED_MODELS_DIR) + "/BoxTextured.glb");
    ASSERT_GT(bytes.size(), 20u);
    uint32_t contentLength;
    std::memcpy(&contentLength, bytes.data() + 12, 4);
    json = wemble::parseJson(bytes.substr(20, contentLength));
    body = bytes.substr(20 + contentLength);
  }

  // The error of loading and building every mesh; empty when it loads.
  std::string failure(const testing::GlbHeader& header = {}) {
    platform::MemoryInputStream stream(testing::makeGlb(wemble::toJson(json), body, header));
    std::unique_ptr<Gltf> gltf;
    try {
      gltf = GltfLoader().loadBinary(stream);
    } catch (const std::exception& e) {
      return e.what();
    }
    std::string error;
    for (const auto& [meshId, mesh] : gltf->meshes) build(*gltf, meshId, error);
    return error;
  }

  dynamic& accessor(const char* id) { return json["accessors"][id]; }

  dynamic json;
  std::string body;
};

TEST_F(EditedBoxTest, EachEditIsRefusedWithWhatIsWrong) {
  ASSERT_EQ(failure(), "");
  const struct {
    const char* what;
    std::function<void(EditedBoxTest&)> edit;
    const char* message;
  } cases[] = {
      {"componentType 0", [](EditedBoxTest& t) { t.accessor("accessor_21")["componentType"] = 0; },
       "GltfMeshBuilder::readAccessor accessor \"accessor_21\" has the unknown componentType 0"},
      {"componentType 9999",
       [](EditedBoxTest& t) { t.accessor("accessor_25")["componentType"] = 9999; },
       "GltfMeshBuilder::readAccessor accessor \"accessor_25\" has the unknown componentType "
       "9999"},
      {"index type string", [](EditedBoxTest& t) { t.accessor("accessor_21")["type"] = "bogus"; },
       "GltfMeshBuilder::readAccessor accessor \"accessor_21\" has the unknown type \"bogus\""},
      {"packed VEC4 positions",
       [](EditedBoxTest& t) {
         t.accessor("accessor_23")["type"] = "VEC4";
         t.accessor("accessor_23")["byteStride"] = 0;
         t.accessor("accessor_23")["count"] = 18;
       },
       "GltfMeshBuilder::readAccessor accessor \"accessor_23\" of POSITION has 4 components; "
       "the field takes 3"},
      {"VEC3 texture coordinates",
       [](EditedBoxTest& t) {
         t.accessor("accessor_27")["type"] = "VEC3";
         t.accessor("accessor_27")["byteStride"] = 0;
         t.accessor("accessor_27")["count"] = 16;
       },
       "GltfMeshBuilder::readAccessor accessor \"accessor_27\" of TEXCOORD_0 has 3 components; "
       "the field takes 2"},
      {"index count past its view",
       [](EditedBoxTest& t) { t.accessor("accessor_21")["count"] = 37; },
       "GltfMeshBuilder::readAccessor accessor \"accessor_21\" reaches byte 74 of bufferView "
       "\"bufferView_29\", which holds 72 bytes"},
      {"position count past the normals",
       [](EditedBoxTest& t) { t.accessor("accessor_23")["count"] = 25; },
       "GltfMeshBuilder::readAccessor accessor \"accessor_27\" of TEXCOORD_0 holds 48 values; 25 "
       "vertices need 50"},
      {"negative offset inside the buffer",
       [](EditedBoxTest& t) { t.accessor("accessor_25")["byteOffset"] = -12; },
       "GltfMeshBuilder::readAccessor accessor \"accessor_25\" has the negative byteOffset -12"},
      {"document version 2.0", [](EditedBoxTest& t) { t.json["asset"]["version"] = "2.0"; },
       "glTF version \"2.0\" is not supported: only glTF 1.0 is read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    c.edit(*this);
    EXPECT_EQ(failure(), c.message);
  }
  SetUp();
  EXPECT_EQ(failure(testing::GlbHeader{.version = 2}),
            "GltfLoader::loadBinary Container version 2 is not supported: only version 1 is read");
}

// The box's indices stored again as UNSIGNED_INT, which glTF 1.0 allows with
// OES_element_index_uint: they build the same cube; an index above 16 bits is refused.
TEST_F(EditedBoxTest, UnsignedIntIndicesReadAsThirtyTwoBits) {
  std::string error;
  platform::MemoryInputStream original(testing::makeGlb(wemble::toJson(json), body));
  const auto before = build(*GltfLoader().loadBinary(original), "Geometry-mesh002", error);
  ASSERT_EQ(before.size(), 1u);
  const std::vector<uint16_t> indices = renderer::testing::indicesOf(*before[0]);
  ASSERT_EQ(indices.size(), 36u);

  const size_t start = body.size();
  for (uint16_t index : indices) testing::appendValues<uint32_t>(body, {index});
  json["bufferViews"]["wide"] = dynamic::object("buffer", "binary_glTF")(
      "byteOffset", static_cast<int64_t>(start))("byteLength", 144);
  accessor("accessor_21")["bufferView"] = "wide";
  accessor("accessor_21")["componentType"] = 5125;
  platform::MemoryInputStream wide(testing::makeGlb(wemble::toJson(json), body));
  const auto gltf = GltfLoader().loadBinary(wide);
  const auto after = build(*gltf, "Geometry-mesh002", error);
  ASSERT_EQ(error, "");
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(renderer::testing::indicesOf(*after[0]), indices);
  EXPECT_EQ(renderer::testing::floatsOf(*after[0], LayoutField::kPosition),
            renderer::testing::floatsOf(*before[0], LayoutField::kPosition));

  body[start + 4 * 5 + 2] = 1;  // the sixth index becomes 65536 + its value
  EXPECT_EQ(failure(), "GltfMeshBuilder::readAccessor accessor \"accessor_21\" holds the index " +
                           std::to_string(65536 + indices[5]) + ", past what 16-bit indices hold");
}

TEST_F(GltfSampleModelsTest, TheShippedBinaryBoxIsRefusedForItsSizeMismatch) {
  // Its header declares 17754 bytes; the file holds 17721, so the body is 33 bytes short.
  platform::FileInputStream stream(std::string(PLIMO_SAMPLE_MODELS_DIR) +
                                   "/BoxTextured-glTF-Binary/BoxTextured.glb");
  try {
    GltfLoader().loadBinary(stream);
    FAIL() << "no exception";
  } catch (const GltfJsonLoadBinaryException& error) {
    EXPECT_STREQ(error.what(),
                 "GltfLoader::loadBinary Binary Buffer data size mismatch. Read 13757 bytes. "
                 "Expected bytes 13790");
  }
}

}  // namespace
}  // namespace plimo::model::gltf

/*
 * Checks how prefab files become lists of meshes, both directly through the factory and through
 * the mapping that keeps the lists by identifier. Package files come from an in-memory provider,
 * so a test chooses a real model, a hand-made one, a missing file or a failing stream just by the
 * file name it puts in a prefab. The fixture fills that provider and shares it with the factory,
 * then compares the returned meshes with counts taken from the file or worked out by hand. The
 * last test feeds cut and altered copies of two real models and counts which ended in a list and
 * which in an exception.
 */
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "effects-framework/common/InvariantException.h"
#include "effects-framework/fx/model/ClassIds.h"
#include "effects-framework/fx/model/ModelRegistration.h"
#include "effects-framework/fx/model/render/PrefabFactory.h"
#include "effects-framework/model/gltf/GltfLoader.h"
#include "effects-framework/model/gltf/tests/GltfTestSupport.h"
#include "effects-framework/platform/io/IoError.h"
#include "effects-framework/renderer/LayoutField.h"
#include "testing/glrecorder/RendererTest.h"

namespace plimo::fx {
namespace {

using plimo::model::gltf::testing::appendValues;
using plimo::model::gltf::testing::makeGlb;
using plimo::model::gltf::testing::MemoryInputStream;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A non-fatal check, because the fatal kind needs a function returning void. An unreadable file
  // marks the test as failed and gives an empty string.
  EXPECT_TRUE(in.good()) << path;
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Opens normally and fails on first use, so the error arises while the loader is working, unlike a
// missing file, which gives no stream at all.
class ThrowingStream : public platform::IInputStream {
 public:
  bool isType(const char*) const override { return false; }
  uint32_t size() override { throw platform::FileIoError("read failed", "prefab", 5); }
  uint32_t read(void*, uint32_t) override {
    throw platform::FileIoError("read failed", "prefab", 5);
  }
  uint32_t seek(uint32_t) override { throw platform::FileIoError("read failed", "prefab", 5); }
};

// Package files held in memory; "broken" files throw FileIoError.
class Files : public IPrefabAssetProvider {
 public:
  std::shared_ptr<platform::IInputStream> openFile(const std::string& name) override {
    // Counts requests, including those for missing files, which lets a test see whether a result
    // was built again or reused.
    ++opened;
    if (name == "broken") return std::make_shared<ThrowingStream>();
    auto found = files.find(name);
    // Null stands for "not in the package"; the factory answers it with a warning and no meshes.
    if (found == files.end()) return nullptr;
    return std::make_shared<MemoryInputStream>(found->second);
  }
  std::map<std::string, std::string> files;
  int opened = 0;
};

// One node naming mesh "one" (a fan) and mesh "two" (triangles, then a strip); mesh "unused" is
// named by no node.
std::string handMadeGlb() {
  std::string body;
  // Three corners of three floats fill bytes 0 to 35, which is why the "idx" accessor starts at
  // offset 36.
  appendValues<float>(body, {0, 0, 0, 1, 0, 0, 0, 1, 0});
  // The accessor reads three indices; the fourth is padding. That makes 36 + 8 = 44 bytes, the
  // byteLength given in the JSON. Change one and the other must follow.
  appendValues<uint16_t>(body, {0, 1, 2, 0});
  // Node "b" is written before "a" on purpose, so that visiting by identifier differs from the
  // order in the text. Modes 4, 5 and 6 are triangles, strip and fan in glTF.
  const std::string json = R"({
    "buffers": {"binary_glTF": {"byteLength": 44, "uri": "data:,"}},
    "bufferViews": {"v": {"buffer": "binary_glTF", "byteOffset": 0, "byteLength": 44}},
    "accessors": {
      "pos": {"bufferView": "v", "byteOffset": 0, "componentType": 5126, "count": 3,
              "type": "VEC3", "byteStride": 0},
      "idx": {"bufferView": "v", "byteOffset": 36, "componentType": 5123, "count": 3,
              "type": "SCALAR"}},
    "meshes": {
      "one": {"primitives": [{"attributes": {"POSITION": "pos"}, "indices": "idx", "material": "m", "mode": 6}]},
      "two": {"primitives": [{"attributes": {"POSITION": "pos"}, "indices": "idx", "material": "m", "mode": 4},
                             {"attributes": {"POSITION": "pos"}, "indices": "idx", "material": "m", "mode": 5}]},
      "unused": {"primitives": [{"attributes": {"POSITION": "pos"}, "indices": "idx", "material": "m"}]}},
    "nodes": {"b": {"meshes": ["two"]}, "a": {"meshes": ["one"]}, "c": {}}
  })";
  return makeGlb(json, body);
}

class PrefabFactoryTest : public ::testing::Test {
 protected:
  PrefabFactoryTest() {
    // Two different builds of the textured box are loaded: "BoxTextured.glb" is one the reader
    // accepts, "package.glb" one it refuses.
    files_->files["box.obj"] = readFile(std::string(PLIMO_ASSIMP_MODELS_DIR) + "/OBJ/box.obj");
    files_->files["BoxTextured.glb"] =
        readFile(std::string(PLIMO_PACKED_MODELS_DIR) + "/BoxTextured.glb");
    files_->files["package.glb"] = readFile(std::string(PLIMO_ASSIMP_MODELS_DIR) +
                                            "/glTF/BoxTextured-glTF-Binary/BoxTextured.glb");
    files_->files["hand.glb"] = handMadeGlb();
  }

  // Builds through the factory each time, past any mapping. The template argument selects the
  // loader, since the prefab's type and not the file's extension says which format is read.
  template <typename Prefab>
  MeshList meshesOf(const std::string& fileName) {
    Prefab prefab;
    prefab.identifier = fileName;
    prefab.fileName = fileName;
    return factory_.getMeshes(prefab, config_);
  }

  testsupport::RecordingLogger logger_;
  plimo::gl::GlContext gl_;
  // Declaration order matters from here: the context refers to gl_ and logger_, and the factory is
  // built from context_ and files_, so each must come after what it uses.
  renderer::RenderContext context_{gl_, logger_};
  renderer::Config config_;
  // Shared with the factory, so files added during a test are seen by its next load.
  std::shared_ptr<Files> files_ = std::make_shared<Files>();
  PrefabFactory factory_{context_, files_};
};

TEST_F(PrefabFactoryTest, SampleModelsGiveOneMeshPerTrianglePrimitive) {
  // box.obj's faces are quads, of which the OBJ parser takes the first three corners: the
  // counts come from its "f" lines. BoxTextured.gltf: one node naming one mesh whose one triangle
  // primitive has 24 vertices and 36 indices.
  std::istringstream lines(files_->files["box.obj"]);
  // A corner is the whole index token of an "f" line. Corners with the same token share a vertex,
  // so the size of this set is the expected vertex count.
  std::set<std::string> corners;
  int faces = 0;
  for (std::string line; std::getline(lines, line);) {
    // Searching backwards from position 0 can match only at the start of the line, which makes
    // this a prefix test.
    if (line.rfind("f ", 0) != 0) continue;
    ++faces;
    std::istringstream fields(line.substr(2));
    for (int i = 0; i < 3; ++i) {
      std::string corner;
      fields >> corner;
      corners.insert(corner);
    }
  }
  auto box = meshesOf<model::ObjPrefab>("box.obj");
  ASSERT_EQ(box.size(), 1u);
  EXPECT_EQ(faces, 6);
  EXPECT_EQ(box[0]->vertexCount, static_cast<int>(corners.size()));
  // Three indices for each of the six faces, 18 in all.
  EXPECT_EQ(box[0]->indexCount, 3 * faces);

  auto textured = meshesOf<model::GltfPrefab>("BoxTextured.glb");
  ASSERT_EQ(textured.size(), 1u);
  EXPECT_EQ(textured[0]->vertexCount, 24);
  EXPECT_EQ(textured[0]->indexCount, 36);
  EXPECT_EQ(textured[0]->vertexStreams.count(renderer::LayoutField::kNormal), 1u);
  EXPECT_EQ(textured[0]->vertexStreams.count(renderer::LayoutField::kTexCoords0), 1u);

  // Only the expected exception type is caught; another one would leave the body and fail the
  // test. The message is checked too, so that a refusal for a different reason does not pass.
  try {
    meshesOf<model::GltfPrefab>("package.glb");
    ADD_FAILURE() << "the package's own container was accepted";
  } catch (const plimo::model::gltf::GltfJsonLoadBinaryException& error) {
    EXPECT_NE(std::string(error.what()).find("Binary Buffer data size mismatch"), std::string::npos)
        << error.what();
  }
}

TEST_F(PrefabFactoryTest, NodesAreVisitedByIdentifierAndMeshesInListOrder) {
  auto meshes = meshesOf<model::GltfPrefab>("hand.glb");
  std::vector<int> types;
  for (const auto& mesh : meshes) types.push_back(mesh->primitiveType);
  // a: "one" (fan); b: "two" (triangles, strip).
  EXPECT_EQ(types, (std::vector<int>{2, 0, 1}));
}

TEST_F(PrefabFactoryTest, AReadErrorGivesOneFallbackMeshAndAMissingFileNoneWithAWarning) {
  for (auto meshes :
       {meshesOf<model::ObjPrefab>("broken"), meshesOf<model::GltfPrefab>("broken")}) {
    // The fallback is recognised by its single vertex stream, positions only.
    ASSERT_EQ(meshes.size(), 1u);
    EXPECT_EQ(meshes[0]->vertexStreams.size(), 1u);
    EXPECT_EQ(meshes[0]->vertexStreams.count(renderer::LayoutField::kPosition), 1u);
  }
  // A function rather than a stored list, because the log is read again after more loads.
  const auto warnings = [this] {
    std::vector<std::string> texts;
    for (const auto& line : logger_.lines) {
      if (line.level == platform::LogLevel::Warning) texts.push_back(line.text);
    }
    return texts;
  };
  // Has to come before the missing files are asked for: it shows that a read error is not logged
  // as a warning.
  EXPECT_TRUE(warnings().empty());
  EXPECT_TRUE(meshesOf<model::ObjPrefab>("missing.obj").empty());
  EXPECT_TRUE(meshesOf<model::GltfPrefab>("missing.glb").empty());
  EXPECT_EQ(warnings(),
            (std::vector<std::string>{"Model file not found in the effect: missing.obj",
                                      "Model file not found in the effect: missing.glb"}));
}

TEST_F(PrefabFactoryTest, AnUpdateToAMissingFileKeepsGltfMeshesAndEmptiesObjOnes) {
  model::GltfPrefab gltf;
  gltf.fileName = "hand.glb";
  model::ObjPrefab obj;
  obj.fileName = "box.obj";
  auto gltfMeshes = factory_.getMeshes(gltf, config_);
  auto objMeshes = factory_.getMeshes(obj, config_);
  // A copy of the list holding the same meshes. Comparing it later proves they were kept, not
  // rebuilt alike.
  const auto kept = gltfMeshes;
  gltf.fileName = "missing";
  obj.fileName = "missing";
  // The file names have changed but the set of changed properties is empty, so no reload may
  // happen. The set decides, not the prefab's current values.
  factory_.updateMeshes(gltf, config_, gltfMeshes, {});
  factory_.updateMeshes(obj, config_, objMeshes, {});
  EXPECT_EQ(objMeshes.size(), 1u);  // nothing changed
  factory_.updateMeshes(gltf, config_, gltfMeshes,
                        {model::propertyIdOf(model::ids::kGltfPrefab, "fileName")});
  factory_.updateMeshes(obj, config_, objMeshes,
                        {model::propertyIdOf(model::ids::kObjPrefab, "fileName")});
  EXPECT_EQ(gltfMeshes, kept);
  EXPECT_TRUE(objMeshes.empty());

  // Keeping the old meshes must not block later updates: a file that exists replaces the three
  // meshes with one.
  gltf.fileName = "BoxTextured.glb";
  factory_.updateMeshes(gltf, config_, gltfMeshes,
                        {model::propertyIdOf(model::ids::kGltfPrefab, "fileName")});
  EXPECT_EQ(gltfMeshes.size(), 1u);
}

TEST_F(PrefabFactoryTest, TheMappingBuildsOncePerIdentifierAndStoresExchanges) {
  // The pointer has no owner behind it, so it never deletes factory_, which is a member of the
  // fixture and outlives the mapping.
  auto factory = std::shared_ptr<IPrefabProvider>(std::shared_ptr<void>(), &factory_);
  PrefabMapping mapping(logger_, factory);
  model::GltfPrefab prefab;
  prefab.identifier = "p";
  prefab.fileName = "missing";
  EXPECT_TRUE(mapping.getMeshes(prefab, config_).empty());
  EXPECT_TRUE(mapping.getMeshes(prefab, config_).empty());
  // Two requests, one open: an empty list is remembered like any other result.
  EXPECT_EQ(files_->opened, 1);
  model::ObjPrefab twin;  // same identifier: the same entry
  twin.identifier = "p";
  MeshList stored = meshesOf<model::ObjPrefab>("box.obj");
  // Noted before store(), which leaves the caller's list empty.
  const auto mesh = stored[0];
  mapping.store(prefab, stored);
  EXPECT_TRUE(stored.empty());
  ASSERT_EQ(mapping.getMeshes(twin, config_).size(), 1u);
  EXPECT_EQ(mapping.getMeshes(twin, config_)[0], mesh);
  // The entry goes by identifier, so the new file name takes effect only once the stored list has
  // been dropped.
  mapping.remove(prefab);
  prefab.fileName = "hand.glb";
  EXPECT_EQ(mapping.getMeshes(prefab, config_).size(), 3u);
  EXPECT_THROW(PrefabMapping(logger_, nullptr), InvariantException);
  EXPECT_THROW(PrefabFactory(context_, nullptr), InvariantException);
}

// Every outcome of hostile bytes is a list, the fallback or one of the documented exceptions.
struct Outcome {
  // Counts any returned list, be it empty, the fallback or real meshes.
  int lists = 0;
  int refused = 0;
};

// Returns void because the fatal checks inside need it, hence the counters passed by reference. A
// failed check leaves early and counts nothing.
template <typename Prefab>
void feed(PrefabFactory& factory, Files& files, const renderer::Config& config,
          const std::string& bytes, Outcome& outcome) {
  // Overwrites the previous input under the same name, so only one altered file is held at a time.
  files.files["hostile"] = bytes;
  Prefab prefab;
  prefab.fileName = "hostile";
  try {
    auto meshes = factory.getMeshes(prefab, config);
    for (const auto& mesh : meshes) ASSERT_NE(mesh, nullptr);
    ++outcome.lists;
  } catch (const std::bad_alloc&) {
    FAIL() << "allocation from a forged count";
  } catch (const std::runtime_error&) {
    // The glTF reader's, JSON parser's, mesh builder's and OBJ parser's errors.
    ++outcome.refused;
  } catch (const InvariantException&) {
    ++outcome.refused;
  }
}

TEST_F(PrefabFactoryTest, TruncationsAndMutationsNeverCrash) {
  struct Input {
    std::string name;
    bool gltf;
  };
  for (const Input& input : {Input{"box.obj", false}, Input{"BoxTextured.glb", true}}) {
    // A copy to cut and edit, so the provider's own file stays whole.
    const std::string original = files_->files[input.name];
    Outcome outcome;
    // The prefab type is a compile-time choice, so the run-time flag is turned into one of two
    // instantiations here.
    auto run = [&](const std::string& bytes) {
      if (input.gltf) {
        feed<model::GltfPrefab>(factory_, *files_, config_, bytes, outcome);
      } else {
        feed<model::ObjPrefab>(factory_, *files_, config_, bytes, outcome);
      }
    };
    // Runs every proper prefix, from the empty file to one byte short of the whole.
    for (size_t length = 0; length < original.size(); ++length) run(original.substr(0, length));
    // A fixed seed repeats the same edits on each run, so a failure can be reproduced. Plain
    // remainders are used because the standard distributions may differ between libraries.
    std::mt19937 random(20261227);
    for (int i = 0; i < 2000; ++i) {
      std::string bytes = original;
      // One to eight edits, which may hit the same byte more than once.
      const int edits = 1 + static_cast<int>(random() % 8);
      for (int e = 0; e < edits; ++e) {
        const size_t at = random() % bytes.size();
        // Three kinds of edit: a random byte, one flipped bit, or up to four bytes of 0xff. The
        // last kind stops at the end of the data, so at size - 2 it writes two bytes.
        switch (random() % 3) {
          case 0:
            bytes[at] = static_cast<char>(random());
            break;
          case 1:
            bytes[at] = static_cast<char>(bytes[at] ^ (1 << (random() % 8)));
            break;
          default:
            // Forge a 32-bit count or offset.
            for (size_t k = at; k < std::min(bytes.size(), at + 4); ++k) bytes[k] = '\xff';
            break;
        }
      }
      run(bytes);
    }
    // Both counters must move for each model. Otherwise the edits would have tested only the
    // refusals or only the successful loads.
    EXPECT_GT(outcome.refused, 0) << input.name;
    EXPECT_GT(outcome.lists, 0) << input.name;
  }
}

}  // namespace
}  // namespace plimo::fx

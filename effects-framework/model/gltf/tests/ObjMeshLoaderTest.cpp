// The OBJ mesh loader: real OBJ files read through to the streams, the layout step (which streams
// the gathered geometry gets, what they hold), and geometry that does not fit its vertex count.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "effects-framework/common/InvariantException.h"
#include "effects-framework/model/gltf/ObjMeshLoader.h"
#include "effects-framework/model/gltf/tests/GltfTestSupport.h"
#include "effects-framework/model/gltf/tests/RenderDataContents.h"
#include "effects-framework/platform/io/FileInputStream.h"
#include "testing/glrecorder/RendererTest.h"

namespace plimo::renderer {
namespace {

using ::testing::ElementsAre;
using testing::floatsOf;
using testing::indicesOf;
using testing::semanticsOf;

class ObjMeshLoaderTest : public ::testing::Test {
 protected:
  // A loader whose reader hands back `geometry` and keeps the stream it was given.
  ObjMeshLoader loaderOf(ObjGeometry geometry) {
    // The lambda copies `geometry` but captures the fixture by pointer, so the loader must not
    // outlive the fixture.
    return ObjMeshLoader(context, [this, geometry](platform::IInputStream& stream) {
      readStream = &stream;
      return geometry;
    });
  }

  testsupport::RecordingLogger logger;
  plimo::gl::GlContext glContext;
  // Built from `glContext` and `logger`, so it must stay declared after both: members are
  // initialised in declaration order.
  RenderContext context{glContext, logger};
  Config config;
  platform::IInputStream* readStream = nullptr;
};

// The OBJ text here is never parsed, because the reader is replaced. The expected values come from
// the ObjGeometry literal: vertex count, positions, texture coordinates, normals, indices.
TEST_F(ObjMeshLoaderTest, PositionsAndFacesOnlyGiveOnePositionStream) {
  model::gltf::testing::MemoryInputStream stream("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  const auto data =
      loaderOf({3, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {}, {}, {0, 1, 2}}).load(stream, config);
  EXPECT_EQ(readStream, &stream);
  EXPECT_EQ(semanticsOf(*data), (std::vector<int>{0}));
  EXPECT_THAT(floatsOf(*data, LayoutField::kPosition), ElementsAre(0, 0, 0, 1, 0, 0, 0, 1, 0));
  EXPECT_EQ(data->vertexCount, 3);
  EXPECT_EQ(data->indexCount, 3);
  EXPECT_EQ(data->primitiveType, 0);
}

// A file on disk holding `text`, removed with the fixture.
class ObjFileLoadTest : public ObjMeshLoaderTest {
 protected:
  ~ObjFileLoadTest() override { std::remove(path.c_str()); }
  std::shared_ptr<RenderData> loadFile(const std::string& text) {
    // The temporary ofstream closes at the end of this statement, so the text is flushed to disk
    // before FileInputStream opens the path.
    std::ofstream(path, std::ios::binary) << text;
    platform::FileInputStream stream(path);
    // No reader is passed here, unlike in loaderOf, so the loader's own OBJ parsing runs.
    return ObjMeshLoader(context).load(stream, config);
  }
  // The process id keeps test processes running side by side from overwriting each other's file.
  std::string path = ::testing::TempDir() + "obj_loader_" + std::to_string(::getpid()) + ".obj";
};

// The faces name six corners but only four different v/vt/vn triples, so corners with the same
// triple must share a vertex: 4 vertices, 6 indices. The single normal is repeated for each
// vertex, giving 12 floats.
TEST_F(ObjFileLoadTest, AnObjFileReachesTheStreams) {
  const auto data = loadFile(
      "# a textured square\no square\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
      "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvn 0 0 1\ns off\n"
      "f 1/1/1 2/2/1 3/3/1\nf 1/1/1 3/3/1 4/4/1\n");
  EXPECT_EQ(semanticsOf(*data), (std::vector<int>{0, 1, 6}));
  EXPECT_EQ(data->vertexCount, 4);
  EXPECT_EQ(data->indexCount, 6);
  EXPECT_THAT(indicesOf(*data), ElementsAre(0, 1, 2, 0, 2, 3));
  EXPECT_THAT(floatsOf(*data, LayoutField::kPosition),
              ElementsAre(0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0));
  EXPECT_THAT(floatsOf(*data, LayoutField::kTexCoords0), ElementsAre(0, 0, 1, 0, 1, 1, 0, 1));
  EXPECT_THAT(floatsOf(*data, LayoutField::kNormal),
              ElementsAre(0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1));
}

TEST_F(ObjFileLoadTest, MalformedFilesFailWithoutARenderData) {
  const std::string triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
  // In order: a position index past the three vertices, index 0 where OBJ counts from 1, normal 2
  // where one is defined, and a line of 40000 characters that is no OBJ statement.
  for (const std::string& text :
       {triangle + "f 1 2 9\n", triangle + "f 0 1 2\n", triangle + "vn 0 0 1\nf 1//1 2//2 3//1\n",
        "v 0 0 0\n" + std::string(40000, 'x') + "\n"}) {
    // Only the first 60 characters are printed, which keeps the 40000-character line out of a
    // failure message.
    EXPECT_THROW(loadFile(text), std::runtime_error) << text.substr(0, 60);
  }
}

TEST_F(ObjMeshLoaderTest, TextureCoordinatesAndNormalsGetStreamsOfTheirOwn) {
  const ObjGeometry geometry{4,
                             {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0},
                             {0, 0, 1, 0, 1, 1, 0, 1},
                             {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1},
                             {0, 1, 2, 0, 2, 3}};
  // Calls build directly, so the stub reader and its empty geometry are never used.
  const auto data = loaderOf({}).build(geometry, config);
  EXPECT_EQ(semanticsOf(*data), (std::vector<int>{0, 1, 6}));
  EXPECT_THAT(floatsOf(*data, LayoutField::kTexCoords0), ElementsAre(0, 0, 1, 0, 1, 1, 0, 1));
  EXPECT_EQ(floatsOf(*data, LayoutField::kNormal).size(), 12u);
  EXPECT_EQ(data->indexCount, 6);
}

TEST_F(ObjMeshLoaderTest, NoFacesGiveNoIndices) {
  const auto data = loaderOf({}).build({0, {}, {}, {}, {}}, config);
  EXPECT_EQ(data->indexCount, 0);
  EXPECT_EQ(data->vertexCount, 0);
}

// One vertex takes 3 position floats, yet the first geometry brings 6. In the second, 3 vertices
// allow indices 0 to 2, so index 3 is one too far.
TEST_F(ObjMeshLoaderTest, GeometryThatDoesNotFitItsVertexCountIsRejected) {
  const ObjGeometry tooManyPositions{1, {0, 0, 0, 1, 1, 1}, {}, {}, {0}};
  EXPECT_THROW(loaderOf({}).build(tooManyPositions, config), InvariantException);
  const ObjGeometry indexPastVertices{3, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {}, {}, {0, 1, 3}};
  EXPECT_THROW(loaderOf({}).build(indexPastVertices, config), InvariantException);
}

}  // namespace
}  // namespace plimo::renderer

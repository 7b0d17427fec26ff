// The OBJ mesh loader's layout step: which streams the gathered geometry gets, what they hold, and
// geometry whose arrays or indices do not fit its vertex count.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "effects-framework/common/InvariantException.h"
#include "effects-framework/model/gltf/ObjMeshLoader.h"
#include "effects-framework/model/gltf/tests/GltfTestSupport.h"
#include "effects-framework/model/gltf/tests/RenderDataContents.h"
#include "testing/glrecorder/RendererTest.h"

namespace plimo::renderer {
namespace {

using ::testing::ElementsAre;
using testing::floatsOf;
using testing::semanticsOf;

class ObjMeshLoaderTest : public ::testing::Test {
 protected:
  // A loader whose reader hands back `geometry` and keeps the stream it was given.
  ObjMeshLoader loaderOf(ObjGeometry geometry) {
    return ObjMeshLoader(context, [this, geometry](platform::IInputStream& stream) {
      readStream = &stream;
      return geometry;
    });
  }

  testsupport::RecordingLogger logger;
  plimo::gl::GlContext glContext;
  RenderContext context{glContext, logger};
  Config config;
  platform::IInputStream* readStream = nullptr;
};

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

TEST_F(ObjMeshLoaderTest, TextureCoordinatesAndNormalsGetStreamsOfTheirOwn) {
  const ObjGeometry geometry{4,
                             {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0},
                             {0, 0, 1, 0, 1, 1, 0, 1},
                             {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1},
                             {0, 1, 2, 0, 2, 3}};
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

TEST_F(ObjMeshLoaderTest, GeometryThatDoesNotFitItsVertexCountIsRejected) {
  const ObjGeometry tooManyPositions{1, {0, 0, 0, 1, 1, 1}, {}, {}, {0}};
  EXPECT_THROW(loaderOf({}).build(tooManyPositions, config), InvariantException);
  const ObjGeometry indexPastVertices{3, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {}, {}, {0, 1, 3}};
  EXPECT_THROW(loaderOf({}).build(indexPastVertices, config), InvariantException);
}

}  // namespace
}  // namespace plimo::renderer

/*
 * Drives a face mesh shape over a four-vertex model and reads its vertex streams back as floats.
 * Tracked faces supply positions through updateGeometry(), selectIndexSet() chooses the triangles
 * and the vertices that count for the bounding box, and a deformation mesh supplies offsets
 * matched by texture coordinates. The fixture's model and context are shared, but the shape
 * remembers the last face it took, so cases that need a clean start build their own. A final test
 * covers the geometry builder on its own.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "effects-framework/common/InvariantException.h"
#include "effects-framework/scene/IRenderShapeVisitor.h"
#include "effects-framework/scene/face/FaceMeshShape.h"
#include "effects-framework/scene/tests/ShapeSlots.h"
#include "testing/glrecorder/Geometry.h"
#include "testing/glrecorder/RendererTest.h"
#include "testing/recorders/SoftErrorRecorder.h"

namespace plimo::scene {
namespace {

using renderer::ElementStream;
using renderer::IndexStream;
using renderer::LayoutField;
using renderer::RenderData;
using renderer::VertexStream;

// A small model: four vertices on a square; set 0 uses all four, set 2 only the first three.
const float kPositions[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 5};
// The coordinates differ between vertices by 0.8 on at least one axis, far beyond the matching
// tolerance tested below, so each vertex can be matched unambiguously.
const float kTexCoords[] = {0.1f, 0.1f, 0.9f, 0.1f, 0.9f, 0.9f, 0.1f, 0.9f};
const float kNormals[] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
const uint16_t kSet0[] = {0, 1, 2, 0, 2, 3};
const uint16_t kSet1[] = {0, 2, 3};
const uint16_t kSet2[] = {0, 1, 2, 2, 1, 0};
const uint16_t kSet3[] = {1, 2, 3};

class FaceMeshShapeTest : public ::testing::Test {
 protected:
  // The x value is the offset plus the vertex number, so a position read back tells which tracked
  // vertex it came from. The timestamp serves as the record's identifier.
  tracking::FaceVO face(int64_t timestamp, float offset) {
    tracking::FaceVO f;
    for (size_t i = 0; i < f.vertices.size(); ++i) {
      f.vertices[i] = {offset + static_cast<float>(i), offset, offset};
    }
    f.brightness = 0.75f;
    f.timestamp = timestamp;
    return f;
  }

  // Reads the whole stream as floats, so it fits streams that hold just this one attribute. A
  // missing stream makes at() throw and fails the test.
  std::vector<float> floats(const RenderData& data, LayoutField::Semantic s) {
    const auto& bytes = data.vertexStreams.at(s).getData();
    std::vector<float> values(bytes.size() / sizeof(float));
    std::memcpy(values.data(), bytes.data(), bytes.size());
    return values;
  }

  // A deformed copy with separate position and texture-coordinate streams.
  std::shared_ptr<RenderData> deformed(const std::vector<float>& uvs,
                                       const std::vector<float>& positions) {
    return testsupport::makeGeometry(context, 0, positions, {}, 3, false, uvs);
  }

  testsupport::RecordingLogger logger;
  plimo::gl::GlContext glContext;
  renderer::RenderContext context{glContext, logger};
  // The arguments are pointer ranges over the arrays above: positions, texture coordinates,
  // normals, then index sets 0 to 3. The model must be declared before the shape, which receives
  // its address.
  fx::TarvexHelper model{{std::begin(kPositions), std::end(kPositions)},
                         {std::begin(kTexCoords), std::end(kTexCoords)},
                         {std::begin(kNormals), std::end(kNormals)},
                         {std::begin(kSet0), std::end(kSet0)},
                         {std::begin(kSet1), std::end(kSet1)},
                         {std::begin(kSet2), std::end(kSet2)},
                         {std::begin(kSet3), std::end(kSet3)}};
  FaceMeshShape shape{context, renderer::Config{false, false}, &model};
};

// Texture coordinates and normals are filled from the model at construction, whereas the positions
// stay at zero and there is nothing to draw until an index set and a face arrive.
TEST_F(FaceMeshShapeTest, StartsWithZeroPositionsAndNoIndices) {
  const RenderData& data = *shape.getRenderData();
  EXPECT_EQ(data.vertexCount, 4);
  EXPECT_EQ(data.indexCount, 0);
  EXPECT_EQ(floats(data, LayoutField::kPosition), std::vector<float>(12, 0.0f));
  EXPECT_EQ(floats(data, LayoutField::kTexCoords0),
            std::vector<float>(std::begin(kTexCoords), std::end(kTexCoords)));
  EXPECT_EQ(floats(data, LayoutField::kNormal),
            std::vector<float>(std::begin(kNormals), std::end(kNormals)));
  testgeometry::ShapeSlots visitor;
  shape.accept(visitor);
  EXPECT_EQ(visitor.slots, std::vector<int>{2});
}

TEST_F(FaceMeshShapeTest, ASmallModelTakesOnlyTheTrackedVerticesThatFit) {
  shape.selectIndexSet(0);
  // Four vertices are taken from the longer tracked list: x runs from 10 to 13, while y and z
  // equal the offset.
  shape.updateGeometry(face(7, 10.0f));
  EXPECT_EQ(floats(*shape.getRenderData(), LayoutField::kPosition),
            (std::vector<float>{10, 10, 10, 11, 10, 10, 12, 10, 10, 13, 10, 10}));
  // The same record is not taken twice; a new one is.
  shape.updateGeometry(face(7, 20.0f));
  // Identifier 7 was already taken, so the offset of 20 is ignored and x stays at 10.
  EXPECT_EQ(floats(*shape.getRenderData(), LayoutField::kPosition)[0], 10.0f);
  shape.updateGeometry(face(8, 20.0f));
  EXPECT_EQ(floats(*shape.getRenderData(), LayoutField::kPosition)[0], 20.0f);
}

// The box covers just the vertices the chosen set uses. With offset 20, set 0 reaches vertex 3 and
// gives 23, but set 2 stops at vertex 2 and gives 22 although it also has six indices. Type 7 is
// unknown and falls back to set 1, with three indices.
TEST_F(FaceMeshShapeTest, IndexSetsAndTheBoxOfTheirVertices) {
  struct Case {
    int type;
    int count;
    float maxX;
  };
  for (const Case& c : {Case{0, 6, 23}, Case{2, 6, 22}, Case{3, 3, 23}, Case{7, 3, 23}}) {
    // A new shape for each case, because a shared one would ignore identifier 1 after the first
    // round.
    FaceMeshShape s(context, renderer::Config{false, false}, &model);
    s.selectIndexSet(c.type);
    s.updateGeometry(face(1, 20.0f));
    EXPECT_EQ(s.getRenderData()->indexCount, c.count) << c.type;
    EXPECT_EQ(s.getBoundingBox().max.x, c.maxX) << c.type;
  }
  // A face record with identifier 0 is never taken: the model's own positions stay.
  FaceMeshShape s(context, renderer::Config{false, false}, &model);
  s.selectIndexSet(0);
  s.updateGeometry(face(0, 20.0f));
  // The z of 5 belongs to model vertex 3 alone. The update does have an effect even though the
  // face is refused: the initial zeros give way to the model's positions.
  EXPECT_EQ(s.getBoundingBox().max, glm::vec3(1.0f, 1.0f, 5.0f));
  EXPECT_EQ(floats(*s.getRenderData(), LayoutField::kPosition),
            std::vector<float>(std::begin(kPositions), std::end(kPositions)));
}

// An offset is the deformed position minus the model position of the vertex with the same texture
// coordinates; a model vertex without a match gets zero.
TEST_F(FaceMeshShapeTest, DeformationOffsetsMatchVerticesByTextureCoordinates) {
  const std::vector<float> uvs(std::begin(kTexCoords), std::end(kTexCoords));
  const std::vector<float> same(std::begin(kPositions), std::end(kPositions));
  // The mesh is destroyed at the end of this statement, so the offsets must be worked out during
  // the call and the pointer must not be used later.
  shape.setDeformationMesh(deformed(uvs, same).get());
  EXPECT_EQ(floats(*shape.getRenderData(), LayoutField::kOffset), std::vector<float>(12, 0.0f));

  // Vertex order differs; one coordinate is off by 0.5e-4 (matches), one by 2e-4 (does not).
  const std::vector<float> shuffledUvs = {0.9f, 0.9f, 0.1f + 0.5e-4f, 0.1f, 0.1f, 0.9f + 2e-4f};
  // The first vertex matches model vertex 2: (1, 1, 3) minus (1, 1, 0) gives (0, 0, 3). The second
  // matches model vertex 0 and gives (0, 0, 2). The third lies just too far from model vertex 3,
  // which would otherwise get (0, 0, 4). Model vertex 1 has no counterpart.
  const std::vector<float> moved = {1, 1, 3, 0, 0, 2, 0, 1, 9};
  shape.setDeformationMesh(deformed(shuffledUvs, moved).get());
  const std::vector<float> expected = {0, 0, 2, 0, 0, 0, 0, 0, 3, 0, 0, 0};
  const std::vector<float> actual = floats(*shape.getRenderData(), LayoutField::kOffset);
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(actual[i], expected[i], 1e-6f) << i;

  // Passing null keeps the previous offsets, here the z of vertex 0; going back to zero takes
  // clearDeformation().
  shape.setDeformationMesh(nullptr);
  EXPECT_NEAR(floats(*shape.getRenderData(), LayoutField::kOffset)[2], 2.0f, 1e-6f);
  shape.clearDeformation();
  EXPECT_EQ(floats(*shape.getRenderData(), LayoutField::kOffset), std::vector<float>(12, 0.0f));
}

TEST_F(FaceMeshShapeTest, DeformationMeshesPastSixteenBitVertexNumbersTakeTheirOwnPositions) {
  // Vertex 65536 matches model vertex 2; every vertex before it matches nothing.
  constexpr size_t kCount = 65537;
  // The filler coordinate 0.5 is 0.4 away from the model's 0.1 and 0.9, so none of these vertices
  // can match.
  std::vector<float> uvs(kCount * 2, 0.5f);
  std::vector<float> positions(kCount * 3, 100.0f);
  uvs[2 * 65536] = 0.9f;
  uvs[2 * 65536 + 1] = 0.9f;
  positions[3 * 65536] = 1;
  positions[3 * 65536 + 1] = 1;
  positions[3 * 65536 + 2] = 7;
  // Cut to 16 bits, 65536 becomes 0. Vertex 2 would then take the filler position 100 and get (99,
  // 99, 100) instead of (0, 0, 7).
  shape.setDeformationMesh(deformed(uvs, positions).get());
  const std::vector<float> expected = {0, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0};
  EXPECT_EQ(floats(*shape.getRenderData(), LayoutField::kOffset), expected);
}

TEST_F(FaceMeshShapeTest, DeformationMeshesOfAnotherFormatAreRefused) {
  // Positions and texture coordinates interleaved in one stream, as a glTF loader may make them.
  auto mesh = deformed({0.1f, 0.1f}, {0, 0, 1});
  ElementStream::ElementLayout both;
  both.add(VertexStream::PosField(3));
  both.add(VertexStream::TexCoordField(0, 2));
  // The old stream has to go first, since try_emplace does nothing when the key already exists.
  mesh->vertexStreams.erase(LayoutField::kPosition);
  auto& stream = mesh->vertexStreams
                     .try_emplace(LayoutField::kPosition, context, both, false,
                                  renderer::BufferObject::Usage{})
                     .first->second;
  // Makes room for the single vertex before its position is written.
  stream.resize(1);
  const float xyz[] = {0, 0, 1};
  stream.putFloat(LayoutField::kPosition, xyz, 0, 0, 1);
  // Caught by hand so that the message can be compared too; reaching ADD_FAILURE means that
  // nothing was thrown.
  try {
    shape.setDeformationMesh(mesh.get());
    ADD_FAILURE() << "no exception";
  } catch (const InvariantException& e) {
    EXPECT_STREQ(e.what(), "Expecting non-interleaved vertex attribute streams");
  }
  // The refused mesh must leave no partial offsets behind.
  EXPECT_EQ(floats(*shape.getRenderData(), LayoutField::kOffset), std::vector<float>(12, 0.0f));
}

// The builder has room for two vertices and is offered three: the first two are copied, the third
// is dropped and one soft error is reported.
TEST(BaseGeometryBuilderTest, AWrongCountIsASoftErrorAndCopiesWhatFits) {
  testsupport::SoftErrorRecorder softErrors;
  BaseGeometryBuilder builder(2);
  const float three[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  builder.initializePositions(three, 3);
  EXPECT_EQ(builder.getPositions(), (std::vector<glm::vec3>{{1, 2, 3}, {4, 5, 6}}));
  const auto reports = softErrors.reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].file, "effects-framework/scene/face/builders/BaseGeometryBuilder");
  // The full signature is compared, so renaming the method or changing its parameter types means
  // updating this text.
  EXPECT_EQ(reports[0].function,
            "virtual void plimo::scene::BaseGeometryBuilder::initializePositions(const float*, "
            "size_t)");
}

}  // namespace
}  // namespace plimo::scene

/*
 * Checks how RenderData splits a requested vertex layout into streams and how computeBoundingBox
 * turns the position stream into a box. The base fixture supplies a context over a GlContext and a
 * recording logger. BoundingBoxTest adds a helper that builds a position stream, fills it and
 * returns its box. The last test places a stream by hand, because the constructor gives each
 * semantic a stream of its own and so cannot produce the mixed layout it needs.
 */
#include <vector>

#include <gtest/gtest.h>

#include "effects-framework/common/InvariantException.h"
#include "effects-framework/renderer/RenderData.h"
#include "testing/glrecorder/RendererTest.h"

namespace plimo::renderer {
namespace {

using Layout = ElementStream::ElementLayout;

Layout layoutOf(std::initializer_list<LayoutField> fields) {
  Layout layout;
  for (const LayoutField& field : fields) layout.add(field);
  return layout;
}

// Construction and the box read only CPU-side data: no GL context needed.
class RenderDataTest : public ::testing::Test {
 protected:
  testsupport::RecordingLogger logger;
  plimo::gl::GlContext glContext;
  // Built from the two members above, so it has to be declared after them: members are initialised
  // in declaration order.
  RenderContext context{glContext, logger};
};

TEST_F(RenderDataTest, BuildsOneSingleFieldStreamPerSemanticInSemanticOrder) {
  const RenderData data(context,
                        layoutOf({VertexStream::WeightField(), VertexStream::TexCoordField(0, 2),
                                  VertexStream::NormalField(), VertexStream::PosField(3),
                                  VertexStream::TexCoordField(0, 3), VertexStream::JointField(),
                                  VertexStream::ColorField(), VertexStream::TexCoordField(3, 2)}),
                        layoutOf({IndexStream::IndexField()}), true, 2);
  // Collected in iteration order, so the comparison below checks the order of the streams as well
  // as which semantics exist.
  std::vector<int> semantics;
  for (const auto& [semantic, stream] : data.vertexStreams) {
    semantics.push_back(semantic);
    ASSERT_EQ(stream.getLayout().getFieldCount(), 1);
    const LayoutField field = stream.getLayout().getField(0);
    EXPECT_EQ(field.getElemSemantic(), semantic);
    EXPECT_EQ(field.getOffset(), 0);
    EXPECT_EQ(stream.getLayout().getStride(), field.byteSize());
    EXPECT_EQ(stream.getElementCount(), 0);
  }
  // Eight fields go in and seven streams come out, because texture-coordinate set 0 is requested
  // twice. Set 3 appears as semantic 4, that is 1 + 3.
  EXPECT_EQ(semantics, (std::vector<int>{0, 1, 4, 5, 6, 10, 11}));
  // The first texture-coordinate field of set 0 wins.
  EXPECT_EQ(data.vertexStreams.at(LayoutField::kTexCoords0).getLayout().getField(0).getElemCount(),
            2);
  ASSERT_NE(data.indexStream, nullptr);
  EXPECT_EQ(data.indexStream->getLayout().getStride(), 2);
  EXPECT_EQ(data.primitiveType, 2);
  EXPECT_TRUE(data.dirty);
  EXPECT_EQ(data.indexCount, 0);
  EXPECT_EQ(data.vertexCount, 0);
  EXPECT_EQ(glContext.glCallCount, 0);  // GL buffers come with the first setupGl
}

TEST_F(RenderDataTest, EmptyVertexLayoutStillHasAnIndexStream) {
  const RenderData data(context, Layout(), layoutOf({IndexStream::IndexField()}), false, 0);
  EXPECT_TRUE(data.vertexStreams.empty());
  EXPECT_NE(data.indexStream, nullptr);
}

class BoundingBoxTest : public RenderDataTest {
 protected:
  math::Box3 boxOf(const std::vector<float>& floats, int components) {
    RenderData data(context, layoutOf({VertexStream::PosField(components)}),
                    layoutOf({IndexStream::IndexField()}), false, 0);
    VertexStream& stream = data.vertexStreams.at(LayoutField::kPosition);
    // The element count is whole vertices: six floats with three components give 6 / 3 = 2. An
    // empty list gives 0, so nothing is copied and the box stays empty.
    stream.resize(static_cast<int>(floats.size()) / components);
    stream.putFloat(LayoutField::kPosition, floats.data(), 0, 0, stream.getElementCount());
    return computeBoundingBox(data);
  }
};

TEST_F(BoundingBoxTest, SpansThePositions) {
  const math::Box3 box = boxOf({1, 2, 3, -1, 0, 5}, 3);
  EXPECT_EQ(box.min, glm::vec3(-1, 0, 3));
  EXPECT_EQ(box.max, glm::vec3(1, 2, 5));
  // The fourth component divides the other three: (2, 4, 6, 2) becomes (1, 2, 3). With a single
  // vertex, min and max coincide.
  const math::Box3 homogeneous = boxOf({2, 4, 6, 2}, 4);
  EXPECT_EQ(homogeneous.min, glm::vec3(1, 2, 3));
  EXPECT_EQ(homogeneous.max, glm::vec3(1, 2, 3));
}

TEST_F(BoundingBoxTest, EmptyWithoutUsablePositions) {
  const math::Box3 empty = math::Box3::empty();
  EXPECT_EQ(boxOf({}, 3).min, empty.min);
  EXPECT_EQ(boxOf({1, 2}, 2).max, empty.max);  // two-component positions are not boxed
  // Here the position stream is missing altogether, while the two cases above have one that is
  // empty or too narrow.
  const RenderData noPositions(context, layoutOf({VertexStream::ColorField()}),
                               layoutOf({IndexStream::IndexField()}), false, 0);
  EXPECT_EQ(computeBoundingBox(noPositions).min, empty.min);
}

TEST_F(BoundingBoxTest, RefusesFloatsThatDoNotMakeWholeVertices) {
  // Positions are read tightly packed: a stream whose elements carry a fourth float holds, for
  // one element, four floats of a three-component position.
  RenderData data(context, Layout(), layoutOf({IndexStream::IndexField()}), false, 0);
  // Constructed in place inside the map, under the key where computeBoundingBox looks for
  // positions. Each element has 3 + 1 floats.
  VertexStream& stream =
      data.vertexStreams
          .try_emplace(LayoutField::kPosition, context,
                       layoutOf({VertexStream::PosField(3), VertexStream::TexCoordField(0, 1)}),
                       false, BufferObject::kDynamic)
          .first->second;
  // One element holds four floats, which leaves a remainder of one when divided by three.
  stream.resize(1);
  try {
    computeBoundingBox(data);
    FAIL();
  } catch (const InvariantException& e) {
    EXPECT_STREQ(e.what(), "PositionStream contains odd amount of data");
  }
  stream.resize(3);  // twelve floats: four whole vertices
  EXPECT_NO_THROW(computeBoundingBox(data));
}

}  // namespace
}  // namespace plimo::renderer

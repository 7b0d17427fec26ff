/*
 * Checks how triangles and vertex positions are read back from render data: the decoding of lists,
 * strips and fans, the refusals and their exact messages, and the bounds on position reads. The
 * fixture builds small geometry whose coordinates encode the vertex number, so a wrong offset or
 * stride shows up as a wrong value. Refusals are compared by exception text, while a position
 * index past the data is expected to give an empty optional instead.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "effects-framework/common/InvariantException.h"
#include "effects-framework/scene/TriangleAccess.h"
#include "testing/glrecorder/Geometry.h"
#include "testing/glrecorder/RendererTest.h"

namespace plimo::scene {
namespace {

using renderer::ElementStream;
using renderer::IndexStream;
using renderer::LayoutField;
using renderer::RenderData;
using renderer::VertexStream;
using Layout = ElementStream::ElementLayout;

Layout layoutOf(std::initializer_list<LayoutField> fields) {
  Layout layout;
  for (const LayoutField& field : fields) layout.add(field);
  return layout;
}

class TriangleAccessTest : public ::testing::Test {
 protected:
  // `vertices` positions (x = vertex number) and the given indices.
  std::shared_ptr<RenderData> make(int primitiveType, const std::vector<short>& indices,
                                   int vertices = 8, int positionComponents = 3) {
    std::vector<float> xyz;
    for (int v = 0; v < vertices; ++v) {
      // Vertex 3 becomes (3, 13, 23): x is the vertex number and component c adds 10 × c, so no
      // two components of a vertex are equal.
      for (int c = 0; c < positionComponents; ++c) xyz.push_back(c == 0 ? v : 10.0f * c + v);
    }
    return testsupport::makeGeometry(context, primitiveType, xyz, indices, positionComponents);
  }

  static std::vector<std::array<uint16_t, 3>> allTriangles(const RenderData& data) {
    std::vector<std::array<uint16_t, 3>> result;
    // The count drives the loop, so a count that is too low loses triangles in the comparison and
    // one that is too high runs into a refusal.
    for (int32_t i = 0; i < countTriangles(data); ++i)
      result.push_back(getTriangleIndices(data, i));
    return result;
  }

  // Returns the refusal's text so that a test can tell one refusal from another. Exceptions of
  // other types are not caught here and fail the test.
  static std::string messageOf(const std::function<void()>& f) {
    try {
      f();
    } catch (const InvariantException& e) {
      return e.what();
    }
    return "no exception";
  }

  testsupport::RecordingLogger logger;
  plimo::gl::GlContext glContext;
  // Built from the two members above, so it has to be declared after them.
  renderer::RenderContext context{glContext, logger};
};

TEST_F(TriangleAccessTest, TrianglesByPrimitiveType) {
  using Tris = std::vector<std::array<uint16_t, 3>>;
  struct Case {
    int type;
    std::vector<short> indices;
    Tris expected;
  };
  // Seven list indices still give two triangles, the odd one being dropped. In a strip the second
  // triangle is {2, 1, 3} and not {1, 2, 3}: swapping the first two keeps the winding the same
  // along the strip.
  const Case cases[] = {
      {0, {0, 1, 2, 3, 4, 5}, Tris{{0, 1, 2}, {3, 4, 5}}},
      {0, {0, 1, 2, 3, 4, 5, 6}, Tris{{0, 1, 2}, {3, 4, 5}}},
      {1, {0, 1, 2, 3, 4}, Tris{{0, 1, 2}, {2, 1, 3}, {2, 3, 4}}},
      {2, {0, 1, 2, 3, 4}, Tris{{0, 1, 2}, {0, 2, 3}, {0, 3, 4}}},
      // Strips and fans shorter than one triangle hold none rather than a negative count.
      {1, {0}, Tris{}},
      {2, {}, Tris{}},
      {0, {}, Tris{}},
  };
  for (const Case& c : cases) {
    auto data = make(c.type, c.indices);
    EXPECT_EQ(allTriangles(*data), c.expected) << "type " << c.type << ", " << c.indices.size();
  }
}

TEST_F(TriangleAccessTest, IndicesAreReadAsUnsigned) {
  // Stored as shorts, -1 has the bits of 65535 and 40000 becomes negative; both must come back as
  // their unsigned 16-bit values.
  auto data = make(0, {-1, 7, static_cast<short>(40000)});
  EXPECT_EQ(getTriangleIndices(*data, 0), (std::array<uint16_t, 3>{65535, 7, 40000}));
}

TEST_F(TriangleAccessTest, RefusalsCarryTheirMessages) {
  // Seven indices hold 7 / 3 = 2 triangles, so triangle 2 is the first refused, although index 6
  // exists.
  auto seven = make(0, {0, 1, 2, 3, 4, 5, 6});
  EXPECT_EQ(messageOf([&] { getTriangleIndices(*seven, 2); }),
            "Retrieving triangle past the storage boundary");
  EXPECT_EQ(messageOf([&] { getTriangleIndices(*seven, -1); }),
            "Retrieving triangle past the storage boundary");
  auto strip = make(1, {0, 1, 2});
  EXPECT_EQ(messageOf([&] { getTriangleIndices(*strip, -2); }),
            "Retrieving triangle past the storage boundary");

  // The index count claims more than the stream holds.
  auto longCount = make(0, {0, 1, 2, 3});
  // A count of 6 lets triangle 1 pass the triangle bound, but it needs indices 3 to 5 and the
  // stream ends after index 3. The read itself must therefore be bounded by the stream.
  longCount->indexCount = 6;
  EXPECT_EQ(getTriangleIndices(*longCount, 0), (std::array<uint16_t, 3>{0, 1, 2}));
  EXPECT_EQ(messageOf([&] { getTriangleIndices(*longCount, 1); }), "Reading past the buffer end");

  auto lines = make(3, {0, 1});
  EXPECT_EQ(messageOf([&] { countTriangles(*lines); }),
            "Cannot count triangles in primitives that don't have them");
  EXPECT_EQ(messageOf([&] { getTriangleIndices(*lines, 0); }),
            "Cannot retrieve triangles from primitives that don't have them");

  auto noIndices = make(0, {0, 1, 2});
  noIndices->indexStream.reset();
  EXPECT_EQ(messageOf([&] { getTriangleIndices(*noIndices, 0); }), "Index stream is null");

  auto flat = make(0, {0, 1, 2}, 3, 2);
  EXPECT_EQ(messageOf([&] { PositionReader reader(*flat); }),
            "Position field element count mismatch. Expected 3");
}

TEST_F(TriangleAccessTest, PositionFieldOfAnotherTypeIsRefused) {
  // Three components, as expected, so that the type is the one thing left to refuse.
  RenderData data(context, layoutOf({LayoutField(LayoutField::kPosition, GL_UNSIGNED_SHORT, 3)}),
                  layoutOf({IndexStream::IndexField()}), false, 0);
  EXPECT_EQ(messageOf([&] { PositionReader reader(data); }),
            "Position field type mismatch. Expected GL_FLOAT");
}

TEST_F(TriangleAccessTest, MissingPositionStreamIsRefused) {
  RenderData data(context, layoutOf({VertexStream::NormalField()}),
                  layoutOf({IndexStream::IndexField()}), false, 0);
  // A caller can ask first; constructing the reader without the stream throws.
  EXPECT_FALSE(hasPositionStream(data));
  EXPECT_EQ(messageOf([&] { PositionReader reader(data); }), "Position stream is missing");
}

TEST_F(TriangleAccessTest, PositionsAreReadInPlaceAndNeverPastTheData) {
  auto data = make(0, {0, 1, 2}, 4);
  const PositionReader reader(*data);
  EXPECT_EQ(reader.position(0), glm::vec3(0.0f, 10.0f, 20.0f));
  EXPECT_EQ(reader.position(3), glm::vec3(3.0f, 13.0f, 23.0f));
  EXPECT_EQ(reader.position(4), std::nullopt);
  EXPECT_EQ(reader.position(65535), std::nullopt);
  // The largest 32-bit index: multiplied by a 12-byte position it would wrap in 32 bits, so it
  // must be refused before that can point back into the data.
  EXPECT_EQ(reader.position(0xffffffffu), std::nullopt);
}

}  // namespace
}  // namespace plimo::scene

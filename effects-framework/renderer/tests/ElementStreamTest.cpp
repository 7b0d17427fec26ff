/*
 * Checks how vertex and index streams lay out, fill and hand over their bytes. A layout gives each
 * field an offset and adds up the stride; resize provides that many zeroed bytes per element. The
 * put methods find a field by its semantic, check type and range, copy into the interleaved
 * elements and mark the buffer object dirty if there is one. setupGl creates that object on its
 * first call and keeps it afterwards. All streams here stay in client memory.
 */
#include <cstring>
#include <functional>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "effects-framework/common/InvariantException.h"
#include "effects-framework/renderer/ElementStream.h"
#include "effects-framework/renderer/IndexStream.h"
#include "effects-framework/renderer/VertexStream.h"
#include "testing/glrecorder/RendererTest.h"

namespace plimo::renderer {
namespace {

using Layout = ElementStream::ElementLayout;

// Streams make no GL call before setupGl, so these tests need no GL context.
class ElementStreamTest : public ::testing::Test {
 protected:
  // Offsets follow from the order of the add calls, so the order of the list matters.
  Layout layoutOf(std::initializer_list<LayoutField> fields) {
    Layout layout;
    for (const LayoutField& field : fields) layout.add(field);
    return layout;
  }

  // Copies the raw bytes instead of casting the pointer, which avoids aliasing trouble. The result
  // makes sense only for layouts made up of float fields.
  std::vector<float> floatsOf(const ElementStream& stream) {
    std::vector<float> floats(stream.getData().size() / sizeof(float));
    std::memcpy(floats.data(), stream.getData().data(), floats.size() * sizeof(float));
    return floats;
  }

  // logger and glContext must be declared before context, which is built from them; members are
  // initialised in this order and destroyed in reverse.
  testsupport::RecordingLogger logger;
  plimo::gl::GlContext glContext;
  RenderContext context{glContext, logger};
};

// Three floats take 12 bytes, two more end at 20 and the four of the colour end at 36, which is
// the stride. An index equal to the field count throws out_of_range, whereas a missing semantic
// throws InvariantException.
TEST_F(ElementStreamTest, LayoutPacksFieldsInOrder) {
  const Layout layout = layoutOf(
      {VertexStream::PosField(3), VertexStream::TexCoordField(0, 2), VertexStream::ColorField()});
  ASSERT_EQ(layout.getFieldCount(), 3);
  EXPECT_EQ(layout.getField(0).getOffset(), 0);
  EXPECT_EQ(layout.getField(1).getOffset(), 12);
  EXPECT_EQ(layout.getField(2).getOffset(), 20);
  EXPECT_EQ(layout.getStride(), 36);
  EXPECT_THROW(layout.getField(3), std::out_of_range);
  EXPECT_EQ(layout.getFieldBySemantic(LayoutField::kColor).getOffset(), 20);
  try {
    layout.getFieldBySemantic(LayoutField::kNormal);
    FAIL();
  } catch (const InvariantException& e) {
    EXPECT_STREQ(e.what(), "Field with requested semantic not found");
  }
}

// GL_BYTE adds no size, so the position field behind it also starts at 0 and the stride is just
// its two floats, 8 bytes.
TEST_F(ElementStreamTest, FieldOfAnUnknownTypeTakesNoBytes) {
  const Layout layout =
      layoutOf({LayoutField(LayoutField::kOffset, GL_BYTE, 3), VertexStream::PosField(2)});
  EXPECT_EQ(layout.getField(1).getOffset(), 0);
  EXPECT_EQ(layout.getStride(), 8);
}

// For texture coordinates the first argument selects the semantic and the second the number of
// floats. Offsets are 0 here because a field gets its place only when a layout adds it.
TEST_F(ElementStreamTest, FieldMakers) {
  struct Case {
    LayoutField field;
    LayoutField::Semantic semantic;
    GLenum type;
    int count;
  };
  const Case cases[] = {
      {VertexStream::PosField(4), LayoutField::kPosition, GL_FLOAT, 4},
      {VertexStream::TexCoordField(2, 3), LayoutField::kTexCoords2, GL_FLOAT, 3},
      {VertexStream::ColorField(), LayoutField::kColor, GL_FLOAT, 4},
      {VertexStream::NormalField(), LayoutField::kNormal, GL_FLOAT, 3},
      {VertexStream::OffsetField(), LayoutField::kOffset, GL_FLOAT, 3},
      {IndexStream::IndexField(), LayoutField::kIndex, GL_UNSIGNED_SHORT, 1},
      {VertexStream::ConstantIndexField(), LayoutField::kConstantIndex, GL_UNSIGNED_SHORT, 1},
      {VertexStream::JointField(), LayoutField::kJoint, GL_FLOAT, 4},
      {VertexStream::WeightField(), LayoutField::kWeight, GL_FLOAT, 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.field.getElemSemantic(), c.semantic);
    EXPECT_EQ(c.field.getElemType(), c.type);
    EXPECT_EQ(c.field.getElemCount(), c.count);
    EXPECT_EQ(c.field.getOffset(), 0);
  }
}

TEST_F(ElementStreamTest, PutFloatCopiesFromTheSourceStartIntoSingleAndWideElements) {
  const std::vector<float> src = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  VertexStream single(context, layoutOf({VertexStream::PosField(3)}), false,
                      BufferObject::kDynamic);
  single.resize(2);
  // The three numbers are the first source element, the first destination element and the count.
  // Source element 2 of a three-float field begins at float 6.
  single.putFloat(LayoutField::kPosition, src.data(), 2, 0, 2);
  EXPECT_EQ(floatsOf(single), (std::vector<float>{6, 7, 8, 9, 10, 11}));

  VertexStream wide(context,
                    layoutOf({VertexStream::TexCoordField(0, 2), VertexStream::PosField(3)}), false,
                    BufferObject::kDynamic);
  wide.resize(2);
  // The source is packed for this field alone and advances by 3 floats, while the destination
  // advances by the whole stride of 5 and leaves the texture coordinates untouched.
  wide.putFloat(LayoutField::kPosition, src.data(), 2, 0, 2);
  EXPECT_EQ(floatsOf(wide), (std::vector<float>{0, 0, 6, 7, 8, 0, 0, 9, 10, 11}));
  // Writes source element 0, the floats 0 and 1, into element 1 at floats 5 and 6.
  wide.putFloat(LayoutField::kTexCoords0, src.data(), 0, 1, 1);
  EXPECT_EQ(floatsOf(wide), (std::vector<float>{0, 0, 6, 7, 8, 0, 1, 9, 10, 11}));
}

// An element is two floats and one short, 10 bytes, and the stream holds three of them. Every
// refused write must throw before the first byte is copied.
TEST_F(ElementStreamTest, PutRefusesBadWritesAndLeavesTheDataAlone) {
  VertexStream stream(context,
                      layoutOf({VertexStream::PosField(2), VertexStream::ConstantIndexField()}),
                      false, BufferObject::kDynamic);
  stream.resize(3);
  // A copy, not a reference, so that it can be compared after each attempt.
  const std::vector<uint8_t> before = stream.getData();
  const float floats[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const short shorts[4] = {1, 2, 3, 4};
  struct Case {
    const char* what;
    std::function<void()> write;
    const char* message;
  };
  // Checking only the end of the range would not be enough: start -1 with count 2 ends at 1, and
  // start 1 with count -1 ends at 0, both within the three elements. Start 2147483647 plus 1 does
  // not fit in 32 bits, so the sum must not be formed there. An out-of-range putUnsignedShort
  // reports itself as putShort.
  const Case cases[] = {
      {"float into a short field",
       [&] { stream.putFloat(LayoutField::kConstantIndex, floats, 0, 0, 1); },
       "field type mismatch. expected: GL_FLOAT"},
      {"short into a float field",
       [&] { stream.putShort(LayoutField::kPosition, shorts, 0, 0, 1); },
       "field type mismatch. expected: GL_UNSIGNED_SHORT"},
      {"one float element too many",
       [&] { stream.putFloat(LayoutField::kPosition, floats, 0, 0, 4); },
       "ElementStream.putFloat: destination array out of bounds"},
      {"past the end from a later start",
       [&] { stream.putFloat(LayoutField::kPosition, floats, 0, 2, 2); },
       "ElementStream.putFloat: destination array out of bounds"},
      {"a negative destination start",
       [&] { stream.putFloat(LayoutField::kPosition, floats, 0, -1, 2); },
       "ElementStream.putFloat: destination array out of bounds"},
      {"a negative count", [&] { stream.putFloat(LayoutField::kPosition, floats, 0, 1, -1); },
       "ElementStream.putFloat: destination array out of bounds"},
      {"a start past the 32-bit range",
       [&] { stream.putFloat(LayoutField::kPosition, floats, 0, 2147483647, 1); },
       "ElementStream.putFloat: destination array out of bounds"},
      {"one short element too many",
       [&] {
         stream.putUnsignedShort(LayoutField::kConstantIndex,
                                 reinterpret_cast<const unsigned short*>(shorts), 0, 1, 3);
       },
       "ElementStream.putShort: destination array out of bounds"},
      {"missing field", [&] { stream.putFloat(LayoutField::kNormal, floats, 0, 0, 1); },
       "Field with requested semantic not found"},
  };
  for (const Case& c : cases) {
    try {
      c.write();
      // Records the failure without leaving the test, so the remaining cases still run.
      ADD_FAILURE() << c.what << ": no exception";
    } catch (const InvariantException& e) {
      EXPECT_STREQ(e.what(), c.message) << c.what;
    }
    EXPECT_EQ(stream.getData(), before) << c.what;
  }
  // Exactly up to the element count is fine.
  stream.putFloat(LayoutField::kPosition, floats, 0, 0, 3);
  stream.putShort(LayoutField::kConstantIndex, shorts, 1, 2, 1);
  // Element 2 starts at byte 20 and its short field at 28. The check reads the low byte, which
  // comes first on a little-endian machine.
  EXPECT_EQ(stream.getData()[10 * 2 + 8], 2);  // shorts[1]
}

// Resizing to the current count is not a no-op: the contents are lost and must be written again.
TEST_F(ElementStreamTest, ResizeZeroesEvenAtTheSameCount) {
  IndexStream stream(context, layoutOf({IndexStream::IndexField()}), false, BufferObject::kDynamic);
  stream.resize(3);
  const unsigned short indices[3] = {7, 8, 9};
  stream.putUnsignedShort(LayoutField::kIndex, indices, 0, 0, 3);
  stream.resize(3);
  EXPECT_EQ(stream.getElementCount(), 3);
  EXPECT_EQ(stream.getData(), std::vector<uint8_t>(6, 0));
  stream.resize(0);
  EXPECT_TRUE(stream.getData().empty());
}

TEST_F(ElementStreamTest, SetupGlCreatesTheBufferOnceAndWritesMarkIt) {
  VertexStream stream(context, layoutOf({VertexStream::PosField(3)}), false,
                      BufferObject::kDynamic);
  stream.resize(1);
  const float point[3] = {1, 2, 3};
  stream.putFloat(LayoutField::kPosition, point, 0, 0, 1);  // no buffer yet: nothing to mark
  EXPECT_EQ(stream.getBufferObject(), nullptr);
  stream.setupGl();
  BufferObject* buffer = stream.getBufferObject();
  ASSERT_NE(buffer, nullptr);
  EXPECT_TRUE(buffer->isDirty());
  buffer->upload();
  EXPECT_FALSE(buffer->isDirty());
  // Count 0 copies nothing but still passes the range check and sets the dirty flag.
  stream.putFloat(LayoutField::kPosition, point, 0, 0, 0);  // a write of nothing still marks
  EXPECT_TRUE(buffer->isDirty());
  buffer->upload();
  stream.setupGl();
  // A second setupGl keeps the same object, so pointers to it stay valid, but marks it dirty
  // again.
  EXPECT_EQ(stream.getBufferObject(), buffer);
  EXPECT_TRUE(buffer->isDirty());
  EXPECT_EQ(glContext.glCallCount, 0);  // client memory: GL is never asked
}

}  // namespace
}  // namespace plimo::renderer

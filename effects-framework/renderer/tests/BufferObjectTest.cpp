/*
 * Runs BufferObject through binding, uploading and attribute set-up, and checks the GL calls that
 * a GlRecorder has logged. The buffer reads the caller's vector through a pointer at upload time,
 * so the vector must outlive it and may change size in between. A bind uploads only if the data is
 * marked dirty, as it is in a new buffer. Each recorder starts after the buffers are built, so it
 * counts later calls only.
 */
#include <vector>

#include <gtest/gtest.h>

#include "effects-framework/renderer/BufferObject.h"
#include "testing/glrecorder/GlRecorder.h"
#include "testing/glrecorder/RendererTest.h"

namespace plimo::renderer {
namespace {

using testsupport::GlRecorder;

class BufferObjectTest : public testsupport::RendererTest {};

TEST_F(BufferObjectTest, UploadsTheWholeVectorOncePerChangeWithItsUsageHint) {
  struct Case {
    int usage;
    int64_t hint;
  };
  const Case cases[] = {{0, GL_STATIC_DRAW}, {1, GL_DYNAMIC_DRAW}, {2, GL_STREAM_DRAW}};
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes(24, 7);
    BufferObject buffer(context, &bytes, true, static_cast<BufferObject::Usage>(c.usage),
                        GL_ARRAY_BUFFER);
    GlRecorder recorder;
    buffer.bind();
    // Nothing has changed since the first bind, so this one must cause neither an upload nor a GL
    // bind.
    buffer.bind();
    bytes.resize(40);  // the buffer reads the vector anew
    buffer.markDirty();
    buffer.bind();
    const auto uploads = recorder.callsOf("glBufferData");
    ASSERT_EQ(uploads.size(), 2u) << c.usage;
    EXPECT_EQ(uploads[0].intArg(0), GL_ARRAY_BUFFER);
    EXPECT_EQ(uploads[0].intArg(1), 24);
    EXPECT_EQ(uploads[1].intArg(1), 40);
    // resize may have moved the storage, so the upload has to use the vector's current address and
    // not one remembered earlier.
    EXPECT_EQ(uploads[1].pointerArg(2), bytes.data());
    EXPECT_EQ(uploads[1].intArg(3), c.hint);
    EXPECT_EQ(recorder.count("glBindBuffer"), 1u);  // the cache holds the binding
  }
}

TEST_F(BufferObjectTest, UnknownUsageReachesGlAsZero) {
  std::vector<uint8_t> bytes(4, 0);
  // 3 lies just past the usages 0 to 2 tested above. The upload still takes place, with 0 as its
  // hint.
  BufferObject buffer(context, &bytes, true, static_cast<BufferObject::Usage>(3), GL_ARRAY_BUFFER);
  GlRecorder recorder;
  buffer.upload();
  ASSERT_EQ(recorder.count("glBufferData"), 1u);
  EXPECT_EQ(recorder.callsOf("glBufferData")[0].intArg(3), 0);
  glGetError();  // GL refuses usage 0; that is its business
}

TEST_F(BufferObjectTest, EmptyVectorUploadsSizeZero) {
  std::vector<uint8_t> bytes;
  BufferObject buffer(context, &bytes, true, BufferObject::kDynamic, GL_ARRAY_BUFFER);
  GlRecorder recorder;
  buffer.bind();
  ASSERT_EQ(recorder.count("glBufferData"), 1u);
  // An empty vector is not skipped: the call is made with size 0.
  EXPECT_EQ(recorder.callsOf("glBufferData")[0].intArg(1), 0);
}

TEST_F(BufferObjectTest, AttributePointerIsAnOffsetIntoTheBufferOrIntoClientMemory) {
  std::vector<uint8_t> bytes(64, 0);
  BufferObject inGl(context, &bytes, true, BufferObject::kDynamic, GL_ARRAY_BUFFER);
  BufferObject inMemory(context, &bytes, false, BufferObject::kDynamic, GL_ARRAY_BUFFER);
  EXPECT_EQ(inMemory.getGlName(), 0u);
  GlRecorder recorder;
  inGl.setVertexAttribPointer(0, 3, GL_FLOAT, false, 16, 8);
  inMemory.setVertexAttribPointer(0, 2, GL_FLOAT, true, 16, 4);
  const auto pointers = recorder.callsOf("glVertexAttribPointer");
  ASSERT_EQ(pointers.size(), 2u);
  // With a GL buffer the byte offset 8 itself is passed as the pointer; for client memory the
  // offset 4 is added to the vector's address.
  EXPECT_EQ(pointers[0].pointerArg(5), reinterpret_cast<const void*>(8));
  EXPECT_EQ(pointers[0].intArg(4), 16);
  EXPECT_EQ(pointers[1].pointerArg(5), bytes.data() + 4);
  EXPECT_EQ(pointers[1].intArg(3), GL_TRUE);
  // Only the GL-buffer object fills; client memory needs no buffer name but unbinds the target,
  // so that its pointer is not taken as an offset into the other object's buffer.
  const auto binds = recorder.callsOf("glBindBuffer");
  ASSERT_EQ(binds.size(), 2u);
  EXPECT_EQ(binds[0].intArg(1), static_cast<int64_t>(inGl.getGlName()));
  EXPECT_EQ(binds[1].intArg(0), GL_ARRAY_BUFFER);
  EXPECT_EQ(binds[1].intArg(1), 0);
  EXPECT_EQ(recorder.count("glBufferData"), 1u);
  // The buffer name existed before recording began, so using the buffer creates no new one.
  EXPECT_EQ(recorder.count("glGenBuffers"), 0u);
}

}  // namespace
}  // namespace plimo::renderer

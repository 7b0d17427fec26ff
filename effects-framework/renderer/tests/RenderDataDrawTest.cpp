// A hand-written GLSL ES 1.00 program draws RenderData into a framebuffer object on the real
// GL ES 2.0 context; the GL call recorder shows what each draw costs.
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "effects-framework/common/InvariantException.h"
#include "effects-framework/renderer/RenderData.h"
#include "effects-framework/renderer/ShaderProgram.h"
#include "effects-framework/renderer/gl/GlCall.h"
#include "effects-framework/renderer/gl/GlObject.h"
#include "testing/gl/Pixels.h"
#include "testing/glrecorder/DrawRenderData.h"
#include "testing/glrecorder/GlRecorder.h"
#include "testing/glrecorder/VertexColorDrawTest.h"

namespace plimo::renderer {
namespace {

using testsupport::drawRenderData;
using testsupport::GlRecorder;
using testsupport::readPixel;
using testsupport::Rgba;

const Rgba kRed{255, 0, 0, 255};
const Rgba kGreen{0, 255, 0, 255};
const Rgba kBlue{0, 0, 255, 255};
// Transparent black is what an untouched pixel of the target reads, so it stands for nothing
// drawn.
const Rgba kClear{0, 0, 0, 0};

// The parameter chooses where the streams live: true puts them into GL buffer objects, false
// leaves them in client memory. Each TEST_P below must hold for both.
class RenderDataDrawTest : public testsupport::VertexColorDrawTest,
                           public ::testing::WithParamInterface<bool> {
 protected:
  // Two quads: the left half of the target red, the right half green.
  std::unique_ptr<RenderData> makeTwoQuads(bool useGlBuffer) {
    ElementStream::ElementLayout vertexLayout;
    vertexLayout.add(VertexStream::PosField(3));
    vertexLayout.add(VertexStream::ColorField());
    ElementStream::ElementLayout indexLayout;
    indexLayout.add(IndexStream::IndexField());
    auto data = std::make_unique<RenderData>(context, vertexLayout, indexLayout, useGlBuffer, 0);
    // Vertices 0 to 3 form the left quad and 4 to 7 the right one. The two corners at x = 0 are
    // stored twice, because shared ones could carry just one colour and the halves would fade into
    // each other.
    const float positions[] = {-1, -1, 0, 0, -1, 0, 0, 1, 0, -1, 1, 0,
                               0,  -1, 0, 1, -1, 0, 1, 1, 0, 0,  1, 0};
    const float colors[] = {1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1,
                            0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1};
    const unsigned short indices[] = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
    // The streams get their size before data is put into them: 8 elements for each vertex stream,
    // 12 for the index stream.
    for (auto& [semantic, stream] : data->vertexStreams) stream.resize(8);
    data->vertexStreams.at(LayoutField::kPosition)
        .putFloat(LayoutField::kPosition, positions, 0, 0, 8);
    data->vertexStreams.at(LayoutField::kColor).putFloat(LayoutField::kColor, colors, 0, 0, 8);
    data->indexStream->resize(12);
    data->indexStream->putUnsignedShort(LayoutField::kIndex, indices, 0, 0, 12);
    // The counts are set by hand and not derived from the streams, so they can disagree with them;
    // the refusal test below uses this.
    data->vertexCount = 8;
    data->indexCount = 12;
    return data;
  }

  // Rewrites the colours of elements 4 to 7, the right quad, and touches neither the left quad nor
  // the other streams.
  void paintRightQuad(RenderData& data, float r, float g, float b) {
    const float colors[] = {r, g, b, 1, r, g, b, 1, r, g, b, 1, r, g, b, 1};
    data.vertexStreams.at(LayoutField::kColor).putFloat(LayoutField::kColor, colors, 0, 4, 4);
  }
};

TEST_P(RenderDataDrawTest, DrawsTheStreamsColours) {
  auto data = makeTwoQuads(GetParam());
  drawRenderData(*program, *data);
  EXPECT_EQ(readPixel(3, 8), kRed);
  EXPECT_EQ(readPixel(12, 8), kGreen);

  paintRightQuad(*data, 0, 0, 1);
  drawRenderData(*program, *data);
  EXPECT_EQ(readPixel(3, 8), kRed);
  // The change must arrive without any setup call between the two draws.
  EXPECT_EQ(readPixel(12, 8), kBlue);
}

TEST_P(RenderDataDrawTest, UploadsOncePerChangeAndCountsEveryCall) {
  const bool useGlBuffer = GetParam();
  auto data = makeTwoQuads(useGlBuffer);
  GlRecorder recorder;
  // Taken before the first draw, while the recorder is still empty, so both counts cover the same
  // calls.
  const int before = glContext.glCallCount;
  drawRenderData(*program, *data);
  drawRenderData(*program, *data);
  EXPECT_EQ(recorder.count("glBufferData"), useGlBuffer ? 3u : 0u);  // position, colour, index
  paintRightQuad(*data, 0, 0, 1);
  drawRenderData(*program, *data);
  drawRenderData(*program, *data);
  EXPECT_EQ(recorder.count("glBufferData"), useGlBuffer ? 4u : 0u);  // only the colour again
  EXPECT_EQ(readPixel(12, 8), kBlue);

  EXPECT_EQ(recorder.count("glDrawElements"), 4u);
  // A GL call that bypassed the context's counting would appear in the recorder but not in
  // glCallCount, and the two would differ.
  EXPECT_EQ(glContext.glCallCount - before, static_cast<int>(recorder.calls().size()));
  if (!useGlBuffer) {
    EXPECT_EQ(recorder.count("glGenBuffers"), 0u);
    // Only buffer 0, once per target: the cache knows it stays unbound.
    EXPECT_EQ(recorder.count("glBindBuffer"), 2u);
    for (const auto& call : recorder.callsOf("glBindBuffer")) EXPECT_EQ(call.intArg(1), 0);
    // GL reads the streams' bytes straight from client memory.
    const auto& indices = data->indexStream->getData();
    // Argument 3 of glDrawElements is the index pointer. With no buffer bound it is a real
    // address, so it must equal the start of the stream's own data.
    EXPECT_EQ(recorder.callsOf("glDrawElements").front().pointerArg(3), indices.data());
    const auto& colors = data->vertexStreams.at(LayoutField::kColor).getData();
    bool colorPointerSeen = false;
    for (const auto& call : recorder.callsOf("glVertexAttribPointer")) {
      // Argument 5 is the attribute pointer. Position and colour are both set this way, so one
      // match among the calls is enough.
      colorPointerSeen |= call.pointerArg(5) == colors.data();
    }
    EXPECT_TRUE(colorPointerSeen);
  }
}

TEST_P(RenderDataDrawTest, CacheSkipsRedundantBindsAndProgramIsSetEveryTime) {
  auto data = makeTwoQuads(GetParam());
  // Drawn before the recorder exists, so the cache already knows the bindings when counting
  // starts.
  drawRenderData(*program, *data);
  GlRecorder recorder;
  drawRenderData(*program, *data);
  drawRenderData(*program, *data);
  EXPECT_EQ(recorder.count("glUseProgram"), 2u);
  size_t elementBinds = 0;
  for (const auto& call : recorder.callsOf("glBindBuffer")) {
    elementBinds += call.intArg(0) == GL_ELEMENT_ARRAY_BUFFER ? 1 : 0;
  }
  EXPECT_EQ(elementBinds, 0u);  // still bound from the first draw
  // Makes the cache forget what is bound, so the next draw can skip nothing.
  glContext.flush();
  drawRenderData(*program, *data);
  // This loop sees the earlier draws again, because the recorder was not cleared. They add 0, so
  // the sum of 1 comes from the draw after the flush.
  for (const auto& call : recorder.callsOf("glBindBuffer")) {
    elementBinds += call.intArg(0) == GL_ELEMENT_ARRAY_BUFFER ? 1 : 0;
  }
  EXPECT_EQ(elementBinds, 1u);  // a flushed cache asks GL again, for buffer 0 too
}

// A client-memory pointer is an offset into whatever buffer is bound: drawing client-memory
// geometry right after GL-buffer geometry must unbind first, or GL reads the wrong bytes.
TEST_F(RenderDataDrawTest, ClientMemoryAfterGlBuffersUnbindsTheBuffers) {
  // This test runs once and has no parameter, so it names both buffer kinds itself and must not
  // call GetParam.
  auto inBuffers = makeTwoQuads(true);
  auto inMemory = makeTwoQuads(false);
  // Blue tells this geometry from the green that the first draw leaves in the same place.
  paintRightQuad(*inMemory, 0, 0, 1);
  drawRenderData(*program, *inBuffers);
  EXPECT_EQ(readPixel(12, 8), kGreen);
  GlRecorder recorder;
  drawRenderData(*program, *inMemory);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_EQ(readPixel(3, 8), kRed);
  EXPECT_EQ(readPixel(12, 8), kBlue);
  // Each target is unbound once, before GL first takes a client pointer for it.
  const auto names = recorder.names();
  std::vector<int64_t> unbound;
  for (const auto& call : recorder.callsOf("glBindBuffer")) {
    EXPECT_EQ(call.intArg(1), 0);
    unbound.push_back(call.intArg(0));
  }
  // The array target comes first, for the vertex pointers, and the element target second, for the
  // indices.
  EXPECT_EQ(unbound, (std::vector<int64_t>{GL_ARRAY_BUFFER, GL_ELEMENT_ARRAY_BUFFER}));
  const auto firstPointer = std::find(names.begin(), names.end(), "glVertexAttribPointer");
  // If no unbinding had happened, find would return the end of the list and the comparison would
  // fail as well.
  EXPECT_LT(std::find(names.begin(), names.end(), "glBindBuffer"), firstPointer);
  // Already unbound: no further GL call for the binding.
  recorder.clear();
  // The cache now knows that both targets hold buffer 0.
  drawRenderData(*program, *inMemory);
  EXPECT_EQ(recorder.count("glBindBuffer"), 0u);
}

// Indices from a file may point anywhere: such geometry never reaches glDrawElements.
TEST_P(RenderDataDrawTest, RefusesIndicesPastTheVertexCount) {
  // Never spoilt: it is the control that must still pass the check at the end.
  auto data = makeTwoQuads(GetParam());
  GlRecorder recorder;
  struct Case {
    const char* what;
    std::function<void(RenderData&)> spoil;
    const char* message;
  };
  const Case cases[] = {
      {"index equal to the vertex count",
       [](RenderData& d) {
         // Eight vertices allow the indices 0 to 7, so 8 is the first bad value. It goes into slot
         // 11, the last one, which a check that stopped early would miss.
         const unsigned short bad = 8;
         d.indexStream->putUnsignedShort(LayoutField::kIndex, &bad, 0, 11, 1);
       },
       "RenderData: an index reaches past the vertex count"},
      {"largest 16-bit index",
       [](RenderData& d) {
         // The other extreme: the largest value, in the first slot.
         const unsigned short bad = 65535;
         d.indexStream->putUnsignedShort(LayoutField::kIndex, &bad, 0, 0, 1);
       },
       "RenderData: an index reaches past the vertex count"},
      {"vertex count lowered below the indices", [](RenderData& d) { d.vertexCount = 4; },
       "RenderData: an index reaches past the vertex count"},
      {"no vertices at all", [](RenderData& d) { d.vertexCount = 0; },
       "RenderData: an index reaches past the vertex count"},
      {"vertex count above a stream's elements",
       [](RenderData& d) {
         // Only the positions grow to 9 elements and the colours stay at 8, so the check has to
         // look at each stream and not just at the first.
         d.vertexCount = 9;
         d.vertexStreams.at(LayoutField::kPosition).resize(9);
       },
       "RenderData: a vertex stream holds fewer elements than the vertex count"},
      {"index count past the index data", [](RenderData& d) { d.indexCount = 13; },
       "IndexStream.drawElements: indices past the end of the index data"},
  };
  for (const Case& c : cases) {
    // Each case starts from fresh geometry, so one fault cannot hide behind the fault of an
    // earlier case.
    auto spoilt = makeTwoQuads(GetParam());
    c.spoil(*spoilt);
    recorder.clear();
    try {
      drawRenderData(*program, *spoilt);
      ADD_FAILURE() << c.what << ": drawn";
    } catch (const InvariantException& e) {
      EXPECT_STREQ(e.what(), c.message) << c.what;
    }
    EXPECT_EQ(recorder.count("glDrawElements"), 0u) << c.what;
    // The same fault must also be found by calling the check directly, without a draw.
    EXPECT_THROW(spoilt->checkIndices(), InvariantException) << c.what;
  }
  // No case has drawn even part of its geometry into the target.
  EXPECT_EQ(readPixel(3, 8), kClear);
  EXPECT_NO_THROW(data->checkIndices());
}

TEST_P(RenderDataDrawTest, ChecksFollowEveryChangeOfTheIndices) {
  auto data = makeTwoQuads(GetParam());
  // This draw passes the check, so the next one shows that an earlier good result is not reused
  // after the indices change.
  drawRenderData(*program, *data);
  const unsigned short bad = 9;
  // Slot 7 belongs to the second quad, which uses slots 6 to 11, and 9 lies past the last vertex,
  // 7.
  data->indexStream->putUnsignedShort(LayoutField::kIndex, &bad, 0, 7, 1);
  EXPECT_THROW(drawRenderData(*program, *data), InvariantException);
  // Only the first quad is drawn: the bad index lies outside the drawn range.
  data->indexCount = 6;
  // Lowering the count narrows the check to slots 0 to 5, where the indices reach no higher than
  // 3.
  EXPECT_NO_THROW(drawRenderData(*program, *data));
  data->indexCount = 12;
  // 5 is the value slot 7 held at first, so the full range is valid again and the right half is
  // drawn as before.
  const unsigned short good = 5;
  data->indexStream->putUnsignedShort(LayoutField::kIndex, &good, 0, 7, 1);
  EXPECT_NO_THROW(drawRenderData(*program, *data));
  EXPECT_EQ(readPixel(12, 8), kGreen);
}

TEST_P(RenderDataDrawTest, DestroysStreamsInSemanticOrderUnlessDestructionIsOff) {
  auto data = makeTwoQuads(GetParam());
  testsupport::setupRenderData(*data);
  drawRenderData(*program, *data);
  // The names are read now, because they cannot be asked for once the geometry is destroyed.
  const GLuint position =
      data->vertexStreams.at(LayoutField::kPosition).getBufferObject()->getGlName();
  const GLuint color = data->vertexStreams.at(LayoutField::kColor).getBufferObject()->getGlName();
  const GLuint index = data->indexStream->getBufferObject()->getGlName();
  GlRecorder recorder;
  auto kept = makeTwoQuads(GetParam());
  testsupport::setupRenderData(*kept);
  // Forgets the calls that created the second geometry, so that only destruction is recorded from
  // here on.
  recorder.clear();
  // The switch is shared by all GL objects and must be turned on again at once; otherwise the
  // deletions expected below would be suppressed too.
  gl::GlObject::setAllowGlDestruction(false);
  kept.reset();
  gl::GlObject::setAllowGlDestruction(true);
  EXPECT_TRUE(recorder.calls().empty());
  data.reset();
  if (!GetParam()) {
    // Geometry in client memory owns no GL buffers, so destroying it costs no GL call.
    EXPECT_TRUE(recorder.calls().empty());
    return;
  }
  ASSERT_EQ(recorder.count("glDeleteBuffers"), 3u);
  // Positions go first, then colours, then the indices. Comparing from call 0 also shows that no
  // other GL call precedes the deletions.
  EXPECT_EQ(recorder.calls()[0].result, position);
  EXPECT_EQ(recorder.calls()[1].result, color);
  EXPECT_EQ(recorder.calls()[2].result, index);
}

// Runs each TEST_P twice and names the runs after the buffer kind, so a failure shows which kind
// broke.
INSTANTIATE_TEST_SUITE_P(BufferKinds, RenderDataDrawTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "GlBuffers" : "ClientMemory";
                         });

// A fixture without a parameter or a shader program, for tests that use an index stream without a
// RenderData around it.
class IndexStreamDrawTest : public testsupport::RendererTest {};

TEST_F(IndexStreamDrawTest, StandaloneStreamRefusesRangesPastItsData) {
  ElementStream::ElementLayout layout;
  layout.add(IndexStream::IndexField());
  IndexStream stream(context, std::move(layout), false, BufferObject::kDynamic);
  // Three indices, so a valid draw may take at most three, and all three only from offset 0.
  stream.resize(3);
  stream.setupGl();
  GlRecorder recorder;
  // The three calls break the range in turn by a count that is too large, by a full count that
  // starts too late, and by a start before the data.
  EXPECT_THROW(stream.drawElements(GL_TRIANGLES, 4, GL_UNSIGNED_SHORT, 0), InvariantException);
  EXPECT_THROW(stream.drawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, 2), InvariantException);
  EXPECT_THROW(stream.drawElements(GL_TRIANGLES, 1, GL_UNSIGNED_SHORT, -2), InvariantException);
  // The ranges are refused before GL is reached; the stream's own setup ran before the recorder
  // existed.
  EXPECT_TRUE(recorder.calls().empty());
}

}  // namespace
}  // namespace plimo::renderer

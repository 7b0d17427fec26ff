// Textures, image storages and render targets on the real GL ES 2.0 context: uploads read back
// through a CustomRenderTarget, the GL calls of partial uploads, binding restoration, and
// hand-made PKM files drawn in their known colours.
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "effects-framework/renderer/RenderTarget.h"
#include "effects-framework/renderer/gl/GlCall.h"
#include "effects-framework/renderer/texture/BufferedImageTextureStorage.h"
#include "effects-framework/renderer/texture/CompressedTextureStorage.h"
#include "effects-framework/renderer/texture/InPlaceImageTextureStorage.h"
#include "effects-framework/renderer/texture/Texture.h"
#include "effects-framework/renderer/texture/tests/CompressedFiles.h"
#include "testing/gl/Pixels.h"
#include "testing/glrecorder/GlRecorder.h"
#include "testing/glrecorder/RendererTest.h"
#include "testing/glrecorder/TexturedQuad.h"
#include "testing/recorders/SoftErrorRecorder.h"

namespace plimo::renderer {
namespace {

using testsupport::GlRecorder;
using testsupport::readPixel;
using testsupport::readPixels;
using testsupport::Rgba;

// A distinct colour per texel: red from x, green from y.
Rgba texel(int x, int y) {
  // The casts keep the low 8 bits, so colours repeat every 16 texels: x = 20 gives 320, stored as
  // 64, the same as x = 4.
  return Rgba{static_cast<uint8_t>(x * 16), static_cast<uint8_t>(y * 16), 200, 255};
}

std::vector<uint8_t> pattern(int width, int height) {
  std::vector<uint8_t> pixels;
  // Rows follow each other from y = 0 without padding, 4 bytes per texel, so texel (x, y) starts
  // at (y * width + x) * 4.
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgba c = texel(x, y);
      pixels.insert(pixels.end(), {c.r, c.g, c.b, c.a});
    }
  }
  return pixels;
}

class TextureGlTest : public testsupport::RendererTest {
 protected:
  // Draws `texture` texel for texel into a target of its size and reads it back.
  std::vector<Rgba> drawnThroughTarget(Texture& texture, int width, int height) {
    // Uploads leave linear filtering behind, so this has to follow loadTexture. With nearest
    // filtering each target pixel takes exactly one texel.
    texture.setFilterMode(GL_NEAREST, GL_NEAREST);
    CustomRenderTarget target(context, width, height, Texture::RGBA);
    // Creating a target leaves the earlier framebuffer bound, so drawing into it needs this bind.
    target.bind();
    // Pixels the quad misses stay at alpha 0, which no opaque expected colour matches.
    gl::clearColor(glContext, 0, 0, 0, 0);
    gl::clear(glContext, GL_COLOR_BUFFER_BIT);
    EXPECT_TRUE(testsupport::drawTexturedQuad(context, texture));
    // Read while the target is still bound, since the next line returns to the default
    // framebuffer.
    std::vector<Rgba> pixels = readPixels(0, 0, width, height);
    gl::bindFramebuffer(glContext, GL_FRAMEBUFFER, 0);
    return pixels;
  }
};

TEST_F(TextureGlTest, FreshTexture) {
  Texture texture(context);
  EXPECT_NE(texture.getGlName(), 0u);
  EXPECT_EQ(texture.getWidth(), 0);
  EXPECT_EQ(texture.getHeight(), 0);
  EXPECT_EQ(texture.getSamplerCount(), 1);
  EXPECT_EQ(texture.getImageCount(), 1);
  EXPECT_EQ(texture.getRegion(), glm::vec4(0, 0, 1, 1));
  EXPECT_EQ(texture.getSamplerTransform(), glm::mat4(1.0f));
}

TEST_F(TextureGlTest, SamplerComponentsNormalizePremultipliedPixels) {
  for (bool premultiplied : {false, true}) {
    Texture texture(context);
    BufferedImageTextureStorage storage(context, 2, 2, premultiplied);
    // The upload passes the storage's premultiplied flag on to the texture, and the components are
    // built from that flag, so they are requested afterwards.
    storage.loadTexture(texture);
    EXPECT_EQ(texture.isPremultiplied(), premultiplied);
    const auto set = texture.createSamplerComponents(0);
    EXPECT_EQ(set->getVertexComponent()->getName(), "TexCoordTransformer");
    const auto container = set->getFragmentComponent();
    EXPECT_EQ(container->getName(), "TextureSamplerContainer");
    EXPECT_EQ(container->getInputs().size(), 2u);
    EXPECT_EQ(container->getOutputs().size(), 1u);
    // Premultiplied pixels add a second child that normalizes the colour; other pixels need only
    // the first.
    EXPECT_EQ(container->getChildren().size(), premultiplied ? 2u : 1u);
    bool normalizes = false;
    for (const auto& child : container->getChildren()) {
      // Looks through all children, so the test does not depend on their order.
      normalizes |= child->getName() == "NormalizeColor";
    }
    EXPECT_EQ(normalizes, premultiplied);
  }
}

TEST_F(TextureGlTest, BothStoragesUploadWhatIsReadBack) {
  const int width = 8, height = 4;
  const std::vector<uint8_t> pixels = pattern(width, height);
  BufferedImageTextureStorage buffered(context, width, height, false);
  // Fills the storage's own buffer through the returned reference; nothing reaches GL until
  // loadTexture.
  buffered.pixelBuffer() = pixels;
  InPlaceImageTextureStorage inPlace(context, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, width, height,
                                     pixels.data(), false);
  for (ImageTextureStorage* storage : {static_cast<ImageTextureStorage*>(&buffered),
                                       static_cast<ImageTextureStorage*>(&inPlace)}) {
    Texture texture(context);
    // Started after the texture is created, so only the calls of the upload are recorded.
    GlRecorder recorder;
    storage->loadTexture(texture);
    EXPECT_EQ(texture.getWidth(), width);
    EXPECT_EQ(texture.getHeight(), height);
    // Every upload resets filtering and wrapping.
    std::vector<std::pair<int64_t, int64_t>> parameters;
    for (const auto& call : recorder.callsOf("glTexParameteri")) {
      parameters.emplace_back(call.intArg(1), call.intArg(2));
    }
    EXPECT_EQ(parameters,
              (std::vector<std::pair<int64_t, int64_t>>{{GL_TEXTURE_MAG_FILTER, GL_LINEAR},
                                                        {GL_TEXTURE_MIN_FILTER, GL_LINEAR},
                                                        {GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE},
                                                        {GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE}}));
    // Checked before drawing, because the render target below allocates its own texture with
    // another glTexImage2D.
    EXPECT_EQ(recorder.count("glTexImage2D"), 1u);
    const std::vector<Rgba> drawn = drawnThroughTarget(texture, width, height);
    for (int y = 0; y < height; ++y) {
      // Readback and pattern use the same row order, so no vertical flip is needed in the
      // comparison.
      for (int x = 0; x < width; ++x) EXPECT_EQ(drawn[y * width + x], texel(x, y)) << x << y;
    }
  }
}

TEST_F(TextureGlTest, PartialUploadsSendOnlyTheChangedRows) {
  const int size = 100;
  Texture texture(context);
  BufferedImageTextureStorage storage(context, size, size, false);
  storage.pixelBuffer() = pattern(size, size);
  storage.loadTexture(texture);
  // Repaint the box (5, 5)-(15, 15) white.
  for (int y = 5; y < 15; ++y) {
    // The far edges of the box are exclusive: columns and rows 5 to 14 change, 10 x 10 texels.
    for (int x = 5; x < 15; ++x) {
      for (int c = 0; c < 4; ++c) storage.pixelBuffer()[(y * size + x) * 4 + c] = 255;
    }
  }
  // Created after the full upload, so the counts below cover only the update.
  GlRecorder recorder;
  storage.updateTexture(texture, math::Box2i{5, 5, 15, 15});
  ASSERT_EQ(recorder.count("glTexSubImage2D"), 1u);
  EXPECT_EQ(recorder.count("glTexImage2D"), 0u);
  const auto sub = recorder.callsOf("glTexSubImage2D")[0];
  // Arguments 2 to 5 of glTexSubImage2D are the x and y offsets, the width and the height;
  // argument 8 is the pixel pointer.
  EXPECT_EQ(sub.intArg(2), 5);
  EXPECT_EQ(sub.intArg(3), 5);
  EXPECT_EQ(sub.intArg(4), 10);
  EXPECT_EQ(sub.intArg(5), 10);
  // OpenGL ES 2.0 has no row length setting for uploads, so the box must be packed without gaps:
  // 40 bytes per row instead of the image's 400. The pointer is read after updateTexture has
  // returned, so the staging memory must outlive that call.
  const auto* staged = static_cast<const uint8_t*>(sub.pointerArg(8));
  for (int row = 0; row < 10; ++row) {
    // For row 0, staged bytes 0 to 39 must equal image bytes 2020 to 2059, since (5 * 100 + 5) * 4
    // is 2020.
    EXPECT_EQ(std::vector<uint8_t>(staged + row * 40, staged + row * 40 + 40),
              std::vector<uint8_t>(storage.pixelBuffer().begin() + ((row + 5) * size + 5) * 4,
                                   storage.pixelBuffer().begin() + ((row + 5) * size + 15) * 4));
  }
  const std::vector<Rgba> drawn = drawnThroughTarget(texture, size, size);
  EXPECT_EQ(drawn[10 * size + 10], (Rgba{255, 255, 255, 255}));
  // A texel outside the box keeps its old colour: 20 * 16 wraps to 64 in both channels.
  EXPECT_EQ(drawn[20 * size + 20], texel(20, 20 % 16));

  struct Case {
    const char* what;
    math::Box2i box;
    size_t fullUploads;
    size_t partialUploads;
    size_t calls;
  };
  // The image has 10000 texels. A 60 x 50 box covers 3000, exactly 30 %, and is uploaded whole,
  // while 59 x 50 covers 2950 and stays partial. A box outside the image still costs the binds and
  // parameters, 7 calls without an upload.
  const Case cases[] = {
      {"60 x 50 reaches the 30 % threshold", {0, 0, 60, 50}, 1, 0, 8},
      {"59 x 50 stays below it", {0, 0, 59, 50}, 0, 1, 8},
      {"outside the image", {200, 200, 210, 210}, 0, 0, 7},
      {"empty box: not even a bind", {5, 5, 5, 15}, 0, 0, 0},
      {"sticking out is clipped", {95, 95, 110, 110}, 0, 1, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Empties the record so that each case counts only its own calls.
    recorder.clear();
    storage.updateTexture(texture, c.box);
    EXPECT_EQ(recorder.count("glTexImage2D"), c.fullUploads);
    EXPECT_EQ(recorder.count("glTexSubImage2D"), c.partialUploads);
    EXPECT_EQ(recorder.calls().size(), c.calls);  // three binds, four parameters, the upload
  }
  // The recorder still holds the last case, so the clipped box must stay at the end of the table.
  // Clipping (95, 95)-(110, 110) to the image leaves 5 x 5 texels.
  const auto clipped = recorder.callsOf("glTexSubImage2D")[0];
  EXPECT_EQ(clipped.intArg(4), 5);
  EXPECT_EQ(clipped.intArg(5), 5);
}

TEST_F(TextureGlTest, InPlaceStorageReportsMissingPiecesAndUploadsAnyway) {
  // Must exist before the load to collect its soft errors.
  testsupport::SoftErrorRecorder softErrors;
  Texture texture(context);
  InPlaceImageTextureStorage storage(context, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 0, 0, nullptr,
                                     false);
  GlRecorder recorder;
  storage.loadTexture(texture);
  // Soft errors do not stop the load, so the GL call is made even with no size and no pixels.
  EXPECT_EQ(recorder.count("glTexImage2D"), 1u);
  ASSERT_EQ(softErrors.count(), 3u);
  for (const auto& report : softErrors.reports()) {
    EXPECT_NE(report.file.find("renderer/texture/InPlaceImageTextureStorage"), std::string::npos);
    EXPECT_NE(report.function.find("loadToGL"), std::string::npos);
  }
  // Takes any error left by the empty upload out of GL, so that it does not show up in a later
  // check.
  glGetError();
}

TEST_F(TextureGlTest, RenderTargetsBindAndRestore) {
  GLuint framebuffer = 0, renderbuffer = 0;
  glGenFramebuffers(1, &framebuffer);
  glGenRenderbuffers(1, &renderbuffer);
  // Binds names other than 0, so that restoring the earlier binding can be told apart from
  // resetting it to the default.
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
  auto bound = [](GLenum binding) {
    // Stays -1 if the query writes nothing, which matches none of the generated names.
    GLint name = -1;
    glGetIntegerv(binding, &name);
    return static_cast<GLuint>(name);
  };
  {
    CustomRenderTarget target(context, 256, 128, Texture::RGBA);
    // The constructor has to bind its own objects to set them up and must put back what was bound
    // before.
    EXPECT_EQ(bound(GL_FRAMEBUFFER_BINDING), framebuffer);
    EXPECT_EQ(bound(GL_RENDERBUFFER_BINDING), renderbuffer);
    // Repeated calls return the same texture, not a new one each time.
    EXPECT_EQ(target.texture(), target.texture());
    EXPECT_EQ(target.getWidth(), 256);
    EXPECT_EQ(target.getHeight(), 128);
    EXPECT_TRUE(logger.lines.empty());
    target.bind();
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint>{0, 0, 256, 128}));
    EXPECT_NE(bound(GL_FRAMEBUFFER_BINDING), framebuffer);

    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    // An origin other than (0, 0) shows that the whole viewport is restored, not just its size.
    glViewport(10, 20, 300, 400);
    // Takes the framebuffer and viewport in force at this point, so it must be built after both
    // are set and before target.bind replaces them.
    CurrentRenderTarget current(context);
    EXPECT_EQ(current.getWidth(), 300);
    EXPECT_EQ(current.getHeight(), 400);
    target.bind();
    current.bind();
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint>{10, 20, 300, 400}));
    EXPECT_EQ(bound(GL_FRAMEBUFFER_BINDING), framebuffer);
    {
      // The saver notes both bindings when built and restores them at the end of this scope, after
      // they were set to 0.
      FramebufferBindingSaver saver(context);
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
      glBindRenderbuffer(GL_RENDERBUFFER, 0);
    }
    EXPECT_EQ(bound(GL_FRAMEBUFFER_BINDING), framebuffer);
    EXPECT_EQ(bound(GL_RENDERBUFFER_BINDING), renderbuffer);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &framebuffer);
  glDeleteRenderbuffers(1, &renderbuffer);
}

TEST_F(TextureGlTest, RenderTargetFormats) {
  // The last value goes beyond the two named formats and is handled as RGBA.
  for (auto format : {Texture::RGB, Texture::RGBA, static_cast<Texture::FrameBufferFormat>(2)}) {
    GlRecorder recorder;
    CustomRenderTarget target(context, 4, 4, format);
    // Argument 2 of glTexImage2D is the internal format.
    const auto allocations = recorder.callsOf("glTexImage2D");
    ASSERT_EQ(allocations.size(), 1u);
    EXPECT_EQ(allocations[0].intArg(2), format == Texture::RGB ? GL_RGB : GL_RGBA);
    EXPECT_FALSE(target.texture()->isPremultiplied());
    EXPECT_EQ(target.texture()->getWidth(), 0);  // allocation does not record a size
    target.bind();
    glClearColor(1.0f, 0.0f, 0.0f, 0.25f);
    glClear(GL_COLOR_BUFFER_BIT);
    // Without an alpha channel the readback gives 255. With one, the cleared 0.25 becomes 0.25 *
    // 255 = 63.75, rounded to 64.
    EXPECT_EQ(readPixel(1, 1).a, format == Texture::RGB ? 255 : 64) << format;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
  EXPECT_TRUE(logger.lines.empty());
}

// GL rejects a target without pixels: the framebuffer is incomplete, and the target says so.
TEST_F(TextureGlTest, IncompleteRenderTargetIsLogged) {
  // The constructor reports the incomplete framebuffer through the logger and still returns, so
  // the failure has to be looked for in the log.
  CustomRenderTarget target(context, 0, 0, Texture::RGBA);
  ASSERT_EQ(logger.lines.size(), 1u);
  EXPECT_EQ(logger.lines[0].level, platform::LogLevel::Error);
  EXPECT_NE(logger.lines[0].text.find("framebuffer of 0x0 is incomplete"), std::string::npos);
  glGetError();
}

// ETC1 blocks in differential mode, modifier table 0 and all pixel indices 0: each channel is
// its 5-bit base expanded to 8 bits, plus 2.
std::vector<uint8_t> etc1Block(uint8_t r5, uint8_t g5, uint8_t b5) {
  // The base colour fills the upper five bits, and the lower three hold a difference of 0, so both
  // halves of the block share one colour. A base of 31 expands to 255 and stays there because the
  // added 2 is clamped; a base of 0 gives 2. The value 0x02 sets only the differential bit.
  return {static_cast<uint8_t>(r5 << 3),
          static_cast<uint8_t>(g5 << 3),
          static_cast<uint8_t>(b5 << 3),
          0x02,
          0,
          0,
          0,
          0};
}

TEST_F(TextureGlTest, PkmFilesDrawTheirColours) {
  // An 8 x 4 image of two blocks: red on the left, blue on the right.
  std::vector<uint8_t> twoBlocks = etc1Block(31, 0, 0);
  const std::vector<uint8_t> blue = etc1Block(0, 0, 31);
  twoBlocks.insert(twoBlocks.end(), blue.begin(), blue.end());
  // EAC alpha: base 128, multiplier 0, then the colour block.
  std::vector<uint8_t> translucentGreen = {128, 0, 0, 0, 0, 0, 0, 0};
  const std::vector<uint8_t> green = etc1Block(0, 31, 0);
  // The alpha block comes first in an ETC2 RGBA block, so the colour is appended to it. With
  // multiplier 0 every pixel keeps the base alpha of 128.
  translucentGreen.insert(translucentGreen.end(), green.begin(), green.end());
  struct Case {
    const char* what;
    uint16_t format;
    int width;
    std::vector<uint8_t> payload;
    Rgba left;
    Rgba right;
  };
  // The two-block images differ between left and right, which would reveal swapped blocks. The
  // RGBA image is a single 4 x 4 block, so both samples expect the same colour.
  const Case cases[] = {
      {"ETC1", 0, 8, twoBlocks, {255, 2, 2, 255}, {2, 2, 255, 255}},
      {"ETC2 RGB", 1, 8, twoBlocks, {255, 2, 2, 255}, {2, 2, 255, 255}},
      {"ETC2 RGBA", 3, 4, translucentGreen, {2, 255, 2, 128}, {2, 255, 2, 128}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> file =
        testfiles::pkmFile(c.format, static_cast<uint16_t>(c.width), 4, c.payload);
    PkmTextureStorage storage(context);
    ASSERT_TRUE(storage.loadFileData(file));
    Texture texture(context);
    GlRecorder recorder;
    storage.loadTexture(texture);
    ASSERT_EQ(recorder.count("glCompressedTexImage2D"), 1u);
    // Argument 6 is the byte count given to GL: 16 in each case, either two 8-byte blocks or one
    // 16-byte block.
    EXPECT_EQ(recorder.callsOf("glCompressedTexImage2D")[0].intArg(6),
              static_cast<int64_t>(c.payload.size()));
    // Asked before drawing, so an error here can only come from the steps up to the upload.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const std::vector<Rgba> drawn = drawnThroughTarget(texture, c.width, 4);
    EXPECT_EQ(drawn[1 * c.width + 1], c.left);
    // For width 8 the index is 2 * 8 + 6 = 22, column 6 of row 2, inside the right block; the
    // sample above lies at column 1 of row 1, in the left one.
    EXPECT_EQ(drawn[2 * c.width + c.width - 2], c.right);
  }
}

TEST_F(TextureGlTest, UnloadedCompressedStorageIsReportedAndStillUploaded) {
  testsupport::SoftErrorRecorder softErrors;
  PvrTextureStorage storage(context);
  Texture texture(context);
  GlRecorder recorder;
  storage.loadTexture(texture);
  ASSERT_EQ(recorder.count("glCompressedTexImage2D"), 1u);
  // Argument 7 is the data pointer, null because no file was ever loaded.
  EXPECT_EQ(recorder.callsOf("glCompressedTexImage2D")[0].pointerArg(7), nullptr);
  EXPECT_EQ(softErrors.count(), 3u);
  for (const auto& report : softErrors.reports()) {
    EXPECT_NE(report.file.find("renderer/texture/CompressedTextureStorage"), std::string::npos);
  }
  // Clears any error from the upload without data, so it does not reach a later check.
  glGetError();
}

}  // namespace
}  // namespace plimo::renderer

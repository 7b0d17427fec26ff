// The shader processor renderer on the real GL ES 2.0 context: the order of its passes and what
// each one samples, its sampler units, uniforms, target cache and buffer sizes, the segmentation
// mask upload and the style processor's read-back, with refusals of bad sizes and short data.
#include <gtest/gtest.h>

#include "effects-framework/scene/processors/ShaderProcessorRenderer.h"
#include "effects-framework/scene/processors/tests/ProcessorFixture.h"
#include "testing/glrecorder/Geometry.h"
#include "testing/glrecorder/GlRecorder.h"
#include "testing/recorders/SoftErrorRecorder.h"

namespace plimo::scene {
namespace {

using testprocessors::kPassVertex;
using testsupport::Rgba;

// Red: 0.1 + passIndex / 4; green: buffer a; blue: buffer b.
const char kPassIndexFragment[] =
    "uniform sampler2D inputImage;\nuniform sampler2D a;\nuniform sampler2D b;\n"
    "uniform int passIndex;\nvarying vec2 uv;\n"
    "void main() { gl_FragColor = vec4(0.1 + float(passIndex) * 0.25, texture2D(a, uv).r,\n"
    "                                  texture2D(b, uv).r, 1.0); }\n";

// Most tests encode what a pass saw into its output colour, so one pixel tells which texture was
// bound to a sampler. The usual order is make, configure, update, fill the input if the shader
// needs it, then render. Update takes the sizes and the snapshot, so a changed snapshot needs
// another update before it shows.
class ShaderProcessorRendererTest : public testprocessors::ProcessorTest {
 protected:
  // The renderer comes back disabled and stays so until configure succeeds. Without a style
  // processor, asking for a styled image has no effect.
  std::unique_ptr<ShaderProcessorRenderer> make(
      std::unique_ptr<IStyleTransferProcessor> style = nullptr) {
    return std::make_unique<ShaderProcessorRenderer>(context, renderer::Config{}, clock,
                                                     std::move(style));
  }
  // Leaves out the extra textures and their names, so inputImage holds unit 0 and the optional
  // inputs follow at once. The entries of passes name buffers to draw into, in drawing order; the
  // final pass is not listed.
  void configure(ShaderProcessorRenderer& renderer, const std::string& fragment,
                 std::vector<PassBuffer> buffers, std::vector<std::string> passes,
                 bool face = false, bool segmentation = false, bool styled = false) {
    renderer.configure(kPassVertex, fragment, {}, {}, buffers, passes, face, segmentation, styled);
  }
  // Takes channels in 0..1 and allows 2 steps of 255 for rounding. Alpha is not compared.
  static void expectNear(const Rgba& p, float r, float g, float b) {
    EXPECT_NEAR(p.r, r * 255, 2) << p;
    EXPECT_NEAR(p.g, g * 255, 2) << p;
    EXPECT_NEAR(p.b, b * 255, 2) << p;
  }
};

// Sampling a texture while drawing into it is undefined in GL, so the unit of the buffer being
// written has to hold something else during that pass.
TEST_F(ShaderProcessorRendererTest, PassesRunInOrderAndNeverReadTheBufferTheyWrite) {
  auto renderer = make();
  configure(*renderer, kPassIndexFragment, {{"a", 1.0f}, {"b", 1.0f}}, {"a", "b"});
  renderer->update(4, 4, 4, 4, snapshot);
  testsupport::OffscreenTarget dest(4, 4);
  renderer::CurrentRenderTarget destination(context);
  renderer->render(destination, view, nullptr);
  // Final pass: index 2, a from pass 0 (index 0, b unread), b from pass 1 (index 1, a = 0.1).
  expectNear(testsupport::readPixel(1, 1), 0.6f, 0.1f, 0.35f);
  // Pass 0 saw the placeholder in a's unit (b's was a new target's contents).
  const Rgba a = pixelOf(*renderer->getPassBufferTarget("a"), 1, 1);
  EXPECT_NEAR(a.r, 0.1 * 255, 2);
  EXPECT_EQ(a.g, 0);
  expectNear(pixelOf(*renderer->getPassBufferTarget("b"), 1, 1), 0.35f, 0.1f, 0.0f);
  // The next frame's pass 0 sees b from the frame before.
  renderer->render(destination, view, nullptr);
  // The blue 0.35 is the red that pass 1 wrote into b during the first render, so buffer contents
  // must survive from one render call to the next.
  expectNear(pixelOf(*renderer->getPassBufferTarget("a"), 1, 1), 0.1f, 0.0f, 0.35f);
}

TEST_F(ShaderProcessorRendererTest, ANameTwiceDrawsTwiceAndAMissingBufferIsSkipped) {
  auto renderer = make();
  // The missing name still uses up its index: the passes into a run with 0 and 2, and the final
  // pass gets 3. Red is thus 0.1 + 0.75 = 0.85 at the end.
  configure(*renderer, kPassIndexFragment, {{"a", 1.0f}, {"b", 1.0f}}, {"a", "none", "a"});
  renderer->update(4, 4, 4, 4, snapshot);
  testsupport::OffscreenTarget dest(4, 4);
  renderer::CurrentRenderTarget destination(context);
  testsupport::GlRecorder recorder;
  renderer->render(destination, view, nullptr);
  // The pass into a with index 2 drew last: the final pass (index 3) sees 0.1 + 0.5.
  dest.bind();
  expectNear(testsupport::readPixel(1, 1), 0.85f, 0.6f, 0.0f);
  // Two passes into a and the final one; the missing buffer causes no draw.
  EXPECT_EQ(recorder.count("glDrawElements"), 3u);
}

TEST_F(ShaderProcessorRendererTest, SamplerUnitsFollowTheOptionalInputs) {
  struct Case {
    bool style;
    int textures;
    bool face, segmentation, styled;
    std::vector<PassBuffer> buffers;
    std::vector<std::string> names;
    int firstBufferUnit;
  };
  // A name's place in the list is its texture unit. The full case counts one input, two textures
  // and three optional images, which puts the first buffer at 6. The last case asks for a styled
  // image without a processor and must not reserve a unit for it.
  const std::vector<Case> cases = {
      {false, 0, false, false, false, {}, {"inputImage"}, 1},
      {true,
       2,
       true,
       true,
       true,
       {{"x", 1.0f}, {"y", 1.0f}},
       {"inputImage", "t0", "t1", "faceMask", "segmentationMask", "styledImage", "x", "y"},
       6},
      {false, 0, false, false, true, {}, {"inputImage"}, 1},
  };
  // Its presence is what counts here, since nothing is rendered in this test.
  class Identity : public IStyleTransferProcessor {
    void process(const ImageBuffer& in, ImageBuffer& out) override { out = in; }
  };
  for (const Case& c : cases) {
    auto renderer = make(c.style ? std::make_unique<Identity>() : nullptr);
    std::vector<std::shared_ptr<renderer::ITexture>> textures;
    std::vector<std::string> names;
    for (int i = 0; i < c.textures; ++i) {
      textures.push_back(testsupport::solidTexture(context, 1, 2, 3));
      names.push_back("t" + std::to_string(i));
    }
    EXPECT_FALSE(renderer->isEnabled());
    renderer->configure(kPassVertex, "void main() { gl_FragColor = vec4(1.0); }", textures, names,
                        c.buffers, {}, c.face, c.segmentation, c.styled);
    EXPECT_TRUE(renderer->isEnabled());
    EXPECT_TRUE(renderer->requiresColorClear());
    EXPECT_EQ(renderer->getSamplerNames(), c.names);
    EXPECT_EQ(renderer->getFirstPassBufferUnit(), c.firstBufferUnit);
    EXPECT_EQ(renderer->getStyledTexture() != nullptr, c.style && c.styled);
    if (!textures.empty()) {
      // Unit 0 belongs to the input image, so the second texture sits at unit 2.
      EXPECT_EQ(renderer->getMaterial()->getSamplerTexture(2), textures[1]);
    }
  }
}

// Input red, every extra texture blue; pass 0 fills "buffer" green and the final pass shows it.
// The buffer's unit moves up with the textures: 7 of them put it at unit 8.
TEST_F(ShaderProcessorRendererTest, EachSamplerReadsItsOwnInputPastUnitSeven) {
  for (const int count : {6, 7}) {
    SCOPED_TRACE(count);
    std::vector<std::shared_ptr<renderer::ITexture>> textures;
    std::vector<std::string> names;
    std::string fragment = "uniform sampler2D inputImage;\nuniform sampler2D buffer;\n";
    // The blue channel becomes the average over the extra textures. It reaches 1.0 only if every
    // one of them reads blue: with 7 textures a single wrong one costs a seventh, about 36 of 255,
    // far beyond the tolerance.
    std::string blue = "0.0";
    for (int i = 0; i < count; ++i) {
      textures.push_back(testsupport::solidTexture(context, 0, 0, 255));
      names.push_back("t" + std::to_string(i));
      fragment += "uniform sampler2D t" + std::to_string(i) + ";\n";
      blue += " + texture2D(t" + std::to_string(i) + ", uv).b";
    }
    fragment +=
        "uniform int passIndex;\nvarying vec2 uv;\n"
        "void main() {\n"
        "  if (passIndex == 0) { gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0); return; }\n"
        "  gl_FragColor = vec4(texture2D(buffer, uv).rg, (" +
        blue + ") / " + std::to_string(count) + ".0, 1.0);\n}\n";
    auto renderer = make();
    renderer->configure(kPassVertex, fragment, textures, names, {{"buffer", 1.0f}}, {"buffer"},
                        false, false, false);
    EXPECT_EQ(renderer->getFirstPassBufferUnit(), count + 1);
    renderer->update(4, 4, 4, 4, snapshot);
    // GL samplers start out at unit 0. The red input there exposes a sampler that was not given
    // its unit, because it would bring in red or lose blue.
    fill(*renderer->getRenderTarget(), 1.0f, 0.0f, 0.0f);
    testsupport::OffscreenTarget dest(4, 4);
    renderer::CurrentRenderTarget destination(context);
    renderer->render(destination, view, nullptr);
    dest.bind();
    expectNear(testsupport::readPixel(1, 1), 0.0f, 1.0f, 1.0f);
  }
}

TEST_F(ShaderProcessorRendererTest, SamplersBeyondTheContextsUnitsFailConfigure) {
  const int available = renderer::Material::availableTextureUnits(context);
  // OpenGL ES 2.0 promises at least 8 units to the fragment shader.
  ASSERT_GE(available, 8);
  // The input image takes one unit: this many buffers fill the rest exactly, one more is too many.
  for (const int buffers : {available - 1, available}) {
    SCOPED_TRACE(buffers);
    std::vector<PassBuffer> passBuffers;
    for (int i = 0; i < buffers; ++i) passBuffers.push_back({"b" + std::to_string(i), 1.0f});
    auto renderer = make();
    // The logger is shared by both rounds, so old lines are dropped and the count below covers one
    // renderer.
    logger.lines.clear();
    // The shader declares no samplers, so the refusal has to come from the number of inputs asked
    // for and not from a failed link. With 8 units, 7 buffers and the input fit, while 8 buffers
    // need 9.
    configure(*renderer, "void main() { gl_FragColor = vec4(1.0); }", passBuffers, {});
    const bool fits = buffers < available;
    EXPECT_EQ(renderer->isEnabled(), fits);
    ASSERT_EQ(logger.lines.size(), fits ? 0u : 1u);
    if (!fits) {
      EXPECT_EQ(logger.lines[0].level, platform::LogLevel::Error);
      EXPECT_NE(logger.lines[0].text.find("texture units"), std::string::npos);
    }
  }
}

TEST_F(ShaderProcessorRendererTest, SkinSmoothingFollowsTheNearestInputSide) {
  struct Case {
    int w, h;
    float factor;
  };
  // The cases fit a choice by closeness to 480, 720 or 1080, giving 0.4, 0.6 and 1.0. For 700 x
  // 1000, 700 is 20 away from 720 while 1000 is 80 away from 1080, so 0.6 wins. 900 is 180 from
  // both neighbours and goes to the lower one, and an empty size falls to 0.4.
  for (const Case& c : {Case{1280, 720, 0.6f}, Case{1920, 1080, 1.0f}, Case{480, 640, 0.4f},
                        Case{900, 900, 0.6f}, Case{700, 1000, 0.6f}, Case{0, 0, 0.4f}}) {
    EXPECT_FLOAT_EQ(ShaderProcessorRenderer::skinSmoothingFactor(c.w, c.h), c.factor)
        << c.w << " x " << c.h;
  }
}

TEST_F(ShaderProcessorRendererTest, OutputTargetsAreCachedForFiveSizes) {
  auto renderer = make();
  configure(*renderer, "void main() { gl_FragColor = vec4(1.0); }", {}, {});
  renderer->update(8, 8, 72, 128, snapshot);
  const auto tall = renderer->getRenderTarget();
  renderer->update(8, 8, 128, 72, snapshot);
  const auto wide = renderer->getRenderTarget();
  EXPECT_NE(tall, wide);
  renderer->update(8, 8, 72, 128, snapshot);
  EXPECT_EQ(renderer->getRenderTarget(), tall);
  renderer->update(8, 8, 128, 72, snapshot);
  EXPECT_EQ(renderer->getRenderTarget(), wide);
  // With the two sizes above these make six, one more than the cache holds. The tall target was
  // both created first and used longest ago, so it is the one to go; the wide one is still found
  // afterwards.
  for (int size : {10, 11, 12, 13}) renderer->update(8, 8, size, size, snapshot);
  EXPECT_EQ(renderer->getTargetCacheSize(), 5u);
  renderer->update(8, 8, 128, 72, snapshot);
  EXPECT_EQ(renderer->getRenderTarget(), wide);
  renderer->update(8, 8, 72, 128, snapshot);
  // Asking for the dropped size builds a new target instead of returning the old one.
  EXPECT_NE(renderer->getRenderTarget(), tall);
}

TEST_F(ShaderProcessorRendererTest, PassBuffersScaleTheInputAndRefuseSidesGlCannotMake) {
  auto renderer = make();
  testsupport::SoftErrorRecorder softErrors;
  configure(*renderer, kPassIndexFragment,
            {{"a", 0.5f}, {"b", 0.3f}, {"tiny", 0.0001f}, {"huge", 1e6f}}, {"tiny", "huge"});
  // Buffer sides are the input side times the scale, without the fraction: 1280 * 0.5 = 640. For
  // tiny, 1280 * 0.0001 is below 1, and for huge the product is over a billion, so neither can
  // become a texture and both are left without a target.
  renderer->update(1280, 720, 16, 16, snapshot);
  auto a = renderer->getPassBufferTarget("a");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->getWidth(), 640);
  EXPECT_EQ(a->getHeight(), 360);
  renderer->update(1001, 720, 17, 16, snapshot);
  // 1001 * 0.3 = 300.3, cut to 300. Changing the input size must resize the buffers too.
  EXPECT_EQ(renderer->getPassBufferTarget("b")->getWidth(), 300);
  EXPECT_FALSE(renderer->getPassBufferTarget("tiny"));
  EXPECT_FALSE(renderer->getPassBufferTarget("huge"));
  EXPECT_GE(softErrors.count(), 2u);
  // Passes into them are skipped; the final pass still draws.
  testsupport::OffscreenTarget dest(17, 16);
  renderer::CurrentRenderTarget destination(context);
  testsupport::GlRecorder recorder;
  renderer->render(destination, view, nullptr);
  EXPECT_EQ(recorder.count("glDrawElements"), 1u);
}

// Mask values arrive in the alpha channel; the shader moves them to red, where the tests read
// them.
const char kMaskFragment[] =
    "uniform sampler2D segmentationMask;\nvarying vec2 uv;\n"
    "void main() { gl_FragColor = vec4(texture2D(segmentationMask, uv).a, 0.0, 0.0, 1.0); }\n";

TEST_F(ShaderProcessorRendererTest, SegmentationMasksOfOddWidthUploadRowByRow) {
  auto renderer = make();
  configure(*renderer, kMaskFragment, {}, {}, false, true);
  std::promise<std::vector<uint8_t>> promise;
  // The promise is fulfilled before the update, so reading the future there does not wait.
  promise.set_value({0, 255, 0, 255, 0, 255});
  auto data = std::make_shared<services::SegmentationData>();
  data->mask = promise.get_future().share();
  data->width = 3;
  data->height = 2;
  snapshot.segmentation = data;
  GLint alignment = 0;
  renderer->update(3, 2, 3, 2, snapshot);
  // Rows of 3 bytes are not padded, but GL's default alignment of 4 would look for the second row
  // at byte 4 instead of 3 and read past the 6 bytes. The upload needs a smaller alignment, and
  // the default must be back afterwards for other uploads.
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  EXPECT_EQ(alignment, 4);
  testsupport::OffscreenTarget dest(3, 2);
  renderer::CurrentRenderTarget destination(context);
  renderer->render(destination, view, nullptr);
  const auto pixels = testsupport::readPixels(0, 0, 3, 2);
  const std::vector<uint8_t> red = {pixels[0].r, pixels[1].r, pixels[2].r,
                                    pixels[3].r, pixels[4].r, pixels[5].r};
  // Mask and target are both 3 x 2, so each pixel shows one mask byte, in the order of the upload.
  EXPECT_EQ(red, (std::vector<uint8_t>{0, 255, 0, 255, 0, 255}));
}

TEST_F(ShaderProcessorRendererTest, ShortOrFailedMasksAreRefused) {
  auto renderer = make();
  configure(*renderer, kMaskFragment, {}, {}, false, true);
  testsupport::SoftErrorRecorder softErrors;
  std::promise<std::vector<uint8_t>> shortMask;
  // Five bytes where 3 * 2 = 6 are needed. Uploading them would read beyond the end of the vector.
  shortMask.set_value({255, 255, 255, 255, 255});
  auto data = std::make_shared<services::SegmentationData>();
  data->mask = shortMask.get_future().share();
  data->width = 3;
  data->height = 2;
  snapshot.segmentation = data;
  renderer->update(3, 2, 3, 2, snapshot);
  EXPECT_EQ(softErrors.count(), 1u);
  testsupport::OffscreenTarget dest(3, 2);
  renderer::CurrentRenderTarget destination(context);
  renderer->render(destination, view, nullptr);
  // A refused mask leaves the sampler reading zero, and rendering goes on.
  EXPECT_EQ(testsupport::readPixel(0, 0).r, 0);

  std::promise<std::vector<uint8_t>> failed;
  failed.set_exception(std::make_exception_ptr(std::runtime_error("segmentation failed")));
  // The snapshot shares this object, so the next update sees the new future without being given
  // another snapshot.
  data->mask = failed.get_future().share();
  // Reading the future throws the stored exception again, and update lets it through to the caller
  // instead of turning it into a soft error.
  EXPECT_THROW(renderer->update(3, 2, 3, 2, snapshot), std::runtime_error);
}

// Inverts the colour; what it saw is kept for the test.
class InvertingStyle : public IStyleTransferProcessor {
 public:
  // Only a reference is kept, so the vector must outlive the processor; the test declares it
  // before the renderer for that reason.
  explicit InvertingStyle(std::vector<uint8_t>& seen) : seen_(seen) {}
  void process(const ImageBuffer& input, ImageBuffer& output) override {
    seen_ = *input.data;
    output.width = input.width;
    output.height = input.height;
    // The output gets its own copy of the bytes, so inverting them leaves the input buffer as it
    // was.
    output.data = std::make_shared<std::vector<uint8_t>>(*input.data);
    for (size_t i = 0; i < output.data->size(); ++i) {
      // Every fourth byte is alpha and is kept. Inverting it would make an opaque image
      // transparent.
      if (i % 4 != 3) (*output.data)[i] = static_cast<uint8_t>(255 - (*output.data)[i]);
    }
  }

 private:
  std::vector<uint8_t>& seen_;
};

// Hands back fewer bytes than its size claims.
class ShortStyle : public IStyleTransferProcessor {
  void process(const ImageBuffer& input, ImageBuffer& output) override {
    output.width = input.width;
    output.height = input.height;
    // Three bytes against the 4 * 4 * 4 = 64 that a 4 x 4 RGBA image needs.
    output.data = std::make_shared<std::vector<uint8_t>>(3);
  }
};

const char kStyledFragment[] =
    "uniform sampler2D styledImage;\nvarying vec2 uv;\n"
    "void main() { gl_FragColor = texture2D(styledImage, uv); }\n";

TEST_F(ShaderProcessorRendererTest, TheStyleProcessorSeesThatFramesInput) {
  std::vector<uint8_t> seen;
  auto renderer = make(std::make_unique<InvertingStyle>(seen));
  configure(*renderer, kStyledFragment, {}, {}, false, false, true);
  testsupport::OffscreenTarget dest(4, 4);
  renderer::CurrentRenderTarget destination(context);
  renderer->update(4, 4, 4, 4, snapshot);
  // Two colours are rendered after a single update. If the read-back were a frame late or done
  // once, the second round would still show the inverse of the first colour.
  for (const auto& [r, g, b] : {std::tuple{0.2f, 0.4f, 0.8f}, std::tuple{1.0f, 0.0f, 0.6f}}) {
    fill(*renderer->getRenderTarget(), r, g, b);
    renderer->render(destination, view, nullptr);
    // 4 x 4 pixels of 4 bytes each.
    ASSERT_EQ(seen.size(), 64u);
    EXPECT_NEAR(seen[0], r * 255, 1);
    expectNear(pixelOf(destination, 2, 2), 1 - r, 1 - g, 1 - b);
  }
}

TEST_F(ShaderProcessorRendererTest, AStyledImageShortOfItsSizeIsRefused) {
  auto renderer = make(std::make_unique<ShortStyle>());
  configure(*renderer, kStyledFragment, {}, {}, false, false, true);
  testsupport::SoftErrorRecorder softErrors;
  renderer->update(4, 4, 4, 4, snapshot);
  // White input sets a wrongly shown input apart from the transparent black that is expected.
  fill(*renderer->getRenderTarget(), 1, 1, 1);
  testsupport::OffscreenTarget dest(4, 4);
  renderer::CurrentRenderTarget destination(context);
  renderer->render(destination, view, nullptr);
  EXPECT_EQ(softErrors.count(), 1u);
  // The placeholder shows: transparent black.
  EXPECT_EQ(pixelOf(destination, 1, 1), (Rgba{0, 0, 0, 0}));
}

TEST_F(ShaderProcessorRendererTest, FaceMaskWithoutPostprocessorObjectsStaysTransparent) {
  auto renderer = make();
  configure(*renderer,
            "uniform sampler2D faceMask;\nvarying vec2 uv;\n"
            "void main() { gl_FragColor = texture2D(faceMask, uv) + vec4(0.0, 0.0, 0.0, 0.5); }\n",
            {}, {}, true);
  renderer->update(4, 4, 4, 4, snapshot);
  ASSERT_TRUE(renderer->getFaceMaskRenderer());
  const auto mask = renderer->getFaceMaskRenderer()->getTarget();
  ASSERT_TRUE(mask);
  // White stands in for a mask left from an earlier frame. It must be cleared even when the tree
  // holds nothing to draw, or the final pass would show white.
  fill(*mask, 1, 1, 1);
  testsupport::OffscreenTarget dest(4, 4);
  renderer::CurrentRenderTarget destination(context);
  auto root = std::make_shared<tree::Node>();
  // Counts how often face culling is switched on, used here as the sign that the mask pass has
  // run.
  const auto cullEnables = [](const testsupport::GlRecorder& recorder) {
    size_t count = 0;
    for (const auto& call : recorder.callsOf("glEnable")) count += call.intArg(0) == GL_CULL_FACE;
    return count;
  };
  {
    // The inner scope ends this recording before the pixel is read and before the second recorder
    // is made.
    testsupport::GlRecorder recorder;
    renderer->render(destination, view, root.get());
    EXPECT_EQ(cullEnables(recorder), 1u);
  }
  EXPECT_EQ(pixelOf(destination, 1, 1), (Rgba{0, 0, 0, 128}));

  // Without the face mask nothing of it is drawn or enabled.
  auto plain = make();
  configure(*plain, "void main() { gl_FragColor = vec4(1.0); }", {}, {});
  plain->update(4, 4, 4, 4, snapshot);
  EXPECT_FALSE(plain->getFaceMaskRenderer());
  glContext.flush();
  testsupport::GlRecorder recorder;
  plain->render(destination, view, root.get());
  EXPECT_EQ(cullEnables(recorder), 0u);
  EXPECT_EQ(recorder.count("glDepthFunc"), 0u);
}

TEST_F(ShaderProcessorRendererTest, FrameUniformsComeFromSizesClockAndCameraInfo) {
  auto renderer = make();
  configure(*renderer,
            "uniform bool uCaptureDevicePositionFront;\nuniform bool uCaptureDevicePositionBack;\n"
            "uniform float skinSmoothingFactor;\nuniform float uTime;\nuniform vec2 uRenderSize;\n"
            "void main() { gl_FragColor = vec4(uCaptureDevicePositionFront ? 1.0 : 0.0,\n"
            "  uCaptureDevicePositionBack ? 1.0 : 0.0, skinSmoothingFactor,\n"
            "  uTime + uRenderSize.x / 1000.0); }\n",
            {}, {});
  clock->setNow(250 * testprocessors::kMs);
  services::CaptureInfo info;
  info.captureDevicePosition = services::CameraPosition::BACK;
  // The snapshot is read during update, so the camera position has to be in it before that call.
  snapshot.captureInfo = info;
  renderer->update(720, 1280, 4, 4, snapshot);
  testsupport::OffscreenTarget dest(4, 4);
  renderer::CurrentRenderTarget destination(context);
  renderer->render(destination, view, nullptr);
  const Rgba p = testsupport::readPixel(1, 1);
  EXPECT_EQ(p.r, 0);
  EXPECT_EQ(p.g, 255);
  EXPECT_NEAR(p.b, 0.6 * 255, 1);
  EXPECT_NEAR(p.a, (0.25 + 0.004) * 255, 1);
  // Without capture info the back flag must return to false; a value kept from the frame before
  // would leave green at 255.
  snapshot.captureInfo.reset();
  renderer->update(720, 1280, 4, 4, snapshot);
  renderer->render(destination, view, nullptr);
  EXPECT_EQ(testsupport::readPixel(1, 1).g, 0);
}

}  // namespace
}  // namespace plimo::scene

// The camera texture shader on the real GL ES 2.0 context: sampler names per format, the plane
// layout chosen by the extension string, YUV conversion read back, and refused formats.
#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "effects-framework/renderer/Material.h"
#include "immersive/preview/CameraTextureShader.h"
#include "immersive/preview/PreviewNames.h"
#include "immersive/preview/tests/PreviewTestSupport.h"
#include "testing/gl/EglContext.h"
#include "testing/gl/Pixels.h"
#include "testing/glrecorder/GlRecorder.h"
#include "testing/glrecorder/RendererTest.h"

namespace immersive::preview {
namespace {

using plimo::renderer::Material;
using ::testsupport::GlRecorder;
using ::testsupport::OffscreenTarget;
using ::testsupport::readPixel;
using ::testsupport::Rgba;

// Checks the shader's generated source text and the pixels it draws, over a 4 by 4 off-screen
// target that is cleared to transparent black for each test. Text checks call composeShaderCode
// directly; pixel checks go through draw, which puts the shader in a Material with identity
// matrices and reads one pixel back. The GlContext handed to the shader can differ from the one
// the material draws with: presetting its extension string picks the channel layout whatever the
// driver reports, and the test textures have to suit that layout.
class CameraTextureShaderTest : public ::testsupport::RendererTest {
 protected:
  // The base set-up comes first because making and clearing the target is GL work. The last test
  // relies on the zero clear: it takes a pixel still at {0, 0, 0, 0} as proof that nothing was
  // drawn.
  void SetUp() override {
    RendererTest::SetUp();
    target = std::make_unique<OffscreenTarget>(4, 4);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  void TearDown() override {
    // Released ahead of the base teardown, in the reverse order of SetUp, while the renderer
    // fixture is still up.
    target.reset();
    RendererTest::TearDown();
  }

  // Draws `texture` over the target with a shader of `format` built on `gl`.
  Rgba draw(const plimo::gl::GlContext& gl, int format,
            std::shared_ptr<plimo::renderer::ITexture> texture) {
    Material material(context);
    material.setShouldCheckTextureSamplersDirty(false);
    // `gl` reaches the shader alone; the material and the quad use the fixture's `context`. A
    // preset extension string therefore affects just the composed source.
    material.setShader(std::make_shared<CameraTextureShader>(gl, format));
    material.setUniformMatrix(names::kMVMatrix, glm::mat4(1.0f));
    material.setUniformMatrix(names::kPMatrix, glm::mat4(1.0f));
    // A two-plane texture also goes in through slot 0, as one ITexture that carries both planes.
    material.setSamplerTexture(0, std::move(texture));
    testsupport::drawWith(material, testsupport::fullQuad(context));
    return readPixel(2, 2);
  }

  // Y, U and V as luminance-alpha planes, so both channel layouts read them.
  std::shared_ptr<plimo::renderer::ITexture> luminanceAlphaYuv(uint8_t y, uint8_t u, uint8_t v) {
    // GL samples a luminance-alpha texel as (L, L, L, A). With {y, y} both .r and .a give y, and
    // with {u, v} the .ra swizzle gives (u, v). Callers preset an extension string without
    // GL_EXT_texture_rg to get that swizzle.
    return std::make_shared<testsupport::TwoPlaneTexture>(
        context, testsupport::uploadTexture(context, GL_LUMINANCE_ALPHA, 1, 1, {y, y}),
        testsupport::uploadTexture(context, GL_LUMINANCE_ALPHA, 1, 1, {u, v}));
  }

  std::unique_ptr<OffscreenTarget> target;
};

TEST_F(CameraTextureShaderTest, SamplerNamesPerFormat) {
  CameraTextureShader rgb(glContext, 0);
  CameraTextureShader yuv(glContext, 1);
  CameraTextureShader other(glContext, 2);
  // For format 0 the index plays no part, so even 7 and -1 give the same name. Format 2 answers
  // like format 0 here: an unsupported format shows up at composition, not at the name lookup.
  for (int index : {0, 1, 2, 7, -1}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(rgb.getSamplerUniformName(index), "s_Texture");
    EXPECT_EQ(other.getSamplerUniformName(index), "s_Texture");
    EXPECT_EQ(rgb.getSamplerTransformUniformName(index), "u_STMatrix");
    EXPECT_EQ(yuv.getSamplerTransformUniformName(index), "u_STMatrix");
  }
  EXPECT_EQ(yuv.getSamplerUniformName(0), "s_YTexture");
  EXPECT_EQ(yuv.getSamplerUniformName(1), "s_UVTexture");
  EXPECT_EQ(yuv.getSamplerUniformName(2), "");
  EXPECT_EQ(yuv.getSamplerUniformName(-1), "");
}

TEST_F(CameraTextureShaderTest, RgbFormatDeclaresOneSampler) {
  CameraTextureShader shader(glContext, 0);
  const auto [vertex, fragment] = shader.composeShaderCode();
  EXPECT_NE(vertex.find("gl_Position = u_PMatrix * u_MVMatrix * vec4(a_Position, 1.0)"),
            std::string::npos);
  EXPECT_NE(fragment.find("uniform sampler2D s_Texture;"), std::string::npos);
  EXPECT_EQ(fragment.find("s_YTexture"), std::string::npos);
  EXPECT_EQ(fragment.find("s_UVTexture"), std::string::npos);
  // Compared without a tolerance, because the RGB path has to pass the colour bytes through
  // unchanged and opaque.
  EXPECT_EQ(draw(glContext, 0, testsupport::solidTexture(context, 10, 200, 30)),
            (Rgba{10, 200, 30, 255}));
}

TEST_F(CameraTextureShaderTest, ChannelLayoutFollowsTheCachedExtensionString) {
  // The closing comma or bracket is part of the expected text, so that ".r," cannot be met by
  // ".rg" or ".rgb". The first string holds the extension between two others, so the search has to
  // find it in the middle.
  const struct {
    const char* extensions;
    const char* yRead;
    const char* uvRead;
  } cases[] = {
      {"GL_OES_foo GL_EXT_texture_rg GL_OES_bar", "texture2D(s_YTexture, texCoords).r,",
       "texture2D(s_UVTexture, texCoords).rg)"},
      {"GL_OES_foo GL_OES_bar", "texture2D(s_YTexture, texCoords).a,",
       "texture2D(s_UVTexture, texCoords).ra)"},
      {"", "texture2D(s_YTexture, texCoords).a,", "texture2D(s_UVTexture, texCoords).ra)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extensions);
    plimo::gl::GlContext gl;
    gl.extensions = c.extensions;
    CameraTextureShader shader(gl, 1);
    // Recording starts once the shader is built, so the zero count covers the composition itself:
    // a context whose string is already set is not queried again.
    GlRecorder recorder;
    const std::string fragment = shader.composeShaderCode().second;
    EXPECT_EQ(recorder.count("glGetString"), 0u);
    EXPECT_NE(fragment.find(c.yRead), std::string::npos) << fragment;
    EXPECT_NE(fragment.find(c.uvRead), std::string::npos) << fragment;
    EXPECT_NE(fragment.find("uniform sampler2D s_YTexture;\nuniform sampler2D s_UVTexture;"),
              std::string::npos);
  }
}

TEST_F(CameraTextureShaderTest, ExtensionStringIsAskedOncePerComposition) {
  plimo::gl::GlContext gl;
  CameraTextureShader shader(gl, 1);
  GlRecorder recorder;
  shader.composeShaderCode();
  EXPECT_EQ(recorder.count("glGetString"), 1u);
  // The composition asks on its own copy; the shader's copy stays as it was made.
  EXPECT_EQ(shader.glContext().extensions, nullptr);
  EXPECT_EQ(shader.glContext().glCallCount, 0);

  plimo::gl::GlContext copy = gl;
  const int32_t before = copy.glCallCount;
  // glExtensions keeps the string in the context it is given. The first call adds one to
  // glCallCount; the second returns the kept text and leaves the count alone.
  const std::string extensions = glExtensions(copy);
  EXPECT_EQ(copy.glCallCount, before + 1);
  EXPECT_EQ(glExtensions(copy), extensions);
  EXPECT_EQ(copy.glCallCount, before + 1);
  EXPECT_EQ(extensions.find("GL_EXT_texture_rg") != std::string::npos,
            ::testsupport::EglContext::shared().hasExtension("GL_EXT_texture_rg"));
}

TEST_F(CameraTextureShaderTest, MidYuvReadsBackGrey) {
  plimo::gl::GlContext gl;
  gl.extensions = "GL_OES_foo";
  // 128 is not the exact middle of the byte range: 128 - 127.5 leaves 0.5, so red comes to 128 +
  // 1.57481 * 0.5 = 128.8 and can read back as 129. The tolerance of 1 covers this.
  EXPECT_TRUE(draw(gl, 1, luminanceAlphaYuv(128, 128, 128)).near(Rgba{128, 128, 128, 255}, 1))
      << readPixel(2, 2);
}

TEST_F(CameraTextureShaderTest, LuminanceAlphaPlanesConvertToRgb) {
  plimo::gl::GlContext gl;
  gl.extensions = "GL_OES_foo";
  // Row one in byte units: red is 128 + 1.57481 * 127.5 = 328.8, clamped to 255, and green is 128
  // - 0.1 - 59.7 = 68.2. In row three blue is 64 - 1.8556 * 63.5 = -53.8, clamped to 0.
  const struct {
    uint8_t y, u, v;
    Rgba expected;
  } cases[] = {
      // r = Y + 1.57481 (V - 0.5), g = Y - 0.18732 (U - 0.5) - 0.46813 (V - 0.5),
      // b = Y + 1.8556 (U - 0.5).
      {128, 128, 255, Rgba{255, 68, 128, 255}},
      {128, 255, 128, Rgba{128, 104, 255, 255}},
      {64, 64, 128, Rgba{64, 76, 0, 255}},
      {255, 128, 128, Rgba{255, 255, 255, 255}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.y) << " " << int(c.u) << " " << int(c.v));
    const Rgba pixel = draw(gl, 1, luminanceAlphaYuv(c.y, c.u, c.v));
    EXPECT_TRUE(pixel.near(c.expected, 2)) << pixel;
  }
}

TEST_F(CameraTextureShaderTest, RedGreenPlanesWhenTheDriverHasTheExtension) {
  if (!::testsupport::EglContext::shared().hasExtension("GL_EXT_texture_rg")) {
    GTEST_SKIP() << "driver without GL_EXT_texture_rg";
  }
  // No preset string: the shader asks this driver, which has the extension.
  auto texture = std::make_shared<testsupport::TwoPlaneTexture>(
      context, testsupport::uploadTexture(context, GL_RED_EXT, 1, 1, {128}),
      testsupport::uploadTexture(context, GL_RG_EXT, 1, 1, {128, 255}));
  // Y, U and V equal the first row of the luminance-alpha table, so the .r and .rg layout has to
  // give the same colour as the .a and .ra one.
  const Rgba pixel = draw(glContext, 1, texture);
  EXPECT_TRUE(pixel.near(Rgba{255, 68, 128, 255}, 2)) << pixel;
}

TEST_F(CameraTextureShaderTest, UnknownFormatFailsAtComposition) {
  for (int format : {2, -1, 33}) {
    SCOPED_TRACE(format);
    // Built outside the try block: the constructor has to accept these formats, and the error may
    // come from composeShaderCode alone.
    CameraTextureShader shader(glContext, format);
    try {
      shader.composeShaderCode();
      FAIL() << "composed";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "unhandled value");
    }
  }
  // Through a material the failure leaves no program and nothing drawn.
  Material material(context);
  material.setShader(std::make_shared<CameraTextureShader>(glContext, 2));
  // The composition error has to stay inside makeCurrent; an exception that got out here would end
  // the test before the checks below.
  material.makeCurrent(defaultPreviewRenderParams());
  EXPECT_EQ(material.getShaderProgram(), nullptr);
  EXPECT_EQ(readPixel(2, 2), (Rgba{0, 0, 0, 0}));
}

}  // namespace
}  // namespace immersive::preview

// The video frame texture on the headless GL context (llvmpipe offers external images): one GL
// call per bind on the reported target, the sampler that fits the target, the flipped transform,
// and a GL name left alone when the texture goes.
#include <glm/glm.hpp>
#include <gtest/gtest.h>

#include "effects-framework/renderer/shader/ShaderLibrary.h"
#include "native/rivozorevoder/services/video/ExternalVideoTexture.h"
#include "testing/glrecorder/RendererTest.h"

namespace plimo::services::android {
namespace {

constexpr std::array<float, 16> kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

class ExternalVideoTextureTest : public testsupport::RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    ASSERT_TRUE(testsupport::EglContext::shared().hasExtension("GL_OES_EGL_image_external"));
    glGenTextures(1, &name_);
  }
  void TearDown() override {
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindTexture(GL_TEXTURE_EXTERNAL_OES, 0);
    glDeleteTextures(1, &name_);
    RendererTest::TearDown();
  }
  GLuint name_ = 0;
};

TEST_F(ExternalVideoTextureTest, BindsOnceOnTheReportedTargetWithTheMatchingSampler) {
  struct Case {
    GLenum target;
    GLenum binding;
    bool external;
  };
  for (const Case& c : {Case{GL_TEXTURE_EXTERNAL_OES, GL_TEXTURE_BINDING_EXTERNAL_OES, true},
                        Case{3553, GL_TEXTURE_BINDING_2D, false}}) {
    SCOPED_TRACE(c.target);
    // A GL name keeps the target it was first bound to.
    GLuint name = 0;
    glGenTextures(1, &name);
    const auto texture = ExternalVideoTexture::create(context);
    texture->setTextureName(name);
    texture->setTarget(c.target);
    const int32_t before = glContext.glCallCount;
    texture->bind(0);
    EXPECT_EQ(glContext.glCallCount, before + 1);
    GLint bound = 0;
    glGetIntegerv(c.binding, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), name);

    const auto components = texture->createSamplerComponents(0);
    EXPECT_NE(std::dynamic_pointer_cast<renderer::TexCoordTransformer>(
                  components->getStageComponent(renderer::kVertexStage)),
              nullptr);
    const auto sampler = components->getStageComponent(renderer::kFragmentStage);
    EXPECT_EQ(std::dynamic_pointer_cast<renderer::TextureSamplerExternal>(sampler) != nullptr,
              c.external);
    EXPECT_EQ(std::dynamic_pointer_cast<renderer::TextureSampler>(sampler) != nullptr, !c.external);
    EXPECT_EQ(texture->getRegion(), glm::vec4(0, 0, 1, 1));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    glBindTexture(c.target, 0);
    glDeleteTextures(1, &name);
  }
}

TEST_F(ExternalVideoTextureTest, TheJavaTransformIsFlippedVertically) {
  const auto texture = ExternalVideoTexture::create(context);
  texture->setFrameTransform(kIdentity);
  const glm::mat4 m = texture->getSamplerTransform();
  EXPECT_EQ(m * glm::vec4(0, 0, 0, 1), glm::vec4(0, 1, 1, 1));
  EXPECT_EQ(m * glm::vec4(1, 1, 0, 1), glm::vec4(1, 0, 1, 1));

  // Java's transform comes first: a scale by 0.5 in s and t, then the flip.
  std::array<float, 16> half = kIdentity;
  half[0] = 0.5f;
  half[5] = 0.5f;
  texture->setFrameTransform(half);
  EXPECT_EQ(texture->getSamplerTransform() * glm::vec4(1, 1, 0, 1), glm::vec4(0.5f, 0.5f, 1, 1));
}

TEST_F(ExternalVideoTextureTest, DestructionLeavesTheGlNameAlone) {
  {
    const auto texture = ExternalVideoTexture::create(context);
    texture->setTextureName(name_);
    texture->bind(0);
  }
  EXPECT_EQ(glIsTexture(name_), GL_TRUE);
}

}  // namespace
}  // namespace plimo::services::android

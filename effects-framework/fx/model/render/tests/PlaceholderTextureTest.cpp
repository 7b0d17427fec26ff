/*
 * Draws the placeholder texture into a 64 by 64 target and checks its checkerboard, its wrapping,
 * its filtering and the sharing of its pixel data. One test goes through a provider's inherited
 * createPlaceholderTexture, the others call makePlaceholderTexture directly. The wrapping test
 * uses its own small shader program, because it needs texture coordinates outside 0 to 1.
 */
#include <string>

#include <gtest/gtest.h>

#include "effects-framework/fx/model/PlaceholderImage.h"
#include "effects-framework/fx/model/render/TextureProvider.h"
#include "testing/gl/Pixels.h"
#include "testing/glrecorder/RendererTest.h"
#include "testing/glrecorder/TexturedQuad.h"

namespace plimo::fx {
namespace {

using testsupport::Rgba;

const Rgba kDark{60, 62, 63, 255};
const Rgba kLight{234, 234, 234, 255};

// A minimal concrete provider: createTexture is overridden so that the class can be instantiated,
// and the test uses the inherited placeholder method.
class Provider : public TextureProviderBase {
 public:
  using TextureProviderBase::TextureProviderBase;
  std::shared_ptr<renderer::ITexture> createTexture(const model::TextureBase&,
                                                    const renderer::Config&) override {
    return nullptr;
  }
};

GLuint compile(GLenum kind, const char* source) {
  GLuint shader = glCreateShader(kind);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  EXPECT_TRUE(ok);
  return shader;
}

// Draws the bound texture over the target with texture coordinates from `from` to `to`.
void drawRange(float from, float to) {
  // Maps positions from -1..1 to 0..1 and then to the given range: with 1 and 2, the left edge
  // samples at 1, the centre at 1.5 and the right edge at 2.
  const char* vertex =
      "attribute vec2 a_pos; uniform vec2 u_range; varying vec2 v_uv;\n"
      "void main() { v_uv = mix(vec2(u_range.x), vec2(u_range.y), a_pos * 0.5 + 0.5);\n"
      "  gl_Position = vec4(a_pos, 0.0, 1.0); }\n";
  const char* fragment =
      "precision mediump float; uniform sampler2D u_tex; varying vec2 v_uv;\n"
      "void main() { gl_FragColor = texture2D(u_tex, v_uv); }\n";
  GLuint program = glCreateProgram();
  GLuint vs = compile(GL_VERTEX_SHADER, vertex);
  GLuint fs = compile(GL_FRAGMENT_SHADER, fragment);
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  // An attribute binding takes effect at the next link, so it has to come before glLinkProgram.
  glBindAttribLocation(program, 0, "a_pos");
  glLinkProgram(program);
  glUseProgram(program);
  glUniform2f(glGetUniformLocation(program, "u_range"), from, to);
  glUniform1i(glGetUniformLocation(program, "u_tex"), 0);
  const float quad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
  glEnableVertexAttribArray(0);
  // Attribute 0 reads directly from the local array, so the array has to live until the draw call,
  // and no array buffer may be bound, or the pointer would be taken as an offset.
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, quad);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glDisableVertexAttribArray(0);
  glUseProgram(0);
  glDeleteProgram(program);
  glDeleteShader(vs);
  glDeleteShader(fs);
}

class PlaceholderTextureTest : public testsupport::RendererTest {};

TEST_F(PlaceholderTextureTest, ReadsBackAsTheCheckerboard) {
  Provider provider(context);
  auto texture = provider.createPlaceholderTexture();
  // The target is as large as the texture, so one pixel shows one texel. The samples fit cells of
  // four: at 63, 63 both cell numbers are 15, their sum is even and the cell is dark.
  testsupport::OffscreenTarget target(64, 64);
  ASSERT_TRUE(testsupport::drawTexturedQuad(context, *texture));
  EXPECT_EQ(testsupport::readPixel(0, 0), kDark);
  EXPECT_EQ(testsupport::readPixel(4, 0), kLight);
  EXPECT_EQ(testsupport::readPixel(0, 4), kLight);
  EXPECT_EQ(testsupport::readPixel(4, 4), kDark);
  EXPECT_EQ(testsupport::readPixel(63, 63), kDark);
  auto* plain = dynamic_cast<renderer::Texture*>(texture.get());
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->getWidth(), 64);
  EXPECT_EQ(plain->getHeight(), 64);
}

TEST_F(PlaceholderTextureTest, RepeatsOutsideTheUnitRangeWithoutFiltering) {
  auto texture = makePlaceholderTexture(context);
  testsupport::OffscreenTarget target(64, 64);
  // Coordinates 1 to 2: a repeating texture looks the same as over 0 to 1.
  texture->bind(0);
  drawRange(1.0f, 2.0f);
  auto shifted = testsupport::readPixels(0, 0, 64, 64);
  // Shifting by whole numbers, also below zero, has to give the same picture; clamping would smear
  // an edge texel across the target.
  drawRange(-3.0f, -2.0f);
  auto negative = testsupport::readPixels(0, 0, 64, 64);
  drawRange(0.0f, 1.0f);
  auto unit = testsupport::readPixels(0, 0, 64, 64);
  EXPECT_EQ(shifted, unit);
  EXPECT_EQ(negative, unit);
  EXPECT_EQ(unit[0], kDark);
  EXPECT_EQ(unit[4], kLight);
  // Nearest filtering: only the two colours appear.
  for (const Rgba& pixel : unit) ASSERT_TRUE(pixel == kDark || pixel == kLight) << pixel;
}

TEST_F(PlaceholderTextureTest, PlaceholdersShareOneBufferAndDifferInTheirNames) {
  const auto* before = model::placeholderImagePixels().data();
  auto first = makePlaceholderTexture(context);
  auto second = makePlaceholderTexture(context);
  // The pixel buffer is still at the same address after two textures were made, while the
  // differing GL names below show that each texture is its own GL object.
  EXPECT_EQ(model::placeholderImagePixels().data(), before);
  EXPECT_NE(first->getGlName(), second->getGlName());
  testsupport::OffscreenTarget target(64, 64);
  ASSERT_TRUE(testsupport::drawTexturedQuad(context, *first));
  auto a = testsupport::readPixels(0, 0, 64, 64);
  ASSERT_TRUE(testsupport::drawTexturedQuad(context, *second));
  EXPECT_EQ(testsupport::readPixels(0, 0, 64, 64), a);
}

}  // namespace
}  // namespace plimo::fx

/*
 * Wraps one GL texture name with its sampling parameters and builds the shader components that
 * read it. The parameter setters and the framebuffer allocation bind the texture to the active
 * unit and leave it bound, replacing what was there.
 */
#include "effects-framework/renderer/texture/Texture.h"

#include "effects-framework/renderer/gl/GlCall.h"
#include "effects-framework/renderer/shader/ShaderLibrary.h"

namespace plimo::renderer {

Texture::Texture(RenderContext& context) : BaseTexture(context), glTexture_(context) {}

void Texture::bind(int /*samplerIndex*/) {
  gl::bindTexture(getGl(), GL_TEXTURE_2D, glTexture_.getName());
}

std::unique_ptr<ShaderComponents> Texture::createSamplerComponents(int /*samplerIndex*/) {
  auto components = std::make_unique<ShaderComponents>();
  components->setStageComponent(kVertexStage, std::make_shared<TexCoordTransformer>());
  const auto sampler = std::make_shared<TextureSampler>();
  const ShaderComponentPtr container = makeShaderComponent({}, {}, "TextureSamplerContainer");
  container->addComponent(sampler);
  // Exposing the sampler's inputs on the container lets outside components connect to them without
  // knowing what is inside.
  for (const composer::PortPtr& port : sampler->getInputs()) container->exposePort(port);
  // The flag is read when the components are built, so a set made earlier keeps its form if the
  // flag changes. Either way the container exposes one colour output, and users connect alike.
  if (premultiplied_) {
    const auto normalize = std::make_shared<NormalizeColor>();
    container->addComponent(normalize);
    container->connect(sampler->getOutput(0), normalize->getInput(0));
    container->exposePort(normalize->getOutput(0));
  } else {
    container->exposePort(sampler->getOutput(0));
  }
  components->setStageComponent(kFragmentStage, container);
  return components;
}

void Texture::setWrapMode(int wrapS, int wrapT) {
  bind(0);
  gl::texParameteri(getGl(), GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrapS);
  gl::texParameteri(getGl(), GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrapT);
}

// Magnification comes first. A mipmapping filter is valid only for minification, and would need
// more levels than the one allocated here.
void Texture::setFilterMode(int magFilter, int minFilter) {
  bind(0);
  gl::texParameteri(getGl(), GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, magFilter);
  gl::texParameteri(getGl(), GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
}

void Texture::allocateForFrameBuffer(int width, int height, FrameBufferFormat format) {
  bind(0);
  const GLenum glFormat = format == RGB ? GL_RGB : GL_RGBA;
  // The null pointer reserves storage only, so the contents are undefined until something is drawn
  // or cleared.
  gl::texImage2D(getGl(), GL_TEXTURE_2D, 0, static_cast<GLint>(glFormat), width, height, 0,
                 glFormat, GL_UNSIGNED_BYTE, nullptr);
  premultiplied_ = false;
  setFilterMode(GL_LINEAR, GL_LINEAR);
  setWrapMode(GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE);
  gl::framebufferTexture2D(getGl(), GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                           glTexture_.getName(), 0);
}

}  // namespace plimo::renderer

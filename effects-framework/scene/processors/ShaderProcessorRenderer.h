// A document's preprocessor or postprocessor: the author's full-screen fragment shader with its
// extra input textures, named intermediate buffers filled in a fixed sequence of passes, and
// the optional face mask, person-segmentation mask and style-processed image of its input.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/platform/TimeProvider.h"
#include "effects-framework/renderer/Config.h"
#include "effects-framework/renderer/Material.h"
#include "effects-framework/renderer/texture/InPlaceImageTextureStorage.h"
#include "effects-framework/scene/processors/FaceMaskRenderer.h"
#include "effects-framework/scene/processors/IProcessorRenderer.h"
#include "effects-framework/scene/processors/StyleTransfer.h"
#include "effects-framework/scene/rendershape/TexturedQuadShape.h"

namespace plimo::scene {

// One document "passBuffer": its name and its size as a scale of the camera input.
struct PassBuffer {
  std::string name;
  float size = 1.0f;
};

class FXENGINE_EXPORT ShaderProcessorRenderer : public IProcessorRenderer,
                                                public renderer::WithRenderContext {
 public:
  static constexpr size_t kTargetCacheSize = 5;

  // Requires: `timeProvider` non-null; `styleProcessor` may be empty.
  ShaderProcessorRenderer(renderer::RenderContext& context, const renderer::Config& config,
                          std::shared_ptr<const platform::TimeProvider> timeProvider,
                          std::unique_ptr<IStyleTransferProcessor> styleProcessor);
  ~ShaderProcessorRenderer();

  // `textures` and `textureNames` element for element; `passTargets` names buffers in pass
  // order. Runs once, before the first update. When the samplers need more texture units than
  // the context offers, logs an error and leaves the renderer disabled.
  void configure(const std::string& vertexSource, const std::string& fragmentSource,
                 const std::vector<std::shared_ptr<renderer::ITexture>>& textures,
                 const std::vector<std::string>& textureNames,
                 const std::vector<PassBuffer>& passBuffers,
                 const std::vector<std::string>& passTargets, bool useFaceTrackingMask,
                 bool useSegmentationMask, bool useStyleTransferImage);

  // Waits for the frame's segmentation mask when one is used; a failed mask rethrows here.
  void update(int inputWidth, int inputHeight, int outputWidth, int outputHeight,
              const services::EffectDataSnapshot& snapshot) override;
  // One draw per pass target into its buffer, then the final pass into `destination`.
  void render(renderer::IRenderTarget& destination, const ViewParams& view,
              tree::Node* root) override;
  void setUniformFloat(const std::string& name, float value) override;
  void setUniformInt(const std::string& name, int value) override;
  void setUniformBool(const std::string& name, bool value) override;
  bool requiresColorClear() const override { return isEnabled(); }
  std::shared_ptr<renderer::CustomRenderTarget> getRenderTarget() override { return outputTarget_; }
  bool isEnabled() const override { return material_ != nullptr; }

  // What tests and the chain read.
  const std::shared_ptr<renderer::ShaderProcessorMaterial>& getMaterial() const {
    return material_;
  }
  const std::vector<std::string>& getSamplerNames() const { return samplerNames_; }
  int getFirstPassBufferUnit() const { return firstPassBufferUnit_; }
  std::shared_ptr<renderer::CustomRenderTarget> getPassBufferTarget(const std::string& name) const;
  std::shared_ptr<renderer::Texture> getPlaceholderTexture() const { return placeholderTexture_; }
  std::shared_ptr<renderer::Texture> getSegmentationTexture() const { return segmentationTexture_; }
  std::shared_ptr<renderer::Texture> getStyledTexture() const { return styledTexture_; }
  std::shared_ptr<FaceMaskRenderer> getFaceMaskRenderer() const { return faceMaskRenderer_; }
  size_t getTargetCacheSize() const { return targetCache_.size(); }

  // The skin-smoothing factor of an input size: 640 gives 0.4, 720 0.6, 1080 1.0 (nearest side).
  static float skinSmoothingFactor(int inputWidth, int inputHeight);

 private:
  struct CachedTarget {
    int width;
    int height;
    std::shared_ptr<renderer::CustomRenderTarget> target;
  };

  void resize(int inputWidth, int inputHeight, int outputWidth, int outputHeight,
              renderer::Texture::FrameBufferFormat format);
  void uploadSegmentation(const std::vector<uint8_t>& mask, int32_t width, int32_t height);
  void readBackAndStyle();
  std::shared_ptr<renderer::Texture> makeNearestTexture();

  std::shared_ptr<renderer::ShaderProcessorMaterial> material_;
  std::shared_ptr<renderer::CustomRenderTarget> outputTarget_;
  TexturedQuadShape quad_;
  int64_t startTime_;
  std::shared_ptr<const platform::TimeProvider> timeProvider_;
  std::vector<PassBuffer> passBuffers_;
  std::map<std::string, std::shared_ptr<renderer::CustomRenderTarget>> passBufferTargets_;
  std::deque<CachedTarget> targetCache_;
  std::vector<std::string> passTargets_;
  int textureCount_ = 0;
  int firstPassBufferUnit_ = -1;
  std::shared_ptr<renderer::Texture> placeholderTexture_;
  int faceMaskUnit_ = -1;
  std::shared_ptr<FaceMaskRenderer> faceMaskRenderer_;
  std::shared_ptr<renderer::Texture> segmentationTexture_;
  // The bytes stay with the storage that points at them.
  std::vector<uint8_t> segmentationBytes_;
  std::shared_ptr<renderer::InPlaceImageTextureStorage> segmentationStorage_;
  int segmentationUnit_ = -1;
  std::unique_ptr<IStyleTransferProcessor> styleProcessor_;
  ImageBuffer readbackImage_;
  ImageBuffer styledImage_;
  std::shared_ptr<renderer::Texture> styledTexture_;
  std::shared_ptr<renderer::InPlaceImageTextureStorage> styledStorage_;
  int styledUnit_ = -1;
  std::vector<std::string> samplerNames_;
};

}  // namespace plimo::scene

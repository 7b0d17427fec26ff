// The effect's full-screen processors: the document's preprocessor and postprocessor (the author's
// shaders with their input textures, buffers and parameters), the face-distortion pass and the
// HD copy pass; built on the first update and again when the document reports a change.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/common/shared_ref.h"
#include "effects-framework/fx/assets/IEffectAssetLoader.h"
#include "effects-framework/fx/manifest/Manifest.h"
#include "effects-framework/fx/model/DocumentEvents.h"
#include "effects-framework/fx/model/Model.h"
#include "effects-framework/fx/model/render/ModelTextureProviders.h"
#include "effects-framework/fx/model/render/TextureProviderChain.h"
#include "effects-framework/fx/services/EffectServiceProvider.h"
#include "effects-framework/platform/TimeProvider.h"
#include "effects-framework/renderer/RenderContext.h"
#include "effects-framework/scene/processors/FaceDistortionRenderer.h"
#include "effects-framework/scene/processors/FrameRateLimitRenderer.h"
#include "effects-framework/scene/processors/ShaderProcessorRenderer.h"

namespace plimo::fx::model {

class FXENGINE_EXPORT IShaderProcessorSynchroniser {
 public:
  virtual void update(const renderer::Config& config) = 0;
  // Null before the first update.
  virtual std::shared_ptr<scene::ShaderProcessorRenderer> getPreprocessor() const = 0;
  virtual std::shared_ptr<scene::ShaderProcessorRenderer> getPostprocessor() const = 0;
  virtual std::shared_ptr<scene::FaceDistortionRenderer> getFaceDistortionProcessor() const = 0;
  virtual std::shared_ptr<scene::FrameRateLimitRenderer> getHdCopyProcessor() const = 0;
  virtual ~IShaderProcessorSynchroniser();
};

// Builds the pre- and postprocessor render objects from their document records.
class FXENGINE_EXPORT ShaderProcessorFactory : public renderer::WithRenderContext {
 public:
  // Throws InvariantException "Precondition violation: null shaderProcessorAssetProvider_".
  ShaderProcessorFactory(renderer::RenderContext& context,
                         std::shared_ptr<IShaderAssetProvider> shaderProcessorAssetProvider_,
                         const Textures& textures,
                         std::shared_ptr<ITextureProvider> textureProvider,
                         std::shared_ptr<const platform::TimeProvider> timeProvider);
  virtual ~ShaderProcessorFactory();

  // Configured when the record names a fragment shader. Throws what the shader lookup throws.
  virtual std::shared_ptr<scene::ShaderProcessorRenderer> createProcessor(
      const ShaderProcessor& record, const renderer::Config& config);
  virtual std::shared_ptr<scene::ShaderProcessorRenderer> createStyledProcessor(
      const ShaderProcessor& record, const renderer::Config& config,
      std::unique_ptr<scene::IStyleTransferProcessor> styleModel);

 private:
  void configure(scene::ShaderProcessorRenderer& processor, const ShaderProcessor& record,
                 const renderer::Config& config);

  std::shared_ptr<IShaderAssetProvider> shaderProcessorAssetProvider_;
  const Textures& textures_;
  std::shared_ptr<ITextureProvider> textureProvider_;
  std::shared_ptr<const platform::TimeProvider> timeProvider_;
};

// The sampler name of a texture file name: up to its last ".".
FXENGINE_EXPORT std::string samplerNameOf(const std::string& name);

// Requires: the rendering thread.
class FXENGINE_EXPORT ShaderProcessorSynchroniser : public DocumentEventsBase,
                                                    public IShaderProcessorSynchroniser,
                                                    public renderer::WithRenderContext {
 public:
  // Throws InvariantException "Precondition violation: null document_" or "… null
  // assetProvider". `filePaths` resolves the style networks; without it there is no style model.
  ShaderProcessorSynchroniser(renderer::RenderContext& context,
                              std::shared_ptr<IEffectAssetLoader> assetProvider,
                              std::shared_ptr<Document> document,
                              const std::shared_ptr<const manifest::Manifest>& manifest,
                              const std::shared_ptr<services::EffectServiceProvider>& services,
                              std::shared_ptr<platform::TimeProvider> timeProvider,
                              std::shared_ptr<IFilePathProvider> filePaths = nullptr);
  ~ShaderProcessorSynchroniser() override;

  void update(const renderer::Config& config) override;
  std::shared_ptr<scene::ShaderProcessorRenderer> getPreprocessor() const override {
    return preprocessor_;
  }
  std::shared_ptr<scene::ShaderProcessorRenderer> getPostprocessor() const override {
    return postprocessor_;
  }
  std::shared_ptr<scene::FaceDistortionRenderer> getFaceDistortionProcessor() const override {
    return faceDistortionProcessor_;
  }
  std::shared_ptr<scene::FrameRateLimitRenderer> getHdCopyProcessor() const override {
    return hdCopyProcessor_;
  }

  // The object's first member is the identifier of the changed processor record.
  void onProcessorChanged(const std::shared_ptr<ShaderProcessor>& object) override;
  void onProcessorParametersChanged(const std::shared_ptr<ShaderProcessor>& object) override;
  void onFaceDistortionChanged(const std::shared_ptr<Document>& object) override;
  // Renamed, added and removed textures: lookups by identifier follow them from the next update.
  void onStorageTextureChanged(const TextureBase&, const int32_t&) override { markTextures(); }
  void onSubTextureChanged(const TextureBase&, const int32_t&) override { markTextures(); }
  void onSequenceTextureChanged(const TextureBase&, const int32_t&) override { markTextures(); }
  void onExternalTextureChanged(const TextureBase&, const int32_t&) override { markTextures(); }
  void onDeepLinkTextureChanged(const TextureBase&, const int32_t&) override { markTextures(); }
  void onSecondStorageTextureChanged(const TextureBase&, const int32_t&) override {
    markTextures();
  }
  void onTextureAdded(const std::shared_ptr<TextureBase>&) override { markTextures(); }
  void onTextureRemoved(const std::shared_ptr<TextureBase>& object) override;

 private:
  std::unique_ptr<scene::IStyleTransferProcessor> makeStyleModel();
  void markTextures() { textureIndexDirty_ = true; }
  void rebuildTextureIndex();
  static void applyParameters(const ShaderProcessor& record,
                              scene::ShaderProcessorRenderer* processor);

  std::shared_ptr<Document> document_;
  std::shared_ptr<IEffectAssetLoader> assetProvider_;
  std::shared_ptr<platform::TimeProvider> timeProvider_;
  std::shared_ptr<services::IStyleTransferService> styleTransferService_;
  std::shared_ptr<IFilePathProvider> filePaths_;
  std::optional<std::pair<std::string, std::string>> manifestStrings_;
  int32_t hdCopyRate_ = 0;
  // Declared before the chain, which keeps a reference to it.
  TextureIndex texturesById_;
  bool textureIndexDirty_ = false;
  std::unique_ptr<TextureProviderChain> textures_;
  std::shared_ptr<ShaderProcessorFactory> processorFactory_;
  bool preprocessorDirty_ = true;
  bool postprocessorDirty_ = true;
  bool preprocessorParametersDirty_ = true;
  bool postprocessorParametersDirty_ = true;
  bool faceDistortionDirty_ = true;
  bool hdCopyDirty_ = true;
  std::shared_ptr<scene::ShaderProcessorRenderer> preprocessor_;
  std::shared_ptr<scene::ShaderProcessorRenderer> postprocessor_;
  std::shared_ptr<scene::FaceDistortionRenderer> faceDistortionProcessor_;
  std::shared_ptr<scene::FrameRateLimitRenderer> hdCopyProcessor_;
};

}  // namespace plimo::fx::model

// Turns the document's materials into renderer materials: the factory makes and updates them,
// the mapping caches one per document object.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/fx/model/Model.h"
#include "effects-framework/fx/model/render/TextureProvider.h"
#include "effects-framework/platform/ILogger.h"
#include "effects-framework/renderer/Config.h"
#include "effects-framework/renderer/Material.h"

namespace plimo::fx {

class FXENGINE_EXPORT IMaterialProvider {
 public:
  virtual std::shared_ptr<renderer::Material> getMaterial(const model::MaterialBase& material,
                                                          const renderer::Config& config) = 0;
  // Used where a referenced material does not exist.
  virtual std::shared_ptr<renderer::Material> getDefaultMaterial(
      const renderer::Config& config) = 0;

 protected:
  virtual ~IMaterialProvider() = default;
};

class FXENGINE_EXPORT MaterialFactory : public IMaterialProvider,
                                        public renderer::WithRenderContext {
 public:
  // Throws InvariantException for a null camera texture or texture provider.
  MaterialFactory(renderer::RenderContext& context, const TextureIndex& textures,
                  std::shared_ptr<renderer::ITexture> cameraTexture,
                  std::shared_ptr<ITextureProvider> textureProvider);

  // A new material with every property applied.
  std::shared_ptr<renderer::Material> getMaterial(const model::MaterialBase& material,
                                                  const renderer::Config& config) override;
  // A new material with a placeholder as its diffuse texture.
  std::shared_ptr<renderer::Material> getDefaultMaterial(const renderer::Config& config) override;

  // Applies the properties in `changes`; `forceTextures` re-resolves every texture name too.
  void updateMaterial(const model::MaterialBase& object, const renderer::Config& config,
                      renderer::Material& material, const std::unordered_set<int32_t>& changes,
                      bool forceTextures);

 private:
  const TextureIndex& textures_;
  std::shared_ptr<renderer::ITexture> cameraTexture_;
  std::shared_ptr<ITextureProvider> textureProvider_;
};

class FXENGINE_EXPORT MaterialMapping : public IMaterialProvider, public platform::WithLogger {
 public:
  // Throws InvariantException for a null provider.
  MaterialMapping(platform::ILogger& logger, std::shared_ptr<IMaterialProvider> provider);

  // One material per document object, made on first request.
  std::shared_ptr<renderer::Material> getMaterial(const model::MaterialBase& material,
                                                  const renderer::Config& config) override;
  // Made once per mapping.
  std::shared_ptr<renderer::Material> getDefaultMaterial(const renderer::Config& config) override;

  void remove(const model::MaterialBase* material);
  std::vector<std::pair<const model::MaterialBase*, std::shared_ptr<renderer::Material>>> entries()
      const;

 private:
  std::shared_ptr<IMaterialProvider> provider_;
  std::unordered_map<const model::MaterialBase*, std::shared_ptr<renderer::Material>> materials_;
  std::shared_ptr<renderer::Material> defaultMaterial_;
};

}  // namespace plimo::fx

// The render meshes of the document's prefabs: an OBJ file gives one mesh, a binary glTF 1.0 file
// one mesh per triangle primitive of the meshes its nodes name. The factory builds them, the
// mapping keeps one list per prefab identifier.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/fx/assets/AssetProviders.h"
#include "effects-framework/fx/model/Model.h"
#include "effects-framework/model/gltf/GltfMeshBuilder.h"
#include "effects-framework/platform/ILogger.h"
#include "effects-framework/renderer/Config.h"
#include "effects-framework/renderer/RenderContext.h"

namespace plimo::fx {

using MeshList = renderer::GltfMeshBuilder::Meshes;

class FXENGINE_EXPORT IPrefabProvider {
 public:
  virtual MeshList getMeshes(const model::PrefabBase& prefab, const renderer::Config& config) = 0;

 protected:
  virtual ~IPrefabProvider() = default;
};

// glTF nodes are visited in identifier order, so a file always gives its meshes in one order.
// A missing file gives no meshes and logs a warning naming it; a FileIoError while reading gives
// one position-only fallback mesh. Malformed content throws the reader's and builder's exceptions
// (std::runtime_error kinds, wemble::TypeError, InvariantException).
class FXENGINE_EXPORT PrefabFactory : public IPrefabProvider, public renderer::WithRenderContext {
 public:
  // Throws InvariantException for a null asset provider.
  PrefabFactory(renderer::RenderContext& context,
                std::shared_ptr<IPrefabAssetProvider> prefabAssetProvider);

  MeshList getMeshes(const model::PrefabBase& prefab, const renderer::Config& config) override;
  // Rebuilds when "fileName" changed: a missing file empties an OBJ list and keeps a glTF one.
  void updateMeshes(const model::PrefabBase& prefab, const renderer::Config& config,
                    MeshList& meshes, const std::unordered_set<int32_t>& changes);

 private:
  std::shared_ptr<IPrefabAssetProvider> prefabAssetProvider_;
};

class FXENGINE_EXPORT PrefabMapping : public IPrefabProvider, public platform::WithLogger {
 public:
  // Throws InvariantException for a null provider.
  PrefabMapping(platform::ILogger& logger, std::shared_ptr<IPrefabProvider> provider);

  // Built once per identifier; the copies share the meshes.
  MeshList getMeshes(const model::PrefabBase& prefab, const renderer::Config& config) override;
  // Exchanges `meshes` with the identifier's list.
  void store(const model::PrefabBase& prefab, MeshList& meshes);
  void remove(const model::PrefabBase& prefab);

 private:
  std::shared_ptr<IPrefabProvider> provider_;
  std::unordered_map<std::string, MeshList> meshLists_;
};

}  // namespace plimo::fx

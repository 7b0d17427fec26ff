/*
 * Turns a prefab's model file into a list of meshes and keeps such lists by prefab identifier. The
 * factory builds a short-lived loader and visitor for each call; the visitor picks the OBJ or glTF
 * path from the prefab's type, and the loader opens and parses the file. The mapping sits in front
 * of a provider, asking it on the first request for an identifier and answering from its own map
 * until that entry is stored over or removed.
 */
#include "effects-framework/fx/model/render/PrefabFactory.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "effects-framework/common/InvariantException.h"
#include "effects-framework/fx/model/ClassIds.h"
#include "effects-framework/fx/model/ModelRegistration.h"
#include "effects-framework/model/gltf/GltfLoader.h"
#include "effects-framework/model/gltf/ObjMeshLoader.h"
#include "effects-framework/platform/io/IoError.h"
#include "effects-framework/scene/rendershape/BaseRenderShape.h"

namespace plimo::fx {
namespace {

// Stands in for a model whose reading fails with FileIoError, so that the list still has a mesh to
// draw.
std::shared_ptr<renderer::RenderData> fallbackMesh(renderer::RenderContext& context,
                                                   const renderer::Config& config) {
  return std::shared_ptr<renderer::RenderData>(
      scene::BaseRenderShape::createPositionRenderData(context, config));
}

// Keeps references only, so it must not outlive the call whose config it was given.
class Loader {
 public:
  Loader(renderer::RenderContext& context, const renderer::Config& config,
         IPrefabAssetProvider& assets)
      : context_(context), config_(config), assets_(assets) {}

  // A file the effect names but does not hold leaves the shape unchanged, and says so.
  std::shared_ptr<platform::IInputStream> open(const std::string& fileName) {
    std::shared_ptr<platform::IInputStream> stream = assets_.openFile(fileName);
    if (!stream) {
      context_.logger.log(platform::LogLevel::Warning, "Model file not found in the effect: %s",
                          fileName.c_str());
    }
    return stream;
  }

  // Appends one mesh, real or fallback, and never clears the list; that is left to the visitors.
  // Exceptions other than FileIoError reach the caller.
  void loadObj(platform::IInputStream& stream, MeshList& meshes) {
    try {
      renderer::ObjMeshLoader loader(context_);
      meshes.push_back(loader.load(stream, config_));
    } catch (const platform::FileIoError&) {
      meshes.push_back(fallbackMesh(context_, config_));
    }
  }

  // Replaces the whole list, unlike loadObj, so callers need not clear it first.
  void loadGltf(platform::IInputStream& stream, MeshList& meshes) {
    try {
      const auto document = plimo::model::gltf::GltfLoader().loadBinary(stream);
      renderer::GltfMeshBuilder builder(context_);
      std::vector<const std::string*> nodeIds;
      nodeIds.reserve(document->nodes.size());
      for (const auto& [id, node] : document->nodes) nodeIds.push_back(&id);
      // Sorting by id makes the mesh order independent of how the node container iterates. The
      // comparison is by characters, so "node10" comes before "node2". The pointers refer to the
      // document's own keys and stay valid while it is held unmodified.
      std::sort(nodeIds.begin(), nodeIds.end(),
                [](const std::string* a, const std::string* b) { return *a < *b; });
      MeshList built;
      for (const std::string* id : nodeIds) {
        for (auto& mesh :
             builder.buildNodeMeshesFromGltf(*document, config_, *id, document->nodes.at(*id))) {
          built.push_back(std::move(mesh));
        }
      }
      // Swapping only after every node is built means an exception other than FileIoError leaves
      // the caller's list as it was.
      meshes.swap(built);
    } catch (const platform::FileIoError&) {
      meshes.clear();
      meshes.push_back(fallbackMesh(context_, config_));
    }
  }

 private:
  renderer::RenderContext& context_;
  const renderer::Config& config_;
  IPrefabAssetProvider& assets_;
};

class CreateVisitor : public model::PrefabVisitor {
 public:
  explicit CreateVisitor(Loader& loader) : loader_(loader) {}
  void visit(const model::ObjPrefab& prefab) override {
    if (auto stream = loader_.open(prefab.fileName)) {
      meshes.clear();
      loader_.loadObj(*stream, meshes);
    }
  }
  void visit(const model::GltfPrefab& prefab) override {
    if (auto stream = loader_.open(prefab.fileName)) loader_.loadGltf(*stream, meshes);
  }
  MeshList meshes;

 private:
  Loader& loader_;
};

class UpdateVisitor : public model::PrefabVisitor {
 public:
  UpdateVisitor(Loader& loader, MeshList& meshes, std::function<bool(int32_t)> isChanged)
      : loader_(loader), meshes_(meshes), isChanged_(std::move(isChanged)) {
    // Tests the member because the parameter has already been moved from. An empty function would
    // otherwise throw std::bad_function_call at the first visit.
    if (!isChanged_) throw InvariantException("Precondition violation: null this->isChangedFn");
  }
  void visit(const model::ObjPrefab& prefab) override {
    static const int32_t fileNameId = model::propertyIdOf(model::ids::kObjPrefab, "fileName");
    if (!isChanged_(fileNameId)) return;
    meshes_.clear();
    if (auto stream = loader_.open(prefab.fileName)) loader_.loadObj(*stream, meshes_);
  }
  // With fileName unchanged nothing is opened or parsed. When the new file is missing, the
  // previous glTF meshes stay, since only loadGltf touches the list.
  void visit(const model::GltfPrefab& prefab) override {
    // Looked up on the first visit and reused by all later ones.
    static const int32_t fileNameId = model::propertyIdOf(model::ids::kGltfPrefab, "fileName");
    if (!isChanged_(fileNameId)) return;
    if (auto stream = loader_.open(prefab.fileName)) loader_.loadGltf(*stream, meshes_);
  }

 private:
  Loader& loader_;
  MeshList& meshes_;
  std::function<bool(int32_t)> isChanged_;
};

}  // namespace

PrefabFactory::PrefabFactory(renderer::RenderContext& context,
                             std::shared_ptr<IPrefabAssetProvider> prefabAssetProvider)
    : WithRenderContext(context), prefabAssetProvider_(std::move(prefabAssetProvider)) {
  if (!prefabAssetProvider_) {
    throw InvariantException("Precondition violation: null prefabAssetProvider_");
  }
}

MeshList PrefabFactory::getMeshes(const model::PrefabBase& prefab, const renderer::Config& config) {
  Loader loader(getContext(), config, *prefabAssetProvider_);
  CreateVisitor visitor(loader);
  prefab.accept(visitor);
  // The explicit move is needed: a member of a local object is not moved implicitly on return, so
  // the list would be copied.
  return std::move(visitor.meshes);
}

void PrefabFactory::updateMeshes(const model::PrefabBase& prefab, const renderer::Config& config,
                                 MeshList& meshes, const std::unordered_set<int32_t>& changes) {
  Loader loader(getContext(), config, *prefabAssetProvider_);
  // Capturing the set by reference is enough, as the visitor ends with this call.
  UpdateVisitor visitor(loader, meshes, [&changes](int32_t id) { return changes.count(id) != 0; });
  prefab.accept(visitor);
}

PrefabMapping::PrefabMapping(platform::ILogger& logger, std::shared_ptr<IPrefabProvider> provider)
    : WithLogger(logger), provider_(std::move(provider)) {
  if (!provider_) throw InvariantException("Precondition violation: null provider_");
}

// Returns a copy of the list, so adding or removing elements in it does not alter the cached one.
// An empty result is cached too and is not asked for again. If the provider throws, no entry is
// made.
MeshList PrefabMapping::getMeshes(const model::PrefabBase& prefab, const renderer::Config& config) {
  auto found = meshLists_.find(prefab.identifier);
  if (found == meshLists_.end()) {
    found = meshLists_.emplace(prefab.identifier, provider_->getMeshes(prefab, config)).first;
  }
  return found->second;
}

// Exchanges the lists: the caller's `meshes` comes back holding the previous entry, or empty if
// there was none.
void PrefabMapping::store(const model::PrefabBase& prefab, MeshList& meshes) {
  meshLists_[prefab.identifier].swap(meshes);
}

void PrefabMapping::remove(const model::PrefabBase& prefab) { meshLists_.erase(prefab.identifier); }

}  // namespace plimo::fx

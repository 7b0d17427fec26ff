/*
 * Builds a scene node for each document object and carries later changes over to it. Creation runs
 * two visitors: the first makes the node, its shape and any synchronizer, the second applies the
 * properties, and updates run the second one alone. An update is driven by two inputs, the set of
 * changed property ids and a single external reason such as a new frame or new tracking data, and
 * each step names the ones it answers to. The second visitor casts shapes and synchronizers to the
 * types the first one installed, so the two must be changed together. NodeMapping sits over a node
 * provider, keeps one node per object and can look up in both directions.
 */
#include "effects-framework/fx/model/render/NodeFactory.h"

#include <cmath>
#include <functional>
#include <utility>

#include "effects-framework/common/Preconditions.h"
#include "effects-framework/common/SoftAssert.h"
#include "effects-framework/fx/StaticInitialisers.h"
#include "effects-framework/fx/model/PropertyAccessors.h"
#include "effects-framework/fx/model/render/ParticleEmitterSettings.h"
#include "effects-framework/fx/model/render/sync/NodeSynchronizerComponents.h"
#include "effects-framework/fx/model/render/sync/PlanarSynchronizers.h"
#include "effects-framework/fx/model/render/sync/SceneObjectSynchronizer.h"
#include "effects-framework/renderer/shader/CustomTextureShader.h"
#include "effects-framework/scene/face/FaceMeshShape.h"
#include "effects-framework/scene/particles/ParticleShape.h"
#include "effects-framework/scene/rendershape/MeshShape.h"
#include "effects-framework/scene/rendershape/TexturedQuadShape.h"

namespace plimo::fx {

namespace {

using model::memberOffset;
using model::SceneObjectBase;

// Property ids taken from where each member sits in its class. They have to be the same ids that
// arrive in the change sets, or changed() would quietly answer false.
struct SceneIds {
  int32_t hidden = memberOffset(&SceneObjectBase::hidden);
  int32_t visibility = memberOffset(&SceneObjectBase::visibility);
  int32_t renderingOrder = memberOffset(&SceneObjectBase::rendering_order);
  int32_t layerIdentifier = memberOffset(&SceneObjectBase::layerIdentifier);
  int32_t materialIdentifier = memberOffset(&SceneObjectBase::materialIdentifier);
  int32_t verticalSpacing = memberOffset(&model::Plane::verticalSpacing);
  int32_t horizontalSpacing = memberOffset(&model::Plane::horizontalSpacing);
  int32_t textureWidth = memberOffset(&model::Plane::textureWidth);
  int32_t textureHeight = memberOffset(&model::Plane::textureHeight);
  int32_t planarObjects = memberOffset(&model::Plane::planarObjects);
  int32_t indicesType = memberOffset(&model::HighPolyFace::indicesType);
  int32_t faceId = memberOffset(&model::HighPolyFace::faceId);
  int32_t renderPass = memberOffset(&model::HighPolyFace::renderPass);
  int32_t faceDistortionMode = memberOffset(&model::HighPolyFace::faceDistortionMode);
  int32_t prefabIdentifier = memberOffset(&model::Mesh::prefabIdentifier);
  // Kept apart from faceId above because FaceTracker and HighPolyFace each declare their own
  // member, and the two need not share an id.
  int32_t trackerFaceId = memberOffset(&model::FaceTracker::faceId);
  int32_t handId = memberOffset(&model::HandTracker::handId);
};

// Built on first use rather than at program start, and shared by all visitors.
const SceneIds& ids() {
  static const SceneIds table;
  return table;
}

// Null both for an unknown key and for an entry that holds null, so callers need a single test.
template <typename T>
const T* lookUp(const NameIndex<T>& index, const std::string& key) {
  const auto it = index.find(key);
  return it == index.end() ? nullptr : it->second;
}

// Integer forms of the external reasons, since updateNode receives its reason as a plain int32_t.
// They are compared for equality and not as bit flags, so one update carries one reason.
constexpr int32_t kReasonMaterials = static_cast<int32_t>(ExternalChanges::Materials);
constexpr int32_t kReasonPrefabs = static_cast<int32_t>(ExternalChanges::Prefabs);
constexpr int32_t kReasonFace = static_cast<int32_t>(ExternalChanges::Face);
constexpr int32_t kReasonHand = static_cast<int32_t>(ExternalChanges::Hand);
constexpr int32_t kReasonCameraFacing = static_cast<int32_t>(ExternalChanges::CameraFacing);
constexpr int32_t kReasonOpticalFlow = static_cast<int32_t>(ExternalChanges::OpticalFlow);
constexpr int32_t kReasonFrame = static_cast<int32_t>(ExternalChanges::Frame);
constexpr int32_t kReasonOutputSize = static_cast<int32_t>(ExternalChanges::OutputSize);
constexpr int32_t kReasonLayers = static_cast<int32_t>(ExternalChanges::Layers);

// Makes the node and installs what NodeUpdateVisitor later expects to find: the shape type for
// each object kind and the layout synchronizer for planes. Kinds with an empty visit get a bare
// node that serves only as a transform and a parent.
class CreateVisitor final : public model::SceneObjectVisitor {
 public:
  CreateVisitor(renderer::RenderContext& context, const renderer::Config& config,
                SyncController& controller, std::shared_ptr<platform::TimeProvider> time,
                const NodePtr& parent)
      : context_(context), config_(config), controller_(controller), time_(std::move(time)) {
    node = std::make_shared<scene::Node>();
    // Attached before the object is visited, so the node is already in the tree while its
    // properties are applied. That is why createNode has to detach it when the update throws.
    if (parent != nullptr) parent->addChild(node);
  }

  void visit(const model::BodySkeleton&) override {}
  void visit(const model::BodyTracker&) override {}
  void visit(const model::Joint&) override {}
  void visit(const model::Skeleton&) override {}
  void visit(const model::HandTracker&) override {}
  void visit(const model::Scene& object) override { defaultSynchronizer(object); }
  void visit(const model::SceneObject& object) override { defaultSynchronizer(object); }
  void visit(const model::ScreenPlane& object) override { canvas(object); }
  void visit(const model::Plane& object) override {
    // The shape belongs to the plane's own node; canvas() then adds a separate child node for the
    // layout. A ScreenPlane gets the canvas but no quad.
    node->shape = std::make_shared<scene::TexturedQuadShape>(context_, config_, false);
    canvas(object);
  }
  void visit(const model::HighPolyFace&) override {
    node->shape = std::make_shared<scene::FaceMeshShape>(context_, config_, &faceMeshLookup);
  }
  void visit(const model::Mesh& object) override {
    auto multi = std::make_shared<scene::MultiRenderShape>();
    // One shape per surface, in surface order. The update visitor uses the same index for the
    // surface, its mesh and its shape, so this match must hold.
    for (size_t i = 0; i < object.surfaces.children.size(); ++i) {
      multi->addRenderShape(std::make_shared<scene::MeshShape>(context_, config_));
    }
    node->shape = multi;
  }
  void visit(const model::FaceTracker&) override {
    // An identity pose until a face is found; the update then switches the node to camera space
    // and writes localMatrix instead.
    node->transformSpace = scene::Node::kWorldAsSet;
    node->worldTransform = glm::mat4(1.0f);
  }
  void visit(const model::ParticleSystem& object) override {
    node->shape = std::make_shared<scene::ParticleShape>(
        context_, config_, model::render::toParticleEmitterConfig(object.config), time_);
  }
  void visit(const model::Camera& object) override {
    object.attachments.synchronizer =
        createCameraSynchronizer(controller_, object, shared_ref<scene::Node>(node)).get();
  }
  void visit(const model::AudioSource& object) override {
    // The synchronizer is stored on the document object, whose attachments can be written through
    // a const reference, and not on the node.
    object.attachments.synchronizer =
        createAudioSourceSynchronizer(controller_, object, shared_ref<scene::Node>(node)).get();
  }

  NodePtr node;

 private:
  void defaultSynchronizer(const SceneObjectBase& object) {
    object.attachments.synchronizer =
        createDefaultSceneObjectSynchronizer(controller_, object, shared_ref<scene::Node>(node))
            .get();
  }
  // Gives the layout a child node of its own. The update visitor goes on writing transform and
  // visibility to the outer node, while the synchronizer is handed the inner one.
  void canvas(const model::Plane& object) {
    auto canvasNode = std::make_shared<scene::Node>();
    node->addChild(canvasNode);
    object.attachments.synchronizer = std::make_shared<LayoutRootSynchronizer>(
        controller_, object, shared_ref<scene::Node>(canvasNode));
  }

  renderer::RenderContext& context_;
  const renderer::Config& config_;
  SyncController& controller_;
  std::shared_ptr<platform::TimeProvider> time_;
};

}  // namespace

// Applies an object's state to its existing node. A step runs when a property it depends on is in
// the change set or when the reason concerns it; anything else on the node keeps its earlier
// value. It holds references throughout, so it must not outlive the call that builds it.
class NodeUpdateVisitor final : public model::SceneObjectVisitor {
 public:
  NodeUpdateVisitor(NodeFactory& factory, const renderer::Config& config,
                    const scene::ViewParams& view, scene::Node& node, IsChangedFn isChanged,
                    int32_t reason)
      : factory_(factory),
        providers_(factory.providers_),
        indexes_(factory.indexes_),
        config_(config),
        view_(view),
        node_(node),
        isChanged_(std::move(isChanged)),
        reason_(reason) {
    PLIMO_CHECK_NOT_NULL(this->isChanged_);
  }

  void visit(const model::BodySkeleton&) override {}
  void visit(const model::BodyTracker&) override {}
  void visit(const model::Scene&) override {}
  void visit(const model::SceneObject&) override {}
  void visit(const model::Camera&) override {}
  void visit(const model::AudioSource&) override {}
  void visit(const model::Joint& object) override { skeletonPart(object); }
  void visit(const model::Skeleton& object) override { skeletonPart(object); }

  void visit(const model::ScreenPlane& object) override {
    LayoutRootSynchronizer* root = rootOf(object);
    if (reason_ == kReasonFrame) node_.localMatrix = object.transform.toMatrix();
    updateVisibility(object);
    if (root != nullptr) {
      // Rebuild comes before synchronize, so that synchronize works on the new set of planar
      // objects.
      if (changed(ids().planarObjects)) root->rebuild();
      root->synchronize();
    }
    if (reason_ == kReasonFrame || reason_ == kReasonOutputSize) {
      // A screen plane is placed directly in screen space, so its local matrix serves as its world
      // transform and parent transforms are not applied here.
      node_.worldTransform = node_.localMatrix;
      node_.transformSpace = scene::Node::kScreenSpace;
      const auto w = static_cast<float>(view_.outputWidth());
      const auto h = static_cast<float>(view_.outputHeight());
      // The frame is centred on the origin and covers the output: 1080 by 1920 gives -540, -960,
      // 540, 960. It must be set again on each output size change.
      if (root != nullptr) root->setRootFrame(-w / 2, -h / 2, w / 2, h / 2);
    }
    if (changed(ids().renderingOrder) && root != nullptr) {
      root->setRenderOrder(static_cast<int32_t>(object.rendering_order));
    }
    updateVisibility(object);
  }

  // Lays out the plane's children and sizes its quad. The quad and the layout frame are given the
  // same rectangle, so planar objects line up with the textured area.
  void visit(const model::Plane& object) override {
    LayoutRootSynchronizer* root = rootOf(object);
    auto* quad = static_cast<scene::TexturedQuadShape*>(node_.shape.get());
    PLIMO_SOFT_ASSERT(quad != nullptr);
    if (root != nullptr) {
      if (changed(ids().planarObjects)) root->rebuild();
      root->synchronize();
    }
    if (changed(ids().verticalSpacing) || changed(ids().horizontalSpacing) ||
        changed(ids().textureWidth) || changed(ids().textureHeight)) {
      const double w = object.textureWidth;
      const double h = object.textureHeight;
      // The spacing values locate the centre, while the quad wants its corner. With
      // horizontalSpacing 10 and textureWidth 200, x is -90 and the right edge is 110.
      const auto x = static_cast<float>(object.horizontalSpacing - w * 0.5);
      const auto y = static_cast<float>(object.verticalSpacing - h * 0.5);
      if (quad != nullptr) {
        quad->setPosition(x, y);
        quad->setSize(static_cast<float>(w), static_cast<float>(h));
      }
      if (root != nullptr) {
        root->setRootFrame(x, y, x + static_cast<float>(w), y + static_cast<float>(h));
      }
    }
    if (changed(ids().renderingOrder) && root != nullptr) {
      root->setRenderOrder(static_cast<int32_t>(object.rendering_order));
    }
    if (quad != nullptr) applyRenderableProperties(object, *quad);
    updateVisibility(object);
  }

  // Drives a face mesh from the tracked face that faceId selects. It sets visibility itself,
  // because here that also depends on whether such a face exists; updateVisibility() serves only
  // when there is no shape.
  void visit(const model::HighPolyFace& object) override {
    auto* face = static_cast<scene::FaceMeshShape*>(node_.shape.get());
    PLIMO_SOFT_ASSERT(face != nullptr);
    if (face == nullptr) {
      updateVisibility(object);
      return;
    }
    if (changed(ids().indicesType)) {
      const auto type = static_cast<int32_t>(object.indicesType);
      // Index sets run from 0 to 3; any other value leaves the current selection in place.
      if (type >= 0 && type <= 3) face->selectIndexSet(type);
    }
    if (changed(ids().renderPass)) {
      node_.renderPass = static_cast<scene::RenderPass>(object.renderPass);
    }
    if (changed(ids().faceDistortionMode)) {
      face->setFaceRenderMode(static_cast<int32_t>(object.faceDistortionMode));
    }
    // Hidden and visibility are among the triggers because an object shown again needs current
    // geometry, not just the visible flag.
    if (reason_ == kReasonFace || reason_ == kReasonCameraFacing || changed(ids().faceId) ||
        changed(ids().hidden) || changed(ids().visibility)) {
      const std::vector<tracking::FaceVO> faces = providers_.face->getFaces();
      // faceId is a zero-based index into the faces tracked now. With one face, id 0 shows the
      // node and id 1 hides it. The range test has to pass before the indexing below.
      if (facingAllows(object) && !object.hidden && object.faceId >= 0 &&
          object.faceId < static_cast<int64_t>(faces.size())) {
        node_.visible = true;
        face->updateGeometry(faces[static_cast<size_t>(object.faceId)]);
      } else {
        node_.visible = false;
      }
    }
    // Checked on every update, whatever the reason, because the deforming mesh is a separate
    // object whose changes are not in this object's change set.
    if (object.renderPass == model::HighPolyFace::RenderPass::FaceDistortionProcessor) {
      applyDeformation(object, *face);
    }
    face->setDistortionStrength(object.faceDistortionStrength);
    applyRenderableProperties(object, *face);
  }

  // Spreads a prefab's meshes over the object's surfaces, then gives each surface its order,
  // material and layer.
  void visit(const model::Mesh& object) override {
    auto* multi = static_cast<scene::MultiRenderShape*>(node_.shape.get());
    PLIMO_SOFT_ASSERT(multi != nullptr);
    const size_t surfaces = object.surfaces.children.size();
    if (multi != nullptr) {
      if (reason_ == kReasonPrefabs || changed(ids().prefabIdentifier)) {
        // Counts the surfaces that receive a mesh, and stays 0 when the prefab is unknown. The
        // loop after this block resets the rest, so no surface keeps a mesh from the previous
        // prefab.
        size_t given = 0;
        const model::PrefabBase* prefab = lookUp(indexes_.prefabs, object.prefabIdentifier);
        if (prefab != nullptr) {
          const MeshList meshes = providers_.prefab->getMeshes(*prefab, config_);
          // The smaller count wins. Three meshes on two surfaces fill both and drop the third; one
          // mesh on two surfaces fills the first and resets the second.
          given = std::min(meshes.size(), surfaces);
          // Surplus meshes have no surface to go to.
          if (meshes.size() > surfaces && factory_.reportedSurplus_.insert(&object).second) {
            // The condition is already known to be false here, so this serves as a report. The
            // insert into reportedSurplus_ succeeds once per object, which keeps repeated updates
            // from reporting it again.
            PLIMO_SOFT_ASSERT(meshes.size() <= surfaces);
          }
          for (size_t i = 0; i < given; ++i) meshShape(*multi, i)->setRenderData(meshes[i]);
        }
        for (size_t i = given; i < surfaces; ++i) meshShape(*multi, i)->resetRenderData();
      }
      for (size_t i = 0; i < surfaces; ++i) {
        scene::MeshShape* shape = meshShape(*multi, i);
        if (changed(ids().renderingOrder)) {
          shape->setRenderingOrder(static_cast<int>(object.rendering_order));
        }
        if (reason_ == kReasonMaterials || changed(ids().materialIdentifier)) {
          // The identifier comes from the surface, so each part of a mesh can have its own
          // material, although the trigger is the object's own materialIdentifier.
          applyMaterial(*shape, object.surfaces.children[i]->materialIdentifier);
        }
        if (reason_ == kReasonLayers || changed(ids().layerIdentifier)) {
          applyLayer(object, *shape);
        }
      }
    }
    if (reason_ == kReasonFrame) node_.localMatrix = object.transform.toMatrix();
    updateVisibility(object);
  }

  // Places the node on a tracked face. It also acts on each frame, since the object's own
  // transform is part of the matrix and may have moved while the face data stayed the same.
  void visit(const model::FaceTracker& object) override {
    const bool act = reason_ == kReasonFace || reason_ == kReasonFrame ||
                     changed(ids().trackerFaceId) || reason_ == kReasonCameraFacing ||
                     changed(ids().hidden) || changed(ids().visibility);
    if (!act) return;
    const std::vector<tracking::FaceVO> faces = providers_.face->getFaces();
    if (facingAllows(object) && !object.hidden && object.faceId >= 0 &&
        object.faceId < static_cast<int64_t>(faces.size())) {
      const tracking::FaceVO& face = faces[static_cast<size_t>(object.faceId)];
      glm::mat4 pose;
      // glm indexes by column first, so the sixteen values are read as column-major: i = 13 lands
      // in column 3, row 1, the y translation.
      for (int i = 0; i < 16; ++i) pose[i / 4][i % 4] = face.matrix[static_cast<size_t>(i)];
      // Negates y and z, a half turn about the x axis: the point (1, 2, 3) becomes (1, -2, -3).
      const glm::mat4 flip(glm::vec4(1, 0, 0, 0), glm::vec4(0, -1, 0, 0), glm::vec4(0, 0, -1, 0),
                           glm::vec4(0, 0, 0, 1));
      node_.visible = true;
      node_.transformSpace = scene::Node::kCameraSpace;
      // Read from the right: the object's own transform first, then the face pose, then the axis
      // flip. Changing the order would apply the object's offset outside the face's space.
      node_.localMatrix = flip * pose * object.transform.toMatrix();
    } else {
      node_.visible = false;
    }
  }

  // Places the node on the tracked hand that handId selects, or hides it when there is none.
  // Reasons other than a hand update are ignored unless the id or a visibility property changed.
  void visit(const model::HandTracker& object) override {
    const bool act = reason_ == kReasonHand || changed(ids().handId) || changed(ids().hidden) ||
                     changed(ids().visibility);
    if (!act) return;
    const std::vector<tracking::HandRecord> hands = providers_.hand->getHands();
    if (facingAllows(object) && !object.hidden && object.handId >= 0 &&
        object.handId < static_cast<int64_t>(hands.size())) {
      const tracking::HandRecord& hand = hands[static_cast<size_t>(object.handId)];
      model::Transform placed;
      placed.X = hand.values[3];
      placed.Y = hand.values[4];
      placed.Z = hand.values[5];
      // Degrees to radians: the factor is 1/180, so 90 gives 0.5 times pi, about 1.5708.
      placed.rotationZ = hand.values[0] * 0.0055555557f * static_cast<float>(M_PI);
      node_.visible = true;
      // The object's transform is applied first, inside the hand's space. The result goes straight
      // into worldTransform, which kWorldAsSet marks as final.
      node_.worldTransform = placed.toMatrix() * object.transform.toMatrix();
      node_.transformSpace = scene::Node::kWorldAsSet;
    } else {
      node_.visible = false;
    }
  }

  // Refreshes the emitter settings on every update, whatever the reason; only the flow field, the
  // material and the shared renderable properties wait for their triggers.
  void visit(const model::ParticleSystem& object) override {
    auto* particles = static_cast<scene::ParticleShape*>(node_.shape.get());
    PLIMO_SOFT_ASSERT(particles != nullptr);
    if (particles != nullptr) {
      // The material is left out here because particles need their own shader on it, which the
      // block further down sets.
      applyRenderableProperties(object, *particles, false);
      particles->setEmitterConfig(model::render::toParticleEmitterConfig(object.config));
      particles->setOpticalFlowSensitivity(object.opticalFlowSensitivity);
      particles->setBillboarding(object.billboarding);
      if (reason_ == kReasonOpticalFlow && providers_.opticalFlow != nullptr) {
        const std::vector<tracking::OpticalFlowRecord> flow =
            providers_.opticalFlow->getOpticalFlow();
        // An empty result leaves the last flow field in place instead of clearing it.
        if (!flow.empty()) {
          std::vector<glm::vec4> cells;
          cells.reserve(flow.size());
          for (const tracking::OpticalFlowRecord& r : flow)
            cells.emplace_back(r.x, r.y, r.dx, r.dy);
          particles->setOpticalFlowField(cells);
        }
      }
      if (reason_ == kReasonMaterials || changed(ids().materialIdentifier)) {
        const model::MaterialBase* found = lookUp(indexes_.materials, object.materialIdentifier);
        std::shared_ptr<renderer::Material> material;
        if (found != nullptr) {
          material = providers_.material->getMaterial(*found, config_);
        } else {
          // A copy: the shared default material keeps its own shader.
          material = std::make_shared<renderer::Material>(
              *providers_.material->getDefaultMaterial(config_));
        }
        if (material != nullptr) {
          // Set before the material is handed to the shape, so the shape never receives it with a
          // shader meant for other geometry.
          material->setShader(std::make_shared<renderer::ParticleShader>(factory_.getLogger()));
          particles->setMaterial(material);
        }
      }
    }
    updateVisibility(object);
  }

 private:
  // Asks about document properties only; external causes are compared through reason_.
  bool changed(int32_t property) const { return isChanged_(property); }

  bool facingAllows(const SceneObjectBase& object) const {
    return visibleForFacing(object.visibility, providers_.cameraFacing->getCameraFacing());
  }

  // Leaves the flag alone when nothing relevant changed. When it does write, hidden wins over
  // everything, and the visibility setting is judged against the camera in use.
  void updateVisibility(const SceneObjectBase& object) {
    if (reason_ != kReasonCameraFacing && !changed(ids().hidden) && !changed(ids().visibility)) {
      return;
    }
    node_.visible = facingAllows(object) && !object.hidden;
  }

  // Joints and skeletons have no shape, so the transform and the visible flag are all there is to
  // update.
  void skeletonPart(const SceneObjectBase& object) {
    if (reason_ == kReasonFrame) node_.localMatrix = object.transform.toMatrix();
    updateVisibility(object);
  }

  // The cast is unchecked and relies on canvas() having stored a LayoutRootSynchronizer for both
  // plane kinds. Null is reported by the soft assert and still returned, so callers must test it.
  static LayoutRootSynchronizer* rootOf(const model::Plane& object) {
    auto* root = static_cast<LayoutRootSynchronizer*>(object.attachments.synchronizer.get());
    PLIMO_SOFT_ASSERT(root != nullptr);
    return root;
  }

  // Relies on CreateVisitor having put only MeshShape objects into the group.
  static scene::MeshShape* meshShape(scene::MultiRenderShape& multi, size_t index) {
    return static_cast<scene::MeshShape*>(multi.getRenderShape(index).get());
  }

  // An unknown identifier gets the provider's default material, so a shape is not left with the
  // material it had before.
  void applyMaterial(scene::BaseRenderShape& shape, const std::string& identifier) {
    const model::MaterialBase* found = lookUp(indexes_.materials, identifier);
    shape.setMaterial(found != nullptr ? providers_.material->getMaterial(*found, config_)
                                       : providers_.material->getDefaultMaterial(config_));
  }

  // An identifier without a layer in the index leaves the shape's current layer as it is.
  void applyLayer(const SceneObjectBase& object, scene::BaseRenderShape& shape) {
    if (const model::Layer* layer = lookUp(indexes_.layers, object.layerIdentifier)) {
      shape.setRenderLayer(providers_.layer->createLayerOptions(*layer));
    }
  }

  // The steps shared by planes, faces and particles. Meshes do not use it, since they apply
  // material and layer to each surface.
  void applyRenderableProperties(const SceneObjectBase& object, scene::BaseRenderShape& shape,
                                 bool withMaterial = true) {
    if (changed(ids().renderingOrder)) {
      shape.setRenderingOrder(static_cast<int>(object.rendering_order));
    }
    if (reason_ == kReasonLayers || changed(ids().layerIdentifier)) applyLayer(object, shape);
    if (withMaterial && (reason_ == kReasonMaterials || changed(ids().materialIdentifier))) {
      applyMaterial(shape, object.materialIdentifier);
    }
    if (reason_ == kReasonFrame) node_.localMatrix = object.transform.toMatrix();
  }

  // Keeps the face's deformation in step with the first mesh below it. The matrix is set on each
  // call, as the mesh can move without changing prefab; the costlier mesh lookup runs only when
  // the prefab identifier differs from the recorded one.
  void applyDeformation(const model::HighPolyFace& object, scene::FaceMeshShape& face) {
    const model::Mesh* mesh = firstMesh(object);
    face.setDeformationMatrix(mesh != nullptr ? mesh->transform.toMatrix() : glm::mat4(1.0f));
    // No mesh and a mesh without a prefab both give an empty identifier, and both end in clearing
    // the deformation.
    const std::string prefabId = mesh != nullptr ? mesh->prefabIdentifier : std::string();
    if (prefabId == object.deformationPrefabIdentifier) return;
    // The identifier is the render side's record of what the face is deformed by; the document
    // object is ours to write, though visitors see it const.
    const_cast<model::HighPolyFace&>(object).deformationPrefabIdentifier = prefabId;
    if (prefabId.empty()) {
      face.clearDeformation();
      return;
    }
    const model::PrefabBase* prefab = lookUp(indexes_.prefabs, prefabId);
    if (prefab == nullptr) return;
    const MeshList meshes = providers_.prefab->getMeshes(*prefab, config_);
    // Only a prefab with exactly one mesh can deform the face; none or several clear the
    // deformation.
    if (meshes.size() == 1) {
      face.setDeformationMesh(meshes.front().get());
    } else {
      face.clearDeformation();
    }
  }

  // Finds the first mesh in pre-order, so a parent is met before its children. Returns null when
  // there is none.
  static const model::Mesh* firstMesh(const SceneObjectBase& root) {
    struct Finder : model::SceneTreeVisitor, model::SceneObjectVisitorDefault {
      void enter(const SceneObjectBase& object) override {
        // The root itself is skipped, so only its descendants count. The walk is not cut short;
        // after a hit the null test makes the remaining steps do nothing, which keeps the first
        // mesh.
        if (found == nullptr && &object != root) object.accept(*this);
      }
      void leave(const SceneObjectBase&) override {}
      void visit(const model::Mesh& mesh) override { found = &mesh; }
      const SceneObjectBase* root = nullptr;
      const model::Mesh* found = nullptr;
    } finder;
    finder.root = &root;
    root.visitPreOrder(finder);
    return finder.found;
  }

  NodeFactory& factory_;
  NodeFactoryProviders& providers_;
  NodeFactoryIndexes& indexes_;
  const renderer::Config& config_;
  const scene::ViewParams& view_;
  scene::Node& node_;
  IsChangedFn isChanged_;
  int32_t reason_;
};

// Refuses to build with a required provider missing, so the visitors can use these without testing
// them. The optical flow provider is not among the checks, and the particle update tests it for
// null before use.
NodeFactory::NodeFactory(renderer::RenderContext& context, NodeFactoryIndexes indexes,
                         SyncController& controller, NodeFactoryProviders providers)
    : WithRenderContext(context),
      indexes_(indexes),
      controller_(&controller),
      providers_(std::move(providers)) {
  (void)providers_.body.operator->();
  const std::shared_ptr<IPrefabProvider>& prefabProvider_ = providers_.prefab;
  const std::shared_ptr<IMaterialProvider>& materialProvider_ = providers_.material;
  const std::shared_ptr<ISoundProvider>& soundProvider_ = providers_.sound;
  const std::shared_ptr<ILayerProvider>& layerProvider_ = providers_.layer;
  const std::shared_ptr<IFaceProvider>& faceProvider_ = providers_.face;
  const std::shared_ptr<IHandProvider>& handProvider_ = providers_.hand;
  const std::shared_ptr<IDeviceRotationProvider>& deviceRotationProvider_ =
      providers_.deviceRotation;
  const std::shared_ptr<ICameraFacingProvider>& cameraFacingProvider_ = providers_.cameraFacing;
  const std::shared_ptr<IWorldTrackerCameraProvider>& worldTrackerCameraProvider_ =
      providers_.worldTrackerCamera;
  const std::shared_ptr<FontMapping>& fontProvider_ = providers_.font;
  const std::shared_ptr<platform::TimeProvider>& timeProvider_ = providers_.time;
  PLIMO_CHECK_NOT_NULL(prefabProvider_);
  PLIMO_CHECK_NOT_NULL(materialProvider_);
  PLIMO_CHECK_NOT_NULL(soundProvider_);
  PLIMO_CHECK_NOT_NULL(layerProvider_);
  PLIMO_CHECK_NOT_NULL(faceProvider_);
  PLIMO_CHECK_NOT_NULL(handProvider_);
  PLIMO_CHECK_NOT_NULL(deviceRotationProvider_);
  PLIMO_CHECK_NOT_NULL(cameraFacingProvider_);
  PLIMO_CHECK_NOT_NULL(worldTrackerCameraProvider_);
  PLIMO_CHECK_NOT_NULL(fontProvider_);
  PLIMO_CHECK_NOT_NULL(timeProvider_);
}

// Applies all properties at once with Materials as the reason. Steps tied to the Frame reason do
// not run here, so a plane, face, particle system or mesh gets its localMatrix at the first frame
// update.
NodePtr NodeFactory::createNode(const model::SceneObjectBase& object,
                                const renderer::Config& config, const scene::ViewParams& viewParams,
                                const NodePtr& parent) {
  CreateVisitor create(getContext(), config, *controller_, providers_.time, parent);
  object.accept(create);
  NodeUpdateVisitor update(*this, config, viewParams, *create.node, everythingChanged(),
                           kReasonMaterials);
  try {
    object.accept(update);
  } catch (...) {
    // A node that could not be made must not stay in the tree: the next frame makes it again.
    if (parent != nullptr) parent->removeChild(create.node);
    throw;
  }
  return create.node;
}

// Expects a node that createNode made for the same object, as the visitor casts the node's shape
// according to the object's kind.
void NodeFactory::updateNode(const model::SceneObjectBase& object, const renderer::Config& config,
                             const scene::ViewParams& viewParams, scene::Node& node,
                             const std::unordered_set<int32_t>& changes, int32_t reason) {
  NodeUpdateVisitor update(*this, config, viewParams, node, changedIn(changes), reason);
  object.accept(update);
}

NodeMapping::NodeMapping(platform::ILogger& logger, std::shared_ptr<INodeProvider> provider)
    : WithLogger(logger), provider_(std::move(provider)) {
  PLIMO_CHECK_NOT_NULL(provider_);
}

// Returns the known node without looking at `config` or `parent` again, so a node keeps the parent
// it was first made under. If the provider throws, nothing is recorded and the next call tries
// again.
NodePtr NodeMapping::createNode(const model::SceneObjectBase& object,
                                const renderer::Config& config, const scene::ViewParams& viewParams,
                                const NodePtr& parent) {
  const auto it = nodes_.find(&object);
  if (it != nodes_.end()) return it->second;
  NodePtr node = provider_->createNode(object, config, viewParams, parent);
  nodes_[&object] = node;
  // A null node is remembered for the object but has no reverse entry, as null cannot identify one
  // object.
  if (node != nullptr) objects_[node.get()] = &object;
  return node;
}

// Null both for an object not seen yet and for one whose node came back null. Unlike createNode,
// it never makes a node.
NodePtr NodeMapping::find(const model::SceneObjectBase* object) const {
  const auto it = nodes_.find(object);
  return it == nodes_.end() ? nullptr : it->second;
}

// The reverse lookup, from a scene node back to its document object. It knows only nodes returned
// by the provider, not canvas nodes added beneath them.
const model::SceneObjectBase* NodeMapping::findObject(const scene::Node* node) const {
  const auto it = objects_.find(node);
  return it == objects_.end() ? nullptr : it->second;
}

// A copy in no particular order that shares ownership of the nodes. Its pointers to document
// objects do not keep those objects alive.
std::vector<std::pair<const model::SceneObjectBase*, NodePtr>> NodeMapping::entries() const {
  return {nodes_.begin(), nodes_.end()};
}

}  // namespace plimo::fx

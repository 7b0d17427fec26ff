/*
 * Draws a session's camera image, scene, face landmarks and debug overlay, and answers visibility
 * and ray queries with the same view parameters. Each render with effect data hangs the effect's
 * scene root under the session's root node, computes the node matrices around the choice of
 * camera, draws, and takes the scene root out again. viewParams_ is the state they share:
 * setConfiguration feeds it the sizes, setUpCamera the camera, and drawing and queries read it. A
 * change of camera therefore also affects the next isInView answer.
 */
#include "effects-framework/fx/Viewport.h"

#include <algorithm>
#include <utility>

#include <GLES2/gl2.h>
#include <glm/gtc/matrix_transform.hpp>

#include "effects-framework/common/Preconditions.h"
#include "effects-framework/fx/RenderSession.h"
#include "effects-framework/fx/RenderStageChain.h"
#include "effects-framework/fx/effect/BaseEffect.h"
#include "effects-framework/renderer/RenderTarget.h"
#include "effects-framework/renderer/gl/GlCall.h"
#include "effects-framework/scene/DrawCollector.h"
#include "effects-framework/scene/ui/Layout.h"

namespace plimo::fx {

namespace {

namespace gl = renderer::gl;

constexpr float kFieldOfView = 0.8726647f;  // 50 degrees
constexpr int kFocalPlaneHeight = 480;
constexpr float kLandmarkSize = 0.025f;
constexpr float kPanelMargin = 0.025f;
constexpr int32_t kLargestSide = 4096;

// Walks a tree in pre-order with a functor that answers whether to descend.
template <typename Enter, typename Leave>
class FunctionVisitor : public tree::INodeVisitor {
 public:
  FunctionVisitor(Enter enter, Leave leave) : enter_(std::move(enter)), leave_(std::move(leave)) {}
  bool visit(tree::Node& node) override { return enter_(node); }
  void leave(tree::Node& node) override { leave_(node); }

 private:
  Enter enter_;
  Leave leave_;
};

// Deduces the functor types, so callers can pass lambdas. The root is visited here, before
// traverse; an `enter` that answers false for it ends the walk at once.
template <typename Enter, typename Leave>
void walk(tree::Node& root, Enter enter, Leave leave) {
  FunctionVisitor<Enter, Leave> visitor(std::move(enter), std::move(leave));
  if (visitor.visit(root)) root.traverse(visitor);
}

// Mirrors a node's world matrix into its model object, if the effect has one for the node. Both
// transform passes call it, so the matrix of the last pass is what remains.
void copyWorldMatrix(const BaseEffect* effect, const tree::Node& node) {
  if (effect == nullptr) return;
  if (const model::SceneObjectBase* object = effect->getModelForNode(&node)) {
    const float* m = &node.worldTransform[0][0];
    std::copy(m, m + 16, object->attachments.worldMatrix.begin());
  }
}

// Reads 0xRRGGBB, ignores the top byte and fixes alpha at 1: 0xFF8000 gives about (1, 0.502, 0,
// 1).
glm::vec4 unpackColour(uint32_t rgb) {
  return {static_cast<float>((rgb >> 16) & 0xFF) / 255.0f,
          static_cast<float>((rgb >> 8) & 0xFF) / 255.0f, static_cast<float>(rgb & 0xFF) / 255.0f,
          1.0f};
}

}  // namespace

// The comma expression checks `session` before getContext dereferences it. Bases are initialised
// before members, so the move into session_ happens after this use.
Viewport::Viewport(std::shared_ptr<RenderSession> session, CameraPreviewMode mode,
                   const renderer::Config& config)
    : WithRenderContext((PLIMO_CHECK_NOT_NULL(session), session->getContext())),
      session_(std::move(session)),
      mode_(mode),
      config_(config) {
  renderer::RenderContext& context = getContext();
  backgroundShape_ = std::make_shared<scene::ClipSpaceQuadShape>(context, config_);
  projectedBackgroundShape_ = std::make_shared<scene::VideoPlaneQuadShape>(context, config_);
  landmarkShape_ = std::make_shared<scene::Point>(context, config_);
  // One material serves whichever quad the mode draws. In other modes cameraMaterial_ stays null,
  // which drawBackground checks before setting the opacity.
  if (mode_ == CameraPreviewMode::Fullscreen || mode_ == CameraPreviewMode::Projected) {
    cameraMaterial_ = std::make_shared<renderer::Material>(context);
    cameraMaterial_->setSamplerTexture(0, session_->cameraTexture());
    if (mode_ == CameraPreviewMode::Fullscreen) {
      backgroundShape_->setMaterial(cameraMaterial_);
    } else {
      projectedBackgroundShape_->setMaterial(cameraMaterial_);
    }
  }
  viewParams_.setFocalPlaneHeight(kFocalPlaneHeight);
  viewParams_.setFieldOfViewRadians(kFieldOfView);
  overlayResources_ = std::make_shared<scene::DebugFontResources>(context);
  fpsText_ =
      std::make_shared<scene::DebugTextShape>(context, config_, viewParams_, overlayResources_,
                                              1.0f, 0.8f, 80, 4.0f, scene::DebugTextShape::kRight);
  framesText_ =
      std::make_shared<scene::DebugTextShape>(context, config_, viewParams_, overlayResources_,
                                              1.0f, 0.75f, 80, 3.0f, scene::DebugTextShape::kRight);
  cameraGizmo_ = std::make_shared<scene::AxesShape>(context, config_);
  overlayBackground_ = std::make_shared<scene::TexturedQuadShape>(context, config_, false);
  overlayBackground_->setMaterial(overlayResources_->backgroundMaterial);
}

Viewport::~Viewport() = default;

void Viewport::onEffectStarted() {
  if (mode_ == CameraPreviewMode::Fullscreen) backgroundShape_->setupGl();
  if (mode_ == CameraPreviewMode::Projected) projectedBackgroundShape_->setupGl();
  landmarkShape_->setupGl();
  fpsText_->setupGl();
  framesText_->setupGl();
  cameraGizmo_->setupGl();
}

// Keeps camera parameters set for the previous effect from carrying over to the new one.
void Viewport::onEffectInstalled() { viewParams_.resetCameraParams(); }

void Viewport::setConfiguration(const ViewportConfig& given) {
  // Sizes beyond any GL surface only overflow the view's arithmetic (and crash rasterisers):
  // they are clamped to what a device can draw, negative ones to 0.
  ViewportConfig next = given;
  for (int32_t* size : {&next.inputWidth, &next.inputHeight, &next.outputWidth, &next.outputHeight,
                        &next.inputCropWidth, &next.inputCropHeight}) {
    *size = std::clamp(*size, 0, kLargestSide);
  }
  config = next;
  // Input size and rotation reach viewParams_ only when one of them differs from the last applied
  // values, so repeating a configuration skips this block. Crop and output size are passed on at
  // each call.
  if (next.inputWidth != lastCamera_.inputWidth || next.inputHeight != lastCamera_.inputHeight ||
      next.inputRotation != lastCamera_.inputRotation) {
    lastCamera_.inputWidth = next.inputWidth;
    lastCamera_.inputHeight = next.inputHeight;
    lastCamera_.cameraField2 = next.cameraField2;
    lastCamera_.inputRotation = next.inputRotation;
    lastCamera_.cameraField4 = next.cameraField4;
    lastCamera_.cameraField5 = next.cameraField5;
    lastCamera_.cameraFlag = next.cameraFlag;
    viewParams_.setInputSize(next.inputWidth, next.inputHeight);
    viewParams_.setInputRotation(next.inputRotation);
  }
  // A crop only narrows what the focal plane covers; nothing outside the image is kept.
  viewParams_.setReferenceInputSize(next.inputCropWidth, next.inputCropHeight);
  viewParams_.setOutputSize(next.outputWidth, next.outputHeight);
}

void Viewport::setVisibilityFilter(std::shared_ptr<IVisibilityFilter> filter) {
  visibilityFilter_ = std::move(filter);
}

// Null clears a node. A cameraNode without cameraParams does not set the view, but its world
// transform still becomes cameraWorld when the effect has no camera.
void Viewport::setCameraNodes(std::shared_ptr<tree::Node> auxNode,
                              std::shared_ptr<tree::Node> cameraNode) {
  auxNode_ = std::move(auxNode);
  cameraNode_ = std::move(cameraNode);
}

std::shared_ptr<BaseEffect> Viewport::currentEffect() const { return session_->sharedEffect(); }

// Negative sizes are raised to 0 before the cast, since -1 would wrap to 4294967295.
std::pair<uint32_t, uint32_t> Viewport::outputSize() const {
  return {static_cast<uint32_t>(std::max(0, viewParams_.outputWidth())),
          static_cast<uint32_t>(std::max(0, viewParams_.outputHeight()))};
}

void Viewport::drawShape(scene::IRenderShape& shape, const scene::TransformParams& transform) {
  const renderer::RenderParams params = scene::resolveRenderParams(shape).getRenderParams();
  shape.draw(scene::DrawParams(viewParams_, transform, params, scene::kMainPass));
}

// With an effect and a snapshot, prepares the tree and draws background, scene and stages, then
// the landmarks; with either missing, draws just a background. Overlay and gizmo follow in both
// cases. Landmarks, overlay and gizmo come after the stages, so no processor works on them.
void Viewport::render(const ViewportRenderInput& input) {
  renderer::RenderContext& context = getContext();
  plimo::gl::GlContext& glContext = getGl();
  // Taken before any stage binds a target of its own, so that the last stage can render into the
  // one the caller had bound.
  renderer::CurrentRenderTarget finalTarget(context);
  glContext.flush();
  glContext.glCallCount = 0;
  // glClear obeys the colour and depth masks: one left closed by earlier GL code would keep old
  // pixels or depths in place.
  gl::colorMask(glContext, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  gl::cachedDisable(glContext, GL_CULL_FACE);
  gl::cachedDisable(glContext, GL_DEPTH_TEST);
  gl::depthMask(glContext, GL_TRUE);

  std::shared_ptr<BaseEffect> effect = session_->sharedEffect();
  const std::shared_ptr<services::EffectDataSnapshot> sessionSnapshot = session_->snapshot();
  if (effect != nullptr && sessionSnapshot != nullptr) {
    const services::EffectDataSnapshot snapshot = *sessionSnapshot;
    EffectRenderRoots& roots =
        effect->prepareRenderRoots(context, input, config_, snapshot, viewParams_);
    // `roots` is a reference; holding the pointer itself ensures that the node added below is also
    // the one removed.
    const std::shared_ptr<tree::Node> sceneRoot = roots.sceneRoot;
    const std::shared_ptr<tree::Node>& root = session_->rootNode();
    FrameStats& stats = session_->frameStats();
    if (sceneRoot != nullptr) root->addChild(sceneRoot);
    // Whatever throws below, the root leaves the session's tree and hidden nodes show again.
    struct Restore {
      Viewport& viewport;
      const std::shared_ptr<tree::Node>& root;
      const std::shared_ptr<tree::Node>& sceneRoot;
      // Runs at the end of the enclosing block, before the overlay, so the next viewport finds the
      // session's tree without this scene root. hiddenNodes_ holds raw pointers and is emptied
      // here, so none is carried into another render.
      ~Restore() {
        for (tree::Node* node : viewport.hiddenNodes_) node->visible = true;
        viewport.hiddenNodes_.clear();
        if (sceneRoot != nullptr) root->removeChild(sceneRoot);
      }
    } restore{*this, root, sceneRoot};

    stats.startSection(session_->preparationSection());
    // The order matters. The first world pass gives a camera in the tree the matrix that
    // setUpCamera inverts; that camera places the screen-space and camera-space nodes; the second
    // world pass carries their new matrices down to their children.
    filterVisibility(*root);
    updateWorldTransforms(*root);
    const CameraSetup camera = setUpCamera(cameraNode_, session_->cameraFacing());
    updateSpaceTransforms(*root, camera);
    updateWorldTransforms(*root);
    stats.stopSection(session_->preparationSection());
    stats.startSection(session_->renderSection());

    std::unique_ptr<RenderStageChain> chain;
    if (input.useProcessors) {
      chain = std::make_unique<RenderStageChain>(roots, &finalTarget);
      // Whatever is drawn next has to land in the first stage's input. Colour is cleared here too,
      // because drawBackground may clear depth alone.
      if (renderer::IRenderTarget* first = chain->firstInputTarget()) {
        first->bind();
        gl::colorMask(glContext, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        gl::depthMask(glContext, GL_TRUE);
        gl::clear(glContext, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
      }
    }
    const bool postprocessorClears =
        roots.postprocessor != nullptr && roots.postprocessor->requiresColorClear();
    drawBackground(camera.backgroundModel, unpackColour(input.backgroundColor), input.cameraOpacity,
                   postprocessorClears);
    if (chain != nullptr)
      chain->renderPhase(RenderStageChain::kBeforeScene, viewParams_, root.get());
    drawScene(*root);
    if (chain != nullptr)
      chain->renderPhase(RenderStageChain::kAfterScene, viewParams_, root.get());
    stats.stopSection(session_->renderSection());

    if (effect->needsFaceData() && roots.faceTrackingFlag) {
      for (const tracking::FaceVO& face : session_->lastFrameFaces()) drawLandmarks(face);
    }
  } else {
    drawBackground(glm::mat4(1.0f), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f), 1.0f, false);
  }

  if (input.hideOverlay == 0) {
    FrameStats& stats = session_->frameStats();
    // The texts are rebuilt only when a statistics window is complete; in between, the previous
    // ones are drawn again.
    if (stats.windowComplete()) {
      fpsText_->setText(stats.formatFpsText());
      framesText_->setText(stats.formatFrameText());
    }
    drawOverlay();
  }
  drawGizmo();
  gl::colorMask(glContext, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  gl::blendFunc(glContext, GL_ONE, GL_ZERO);
  // With a buffer still bound, later glVertexAttribPointer or glDrawElements calls would read
  // client pointers as offsets, so both bindings go back to 0.
  gl::cachedBindBuffer(glContext, GL_ARRAY_BUFFER, 0);
  gl::cachedBindBuffer(glContext, GL_ELEMENT_ARRAY_BUFFER, 0);
}

// Clears depth in every mode, since the scene drawn next is depth-tested. Colour is cleared in the
// two camera modes, and in others just on request; without it the target's existing pixels stay
// behind the scene.
void Viewport::drawBackground(const glm::mat4& model, const glm::vec4& color, float opacity,
                              bool clearColour) {
  plimo::gl::GlContext& glContext = getGl();
  if (cameraMaterial_ != nullptr) cameraMaterial_->setOpacity(opacity);
  if (mode_ == CameraPreviewMode::Projected) {
    gl::clearColor(glContext, color.r, color.g, color.b, color.a);
  } else {
    gl::clearColor(glContext, 1.0f, 0.0f, 1.0f, 1.0f);
  }
  if (mode_ == CameraPreviewMode::Fullscreen) {
    gl::clear(glContext, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    backgroundShape_->setCornersFromMatrix(viewParams_.cameraFillMatrix());
    drawShape(*backgroundShape_, scene::TransformParams());
  } else if (mode_ == CameraPreviewMode::Projected) {
    gl::clear(glContext, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    scene::TransformParams transform;
    transform.setModelMatrix(model);
    transform.setProjectionMatrix(viewParams_.projectionMatrix());
    drawShape(*projectedBackgroundShape_, transform);
  } else {
    gl::clear(glContext,
              clearColour ? GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT : GL_DEPTH_BUFFER_BIT);
  }
}

void Viewport::drawScene(tree::Node& root) {
  plimo::gl::GlContext& glContext = getGl();
  // Alpha writes are off for the scene, so blended shapes do not change the target's alpha. render
  // opens the mask again at its end.
  gl::colorMask(glContext, GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
  gl::cachedEnable(glContext, GL_CULL_FACE);
  gl::cachedEnable(glContext, GL_DEPTH_TEST);
  gl::depthMask(glContext, GL_TRUE);
  // GL_LEQUAL lets a later shape at equal depth draw over an earlier one, so the order from
  // sortDrawElements decides between coplanar shapes.
  gl::depthFunc(glContext, GL_LEQUAL);
  scene::DrawCollector collector(viewParams_, scene::kMainPass);
  if (collector.visit(root)) root.traverse(collector);
  std::vector<scene::DrawElement> elements = collector.grabDrawElements();
  scene::sortDrawElements(elements);
  for (const scene::DrawElement& element : elements) {
    element.shape->draw(
        scene::DrawParams(viewParams_, element.transform, element.renderParams, scene::kMainPass));
  }
}

void Viewport::filterVisibility(tree::Node& root) {
  if (visibilityFilter_ == nullptr) return;
  walk(
      root,
      [this](tree::Node& node) {
        // Every node is offered, hidden ones too: a filter may keep state per node.
        const bool shown = visibilityFilter_->isVisible(node);
        // Records just the nodes hidden here. A node that was already invisible is not in
        // hiddenNodes_, so the restore step does not reveal it.
        if (node.visible && !shown) {
          node.visible = false;
          hiddenNodes_.push_back(&node);
        }
        return true;
      },
      [](tree::Node&) {});
}

// Works from the root down with the parent's world matrix on top of the stack. Nodes in another
// space keep the worldTransform they have but still push it, so relative children follow them. If
// parent and child each move by 10 in x, without layout or rotation, the child ends at 20. Each
// push relies on its pop in the leave functor.
void Viewport::updateWorldTransforms(tree::Node& root) {
  const BaseEffect* effect = session_->currentEffect();
  std::vector<glm::mat4> stack{glm::mat4(1.0f)};
  walk(
      root,
      [&](tree::Node& node) {
        if (node.transformSpace == tree::Node::kRelativeToParent) {
          node.worldTransform = stack.back() * scene::layoutTransform(node) * node.localMatrix;
        }
        copyWorldMatrix(effect, node);
        stack.push_back(node.worldTransform);
        return true;
      },
      [&](tree::Node&) { stack.pop_back(); });
}

void Viewport::updateSpaceTransforms(tree::Node& root, const CameraSetup& camera) {
  const BaseEffect* effect = session_->currentEffect();
  const glm::vec2 visible = viewParams_.visiblePlaneSize();
  const float width = static_cast<float>(viewParams_.outputWidth());
  const float height = static_cast<float>(viewParams_.outputHeight());
  glm::mat4 screen =
      glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, -viewParams_.focalPlaneDistance()));
  // Makes one screen unit one output pixel on the focal plane: a visible width of 270 over 1080
  // output pixels scales x by 0.25. An output size of 0 gives scale 0 instead of a division by
  // zero.
  screen = glm::scale(screen, glm::vec3(width > 0 ? visible.x / width : 0.0f,
                                        height > 0 ? visible.y / height : 0.0f, 1.0f));
  // In Projected mode camera-space nodes follow cameraView, which comes from the effect's camera
  // or the default transform, never from cameraNode_.
  const glm::mat4& cameraSpace =
      mode_ == CameraPreviewMode::Projected ? camera.cameraView : camera.cameraWorld;
  walk(
      root,
      [&](tree::Node& node) {
        if (node.transformSpace == tree::Node::kScreenSpace) {
          node.worldTransform = camera.cameraWorld * screen * node.localMatrix;
        } else if (node.transformSpace == tree::Node::kCameraSpace) {
          node.worldTransform = cameraSpace * node.localMatrix;
        }
        copyWorldMatrix(effect, node);
        return true;
      },
      [](tree::Node&) {});
}

// Chooses the view from cameraNode, else the effect's camera, else the default, and writes it to
// viewParams_; the returned matrices place nodes and background. World transforms must be current,
// as they are inverted here. When both cameras exist, the view comes from cameraNode and the
// returned matrices from the effect's camera.
Viewport::CameraSetup Viewport::setUpCamera(const std::shared_ptr<tree::Node>& cameraNode,
                                            int32_t facing) {
  BaseEffect* effect = session_->currentEffect();
  const std::shared_ptr<model::Document> document =
      effect != nullptr ? effect->getDocument() : nullptr;
  tree::Node* effectCamera = nullptr;
  if (document != nullptr && !document->cameraIdentifier.empty()) {
    effectCamera = effect->getSceneCamera(document->cameraIdentifier, config_, viewParams_);
    // An effect camera without parameters counts as none, both for the view and for the returned
    // matrices.
    if (effectCamera != nullptr && effectCamera->cameraParams == nullptr) effectCamera = nullptr;
  }
  if (cameraNode != nullptr && cameraNode->cameraParams != nullptr) {
    // A view matrix is the inverse of the camera's world matrix: a camera at z = 5 shifts the
    // scene by -5.
    viewParams_.setCamera(cameraNode->cameraParams, glm::inverse(cameraNode->worldTransform),
                          scene::ViewParams::CameraSource{1});
  } else if (effectCamera != nullptr) {
    viewParams_.setCamera(effectCamera->cameraParams, glm::inverse(effectCamera->worldTransform),
                          scene::ViewParams::CameraSource{0});
  } else {
    viewParams_.resetCameraParams();
  }
  // The document's clip planes replace those of the chosen camera. They are written before the
  // projection is read below, because it depends on them.
  if (document != nullptr && viewParams_.cameraParams() != nullptr) {
    viewParams_.cameraParams()->nearPlane = document->cameraNear;
    viewParams_.cameraParams()->farPlane = document->cameraFar;
  }
  CameraSetup setup;
  const float focalDistance = viewParams_.focalPlaneDistance();
  const glm::mat4 towardsFocalPlane =
      glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, -focalDistance));
  const glm::mat4& projection = viewParams_.projectionMatrix();
  if (effectCamera != nullptr) {
    setup.cameraWorld = effectCamera->worldTransform;
    setup.backgroundModel = setup.cameraWorld;
    setup.cameraView = setup.cameraWorld;
    viewParams_.setDepthOffset(-focalDistance);
    // Camera facing 1 under an effect camera: the screen matrix flips y.
    const glm::mat4 flip =
        facing == 1 ? glm::scale(glm::mat4(1.0f), glm::vec3(1.0f, -1.0f, 1.0f)) : glm::mat4(1.0f);
    viewParams_.setScreenMatrix(towardsFocalPlane * projection * flip);
  } else {
    setup.cameraWorld =
        cameraNode != nullptr ? cameraNode->worldTransform : viewParams_.defaultCameraTransform();
    setup.cameraView = viewParams_.defaultCameraTransform();
    viewParams_.setDepthOffset(0.0f);
    viewParams_.setScreenMatrix(projection * towardsFocalPlane);
  }
  return setup;
}

// Maps image pixels with y downwards to clip space with y upwards: in a 640 by 480 image, (480,
// 120) becomes (0.5, 0.5). Points are measured against the rotated input size; a size of 0 draws
// nothing, which avoids dividing by it.
void Viewport::drawLandmarks(const tracking::FaceVO& face) {
  landmarkShape_->setSize(kLandmarkSize);
  const float width = static_cast<float>(viewParams_.rotatedInputWidth());
  const float height = static_cast<float>(viewParams_.rotatedInputHeight());
  if (width <= 0 || height <= 0) return;
  for (const tracking::FaceVO::Point& point : face.points) {
    landmarkShape_->setPosition(point.x * 2.0f / width - 1.0f, 1.0f - point.y * 2.0f / height);
    drawShape(*landmarkShape_, scene::TransformParams());
  }
}

void Viewport::drawOverlay() {
  const math::Box2 first = fpsText_->getTextBounds();
  if (first.minX <= first.maxX && first.minY <= first.maxY) {
    // framesText_ is moved before its bounds are read, so the panel encloses it where it is drawn.
    // With first bounds from y 0.7 to 0.8, it goes to y 0.65.
    framesText_->setPosition(glm::vec2(first.maxX, first.minY - 0.5f * first.height()));
    const math::Box2 second = framesText_->getTextBounds();
    const float minX = std::min(first.minX, second.minX) - kPanelMargin;
    const float minY = std::min(first.minY, second.minY) - kPanelMargin;
    const float maxX = std::max(first.maxX, second.maxX) + kPanelMargin;
    const float maxY = std::max(first.maxY, second.maxY) + kPanelMargin;
    overlayBackground_->setPosition(minX, minY);
    overlayBackground_->setSize(maxX - minX, maxY - minY);
    drawShape(*overlayBackground_, scene::TransformParams());
  }
  drawShape(*fpsText_, scene::TransformParams());
  drawShape(*framesText_, scene::TransformParams());
}

// The inverse world matrix shows the axes as seen from the camera, so they turn against the
// camera's own rotation.
void Viewport::drawGizmo() {
  if (cameraNode_ == nullptr || cameraGizmo_ == nullptr) return;
  cameraGizmo_->setOrientation(glm::inverse(cameraNode_->worldTransform));
  drawShape(*cameraGizmo_, scene::TransformParams());
}

bool Viewport::isObjectInView(const model::SceneObjectBase* object) {
  BaseEffect* effect = session_->currentEffect();
  if (effect == nullptr) return false;
  tree::Node* node = effect->getNodeForModel(object);
  if (node == nullptr) return false;
  return isInView(node->shared_from_this());
}

// Tests the box corners in clip space with the stored world matrix and the camera last set;
// neither is refreshed here. One corner inside is enough for true.
bool Viewport::isInView(const std::shared_ptr<tree::Node>& node) {
  if (node == nullptr || node->boundingBoxCorners.empty()) return false;
  const glm::mat4 clip = viewParams_.projectionMatrix() * viewParams_.viewMatrix();
  bool any = false;
  glm::vec2 low(0.0f);
  glm::vec2 high(0.0f);
  for (const glm::vec3& corner : node->boundingBoxCorners) {
    glm::vec4 p = clip * node->worldTransform * glm::vec4(corner, 1.0f);
    p /= p.w;
    const bool zInside = p.z >= -1.0f && p.z <= 1.0f;
    if (zInside && p.x >= -1.0f && p.x <= 1.0f && p.y >= -1.0f && p.y <= 1.0f) return true;
    if (!zInside) continue;
    if (!any) {
      low = high = glm::vec2(p.x, p.y);
      any = true;
    } else {
      low = glm::min(low, glm::vec2(p.x, p.y));
      high = glm::max(high, glm::vec2(p.x, p.y));
    }
  }
  // Decides when no corner is inside, from the rectangle around the corners within the depth
  // range. A box larger than the screen still counts: corners at -2 and 2 in x and y give low -2
  // and high 2, so true. If no corner is within that range, `any` stays false.
  return any && low.x < 1.0f && high.x > -1.0f && low.y < 1.0f && high.y > -1.0f;
}

// Common path of the hit tests: runs a ray from the near to the far plane through an output
// position, then tests `root`, or the effect's scene when `root` is null. An empty output or no
// tree gives no hits.
std::vector<scene::Hit> Viewport::castRay(int x, int y, const std::shared_ptr<tree::Node>& root,
                                          bool byDistance) {
  const int width = viewParams_.outputWidth();
  const int height = viewParams_.outputHeight();
  if (width <= 0 || height <= 0) return {};
  // Sets the camera from the nodes as they are now, since a ray may be cast between renders. This
  // also changes the viewParams_ that isInView reads.
  setUpCamera(cameraNode_, session_->cameraFacing());
  const glm::vec4 area(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height));
  const glm::vec3 nearPoint =
      glm::unProject(glm::vec3(static_cast<float>(x), static_cast<float>(y), 0.0f),
                     viewParams_.viewMatrix(), viewParams_.projectionMatrix(), area);
  const glm::vec3 farPoint =
      glm::unProject(glm::vec3(static_cast<float>(x), static_cast<float>(y), 1.0f),
                     viewParams_.viewMatrix(), viewParams_.projectionMatrix(), area);
  const glm::vec3 direction = farPoint - nearPoint;
  // The negated comparison rejects NaN, which a singular matrix can yield, along with zero length,
  // before normalize divides by the length.
  if (!(glm::dot(direction, direction) > 0.0f)) return {};
  const glm::vec2 device(2.0f * static_cast<float>(x) / static_cast<float>(width) - 1.0f,
                         1.0f - 2.0f * static_cast<float>(y) / static_cast<float>(height));
  std::shared_ptr<tree::Node> target = root;
  if (target == nullptr) {
    if (BaseEffect* effect = session_->currentEffect()) target = effect->getSceneRoot();
  }
  if (target == nullptr) return {};
  scene::HitTestVisitor tester(getLogger(), nearPoint, glm::normalize(direction), device);
  if (tester.visit(*target)) target->traverse(tester);
  return byDistance ? tester.takeHitsByDistance() : tester.takeVisibleHits();
}

std::vector<scene::Hit> Viewport::hitTest(int x, int y, const std::shared_ptr<tree::Node>& root) {
  return castRay(x, y, root, true);
}

std::vector<scene::Hit> Viewport::hitTestAll(int x, int y,
                                             const std::shared_ptr<tree::Node>& root) {
  return castRay(x, y, root, false);
}

// Takes the front of the visible hits, not of the list by distance that hitTest returns; null when
// nothing is hit.
std::shared_ptr<tree::Node> Viewport::hitTestFirst(int x, int y,
                                                   const std::shared_ptr<tree::Node>& root) {
  std::vector<scene::Hit> hits = hitTestAll(x, y, root);
  return hits.empty() ? nullptr : hits.front().node;
}

}  // namespace plimo::fx

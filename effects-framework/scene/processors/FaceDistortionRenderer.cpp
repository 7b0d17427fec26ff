/*
 * Composes a frame from a colour target that is kept at the output size. A render pass copies that
 * target into the destination as a background, then draws the collected refraction-pass elements
 * over it in sorted order. Face meshes borrow one of two shared materials according to their
 * render mode and get their own back after the draw; other shapes are drawn as they are. The
 * materials sample the target's texture, so each new target has to be bound to them again. When
 * disabled, updating and rendering do nothing.
 */
#include "effects-framework/scene/processors/FaceDistortionRenderer.h"

#include <algorithm>

#include "effects-framework/renderer/gl/GlCall.h"
#include "effects-framework/renderer/shader/RenderGraphFactories.h"
#include "effects-framework/scene/DrawCollector.h"
#include "effects-framework/scene/face/FaceMeshShape.h"
#include "effects-framework/scene/face/FaceShaders.h"

namespace plimo::scene {

namespace {

// Values of the face's render mode; a face with any other value is drawn with its own material.
constexpr int kVertexDistortion = 0;
constexpr int kRefraction = 1;

// One flag sets both depth testing and depth writing. The background gets neither, so it leaves no
// depth that could hide the faces drawn after it.
std::shared_ptr<renderer::Material> makeMaterial(renderer::RenderContext& context,
                                                 std::shared_ptr<renderer::TextureShader> shader,
                                                 bool depth) {
  auto material = std::make_shared<renderer::Material>(context);
  material->setShouldCheckTextureSamplersDirty(false);
  material->setShader(std::move(shader));
  material->setDepthTestEnabled(depth);
  material->setDepthWriteEnabled(depth);
  return material;
}

// Finds the face mesh among the shapes of the pass; the others keep their own materials.
class FaceMeshFinder : public IRenderShapeVisitor {
 public:
  void visit(MeshShape&) override {}
  void visit(FaceMeshShape& shape) override { face = &shape; }
  void visit(TexturedQuadShape&) override {}
  void visit(TextShape&) override {}
  void visit(Point&) override {}
  void visit(PointCloud&) override {}
  void visit(ClipSpaceQuadShape&) override {}
  void visit(VideoPlaneQuadShape&) override {}
  void visit(DebugTextShape&) override {}
  void visit(ParticleShape&) override {}
  void visit(LineShape&) override {}

  FaceMeshShape* face = nullptr;
};

}  // namespace

FaceDistortionRenderer::FaceDistortionRenderer(renderer::RenderContext& context,
                                               const renderer::Config& config, bool enabled)
    : WithRenderContext(context),
      backgroundMaterial_(
          makeMaterial(context, fx::model::render::createOpaqueCopyShader(), false)),
      distortionMaterial_(makeMaterial(context, std::make_shared<FaceDistortionShader>(), true)),
      refractionMaterial_(makeMaterial(context, std::make_shared<FaceRefractionShader>(), true)),
      backgroundQuad_(context, config),
      enabled_(enabled) {
  backgroundQuad_.setMaterial(backgroundMaterial_);
}

FaceDistortionRenderer::~FaceDistortionRenderer() = default;

void FaceDistortionRenderer::update(int, int, int outputWidth, int outputHeight,
                                    const services::EffectDataSnapshot&) {
  if (!enabled_) return;
  // A target of the right size is kept whatever its format; a change of size brings a new one in
  // RGBA.
  if (!target_ || target_->getWidth() != outputWidth || target_->getHeight() != outputHeight) {
    resizeTarget(outputWidth, outputHeight, renderer::Texture::RGBA);
  }
}

void FaceDistortionRenderer::resizeTarget(int width, int height,
                                          renderer::Texture::FrameBufferFormat format) {
  target_ = std::make_shared<renderer::CustomRenderTarget>(getContext(), width, height, format);
  // A disabled renderer still gets its target, but its materials are not bound to it.
  if (!enabled_) return;
  for (const auto& material : {distortionMaterial_, refractionMaterial_, backgroundMaterial_}) {
    material->setSamplerTexture(kBackgroundUnit, target_->texture());
  }
}

void FaceDistortionRenderer::render(renderer::IRenderTarget& destination, const ViewParams& view,
                                    tree::Node* root) {
  if (!enabled_) return;
  DrawCollector collector(view, kRefractionPass);
  // The root is visited by itself first, and its tree is walked only if that visit returns true.
  // With a null root the background is still drawn.
  if (root != nullptr && collector.visit(*root)) root->traverse(collector);
  std::vector<DrawElement> elements = collector.grabDrawElements();
  sortDrawElements(elements);

  auto& gl = getGl();
  destination.bind();
  // glClear obeys the colour and depth masks, so masks left off by earlier draws would keep old
  // contents in place.
  renderer::gl::colorMask(gl, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  renderer::gl::depthMask(gl, GL_TRUE);
  renderer::gl::clear(gl, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  const TransformParams identity;
  const renderer::RenderParams backgroundParams = backgroundMaterial_->getRenderParams();
  backgroundQuad_.draw(DrawParams(view, identity, backgroundParams, kMainPass));

  for (DrawElement& element : elements) {
    const DrawParams params(view, element.transform, element.renderParams, kMainPass);
    // A fresh finder for each element, so a face found earlier is not taken for the current shape.
    FaceMeshFinder finder;
    element.shape->accept(finder);
    if (finder.face == nullptr) {
      element.shape->draw(params);
      continue;
    }
    FaceMeshShape& face = *finder.face;
    // An owning copy keeps the face's material alive while another one takes its place.
    const std::shared_ptr<renderer::Material> saved = face.getMaterial();
    switch (face.getFaceRenderMode()) {
      case kVertexDistortion:
        face.setMaterial(distortionMaterial_);
        break;
      case kRefraction: {
        // Without a texture on unit 0 to serve as normal map the face is not drawn at all. Nothing
        // has been swapped yet, so leaving here needs no restore.
        if (!saved || !saved->hasSamplerTexture(0)) continue;
        refractionMaterial_->setSamplerTexture(kNormalMapUnit, saved->getSamplerTexture(0));
        refractionMaterial_->setSamplerTexture(kFaceMaskUnit, saved->getSamplerTexture(1));
        if (target_) refractionMaterial_->setSamplerTexture(kBackgroundUnit, target_->texture());
        face.setMaterial(refractionMaterial_);
        const ScreenRect rect =
            screenRectOfShape(face, element.transform.modelViewProjectionMatrix());
        // The refraction scale follows the face's size on screen and its alpha: half the width and
        // a quarter of the height at alpha 0.5 give (0.25, 0.125). The material is shared, so this
        // is set anew before each face.
        const float a = element.renderParams.alpha;
        refractionMaterial_->setUniformFloat2("u_refractionScale", a * rect.width, a * rect.height);
        break;
      }
      default:
        break;
    }
    face.draw(params);
    face.setMaterial(saved);
  }
  // The depth of the faces is wiped so that it cannot hide what is drawn into the destination
  // later. The mask comes first because a material may have turned depth writing off.
  renderer::gl::depthMask(gl, GL_TRUE);
  renderer::gl::clear(gl, GL_DEPTH_BUFFER_BIT);
}

ScreenRect FaceDistortionRenderer::screenRectOfShape(const IRenderShape& shape,
                                                     const glm::mat4& clipFromModel) {
  const math::Box3 box = shape.getBoundingBox();
  float minX = std::numeric_limits<float>::max();
  float minY = minX;
  // The search for a maximum starts at the negated largest float, since numeric_limits min is the
  // smallest positive one.
  float maxX = -minX;
  float maxY = -minX;
  // The three bits of the counter choose min or max per axis: corner 5, binary 101, is max x, min
  // y, max z.
  for (int corner = 0; corner < 8; ++corner) {
    const glm::vec4 p((corner & 1) ? box.max.x : box.min.x, (corner & 2) ? box.max.y : box.min.y,
                      (corner & 4) ? box.max.z : box.min.z, 1.0f);
    const glm::vec4 clip = clipFromModel * p;
    // Dividing by a negative w would mirror the point to the wrong side of the screen.
    if (clip.w < 0.0f) return {0.0f, 0.0f, 1.0f, 1.0f};
    const float x = clip.x / clip.w;
    const float y = clip.y / clip.w;
    minX = std::min(minX, x);
    maxX = std::max(maxX, x);
    minY = std::min(minY, y);
    maxY = std::max(maxY, y);
  }
  // Clip space has y up and the result y down, so the top edge comes from maxY. For x from -0.5 to
  // 0.5 and y from 0 to 1 this gives (0.25, 0, 0.5, 0.5).
  return {0.5f + 0.5f * minX, 0.5f * (1.0f - maxY), 0.5f * (maxX - minX), 0.5f * (maxY - minY)};
}

}  // namespace plimo::scene

// The base of every shape that draws one RenderData with one Material: it owns both, uploads
// dirty geometry, sets the built-in matrix uniforms, makes the material current, issues one
// indexed draw and unbinds again. Shape classes override single steps of that sequence.
#pragma once

#include <cstdint>
#include <memory>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/renderer/Config.h"
#include "effects-framework/renderer/Material.h"
#include "effects-framework/renderer/RenderContext.h"
#include "effects-framework/renderer/RenderData.h"
#include "effects-framework/scene/RenderLayer.h"
#include "effects-framework/scene/rendershape/IRenderShape.h"

namespace plimo::scene {

class FXENGINE_EXPORT BaseRenderShape : public IRenderShape,
                                        public WithRenderLayer,
                                        public renderer::WithRenderContext {
 public:
  BaseRenderShape(renderer::RenderContext& context, const renderer::Config& config);
  ~BaseRenderShape() override;

  void setupGl() override;
  void draw(const DrawParams& params) override;
  math::Box3 getBoundingBox() const override { return boundingBox_; }

  virtual void setMaterial(std::shared_ptr<renderer::Material> material);
  virtual void beginFrame(const DrawParams& params);
  virtual void render(const DrawParams& params);
  virtual void endFrame(const DrawParams& params);
  // Binds the geometry and draws `count` indices from byte `first` of the index data.
  virtual void renderPrimitives(int binding, int first, int count);

  // Null, with a soft error, when the geometry was emptied; callers then skip the shape.
  renderer::RenderData* getRenderData();
  const renderer::RenderData* getRenderData() const;
  const std::shared_ptr<renderer::Material>& getMaterial() const { return material_; }
  void setRenderingOrder(int order) { renderingOrder_ = order; }
  int getRenderingOrder() const { return renderingOrder_; }

  // Positions only (three floats), 16-bit indices, triangles, no elements yet.
  static std::unique_ptr<renderer::RenderData> createPositionRenderData(
      renderer::RenderContext& context, const renderer::Config& config);
  // Positions (three floats), texture coordinates of set 0 when asked, 16-bit indices.
  static std::unique_ptr<renderer::RenderData> createRenderData(renderer::RenderContext& context,
                                                                const renderer::Config& config,
                                                                bool withTexCoords,
                                                                int32_t primitiveType);

 protected:
  renderer::Config config() const { return {useGlBuffers_, flushAfterDraw_}; }
  // Creates or marks the GL buffers of every stream and clears the dirty flag.
  void uploadRenderData();
  // Zeroed streams of `vertices` and `indices` elements, and the counts to match.
  void resizeRenderData(int vertices, int indices);

  std::shared_ptr<renderer::Material> material_;
  int32_t renderingOrder_ = 0;
  bool useGlBuffers_;
  bool flushAfterDraw_;
  std::shared_ptr<renderer::RenderData> renderData_;
  math::Box3 boundingBox_ = math::Box3::empty();
};

}  // namespace plimo::scene

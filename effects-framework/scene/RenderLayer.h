// The optional overrides shared by the shapes of one document layer (order, visibility, depth and
// culling state, name), and the base through which a render shape holds its layer.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "effects-framework/FxEngineExport.h"

namespace plimo::renderer {

// Only what was set overrides; everything else is left to the shape and its material.
class RenderLayer {
 public:
  void setRenderingOrder(int32_t order) { renderingOrder_ = order; }
  void setHidden(bool hidden) { hidden_ = hidden; }
  void setDepthTest(bool depthTest) { depthTest_ = depthTest; }
  void setDepthWrite(bool depthWrite) { depthWrite_ = depthWrite; }
  void setDoubleSided(bool doubleSided) { doubleSided_ = doubleSided; }
  // 0 back faces, 1 front faces.
  void setCullFace(int32_t cullFace) { cullFace_ = cullFace; }
  void setName(std::string name) { name_ = std::move(name); }

  const std::optional<int32_t>& getRenderingOrder() const { return renderingOrder_; }
  const std::optional<bool>& getHidden() const { return hidden_; }
  const std::optional<bool>& getDepthTest() const { return depthTest_; }
  const std::optional<bool>& getDepthWrite() const { return depthWrite_; }
  const std::optional<bool>& getDoubleSided() const { return doubleSided_; }
  const std::optional<int32_t>& getCullFace() const { return cullFace_; }
  const std::optional<std::string>& getName() const { return name_; }

 private:
  std::optional<int32_t> renderingOrder_;
  std::optional<bool> hidden_;
  std::optional<bool> depthTest_;
  std::optional<bool> depthWrite_;
  std::optional<bool> doubleSided_;
  std::optional<int32_t> cullFace_;
  std::optional<std::string> name_;
};

}  // namespace plimo::renderer

namespace plimo::scene {

class FXENGINE_EXPORT WithRenderLayer {
 public:
  virtual void setRenderLayer(std::shared_ptr<renderer::RenderLayer> layer) {
    layer_ = std::move(layer);
  }
  // Empty when the shape belongs to no layer.
  virtual std::shared_ptr<renderer::RenderLayer> getRenderLayer() const { return layer_; }

 protected:
  ~WithRenderLayer() = default;

 private:
  std::shared_ptr<renderer::RenderLayer> layer_;
};

}  // namespace plimo::scene

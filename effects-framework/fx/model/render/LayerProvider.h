// Turns a document layer into the renderer's per-layer overrides.
#pragma once

#include <memory>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/fx/model/Model.h"
#include "effects-framework/platform/ILogger.h"
#include "effects-framework/scene/RenderLayer.h"

namespace plimo::fx {

class FXENGINE_EXPORT ILayerProvider {
 public:
  virtual std::shared_ptr<renderer::RenderLayer> createLayerOptions(const model::Layer& layer) = 0;

 protected:
  virtual ~ILayerProvider() = default;
};

class FXENGINE_EXPORT LayerProvider : public ILayerProvider, public platform::WithLogger {
 public:
  explicit LayerProvider(platform::ILogger& logger) : WithLogger(logger) {}
  // A new object on every call. Only the set options are copied; a cull mode other than 0 or 1
  // stays unset. The name is always the layer's identifier.
  std::shared_ptr<renderer::RenderLayer> createLayerOptions(const model::Layer& layer) override;
};

}  // namespace plimo::fx

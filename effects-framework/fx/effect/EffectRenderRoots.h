// What the viewports of a loaded effect draw: the scene root and the four processor render
// objects (preprocessor, postprocessor, face distortion, HD copy), replaced by every frame step.
#pragma once

#include <memory>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/scene/Node.h"
#include "effects-framework/scene/processors/IProcessorRenderer.h"

namespace plimo::fx {

struct FXENGINE_EXPORT EffectRenderRoots {
  // A new empty scene node, no processors, both flags clear.
  EffectRenderRoots();

  std::shared_ptr<tree::Node> sceneRoot;
  std::shared_ptr<scene::IProcessorRenderer> preprocessor;
  std::shared_ptr<scene::IProcessorRenderer> postprocessor;
  std::shared_ptr<scene::IProcessorRenderer> faceDistortionProcessor;
  std::shared_ptr<scene::IProcessorRenderer> hdCopyProcessor;
  bool firstFlag = false;
  // Read by the viewport when face tracking is on.
  bool faceTrackingFlag = false;
};

}  // namespace plimo::fx

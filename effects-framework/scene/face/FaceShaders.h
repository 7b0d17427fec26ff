// The two fixed shaders of face effects: the distortion shader redraws the camera image under the
// undistorted face onto the displaced face mesh; the refraction shader bends the background
// through a normal map inside a face mask.
#pragma once

#include <string>
#include <utility>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/renderer/shader/TextureShader.h"

namespace plimo::scene {

class FXENGINE_EXPORT FaceDistortionShader : public renderer::TextureShader {
 public:
  std::pair<std::string, std::string> composeShaderCode() override;
};

class FXENGINE_EXPORT FaceRefractionShader : public renderer::TextureShader {
 public:
  std::pair<std::string, std::string> composeShaderCode() override;
};

}  // namespace plimo::scene

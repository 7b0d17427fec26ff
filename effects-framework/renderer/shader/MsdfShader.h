// Distance-field text in the fragment stage: the component that turns an atlas sample of a
// multi-channel signed-distance field into glyph coverage (median of the channels, anti-aliased
// by screen-space derivatives where the GPU has them, a fixed edge width otherwise) and scales the
// colour's alpha by it.
#pragma once

#include <string>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/renderer/shader/ShaderComponent.h"

namespace plimo::renderer {

// Inputs: the colour to draw with, the atlas sample; output: the colour with coverage in alpha.
class FXENGINE_EXPORT MsdfShader : public ShaderComponent {
 public:
  explicit MsdfShader(bool derivatives);

  std::string getExtensionCode() const override { return extensionText_; }
  std::string getPreambleCode() const override { return std::string(); }
  std::string getMainCode() const override;
  std::string getFunctionCode() const override;

 private:
  std::string extensionText_;
  std::string returnLine_;
};

}  // namespace plimo::renderer

// Uniform and sampler names of the preview's shaders, shared by the layers that set them.
#pragma once

#include <string>

namespace immersive::preview::names {

extern const std::string kMVMatrix;      // "u_MVMatrix"
extern const std::string kPMatrix;       // "u_PMatrix"
extern const std::string kSTMatrix;      // "u_STMatrix"
extern const std::string kSBGTMatrix;    // "u_SBGTMatrix"
extern const std::string kTextureReady;  // "u_TextureReady"
extern const std::string kTexture;       // "s_Texture"
extern const std::string kYTexture;      // "s_YTexture"
extern const std::string kUVTexture;     // "s_UVTexture"

}  // namespace immersive::preview::names

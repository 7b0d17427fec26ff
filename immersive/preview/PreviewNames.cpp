/*
 * Defines the strings under which layers set matrices and flags on a material; each must match the
 * identifier in the shader source exactly.
 */
#include "immersive/preview/PreviewNames.h"

namespace immersive::preview::names {

const std::string kMVMatrix = "u_MVMatrix";
const std::string kPMatrix = "u_PMatrix";
const std::string kSTMatrix = "u_STMatrix";
const std::string kSBGTMatrix = "u_SBGTMatrix";
const std::string kTextureReady = "u_TextureReady";
const std::string kTexture = "s_Texture";
const std::string kYTexture = "s_YTexture";
const std::string kUVTexture = "s_UVTexture";

}  // namespace immersive::preview::names

/*
 * Defines the script provider's virtual destructor out of line, in one place.
 */
#include "effects-framework/fx/scripting/FrameInputs.h"

namespace plimo::fx::scripting {

IScriptAssetProvider::~IScriptAssetProvider() = default;

}  // namespace plimo::fx::scripting

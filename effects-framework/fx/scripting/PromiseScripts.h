// The two built-in promise scripts that the promise bridge evaluates in every new script
// context: a complete promise implementation for engines without a global Promise, and a
// then/catch wrapper that logs handler exceptions for engines that have one.
#pragma once

#include <string>

#include "effects-framework/FxEngineExport.h"

namespace plimo::fx::scripting {

FXENGINE_EXPORT extern const std::string promisePolyfillSource;
FXENGINE_EXPORT extern const std::string promiseThenWrapperSource;

}  // namespace plimo::fx::scripting

// The deletion of a played video's file. The path comes from the effect, so only a regular file
// that lies, once links and ".." are resolved, inside the video service's cache folder is
// removed; with no cache folder set nothing is.
#pragma once

#include <string>

#include "native/rivozorevoder/FxBridgeExport.h"

namespace plimo::services::android {

// True when the file was removed.
FXBRIDGE_EXPORT bool removeCachedVideoFile(const std::string& cacheFolder, const std::string& path);

}  // namespace plimo::services::android

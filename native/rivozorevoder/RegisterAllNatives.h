// Registers the natives of the host library's Java classes, in their fixed order; called once
// by zxjni while the library loads. A failed registration throws and stops the rest.
#pragma once

#include "native/rivozorevoder/FxBridgeExport.h"

namespace plimo::services::android {

FXBRIDGE_EXPORT void registerAllNatives();

}  // namespace plimo::services::android

// The load hook's registration of the library's natives, and the classes it registers, in the
// order it registers them.
#pragma once

#include <string>
#include <vector>

#include "GraphQL/jni/GraphJniExport.h"

namespace velkor::graphservice_jni {

GRAPHJNI_EXPORT std::vector<std::string> registrationOrder();
// What JNI_OnLoad runs: the executors' natives, then each class's in that order; a failed step
// throws and ends it.
GRAPHJNI_EXPORT void registerGraphNatives();

}  // namespace velkor::graphservice_jni

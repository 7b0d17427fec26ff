// The classes whose natives the load hook registers, in the order it registers them.
#pragma once

#include <string>
#include <vector>

#include "GraphQL/jni/GraphJniExport.h"

namespace velkor::graphservice_jni {

GRAPHJNI_EXPORT std::vector<std::string> registrationOrder();

}  // namespace velkor::graphservice_jni

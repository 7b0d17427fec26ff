// Our layer for the bridge's native maps: a Java ReadableNativeMap whose content native code
// moves out as one dynamic value.
#pragma once

#include <wemble/dynamic.h>
#include <zxjni/Hybrid.h>

#include "tessel/TesselExport.h"

namespace velkor::tessel {

struct JReadableNativeMap : jni::JObject {
  static constexpr const char* kJavaDescriptor = "Lcom/velkor/tessel/bridge/ReadableNativeMap;";
};

class TESSEL_EXPORT NativeMap {
 public:
  // The map's entries as a dynamic object (keys and values converted alike); the Java map is
  // empty afterwards. Values of other classes, and nesting deeper than 64, throw
  // java/lang/IllegalArgumentException; a null map throws java/lang/NullPointerException.
  static wemble::dynamic consume(jni::alias_ref<JReadableNativeMap> map);
};

}  // namespace velkor::tessel
